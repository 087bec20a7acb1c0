/*
 * Draws and drives one skinned button from a strip of four state images, with check-box and radio
 * behaviour layered on QAbstractButton. SetSkinStrip fills the images that paintEvent picks from
 * by enabled, down, checked and hover state. The mouse, focus and key handlers keep the hover,
 * pressed-by-mouse and keyboard-focus flags that the painting reads. A radio button that becomes
 * checked posts SkinUncheck to the others of its group.
 */
#include "ui/CSkinButton.h"

#include "ui/CSkinDialog.h"
#include "ui/QtText.h"
#include "ui/SkinBitmap.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <qdrawutil.h>

#include <cstdint>

namespace ui {

CSkinButton::CSkinButton(QWidget* parent, Kind kind)
    : QAbstractButton(parent), kind_(kind), textColour_(palette().color(QPalette::ButtonText)) {
    // Hover starts with the first pointer move over the button.
    setMouseTracking(true);
}

CSkinButton::~CSkinButton() = default;

// Every image is cleared first, so a strip that fails to load leaves the button flat rather than
// showing an older skin.
void CSkinButton::SetSkinStrip(std::u16string_view directory, std::u16string_view name, int width,
                               int height, int border) {
    for (QImage& image : images_)
        image = QImage();
    const QImage strip = LoadSkinBitmap(directory, name).convertToFormat(QImage::Format_RGB32);
    if (!strip.isNull() && width > 0 && height > 0) {
        // Cells are cut side by side at multiples of `width`. For a strip 300 wide with width 100,
        // cells 0 to 2 start at 0, 100 and 200; cell 3 would start at 300, which is not inside the
        // strip, so it stays empty.
        for (int cell = 0; cell < CellCount; ++cell) {
            const int left = cell * width;
            if (left < strip.width())
                images_[cell] = strip.copy(left, 0, width, height);
        }
    }
    border_ = static_cast<std::int16_t>(border);
    update();
}

void CSkinButton::SetToolTipText(std::u16string_view text) {
    setToolTip(ToQt(text));
}

void CSkinButton::SetCheck(bool checked) {
    // A push button never keeps a check mark, whatever is asked.
    checked_ = kind_ != Kind::PushButton && checked;
    // Only direct children of the same parent with the same group number are unchecked. The call
    // is queued, so they lose their mark after the current event has been handled, not at once.
    if (kind_ == Kind::RadioButton && checked_ && parentWidget() != nullptr) {
        const auto siblings =
            parentWidget()->findChildren<CSkinButton*>(Qt::FindDirectChildrenOnly);
        for (CSkinButton* other : siblings) {
            if (other != this && other->dialogGroup() == dialogGroup_)
                QMetaObject::invokeMethod(other, &CSkinButton::SkinUncheck, Qt::QueuedConnection);
        }
    }
    update();
}

void CSkinButton::SkinUncheck() {
    if (!checked_)
        return;
    checked_ = false;
    update();
}

void CSkinButton::SetTextColor(const QColor& colour) {
    textColour_ = colour;
    update();
}

void CSkinButton::ToggleByUser() {
    // A check box flips its mark; a radio button always ends up checked, so clicking a checked one
    // keeps it checked.
    SetCheck(kind_ == Kind::CheckBox ? !checked_ : true);
}

void CSkinButton::DrawImage(QPainter& painter, const QImage& image) const {
    SetSkinScaling(painter, *this);
    // The source rectangle is the button's size, so a cell larger than the button is cut off at
    // its right and bottom.
    painter.drawImage(QPoint(0, 0), image, QRect(QPoint(0, 0), size()));
}

void CSkinButton::DrawEdge(QPainter& painter, bool sunken) const {
    qDrawWinPanel(&painter, rect(), palette(), sunken);
}

void CSkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect caption = rect().adjusted(2, 0, -2, 0);
    const int textFlags = Qt::AlignCenter | Qt::TextSingleLine;
    const QPalette& colours = palette();

