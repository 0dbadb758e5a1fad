/*
 * Connects the viewer to the desktop: menus, toolbar, keys, wheel, drops and timers become calls
 * on viewer_, and the viewer answers through the methods in the second half, which update widgets,
 * run dialogs and store settings. Menu items and toolbar buttons share one set of actions kept by
 * command number, so a state applied once shows in both. The menus must be built before the
 * toolbar, and every widget must exist before the first layout. Calls that could open a box from
 * inside an event are queued.
 */
#include "app/qt/MainWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <thread>

#include "app/MainLayout.h"
#include "app/ViewerText.h"
#include "app/PictureSource.h"
#include "app/qt/Dialogs.h"
#include "app/qt/PictureGrid.h"
#include "app/qt/Pictures.h"

// A text "Pictures" with the patterns "*.png;*.gif" becomes "Pictures (*.png *.gif)", the form in
// which Qt separates patterns.
QString QtNameFilter(const FileFilter& filter)
{
    return QString("%1 (%2)").arg(QString::fromStdString(filter.text),
                                  QString::fromStdString(filter.patterns).replace(';', ' '));
}

// Call it once the title is set and before the box is shown, since it measures the title.
void PrepareErrorBox(QMessageBox& box)
{
    // Wide enough for its title in the window frame: a short text ("Write
    // failed.") would otherwise make a box that cuts the title.
    const int titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(box.windowTitle());
    // An empty item in a new last row, spanning all columns, forces the minimum width; a box whose
    // layout is not a grid stays as it is.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth + kErrorBoxTitleRoom, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

// Needs the box's final size. A 300 by 100 box on a frame centred at (500, 400) goes to (350,
// 350). Without a visible owner the box stays where it is.
void CentreOn(QWidget* box, const QWidget* owner)
{
    if (!owner || !owner->isVisible())
        return;
    const QRect frame = owner->frameGeometry();
    box->move(frame.center() - QPoint(box->width() / 2, box->height() / 2));
}

void ShowErrorMessageBox(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, kProgramName, text, QMessageBox::Ok, owner);
    PrepareErrorBox(box);
    // Centred on the window once the box has its size, also when the window
    // itself was only just placed (a bad file named on the command line).
    QTimer::singleShot(0, &box, [&box, owner] { CentreOn(&box, owner ? owner->window() : nullptr); });
    box.exec();
}

