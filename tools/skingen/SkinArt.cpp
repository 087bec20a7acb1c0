/*
 * Paints the pieces of the generated window skins with QPainter: the title banner, cards, text,
 * the window outline and its two-colour cut mask, and single cells of button strips. PaintButton
 * sends each ButtonLook to a private painter that opens its own QPainter on the cell, chooses
 * colours from the ButtonState, and draws over the background the cell already holds. The public
 * helpers that take a painter, except PaintLogo, save and restore every painter setting they
 * change, so callers can chain them on one painter. In the Pressed state each look moves its glyph
 * or label one pixel right and down, so the cell reads as pushed in.
 */
#include "SkinArt.h"

#include "ui/ProgramIcon.h"

#include <QLinearGradient>
#include <QRadialGradient>

namespace skingen {
namespace {

// A margin of 0.5 puts one-pixel strokes on pixel centres so they stay crisp under antialiasing; a
// 26 x 22 cell gives QRectF(0.5, 0.5, 25, 21).
QRectF Inset(const QImage& cell, qreal margin) {
    return QRectF(margin, margin, cell.width() - 2 * margin, cell.height() - 2 * margin);
}

// Two diagonals reaching 5 pixels out from the centre in each direction, so the cross is about 10
// pixels square; round caps soften the ends.
void PaintCross(QPainter& painter, const QRectF& box, const QColor& colour) {
    const QPointF centre = box.center();
    const qreal half = 5;
    painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
    painter.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
}

// An 11-pixel horizontal stroke placed one pixel below the centre.
void PaintDash(QPainter& painter, const QRectF& box, const QColor& colour) {
    const QPointF centre = box.center() + QPointF(0, 1);
    painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre + QPointF(-5.5, 0), centre + QPointF(5.5, 0));
}

// Normal draws only a translucent white glyph. Hover and Pressed first fill a rounded backing
// (kDanger for close, translucent white for minimise, darker or more opaque when pressed) and
// switch the glyph to solid white. Disabled draws no backing and only dims the glyph.
void PaintWindowGlyphButton(QImage& cell, ButtonState state, bool close) {
    QPainter painter(&cell);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = Inset(cell, 0.5);
    QColor glyph(255, 255, 255, 220);
    switch (state) {
    case ButtonState::Hover:
        painter.setPen(Qt::NoPen);
        painter.setBrush(close ? colours::kDanger : QColor(255, 255, 255, 46));
        painter.drawRoundedRect(box, 4, 4);
        glyph = Qt::white;
        break;
    case ButtonState::Pressed:
        painter.setPen(Qt::NoPen);
        painter.setBrush(close ? colours::kDanger.darker(130) : QColor(255, 255, 255, 80));
        painter.drawRoundedRect(box, 4, 4);
        glyph = Qt::white;
        break;
    case ButtonState::Disabled:
        glyph = QColor(255, 255, 255, 70);
        break;
    case ButtonState::Normal:
        break;
    }
    const QRectF glyphBox = state == ButtonState::Pressed ? box.translated(1, 1) : box;
    if (close)
        PaintCross(painter, glyphBox, glyph);
    else
        PaintDash(painter, glyphBox, glyph);
}

// The radius is half the box height, so the ends are fully round: a 22-pixel cell gives a box 21
// high and a radius of 10.5. In Normal the fill is fully transparent, so only the border and the
// label cover the background.
void PaintPill(QImage& cell, ButtonState state, const QString& label) {
    QPainter painter(&cell);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = Inset(cell, 0.5);
    const qreal radius = box.height() / 2;
    QColor border(255, 255, 255, 150);
    QColor fill(255, 255, 255, 0);
    QColor text(255, 255, 255, 235);
    if (state == ButtonState::Hover) {
        fill = QColor(255, 255, 255, 48);
        border = QColor(255, 255, 255, 220);
        text = Qt::white;
    } else if (state == ButtonState::Pressed) {
        fill = QColor(255, 255, 255, 90);
        border = Qt::white;
        text = Qt::white;
    } else if (state == ButtonState::Disabled) {
        border = QColor(255, 255, 255, 60);
        text = QColor(255, 255, 255, 90);
    }
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    // The label uses the whole integer cell rectangle rather than the inset box; only Pressed
    // shifts it.
    const QRect textBox =
        state == ButtonState::Pressed ? cell.rect().translated(1, 1) : cell.rect();
    PaintText(painter, textBox, label, SkinFont(12), text, Qt::AlignCenter);
}

// onDark selects the variant for dark banners. On a light background a hovered link is underlined
// and darkened; on a dark one it gets a translucent rounded backing instead, and Pressed makes
// that backing more opaque.
void PaintLink(QImage& cell, ButtonState state, const QString& label, bool onDark) {
    QPainter painter(&cell);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor text = onDark ? QColor(255, 255, 255, 215) : colours::kAccent;
    bool underline = false;
    if (state == ButtonState::Hover) {
        text = onDark ? Qt::white : colours::kAccent.darker(125);
        underline = true;
        if (onDark) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 36));
            painter.drawRoundedRect(Inset(cell, 0.5), 4, 4);
        }
    } else if (state == ButtonState::Pressed) {
        text = onDark ? Qt::white : colours::kAccent.darker(150);
        if (onDark) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 70));
            painter.drawRoundedRect(Inset(cell, 0.5), 4, 4);
        }
    } else if (state == ButtonState::Disabled) {
        text = onDark ? QColor(255, 255, 255, 80) : QColor(0xa8, 0xb3, 0xc0);
    }
    QFont font = SkinFont(12);
    // Only light-background links are ever underlined, and only while hovered.
    font.setUnderline(underline && !onDark);
    const QRect textBox =
        state == ButtonState::Pressed ? cell.rect().translated(1, 1) : cell.rect();
    PaintText(painter, textBox, label, font, text, Qt::AlignCenter);
}

