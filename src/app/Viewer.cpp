/*
 * Runs the viewer's state and commands and asks a ViewerHost for everything that needs a window.
 * An open closes the old picture, decodes the new one, directly or from a container, builds a
 * display bitmap and then starts reading the next file on another thread. Painting is a pair of
 * calls: PreparePaint plans, FinishPaint settles the scroll bars afterwards. Commands, timers and
 * paints share the state s_ on the host's thread, while the background read keeps to a result of
 * its own and the locked decode counts. busy_ marks a running open or save, during which requested
 * names wait.
 */
#include "app/Viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <utility>
#include <system_error>

#include "app/ChangedArea.h"
#include "app/ContainerOpen.h"
#include "app/FaultTranslator.h"
#include "app/FolderBrowse.h"
#include "app/FrameAnimation.h"
#include "app/SaveFlow.h"
#include "app/ViewerText.h"
#include "depack/Depack.h"

namespace {

// The unpacking callback is a plain function without a context argument, so it finds its viewer
// here. The viewer constructed last holds the place.
Viewer* g_activeViewer = nullptr;
// An UnpackedDataCapture of this thread is active, and where it keeps the data.
thread_local bool t_capturing = false;
// Null while t_capturing is true means that the data is dropped. Both are per thread, so a capture
// on the read-ahead thread does not affect an open on the host's thread.
thread_local std::vector<UnpackedPiece>* t_capture = nullptr;

// The image core calls this after each unpacking.
void SaveUnpackedFileHook(const char* packerName, const uint8_t* data, uint32_t size)
{
    // The capture is looked at first: a decode on the read-ahead thread must not reach
    // SaveUnpackedFile, which may put up a dialog.
    if (t_capturing) {
        if (t_capture)
            t_capture->push_back({packerName ? packerName : "", std::vector<uint8_t>(data, data + size)});
        return;
    }
    if (g_activeViewer)
        g_activeViewer->SaveUnpackedFile(packerName, data, size);
}

std::string PathText(const std::filesystem::path& p) { return p.string(); }

// The frame timer's identifier, beyond those of the colour-cycling slots.
constexpr uint32_t kFrameTimerId = 29092007 + 512;

}  // namespace

// Null before the first viewer is constructed and after the registered one is destroyed.
Viewer* Viewer::Active() { return g_activeViewer; }

// The previous state is kept so that captures can nest. A null `into` silences the hook for the
// scope's lifetime.
UnpackedDataCapture::UnpackedDataCapture(std::vector<UnpackedPiece>* into)
    : previous_(t_capture), previousActive_(t_capturing)
{
    t_capture = into;
    t_capturing = true;
}

// Puts back what the constructor found, so nested captures must end in reverse order and on the
// thread that began them.
UnpackedDataCapture::~UnpackedDataCapture()
{
    t_capture = previous_;
    t_capturing = previousActive_;
}

// Hands a decoded picture over: the image changes owner, while the record and the rest are copied.
// A field added to OpenedPicture has to be added here too, or it is lost when a picture read ahead
// is shown.
void MoveOpenedPicture(OpenedPicture& to, OpenedPicture& from)
{
    to.image = std::move(from.image);
    to.desc = from.desc;
    to.paletteState = from.paletteState;
    // The copied record still points at the palette state inside `from`, which goes away with it;
    // it has to point at the copy beside it.
    to.desc.paletteState = &to.paletteState;
    to.shownUniqueColours = from.shownUniqueColours;
    to.paletteBits = from.paletteBits;
    to.classCode = from.classCode;
    to.classDescription = from.classDescription;
    to.unpackedSize = from.unpackedSize;
    to.rawResolution = from.rawResolution;
    // `from` no longer holds the image, so its record is emptied as well.
    from.desc = ImgDesc{};
}

// Registers this viewer for the whole process: the unpacking hook calls it from now on, until it
// is destroyed or another viewer is constructed.
Viewer::Viewer(ViewerHost& host) : host_(host)
{
    g_activeViewer = this;
    UnpackedDataCallback = SaveUnpackedFileHook;
    g_installFaultTranslator = InstallFaultTranslatorForThread;
}

Viewer::~Viewer()
{
    // The background task calls a method of this object, so it has to end before any member goes.
    // This waits for a decode that is still running.
    DropPrefetch();
    // Release the picture without touching the windows, which may be gone.
    for (TimerSlot& slot : s_.cycling.timerSlots)
        slot.handle = 0;
    s_.frameTimer = 0;
    s_.displayBitmap.reset();
    s_.picture.image.reset();
    // A viewer constructed later may have taken the place over; its registration is then left
    // alone.
    if (g_activeViewer == this) {
        g_activeViewer = nullptr;
        UnpackedDataCallback = nullptr;
    }
}

// The bar sizes are kept because PreparePaint adds them back to the client area when it fits the
// picture to the window.
void Viewer::OnMainWindowCreated(int hBarHeight, int vBarWidth, int wheelScrollLines)
{
    s_.statusBarVisible = true;
    s_.hBarHeight = hBarHeight;
    s_.vBarWidth = vBarWidth;
    SetWheelScrollLines(wheelScrollLines);
    ApplyScrollBarNeed(0);
    UpdateCommandState();
}

// Turns lines per notch into wheel units per line: a setting of 3 gives 120 / 3 = 40. A setting
// above 120 divides to 0, which also turns wheel scrolling off.
void Viewer::SetWheelScrollLines(int lines)
{
    // 0, a failed read, or the "one page per notch" setting (negative) give no wheel scrolling.
    s_.wheelDeltaPerLine = lines > 0 ? 120 / lines : 0;
    // The remainder was counted in the old units per line and means nothing in the new ones.
    s_.wheelRemainder = 0;
}

void Viewer::OpenCommandLinePicture()
{
    // The first argument is skipped, so a picture needs at least two. The name is copied out
    // before the list is cleared, and the cleared list makes a second call do nothing.
    if (s_.args.size() > 1) {
        const std::string name = s_.args[1];
        s_.args.clear();
        RequestOpen(name);
    }
}

// Only the first of several dropped files is opened.
void Viewer::OpenDroppedFiles(const std::vector<std::filesystem::path>& names)
{
    if (!names.empty())
        RequestOpen(names.front());
}

// Drops and the command-line picture arrive through the event loop, which a
// dialog inside an open or a save runs too. Opening there would free the
// picture under the open that is reading it, or under the PNG worker; such a
// name waits until the running operation has ended.
void Viewer::RequestOpen(const std::filesystem::path& name)
{
    // There is room for one waiting name: a later request replaces an earlier one.
    deferredOpen_ = name;
    RunDeferredOpen();
}

