// The image window: draws the shown picture centred at the current zoom,
// nearest neighbour, on the tiled pattern (no picture) or the dark red
// surround, with its own two scroll bars. The decisions are the Viewer's.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QWidget>

#include <optional>
#include <vector>

#include "app/Viewer.h"

class ImageView : public QWidget {
    Q_OBJECT
public:
    ImageView(Viewer& viewer, QWidget* parent);

    int barThickness() const { return thickness_; }
    // Shows or hides the bars and sets their range, page and position.
    void ApplyScrollBars(bool hVisible, const ScrollRecord& h, bool vVisible, const ScrollRecord& v);
    QScrollBar* horizontalBar() const { return hBar_; }
    QScrollBar* verticalBar() const { return vBar_; }
    // The drawing area: the window less the visible bars.
    QRect clientRect() const;
    // Drops the view of the display bitmap's pixels (the bitmap is about to be freed).
    void ForgetBitmap();
    // The pixels that the next paint would draw without a new wrapping; null for none.
    const uchar* wrappedPixels() const { return image_.isNull() ? nullptr : image_.constBits(); }
    // The zoomed palette indexes of an indexed picture's visible part, drawn
    // in the colours of the moment; null before the first paint.
    const QImage& scaledIndexes() const { return scaled_; }
    // How often the zoomed indexes were made (once per zoom, scroll position and window size).
    int scaledBuilds() const { return scaledBuilds_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void PlaceBars();
    void OnBarAction(ScrollBarId bar, int action);
    const QImage& Shown();
    // Draws the visible part of an indexed picture that lies in `area`.
    void DrawIndexed(QPainter& painter, const PaintPlan& plan, const DisplayBitmap& bitmap, const QRegion& area);

    Viewer& viewer_;
    QScrollBar* hBar_;
    QScrollBar* vBar_;
    QWidget* corner_;
    int thickness_;
    QBrush tileBrush_;
    QBrush solidBrush_;
    uint64_t wrappedSerial_ = 0;  // serial of the bitmap whose pixels image_ shows; 0 for none
    QImage image_;
    // The indexed picture's visible part at its zoom, as palette indexes
    // (made again only when the zoom, the scroll position or the window
    // changes), and the same in screen colours, redone where a paint draws.
    QImage scaled_;
    QImage coloured_;
    std::vector<int> sourceRows_;  // the picture line of each line of scaled_
    struct ScaledKey {
        uint64_t serial = 0;
        int sx = 0, sy = 0, sw = 0, sh = 0, pw = 0, ph = 0;
        bool operator==(const ScaledKey&) const = default;
    } scaledKey_;
    int scaledBuilds_ = 0;
    std::optional<QPoint> dragFrom_;  // where the last drag step ended
};
