// What the viewer shares with the flows it drives (opening, saving): the
// host that carries its decisions out on the screen, the file dialogs'
// requests and answers, and the viewer's single block of state.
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
#include "app/OpenFilters.h"
#include "app/OpenFlow.h"
#include "containers/Containers.h"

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
    // Puts the main window in full screen or back.
    virtual void SetFullScreen(bool) {}
    // The File > Recent files items: these names, most recent first.
    virtual void ShowRecentFiles(const std::vector<std::filesystem::path>&) {}
    // Redraws only these rectangles of the image window (a colour-cycling
    // tick); nothing when there are none. A host that cannot redraw a part
    // redraws the whole window.
    virtual void InvalidatePicture(const std::vector<PixelRect>&) { InvalidateImage(false); }
    // Opens the grid of the shown picture's folder.
    virtual void ShowPictureGrid() {}
};

// The viewer's single block of state.
struct ViewerState {
    OpenedPicture picture;  // image, desc, paletteState and what the open flow derived
    std::filesystem::path fullPath;
    std::string fileNamePart;
    // The disk image or archive the shown picture comes from (absolute), its
    // listing and the picture's inner path; empty for a plain file.
    std::filesystem::path containerFile;
    std::shared_ptr<const ContainerListing> container;
    std::string containerMember;
    std::unique_ptr<DisplayBitmap> displayBitmap;  // a picture is shown exactly while it exists
    ColourTable colourTable{};
    bool colourTableDirty = false;
    ColourCycling cycling;
    // A picture of several frames: the frame shown, the handle of the timer
    // that ends it (0 while the frames do not play) and the plays completed.
    uint32_t frameIndex = 0;
    uint32_t frameTimer = 0;
    uint32_t framePlays = 0;

    uint32_t zoom = 0;
    uint32_t defaultZoom = 100;
    bool animationsOn = true;
    bool saveUnpacked = false;
    bool smallestPng = false;  // Save as writes the smallest PNG files
    bool statusBarVisible = false;
    bool fullScreen = false;
    bool fitToWindow = false;   // the zoom is chosen on every paint so that the picture fits
    bool correctAspect = false;  // pixels drawn in their aspect: one axis zoomed more
    bool prefetch = true;        // the next picture in the folder is read ahead
    // The last pictures opened, most recent first (at most kRecentFileCount).
    std::vector<std::filesystem::path> recentFiles;
    uint32_t openFilterIndex = 0;
    uint32_t saveFilterIndex = 0;
    uint32_t saveAnimationFilterIndex = 0;  // Save animation's row: PNG, GIF or all files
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