// Runs Qt's own dialog modally and returns the chosen name with the index of its filter, or
// nothing when the user cancels.
std::optional<FileDialogResult> RunFileDialog(QWidget* owner, const FileDialogRequest& request)
{
    QFileDialog dialog(owner, QString::fromStdString(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The display texts carry their own pattern list already.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    QStringList filters;
    for (const FileFilter& f : request.filters)
        filters << QtNameFilter(f);
    dialog.setNameFilters(filters);
    // An index past the end leaves the dialog on its own first choice.
    if (request.filterIndex < uint32_t(filters.size()))
        dialog.selectNameFilter(filters[int(request.filterIndex)]);
    if (!request.directory.empty())
        dialog.setDirectory(QFile::decodeName(request.directory.c_str()));
    if (request.save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);  // asks before overwriting
        if (!request.defaultExtension.empty()) {
            // The dialog adds this suffix to a typed name that has none.
            dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
            // A row of one extension (GIF beside PNG) makes it the default.
            QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                             [&dialog, &request, filters](const QString& shown) {
                                 // The dialog may report a filter with or without its pattern
                                 // bracket, so both forms are compared.
                                 for (size_t i = 0; i < request.filters.size(); ++i) {
                                     const std::string& p = request.filters[i].patterns;
                                     const bool chosen = shown == filters[qsizetype(i)] ||
                                                         shown == QString::fromStdString(request.filters[i].text);
                                     // "*.gif" makes gif the default. "*.jpg;*.jpeg" and "*.*"
                                     // have a further ; or * after the first two characters and
                                     // leave the suffix as it was.
                                     if (chosen && p.rfind("*.", 0) == 0 && p.find_first_of(";*", 2) == std::string::npos)
                                         dialog.setDefaultSuffix(QString::fromStdString(p.substr(2)));
                                 }
                             });
        }
        dialog.selectFile(QString::fromStdString(request.proposedName));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    FileDialogResult result;
    // encodeName gives the bytes the file system uses, so the path opens the file that was picked.
    result.name = std::filesystem::path(QFile::encodeName(dialog.selectedFiles().first()).toStdString());
    // With the details hidden, the dialog gives back the filter as shown: its
    // display text without our pattern bracket.
    const QString selected = dialog.selectedNameFilter();
    // Stays 0 when no text matches; of two filters with the same text the first one wins.
    result.filterIndex = 0;
    for (size_t i = 0; i < request.filters.size(); ++i)
        if (selected == filters[qsizetype(i)] || selected == QString::fromStdString(request.filters[i].text)) {
            result.filterIndex = uint32_t(i);
            break;
        }
    return result;
}

// Creates the widgets first and tells the viewer last, because the viewer works on them through
// this window's methods.
MainWindow::MainWindow(std::vector<std::string> args, std::vector<std::filesystem::path> docFiles)
    : docFiles_(std::move(docFiles))
{
    setObjectName("mainWindow");
    setWindowTitle(kProgramName);
    setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    viewer_.SetCommandLine(std::move(args));

    client_ = new QWidget(this);
    client_->setObjectName("client");
    // Resize events of client_ run LayOut, which uses the status bar, toolbar, slider, separator
    // and image window without checking them. All of them have to be created before such an event
    // is delivered.
    client_->installEventFilter(this);
    setCentralWidget(client_);

    separator_ = new QFrame(client_);
    separator_->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    status_ = new StatusBar(client_);
    // BuildToolbar takes its actions from the table that BuildMenus fills.
    BuildMenus();
    BuildToolbar();
    // The toolbar's slider is the zoom: one notch for each zoom step.
    trackbar_ = new QSlider(Qt::Horizontal, client_);
    trackbar_->setObjectName("trackbar");
    trackbar_->setRange(0, int(kZoomSteps.size()) - 1);
    trackbar_->setPageStep(1);
    // Set before the signal is connected, so the starting position does not call SetZoom.
    trackbar_->setValue(ZoomStepIndex(100));
    trackbar_->setTickPosition(QSlider::TicksBelow);
    trackbar_->setTickInterval(1);
    trackbar_->setEnabled(false);
    trackbar_->setToolTip("Zoom");
    trackbar_->setFocusPolicy(Qt::NoFocus);  // the main window keeps the keyboard
    connect(trackbar_, &QSlider::valueChanged, this, [this](int step) {
        if (step >= 0 && step < int(kZoomSteps.size()))
            viewer_.SetZoom(kZoomSteps[size_t(step)]);
    });
    image_ = new ImageView(viewer_, client_);

    // The scroll bar thickness comes from image_, so the image window has to exist by now.
    viewer_.OnMainWindowCreated(image_->barThickness(), image_->barThickness(), QApplication::wheelScrollLines());
    resize(664, 520);
    setFocus();
}

// Neither window is a child of this one, so Qt would not delete them with it. The grid's onOpen
// also captures this window and must not outlive it.
MainWindow::~MainWindow()
{
    if (grid_)
        delete grid_.data();
    if (docWindow_)
        delete docWindow_.data();
}

// Walks a flat table of entries and keeps the open menus on a stack: Popup and SubPopup push,
// EndPopup pops, and items go to the menu on top. The table has to balance its entries, since an
// item outside any popup would read an empty stack.
void MainWindow::BuildMenus()
{
    std::vector<QMenu*> open;
    QActionGroup* radioGroup = nullptr;  // the run of radio items being built
    for (const MenuEntry& e : MenuBarEntries()) {
        switch (e.kind) {
        case MenuEntry::Popup: open.push_back(menuBar()->addMenu(e.text)); break;
        case MenuEntry::SubPopup: open.push_back(open.back()->addMenu(e.text)); break;
        case MenuEntry::EndPopup: open.pop_back(); break;
        case MenuEntry::Separator: open.back()->addSeparator(); break;
        case MenuEntry::Item: {
            // The text after the tab is shown as the item's key.
            QAction* a = open.back()->addAction(e.text);
            const int command = e.command;
            a->setData(command);
            a->setIconVisibleInMenu(false);
            a->setCheckable(e.checkable);
            if (e.radio) {
                if (!radioGroup)
                    radioGroup = new QActionGroup(this);
                radioGroup->addAction(a);
            }
            // triggered fires for the user's choice but not for setChecked, so ApplyCommandState
            // can set check marks without running commands. The command is copied, as the loop's
            // entry is gone by then.
            connect(a, &QAction::triggered, this, [this, command] { viewer_.ExecuteCommand(command); });
            actions_.insert(command, a);
            break;
        }
        }
        // Any other entry ends the run, so radio items on the two sides of a separator form two
        // groups, each with its own choice.
        if (e.kind != MenuEntry::Item || !e.radio)
            radioGroup = nullptr;
    }
    // After a click on a menu title and Esc, the menu bar keeps the keyboard
    // and would take letters as its titles' mnemonics; they go to the viewer.
    menuBar()->installEventFilter(this);
    // Both commands must be in the menu table: operator[] would insert a null action for a missing
    // one.
    actions_[kCmdStatusBar]->setChecked(true);
    actions_[kCmdAnimations]->setChecked(true);
    ShowRecentFiles({});
}

// The buttons use the menu's own actions, so enabling, checking and triggering need no second set
// of code here.
void MainWindow::BuildToolbar()
{
    toolbar_ = new QToolBar(client_);
    toolbar_->setObjectName("toolbar");
    toolbar_->setIconSize(QSize(24, 24));
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    for (const ToolbarButton& b : ToolbarButtons()) {
        // Each toolbar command needs a menu entry, because only BuildMenus creates actions.
        QAction* a = actions_[b.command];
        a->setIcon(QIcon(ToolbarPicture(b.bitmap)));
        a->setToolTip(b.text);
        toolbar_->addAction(a);
        // The buttons take no focus, so keys still go to the main window after a click.
        if (QWidget* button = toolbar_->widgetForAction(a)) {
            button->setObjectName(QString("button%1").arg(b.command));
            button->setFocusPolicy(Qt::NoFocus);
        }
    }
    // Measured after the buttons are in; LayOut hands these sizes to ComputeMainLayout.
    const QSize ideal = toolbar_->sizeHint();
    toolbarWidth_ = ideal.width();
    toolbarHeight_ = ideal.height();
}

// Asks ComputeMainLayout for all rectangles and applies them.
void MainWindow::LayOut()
{
    const MainLayout l = ComputeMainLayout(client_->width(), client_->height(), viewer_.state().statusBarVisible,
                                           status_->barHeight(), toolbarWidth_, toolbarHeight_);
    // Right and bottom are exclusive: left 10 and right 110 make a width of 100.
    auto place = [](QWidget* w, const PixelRect& r) { w->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top); };
    if (l.moveStatusBar)
        place(status_, l.statusBar);
    if (viewer_.state().statusBarVisible)
        status_->SetPartEdges(l.statusPartEdges);
    place(trackbar_, l.trackbar);
    place(toolbar_, l.toolbar);
    place(separator_, l.separator);
    place(image_, l.image);
    image_->update();
}

