/*
 * Supplies the constant tables behind the menus, keys and toolbar, and the small calculations on
 * them. The three tables and the command state share one numbering, so a menu row, a key and a
 * button with the same number act on the same state entry. A key press goes through
 * TranslateAccelerator to such a number, while ComputeCommandState turns a snapshot of inputs into
 * flags for the widgets. No function here remembers anything between calls, so the state has to be
 * computed again whenever an input changes.
 */
#include "app/Commands.h"

namespace {

using K = MenuEntry::Kind;

// Nesting is given by order alone, so each Popup and SubPopup row needs its own EndPopup; a
// missing one would put the rows that follow into the wrong menu. The key name after a tab is only
// text: the key itself is bound in kAccelerators, and a change of key has to be made in both
// tables.
const MenuEntry kMenuBar[] = {
    {K::Popup, "&File", 0},
    {K::Item, "Open file...\to", kCmdOpenFile},
    {K::Item, "Close display\tc", kCmdCloseDisplay},
    {K::Item, "Save as...\ts", kCmdSaveAs},
    {K::Item, "Save animation...", kCmdSaveAnimation},
    {K::Separator, nullptr, 0},
    {K::Item, "Next picture in folder\tSpace", kCmdNextInFolder},
    {K::Item, "Previous picture in folder\tBackspace", kCmdPreviousInFolder},
    {K::Separator, nullptr, 0},
    {K::SubPopup, "Recent files", 0},
    {K::Item, "1", kCmdRecentFile1},
    {K::Item, "2", kCmdRecentFile1 + 1},
    {K::Item, "3", kCmdRecentFile1 + 2},
    {K::Item, "4", kCmdRecentFile1 + 3},
    {K::Item, "5", kCmdRecentFile1 + 4},
    {K::Item, "6", kCmdRecentFile1 + 5},
    {K::Item, "7", kCmdRecentFile1 + 6},
    {K::Item, "8", kCmdRecentFile1 + 7},
    {K::Item, "9", kCmdRecentFile1 + 8},
    {K::Item, "10", kCmdRecentFile10},
    {K::EndPopup, nullptr, 0},
    {K::Separator, nullptr, 0},
    {K::Item, "Exit\tEsc", kCmdExit},
    {K::EndPopup, nullptr, 0},
    {K::Popup, "&Image", 0},
    {K::Item, "Copy picture\tCtrl+C", kCmdCopyPicture},
    {K::Separator, nullptr, 0},
    {K::Item, "Next raw palette\tp", kCmdNextRawPalette},
    {K::Item, "Next raw resolution\tr", kCmdNextRawResolution},
    {K::Item, "Swap black and white", kCmdSwapBlackWhite},
    {K::EndPopup, nullptr, 0},
    {K::Popup, "&Options", 0},
    {K::Item, "Save unpacked files", kCmdSaveUnpacked, true},
    {K::Item, "Smallest PNG files", kCmdSmallestPng, true},
    {K::EndPopup, nullptr, 0},
    {K::Popup, "&View", 0},
    {K::Item, "Status bar\tb", kCmdStatusBar, true},
    {K::Item, "Animations\tn", kCmdAnimations, true},
    {K::Item, "Full screen\tF11", kCmdFullScreen, true},
    {K::Item, "Pictures in folder\tg", kCmdPicturesInFolder},
    {K::Separator, nullptr, 0},
    {K::Item, "Zoom in\t+", kCmdZoomIn},
    {K::Item, "Zoom out\t-", kCmdZoomOut},
    {K::Item, "Zoom to fit\tf", kCmdZoomToFit, true},
    {K::Item, "Correct aspect ratio\tt", kCmdCorrectAspect, true},
    {K::SubPopup, "Default zoom", 0},
    {K::Item, "50%", kCmdZoom50, true, true},
    {K::Item, "100%", kCmdZoom100, true, true},
    {K::Item, "200%", kCmdZoom200, true, true},
    {K::Item, "400%", kCmdZoom400, true, true},
    {K::EndPopup, nullptr, 0},
    {K::Separator, nullptr, 0},
    {K::Item, "Image information\ti", kCmdImageInformation},
    {K::EndPopup, nullptr, 0},
    {K::Popup, "Help", 0},
    {K::Item, "Help\th", kCmdHelp},
    {K::Separator, nullptr, 0},
    {K::Item, "About\ta", kCmdAbout},
    {K::EndPopup, nullptr, 0},
};

// A row with a character is matched by that character alone, and a row with 0 there by its virtual
// key and Ctrl. This keeps plain c (close) apart from Ctrl+C (copy), because a key stroke carries
// no character while Ctrl is held.
const Accelerator kAccelerators[] = {
    {'c', kVkNone, kCmdCloseDisplay}, {0, kVkEscape, kCmdExit},        {'o', kVkNone, kCmdOpenFile},
    {'s', kVkNone, kCmdSaveAs},       {'a', kVkNone, kCmdAbout},       {'h', kVkNone, kCmdHelp},
    {'p', kVkNone, kCmdNextRawPalette}, {'n', kVkNone, kCmdAnimations}, {'i', kVkNone, kCmdImageInformation},
    {'b', kVkNone, kCmdStatusBar},    {0, kVkAdd, kCmdZoomIn},         {0, kVkSubtract, kCmdZoomOut},
    {0, kVkSpace, kCmdNextInFolder},  {0, kVkBack, kCmdPreviousInFolder}, {0, kVkC, kCmdCopyPicture, true},
    {'r', kVkNone, kCmdNextRawResolution},
    // The main keyboard's + (with or without Shift), = and - zoom as the keypad's do.
    {'+', kVkNone, kCmdZoomIn},       {'=', kVkNone, kCmdZoomIn},      {'-', kVkNone, kCmdZoomOut},
    {0, kVkF11, kCmdFullScreen},      {'f', kVkNone, kCmdZoomToFit},   {'*', kVkNone, kCmdZoomToFit},
    {'t', kVkNone, kCmdCorrectAspect}, {'g', kVkNone, kCmdPicturesInFolder},
};

const ToolbarButton kToolbar[] = {
    {113, kCmdOpenFile, "Open file..."},
    {109, kCmdCloseDisplay, "Close display"},
    {110, kCmdSaveAs, "Save as..."},
    {112, kCmdImageInformation, "Image information"},
    {111, kCmdHelp, "Help"},
};

}  // namespace

