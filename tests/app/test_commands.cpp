/*
 * Checks that keys, menu items and command states agree with each other, and then how the main
 * window divides its area. TranslateAccelerator maps a key stroke to a command, MenuBarEntries
 * gives the menus as a flat list with begin and end marks, and ComputeCommandState derives from a
 * CommandInputs value which commands are enabled or checked. The menu tests compare that list with
 * the results of the other two. The layout tests pass plain sizes and compare rectangles and part
 * edges.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/Commands.h"

namespace {

// A key is given either as a typed character or as a virtual key, with 0 for the other; command 0
// means that the key triggers nothing.
struct KeyCase {
    KeyStroke key;
    int command;
};
class Accelerators : public testing::TestWithParam<KeyCase> {};

TEST_P(Accelerators, MatchTypedLowerCaseLettersAndKeypadKeys)
{
    EXPECT_EQ(TranslateAccelerator(GetParam().key), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Accelerators,
    testing::Values(KeyCase{{U'c', 0}, kCmdCloseDisplay}, KeyCase{{0, kVkEscape}, kCmdExit},
                    KeyCase{{U'o', 0}, kCmdOpenFile}, KeyCase{{U's', 0}, kCmdSaveAs}, KeyCase{{U'a', 0}, kCmdAbout},
                    KeyCase{{U'h', 0}, kCmdHelp}, KeyCase{{U'p', 0}, kCmdNextRawPalette},
                    KeyCase{{U'n', 0}, kCmdAnimations}, KeyCase{{U'i', 0}, kCmdImageInformation},
                    KeyCase{{U'b', 0}, kCmdStatusBar}, KeyCase{{0, kVkAdd}, kCmdZoomIn},
                    KeyCase{{0, kVkSubtract}, kCmdZoomOut},
                    // Shift+O types "O"; the main keyboard's + (Shift+= or its own key), = and - zoom.
                    KeyCase{{U'O', 0}, 0}, KeyCase{{U'C', 0}, 0}, KeyCase{{U'+', 0}, kCmdZoomIn},
                    KeyCase{{U'=', 0}, kCmdZoomIn}, KeyCase{{U'-', 0}, kCmdZoomOut},
                    KeyCase{{U'r', 0}, kCmdNextRawResolution}, KeyCase{{U'R', 0}, 0},
                    KeyCase{{U'x', 0}, 0}, KeyCase{{0, 0}, 0}, KeyCase{{0, kVkF11}, kCmdFullScreen},
                    KeyCase{{U'f', 0}, kCmdZoomToFit}, KeyCase{{U'*', 0}, kCmdZoomToFit},
                    KeyCase{{U'F', 0}, 0}, KeyCase{{U't', 0}, kCmdCorrectAspect},
                    KeyCase{{U'g', 0}, kCmdPicturesInFolder}));

TEST(MenuBar, EveryCommandHasOneItemAndPopupsBalance)
{
    std::set<int> commands;
    int depth = 0;
    int popups = 0;
    for (const MenuEntry& e : MenuBarEntries()) {
        if (e.kind == MenuEntry::Popup || e.kind == MenuEntry::SubPopup) {
            ++depth;
            popups += e.kind == MenuEntry::Popup;
        } else if (e.kind == MenuEntry::EndPopup) {
            --depth;
        } else if (e.kind == MenuEntry::Item) {
            EXPECT_TRUE(commands.insert(e.command).second) << e.text;
        }
        // Checked after every entry, because an end mark that comes before its popup could still
        // leave a depth of 0 at the end.
        EXPECT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(popups, 5);
    // The inserts above fail on a duplicate, so this size means that as many different commands
    // have an item as there are commands.
    EXPECT_EQ(commands.size(), size_t(kCommandCount));
}

// The key an item names after its tab works as named: a letter in lower
// case, since only the lower-case letter reaches the command.
TEST(MenuBar, ItemKeysAreTheKeysThatWork)
{
    for (const MenuEntry& e : MenuBarEntries()) {
        if (e.kind != MenuEntry::Item)
            continue;
        const std::string text = e.text;
        const size_t tab = text.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string key = text.substr(tab + 1);
        if (key.size() != 1)
            continue;  // Space, Backspace, Esc, Ctrl+C
        // The letter goes in exactly as the item shows it, so an item naming "O" instead of "o"
        // would fail: the capital gives command 0.
        EXPECT_EQ(TranslateAccelerator(KeyStroke{char32_t(key[0]), kVkNone, false}), e.command) << e.text;
    }
}

TEST(MenuBar, DefaultZoomItemsAreRadioItems)
{
    for (const MenuEntry& e : MenuBarEntries()) {
        if (e.kind != MenuEntry::Item)
            continue;
        const bool zoom = e.command == kCmdZoom50 || e.command == kCmdZoom100 || e.command == kCmdZoom200 ||
                          e.command == kCmdZoom400;
        // Compared for every item, so a radio mark on any other command fails as well as a missing
        // one on a zoom item.
        EXPECT_EQ(e.radio, zoom) << e.text;
    }
}

TEST(MenuBar, CheckableItemsAreThoseWithACheckMark)
{
    // The state sets every check mark but the status bar's, which its own command sets.
    const CommandState state = ComputeCommandState(CommandInputs{});
    for (const MenuEntry& e : MenuBarEntries()) {
        if (e.kind != MenuEntry::Item)
            continue;
        EXPECT_EQ(e.checkable, state.at(e.command).hasCheck || e.command == kCmdStatusBar) << e.text;
    }
}

// A still picture at 100 percent, the starting point from which a test changes single inputs.
CommandInputs Shown()
{
    CommandInputs in;
    in.shown = true;
    in.zoom = 100;
    in.numberOfPalettes = 1;
    return in;
}

TEST(CommandState, WithoutPictureOnlyOptionsAndAlwaysAvailableCommandsWork)
{
    CommandInputs in;
    in.zoom = 100;
    const CommandState s = ComputeCommandState(in);
    for (int c : {kCmdCloseDisplay, kCmdSaveAs, kCmdNextRawPalette, kCmdNextRawResolution, kCmdSwapBlackWhite,
                  kCmdAnimations, kCmdImageInformation, kCmdZoomIn, kCmdZoomOut})
        EXPECT_FALSE(s.enabled(c)) << c;
    for (int c : {kCmdOpenFile, kCmdExit, kCmdAbout, kCmdHelp, kCmdStatusBar, kCmdSaveUnpacked, kCmdZoom50})
        EXPECT_TRUE(s.enabled(c)) << c;
    EXPECT_FALSE(s.toolbarEnabled);
    EXPECT_TRUE(s.at(kCmdAnimations).checked);  // checked but disabled
    EXPECT_TRUE(s.at(kCmdZoom100).checked);
    EXPECT_FALSE(s.at(kCmdStatusBar).hasCheck);  // set by its own command only
}

TEST(CommandState, WithAPicture)
{
    CommandInputs in = Shown();
    CommandState s = ComputeCommandState(in);
    EXPECT_TRUE(s.enabled(kCmdCloseDisplay) && s.enabled(kCmdSaveAs) && s.enabled(kCmdImageInformation));
    EXPECT_TRUE(s.toolbarEnabled);
    EXPECT_FALSE(s.enabled(kCmdNextRawPalette));
    EXPECT_FALSE(s.enabled(kCmdNextRawResolution));
    EXPECT_FALSE(s.enabled(kCmdSwapBlackWhite));
    EXPECT_FALSE(s.enabled(kCmdAnimations));  // still picture

    // Index 0 already counts as a raw palette here, so "none" needs another value. Two palettes
    // are enough to make the picture animated.
    in.rawPaletteIndex = 0;
    in.resolutionType = 2;
    in.numberOfPalettes = 2;
    in.zoom = 400;
    in.defaultZoom = 200;
    in.saveUnpacked = true;
    in.smallestPng = true;
    in.animationsOn = false;
    in.rawResolution = 1;
    s = ComputeCommandState(in);
    EXPECT_TRUE(s.enabled(kCmdNextRawPalette));
    EXPECT_TRUE(s.enabled(kCmdNextRawResolution));
    EXPECT_TRUE(s.enabled(kCmdSwapBlackWhite));
    EXPECT_TRUE(s.enabled(kCmdAnimations));
    EXPECT_FALSE(s.at(kCmdAnimations).checked);
    // 400 is the upper end of the zoom and 50, tried below, the lower; at each end only the way
    // back stays enabled.
    EXPECT_FALSE(s.enabled(kCmdZoomIn));
    EXPECT_TRUE(s.enabled(kCmdZoomOut));
    EXPECT_TRUE(s.at(kCmdSaveUnpacked).checked);
    EXPECT_TRUE(s.at(kCmdSmallestPng).checked);
    // The picture is shown at 400, so the check mark follows defaultZoom and not the current zoom.
    EXPECT_TRUE(s.at(kCmdZoom200).checked);
    EXPECT_FALSE(s.at(kCmdZoom100).checked);

    in.zoom = 50;
    s = ComputeCommandState(in);
    EXPECT_TRUE(s.enabled(kCmdZoomIn));
    EXPECT_FALSE(s.enabled(kCmdZoomOut));
}

}  // namespace

#include "app/MainLayout.h"

namespace {

// needed holds the width of each part's text, edges the right edge of each part counted from the
// bar's left.
struct FitCase {
    std::array<int, 4> needed, edges;
};

class StatusFit : public testing::TestWithParam<FitCase> {};

// The quarters of a 648-pixel bar; a text wider than its quarter widens its
// part and the parts with room to spare, the last first, make way.
TEST_P(StatusFit, PartsGrowToTheirTexts)
{
    const std::array<int, 4> quarters{162, 324, 486, 648};
    EXPECT_EQ(FitStatusPartEdges(quarters, GetParam().needed), GetParam().edges);
}

// In the second case the first part needs 290 - 162 = 128 more pixels: the last part gives 52,
// down to its 110, and the third gives 76, which puts the edges at 290, 452 and 538. In the fourth
// case the first three need 650, so the third edge stops at 648 and the last part has no width.
INSTANTIATE_TEST_SUITE_P(
    Texts, StatusFit,
    testing::Values(FitCase{{100, 90, 80, 110}, {162, 324, 486, 648}},   // all fit: equal parts
                    FitCase{{290, 90, 80, 110}, {290, 452, 538, 648}},   // the zoomed size takes from the last
                    FitCase{{290, 90, 80, 150}, {290, 418, 498, 648}},   // then from the ones before
                    FitCase{{300, 200, 150, 100}, {300, 500, 648, 648}}));  // too little room: the last is cut

TEST(MainWindowLayout, StatusBarInFourEqualPartsAndTrackbarRightOfTheButtons)
{
    // The separator takes 2 pixels and the buttons 30, so the image starts at 32; it ends at 480 -
    // 22 = 458, where the status bar begins. Right and bottom edges are exclusive, so neighbours
    // share a coordinate.
    const MainLayout l = ComputeMainLayout(648, 480, true, 22, 150, 30);
    EXPECT_TRUE(l.moveStatusBar);
    EXPECT_EQ(l.statusBar, (PixelRect{0, 458, 648, 480}));
    EXPECT_EQ(l.statusPartEdges, (std::array<int, 4>{162, 324, 486, 648}));
    EXPECT_EQ(l.separator, (PixelRect{0, 0, 648, 2}));
    EXPECT_EQ(l.toolbar, (PixelRect{0, 2, 150, 32}));
    EXPECT_EQ(l.trackbar, (PixelRect{150, 2, 648, 32}));
    EXPECT_EQ(l.image, (PixelRect{0, 32, 648, 458}));
}

TEST(MainWindowLayout, HiddenStatusBarGivesItsRoomToTheImage)
{
    const MainLayout l = ComputeMainLayout(643, 480, false, 22, 150, 30);
    EXPECT_FALSE(l.moveStatusBar);
    EXPECT_EQ(l.image, (PixelRect{0, 32, 643, 480}));
    // A window too low for the bar leaves the bar where it was and the image empty.
    const MainLayout tiny = ComputeMainLayout(100, 40, true, 22, 150, 30);
    // The bar would start at 40 - 22 = 18, above the image's top at 32, so the image height must
    // stop at 0 and not turn negative.
    EXPECT_FALSE(tiny.moveStatusBar);
    EXPECT_EQ(tiny.image.bottom - tiny.image.top, 0);
}

}  // namespace