void Viewer::RunDeferredOpen()
{
    // A loop, because an open can run a dialog during which another name arrives. That request
    // finds busy_ set and stays here until the open returns.
    while (busy_ == 0 && deferredOpen_) {
        const std::filesystem::path name = std::move(*deferredOpen_);
        // Emptied before the open, not after it: a name that arrives meanwhile is stored in the
        // same place and would be wiped out.
        deferredOpen_.reset();
        OpenPicture(name);
    }
}

// ---- opening and closing ----

int Viewer::OpenPicture(const std::filesystem::path& name)
{
    // Held for the whole open, error box included, so that names arriving through a nested event
    // loop wait.
    const BusyScope busy(busy_);
    // Closing leaves the container's listing and path in s_, and the test for the same container
    // below depends on them.
    ClosePicture();

    OpenedPicture& picture = s_.picture;
    // A bare screen is guessed unless Next raw resolution asked for one.
    picture.rawResolution = std::exchange(nextRawResolution_, -1);
    // Stepping inside a container reuses its listing; any other name is
    // looked at afresh.
    ContainerTarget target;
    std::error_code ec;
    // With the container /a/disk, the name /a/disk/pic gives "pic", while its neighbour /a/other
    // gives "../other". One absolute and one relative path give an empty text.
    const std::string inner = PathText(name.lexically_relative(s_.containerFile));
    // A member's path is the container's path with the member's name joined on, so it does not
    // exist on disk; a name that does is looked at afresh.
    const bool sameContainer = s_.container && !s_.containerFile.empty() && !std::filesystem::exists(name, ec) &&
                               !inner.empty() && inner.rfind("..", 0) != 0 && inner != ".";
    if (sameContainer) {
        // The listing is copied out before s_.container is dropped below.
        target.listing = *s_.container;
        target.file = s_.containerFile;
        target.member = inner;
    }
    // From here the picture counts as a plain file. OpenInContainer sets the three again;
    // BrowseFolder and StartPrefetch look at s_.container to tell the cases apart.
    s_.container.reset();
    s_.containerFile.clear();
    s_.containerMember.clear();
    OpenResult result;
    if (sameContainer || FindContainer(name, &target)) {
        result = OpenInContainer(target, picture);
    } else {
        result = OpenPictureFile(name, s_.fullPath, picture, kMaxDisplayPixels);
        {
            // A read-ahead begun for the previous picture may still be running and counting its
            // own decodes, hence the lock.
            const std::lock_guard lock(decodesMutex_);
            ++decodes_[s_.fullPath];
        }
        s_.fileNamePart = PathText(s_.fullPath.filename());
    }
    switch (result.status) {
    case OpenStatus::Ok: break;
    case OpenStatus::NoFile:
        s_.errorFileName = PathText(name);
        // The text goes in as an argument, not as the format, because a percent sign in it would
        // be read as a conversion.
        return ShowError("%s", result.error.c_str());
    case OpenStatus::UnknownFormat:
        s_.errorFileName = PathText(name);
        // ShowError prefers a pendingError that is already set, so a specific reason replaces the
        // general text passed below. It is set after ClosePicture, which clears it.
        if (!result.error.empty())
            s_.pendingError = result.error.substr(0, 4095);
        return ShowError("%s", kUnknownFormatText);
    case OpenStatus::Failed:
        s_.errorFileName = PathText(name);
        return ShowError("%s", result.error.c_str());
    }
    // ShowOpenedPicture has already told the error and closed the picture when it returns 0.
    if (!ShowOpenedPicture(name))
        return 0;
    // Reached only by a successful open; stepping through a folder goes through ShowLoaded and
    // leaves the recent list alone. For a container the entry is the member's joined path.
    AddRecentFile(s_.fullPath);
    return 1;
}

// The common end of OpenPicture and ShowLoaded. Both have closed the old picture and filled
// s_.picture, s_.fullPath and s_.fileNamePart by now. Returns 1, or 0 after the error box when no
// bitmap could be made.
int Viewer::ShowOpenedPicture(const std::filesystem::path& name)
{
    OpenedPicture& picture = s_.picture;
    ImgDesc& desc = picture.desc;
    s_.cycling.numberOfPalettes = 0;
    if (desc.indexedPixels)
        SetUpColourCycling(desc, picture.paletteState, s_.cycling, s_.colourTable);

    auto bitmap = std::make_unique<DisplayBitmap>();
    if (!bitmap->Create(desc, s_.cycling.numberOfPalettes != 0, s_.colourTable.data(), desc.paletteSize)) {
        s_.errorFileName = PathText(name);
        return ShowError("Could not create a display bitmap of %u x %u pixels", desc.width, desc.height);
    }
    InstallDisplayBitmap(std::move(bitmap));
    // Set before the timers start, because StartFrameTimer asks for the delay of the frame at
    // frameIndex.
    s_.frameIndex = 0;
    s_.framePlays = 0;

    if (s_.animationsOn)
        StartTimers();
    else
        StopTimers();

    PaletteToColourTable(desc.palette, desc.paletteSize, s_.colourTable);
    // Makes the next paint or copy load the table into a bitmap that cycles, through
    // RefreshBitmapColours.
    s_.colourTableDirty = true;
    SetStatusPart(2);
    host_.InvalidateImage(true);

    // With fit to window on, the next PreparePaint replaces this value.
    s_.zoom = s_.defaultZoom;
    UpdateCommandState();
    SetStatusPart(0);
    host_.InvalidateImage(false);
    host_.SetTitle(WindowTitle(s_.fileNamePart));
    for (int part = 0; part < 4; ++part)
        SetStatusPart(part);
    // Comes last, when s_.fullPath and s_.container are settled, since they decide whether and
    // from where to read ahead.
    StartPrefetch();
    return 1;
}

// The widgets may keep a drawable view of the bitmap's pixels between paints.
// They drop it here, before the pixels are freed, so that no paint (one that a
// dialog's or an error box's own event loop runs in the middle of an open, a
// tick, a scroll) can draw from a released buffer, even when the next bitmap
// is allocated at the same address as the old one.
void Viewer::ReleaseDisplayBitmap()
{
    if (!s_.displayBitmap)
        return;
    host_.ForgetDisplayBitmap();
    s_.displayBitmap.reset();
}

// Takes over a bitmap that is already complete. Callers build it first, so a failed Create leaves
// the old bitmap in place.
void Viewer::InstallDisplayBitmap(std::unique_ptr<DisplayBitmap> bitmap)
{
    ReleaseDisplayBitmap();
    s_.displayBitmap = std::move(bitmap);
}

