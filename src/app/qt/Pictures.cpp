/*
 * Draws the toolbar buttons, the background tile and the program icon with QPainter.
 * ToolbarPicture prepares a transparent 24 x 24 pixmap and hands its painter to one of the Draw
 * functions, which use fixed coordinates for that size and leave their pen and brush set. Pixmaps
 * need a running QGuiApplication, so none of this can run before it exists.
 */
#include "app/qt/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap Blank(int size)
{
    // A new pixmap has undefined contents until it is filled.
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    return p;
}

void DrawFolder(QPainter& g)
{
    // A pen 1 pixel wide is centred on its line, so coordinates ending in .5 cover whole pixels
    // and stay sharp under antialiasing: 2.5 covers 2 to 3.
    g.setPen(QPen(QColor(120, 80, 0), 1));
    g.setBrush(QColor(230, 180, 60));
    g.drawRect(QRectF(2.5, 5.5, 8, 3));  // tab
    g.drawRect(QRectF(2.5, 7.5, 17, 13));
    QPainterPath flap;  // the opened front
    flap.moveTo(5.5, 11.5);
    flap.lineTo(22.5, 11.5);
    flap.lineTo(19.5, 20.5);
    flap.lineTo(2.5, 20.5);
    flap.closeSubpath();
    g.setBrush(QColor(255, 214, 100));
    g.drawPath(flap);
}

void DrawCross(QPainter& g)
{
    // The round caps add half the pen's width, so the cross reaches from 4 to 20.
    g.setPen(QPen(QColor(200, 20, 20), 4, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(6, 6), QPointF(18, 18));
    g.drawLine(QPointF(18, 6), QPointF(6, 18));
}

void DrawDisk(QPainter& g)
{
    g.setPen(QPen(QColor(10, 20, 60), 1));
    g.setBrush(QColor(40, 70, 160));
    g.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 1.5, 1.5);
    g.setBrush(QColor(200, 200, 210));
    g.drawRect(QRectF(7.5, 3.5, 9, 6));  // metal shutter
    g.setBrush(QColor(40, 70, 160));
    g.drawRect(QRectF(13.5, 4.5, 2, 4));
    g.setBrush(Qt::white);
    g.drawRect(QRectF(6.5, 12.5, 11, 8));  // label
    g.setPen(QPen(QColor(150, 150, 150), 1));
    g.drawLine(QPointF(8, 15.5), QPointF(16, 15.5));
    g.drawLine(QPointF(8, 17.5), QPointF(16, 17.5));
}

void DrawSign(QPainter& g, const QColor& colour, const QString& letter)
{
    g.setPen(QPen(colour.darker(150), 1));
    g.setBrush(colour);
    g.drawEllipse(QRectF(2.5, 2.5, 19, 19));
    QFont font("DejaVu Sans");
    font.setPixelSize(15);
    font.setBold(true);
    g.setFont(font);
    g.setPen(Qt::white);
    // This box and the circle share the centre (12, 12).
    g.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, letter);
}

}  // namespace

QPixmap ToolbarPicture(int bitmap)
{
    QPixmap p = Blank(24);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    switch (bitmap) {
    case 113: DrawFolder(g); break;
    case 109: DrawCross(g); break;
    case 110: DrawDisk(g); break;
    case 112: DrawSign(g, QColor(30, 90, 200), "i"); break;
    case 111: DrawSign(g, QColor(20, 150, 60), "?"); break;
    // An unknown number yields a fully transparent picture.
    default: break;
    }
    return p;
}

QPixmap BackgroundTile()
{
    // Dark diagonal stripes with a faint grid: quiet behind an empty window.
    QPixmap p(64, 64);
    p.fill(QColor(28, 28, 36));
    QPainter g(&p);
    g.setPen(QPen(QColor(40, 40, 52), 6));
    // The step of 16 divides the tile's 64, so the stripes continue across neighbouring tiles. The
    // lines from -64 and 64 only touch a corner with their thick pen, but without them the joins
    // would show notches.
    for (int k = -64; k < 128; k += 16)
        g.drawLine(k, 0, k + 64, 64);
    g.setPen(QColor(48, 48, 64));
    g.drawLine(0, 0, 63, 0);
    g.drawLine(0, 0, 0, 63);
    g.drawLine(0, 32, 63, 32);
    g.drawLine(32, 0, 32, 63);
    return p;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap p = Blank(size);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        // A picture frame with the bands of a cycling palette.
        const QColor bands[] = {QColor(255, 0, 0), QColor(255, 128, 0), QColor(255, 255, 0), QColor(0, 200, 0),
                                QColor(0, 160, 255), QColor(120, 60, 255)};
        // At size 32 the inset is 4, the inner square 24, each band 4 high and the frame's pen 2.5
        // wide.
        const qreal inset = size / 8.0;
        const QRectF inner(inset, inset, size - 2 * inset, size - 2 * inset);
        const qreal h = inner.height() / 6;
        // The extra 0.5 overlaps the next band, which hides seams from antialiasing; below the
        // last band the frame covers it.
        for (int i = 0; i < 6; ++i)
            g.fillRect(QRectF(inner.left(), inner.top() + i * h, inner.width(), h + 0.5), bands[i]);
        g.setPen(QPen(QColor(40, 20, 10), size / 16.0 + 0.5));
        g.setBrush(Qt::NoBrush);
        g.drawRect(inner);
        g.end();
        icon.addPixmap(p);
    }
    return icon;
}