// Serves two watched widgets: it takes typed keys from the menu bar and lays out the client area
// when its size changes.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // While a menu is open its letters are mnemonics and stay with it.
    if (watched == menuBar() && event->type() == QEvent::KeyPress && !QApplication::activePopupWidget()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool menuKey = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Up ||
                             key->key() == Qt::Key_Down || key->key() == Qt::Key_Return ||
                             key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
        // Arrows, Enter, Esc and Alt combinations still work the menu bar; other keys are handled
        // here and consumed, so the bar does not act on them as well.
        if (!menuKey && !(key->modifiers() & Qt::AltModifier)) {
            setFocus();  // the menu bar leaves its keyboard mode
            keyPressEvent(key);
            return true;
        }
    }
    // The event is passed on afterwards, as the layout only reacts to it.
    if (watched == client_ && event->type() == QEvent::Resize)
        LayOut();
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::event(QEvent* event)
{
    // The command-line picture opens once the window has been shown and the
    // event loop runs, also without a window manager or when the window is
    // kept from being activated; an activation that comes first opens it
    // too, and it opens once. Queued so that its error box does not run
    // inside the event.
    const QEvent::Type type = event->type();
    // Each of these events queues its own call, so OpenCommandLinePicture is called repeatedly and
    // must itself keep to opening once.
    if (type == QEvent::Show || type == QEvent::WindowActivate || type == QEvent::WindowDeactivate)
        QMetaObject::invokeMethod(this, [this] { viewer_.OpenCommandLinePicture(); }, Qt::QueuedConnection);
    return QMainWindow::event(event);
}