// The spans refer to arrays with static lifetime, so they stay valid for the whole run and nobody
// has to free them.
std::span<const MenuEntry> MenuBarEntries() { return kMenuBar; }
std::span<const Accelerator> AcceleratorTable() { return kAccelerators; }
std::span<const ToolbarButton> ToolbarButtons() { return kToolbar; }

// Relies on kZoomSteps being in ascending order: the last step that is not above the zoom wins.
// 150 gives index 1 (100%), and a value below 50 gives index 0.
int ZoomStepIndex(uint32_t zoom)
{
    int index = 0;
    for (size_t i = 0; i < kZoomSteps.size(); ++i)
        if (kZoomSteps[i] <= zoom)
            index = int(i);
    return index;
}

// Both comparisons are strict, so a zoom that is itself a step moves on to its neighbour. From 150
// the result is 200 upwards and 100 downwards; from 400 upwards it stays 400. A direction of 0
// counts as downwards.
uint32_t NextZoomStep(uint32_t zoom, int direction)
{
    if (direction > 0) {
        for (const uint32_t step : kZoomSteps)
            if (step > zoom)
                return step;
    } else {
        // Walks from the largest step down so that the first one below the zoom is also the
        // nearest; a forward walk would stop at 50 each time.
        for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
            if (*it < zoom)
                return *it;
    }
    return zoom;
}

int TranslateAccelerator(const KeyStroke& key)
{
    for (const Accelerator& a : kAccelerators) {
        // The kVkNone test keeps a key stroke without a virtual key from matching on two zeros.
        if (a.character != 0 ? key.character == char32_t(a.character)
                             : key.virtualKey != kVkNone && key.virtualKey == a.virtualKey && key.control == a.control)
            return a.command;
    }
    // Command numbers start at 40001, so 0 cannot be mistaken for one.
    return 0;
}

CommandState ComputeCommandState(const CommandInputs& in)
{
    CommandState s;
    // The command must lie between kFirstCommand and kLastCommand, since at() turns it into an
    // array index without a range check.
    auto enable = [&](int command, bool on) {
        s.at(command).hasEnable = true;
        s.at(command).enabled = on;
    };
    auto check = [&](int command, bool on) {
        s.at(command).hasCheck = true;
        s.at(command).checked = on;
    };
    enable(kCmdCloseDisplay, in.shown);
    enable(kCmdSaveAs, in.shown);
    enable(kCmdNextInFolder, in.shown);
    enable(kCmdPreviousInFolder, in.shown);
    enable(kCmdCopyPicture, in.shown);
    // An index of -1 means that there is no raw palette to step through; the raw resolution below
    // follows the same rule.
    enable(kCmdNextRawPalette, in.shown && in.rawPaletteIndex != -1);
    enable(kCmdNextRawResolution, in.shown && in.rawResolution != -1);
    enable(kCmdSwapBlackWhite, in.shown && in.resolutionType == 2);
    check(kCmdSaveUnpacked, in.saveUnpacked);
    check(kCmdSmallestPng, in.smallestPng);
    check(kCmdAnimations, in.animationsOn);
    enable(kCmdAnimations, in.shown && (in.numberOfPalettes > 1 || in.frameCount > 1));
    enable(kCmdSaveAnimation, in.shown && (in.numberOfPalettes > 1 || in.frameCount > 1));
    enable(kCmdImageInformation, in.shown);
    // 400 and 50 repeat the ends of kZoomSteps and have to change with them. A fitted zoom of 30
    // disables Zoom out but leaves Zoom in, which then goes to 50.
    enable(kCmdZoomIn, in.shown && in.zoom < 400);
    enable(kCmdZoomOut, in.shown && in.zoom > 50);
    // At most one of the four is checked; a default zoom that is not a step checks none.
    check(kCmdZoom50, in.defaultZoom == 50);
    check(kCmdZoom100, in.defaultZoom == 100);
    check(kCmdZoom200, in.defaultZoom == 200);
    check(kCmdZoom400, in.defaultZoom == 400);
    check(kCmdFullScreen, in.fullScreen);
    check(kCmdZoomToFit, in.fitToWindow);
    enable(kCmdZoomToFit, in.shown);
    check(kCmdCorrectAspect, in.correctAspect);
    enable(kCmdPicturesInFolder, in.shown);
    // With three recent files, i = 0 to 2 are enabled and the other seven entries are disabled.
    // This needs the ten command numbers to be consecutive.
    for (int i = 0; i < kRecentFileCount; ++i)
        enable(kCmdRecentFile1 + i, size_t(i) < in.recentCount);
    s.toolbarEnabled = in.shown;
    s.zoom = in.zoom;
    s.zoomEnabled = in.shown;
    return s;
}
