/*
 * Paints the shield icons and the status tiles with QPainter. An id goes from picture() or icon()
 * to draw(), which picks the shape, the colours and an open or closed padlock, and yields a null
 * pixmap for an unknown id. Both shapes share drawPadlock(), which expects its caller to have set
 * the painter's transform to the 32-unit box. Nothing is cached, so each call paints anew.
 */
#include "qt/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "forms/Form.h"

namespace vt::qt {

namespace {

struct Palette {
    QColor top, bottom, outline;
};

const Palette kBlue{QColor(0x3F, 0x82, 0xEE), QColor(0x12, 0x3F, 0xA0), QColor(0x0A, 0x28, 0x6A)};
const Palette kRed{QColor(0xEE, 0x52, 0x40), QColor(0xA0, 0x1C, 0x14), QColor(0x6A, 0x10, 0x0A)};

// A padlock in a 32-unit box centred on x = 16; `open` lifts the shackle out of the body.
void drawPadlock(QPainter& p, bool open, const QColor& body, const QColor& hole) {
    QPainterPath shackle;
    // The open shackle's right leg still reaches into the body, whose top is at y = 14.4, while
    // its left leg stops at 10.6 and leaves a gap of 3.8 units.
    if (open) {
        shackle.moveTo(19.2, 15.0);
        shackle.lineTo(19.2, 9.0);
        shackle.arcTo(QRectF(12.8, 5.8, 6.4, 6.4), 0, 180);
        shackle.lineTo(12.8, 10.6);
    } else {
        shackle.moveTo(12.8, 15.0);
        shackle.lineTo(12.8, 11.6);
        shackle.arcTo(QRectF(12.8, 8.4, 6.4, 6.4), 180, -180);
        shackle.lineTo(19.2, 15.0);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(body, 2.3, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(shackle);

    // The body goes on after the shackle and covers the leg ends at y = 15.
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(10.3, 14.4, 11.4, 9.6), 1.6, 1.6);
    p.setBrush(hole);
    p.drawEllipse(QPointF(16.0, 18.3), 1.35, 1.35);
    p.drawRect(QRectF(15.35, 18.6, 1.3, 2.9));
}

QPixmap drawShieldIcon(int size, const Palette& colors, bool open) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Pen widths scale too: at size 64 the factor is 2 and the 1.2-unit outline becomes 2.4
    // pixels.
    p.scale(size / 32.0, size / 32.0);

    QPainterPath shield;
    shield.moveTo(16.0, 1.4);
    shield.cubicTo(19.5, 3.6, 23.5, 4.8, 28.2, 5.2);
    shield.lineTo(28.2, 14.5);
    shield.cubicTo(28.2, 22.5, 23.0, 27.8, 16.0, 30.6);
    shield.cubicTo(9.0, 27.8, 3.8, 22.5, 3.8, 14.5);
    shield.lineTo(3.8, 5.2);
    shield.cubicTo(8.5, 4.8, 12.5, 3.6, 16.0, 1.4);
    shield.closeSubpath();

    QLinearGradient fill(0, 1.4, 0, 30.6);
    fill.setColorAt(0, colors.top);
    fill.setColorAt(1, colors.bottom);
    p.setBrush(fill);
    p.setPen(QPen(colors.outline, 1.2));
    p.drawPath(shield);

    drawPadlock(p, open, Qt::white, colors.bottom);
    return pm;
}

// The tile's edge is drawn without smoothing: a smoothed edge would blend into the key colour
// and leave a fringe that is neither see-through nor the tile's own colour.
QPixmap drawTile(const QColor& top, const QColor& bottom) {
    constexpr int kSize = 50;
    QPixmap pm(kSize, kSize);
    // The key colour holds red in its lowest byte and blue in its third, hence the shifts.
    pm.fill(QColor(static_cast<int>(kTileKeyColor & 0xFF),
                   static_cast<int>((kTileKeyColor >> 8) & 0xFF),
                   static_cast<int>((kTileKeyColor >> 16) & 0xFF)));
    QPainter p(&pm);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(2, 2, 46, 46), 9, 9);
    QLinearGradient fill(0, 2, 0, 48);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(tile);

    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(tile);
    // The last transform applies first: the padlock's point (16, 16.5) moves to the origin, grows
    // by 1.45 and lands at (25, 26).
    p.translate(kSize / 2.0, kSize / 2.0 + 1);
    p.scale(1.45, 1.45);
    p.translate(-16, -16.5);
    drawPadlock(p, false, QColor(0xF4, 0xF4, 0xF4), bottom);
    return pm;
}

QPixmap draw(const std::string& id, int size) {
    if (id == forms::kPictureIconNormal) return drawShieldIcon(size, kBlue, false);
    if (id == forms::kPictureIconDisconnected) return drawShieldIcon(size, kRed, true);
    if (id == kPictureTileConnected)
        return drawTile(QColor(0x55, 0x55, 0x58), QColor(0x2A, 0x2A, 0x2C));
    if (id == kPictureTileDisconnected)
        return drawTile(QColor(0xE0, 0x3A, 0x32), QColor(0x9E, 0x16, 0x12));
    return {};
}

}  // namespace

QPixmap picture(const std::string& id) {
    return draw(id, 32);
}

QIcon icon(const std::string& id) {
    if (id != forms::kPictureIconNormal && id != forms::kPictureIconDisconnected) {
        // A tile ignores the 32 and comes back at its fixed 50 pixels.
        QPixmap pm = draw(id, 32);
        return pm.isNull() ? QIcon() : QIcon(pm);
    }
    QIcon result;
    // Each size is painted afresh from the shapes, not resampled from one bitmap.
    for (int size : {16, 22, 24, 32, 48, 64, 128}) result.addPixmap(draw(id, size));
    return result;
}

}  // namespace vt::qt
