/*
 * Fills a read-only text view with coloured runs of text, then with the text of the first
 * documentation file that can be used, and sizes its window to fit. The constructor does all the
 * loading: Append adds each piece at the end of the document, so the order of the calls is the
 * order on screen. Afterwards only keys and focus matter, and both are routed between the window
 * and its text view.
 */
#include "app/qt/DocWindow.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QScrollBar>
#include <QLabel>
#include <QStatusBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/qt/Dialogs.h"
#include "app/qt/Pictures.h"

namespace {
// "a\r\nb" becomes "a\nb"; a lone \r passes through unchanged.
QString FromRunText(const std::string& text) { return QString::fromUtf8(text).replace("\r\n", "\n"); }
}  // namespace

DocWindow::DocWindow(const std::vector<DocRun>& runs, const std::vector<std::filesystem::path>& fileCandidates)
    : QWidget(nullptr), text_(new QTextEdit(this))
{
    setObjectName("docWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(ProgramIcon());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    text_->setObjectName("docText");
    text_->setReadOnly(true);
    text_->setUndoRedoEnabled(false);
    text_->setFrameStyle(QFrame::NoFrame);
    // The width computed below counts this margin on both sides, as 2 * 8; change the two
    // together.
    text_->document()->setDocumentMargin(8);
    // The guide's tables line up in columns: a fixed-width font.
    text_->setFont(FixedPitchFont());
    text_->setLineWrapMode(QTextEdit::NoWrap);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, QColor(0, 255, 0));
    text_->setPalette(palette);
    // The text view holds the keyboard focus, so Esc reaches it first; the filter lets the window
    // see the key.
    text_->installEventFilter(this);
    layout->addWidget(text_, 1);
    auto* status = new QStatusBar(this);
    auto* hint = new QLabel(kDocStatusText, status);
    hint->setObjectName("docStatus");
    status->addWidget(hint, 1);
    layout->addWidget(status);

    bool first = true;
    for (const DocRun& run : runs) {
        Append(run.colour, FromRunText(run.text), first);
        first = false;
    }
    std::filesystem::path shownFile;
    const std::string file = ReadDocumentationFile(fileCandidates, &shownFile);
    setWindowTitle(QString::fromStdString(DocWindowTitle(shownFile)));
    // The guide starts on the line below the header's closing line.
    if (!file.empty())
        Append(kDocFileColour, "\n" + FromRunText(file), false);
    // Always show the beginning.
    text_->moveCursor(QTextCursor::Start);
    text_->ensureCursorVisible();

    // Wide enough for the guide's 100 columns beside the scroll bar, and 40 lines high.
    const QFontMetrics metrics(text_->font());
    // Document margin and frame on both sides and 4 pixels to spare: with no frame that is 16 + 0
    // + 4 = 20.
    const int margins = 2 * 8 + 2 * text_->frameWidth() + 4;
    const int scrollBar = text_->verticalScrollBar()->sizeHint().width();
    const int width = kDocColumns * metrics.horizontalAdvance(QLatin1Char('M')) + margins + scrollBar;
    const int height = 40 * metrics.lineSpacing() + margins + status->sizeHint().height();
    setGeometry(32, 32, width, height);
    setFocusProxy(text_);
}

// Works on a cursor of its own, so the view's visible cursor and selection are not used for
// inserting.
void DocWindow::Append(uint32_t colour, const QString& text, bool first)
{
    QTextCursor cursor(text_->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(QColor(QRgb(0xFF000000u | colour)));
    // pointSizeF() is -1 for a font sized in pixels; such a font keeps its size even for the first
    // run.
    QFont font = text_->font();
    // The opening title stands out, 4 points larger.
    if (first && font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + 4);
    format.setFont(font);
    cursor.insertText(text, format);
}

bool DocWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only Esc is consumed; other keys go on to the text view, which scrolls with them.
    if (watched == text_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DocWindow::focusInEvent(QFocusEvent* event)
{
    text_->setFocus();
    QWidget::focusInEvent(event);
}
