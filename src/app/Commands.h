// The viewer's commands: their numbers, the menu bar, the accelerator table,
// the toolbar buttons, and the enabled and checked state of each command.
// Plain data, read by the widgets to build their menus once.
#pragma once

#include <array>
#include <cstdint>
#include <span>

enum Command : int {
    kCmdCloseDisplay = 40001,
    kCmdExit = 40002,
    kCmdOpenFile = 40003,
    kCmdAbout = 40004,
    kCmdHelp = 40005,
    kCmdZoomOut = 40006,
    kCmdZoomIn = 40007,
    kCmdZoom50 = 40008,
    kCmdAnimations = 40009,
    kCmdZoom100 = 40010,
    kCmdZoom200 = 40011,
    kCmdZoom400 = 40012,
    kCmdImageInformation = 40013,
    kCmdStatusBar = 40014,
    kCmdSaveUnpacked = 40015,
    kCmdNextRawPalette = 40016,
    kCmdSaveAs = 40017,
    kCmdSwapBlackWhite = 40018,
    kCmdNextInFolder = 40019,
    kCmdPreviousInFolder = 40020,
    kCmdCopyPicture = 40021,
    kCmdSmallestPng = 40022,
    kCmdSaveAnimation = 40023,
    kCmdNextRawResolution = 40024,
    kCmdPicturesInFolder = 40025,
    kCmdFullScreen = 40026,
    kCmdZoomToFit = 40027,
    kCmdCorrectAspect = 40028,
    // File > Recent files: the last ten pictures opened, most recent first.
    kCmdRecentFile1 = 40029,
    kCmdRecentFile10 = 40038,
};
inline constexpr int kRecentFileCount = kCmdRecentFile10 - kCmdRecentFile1 + 1;
inline constexpr int kFirstCommand = kCmdCloseDisplay;
inline constexpr int kLastCommand = kCmdRecentFile10;
inline constexpr int kCommandCount = kLastCommand - kFirstCommand + 1;
// The dialog "Cancel" identifier; the main window treats it as Exit.
inline constexpr int kCmdCancel = 2;

// One entry of the menu bar, in order. A Popup opens a menu (a SubPopup one
// inside the current menu) that lasts until its EndPopup. A tab in an item's
// text separates the key name, which the menu shows right-aligned.
struct MenuEntry {
    enum Kind { Popup, SubPopup, EndPopup, Item, Separator } kind;
    const char* text;
    int command;
    bool checkable = false;  // the item shows a check mark
    bool radio = false;      // one of a run of exclusive choices, shown as a radio item
};
std::span<const MenuEntry> MenuBarEntries();

// Key codes of the accelerators that are not typed characters.
enum VirtualKey : int {
    kVkNone = 0,
    kVkBack = 0x08,  // Backspace
    kVkEscape = 0x1B,
    kVkSpace = 0x20,
    kVkC = 0x43,
    kVkAdd = 0x6B,       // + on the numeric keypad
    kVkSubtract = 0x6D,  // - on the numeric keypad
    kVkF11 = 0x7A,
};

// A key as the accelerator table sees it: the character it types (0 when
// none, or when Ctrl or Alt is held) or the virtual key, with Ctrl held or not.
struct KeyStroke {
    char32_t character = 0;
    int virtualKey = kVkNone;
    bool control = false;
};

struct Accelerator {
    char character;  // typed character, or 0 for a virtual-key entry
    int virtualKey;
    int command;
    bool control = false;  // a virtual-key entry that needs Ctrl
};
std::span<const Accelerator> AcceleratorTable();
// The command of the first matching accelerator, or 0. Character entries
// match the typed lower-case letter only, so Shift+O gives nothing; a
// virtual-key entry matches with Ctrl exactly when it asks for Ctrl.
int TranslateAccelerator(const KeyStroke& key);

struct ToolbarButton {
    int bitmap;  // picture number: 113 folder, 109 cross, 110 disk, 112 information, 111 question mark
    int command;
    const char* text;  // tooltip
};
std::span<const ToolbarButton> ToolbarButtons();

// Enabled and checked state of every command, as UpdateCommandState decides
// it. A command whose state does not depend on the picture keeps its state
// (hasEnable/hasCheck false).
struct CommandState {
    struct Entry {
        bool hasEnable = false;
        bool enabled = true;
        bool hasCheck = false;
        bool checked = false;
    };
    Entry entries[kCommandCount];
    // Toolbar buttons 40001, 40017 and 40013: enabled, else drawn greyed and not clickable.
    bool toolbarEnabled = false;
    // The zoom slider: the zoom it shows, and whether it can be moved (a picture is shown).
    uint32_t zoom = 100;
    bool zoomEnabled = false;

    Entry& at(int command) { return entries[command - kFirstCommand]; }
    const Entry& at(int command) const { return entries[command - kFirstCommand]; }
    // False for a disabled command (true for one whose state is never decided).
    bool enabled(int command) const { return !at(command).hasEnable || at(command).enabled; }
};

// What the enabled and checked states depend on.
struct CommandInputs {
    bool shown = false;  // a display bitmap exists
    int32_t rawPaletteIndex = -1;
    int32_t rawResolution = -1;  // a bare screen's resolution, -1 for other pictures
    uint8_t resolutionType = 0;
    bool saveUnpacked = false;
    bool smallestPng = false;
    bool animationsOn = true;
    uint32_t numberOfPalettes = 0;
    uint32_t frameCount = 1;  // the picture's frames; above 1 for an animation
    uint32_t zoom = 0;
    uint32_t defaultZoom = 100;
    bool fullScreen = false;
    bool fitToWindow = false;
    bool correctAspect = false;
    size_t recentCount = 0;
};
CommandState ComputeCommandState(const CommandInputs& in);

// The zoom steps, in percent, that Zoom in and Zoom out go through.
inline constexpr std::array<uint32_t, 4> kZoomSteps = {50, 100, 200, 400};
// The index of `zoom` among kZoomSteps; the nearest lower step for any other value.
int ZoomStepIndex(uint32_t zoom);
// The zoom step after (direction > 0) or before `zoom`, which need not be a
// step itself (zoom to fit); `zoom` when there is none.
uint32_t NextZoomStep(uint32_t zoom, int direction);
