// The main window: menu bar, etched line, toolbar with trackbar, image window
// and status bar. It forwards every event to the Viewer and carries out what
// the Viewer decides (it is the Viewer's host).
#pragma once

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSlider>
#include <QToolBar>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "app/Viewer.h"
#include "app/qt/DocWindow.h"
#include "app/qt/ImageView.h"
#include "app/qt/PictureGrid.h"
#include "app/qt/StatusBar.h"


class ProgressDialog;

// "Text (p1 p2)" for a file dialog; the dialog hides the bracket it adds.
QString QtNameFilter(const FileFilter& filter);
// The standard dialogs, as the main window uses them unless a test replaces them.
void ShowErrorMessageBox(QWidget* owner, const QString& text);
// Room beside the title that the frame's buttons and icon take.
inline constexpr int kErrorBoxTitleRoom = 120;
class QMessageBox;
// Makes the error box wide enough for its title.
void PrepareErrorBox(QMessageBox& box);
// Moves `box` so that it is centred on `owner`'s frame (nothing when owner is hidden or null).
void CentreOn(QWidget* box, const QWidget* owner);
std::optional<FileDialogResult> RunFileDialog(QWidget* owner, const FileDialogRequest& request);

class MainWindow : public QMainWindow, public ViewerHost {
    Q_OBJECT
public:
    // args: the command-line words (the second one is opened once the window
    // is shown); docFiles: where the documentation file may be.
    MainWindow(std::vector<std::string> args, std::vector<std::filesystem::path> docFiles);
    ~MainWindow() override;

    Viewer& viewer() { return viewer_; }
    QAction* action(int command) const { return actions_.value(command, nullptr); }
    ImageView* imageView() const { return image_; }
    StatusBar* statusBarWidget() const { return status_; }
    QToolBar* toolBar() const { return toolbar_; }
    QSlider* trackbar() const { return trackbar_; }
    DocWindow* docWindow() const { return docWindow_; }
    ProgressDialog* progressDialog() const { return progress_; }
    PictureGrid* pictureGrid() const { return grid_; }
    // Reads the recent files from the user's settings and writes them back
    // there whenever they change (the program does; tests leave it off).
    void KeepRecentFilesInSettings();

    // Replaceable for tests: the error box, the file dialogs, and how a
    // modal dialog (About, Image information) is run.
    std::function<void(QWidget*, const QString&)> messageBox = ShowErrorMessageBox;
    std::function<std::optional<FileDialogResult>(QWidget*, const FileDialogRequest&)> fileDialog = RunFileDialog;
    std::function<void(QDialog*)> runDialog = [](QDialog* d) { d->exec(); };

    // ViewerHost
    void ShowErrorBox(const std::string& text) override;
    void SetTitle(const std::string& title) override;
    void SetStatusText(int part, const std::string& text) override;
    void InvalidateImage(bool erase) override;
    void ForgetDisplayBitmap() override;
    void ApplyCommandState(const CommandState& state) override;
    void ApplyScrollBars(bool hVisible, const ScrollRecord& h, bool vVisible, const ScrollRecord& v) override;
    uint32_t StartTimer(uint32_t timerId, uint32_t periodMs) override;
    void KillTimer(uint32_t handle) override;
    void CopyToClipboard(const DisplayBitmap& bitmap) override;
    void BringToFront() override;
    std::optional<FileDialogResult> AskFileName(const FileDialogRequest& request) override;
    void RunWithProgress(const std::string& outputName, std::function<void()> work) override;
    void CloseProgressDialog() override;
    void ShowAboutDialog() override;
    void ShowImageInformation() override;
    void ShowDocumentation() override;
    void SetStatusBarVisible(bool visible) override;
    void CloseMainWindow() override;
    void SetFullScreen(bool on) override;
    void ShowRecentFiles(const std::vector<std::filesystem::path>& files) override;
    void InvalidatePicture(const std::vector<PixelRect>& rects) override;
    void ShowPictureGrid() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void BuildToolbar();
    void LayOut();

    Viewer viewer_{*this};
    std::vector<std::filesystem::path> docFiles_;
    QMap<int, QAction*> actions_;
    QWidget* client_ = nullptr;
    QFrame* separator_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QSlider* trackbar_ = nullptr;
    ImageView* image_ = nullptr;
    StatusBar* status_ = nullptr;
    int toolbarWidth_ = 0;
    int toolbarHeight_ = 0;
    QMap<int, uint32_t> timers_;  // Qt timer -> cycling timer identifier
    QPointer<DocWindow> docWindow_;
    ProgressDialog* progress_ = nullptr;
    QPointer<PictureGrid> grid_;
    bool recentInSettings_ = false;
};
