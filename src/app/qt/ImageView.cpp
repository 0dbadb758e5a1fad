#include "app/qt/ImageView.h"

#include <QPainter>
#include <QStyle>

#include "app/qt/Pictures.h"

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
    connect(hBar_, &QScrollBar::actionTriggered, this, [this](int a) { OnBarAction(ScrollBarId::Horizontal, a); });
    connect(vBar_, &QScrollBar::actionTriggered, this, [this](int a) { OnBarAction(ScrollBarId::Vertical, a); });
}

QRect ImageView::clientRect() const
{
    return QRect(0, 0, std::max(0, width() - (vBar_->isVisible() ? thickness_ : 0)),
                 std::max(0, height() - (hBar_->isVisible() ? thickness_ : 0)));
}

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
        bar->setRange(r.min, std::max(r.min, r.max - std::max(0, r.page - 1)));
        bar->setPageStep(std::max(1, r.page));
        bar->setValue(r.pos);
    };
    if (hVisible)
        set(hBar_, h);
    if (vVisible)
        set(vBar_, v);
    hBar_->setVisible(hVisible);
    vBar_->setVisible(vVisible);
    if (changed) {
        PlaceBars();
        update();
    }
}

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
    b->setSliderPosition(r.pos);
}

void ImageView::ForgetBitmap()
{
    image_ = QImage();
    wrappedSerial_ = 0;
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
        image_ = bitmap ? QImage(reinterpret_cast<const uchar*>(bitmap->pixels()), int(bitmap->width()),
                                 int(bitmap->height()), int(bitmap->width()) * 4, QImage::Format_RGB32)
                        : QImage();
    }
    return image_;
}

void ImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect client = clientRect();
    const PaintPlan plan = viewer_.PreparePaint(client.width(), client.height());
    if (!plan.picture) {
        painter.setBrushOrigin(0, 0);
        painter.fillRect(client, tileBrush_);
    } else {
        const QImage& image = Shown();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (plan.dw > 0 && plan.dh > 0 && plan.pw > 0 && plan.ph > 0) {
            painter.save();
            painter.setClipRect(QRect(plan.x, plan.y, plan.dw, plan.dh));
            painter.drawImage(QRect(plan.px, plan.py, plan.pw, plan.ph), image,
                              QRect(plan.sx, plan.sy, plan.sw, plan.sh));
            painter.restore();
        }
        for (int i = 0; i < plan.bandCount; ++i) {
            const PixelRect& b = plan.bands[size_t(i)];
            painter.fillRect(QRect(b.left, b.top, b.right - b.left, b.bottom - b.top), solidBrush_);
        }
    }
    painter.end();
    viewer_.FinishPaint(plan);
}
