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
#include "app/ViewerState.h"
#include "app/ViewerText.h"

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
    int32_t nextRawResolution_ = -1;  // the resolution the next open reads a bare screen in
};
