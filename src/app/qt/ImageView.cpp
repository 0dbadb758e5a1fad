/*
 * Paints the viewer's picture and turns scroll bar, mouse and wheel input into calls on the
 * viewer, which owns zoom and position. Each paint asks the viewer for a plan, draws by it and
 * reports back with FinishPaint. Direct-colour pictures are drawn through a QImage that wraps the
 * bitmap's own pixels, indexed ones through two cached images, one of indexes and one of colours.
 * Both ways recognise a bitmap by its serial, and ForgetBitmap has to run before the wrapped
 * pixels are freed.
 */
#include "app/qt/ImageView.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include "app/qt/Pictures.h"

#include <cstring>

ImageView::ImageView(Viewer& viewer, QWidget* parent)
    : QWidget(parent),
      viewer_(viewer),
      hBar_(new QScrollBar(Qt::Horizontal, this)),
      vBar_(new QScrollBar(Qt::Vertical, this)),
      corner_(new QWidget(this)),
      thickness_(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this)),
      tileBrush_(BackgroundTile()),
      solidBrush_(QColor(64, 0, 0))
{
    setObjectName("imageWindow");
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);  // painting covers everything
    for (QScrollBar* bar : {hBar_, vBar_}) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setSingleStep(1);
        bar->hide();
    }
    corner_->setAutoFillBackground(true);
    corner_->hide();
    // actionTriggered comes after the slider position has moved but before the value follows,
    // which lets OnBarAction replace the position.
    connect(hBar_, &QScrollBar::actionTriggered, this, [this](int a) { OnBarAction(ScrollBarId::Horizontal, a); });
    connect(vBar_, &QScrollBar::actionTriggered, this, [this](int a) { OnBarAction(ScrollBarId::Vertical, a); });
}

// With a window 500 wide, a visible vertical bar and a thickness of 16 the result is 484 wide; a
// window thinner than its bar gives 0, not a negative size.
QRect ImageView::clientRect() const
{
    return QRect(0, 0, std::max(0, width() - (vBar_->isVisible() ? thickness_ : 0)),
                 std::max(0, height() - (hBar_->isVisible() ? thickness_ : 0)));
}

// Each bar stops where the other begins, and the corner widget fills the square that neither
// covers, so it shows only with both bars.
void ImageView::PlaceBars()
{
    const QRect c = clientRect();
    hBar_->setGeometry(0, c.height(), c.width(), thickness_);
    vBar_->setGeometry(c.width(), 0, thickness_, c.height());
    corner_->setGeometry(c.width(), c.height(), thickness_, thickness_);
    corner_->setVisible(hBar_->isVisible() && vBar_->isVisible());
}

void ImageView::resizeEvent(QResizeEvent*)
{
    PlaceBars();
    update();
}

void ImageView::ApplyScrollBars(bool hVisible, const ScrollRecord& h, bool vVisible, const ScrollRecord& v)
{
    const bool changed = hBar_->isVisible() != hVisible || vBar_->isVisible() != vVisible;
    // The platform bar runs from min to max with a page; its highest position is max - page + 1.
    auto set = [](QScrollBar* bar, const ScrollRecord& r) {
        const QSignalBlocker block(bar);
        // With min 0, max 999 and page 400 the highest position is 999 - 399 = 600. A page larger
        // than the range leaves min as the only position, and a page of 0 takes nothing off.
        bar->setRange(r.min, std::max(r.min, r.max - std::max(0, r.page - 1)));
        bar->setPageStep(std::max(1, r.page));
        bar->setValue(r.pos);
    };
    if (hVisible)
        set(hBar_, h);
    if (vVisible)
        set(vBar_, v);
    // Visibility is set before PlaceBars, because clientRect reads it from the bars.
    hBar_->setVisible(hVisible);
    vBar_->setVisible(vVisible);
    if (changed) {
        PlaceBars();
        update();
    }
}

// Translates a Qt slider action into the viewer's scroll code, lets the viewer scroll, then takes
// the position back from the viewer's record.
void ImageView::OnBarAction(ScrollBarId bar, int action)
{
    QScrollBar* b = bar == ScrollBarId::Horizontal ? hBar_ : vBar_;
    int code = -1;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = kScrollLineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: code = kScrollLineDown; break;
    case QAbstractSlider::SliderPageStepSub: code = kScrollPageUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = kScrollPageDown; break;
    case QAbstractSlider::SliderMove: code = kScrollThumbTrack; break;
    case QAbstractSlider::SliderToMinimum: code = kScrollTop; break;
    case QAbstractSlider::SliderToMaximum: code = kScrollBottom; break;
    default: return;
    }
    viewer_.ScrollImage(bar, code, b->sliderPosition());
    const ScrollRecord& r = bar == ScrollBarId::Horizontal ? viewer_.state().hScroll : viewer_.state().vScroll;
    // The viewer has the last word: QAbstractSlider sets its value from the slider position after
    // this handler returns, so a position the viewer limited also shows on the bar.
    b->setSliderPosition(r.pos);
}

