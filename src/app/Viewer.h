// The viewer's state and decisions without widgets: opening and closing a
// picture, the status texts and title, command state, zoom and scrolling
// (their arithmetic is in ImageWindow.h), colour cycling, saving, browsing
// the folder, copying and the error box. A ViewerHost (the widgets, or a
// test double) carries the decisions out on the screen.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/ColourCycling.h"
#include "app/Commands.h"
#include "app/DisplayBitmap.h"
#include "app/ImageWindow.h"
#include "app/OpenFlow.h"
#include "app/ViewerText.h"

class PngWriter;
class Status;

// One pair of a file dialog's filter list.
struct FileFilter {
    std::string text;
    std::string patterns;  // "*.pi1;*.pi2"
};
// The Open dialog's list: "All supported formats" with AllSupportedPatterns(),
// one row per format family, and "All files (*.*)".
std::vector<FileFilter> OpenFileFilters();
std::vector<FileFilter> SaveFileFilters();
std::vector<FileFilter> AllFilesFilters();
// The file patterns of every class in the class table, sorted and without
// repeats, less the Save dialog's "*.png": the PNG class only writes.
std::string AllSupportedPatterns();

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::vector<FileFilter> filters;
    uint32_t filterIndex = 0;  // 0-based
    std::filesystem::path directory;  // where the dialog starts; empty for the platform's choice
    std::string proposedName;
    std::string defaultExtension;  // without the dot; empty for none
};
struct FileDialogResult {
    std::filesystem::path name;
    uint32_t filterIndex = 0;
};

// The platform side of the viewer.
class ViewerHost {
public:
    virtual ~ViewerHost() = default;
    // The error box: title "Quorrel", error icon, an OK button.
    virtual void ShowErrorBox(const std::string& text) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetStatusText(int part, const std::string& text) = 0;
    virtual void InvalidateImage(bool erase) = 0;
    // The display bitmap is about to be freed: drop every reference to its pixels.
    virtual void ForgetDisplayBitmap() = 0;
    virtual void ApplyCommandState(const CommandState& state) = 0;
    // Shows or hides the bars and gives each visible bar its range, page and position.
    virtual void ApplyScrollBars(bool hVisible, const ScrollRecord& h, bool vVisible, const ScrollRecord& v) = 0;
    // Starts a repeating timer; returns its handle, 0 when it could not start.
    virtual uint32_t StartTimer(uint32_t timerId, uint32_t periodMs) = 0;
    virtual void KillTimer(uint32_t handle) = 0;
    // Puts the bitmap's pixels, as they are now, on the clipboard.
    virtual void CopyToClipboard(const DisplayBitmap& bitmap) = 0;
    virtual void BringToFront() = 0;
    virtual std::optional<FileDialogResult> AskFileName(const FileDialogRequest& request) = 0;
    // Runs `work` on a worker thread while the modal progress dialog shows
    // `outputName`; returns when the dialog has closed, which it does as soon
    // as the work ends.
    virtual void RunWithProgress(const std::string& outputName, std::function<void()> work) = 0;
    virtual void CloseProgressDialog() = 0;
    virtual void ShowAboutDialog() = 0;
    virtual void ShowImageInformation() = 0;
    // Opens the documentation window, or focuses it when it is open.
    virtual void ShowDocumentation() = 0;
    // Shows or hides the status bar, growing or shrinking the window by its height.
    virtual void SetStatusBarVisible(bool visible) = 0;
    virtual void CloseMainWindow() = 0;
};

// The viewer's single block of state.
struct ViewerState {
    OpenedPicture picture;  // image, desc, paletteState and what the open flow derived
    std::filesystem::path fullPath;
    std::string fileNamePart;
    std::unique_ptr<DisplayBitmap> displayBitmap;  // a picture is shown exactly while it exists
    ColourTable colourTable{};
    bool colourTableDirty = false;
    ColourCycling cycling;

    uint32_t zoom = 0;
    uint32_t defaultZoom = 100;
    bool animationsOn = true;
    bool saveUnpacked = false;
    bool smallestPng = false;  // Save as writes the smallest PNG files
    bool statusBarVisible = false;
    uint32_t openFilterIndex = 0;
    uint32_t saveFilterIndex = 0;
    std::filesystem::path openFolder;  // folder of the last file chosen in the Open dialog

    uint32_t scrollFlagsApplied = 0xFFFFFFFFu;
    bool hBarVisible = false;
    bool vBarVisible = false;
    ScrollRecord hScroll;
    ScrollRecord vScroll;
    int hBarHeight = 0;
    int vBarWidth = 0;
    int wheelDeltaPerLine = 0;
    int wheelRemainder = 0;

