// The viewer's state and decisions without widgets: opening and closing a
// picture, the status texts and title, command state, zoom and scrolling
// (their arithmetic is in ImageWindow.h), colour cycling, the save commands
// (their work is in SaveFlow.h), browsing the folder, copying and the error
// box. A ViewerHost (the widgets, or a
// test double) carries the decisions out on the screen.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/ChangedArea.h"
#include "app/ColourCycling.h"
#include "app/Commands.h"
#include "app/DisplayBitmap.h"
#include "app/ImageWindow.h"
#include "app/OpenFlow.h"
#include "app/PictureDescription.h"
#include "app/ViewerState.h"
#include "app/ViewerText.h"

struct ContainerTarget;

// Unpacked data that an open produced: the packer's name and the bytes.
struct UnpackedPiece {
    std::string packer;
    std::vector<uint8_t> data;
};

// While one lives on a thread, the unpacked data of the opens on that
// thread go into `into` (when not null) instead of to the viewer: opens in
// the background (reading ahead, thumbnails) never save files themselves.
class UnpackedDataCapture {
public:
    explicit UnpackedDataCapture(std::vector<UnpackedPiece>* into);
    ~UnpackedDataCapture();
    UnpackedDataCapture(const UnpackedDataCapture&) = delete;
    UnpackedDataCapture& operator=(const UnpackedDataCapture&) = delete;

private:
    std::vector<UnpackedPiece>* previous_;
    bool previousActive_;
};

// A picture read, not yet shown.
struct LoadedPicture {
    OpenedPicture picture;
    std::filesystem::path fullPath;
    std::vector<UnpackedPiece> unpacked;
};

// What a step through the folder found: the picture that opens (null for
// none) and the files tried before it that do not open.
struct FolderStep {
    std::unique_ptr<LoadedPicture> found;
    std::vector<std::filesystem::path> passedOver;
};

// Moves an opened picture's records from `from` to `to`; `from` is left without a picture.
void MoveOpenedPicture(OpenedPicture& to, OpenedPicture& from);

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
    // The zoom slider: zooms the shown picture to one of the zoom steps.
    void SetZoom(uint32_t zoom);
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
    // Ctrl+wheel: one zoom step in (delta > 0) or out, keeping the picture
    // point under the mouse (x, y in the image window) where it is.
    bool WheelZoom(int delta, int x, int y);
    // Dragging the picture: it follows the mouse by dx, dy screen pixels.
    void Pan(int dx, int dy);
    // The zoom across and down with which the picture is drawn now.
    AxisZooms DrawnZooms() const;

    // Recent files read at start-up, most recent first.
    void SetRecentFiles(std::vector<std::filesystem::path> files);
    // Waits until the picture read ahead (if any) is ready.
    void WaitForPrefetch();
    // How many times the viewer has decoded `name` (shown, tried or read ahead).
    int DecodeCount(const std::filesystem::path& name) const;

    // Colour cycling, and the frames of an animation.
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
    // Starts the timer that ends the shown frame, with that frame's delay.
    void StartFrameTimer();
    // The frame timer's tick: the next frame, round to the first until the
    // format's loop count is played.
    void NextFrame();
    // Publishes frame `index` and shows it; false (and the frames stop, the
    // last good one shown) when the frame cannot be decoded.
    bool ShowFrame(uint32_t index);
    void Zoom(uint32_t newZoom);
    void ToggleAnimations();
    void NextRawPalette();
    void NextRawResolution();
    void SwapBlackAndWhite();
    // Save as and Save animation (pictures with ranges) through the save
    // flow; a failure ends in the error box.
    void SaveAsPng();
    void SaveAnimation();
    void WriteBarsBack();
    // The bitmap's drawable pixels in the colours of colourTable.
    void RefreshBitmapColours();
    void CopyPicture();
    // Opens the next (step 1) or previous (-1) picture of the shown one's folder.
    void BrowseFolder(int step);
    // The first picture after (step 1) or before (-1) `current` in its folder
    // that opens, read through the open flow with no dialog and no error box;
    // none when none does. With `known` (a step read ahead), its picture and
    // the files it passed over are taken as they are and only files that
    // came since are read. Safe on any thread.
    FolderStep LoadNextInFolder(const std::filesystem::path& current, int step, FolderStep* known = nullptr);
    // Shows a picture read by LoadNextInFolder in place of the shown one.
    void ShowLoaded(std::unique_ptr<LoadedPicture> loaded);
    // After the picture's records are in place: the bitmap, timers, texts.
    int ShowOpenedPicture(const std::filesystem::path& name);
    // Reads the next picture of the folder (the previous one after a step
    // back) in the background.
    void StartPrefetch();
    void DropPrefetch();
    void AddRecentFile(const std::filesystem::path& fullPath);
    void OpenRecentFile(size_t index);
    void ToggleFullScreen();
    void ZoomToFit();
    void ToggleCorrectAspect();
    // Image-window rectangles that cover the visible pixels whose colour
    // index is marked in `changed`; nothing before the first paint.
    std::optional<std::vector<PixelRect>> ScreenRectsOfIndexes(const std::array<bool, 256>& changed);
    // Opens the picture a container (or a name inside one) leads to; sets
    // the names the title and the information window show.
    OpenResult OpenInContainer(ContainerTarget& target, OpenedPicture& picture);
    // The picture after (step 1) or before (-1) the shown one in its container.
    void BrowseContainer(int step);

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
    PaintPlan lastPlan_;  // the last paint's plan
    IndexTiles indexTiles_;  // of the bitmap whose serial is indexTilesSerial_
    uint64_t indexTilesSerial_ = 0;
    std::future<FolderStep> prefetch_;
    std::filesystem::path prefetchFrom_;  // the picture whose next (or previous) one prefetch_ reads
    int prefetchStep_ = 1;                // 1: the next one, -1: the previous one (after Backspace)
    mutable std::mutex decodesMutex_;
    std::map<std::filesystem::path, int> decodes_;
    std::optional<std::filesystem::path> deferredOpen_;
    int32_t nextRawResolution_ = -1;  // the resolution the next open reads a bare screen in
};
