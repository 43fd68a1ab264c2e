// The artwork is drawn in logical pixels with a painter scaled by the device pixel ratio, so
// the 2x images are sharp redraws, not enlargements. Shapes always come from the 1x images.
#include "qtui/skin.h"

#include <QFont>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "res/dialogs.h"

namespace sonabrix::qtui::skin {
namespace {

// Colours of the skin.
const QColor kRed(255, 0, 0);        // background: outside the window
const QColor kMagenta(255, 0, 255);  // buttons: outside the button
const QColor kTitleTop(0x1d, 0x4c, 0x6a);
const QColor kTitleBottom(0x2b, 0x6f, 0x93);
const QColor kBody(0xe8, 0xee, 0xf2);
const QColor kCardBorder(0xc3, 0xd0, 0xda);
const QColor kInk(0x22, 0x33, 0x44);
const QColor kMuted(0x8a, 0x98, 0xa5);
const QColor kAccent(0x2f, 0x86, 0xb3);
const QColor kGreen(0x2e, 0x9e, 0x5b);
const QColor kDanger(0xc8, 0x4b, 0x3c);

// The three drawn states of an image button. Shade turns Disabled into one flat grey and Pressed
// into a darker base.
enum class Look { Normal, Pressed, Disabled };

// Uses pixel size rather than point size, so text keeps the same logical size in every image
// whatever the screen's DPI. The style hint lets Qt fall back to a sans-serif family when the
// named one is missing.
QFont UiFont(int pixelSize, bool bold = false) {
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

using Draw = std::function<void(QPainter&)>;

// Allocates size × dpr device pixels and tags the image with dpr, so the painter keeps working in
// logical coordinates. For example, an 82×63 send button at ratio 2 is a 164×126 image drawn with
// the same 82×63 coordinates. The fill happens before the painter opens, so draw paints over it.
QImage Paint(QSize size, qreal dpr, const QColor& fill, const Draw& draw) {
    QImage img(size * dpr, QImage::Format_ARGB32);
    img.setDevicePixelRatio(dpr);
    img.fill(fill);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
    return img;
}

// --- Background 143 ----------------------------------------------------------------------------

void Card(QPainter& p, const QRectF& r, const QString& title = {}) {
    // Edges are inset by half a pixel so the 1-pixel border lands on whole pixels at ratio 1. The
    // fill is white at slightly under full opacity, so the body gradient shows faintly through.
    p.setPen(QPen(kCardBorder, 1));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (!title.isEmpty()) {
        p.setPen(kInk);
        p.setFont(UiFont(13, true));
        p.drawText(QRectF(r.left() + 12, r.top() + 6, 160, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   title);
    }
}

void GaugeWell(QPainter& p, const QRectF& r) {
    p.setPen(QPen(QColor(0xb8, 0xc6, 0xd1), 1));
    p.setBrush(QColor(0xf1, 0xf4, 0xf7));
    // Grows the rectangle by 1.5 on each side, so the well frames the gauge with a small margin
    // and its border sits on pixel centres.
    p.drawRoundedRect(r.adjusted(-1.5, -1.5, 1.5, 1.5), 4, 4);
}

// Draws in a fixed order: body gradient, title band with its rule and text, cards and gauge wells,
// title box, and last the red corners. The corners go last so nothing drawn afterwards can cover
// the colour that WindowShape keys on.
void DrawBackground(QPainter& p) {
    const QRectF all(0, 0, kWindowWidth, kWindowHeight);
    // Body and title band.
    QLinearGradient body(0, 0, 0, kWindowHeight);
    body.setColorAt(0, QColor(0xf4, 0xf7, 0xf9));
    body.setColorAt(1, kBody);
    p.fillRect(all, body);
    QLinearGradient band(0, 0, 0, 44);
    band.setColorAt(0, kTitleTop);
    band.setColorAt(1, kTitleBottom);
    p.fillRect(QRectF(0, 0, kWindowWidth, 44), band);
    // A two-pixel rule directly under the 44-pixel title band.
    p.fillRect(QRectF(0, 44, kWindowWidth, 2), QColor(0xf2, 0x9a, 0x2e));
    p.setPen(Qt::white);
    p.setFont(UiFont(16, true));
    p.drawText(QRectF(52, 0, 420, 44), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Vantelo 语音Sonabrix"));
    p.setFont(UiFont(12));
    p.setPen(QColor(0xcf, 0xe4, 0xef));
    p.drawText(QRectF(250, 0, 380, 44), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("CD音频 → 电子辞典"));
    // The icon is rendered from the SVG resource each time the background is drawn, so it is sharp
    // at every ratio.
    QSvgRenderer icon(QStringLiteral(":/sonabrix/sonabrix.svg"));
    icon.render(&p, QRectF(14, 6, 32, 32));

    // Tool area, the track card and the two medium cards.
    p.setPen(QPen(QColor(0xd3, 0xdc, 0xe3), 1));
    // At y 124.5 the one-pixel line fills exactly one pixel row at ratio 1.
    p.drawLine(QPointF(12, 124.5), QPointF(kWindowWidth - 12, 124.5));
    // These positions are window coordinates. BackgroundPiece cuts label and panel images out of
    // this same picture, so moving a card here also changes what those pieces show.
    Card(p, QRectF(13, 128, 335, 413));
    Card(p, QRectF(437, 128, 336, 190));
    Card(p, QRectF(437, 347, 336, 190));
    GaugeWell(p, QRectF(450, 149, 310, 16));
    GaugeWell(p, QRectF(450, 368, 310, 16));
    // The title box's frame.
    p.setPen(QPen(QColor(0xb8, 0xc6, 0xd1), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(22.5, 145.5, 317, 23), 4, 4);
    p.setPen(kMuted);
    p.setFont(UiFont(11));
    p.drawText(QRectF(26, 130, 200, 15), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("CD标题 · 勾选要传输的曲目"));

    // The cut-outs: rounded corners, pure red, drawn without smoothing so that the shape is
    // exact at every ratio.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    const int r = 12;
    // Odd-even filling of the full rectangle plus the rounded rectangle paints only the four
    // corner areas outside the rounded edge. A pixel in the middle lies in both shapes, counts
    // twice and stays unpainted. The pixel at (0,0) lies only in the square and turns red.
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(all);
    outside.addRoundedRect(all, r, r);
    p.drawPath(outside);
}

// --- Image buttons -------------------------------------------------------------------------------

QColor Shade(const QColor& c, Look look) {
    // Disabled ignores the base colour entirely, so every disabled button shares one grey. Pressed
    // uses Qt's darker with factor 125, dividing the colour's value by 1.25.
    if (look == Look::Disabled)
        return QColor(0xb4, 0xbd, 0xc5);
    return look == Look::Pressed ? c.darker(125) : c;
}

// The disc is 38 wide, centred horizontally and starting 1 below the top, and the caption takes
// the space under it. For a 49×51 button the disc starts at x 5.5 and the caption fills the 12
// rows from y 39 to 51.
void RoundButton(QPainter& p, QSize size, const QColor& base, Look look, const QString& caption,
                 const std::function<void(QPainter&, const QRectF&, const QColor&)>& icon) {
    const qreal d = 38;
    const QRectF disc((size.width() - d) / 2, 1, d, d);
    const QColor c = Shade(base, look);
    // The highlight centre sits up and to the left of the disc's centre, and the radius equals the
    // diameter, so the lighter colour fades across the whole disc.
    QRadialGradient g(disc.center() - QPointF(6, 8), d);
    g.setColorAt(0, c.lighter(135));
    g.setColorAt(1, c);
    p.setPen(QPen(c.darker(130), 1));
    p.setBrush(g);
    // Pressed moves the disc and its icon down one pixel so the button appears to sink; the
    // caption does not move.
    p.drawEllipse(look == Look::Pressed ? disc.translated(0, 1) : disc);
    icon(p, look == Look::Pressed ? disc.translated(0, 1) : disc, Qt::white);
    p.setPen(look == Look::Disabled ? kMuted : kInk);
    p.setFont(UiFont(11));
    p.drawText(QRectF(0, d + 1, size.width(), size.height() - d - 1), Qt::AlignCenter, caption);
}

// Three horizontal strokes at 7-pixel spacing, centred on the disc.
void GearIcon(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF m = r.center();
    for (int i = 0; i < 3; ++i) {
        const qreal y = m.y() - 7 + i * 7;
        p.drawLine(QPointF(m.x() - 9, y), QPointF(m.x() + 9, y));
    }
}

void HelpIcon(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(c);
    p.setFont(UiFont(22, true));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
}

// Draws the lid, the handle, a tapering body open at the top, and two ribs inside, all placed
// relative to the disc's centre.
void TrashIcon(QPainter& p, const QRectF& r, const QColor& c) {
    const QPointF m = r.center();
    p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(m.x() - 9, m.y() - 7), QPointF(m.x() + 9, m.y() - 7));
    p.drawLine(QPointF(m.x() - 3, m.y() - 10), QPointF(m.x() + 3, m.y() - 10));
    QPainterPath can;
    can.moveTo(m.x() - 7, m.y() - 4);
    can.lineTo(m.x() - 5.5, m.y() + 10);
    can.lineTo(m.x() + 5.5, m.y() + 10);
    can.lineTo(m.x() + 7, m.y() - 4);
    p.drawPath(can);
    p.drawLine(QPointF(m.x() - 2, m.y() - 1), QPointF(m.x() - 2, m.y() + 7));
    p.drawLine(QPointF(m.x() + 2, m.y() - 1), QPointF(m.x() + 2, m.y() + 7));
}

// The send buttons: a right arrow, the shape of the button itself.
void SendArrow(QPainter& p, QSize size, const QColor& base, Look look, const QString& medium) {
    const QColor c = Shade(base, look);
    // Pressed moves the whole arrow and its text down by one pixel.
    const qreal dy = look == Look::Pressed ? 1 : 0;
    QPainterPath arrow;
    // The shaft runs from x 2 to 50 between y 16 and 46, and the head runs from x 50 to its tip at
    // (80, 31), inside the 82×63 image. The transparent area around the arrow is what ButtonShape
    // later cuts away.
    arrow.moveTo(2, 16 + dy);
    arrow.lineTo(50, 16 + dy);
    arrow.lineTo(50, 2 + dy);
    arrow.lineTo(80, 31 + dy);
    arrow.lineTo(50, 60 + dy);
    arrow.lineTo(50, 46 + dy);
    arrow.lineTo(2, 46 + dy);
    arrow.closeSubpath();
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, c.lighter(125));
    g.setColorAt(1, c);
    p.setPen(QPen(c.darker(130), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPath(arrow);
    p.setPen(look == Look::Disabled ? QColor(0xee, 0xf1, 0xf4) : Qt::white);
    p.setFont(UiFont(12, true));
    // The text box covers the shaft, so the medium name sits inside the arrow's body.
    p.drawText(QRectF(4, 16 + dy, 50, 30), Qt::AlignCenter, medium);
}

// Does not use Shade and has no disabled form; the colour follows the connected flag.
void ConnectButton(QPainter& p, QSize size, bool connected, Look look) {
    const QColor base = connected ? kGreen : QColor(0x5b, 0x6f, 0x82);
    const QColor c = look == Look::Pressed ? base.darker(125) : base;
    // Pressed moves the top down by one and shrinks the height by one, so the bottom edge stays
    // put. For 103×68 the normal rectangle is (1,1,101,66) and the pressed one is (1,2,101,65);
    // both end at y 67.
    const QRectF r = QRectF(1, 1, size.width() - 2, size.height() - 2)
                         .translated(0, look == Look::Pressed ? 1 : 0)
                         .adjusted(0, 0, 0, look == Look::Pressed ? -1 : 0);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, c.lighter(130));
    g.setColorAt(1, c);
    p.setPen(QPen(c.darker(135), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 12, 12);
    // Plug (or link) symbol and caption.
    const QPointF m(r.center().x(), r.top() + 24);
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Connected draws two overlapping rounded links; otherwise the links are drawn apart with a
    // slash between them.
    if (connected) {
        p.drawRoundedRect(QRectF(m.x() - 15, m.y() - 6, 16, 12), 5, 5);
        p.drawRoundedRect(QRectF(m.x() - 1, m.y() - 6, 16, 12), 5, 5);
    } else {
        p.drawRoundedRect(QRectF(m.x() - 18, m.y() - 6, 14, 12), 5, 5);
        p.drawRoundedRect(QRectF(m.x() + 4, m.y() - 6, 14, 12), 5, 5);
        p.drawLine(QPointF(m.x() - 2, m.y() - 9), QPointF(m.x() + 2, m.y() + 9));
    }
    p.setPen(Qt::white);
    p.setFont(UiFont(13, true));
    p.drawText(QRectF(r.left(), r.top() + 36, r.width(), 24), Qt::AlignCenter,
               connected ? QStringLiteral("已连接") : QStringLiteral("连接"));
}

void CaptionButton(QPainter& p, QSize size, Look look, bool close) {
    // For the 36-high images this gives a 28-high pill, with corner radius 14 from the height / 2
    // below.
    const QRectF r(2, 4, size.width() - 4, size.height() - 8);
    QColor c = close ? QColor(0xd0, 0x55, 0x45) : QColor(0x4a, 0x86, 0xa8);
    if (look == Look::Pressed)
        c = c.darker(125);
    p.setPen(QPen(QColor(0x9c, 0xc2, 0xd8), 1));
    p.setBrush(c);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // The close form draws a cross plus a caption; the other form draws a single short bar.
    if (close) {
        const QPointF m(r.left() + 18, r.center().y());
        p.drawLine(m + QPointF(-5, -5), m + QPointF(5, 5));
        p.drawLine(m + QPointF(-5, 5), m + QPointF(5, -5));
        p.setFont(UiFont(12, true));
        p.drawText(QRectF(r.left() + 28, r.top(), r.width() - 30, r.height()), Qt::AlignCenter,
                   QStringLiteral("关闭"));
    } else {
        const QPointF m = r.center();
        p.drawLine(m + QPointF(-6, 3), m + QPointF(6, 3));
    }
}

// --- Labels and panels: pieces of the background with text over them ----------------------------

QImage BackgroundPiece(QRect at, qreal dpr) {
    // Takes the keyed background at the same ratio and paints it shifted by the rectangle's
    // top-left, so the piece shows exactly that part of the window. For the rectangle at (350,183)
    // the background is drawn at (-350,-183). Because the painter is scaled by dpr, the offset
    // stays in logical pixels.
    QImage bg = Bitmap(res::IDB_BACKGROUND, dpr);
    QImage piece(at.size() * dpr, QImage::Format_ARGB32);
    piece.setDevicePixelRatio(dpr);
    // The body colour covers any part of the rectangle that falls outside the window image.
    piece.fill(kBody);
    QPainter p(&piece);
    p.drawImage(QPointF(-at.left(), -at.top()), bg);
    return piece;
}

// Off labels are muted and in regular weight; on labels use the given colour in bold.
QImage Label(QRect at, qreal dpr, const QString& text, bool on, const QColor& color) {
    QImage img = BackgroundPiece(at, dpr);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(on ? color : kMuted);
    p.setFont(UiFont(11, on));
    p.drawText(QRectF(0, 0, at.width(), at.height()), Qt::AlignCenter, text);
    return img;
}

// card chooses the symbol: a notched card outline, or a rounded device with a line. shown chooses
// accent or muted colours, and a hidden panel adds a centred note under the name.
QImage Panel(QRect at, qreal dpr, const QString& name, bool shown, bool card) {
    QImage img = BackgroundPiece(at, dpr);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A small medium symbol and its name at the card's top left.
    const QColor c = shown ? kAccent : kMuted;
    p.setPen(QPen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    if (card) {
        QPainterPath sd;
        sd.moveTo(14, 11);
        sd.lineTo(23, 11);
        sd.lineTo(27, 15);
        sd.lineTo(27, 27);
        sd.lineTo(14, 27);
        sd.closeSubpath();
        p.drawPath(sd);
    } else {
        p.drawRoundedRect(QRectF(14, 10, 13, 18), 2, 2);
        p.drawLine(QPointF(17, 14.5), QPointF(24, 14.5));
    }
    p.setPen(shown ? kInk : kMuted);
    p.setFont(UiFont(13, true));
    p.drawText(QRectF(34, 9, 130, 20), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (!shown) {
        p.setFont(UiFont(11));
        p.drawText(QRectF(34, 60, at.width() - 60, 40), Qt::AlignCenter,
                   QStringLiteral("（未显示）"));
    }
    return img;
}

// --- List watermarks, check strip, gauge ---------------------------------------------------------

void Watermark(QPainter& p, QSize size, int kind) {
    // kind picks the picture by list id: tracks get concentric rings, internal gets a device with
    // a screen and keys. Any other id gets the notched card outline with contact lines.
    const QColor c(0xdc, 0xe5, 0xec);
    p.setPen(QPen(c, 3));
    p.setBrush(Qt::NoBrush);
    const QRectF r(0, 0, size.width(), size.height());
    const QPointF m = r.center();
    if (kind == IDB_LIST_TRACKS) {
        p.drawEllipse(m, 54, 54);
        p.drawEllipse(m, 30, 30);
        p.setBrush(c);
        p.drawEllipse(m, 9, 9);
    } else if (kind == IDB_LIST_INTERNAL) {
        p.drawRoundedRect(QRectF(m.x() - 38, m.y() - 54, 76, 108), 10, 10);
        p.drawRoundedRect(QRectF(m.x() - 28, m.y() - 44, 56, 40), 4, 4);
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawRect(QRectF(m.x() - 26 + col * 19, m.y() + 8 + row * 16, 13, 9));
    } else {
        QPainterPath sd;
        sd.moveTo(m.x() - 34, m.y() - 48);
        sd.lineTo(m.x() + 16, m.y() - 48);
        sd.lineTo(m.x() + 34, m.y() - 30);
        sd.lineTo(m.x() + 34, m.y() + 48);
        sd.lineTo(m.x() - 34, m.y() + 48);
        sd.closeSubpath();
        p.drawPath(sd);
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(m.x() - 22 + i * 12, m.y() - 40),
                       QPointF(m.x() - 22 + i * 12, m.y() - 26));
    }
}

// Three 12-pixel boxes on a 13-pixel pitch fill the 39×13 strip, one state per 13-wide slice:
// empty, ticked, and with a horizontal bar.
void CheckStrip(QPainter& p) {
    for (int i = 0; i < 3; ++i) {
        const QRectF box(i * 13 + 0.5, 0.5, 12, 12);
        p.setPen(QPen(i == 0 ? QColor(0x8a, 0x98, 0xa5) : kAccent, 1));
        p.setBrush(i == 0 ? QColor(Qt::white) : kAccent);
        p.drawRoundedRect(box, 2.5, 2.5);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (i == 1) {
            QPainterPath tick;
            tick.moveTo(box.left() + 3, box.top() + 6.5);
            tick.lineTo(box.left() + 5.2, box.top() + 9);
            tick.lineTo(box.left() + 9.5, box.top() + 3.5);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else if (i == 2) {
            p.drawLine(QPointF(box.left() + 3, box.center().y()),
                       QPointF(box.right() - 3, box.center().y()));
        }
    }
}

void Gauge(QPainter& p, QSize size) {
    // A colour gradient runs along the width, then a translucent vertical gloss is laid over it.
    QLinearGradient g(0, 0, size.width(), 0);
    g.setColorAt(0, QColor(0x3d, 0xb3, 0x8a));
    g.setColorAt(0.6, kAccent);
    g.setColorAt(1, QColor(0x2a, 0x5d, 0xa8));
    p.fillRect(QRectF(0, 0, size.width(), size.height()), g);
    QLinearGradient gloss(0, 0, 0, size.height());
    gloss.setColorAt(0, QColor(255, 255, 255, 90));
    gloss.setColorAt(0.5, QColor(255, 255, 255, 20));
    gloss.setColorAt(1, QColor(0, 0, 0, 25));
    p.fillRect(QRectF(0, 0, size.width(), size.height()), gloss);
}

// --- The table of bitmaps
// -------------------------------------------------------------------------

struct Entry {
    // Logical size; the drawn image is size × dpr device pixels.
    QSize size;
    // Draws the image for one device pixel ratio. Cached calls it when the id, ratio and form are
    // not yet cached.
    std::function<QImage(qreal)> make;
    bool keyed = false;  // an image button: drawn on transparency, keyed with magenta
};

// The keyed form of a button drawn on transparency: mostly transparent pixels become the
// key colour, the others opaque.
QImage Keyed(const QImage& smooth) {
    // Works on a converted copy, so the smooth input is left intact. The cut is at alpha 128: an
    // edge pixel with alpha 100 becomes magenta, and one with alpha 200 becomes opaque with its
    // colour channels unchanged.
    QImage out = smooth.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            row[x] = qAlpha(row[x]) < 128 ? kMagenta.rgb() : (row[x] | 0xFF000000u);
    }
    return out;
}

Entry Fill(QSize size, QColor fill, Draw draw) {
    // Captures size, fill and draw by value, so the entry still works after the caller's values
    // are gone.
    return {size, [size, fill, draw](qreal dpr) { return Paint(size, dpr, fill, draw); }};
}

Entry ButtonEntry(QSize size, Draw draw) {
    // Buttons start transparent so Keyed can tell the drawn shape from its surroundings.
    Entry e = Fill(size, Qt::transparent, std::move(draw));
    e.keyed = true;
    return e;
}

Entry Round(int w, int h, QColor base, Look look, QString caption,
            void (*icon)(QPainter&, const QRectF&, const QColor&)) {
    // The same size is stored in the entry and passed to the drawing, so BitmapSize and the drawn
    // image agree.
    return ButtonEntry(
        QSize(w, h), [=](QPainter& p) { RoundButton(p, QSize(w, h), base, look, caption, icon); });
}

Entry Send(QColor base, Look look, QString medium) {
    return ButtonEntry(QSize(82, 63),
                       [=](QPainter& p) { SendArrow(p, QSize(82, 63), base, look, medium); });
}

Entry Connect(bool connected, Look look) {
    return ButtonEntry(QSize(103, 68),
                       [=](QPainter& p) { ConnectButton(p, QSize(103, 68), connected, look); });
}

Entry Caption(int w, bool close, Look look) {
    return ButtonEntry(QSize(w, 36),
                       [=](QPainter& p) { CaptionButton(p, QSize(w, 36), look, close); });
}

Entry LabelEntry(QRect at, QString text, bool on, QColor color) {
    // The rectangle gives both the entry's size and the spot in the background the label is cut
    // from.
    return {at.size(), [=](qreal dpr) { return Label(at, dpr, text, on, color); }};
}

Entry PanelEntry(QRect at, QString name, bool shown, bool card) {
    return {at.size(), [=](qreal dpr) { return Panel(at, dpr, name, shown, card); }};
}

const std::map<int, Entry>& Table() {
    // Built once on first use through a function-local static, which C++ initialises once even
    // with concurrent callers; afterwards it is only read.
    static const std::map<int, Entry> table = [] {
        using L = Look;
        const QColor orange(0xe8, 0x8a, 0x1e);
        std::map<int, Entry> t;
        // The only entry filled with the body colour; its corners turn red while DrawBackground
        // runs.
        t[res::IDB_BACKGROUND] =
            Fill(QSize(kWindowWidth, kWindowHeight), kBody, [](QPainter& p) { DrawBackground(p); });
        // Send buttons.
        t[res::IDB_SEND_INTERNAL] = Send(kAccent, L::Normal, QStringLiteral("主机"));
        t[res::IDB_SEND_INTERNAL_PRESSED] = Send(kAccent, L::Pressed, QStringLiteral("主机"));
        t[res::IDB_SEND_INTERNAL_DISABLED] = Send(kAccent, L::Disabled, QStringLiteral("主机"));
        t[res::IDB_SEND_CARD] = Send(orange, L::Normal, QStringLiteral("存储卡"));
        t[res::IDB_SEND_CARD_PRESSED] = Send(orange, L::Pressed, QStringLiteral("存储卡"));
        t[res::IDB_SEND_CARD_DISABLED] = Send(orange, L::Disabled, QStringLiteral("存储卡"));
        // Delete buttons (internal memory, card).
        t[res::IDB_DELETE_INTERNAL] =
            Round(49, 51, kDanger, L::Normal, QStringLiteral("删除"), TrashIcon);
        t[res::IDB_DELETE_INTERNAL_PRESSED] =
            Round(49, 51, kDanger, L::Pressed, QStringLiteral("删除"), TrashIcon);
        t[res::IDB_DELETE_INTERNAL_DISABLED] =
            Round(49, 51, kDanger, L::Disabled, QStringLiteral("删除"), TrashIcon);
        t[res::IDB_DELETE_CARD] =
            Round(49, 51, kDanger, L::Normal, QStringLiteral("删除"), TrashIcon);
        t[res::IDB_DELETE_CARD_PRESSED] =
            Round(49, 51, kDanger, L::Pressed, QStringLiteral("删除"), TrashIcon);
        t[res::IDB_DELETE_CARD_DISABLED] =
            Round(49, 51, kDanger, L::Disabled, QStringLiteral("删除"), TrashIcon);
        // Connect, function, help, minimise, close.
        t[res::IDB_CONNECT_OFF] = Connect(false, L::Normal);
        t[res::IDB_CONNECT_OFF_PRESSED] = Connect(false, L::Pressed);
        t[res::IDB_CONNECT_ON] = Connect(true, L::Normal);
        t[res::IDB_CONNECT_ON_PRESSED] = Connect(true, L::Pressed);
        t[res::IDB_FUNCTION] = Round(49, 51, kAccent, L::Normal, QStringLiteral("功能"), GearIcon);
        t[res::IDB_FUNCTION_PRESSED] =
            Round(49, 51, kAccent, L::Pressed, QStringLiteral("功能"), GearIcon);
        t[res::IDB_HELP] = Round(49, 51, kAccent, L::Normal, QStringLiteral("帮助"), HelpIcon);
        t[res::IDB_HELP_PRESSED] =
            Round(49, 51, kAccent, L::Pressed, QStringLiteral("帮助"), HelpIcon);
        t[res::IDB_MINIMIZE] = Caption(36, false, L::Normal);
        t[res::IDB_MINIMIZE_PRESSED] = Caption(36, false, L::Pressed);
        t[res::IDB_CLOSE] = Caption(76, true, L::Normal);
        t[res::IDB_CLOSE_PRESSED] = Caption(76, true, L::Pressed);
        // Labels of the send and delete buttons.
        const QRect sendInternal(350, 183, 85, 15), sendCard(350, 403, 85, 15);
        const QRect del(682, 102, 104, 15);
        t[res::IDB_SEND_INTERNAL_LABEL_ON] =
            LabelEntry(sendInternal, QStringLiteral("传输到主机"), true, kAccent);
        t[res::IDB_SEND_INTERNAL_LABEL_OFF] =
            LabelEntry(sendInternal, QStringLiteral("传输到主机"), false, kAccent);
        t[res::IDB_SEND_CARD_LABEL_ON] =
            LabelEntry(sendCard, QStringLiteral("传输到存储卡"), true, orange.darker(115));
        t[res::IDB_SEND_CARD_LABEL_OFF] =
            LabelEntry(sendCard, QStringLiteral("传输到存储卡"), false, orange);
        t[res::IDB_DELETE_LABEL_ON] =
            LabelEntry(del, QStringLiteral("删除所选CD标题"), true, kDanger);
        t[res::IDB_DELETE_LABEL_OFF] =
            LabelEntry(del, QStringLiteral("删除所选CD标题"), false, kDanger);
        // Medium panels.
        const QRect internal(437, 121, 314, 134), card(437, 340, 314, 134);
        t[res::IDB_INTERNAL_PANEL_SHOWN] =
            PanelEntry(internal, QStringLiteral("主机内存"), true, false);
        t[res::IDB_INTERNAL_PANEL_HIDDEN] =
            PanelEntry(internal, QStringLiteral("主机内存"), false, false);
        t[res::IDB_CARD_PANEL_SHOWN] = PanelEntry(card, QStringLiteral("存储卡"), true, true);
        t[res::IDB_CARD_PANEL_HIDDEN] = PanelEntry(card, QStringLiteral("存储卡"), false, true);
        // List watermarks, the header's check strip, the gauge.
        for (int id : {IDB_LIST_CARD, IDB_LIST_TRACKS, IDB_LIST_INTERNAL})
            t[id] = Fill(QSize(120, 120), Qt::white, [id](QPainter& p) {
                Watermark(p, {120, 120}, id);
            });
        t[IDB_CHECK_STRIP] = Fill(QSize(39, 13), Qt::white, [](QPainter& p) { CheckStrip(p); });
        t[res::IDB_GAUGE] = Fill(QSize(100, 16), Qt::white, [](QPainter& p) {
            Gauge(p, {100, 16});
        });
        // Starts transparent but is not keyed, so Bitmap and SmoothBitmap both return it with its
        // alpha.
        t[res::IDI_MAINFRAME] = Fill(QSize(32, 32), Qt::transparent, [](QPainter& p) {
            QSvgRenderer(QStringLiteral(":/sonabrix/sonabrix.svg"))
                .render(&p, QRectF(0, 0, 32, 32));
        });
        return t;
    }();
    return table;
}

}  // namespace

namespace {

// Drawn once per id, ratio and form.
QImage Cached(int id, qreal dpr, bool smooth) {
    // Shared by Bitmap and SmoothBitmap; the mutex guards only the cache map, not the drawing.
    static std::mutex m;
    static std::map<std::tuple<int, int, bool>, QImage> cache;
    const auto& table = Table();
    auto it = table.find(id);
    if (it == table.end())
        return {};
    // Entries that are not buttons have only one form, so smooth is cleared for them and both
    // calls share one cache slot.
    smooth = smooth && it->second.keyed;
    // The ratio is rounded to hundredths for the key, so 1.25 and 1.2501 both map to (id, 125,
    // smooth).
    const auto key = std::make_tuple(id, static_cast<int>(std::lround(dpr * 100)), smooth);
    {
        std::lock_guard lk(m);
        if (auto c = cache.find(key); c != cache.end())
            return c->second;
    }
    // Drawing happens without the lock, so a factory may call Bitmap itself, as BackgroundPiece
    // does, without deadlocking. Two threads that both miss may each draw the same image.
    QImage img = it->second.make(dpr);
    // Buttons in their keyed form become magenta where transparent and opaque elsewhere.
    if (it->second.keyed && !smooth)
        img = Keyed(img);
    std::lock_guard lk(m);
    // emplace keeps any entry another thread stored meanwhile; this caller still returns its own
    // equal image.
    cache.emplace(key, img);
    return img;
}

}  // namespace

QImage Bitmap(int id, qreal dpr) {
    // Buttons come back in their keyed form, which the shape functions scan.
    return Cached(id, dpr, false);
}

QImage SmoothBitmap(int id, qreal dpr) {
    // Buttons keep their antialiased edges as alpha; for every other entry this matches Bitmap.
    return Cached(id, dpr, true);
}

QSize BitmapSize(int id) {
    // Gives the logical size without drawing anything, or an empty QSize for an unknown id.
    auto it = Table().find(id);
    return it == Table().end() ? QSize() : it->second.size;
}

QRegion RegionWithout(const QImage& image, QRgb transparent) {
    // Scans each row for runs of pixels whose colour differs from the key and adds each run as a
    // 1-pixel-high rectangle. In an 800-wide row with the key at x 0 to 11 and other colours from
    // x 12 onward, this yields one rectangle (12, y, 788, 1).
    const QImage scan = image.convertToFormat(QImage::Format_ARGB32);
    // Alpha is forced to full on both sides of each comparison, so only the RGB values decide.
    const QRgb key = transparent | 0xFF000000u;
    QRegion result;
    std::vector<QRect> batch;
    batch.reserve(200);
    // Rectangles are gathered in batches of up to 200, and each batch is merged into the result
    // with one union.
    auto flush = [&] {
        QRegion part;
        part.setRects(batch.data(), static_cast<int>(batch.size()));
        result = result.united(part);
        batch.clear();
    };
    for (int y = 0; y < scan.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(scan.constScanLine(y));
        int x = 0;
        while (x < scan.width()) {
            // Skip the key-coloured run, then measure the run that follows; a row ending in key
            // pixels adds nothing more.
            while (x < scan.width() && (row[x] | 0xFF000000u) == key)
                ++x;
            const int start = x;
            while (x < scan.width() && (row[x] | 0xFF000000u) != key)
                ++x;
            if (x > start) {
                batch.emplace_back(start, y, x - start, 1);
                if (batch.size() == 200)
                    flush();
            }
        }
    }
    if (!batch.empty())
        flush();
    return result;
}

QRegion WindowShape() {
    // Scans the 1x background, so the shape is in logical pixels whatever the screen's ratio. Red
    // is the corner colour DrawBackground paints.
    return RegionWithout(Bitmap(res::IDB_BACKGROUND, 1.0), qRgb(255, 0, 0));
}

QRegion ButtonShape(int normalId) {
    const QImage img = Bitmap(normalId, 1.0);
    // An unknown id gives a null image and so an empty region.
    if (img.isNull())
        return {};
    // The key is the bottom-left pixel of the keyed 1x image. For the buttons drawn in this file
    // that corner lies outside the drawn shape, so the key is magenta.
    return RegionWithout(img, img.pixel(0, img.height() - 1));
}

QImage AnimationFrame(int clip, int frame, QSize size, qreal dpr) {
    // A disc's worth of notes travelling from the PC (left) to the dictionary (right); the
    // clip id chooses the direction: backups and formatting run the other way round.
    const bool reverse = clip % 2 == 1;
    return Paint(size, dpr, QColor(0xf4, 0xf7, 0xf9), [&](QPainter& p) {
        const qreal w = size.width(), h = size.height();
        // The PC: a screen.
        p.setPen(QPen(QColor(0x5b, 0x6f, 0x82), 2));
        p.setBrush(QColor(0xe9, 0xf6, 0xfc));
        p.drawRoundedRect(QRectF(6, h / 2 - 16, 36, 26), 3, 3);
        p.drawLine(QPointF(24, h / 2 + 10), QPointF(24, h / 2 + 16));
        p.drawLine(QPointF(14, h / 2 + 16), QPointF(34, h / 2 + 16));
        // The dictionary.
        p.setBrush(QColor(0x2f, 0x86, 0xb3));
        p.drawRoundedRect(QRectF(w - 34, h / 2 - 20, 26, 40), 5, 5);
        p.setBrush(QColor(0xe9, 0xf6, 0xfc));
        p.drawRect(QRectF(w - 30, h / 2 - 15, 18, 12));
        // The moving notes, one per frame step, fading at both ends.
        const qreal from = 48, to = w - 40;
        for (int k = 0; k < 3; ++k) {
            // Three notes a third of a cycle apart, each at position t in [0,1). Frame 0 puts them
            // at t 0, 1/3 and 2/3. At t 0 a note is fully transparent; at t 0.5 it is opaque and 8
            // pixels higher.
            const qreal t = std::fmod((frame + k * kAnimationFrames / 3.0) / kAnimationFrames, 1.0);
            // Reverse mirrors the path, so the note starts at the right end and moves left.
            const qreal x = reverse ? to - t * (to - from) : from + t * (to - from);
            QColor c(0xf2, 0x9a, 0x2e);
            c.setAlphaF(std::sin(t * M_PI));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            const qreal y = h / 2 + 4 - std::sin(t * M_PI) * 8;
            p.drawEllipse(QPointF(x, y), 4.5, 3.5);
            // The stem stands 3 to the right of the head's centre and rises 12 pixels.
            p.fillRect(QRectF(x + 3, y - 12, 1.8, 12), c);
        }
    });
}

QIcon ProgramIcon() {
    // Drawn once; views and pictures ask for it often. Kept to the end of the process (pixmaps
    // must not outlive the application object, which goes before static objects do).
    static const QIcon* icon = [] {
        auto* made = new QIcon;
        QSvgRenderer svg(QStringLiteral(":/sonabrix/sonabrix.svg"));
        // Each size is rendered from the SVG at its own resolution rather than scaled from one
        // large image.
        for (int s : {16, 24, 32, 48, 64, 128, 256}) {
            QImage img(s, s, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            svg.render(&p);
            p.end();
            made->addPixmap(QPixmap::fromImage(img));
        }
        return made;
    }();
    return *icon;
}

}  // namespace sonabrix::qtui::skin