    std::array<std::string, 4> statusTexts;
    std::string pendingError;
    std::string errorFileName;
    std::vector<std::string> args;
    std::filesystem::path pngOutputName;
    int dialogMode = 0;  // 0 About, 1 Image information
};

// What the Image information dialog shows for an opened picture.
InfoInputs DescribePicture(const OpenedPicture& picture, const std::filesystem::path& fullPath,
                           const ColourCycling& cycling, uint32_t zoom, bool animationsOn);

class Viewer {
public:
    explicit Viewer(ViewerHost& host);
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    ViewerState& state() { return s_; }
    const ViewerState& state() const { return s_; }
    bool shown() const { return s_.displayBitmap != nullptr; }

    // Start-up: the command-line words. The second one opens once, when the
    // main window is first shown or activated, whichever comes first.
    void SetCommandLine(std::vector<std::string> words) { s_.args = std::move(words); }
    void OpenCommandLinePicture();
    // The main window exists: bar thicknesses, wheel setting, the empty scroll need, command state.
    void OnMainWindowCreated(int hBarHeight, int vBarWidth, int wheelScrollLines);
    void SetWheelScrollLines(int lines);

    // Returns 1 when the picture is shown, 0 after an error box.
    int OpenPicture(const std::filesystem::path& name);
    void OpenDroppedFiles(const std::vector<std::filesystem::path>& names);
    // Opens `name` now, or once the open or save that is running has ended.
    void RequestOpen(const std::filesystem::path& name);
    void ClosePicture();
    // The only error box; always returns 0.
    int ShowError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void ExecuteCommand(int command);
    void UpdateCommandState();
    CommandState CurrentCommandState() const;
    // An accelerator key: runs its command unless the command is disabled. True when the key was one.
    bool HandleAccelerator(const KeyStroke& key);

    // Image window.
    PaintPlan PreparePaint(int clientWidth, int clientHeight);
    void FinishPaint(const PaintPlan& plan);
    void ScrollImage(ScrollBarId bar, int code, std::optional<int32_t> trackPos = std::nullopt);
    void ApplyScrollBarNeed(uint32_t need);
    bool KeyDown(NavigationKey key, bool ctrl);  // true when consumed
    bool MouseWheel(int delta);                  // true when handled

    // Colour cycling.
    void TimerTick(uint32_t timerId);

    // The unpacked-data hook's work.
    int SaveUnpackedFile(const char* packerName, const uint8_t* data, uint32_t length);

    // Texts.
    std::string StatusText(int part) const;
    InfoInputs InformationInputs() const;

    // The viewer that the image core's unpacked-data hook reaches (the last one created).
    static Viewer* Active();

private:
    void SetStatusPart(int part);
    void ReleaseDisplayBitmap();
    void InstallDisplayBitmap(std::unique_ptr<DisplayBitmap> bitmap);
    void StartTimers();
    void StopTimers();
    void Zoom(uint32_t newZoom);
    void ToggleAnimations();
    void NextRawPalette();
    void SwapBlackAndWhite();
    // The Save dialog for a PNG output; remembers the filter and the name.
    std::optional<std::filesystem::path> AskPngName(const char* title);
    // Runs `write` for the shown picture into the chosen name on the worker
    // thread, under the progress dialog; a failure ends in the error box.
    void WritePngWithProgress(const std::function<Status(PngWriter&)>& write);
    void SaveAsPng();
    // Writes the colour cycling as an animated PNG (pictures with ranges).
    void SaveAnimation();
    void WriteBarsBack();
    // The bitmap's drawable pixels in the colours of colourTable.
    void RefreshBitmapColours();
    void CopyPicture();
    // Opens the next (step 1) or previous (-1) picture of the shown one's folder.
    void BrowseFolder(int step);
    // True when `name` opens: read through the open flow into a scratch
    // picture, with no dialog and no error box.
    bool CanShow(const std::filesystem::path& name);

    void RunDeferredOpen();

    // Counts the opens and saves running: each can run a dialog, whose event
    // loop delivers drops and the command-line picture.
    struct BusyScope {
        explicit BusyScope(int& count) : count_(count) { ++count_; }
        ~BusyScope() { --count_; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;
        int& count_;
    };

    ViewerHost& host_;
    ViewerState s_;
    int busy_ = 0;
    bool probing_ = false;  // CanShow is reading: the unpacked-data hook stays quiet
    std::optional<std::filesystem::path> deferredOpen_;
};