// Tries the key as an accelerator first, then as a navigation key, and leaves what the viewer
// declines to QMainWindow.
void MainWindow::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    // A stroke can carry a character, a virtual key or both: C alone gives 'c' and kVkC, Shift+C
    // only the character 'C', and Ctrl+C only kVkC with control set.
    KeyStroke key;
    // A typed character; Ctrl and Alt make none.
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && event->text().size() == 1)
        key.character = event->text().at(0).unicode();
    // Virtual keys count without Shift and Alt; Ctrl is part of the stroke.
    if (!(mods & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier))) {
        key.control = (mods & Qt::ControlModifier) != 0;
        switch (event->key()) {
        case Qt::Key_Escape: key.virtualKey = kVkEscape; break;
        // Only the keypad's plus and minus count as virtual keys; those of the main keyboard
        // arrive as characters.
        case Qt::Key_Plus: key.virtualKey = (mods & Qt::KeypadModifier) ? kVkAdd : kVkNone; break;
        case Qt::Key_Minus: key.virtualKey = (mods & Qt::KeypadModifier) ? kVkSubtract : kVkNone; break;
        case Qt::Key_Space: key.virtualKey = kVkSpace; break;
        case Qt::Key_Backspace: key.virtualKey = kVkBack; break;
        case Qt::Key_C: key.virtualKey = kVkC; break;
        case Qt::Key_F11: key.virtualKey = kVkF11; break;
        default: break;
        }
    }
    if (viewer_.HandleAccelerator(key)) {
        event->accept();
        return;
    }
    // Unlike the virtual keys above, these are looked up with any modifier held; only Ctrl is
    // passed on.
    std::optional<NavigationKey> nav;
    switch (event->key()) {
    case Qt::Key_Left: nav = NavigationKey::Left; break;
    case Qt::Key_Right: nav = NavigationKey::Right; break;
    case Qt::Key_Home: nav = NavigationKey::Home; break;
    case Qt::Key_End: nav = NavigationKey::End; break;
    case Qt::Key_Up: nav = NavigationKey::Up; break;
    case Qt::Key_Down: nav = NavigationKey::Down; break;
    case Qt::Key_PageUp: nav = NavigationKey::PageUp; break;
    case Qt::Key_PageDown: nav = NavigationKey::PageDown; break;
    default: break;
    }
    if (nav && viewer_.KeyDown(*nav, (mods & Qt::ControlModifier) != 0)) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Also receives the wheel events that the image window ignored.
void MainWindow::wheelEvent(QWheelEvent* event)
{
    if (viewer_.MouseWheel(event->angleDelta().y()))
        event->accept();
    else
        QMainWindow::wheelEvent(event);
}

// A drop only ever copies: a source that honoured a move would delete the
// user's picture once the viewer has it.
void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    // Each move is answered anew with the copy action, not only the entry into the window.
    if (event->mimeData()->hasUrls() && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Collects the local files, in the order of the drop, and hands them to the viewer later.
void MainWindow::dropEvent(QDropEvent* event)
{
    std::vector<std::filesystem::path> names;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            names.emplace_back(QFile::encodeName(url.toLocalFile()).toStdString());
    // A drop of web addresses alone leaves the list empty and is not accepted.
    if (names.empty() || !(event->possibleActions() & Qt::CopyAction))
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Further dropped files are ignored. Opened after the drop has finished.
    QMetaObject::invokeMethod(this, [this, names] { viewer_.OpenDroppedFiles(names); }, Qt::QueuedConnection);
}

// Qt reports its own timer id; timers_ turns it into the id the viewer gave to StartTimer. Ids not
// in the table belong to QMainWindow.
void MainWindow::timerEvent(QTimerEvent* event)
{
    const auto it = timers_.constFind(event->timerId());
    if (it != timers_.constEnd())
        viewer_.TimerTick(it.value());
    else
        QMainWindow::timerEvent(event);
}

// The documentation and grid windows are top-level windows of their own, so they have to be closed
// explicitly with the main window.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (docWindow_)
        docWindow_->close();
    if (grid_)
        grid_->close();
    QMainWindow::closeEvent(event);
}

// ---- ViewerHost ----

void MainWindow::ShowErrorBox(const std::string& text) { messageBox(this, QString::fromStdString(text)); }