    // The disabled caption is drawn twice for an embossed look: in the light colour, then in the
    // disabled text colour one pixel up and to the left. When checked, the whole pair moves one
    // pixel down and right first. The focus mark is never drawn on this path.
    if (!isEnabled()) {
        if (images_[DisabledCell].isNull())
            painter.fillRect(rect(), colours.color(QPalette::Active, QPalette::Button));
        else
            DrawImage(painter, images_[DisabledCell]);
        if (border_ != 0)
            DrawEdge(painter, false);
        if (checked_)
            caption.translate(1, 1);
        painter.setPen(colours.color(QPalette::Active, QPalette::Light));
        painter.drawText(caption, textFlags, text());
        caption.translate(-1, -1);
        painter.setPen(colours.color(QPalette::Disabled, QPalette::Text));
        painter.drawText(caption, textFlags, text());
        return;
    }

    // A missing image falls back to the plain button colour. The caption moves one pixel down and
    // right so the text looks pushed in with the face.
    if (isDown() || checked_) {
        if (images_[PressedCell].isNull())
            painter.fillRect(rect(), colours.color(QPalette::Button));
        else
            DrawImage(painter, images_[PressedCell]);
        caption.translate(1, 1);
        if (border_ != 0)
            DrawEdge(painter, true);
    } else {
        // The hover image is used only when the strip had a hover cell; otherwise a hovered button
        // keeps its normal image.
        if (images_[NormalCell].isNull())
            painter.fillRect(rect(), colours.color(QPalette::Button));
        else if (hover_ && !images_[HoverCell].isNull())
            DrawImage(painter, images_[HoverCell]);
        else
            DrawImage(painter, images_[NormalCell]);
        if (border_ != 0)
            DrawEdge(painter, false);
    }
    painter.setPen(textColour_);
    painter.drawText(caption, textFlags, text());
    DrawFocusMark(painter);
}

void CSkinButton::DrawFocusMark(QPainter& painter) const {
    // Only for focus that came from the keyboard: a click needs no mark.
    if (!hasFocus() || !keyboardFocus_)
        return;
    // The frame is drawn twice along the same rectangle, once in black and once in white offset by
    // one dash. The dots therefore alternate and stay visible on a light or a dark face. The first
    // colour is chosen against the lightness of the text colour.
    QPen dotted(textColour_.lightness() > 128 ? Qt::black : Qt::white, 1, Qt::DotLine);
    painter.setPen(dotted);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
    dotted.setColor(dotted.color() == Qt::black ? Qt::white : Qt::black);
    dotted.setDashOffset(1);
    painter.setPen(dotted);
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
}

void CSkinButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractButton::mousePressEvent(event);
        return;
    }
    // Hover is dropped on a left press so the pushed image is not replaced by the hover image. The
    // press is marked only after the base class has handled it.
    if (hover_) {
        hover_ = false;
        update();
    }
    QAbstractButton::mousePressEvent(event);
    pressedByMouse_ = true;
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The mark changes only when the button is released over itself; releasing outside cancels
        // the toggle.
        if (kind_ != Kind::PushButton && rect().contains(event->position().toPoint()))
            ToggleByUser();
        pressedByMouse_ = false;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event) {
    if (pressedByMouse_ && (event->buttons() & Qt::LeftButton)) {
        // The pushed look follows the pointer while the button is held.
        const bool inside = rect().contains(event->position().toPoint());
        if (inside != isDown()) {
            setDown(inside);
            update();
        }
    } else if (!hover_) {
        hover_ = true;
        update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CSkinButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is a press like the first.
    mousePressEvent(event);
}

void CSkinButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CSkinButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                     reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void CSkinButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    // Losing the focus in the middle of a press clears the pushed look, so the button does not
    // stay down.
    if (pressedByMouse_) {
        pressedByMouse_ = false;
        setDown(false);
    }
    QAbstractButton::focusOutEvent(event);
}

void CSkinButton::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is ignored, so holding Space toggles once. The base class still receives the key
    // and handles its own press and click.
    if (kind_ != Kind::PushButton && event->key() == Qt::Key_Space && !event->isAutoRepeat())
        ToggleByUser();
    QAbstractButton::keyPressEvent(event);
}

} // namespace ui