// Clearing the serial and the key along with the images makes the next paint wrap or sample afresh
// instead of reusing old pixels.
void ImageView::ForgetBitmap()
{
    image_ = QImage();
    wrappedSerial_ = 0;
    scaled_ = QImage();
    coloured_ = QImage();
    scaledKey_ = ScaledKey{};
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !viewer_.shown()) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragFrom_ = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    // dragFrom_ is set only by a left press on a shown picture, so a move without such a press is
    // left to QWidget.
    if (!dragFrom_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint now = event->position().toPoint();
    const QPoint delta = now - *dragFrom_;
    // The start moves along, so each pan is the step since the last event: a press at x 100 and
    // moves to 110 and 125 pan by 10 and then 15.
    dragFrom_ = now;
    viewer_.Pan(delta.x(), delta.y());
    event->accept();
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && dragFrom_) {
        dragFrom_.reset();
        unsetCursor();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ImageView::wheelEvent(QWheelEvent* event)
{
    // Ctrl+wheel zooms around the mouse; the plain wheel scrolls in the main window.
    if ((event->modifiers() & Qt::ControlModifier) && event->angleDelta().y() != 0) {
        const QPoint at = event->position().toPoint();
        if (viewer_.WheelZoom(event->angleDelta().y(), at.x(), at.y())) {
            event->accept();
            return;
        }
    }
    // An ignored wheel event travels up to the parent widgets and so reaches
    // MainWindow::wheelEvent. That also holds when WheelZoom returns false.
    event->ignore();
}

// Works in two steps: sampling palette indexes into scaled_, which is cached, and looking up their
// colours in coloured_, done for the painted area only. A palette change therefore costs no new
// sampling.
void ImageView::DrawIndexed(QPainter& painter, const PaintPlan& plan, const DisplayBitmap& bitmap, const QRegion& area)
{
    // The colour table is left out of the key on purpose, since scaled_ holds indexes and not
    // colours.
    const ScaledKey key{bitmap.serial(), plan.sx, plan.sy, plan.sw, plan.sh, plan.pw, plan.ph};
    if (!(key == scaledKey_) || scaled_.isNull()) {
        // Once for this zoom, scroll position and window size: each screen
        // pixel takes the picture pixel under its centre, as a scaled draw does.
        scaledKey_ = key;
        ++scaledBuilds_;
        scaled_ = QImage(plan.pw, plan.ph, QImage::Format_Grayscale8);
        coloured_ = QImage(plan.pw, plan.ph, QImage::Format_RGB32);
        std::vector<uint32_t> columns(size_t(plan.pw));
        // Integer form of (i + 0.5) * sw / pw, rounded down. With sx 0, sw 3 and pw 6 the columns
        // are 0, 0, 1, 1, 2, 2. The 64-bit product cannot overflow at large sizes, and the minimum
        // keeps the last column inside the source.
        for (int i = 0; i < plan.pw; ++i)
            columns[size_t(i)] =
                uint32_t(plan.sx + std::min<int64_t>(plan.sw - 1, (int64_t(2 * i + 1) * plan.sw) / (2 * int64_t(plan.pw))));
        // No picture line has number -1, so the first line is sampled and the copy from line j - 1
        // never starts at j = 0.
        int previousRow = -1;
        sourceRows_.resize(size_t(plan.ph));
        for (int j = 0; j < plan.ph; ++j) {
            const int row =
                plan.sy + int(std::min<int64_t>(plan.sh - 1, (int64_t(2 * j + 1) * plan.sh) / (2 * int64_t(plan.ph))));
            // Stored before the shortcut below, so repeated lines have their entry too; the colour
            // step compares these entries.
            sourceRows_[size_t(j)] = row;
            uchar* to = scaled_.scanLine(j);
            if (row == previousRow) {
                std::memcpy(to, scaled_.constScanLine(j - 1), size_t(plan.pw));
                continue;
            }
            const uint8_t* from = bitmap.indices() + size_t(row) * bitmap.width();
            for (int i = 0; i < plan.pw; ++i)
                to[i] = from[columns[size_t(i)]];
            previousRow = row;
        }
    }
    // Built anew for each paint from the bitmap's current colour table; the top byte is the opaque
    // alpha of the 32-bit format.
    QRgb lookup[256];
    for (int i = 0; i < 256; ++i)
        lookup[i] = 0xFF000000u | bitmap.colourTable()[i];
    // Only what this paint covers takes the colours of the moment, and is
    // copied to the screen as it is.
    const QRect visible = QRect(plan.x, plan.y, plan.dw, plan.dh) & QRect(plan.px, plan.py, plan.pw, plan.ph);
    // coloured_ is current only inside the rectangles this call has filled. The first line of each
    // rectangle is therefore looked up even when it repeats the line above, which may still hold
    // older colours.
    for (const QRect& r : area) {
        const QRect part = r & visible;
        if (part.isEmpty())
            continue;
        // scaled_ and coloured_ have their origin at (px, py) of the window.
        const QRect local = part.translated(-plan.px, -plan.py);
        for (int y = local.top(); y <= local.bottom(); ++y) {
            QRgb* out = reinterpret_cast<QRgb*>(coloured_.scanLine(y)) + local.left();
            // A zoomed line that repeats the one above is copied from it.
            if (y > local.top() && sourceRows_[size_t(y)] == sourceRows_[size_t(y - 1)]) {
                std::memcpy(out, coloured_.constScanLine(y - 1) + size_t(local.left()) * 4, size_t(local.width()) * 4);
                continue;
            }
            const uchar* in = scaled_.constScanLine(y) + local.left();
            for (int x = 0; x < local.width(); ++x)
                out[x] = lookup[in[x]];
        }
        painter.drawImage(part.topLeft(), coloured_, local);
    }
}

const QImage& ImageView::Shown()
{
    // The drawable pixels of a bitmap stay where they are while it is shown,
    // so one wrapping serves every paint. A new bitmap is told by its serial:
    // its address can be the freed old one's.
    const DisplayBitmap* bitmap = viewer_.state().displayBitmap.get();
    const uint64_t serial = bitmap ? bitmap->serial() : 0;
    if (serial != wrappedSerial_) {
        wrappedSerial_ = serial;
        // This QImage constructor does not copy: image_ reads the bitmap's memory, at 4 bytes a
        // pixel with no padding between lines.
        image_ = bitmap ? QImage(reinterpret_cast<const uchar*>(bitmap->pixels()), int(bitmap->width()),
                                 int(bitmap->height()), int(bitmap->width()) * 4, QImage::Format_RGB32)
                        : QImage();
    }
    return image_;
}

void ImageView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect client = clientRect();
    // PreparePaint gets the size without the bars, and the same plan goes to FinishPaint at the
    // end, whichever branch draws.
    const PaintPlan plan = viewer_.PreparePaint(client.width(), client.height());
    if (!plan.picture) {
        painter.setBrushOrigin(0, 0);
        painter.fillRect(client, tileBrush_);
    } else {
        const DisplayBitmap* bitmap = viewer_.state().displayBitmap.get();
        const bool visible = plan.dw > 0 && plan.dh > 0 && plan.pw > 0 && plan.ph > 0;
        if (bitmap && bitmap->indexed()) {
            if (visible)
                DrawIndexed(painter, plan, *bitmap, event->region());
        } else if (visible) {
            const QImage& image = Shown();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.save();
            // The target rectangle may reach beyond the picture's place at x, y, dw, dh; the clip
            // cuts it there, as DrawIndexed does by intersecting the two.
            painter.setClipRect(QRect(plan.x, plan.y, plan.dw, plan.dh));
            painter.drawImage(QRect(plan.px, plan.py, plan.pw, plan.ph), image,
                              QRect(plan.sx, plan.sy, plan.sw, plan.sh));
            painter.restore();
        }
        // The bands are drawn here because the widget is marked opaque and Qt clears nothing
        // behind it. Right and bottom are exclusive: left 0 and right 50 fill 50 pixels.
        for (int i = 0; i < plan.bandCount; ++i) {
            const PixelRect& b = plan.bands[size_t(i)];
            painter.fillRect(QRect(b.left, b.top, b.right - b.left, b.bottom - b.top), solidBrush_);
        }
    }
    painter.end();
    viewer_.FinishPaint(plan);
}
