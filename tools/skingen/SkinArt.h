#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QString>

// Drawing helpers shared by the four window skins: one palette, one font,
// one set of button looks.
namespace skingen {

namespace colours {
inline const QColor kNavy(0x0a, 0x1c, 0x3a);
inline const QColor kDeepBlue(0x0d, 0x37, 0x63);
inline const QColor kTeal(0x0f, 0x8f, 0x8a);
inline const QColor kCyan(0x35, 0xd0, 0xe0);
inline const QColor kPanel(0xf4, 0xf7, 0xfb);
inline const QColor kCard(0xff, 0xff, 0xff);
inline const QColor kLine(0xd9, 0xe2, 0xec);
inline const QColor kFooter(0xe7, 0xed, 0xf3);
inline const QColor kText(0x1e, 0x2b, 0x3a);
inline const QColor kMuted(0x6a, 0x78, 0x8a);
inline const QColor kAccent(0x0b, 0x8a, 0x8c);
inline const QColor kDanger(0xe0, 0x4f, 0x3c);
} // namespace colours

// Button looks and their four states, in strip order.
enum class ButtonLook { Close, Minimise, Pill, Link, Primary, Secondary, Stop, NavLink };
enum class ButtonState { Pressed, Normal, Hover, Disabled };

QFont SkinFont(int pixelSize, bool bold = false);

// The rounded outline of a window of `size`.
QPainterPath WindowOutline(QSize size, int radius);

// The mask: magenta outside the outline, black inside; no smoothing, so each
// pixel is either cut or kept.
QImage MakeMask(QSize size, int radius);

// The dark gradient band with speed streaks used for title areas and banners.
void PaintBanner(QPainter& painter, const QRect& area, int windowWidth);
// The small round logo with a bolt.
void PaintLogo(QPainter& painter, const QRectF& box);
void PaintText(QPainter& painter, const QRect& box, const QString& text, const QFont& font,
               const QColor& colour, int flags = Qt::AlignLeft | Qt::AlignVCenter);
// A white card with a thin border.
void PaintCard(QPainter& painter, const QRectF& box, qreal radius = 6);
// A thin line around the outline, so the cut edge reads as a frame.
void PaintWindowFrame(QPainter& painter, QSize size, int radius);

// Paints one cell of a button strip over `cell` (already holding the
// background under the button).
void PaintButton(QImage& cell, ButtonLook look, ButtonState state, const QString& label);

} // namespace skingen
