/*
 * Builds the viewer's About, Image information and progress dialogs and picks a fixed-pitch font.
 * The first two receive finished texts, lay them out once in the constructor and end through a
 * shared OK button. The progress dialog has no button and turns away close requests and keys, so
 * it stays up until the code that runs the work ends it. Widgets are created with a parent, which
 * deletes them, so nothing here frees them. Object names let other code find a widget without a
 * pointer to it.
 */
#include "app/qt/Dialogs.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ViewerText.h"

namespace {

QPushButton* AddOkButton(QDialog* dialog, QBoxLayout* layout)
{
    auto* ok = new QPushButton("OK", dialog);
    ok->setObjectName("ok");
    ok->setDefault(true);
    // The dialog is also the connection's context object, so the lambda cannot run after the
    // dialog is destroyed. The button ends it with result 0.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    return ok;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent, const std::string& heading, const std::string& notice,
                         const std::vector<std::string>& classLines)
    : QDialog(parent)
{
    setObjectName("aboutDialog");
    setWindowTitle("About Quorrel");
    auto* layout = new QVBoxLayout(this);
    auto* head = new QLabel(QString::fromStdString(heading), this);
    head->setObjectName("heading");
    head->setAlignment(Qt::AlignCenter);
    auto* note = new QLabel(QString::fromStdString(notice), this);
    note->setObjectName("notice");
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(head);
    layout->addWidget(note);

    auto* group = new QGroupBox("Classes used", this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* list = new QListWidget(group);
    list->setObjectName("classes");
    // A list to read, not to choose from: no selection, and no current row
    // that keys or clicks would move and the view would highlight.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setFont(FixedPitchFont());
    for (const std::string& line : classLines) {
        // Constructing the item with the list as parent appends it and hands over ownership; no
        // addItem call is needed.
        auto* item = new QListWidgetItem(QString::fromStdString(line), list);
        // Leaving only the enabled flag makes the row unselectable while its text keeps the normal
        // colour instead of being greyed.
        item->setFlags(Qt::ItemIsEnabled);
    }
    groupLayout->addWidget(list);
    // With stretch 1 against 0 for the other rows, the class list takes the extra height when the
    // dialog grows.
    layout->addWidget(group, 1);
    AddOkButton(this, layout);
    resize(448, 400);
}

InformationDialog::InformationDialog(QWidget* parent, const std::array<std::string, 11>& fields) : QDialog(parent)
{
    setObjectName("informationDialog");
    setWindowTitle("Quorrel - Image Information");
    auto* layout = new QVBoxLayout(this);
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    auto* grid = new QGridLayout(frame);
    // Label and text share the row index, so fields must come in the order of kInfoRows; both
    // arrays have 11 elements.
    for (size_t row = 0; row < kInfoRows.size(); ++row) {
        grid->addWidget(new QLabel(kInfoRows[row].label, frame), int(row), 0);
        auto* field = new QLineEdit(QString::fromStdString(fields[row]), frame);
        // The name carries the row's field number: the first row is "field1006".
        field->setObjectName(QString("field%1").arg(kInfoRows[row].field));
        // A read-only line edit still lets the user select and copy the text, which a plain label
        // would not.
        field->setReadOnly(true);
        // Shows a long path from its beginning; the cursor would otherwise stand at the end and
        // scroll the start out of view.
        field->setCursorPosition(0);
        grid->addWidget(field, int(row), 1);
    }
    grid->setColumnStretch(1, 1);
    layout->addWidget(frame);
    AddOkButton(this, layout);
    // The height is taken from the size hint, so this must follow the filling of the layout.
    resize(500, sizeHint().height());
}

ProgressDialog::ProgressDialog(QWidget* owner, const QString& outputName)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), owner_(owner)
{
    setObjectName("progressDialog");
    setWindowTitle("Creating. Please wait.");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(outputName, this);
    name->setObjectName("outputName");
    // Plain text keeps a file name containing markup characters from being drawn as rich text.
    name->setTextFormat(Qt::PlainText);
    auto* bar = new QProgressBar(this);
    bar->setObjectName("marquee");
    bar->setRange(0, 0);  // no percentage: a moving bar
    bar->setTextVisible(false);
    layout->addWidget(name);
    layout->addWidget(bar);
    setFixedSize(400, sizeHint().height());
}

void ProgressDialog::showEvent(QShowEvent* event)
{
    // Centred over the main window's client area: below the menu bar, so
    // the central widget when the owner is a main window.
    if (owner_) {
        QWidget* area = owner_;
        if (auto* main = qobject_cast<QMainWindow*>(owner_); main && main->centralWidget())
            area = main->centralWidget();
        // A top-level window moves in screen coordinates, hence mapToGlobal. For an 800 x 600 area
        // and a 400 x 100 dialog the corner lies at 200, 250 inside the area; a smaller area gives
        // negative offsets and the dialog overhangs evenly.
        move(area->mapToGlobal(QPoint((area->width() - width()) / 2, (area->height() - height()) / 2)));
    }
    QDialog::showEvent(event);
}

void ProgressDialog::closeEvent(QCloseEvent* event)
{
    // Only the end of the work closes the dialog.
    event->ignore();
}

void ProgressDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc must not end the dialog while the file is being written.
    event->accept();
}

QFont FixedPitchFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo describes the font actually matched, which can be proportional even though a fixed
    // one was requested.
    if (QFontInfo(font).fixedPitch())
        return font;
    const QStringList families = QFontDatabase::families();
    for (const char* preferred : {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono"})
        if (families.contains(preferred) && QFontDatabase::isFixedPitch(preferred)) {
            // Only the family changes; the size stays that of the system font.
            font.setFamily(preferred);
            return font;
        }
    for (const QString& family : families)
        if (QFontDatabase::isFixedPitch(family) && QFontDatabase::isSmoothlyScalable(family)) {
            font.setFamily(family);
            return font;
        }
    // With no fixed-pitch family installed the system's choice is returned after all, so callers
    // get a usable font but not a guaranteed fixed pitch.
    return font;
}
