// A ViewerHost that records what the viewer asks of the screen, for tests
// of the viewer's logic without windows.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Viewer.h"

// Tests read the public fields to see what the viewer asked for, and fill in the hooks and
// dialogAnswers to steer it. No call waits for a user: dialogs are answered from the queue, and
// progress work runs at once.
struct FakeViewerHost : ViewerHost {
    std::vector<std::string> errorBoxes;
    std::string title = "Quorrel";
    std::array<std::string, 4> status;
    int invalidations = 0;
    CommandState commands;
    bool hVisible = false, vVisible = false;
    ScrollRecord h, v;
    std::map<uint32_t, uint32_t> runningTimers;  // handle -> timer identifier
    std::map<uint32_t, uint32_t> timerPeriods;   // timer identifier -> period
    // Starts at 1, so 0 is never the first handle given out.
    uint32_t nextHandle = 1;
    std::vector<FileDialogRequest> dialogs;
    // Taken from the front, one per file dialog; an empty optional stands for a cancelled dialog.
    std::deque<std::optional<FileDialogResult>> dialogAnswers;
    std::vector<std::string> progressNames;
    int progressClosed = 0;
    int aboutShown = 0, infoShown = 0, docShown = 0, closeRequests = 0;
    std::vector<bool> statusBarChanges;

    void ShowErrorBox(const std::string& text) override { errorBoxes.push_back(text); }
    void SetTitle(const std::string& t) override { title = t; }
    // The part must be 0 to 3; the array is indexed without a check.
    void SetStatusText(int part, const std::string& text) override { status[size_t(part)] = text; }
    void InvalidateImage(bool) override { ++invalidations; }
    std::function<void()> onForget;  // runs when the viewer is about to free the display bitmap
    int forgets = 0;
    void ForgetDisplayBitmap() override
    {
        // Counted before the hook runs, so the hook already sees the new number.
        ++forgets;
        if (onForget)
            onForget();
    }
    void ApplyCommandState(const CommandState& state) override { commands = state; }
    void ApplyScrollBars(bool hv, const ScrollRecord& hr, bool vv, const ScrollRecord& vr) override
    {
        hVisible = hv;
        vVisible = vv;
        h = hr;
        v = vr;
    }
    uint32_t StartTimer(uint32_t id, uint32_t period) override
    {
        // Starting timer 5 with period 20 first gives handle 1, {1: 5} here and {5: 20} in
        // timerPeriods. Starting it again adds handle 2 and leaves handle 1 running until it is
        // killed.
        runningTimers[nextHandle] = id;
        timerPeriods[id] = period;
        return nextHandle++;
    }
    // The period stays in timerPeriods, so a test can still read it after the timer has stopped.
    // An unknown handle changes nothing.
    void KillTimer(uint32_t handle) override { runningTimers.erase(handle); }
    std::vector<std::vector<uint32_t>> clipboard;  // the pixels of each copy
    void CopyToClipboard(const DisplayBitmap& b) override
    {
        // Copies width * height pixels, so the record outlives the viewer's bitmap.
        clipboard.emplace_back(b.pixels(), b.pixels() + size_t(b.width()) * b.height());
    }
    void BringToFront() override {}
    std::function<void()> duringDialog;  // runs inside every file dialog
    std::optional<FileDialogResult> AskFileName(const FileDialogRequest& request) override
    {
        // Recorded before the hook, which can thus look at the request in dialogs.back(). The
        // queue is read after it, so the hook may also supply the answer.
        dialogs.push_back(request);
        if (duringDialog)
            duringDialog();
        if (dialogAnswers.empty())
            return std::nullopt;
        auto answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        return answer;
    }
    std::function<void()> duringProgress;  // runs while the progress dialog is up, before the work
    void RunWithProgress(const std::string& name, std::function<void()> work) override
    {
        progressNames.push_back(name);
        if (duringProgress)
            duringProgress();
        // Runs on the caller's thread and is finished when this method returns.
        work();
    }
    void CloseProgressDialog() override { ++progressClosed; }
    void ShowAboutDialog() override { ++aboutShown; }
    void ShowImageInformation() override { ++infoShown; }
    void ShowDocumentation() override { ++docShown; }
    void SetStatusBarVisible(bool visible) override { statusBarChanges.push_back(visible); }
    void CloseMainWindow() override { ++closeRequests; }
};