// Fills a rounded face with a vertical gradient from `top` to `bottom`. Hover lightens both ends
// by 12%. Pressed puts the darkened bottom colour at the top and the top colour at the bottom,
// flipping the shading so the face looks sunken. Disabled swaps in fixed greys and a slightly
// transparent label.
void PaintFilled(QImage& cell, ButtonState state, const QString& label, const QColor& top,
                 const QColor& bottom, int fontSize) {
    QPainter painter(&cell);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = Inset(cell, 0.5);
    // The corner radius is capped at 6: a 30-pixel cell gives a box 29 high, half of which is
    // 14.5, so the radius is 6; an 8-pixel cell would give 3.5.
    const qreal radius = std::min<qreal>(6, box.height() / 2);
    QColor from = top;
    QColor to = bottom;
    QColor text = Qt::white;
    if (state == ButtonState::Hover) {
        from = top.lighter(112);
        to = bottom.lighter(112);
    } else if (state == ButtonState::Pressed) {
        from = bottom.darker(115);
        to = top.darker(110);
    } else if (state == ButtonState::Disabled) {
        from = QColor(0xc4, 0xcc, 0xd6);
        to = QColor(0xb2, 0xbb, 0xc7);
        text = QColor(255, 255, 255, 210);
    }
    // A soft shadow under the raised states.
    if (state == ButtonState::Normal || state == ButtonState::Hover) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 40, 60, 40));
        // This shadow reaches 0.5 below the box, while the face drawn next stops one pixel above
        // the box bottom, so about 1.5 pixels of shadow show under the face.
        painter.drawRoundedRect(box.adjusted(0, 1.5, 0, 0.5), radius, radius);
    }
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    // The outline is the lower gradient colour darkened by 15%, so it follows the state's colours.
    painter.setPen(QPen(to.darker(115), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box.adjusted(0, 0, 0, -1), radius, radius);
    if (state != ButtonState::Disabled && state != ButtonState::Pressed) {
        // Top highlight.
        painter.setPen(QPen(QColor(255, 255, 255, 70), 1));
        // The highlight starts and ends one radius in from each side, so it stays inside the
        // rounded corners.
        painter.drawLine(QPointF(box.left() + radius, box.top() + 1.5),
                         QPointF(box.right() - radius, box.top() + 1.5));
    }
    // Trimmed one pixel at the bottom, like the face, so the label stays centred on the visible
    // face.
    const QRect textBox =
        (state == ButtonState::Pressed ? cell.rect().translated(1, 1) : cell.rect())
            .adjusted(0, 0, 0, -1);
    PaintText(painter, textBox, label, SkinFont(fontSize, true), text, Qt::AlignCenter);
}