void MainWindow::SetTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void MainWindow::SetStatusText(int part, const std::string& text) { status_->SetText(part, QString::fromStdString(text)); }

// The flag has no effect here: the whole image window is scheduled for repainting, and the drawing
// follows from the event loop.
void MainWindow::InvalidateImage(bool) { image_->update(); }

void MainWindow::ForgetDisplayBitmap() { image_->ForgetBitmap(); }

// Updates each action from the viewer's state. An entry without hasEnable or hasCheck leaves that
// side of the action unchanged.
void MainWindow::ApplyCommandState(const CommandState& state)
{
    for (auto it = actions_.constBegin(); it != actions_.constEnd(); ++it) {
        const CommandState::Entry& e = state.at(it.key());
        if (e.hasEnable)
            it.value()->setEnabled(e.enabled);
        if (e.hasCheck)
            it.value()->setChecked(e.checked);
    }
    // Without the blocker, moving the slider would send SetZoom back to the viewer while it is
    // only reporting its state.
    const QSignalBlocker block(trackbar_);
    trackbar_->setEnabled(state.zoomEnabled);
    trackbar_->setValue(ZoomStepIndex(state.zoom));
}

void MainWindow::ApplyScrollBars(bool hVisible, const ScrollRecord& h, bool vVisible, const ScrollRecord& v)
{
    image_->ApplyScrollBars(hVisible, h, vVisible, v);
}

// Returns Qt's timer id as the handle, or 0 when no timer could be started. Periods beyond the
// range of int are cut to its maximum rather than turning negative.
uint32_t MainWindow::StartTimer(uint32_t timerId, uint32_t periodMs)
{
    const int id = startTimer(int(std::min<uint32_t>(periodMs, INT32_MAX)));
    if (id <= 0)
        return 0;
    timers_.insert(id, timerId);
    return uint32_t(id);
}

// Takes the handle returned by StartTimer, not the viewer's own timerId.
void MainWindow::KillTimer(uint32_t handle)
{
    killTimer(int(handle));
    timers_.remove(int(handle));
}

void MainWindow::CopyToClipboard(const DisplayBitmap& bitmap)
{
    const QImage shown(reinterpret_cast<const uchar*>(bitmap.pixels()), int(bitmap.width()), int(bitmap.height()),
                       int(bitmap.width()) * 4, QImage::Format_RGB32);
    // shown only wraps the bitmap's memory; copy() gives the clipboard pixels of its own, which
    // stay valid after the bitmap is freed.
    QApplication::clipboard()->setImage(shown.copy());
}

void MainWindow::BringToFront()
{
    // A hidden window stays hidden; this does not show it.
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

std::optional<FileDialogResult> MainWindow::AskFileName(const FileDialogRequest& request)
{
    return fileDialog(this, request);
}

// Runs the work on a second thread while the dialog's event loop keeps the windows painting, and
// returns only when both have ended. The work runs outside the GUI thread, so it must not touch
// widgets directly.
void MainWindow::RunWithProgress(const std::string& outputName, std::function<void()> work)
{
    ProgressDialog dialog(this, QString::fromStdString(outputName));
    progress_ = &dialog;
    // The worker's end is posted to the dialog; the post waits in the queue
    // when the dialog has not started yet, so the dialog always ends.
    std::thread worker([&dialog, work = std::move(work)] {
        work();
        QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.done(0); }, Qt::QueuedConnection);
    });
    dialog.exec();
    // CloseProgressDialog can end exec() before the work is done. Joining here keeps the dialog
    // alive for as long as the worker refers to it; destroying a thread that is still joinable
    // would also end the program.
    worker.join();
    progress_ = nullptr;
}

// progress_ is set only while RunWithProgress runs; at other times the call does nothing.
void MainWindow::CloseProgressDialog()
{
    if (progress_)
        progress_->done(0);
}

void MainWindow::ShowAboutDialog()
{
    AboutDialog dialog(this, AboutHeading(), AboutNotice(), AboutClassLines());
    runDialog(&dialog);
}

void MainWindow::ShowImageInformation()
{
    InformationDialog dialog(this, ImageInformationFields(viewer_.InformationInputs()));
    runDialog(&dialog);
}