void Viewer::ClosePicture()
{
    // Timers stop before anything is freed, so that no later tick works on the image. It also has
    // to precede cycling.Clear(), as the timer handles are in its slots.
    StopTimers();
    if (s_.picture.image) {
        PaletteToColourTable(s_.picture.desc.palette, s_.picture.desc.paletteSize, s_.colourTable);
        s_.colourTableDirty = true;
        SetStatusPart(2);
        host_.InvalidateImage(true);
    }
    s_.cycling.Clear();
    s_.colourTableDirty = true;

    // The host lets go of its view of the bitmap before the image and its record are emptied.
    ReleaseDisplayBitmap();
    s_.picture.image.reset();
    s_.picture.desc = ImgDesc{};

    // ShowError builds its text from these two. Left over, an old pendingError would take the
    // place of the next failure's message.
    s_.errorFileName.clear();
    s_.pendingError.clear();

    UpdateCommandState();
    // Hides the bars while the old records are still there; the fresh records then keep the next
    // picture from taking over this one's position.
    ApplyScrollBarNeed(0);
    s_.hScroll = ScrollRecord{};
    s_.vScroll = ScrollRecord{};

    for (int part = 0; part < 4; ++part) {
        s_.statusTexts[size_t(part)].clear();
        host_.SetStatusText(part, {});
    }
    host_.SetTitle(kProgramName);
    host_.InvalidateImage(false);
    host_.BringToFront();
}