// A white face with an accent border, one pixel shorter than the cell like the filled looks. Hover
// and Pressed tint the fill, Pressed also darkens border and text, and Disabled greys border and
// text.
void PaintSecondary(QImage& cell, ButtonState state, const QString& label) {
    QPainter painter(&cell);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = Inset(cell, 0.5).adjusted(0, 0, 0, -1);
    QColor border = colours::kAccent;
    QColor fill = Qt::white;
    QColor text = colours::kAccent;
    if (state == ButtonState::Hover) {
        fill = QColor(0xe3, 0xf6, 0xf5);
    } else if (state == ButtonState::Pressed) {
        fill = QColor(0xc8, 0xec, 0xea);
        border = colours::kAccent.darker(120);
        text = colours::kAccent.darker(130);
    } else if (state == ButtonState::Disabled) {
        border = QColor(0xc4, 0xcc, 0xd6);
        text = QColor(0xa8, 0xb3, 0xc0);
    }
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 5, 5);
    const QRect textBox =
        state == ButtonState::Pressed ? cell.rect().translated(1, 1) : cell.rect();
    PaintText(painter, textBox.adjusted(0, 0, 0, -1), label, SkinFont(13), text, Qt::AlignCenter);
}

} // namespace

// The size is set in pixels rather than points, so every skin gets the same pixel size whatever
// the screen's DPI; full hinting together with a preference for antialiasing keeps small labels
// sharp.
QFont SkinFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// MakeMask cuts with this path, and PaintWindowFrame draws its frame on the same rounded
// rectangle.
QPainterPath WindowOutline(QSize size, int radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), radius, radius);
    return path;
}

// Antialiasing is off, so every pixel ends up either magenta or black. The conversion first to
// 8-bit indexed and then to 1-bit with the same two-entry colour table and threshold dithering
// therefore maps each pixel exactly to index 0 (magenta) or 1 (black).
QImage MakeMask(QSize size, int radius) {
    QImage mask(size, QImage::Format_RGB32);
    mask.fill(QColor(255, 0, 255));
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPath(WindowOutline(size, radius));
    painter.end();
    // Stored as a two-colour image: small on disk, and exact colours.
    QImage mono = mask.convertToFormat(QImage::Format_Indexed8, {qRgb(255, 0, 255), qRgb(0, 0, 0)},
                                       Qt::ThresholdDither);
    return mono.convertToFormat(QImage::Format_Mono, mono.colorTable(), Qt::ThresholdDither);
}