// Keeps to one documentation window: an open one is raised and takes the keyboard, and a new one
// is made only when there is none.
void MainWindow::ShowDocumentation()
{
    if (docWindow_) {
        docWindow_->show();
        docWindow_->raise();
        docWindow_->activateWindow();
        docWindow_->text()->setFocus();
        return;
    }
    docWindow_ = new DocWindow(DocumentationHeaderRuns(), docFiles_);
    // The window does not count towards keeping the program running once the main window is
    // closed.
    docWindow_->setAttribute(Qt::WA_QuitOnClose, false);
    docWindow_->show();
    docWindow_->activateWindow();
    docWindow_->text()->setFocus();
}

// Showing a bar 22 high makes a window of 498 grow to 520, and hiding it takes the 22 off again.
// The resize leads to LayOut, which reads the viewer's statusBarVisible and not this argument, so
// the two have to agree by then.
void MainWindow::SetStatusBarVisible(bool visible)
{
    // The window grows or shrinks by the bar, so the image window keeps its size.
    const int delta = status_->barHeight();
    actions_[kCmdStatusBar]->setChecked(visible);
    status_->setVisible(visible);
    resize(width(), std::max(1, height() + (visible ? delta : -delta)));
}

void MainWindow::CloseMainWindow() { close(); }

void MainWindow::SetFullScreen(bool on)
{
    if (on)
        showFullScreen();
    else
        showNormal();
}

// Fills a fixed row of menu actions from the list: names beyond kRecentFileCount are not shown,
// and items without a name are hidden.
void MainWindow::ShowRecentFiles(const std::vector<std::filesystem::path>& files)
{
    for (int i = 0; i < kRecentFileCount; ++i) {
        // value() returns null for a command without a menu item, where operator[] would add an
        // entry to the table.
        QAction* a = actions_.value(kCmdRecentFile1 + i, nullptr);
        if (!a)
            continue;
        const bool used = size_t(i) < files.size();
        // The number is the item's mnemonic; the full name tells two folders' files apart.
        a->setText(used ? QString("&%1  %2").arg(i + 1).arg(QFile::decodeName(files[size_t(i)].c_str()))
                        : QString::number(i + 1));
        a->setVisible(used);
    }
    // Storing begins with KeepRecentFilesInSettings, so the empty list shown while the menus are
    // built does not replace the saved one. The stored list is the full one, also when the menu
    // shows fewer names.
    if (recentInSettings_) {
        QStringList names;
        for (const std::filesystem::path& f : files)
            names << QFile::decodeName(f.c_str());
        QSettings settings("Quorrel", "quorrel");
        settings.setValue("recentFiles", names);
    }
}

// Reads the saved names and gives them to the viewer; from here on ShowRecentFiles writes each new
// list back. With nothing saved yet the viewer gets an empty list.
void MainWindow::KeepRecentFilesInSettings()
{
    recentInSettings_ = true;
    QSettings settings("Quorrel", "quorrel");
    std::vector<std::filesystem::path> files;
    for (const QString& name : settings.value("recentFiles").toStringList())
        files.emplace_back(QFile::encodeName(name).toStdString());
    viewer_.SetRecentFiles(std::move(files));
}

// Repaints only the given parts, in the image window's coordinates. The paint's region then limits
// DrawIndexed to these rectangles, which keeps small changes cheap.
void MainWindow::InvalidatePicture(const std::vector<PixelRect>& rects)
{
    QRegion region;
    for (const PixelRect& r : rects)
        region += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (!region.isEmpty())
        image_->update(region);
}

// Shows the pictures in the folder of the current file, reusing the grid window while the folder
// stays the same.
void MainWindow::ShowPictureGrid()
{
    const std::filesystem::path shown = viewer_.state().fullPath;
    const std::filesystem::path folder = shown.parent_path();
    // A grid belongs to one folder, so another folder needs a new one. The test below counts on
    // grid_ reading null once its window is deleted.
    if (grid_ && grid_->source().WatchedFolder() != folder)
        delete grid_.data();
    if (grid_) {
        grid_->StartAt(shown);
    } else {
        grid_ = new PictureGrid(std::make_shared<FolderSource>(folder), shown);
        grid_->setAttribute(Qt::WA_QuitOnClose, false);
        // Choosing an entry asks the viewer to open it and raises the main window; the grid is not
        // closed by this.
        grid_->onOpen = [this](const PictureEntry& entry) {
            viewer_.RequestOpen(entry.path);
            BringToFront();
        };
    }
    grid_->show();
    grid_->raise();
    grid_->activateWindow();
}