// Shows the error box, closes the picture and returns 0, so that a caller can return its result.
// The arguments are used only while pendingError is empty, cut to 4095 characters. The caller sets
// s_.errorFileName first. A failed save ends here too and so also closes the picture.
int Viewer::ShowError(const char* format, ...)
{
    host_.CloseProgressDialog();
    if (s_.pendingError.empty()) {
        char text[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        s_.pendingError = text;
    }
    // The messages arrive without their full stop; it is added here for either source of the text.
    s_.pendingError += ".";
    host_.ShowErrorBox(ErrorBoxText(s_.errorFileName, s_.pendingError));
    ClosePicture();
    return 0;
}

// ---- status texts ----

std::string Viewer::StatusText(int part) const
{
    const ImgDesc& desc = s_.picture.desc;
    switch (part) {
    case 0: return StatusPartSize(desc.width, desc.height, s_.picture.shownUniqueColours, s_.zoom);
    case 1: return StatusPartFileSize(desc.fileSize);
    case 2:
        // A picture of several frames shows its frame number here, even if it has cycling colours
        // too. A running frame timer is what counts as playing.
        if (HasFrames(s_.picture.image.get()))
            return StatusPartFrame(s_.frameIndex, s_.picture.image->FrameCount(), s_.frameTimer != 0);
        return StatusPartAnimation(s_.cycling.numberOfPalettes, s_.animationsOn);
    case 3: return StatusPartAspect(desc.aspectX, desc.aspectY);
    default: return {};
    }
}

// The part indexes statusTexts without a check, so it must be an existing part; callers use 0 to
// 3.
void Viewer::SetStatusPart(int part)
{
    s_.statusTexts[size_t(part)] = StatusText(part);
    host_.SetStatusText(part, s_.statusTexts[size_t(part)]);
}

// ---- commands ----

CommandState Viewer::CurrentCommandState() const
{
    // A snapshot of what decides which commands are enabled or ticked. The menus and
    // HandleAccelerator both use it, so a key cannot do what its greyed menu item would not.
    CommandInputs in;
    in.shown = shown();
    in.rawPaletteIndex = s_.picture.paletteState.rawPaletteIndex;
    in.rawResolution = s_.picture.paletteState.rawResolution;
    in.resolutionType = s_.picture.desc.resolutionType;
    in.saveUnpacked = s_.saveUnpacked;
    in.smallestPng = s_.smallestPng;
    in.animationsOn = s_.animationsOn;
    in.numberOfPalettes = s_.cycling.numberOfPalettes;
    // Without a picture there is no image to ask, and one frame means nothing to animate.
    in.frameCount = s_.picture.image ? s_.picture.image->FrameCount() : 1;
    in.zoom = s_.zoom;
    in.defaultZoom = s_.defaultZoom;
    in.fullScreen = s_.fullScreen;
    in.fitToWindow = s_.fitToWindow;
    in.correctAspect = s_.correctAspect;
    in.recentCount = s_.recentFiles.size();
    return ComputeCommandState(in);
}

// Needed after a change to any value that CurrentCommandState reads; nothing else brings the menus
// up to date.
void Viewer::UpdateCommandState() { host_.ApplyCommandState(CurrentCommandState()); }

bool Viewer::HandleAccelerator(const KeyStroke& key)
{
    // Esc leaves full screen before it means Exit.
    if (s_.fullScreen && key.virtualKey == kVkEscape && !key.control) {
        ToggleFullScreen();
        return true;
    }
    const int command = TranslateAccelerator(key);
    if (command == 0)
        return false;
    // A greyed item's accelerator sends nothing.
    if (CurrentCommandState().enabled(command))
        ExecuteCommand(command);
    // True for a disabled command as well: the key is known and counts as handled.
    return true;
}

// Runs a command without asking whether it is enabled, so commands that need a picture check for
// one themselves.
void Viewer::ExecuteCommand(int command)
{
    switch (command) {
    case kCmdCloseDisplay: ClosePicture(); break;
    case kCmdExit:
    case kCmdCancel: host_.CloseMainWindow(); break;
    case kCmdOpenFile: {
        FileDialogRequest request;
        request.title = "Open picture file";
        request.filters = OpenFileFilters();
        request.filterIndex = s_.openFilterIndex;
        // The folder last chosen; before the first choice, the shown picture's.
        request.directory = !s_.openFolder.empty() ? s_.openFolder
                            : shown()              ? s_.fullPath.parent_path()
                                                   : std::filesystem::path();
        const std::optional<FileDialogResult> chosen = host_.AskFileName(request);
        // A cancelled dialog, or one with an empty name, leaves the remembered filter and folder
        // as they were.
        if (chosen && !chosen->name.empty()) {
            s_.openFilterIndex = chosen->filterIndex;
            std::error_code ec;
            // The name may be relative, so the folder is made absolute before it is kept. It is
            // kept before the open and so survives a failed one.
            const std::filesystem::path chosenPath = std::filesystem::absolute(chosen->name, ec);
            if (!ec)
                s_.openFolder = chosenPath.parent_path();
            OpenPicture(chosen->name);
        }
        break;
    }
    case kCmdAbout:
        s_.dialogMode = 0;
        host_.ShowAboutDialog();
        break;
    case kCmdHelp: host_.ShowDocumentation(); break;
    case kCmdZoomIn:
        if (shown() && s_.zoom < 400) {
            // Fit to window has to go off first, or the next paint would put its own zoom back.
            s_.fitToWindow = false;
            Zoom(NextZoomStep(s_.zoom, 1));
        }
        break;
    case kCmdZoomOut:
        if (shown() && s_.zoom > 50) {
            s_.fitToWindow = false;
            Zoom(NextZoomStep(s_.zoom, -1));
        }
        break;
    case kCmdZoom50:
    case kCmdZoom100:
    case kCmdZoom200:
    case kCmdZoom400: {
        const uint32_t value = command == kCmdZoom50 ? 50 : command == kCmdZoom100 ? 100 : command == kCmdZoom200 ? 200 : 400;
        // Unlike zooming in and out, a fixed zoom also becomes the one that later pictures start
        // with.
        s_.defaultZoom = value;
        s_.fitToWindow = false;
        Zoom(value);
        break;
    }
    case kCmdAnimations: ToggleAnimations(); break;
    case kCmdImageInformation:
        if (shown()) {
            s_.dialogMode = 1;
            host_.ShowImageInformation();
        }
        break;
    case kCmdStatusBar:
        s_.statusBarVisible = !s_.statusBarVisible;
        host_.SetStatusBarVisible(s_.statusBarVisible);
        break;
    case kCmdSaveUnpacked:
        s_.saveUnpacked = !s_.saveUnpacked;
        UpdateCommandState();
        break;
    case kCmdSmallestPng:
        s_.smallestPng = !s_.smallestPng;
        UpdateCommandState();
        break;
    case kCmdNextRawPalette: NextRawPalette(); break;
    case kCmdNextRawResolution: NextRawResolution(); break;
    case kCmdSaveAs: SaveAsPng(); break;
    case kCmdSaveAnimation: SaveAnimation(); break;
    case kCmdSwapBlackWhite: SwapBlackAndWhite(); break;
    case kCmdNextInFolder: BrowseFolder(1); break;
    case kCmdPreviousInFolder: BrowseFolder(-1); break;
    case kCmdCopyPicture: CopyPicture(); break;
    case kCmdFullScreen: ToggleFullScreen(); break;
    case kCmdZoomToFit: ZoomToFit(); break;
    case kCmdCorrectAspect: ToggleCorrectAspect(); break;
    case kCmdPicturesInFolder:
        if (shown())
            host_.ShowPictureGrid();
        break;
    default:
        // The distance from the first recent-file command is the index into the list, so the first
        // one gives 0.
        if (command >= kCmdRecentFile1 && command <= kCmdRecentFile10)
            OpenRecentFile(size_t(command - kCmdRecentFile1));
        break;
    }
    // A name dropped while one of this command's dialogs was open is opened now, unless an outer
    // operation is still running.
    RunDeferredOpen();
}

void Viewer::SetZoom(uint32_t zoom)
{
    // Accepts exact steps only: having an index is not enough, the step at that index must equal
    // the value asked for.
    if (!shown() || zoom == s_.zoom || ZoomStepIndex(zoom) < 0 || kZoomSteps[size_t(ZoomStepIndex(zoom))] != zoom)
        return;
    s_.fitToWindow = false;
    Zoom(zoom);
}

// Stores the value unchecked and leaves fitToWindow alone; both are the caller's business. Without
// a picture it still sets the zoom and the menus.
void Viewer::Zoom(uint32_t newZoom)
{
    s_.zoom = newZoom;
    UpdateCommandState();
    if (shown()) {
        SetStatusPart(0);
        host_.InvalidateImage(false);
    }
}

// ---- image window ----

PaintPlan Viewer::PreparePaint(int clientWidth, int clientHeight)
{
    if (!shown())
        return {};
    // Brings the bitmap's colours up to date before anything is drawn from it.
    RefreshBitmapColours();
    const ImgDesc& desc = s_.picture.desc;
    if (s_.fitToWindow) {
        // The whole window, as if no bar were shown: the fitted picture needs none.
        const int availableWidth = clientWidth + (s_.vBarVisible ? s_.vBarWidth : 0);
        const int availableHeight = clientHeight + (s_.hBarVisible ? s_.hBarHeight : 0);
        // A client width of 784 beside a visible bar of 16 counts as 800. Without adding the bars
        // back, the fit would change as soon as they disappeared.
        const uint32_t fit = FitZoom(desc.width, desc.height, s_.correctAspect, desc.aspectX, desc.aspectY,
                                     availableWidth, availableHeight);
        // The status text and the menus are touched only when the fit has changed, not at every
        // paint.
        if (fit != s_.zoom) {
            s_.zoom = fit;
            SetStatusPart(0);
            UpdateCommandState();
        }
    }
    const AxisZooms zooms = DrawnZooms();
    PaintInputs in;
    in.width = desc.width;
    in.height = desc.height;
    in.zoom = zooms.x;
    in.zoomY = zooms.y;
    in.clientWidth = clientWidth;
    in.clientHeight = clientHeight;
    in.hBarVisible = s_.hBarVisible;
    in.vBarVisible = s_.vBarVisible;
    in.hBarHeight = s_.hBarHeight;
    in.vBarWidth = s_.vBarWidth;
    in.hPos = s_.hScroll.pos;
    in.vPos = s_.vScroll.pos;
    // Kept because WheelZoom and ScreenRectsOfIndexes translate between window and picture
    // positions with the plan of the last paint.
    lastPlan_ = PlanPaint(in);
    return lastPlan_;
}

// Computed from s_.zoom at each call, so the result changes as soon as that does. The two values
// can differ when the pixel aspect is corrected.
AxisZooms Viewer::DrawnZooms() const
{
    return ZoomsFor(s_.zoom, s_.correctAspect, s_.picture.desc.aspectX, s_.picture.desc.aspectY);
}

void Viewer::FinishPaint(const PaintPlan& plan)
{
    // Comes first, because the ranges and clamping below apply to the bars as they are visible
    // after this paint.
    ApplyScrollBarNeed(plan.need);
    if (!plan.picture)
        return;
    const AxisZooms zooms = DrawnZooms();
    SetBarRanges(plan, s_.picture.desc.width, s_.picture.desc.height, zooms.x, s_.hScroll, s_.vScroll, zooms.y);
    // Copies from before the clamping in WriteBarsBack; comparing with them shows whether the
    // picture was painted at a position that no longer holds.
    const ScrollRecord h = s_.hScroll;
    const ScrollRecord v = s_.vScroll;
    WriteBarsBack();
    // A bar that limited its position to a smaller range shows the new part at once.
    if ((s_.hBarVisible && h.pos != s_.hScroll.pos) || (s_.vBarVisible && v.pos != s_.vScroll.pos))
        host_.InvalidateImage(false);
}

// Limits the position of each visible bar to its range, then hands both records to the host. A
// hidden bar's record is passed on unchanged.
void Viewer::WriteBarsBack()
{
    if (s_.hBarVisible) {
        ClampToBar(s_.hScroll);
        s_.hScroll.valid = true;
    }
    if (s_.vBarVisible) {
        ClampToBar(s_.vScroll);
        s_.vScroll.valid = true;
    }
    host_.ApplyScrollBars(s_.hBarVisible, s_.hScroll, s_.vBarVisible, s_.vScroll);
}

void Viewer::ApplyScrollBarNeed(uint32_t need)
{
    // Doing nothing for an unchanged need keeps each paint from setting the bars again.
    if (need == s_.scrollFlagsApplied)
        return;
    s_.hBarVisible = (need & kNeedHorizontal) != 0;
    s_.vBarVisible = (need & kNeedVertical) != 0;
    s_.scrollFlagsApplied = need;
    host_.ApplyScrollBars(s_.hBarVisible, s_.hScroll, s_.vBarVisible, s_.vScroll);
}

// One path for bar clicks, keys, the wheel and dragging. A hidden bar does not scroll, and a
// position that stays the same causes no redraw.
void Viewer::ScrollImage(ScrollBarId bar, int code, std::optional<int32_t> trackPos)
{
    const bool horizontal = bar == ScrollBarId::Horizontal;
    if (!(horizontal ? s_.hBarVisible : s_.vBarVisible))
        return;
    ScrollRecord& r = horizontal ? s_.hScroll : s_.vScroll;
    // Stored before ScrolledPosition runs, which works from the record.
    if (trackPos)
        r.trackPos = *trackPos;
    const int32_t pos = ScrolledPosition(r, code);
    if (pos == r.pos)
        return;
    r.pos = pos;
    WriteBarsBack();
    host_.InvalidateImage(false);
}

// False tells the caller that the key scrolls nothing here. True says only that it was a scroll
// key, even if the picture was already at its edge.
bool Viewer::KeyDown(NavigationKey key, bool ctrl)
{
    const std::optional<KeyScroll> scroll = ScrollForKey(key, ctrl, s_.hBarVisible, s_.vBarVisible);
    if (!scroll)
        return false;
    ScrollImage(scroll->bar, scroll->code);
    return true;
}

bool Viewer::MouseWheel(int delta)
{
    if (!s_.vBarVisible || s_.wheelDeltaPerLine == 0)
        return false;
    // Positive counts scroll up and negative ones down, so at most one of the two loops runs. The
    // remainder kept in s_ carries over to the next wheel event.
    const int lines = WheelLines(s_.wheelRemainder, delta, s_.wheelDeltaPerLine);
    for (int i = 0; i < lines; ++i)
        ScrollImage(ScrollBarId::Vertical, kScrollLineUp);
    for (int i = 0; i > lines; --i)
        ScrollImage(ScrollBarId::Vertical, kScrollLineDown);
    return true;
}

bool Viewer::WheelZoom(int delta, int x, int y)
{
    if (!shown() || delta == 0)
        return false;
    const uint32_t next = NextZoomStep(s_.zoom, delta > 0 ? 1 : -1);
    // At the last step there is nothing to change, but the wheel movement still counts as handled.
    if (next == s_.zoom)
        return true;
    // The picture point under the mouse, in picture pixels, from the last paint.
    const PaintPlan& p = lastPlan_;
    // Read before s_.zoom changes, since DrawnZooms computes from it.
    const AxisZooms before = DrawnZooms();
    // With sx 100, px 0 and the mouse at x = 50, zoom 200 gives picture column 100 + 50 * 100 /
    // 200 = 125. At zoom 400 that column lies at 500, so pos becomes 500 - 50 = 450 and the point
    // stays under the mouse.
    const double pictureX = p.sx + double(x - p.px) * 100.0 / before.x;
    const double pictureY = p.sy + double(y - p.py) * 100.0 / before.y;
    s_.fitToWindow = false;
    s_.zoom = next;
    const AxisZooms after = DrawnZooms();
    // Where that point lands with the picture scrolled to pos: pos is the
    // zoomed picture's first visible column; FinishPaint keeps it in range.
    s_.hScroll.pos = int32_t(std::max(0L, std::lround(pictureX * after.x / 100.0 - x)));
    s_.vScroll.pos = int32_t(std::max(0L, std::lround(pictureY * after.y / 100.0 - y)));
    // The zoom is already set; this call brings the menus and the status text up to date and asks
    // for the redraw.
    Zoom(next);
    return true;
}

// The picture follows the mouse: a drag of 10 to the right at position 50 asks for position 40. It
// goes through ScrollImage as a thumb movement.
void Viewer::Pan(int dx, int dy)
{
    if (!shown())
        return;
    if (dx != 0 && s_.hBarVisible)
        ScrollImage(ScrollBarId::Horizontal, kScrollThumbTrack, s_.hScroll.pos - dx);
    if (dy != 0 && s_.vBarVisible)
        ScrollImage(ScrollBarId::Vertical, kScrollThumbTrack, s_.vScroll.pos - dy);
}

void Viewer::ToggleFullScreen()
{
    s_.fullScreen = !s_.fullScreen;
    host_.SetFullScreen(s_.fullScreen);
    UpdateCommandState();
}

void Viewer::ZoomToFit()
{
    if (!shown())
        return;
    // Turning the fit off goes to the default zoom, not to the zoom used before the fit.
    s_.fitToWindow = !s_.fitToWindow;
    UpdateCommandState();
    if (!s_.fitToWindow)
        Zoom(s_.defaultZoom);
    else
        host_.InvalidateImage(false);  // the paint chooses the zoom
}

// Works without a picture too; the setting takes effect through DrawnZooms at the next paint.
void Viewer::ToggleCorrectAspect()
{
    s_.correctAspect = !s_.correctAspect;
    UpdateCommandState();
    host_.InvalidateImage(false);
}

// Takes the list in the order to be shown and cuts it at the end, so the entries to keep must come
// first.
void Viewer::SetRecentFiles(std::vector<std::filesystem::path> files)
{
    if (files.size() > size_t(kRecentFileCount))
        files.resize(size_t(kRecentFileCount));
    s_.recentFiles = std::move(files);
    host_.ShowRecentFiles(s_.recentFiles);
    UpdateCommandState();
}

// Moves a known path to the front: A, B, C with C opened becomes C, A, B. The argument must not
// refer to an element of the list itself, as the erase would change it before the insert.
void Viewer::AddRecentFile(const std::filesystem::path& fullPath)
{
    std::vector<std::filesystem::path>& recent = s_.recentFiles;
    recent.erase(std::remove(recent.begin(), recent.end(), fullPath), recent.end());
    recent.insert(recent.begin(), fullPath);
    if (recent.size() > size_t(kRecentFileCount))
        recent.resize(size_t(kRecentFileCount));
    host_.ShowRecentFiles(recent);
    UpdateCommandState();
}

void Viewer::OpenRecentFile(size_t index)
{
    if (index >= s_.recentFiles.size())
        return;
    // A copy, because OpenPicture takes a reference and AddRecentFile reorders this list before
    // that call returns.
    const std::filesystem::path name = s_.recentFiles[index];
    OpenPicture(name);
}

// Finds the window areas that show any of the marked palette indexes. No value means that they
// cannot be worked out and the whole image needs drawing; an empty list means that nothing visible
// changed. A display bitmap must exist.
std::optional<std::vector<PixelRect>> Viewer::ScreenRectsOfIndexes(const std::array<bool, 256>& changed)
{
    const DisplayBitmap& bitmap = *s_.displayBitmap;
    if (!bitmap.indexed() || !lastPlan_.picture || lastPlan_.sw <= 0 || lastPlan_.sh <= 0)
        return std::nullopt;
    // The tile map is built again when the serial differs. An address would not do, as a new
    // bitmap may get the old one's.
    if (indexTilesSerial_ != bitmap.serial()) {
        indexTilesSerial_ = bitmap.serial();  // once per picture
        indexTiles_.Build(bitmap.indices(), bitmap.width(), bitmap.height());
    }
    std::vector<PixelRect> screen;
    for (const PixelRect& r : indexTiles_.Touched(changed))
        if (const PixelRect shown = PictureToScreen(r, lastPlan_); !shown.empty())
            screen.push_back(shown);
    return screen;
}

void Viewer::RefreshBitmapColours()
{
    // Several colour changes between two paints cost one load, because only the flag is set when
    // they happen. The flag is cleared even when the bitmap does not cycle and needs no load.
    if (s_.cycling.numberOfPalettes != 0 && s_.colourTableDirty)
        s_.displayBitmap->LoadColourTable(s_.colourTable.data(), s_.picture.desc.paletteSize);
    s_.colourTableDirty = false;
}

// ---- copying and browsing ----

void Viewer::CopyPicture()
{
    if (!shown())
        return;
    // As shown: the colours of this moment (cycled, swapped), at zoom 100.
    RefreshBitmapColours();
    host_.CopyToClipboard(*s_.displayBitmap);
}

// Runs on the host's thread and on the read-ahead thread, so it must not touch s_; the decode
// counts, under their lock, are the only member data it uses. `known` is an earlier result whose
// decoded picture is moved out, not copied. `found` stays null when no file opens.
FolderStep Viewer::LoadNextInFolder(const std::filesystem::path& current, int step, FolderStep* known)
{
    // Files that no class reads (text files, the PNGs saved beside the
    // pictures, damaged ones) are passed over without an error box. The
    // picture that proved it opens is the one shown: each is decoded once.
    FolderStep result;
    NextInFolder(FolderFiles(current.parent_path()), current, step, [&](const std::filesystem::path& name) {
        if (known && known->found && known->found->fullPath == name) {
            result.found = std::move(known->found);
            return true;
        }
        if (known && std::find(known->passedOver.begin(), known->passedOver.end(), name) != known->passedOver.end()) {
            result.passedOver.push_back(name);
            return false;
        }
        auto loaded = std::make_unique<LoadedPicture>();
        OpenResult opened;
        {
            // Keeps the unpacked data beside the picture, so that ShowLoaded can offer to save it
            // if the picture is really shown. The inner scope ends the capture right after the
            // decode.
            const UnpackedDataCapture capture(&loaded->unpacked);
            opened = OpenPictureFile(name, loaded->fullPath, loaded->picture, kMaxDisplayPixels);
        }
        {
            const std::lock_guard lock(decodesMutex_);
            ++decodes_[name];
        }
        if (opened.status != OpenStatus::Ok) {
            // Remembered so that the next step need not decode the same unreadable file again.
            result.passedOver.push_back(name);
            return false;
        }
        result.found = std::move(loaded);
        return true;
    });
    return result;
}

OpenResult Viewer::OpenInContainer(ContainerTarget& target, OpenedPicture& picture)
{
    // The listing moves from `target` into a shared, constant object, which s_.container then
    // keeps for stepping through the members.
    auto listing = std::make_shared<const ContainerListing>(std::move(target.listing));
    if (!listing->error.empty())
        return {OpenStatus::Failed, listing->error};
    std::string member = target.member;
    if (member.empty()) {
        // The first picture in natural order; the probe keeps the unpacked-data hook quiet.
        OpenedPicture probe;
        long first = -1;
        {
            const UnpackedDataCapture quiet(nullptr);
            first = OpenFirstPicture(*listing, 0, 1, probe, kMaxDisplayPixels);
        }
        if (first < 0)
            return {OpenStatus::Failed, NoPictureText(*listing)};
        // The probe only found out which member opens. That member is decoded again at the end,
        // this time with the unpacked-data hook active.
        member = listing->members[size_t(first)].path;
    }
    std::error_code ec;
    // Absolute and normalized, so that OpenPicture can later tell the container's part of a joined
    // path from the member's.
    const std::filesystem::path file = std::filesystem::absolute(target.file, ec).lexically_normal();
    s_.container = listing;
    s_.containerFile = file;
    s_.containerMember = member;
    // The joined path stands for the picture everywhere: OpenPicture takes it apart again when it
    // is opened next.
    s_.fullPath = file / member;
    s_.fileNamePart = PathText(file.filename()) + "/" + member;
    return OpenContainerMember(*listing, member, picture, kMaxDisplayPixels);
}

void Viewer::BrowseContainer(int step)
{
    const ContainerListing& listing = *s_.container;
    const auto current = std::find_if(listing.members.begin(), listing.members.end(),
                                      [&](const ContainerMember& m) { return m.path == s_.containerMember; });
    // A member that is not in the listing gives the number of members, one past the last index.
    const long at = long(current - listing.members.begin());
    OpenedPicture probe;
    long next = -1;
    {
        // A probe: the unpacked data of the pictures it tries is not saved.
        const UnpackedDataCapture quiet(nullptr);
        next = OpenFirstPicture(listing, at + step, step, probe, kMaxDisplayPixels);
    }
    // Reaching the shown member again means that there is no other picture. The joined path is a
    // new object made before the call, which matters because OpenPicture drops the container that
    // owns this listing.
    if (next >= 0 && next != at)
        OpenPicture(s_.containerFile / listing.members[size_t(next)].path);
}

void Viewer::BrowseFolder(int step)
{
    if (!shown())
        return;
    // Inside a disk image or archive, its pictures are the folder.
    if (s_.container) {
        BrowseContainer(step);
        return;
    }
    // Set while the folder is searched and the picture changes, so that a dropped name waits.
    const BusyScope busy(busy_);
    // The step read ahead, checked against the folder as it is now: a
    // picture that appeared in between is still found. Read ahead the
    // other way, its picture and the files it passed over still count.
    std::optional<FolderStep> ahead;
    // The result is of use only if it was read from the picture now shown. get() waits for a
    // decode still under way and leaves the future empty.
    if (prefetch_.valid() && prefetchFrom_ == s_.fullPath)
        ahead = prefetch_.get();
    else
        DropPrefetch();
    // Read ahead in the direction the user goes.
    prefetchStep_ = step;
    // Searches the folder again but takes over what `ahead` already decoded or passed over, so
    // normally no file is read twice.
    FolderStep next = LoadNextInFolder(s_.fullPath, step, ahead ? &*ahead : nullptr);
    // When no file opens, the shown picture stays and no error is told.
    if (next.found)
        ShowLoaded(std::move(next.found));
}

// Shows a picture that is already decoded, in the order an open would: close the old one, take
// over the new one, save its unpacked data, display it.
void Viewer::ShowLoaded(std::unique_ptr<LoadedPicture> loaded)
{
    ClosePicture();
    MoveOpenedPicture(s_.picture, loaded->picture);
    // Set before the unpacked data is saved, because that dialog proposes its folder and name from
    // fullPath.
    s_.fullPath = loaded->fullPath;
    s_.fileNamePart = PathText(s_.fullPath.filename());
    // What the open would have saved, had it run here.
    for (const UnpackedPiece& piece : loaded->unpacked)
        SaveUnpackedFile(piece.packer.c_str(), piece.data.data(), uint32_t(piece.data.size()));
    ShowOpenedPicture(s_.fullPath);
}

void Viewer::StartPrefetch()
{
    // Ends the previous task first, so that at most one runs at a time.
    DropPrefetch();
    // Inside a container the next picture is found in its listing instead.
    if (!s_.prefetch || s_.container)
        return;
    // BrowseFolder compares this with the shown picture to see whether the result fits. The task
    // gets its own copies of path and step, as these members may change while it runs.
    prefetchFrom_ = s_.fullPath;
    prefetch_ = std::async(std::launch::async,
                           [this, from = s_.fullPath, step = prefetchStep_] { return LoadNextInFolder(from, step); });
}

// Waits for a running task and throws its result away, decoded picture included. The call can
// therefore take as long as the decode does.
void Viewer::DropPrefetch()
{
    if (prefetch_.valid())
        static_cast<void>(prefetch_.get());
    prefetchFrom_.clear();
}

// Only waits: the result stays in the future for BrowseFolder to take.
void Viewer::WaitForPrefetch()
{
    if (prefetch_.valid())
        prefetch_.wait();
}

// Counts the decodes of plain files by path, whether for display or read ahead; members of
// containers are not counted. A file never decoded gives 0.
int Viewer::DecodeCount(const std::filesystem::path& name) const
{
    const std::lock_guard lock(decodesMutex_);
    const auto it = decodes_.find(name);
    return it == decodes_.end() ? 0 : it->second;
}

// ---- colour cycling and palette commands ----

void Viewer::StartTimers()
{
    // The used slots come first and a timerId of 0 ends them. A handle that is not 0 is a running
    // timer, so a second call starts nothing twice.
    for (TimerSlot& slot : s_.cycling.timerSlots) {
        if (slot.timerId == 0)
            break;
        if (slot.handle == 0)
            slot.handle = host_.StartTimer(slot.timerId, slot.periodMs);
    }
    // Starting again from a stop also starts the count of plays again.
    if (HasFrames(s_.picture.image.get()) && s_.frameTimer == 0) {
        s_.framePlays = 0;
        StartFrameTimer();
    }
}

// Each frame has a delay of its own, so NextFrame ends this timer and starts a new one with the
// new frame's delay. An image must be there.
void Viewer::StartFrameTimer()
{
    const uint32_t delay = BoundedFrameDelayMs(s_.picture.image->FrameDelayMs(s_.frameIndex));
    s_.frameTimer = host_.StartTimer(kFrameTimerId, delay);
}

// Makes a frame the shown one. On failure the old bitmap and frameIndex stay, and NextFrame then
// leaves the timer stopped.
bool Viewer::ShowFrame(uint32_t index)
{
    ImgDesc& desc = s_.picture.desc;
    if (!ShowAnimationFrame(*s_.picture.image, desc, index))
        return false;
    if (desc.indexedPixels)
        s_.picture.shownUniqueColours = desc.uniqueColoursIndexed;
    // Colour cycling goes on in its own colours; otherwise the frame's palette is shown.
    if (s_.cycling.numberOfPalettes <= 1)
        PaletteToColourTable(desc.palette, desc.paletteSize, s_.colourTable);
    auto bitmap = std::make_unique<DisplayBitmap>();
    if (!bitmap->Create(desc, s_.cycling.numberOfPalettes != 0, s_.colourTable.data(), desc.paletteSize))
        return false;
    InstallDisplayBitmap(std::move(bitmap));
    // The new bitmap was created with the current table, so there is nothing left to load.
    s_.colourTableDirty = false;
    s_.frameIndex = index;
    return true;
}

void Viewer::NextFrame()
{
    // While a save writes the shown frame, it stays shown; the timer comes again.
    if (!shown() || busy_ != 0 || !HasFrames(s_.picture.image.get()))
        return;
    Img& image = *s_.picture.image;
    // The old timer ends before the frame changes. The 0 in frameTimer stays if no new one starts,
    // and the status text then shows the animation as stopped.
    host_.KillTimer(s_.frameTimer);
    s_.frameTimer = 0;
    uint32_t next = s_.frameIndex + 1;
    bool more = true;
    // Three frames with a loop count of 2 play 0, 1, 2, 0, 1, 2 and stop: at the second end
    // framePlays is 2, no longer below the count. A count of 0 plays without end.
    if (next >= image.FrameCount()) {
        next = 0;
        ++s_.framePlays;
        // A format that plays its frames a given number of times stops on the last.
        more = image.LoopCount() == 0 || s_.framePlays < image.LoopCount();
    }
    if (more && ShowFrame(next))
        StartFrameTimer();
    SetStatusPart(0);
    SetStatusPart(2);
    UpdateCommandState();
    host_.InvalidateImage(false);
}

// Clears the handles but leaves the timer ids and periods, from which StartTimers can start again.
void Viewer::StopTimers()
{
    for (TimerSlot& slot : s_.cycling.timerSlots) {
        if (slot.timerId == 0)
            break;
        if (slot.handle != 0)
            host_.KillTimer(slot.handle);
        slot.handle = 0;
    }
    if (s_.frameTimer != 0)
        host_.KillTimer(s_.frameTimer);
    s_.frameTimer = 0;
}

void Viewer::TimerTick(uint32_t timerId)
{
    if (timerId == kFrameTimerId)
        return NextFrame();
    // A copy of the table before the rotation, to find out below which entries really change.
    const ColourTable before = s_.colourTable;
    RotateColourRanges(s_.cycling, timerId, s_.colourTable);
    s_.colourTableDirty = true;
    if (!shown())
        return;
    // Only the part of the window where pixels change colour is drawn again.
    std::array<bool, 256> changed{};
    for (size_t i = 0; i < 256; ++i)
        changed[i] = before[i] != s_.colourTable[i];
    // No rectangle (no visible pixel changed) redraws nothing.
    const std::optional<std::vector<PixelRect>> rects = ScreenRectsOfIndexes(changed);
    // No value and an empty list differ here: the first redraws the whole image, the second passes
    // no rectangles to the host.
    if (!rects)
        host_.InvalidateImage(false);
    else
        host_.InvalidatePicture(*rects);
}

void Viewer::ToggleAnimations()
{
    // Applies to cycling colours and to several frames; the two calls below handle both kinds of
    // timer.
    if (!shown() || (s_.cycling.numberOfPalettes <= 1 && !HasFrames(s_.picture.image.get())))
        return;
    s_.animationsOn = !s_.animationsOn;
    if (s_.animationsOn)
        StartTimers();
    else
        StopTimers();
    // Back to the starting colours.
    PaletteToColourTable(s_.picture.desc.palette, s_.picture.desc.paletteSize, s_.colourTable);
    s_.colourTableDirty = true;
    // After the timers, because the text for a picture of several frames depends on whether the
    // frame timer runs.
    SetStatusPart(2);
    host_.InvalidateImage(true);
    UpdateCommandState();
}

void Viewer::NextRawPalette()
{
    // An index of -1 marks a picture without a raw palette to change.
    if (!shown() || s_.picture.paletteState.rawPaletteIndex == -1)
        return;
    Img& image = *s_.picture.image;
    ImgDesc& desc = s_.picture.desc;
    // The pixels stay and only the palette changes, so no new bitmap is built. The grey flag,
    // colour table and colour count are all derived from the palette and have to follow it.
    image.NextRawPalette(&s_.picture.paletteState, desc.resolutionType);
    desc.greyscale = PaletteIsGreyscale(desc);
    PaletteToColourTable(desc.palette, desc.paletteSize, s_.colourTable);
    // Counting the colours of an indexed picture cannot fail.
    static_cast<void>(image.CountColours(&desc, 1));
    s_.picture.shownUniqueColours = desc.uniqueColoursIndexed;
    s_.colourTableDirty = true;
    host_.InvalidateImage(false);
}

void Viewer::NextRawResolution()
{
    // Reading the screen again goes through OpenPicture, which frees the shown picture; that must
    // not happen under a running save or open.
    if (!shown() || s_.picture.paletteState.rawResolution == -1 || busy_ != 0)
        return;
    // The screen is read again in the next resolution: low, medium, high, low.
    const std::filesystem::path name = s_.fullPath;
    // From 2 the next value is (2 + 1) % 3 = 0.
    const int32_t next = (s_.picture.paletteState.rawResolution + 1) % 3;
    // Passed through a member because OpenPicture takes only a name. It uses the value once and
    // puts -1 back, so later opens guess again.
    nextRawResolution_ = next;
    OpenPicture(name);
}

void Viewer::SwapBlackAndWhite()
{
    ImgDesc& desc = s_.picture.desc;
    if (!shown() || desc.resolutionType != 2 || !desc.palette)
        return;
    // Both are swapped: the record's palette is what Save as writes, the colour table is what the
    // window shows. A second call restores the first state.
    std::swap(desc.palette[0], desc.palette[1]);
    std::swap(s_.colourTable[0], s_.colourTable[1]);
    s_.colourTableDirty = true;
    host_.InvalidateImage(false);
}

// ---- saving ----

void Viewer::SaveAsPng()
{
    if (!shown())
        return;
    // Held through the dialogs and the writing: NextFrame leaves the shown frame alone and dropped
    // names wait until the save has ended.
    const BusyScope busy(busy_);
    const std::string failure = SavePictureAsPng(host_, s_);
    // A cancelled dialog gives an empty text as well, so nothing is told.
    if (!failure.empty()) {
        s_.errorFileName = PathText(s_.pngOutputName);
        ShowError("%s", failure.c_str());
    }
}

void Viewer::SaveAnimation()
{
    const bool frames = HasFrames(s_.picture.image.get());
    if (!shown() || (s_.cycling.numberOfPalettes <= 1 && !frames))
        return;
    const BusyScope busy(busy_);
    // A picture that has both frames and cycling colours is saved by its frames.
    const std::string failure = frames ? SaveFrameAnimation(host_, s_) : SaveCycleAnimation(host_, s_);
    if (!failure.empty()) {
        s_.errorFileName = PathText(s_.pngOutputName);
        ShowError("%s", failure.c_str());
    }
}

// Called by the unpacking hook during an open and by ShowLoaded for data kept from a read-ahead.
// Returns 1 when a file was written, and 0 when the option is off, the dialog was cancelled or the
// write failed.
int Viewer::SaveUnpackedFile(const char* packerName, const uint8_t* data, uint32_t length)
{
    if (!s_.saveUnpacked)
        return 0;
    return SaveUnpackedData(host_, s_, packerName, data, length);
}

// ---- information ----

InfoInputs Viewer::InformationInputs() const
{
    InfoInputs in = DescribePicture(s_.picture, s_.fullPath, s_.cycling, s_.zoom, s_.animationsOn);
    in.fileNamePart = s_.fileNamePart;  // an inner picture's name includes its container's
    return in;
}