void PaintBanner(QPainter& painter, const QRect& area, int windowWidth) {
    painter.save();
    painter.setClipRect(area);
    // The gradient runs diagonally from the area's top-left to the window's full width and 60
    // pixels below the area, so bands of different heights in one window share the same colour
    // sweep.
    QLinearGradient base(QPointF(0, area.top()), QPointF(windowWidth, area.bottom() + 60));
    base.setColorAt(0, colours::kNavy);
    base.setColorAt(0.55, colours::kDeepBlue);
    base.setColorAt(1, colours::kTeal);
    painter.fillRect(area, base);

    painter.setRenderHint(QPainter::Antialiasing);
    // The cyan glow is centred at 82% of the window width and 20% down the band, with a radius of
    // 1.6 band heights, so it spreads well past a short band and the clip cuts it off.
    QRadialGradient glow(QPointF(windowWidth * 0.82, area.top() + area.height() * 0.2),
                         area.height() * 1.6);
    glow.setColorAt(0, QColor(0x35, 0xd0, 0xe0, 70));
    glow.setColorAt(1, QColor(0x35, 0xd0, 0xe0, 0));
    painter.fillRect(area, glow);

    // Speed streaks.
    for (int i = 0; i < 7; ++i) {
        const qreal x = windowWidth * (0.30 + 0.1 * i);
        const qreal y = area.top() + area.height() * (0.15 + 0.11 * (i % 5));
        const qreal length = 40 + 18 * (i % 3);
        QLinearGradient streak(QPointF(x, y), QPointF(x + length, y - length * 0.35));
        streak.setColorAt(0, QColor(255, 255, 255, 0));
        streak.setColorAt(1, QColor(255, 255, 255, 34 + 6 * (i % 3)));
        painter.setPen(QPen(QBrush(streak), 1.2 + 0.4 * (i % 2), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x, y), QPointF(x + length, y - length * 0.35));
    }
    // Restoring also drops the clip, so later drawing is not limited to the banner.
    painter.restore();
}

void PaintLogo(QPainter& painter, const QRectF& box) {
    ui::PaintProgramLogo(painter, box);
}

// Saves and restores, so the font and pen set here do not leak to the caller's painter.
void PaintText(QPainter& painter, const QRect& box, const QString& text, const QFont& font,
               const QColor& colour, int flags) {
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, flags, text);
    painter.restore();
}

// A faint shadow is drawn first, 1.5 pixels lower, and the white card is drawn over it, so the
// shadow shows only along the lower edge.
void PaintCard(QPainter& painter, const QRectF& box, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 50, 80, 18));
    painter.drawRoundedRect(box.translated(0, 1.5), radius, radius);
    painter.setPen(QPen(colours::kLine, 1));
    painter.setBrush(colours::kCard);
    painter.drawRoundedRect(box, radius, radius);
    painter.restore();
}

// The 0.5 offset and the size minus one place the one-pixel line on the outermost pixel centres,
// along the same rounded edge the mask cuts.
void PaintWindowFrame(QPainter& painter, QSize size, int radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x06, 0x14, 0x2b), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), radius, radius);
    painter.restore();
}

// Primary and Stop choose their font by cell height: 22 pixels for cells taller than 40 (the
// 69-pixel connect button), otherwise 14 (the 30-pixel login button).
void PaintButton(QImage& cell, ButtonLook look, ButtonState state, const QString& label) {
    switch (look) {
    case ButtonLook::Close:
        PaintWindowGlyphButton(cell, state, true);
        break;
    case ButtonLook::Minimise:
        PaintWindowGlyphButton(cell, state, false);
        break;
    case ButtonLook::Pill:
        PaintPill(cell, state, label);
        break;
    case ButtonLook::Link:
        PaintLink(cell, state, label, false);
        break;
    case ButtonLook::NavLink:
        PaintLink(cell, state, label, true);
        break;
    case ButtonLook::Primary:
        PaintFilled(cell, state, label, QColor(0x1f, 0xb8, 0xb0), QColor(0x0b, 0x86, 0x8a),
                    cell.height() > 40 ? 22 : 14);
        break;
    case ButtonLook::Stop:
        PaintFilled(cell, state, label, QColor(0xf2, 0x8a, 0x4b), QColor(0xd9, 0x4a, 0x38),
                    cell.height() > 40 ? 22 : 14);
        break;
    case ButtonLook::Secondary:
        PaintSecondary(cell, state, label);
        break;
    }
}

} // namespace skingen
