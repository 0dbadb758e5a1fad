/*
 * Places four labels and a size grip by hand, without a layout. A new text, new edges or a resize
 * each lead to Place, which computes all positions again from edges_ and the current texts.
 */
#include "app/qt/StatusBar.h"

#include "app/MainLayout.h"

StatusBar::StatusBar(QWidget* parent) : QWidget(parent), grip_(new QSizeGrip(this))
{
    setObjectName("statusBar");
    for (size_t i = 0; i < parts_.size(); ++i) {
        parts_[i] = new QLabel(this);
        parts_[i]->setObjectName(QString("statusPart%1").arg(i));
        parts_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        parts_[i]->setIndent(3);
        parts_[i]->setTextFormat(Qt::PlainText);
    }
    height_ = fontMetrics().height() + 8;
    resize(width(), height_);
}

void StatusBar::SetText(int part, const QString& text)
{
    // The index is not checked and must be 0 to 3.
    parts_[size_t(part)]->setText(text);
    Place();
}

void StatusBar::SetPartEdges(const std::array<int, 4>& rightEdges)
{
    edges_ = rightEdges;
    Place();
}

void StatusBar::resizeEvent(QResizeEvent*) { Place(); }

void StatusBar::Place()
{
    // Each part is at least as wide as its text, its indents, frame and the gap.
    std::array<int, 4> needed{};
    for (size_t i = 0; i < parts_.size(); ++i) {
        const QLabel* label = parts_[i];
        // With a frame 1 pixel wide, a text of 50 pixels needs 50 + 6 + 2 + 4 = 62.
        needed[i] = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->indent() +
                    2 * label->frameWidth() + 4;
    }
    const std::array<int, 4> edges = FitStatusPartEdges(edges_, needed);
    int left = 0;
    for (size_t i = 0; i < parts_.size(); ++i) {
        // A part never ends before it starts: with `left` at 100, an edge of 40 becomes 100.
        const int right = std::max(left, edges[i]);
        parts_[i]->setGeometry(left, 2, right - left - (i + 1 < parts_.size() ? 2 : 0), height() - 2);
        left = right;
    }
    const QSize g = grip_->sizeHint();
    grip_->setGeometry(width() - g.width(), height() - g.height(), g.width(), g.height());
    // The grip overlaps the last label and was created before it, so it must be raised to stay
    // visible.
    grip_->raise();
}
