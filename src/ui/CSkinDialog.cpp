/*
 * Provides the frameless, skin-drawn dialog base and small helpers for placing, framing and
 * scaling skinned windows. LoadSkin reads a background and a mask image named in a skin file from
 * the shipped folder. The mask is turned into the window's outline, and paintEvent draws the
 * background clipped to it. ApplyButtonSkin places and skins a CSkinButton from the same file. An
 * application-wide event filter keeps Enter, Return and Escape away from the window's controls.
 */
#include "ui/CSkinDialog.h"

#include "app/CMorvexApp.h"
#include "app/FileLocations.h"
#include "app/Settings.h"
#include "ui/CSkinButton.h"
#include "ui/SkinBitmap.h"
#include "ui/SkinButtonValue.h"
#include "ui/WaylandBoxFrame.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QWindow>

#include <cmath>

namespace ui {
namespace {

constexpr std::u16string_view kWindowSuffix = u"_win";
constexpr std::u16string_view kButtonsSuffix = u"_buttons";
constexpr std::u16string_view kDefaultSkinImage = u"image\\background.bmp";

std::u16string ReadSkinValue(const char16_t* fileName, std::u16string_view section,
                             std::u16string_view suffix, std::u16string_view key,
                             std::u16string_view defaultText) {
    const app::IniFile ini(app::ShippedFolder(), fileName);
    // The buffer starts all zero, so the returned text ends at the first zero character; values
    // longer than the buffer are cut to its capacity.
    char16_t buffer[kSkinValueCapacity] = {};
    ini.Get(buffer, kSkinValueCapacity, section, suffix, key, defaultText);
    return std::u16string(buffer);
}

bool IsSwallowedKey(const QKeyEvent& event) {
    const int key = event.key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

} // namespace

void CentreOn(QWidget& window, const QWidget& parent) {
    // The parent's frame is the window as the user sees it.
    const QRect place = parent.frameGeometry();
    // The window's centre goes onto the parent's centre. For a parent frame centred at (400, 300)
    // and a 200 x 100 window, the window moves to (300, 250).
    window.move(place.center() - QPoint(window.width() / 2, window.height() / 2));
}

void MakeFixedBox(QWidget& box) {
    // When the Wayland framing handles the box, the window flags are left as that step set them.
    if (FrameBoxForWayland(box))
        return;
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
}

void SetSkinScaling(QPainter& painter, const QWidget& widget) {
    const qreal scale = widget.devicePixelRatioF();
    // Smooth scaling is used only for a fractional ratio such as 1.5. At whole ratios such as 1 or
    // 2, pixels are copied sharply.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale != std::floor(scale));
}

CSkinDialog::CSkinDialog(int templateId, QWidget* parent, Qt::WindowType kind)
    : QDialog(parent, kind | Qt::FramelessWindowHint), templateId_(templateId) {
    // The object name is the template number, so the window can be found by it.
    setObjectName(QString::number(templateId));
    // Where the compositor does not cut the window to its outline, what lies
    // outside it shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    // Enter and Escape must not reach the dialog's default handling nor any
    // control of the window, whichever of them has the focus.
    qApp->installEventFilter(this);
}

CSkinDialog::~CSkinDialog() = default;

void CSkinDialog::LoadSkin(const char16_t* fileName, std::u16string_view section) {
    if (fileName == nullptr)
        return;
    const std::u16string backgroundName =
        ReadSkinValue(fileName, section, kWindowSuffix, u"background", kDefaultSkinImage);
    background_ = LoadSkinBitmap(app::ShippedFolder(), backgroundName);
    const std::u16string maskName =
        ReadSkinValue(fileName, section, kWindowSuffix, u"mask", kDefaultSkinImage);
    mask_ = LoadSkinBitmap(app::ShippedFolder(), maskName);
    // When no region comes out of the mask, the previous outline stays as it was.
    if (std::optional<QRegion> outline = BitmapToRegion(mask_, kSkinKeyColour, 0))
        SetOutline(*outline);
    update();
}

void CSkinDialog::SetOutline(const QRegion& region) {
    // Qt reads an empty mask as "no mask"; a mask that is keyed out everywhere
    // must leave nothing of the window, so it becomes a point outside it.
    setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

void CSkinDialog::ApplyButtonSkin(CSkinButton& button, std::u16string_view key,
                                  const char16_t* fileName, std::u16string_view section) {
    if (fileName == nullptr)
        return;
    const SkinButtonValue value =
        ParseSkinButtonValue(ReadSkinValue(fileName, section, kButtonsSuffix, key, u""));
    if (value.fieldCount == 0)
        return;
    button.SetToolTipText(value.tip);
    button.SetSkinStrip(app::ShippedFolder(), value.image, value.width, value.height, value.border);
    button.setGeometry(value.x, value.y, value.width, value.height);
}

std::intptr_t CSkinDialog::OnWindowMessage(unsigned, std::intptr_t, std::intptr_t) {
    // Handles no message by default and answers 0; derived windows override it.
    return 0;
}

void CSkinDialog::paintEvent(QPaintEvent*) {
    // With no background loaded nothing is painted, and the translucent window shows what lies
    // behind it.
    if (background_.isNull())
        return;
    QPainter painter(this);
    if (!mask().isEmpty())
        painter.setClipRegion(mask());
    SetSkinScaling(painter, *this);
    painter.drawImage(QPoint(0, 0), background_);
}

void CSkinDialog::mousePressEvent(QMouseEvent* event) {
    // Without a frame, a left press on the dialog's own surface is the way to move it, so the
    // desktop takes over the drag.
    if (event->button() == Qt::LeftButton) {
        if (QWindow* window = windowHandle())
            window->startSystemMove();
    }
    QDialog::mousePressEvent(event);
}

void CSkinDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only shows the program asks for are centred on the parent's top-level window; a spontaneous
    // show from the window system keeps the window where it was.
    if (event->spontaneous() || parentWidget() == nullptr)
        return;
    CentreOn(*this, *parentWidget()->window());
}

bool CSkinDialog::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees key presses from the whole application; it acts only on this dialog and
    // widgets inside it.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const auto& key = *static_cast<QKeyEvent*>(event);
        const bool inWindow = widget == this || isAncestorOf(widget);
        if (inWindow && closesOnEscape_ && key.key() == Qt::Key_Escape) {
            done(app::IDCANCEL);
            return true;
        }
        // Enter, Return and Escape sent to a control inside the window are dropped here, before
        // the control or the dialog's default button can act on them.
        if (isAncestorOf(widget) && IsSwallowedKey(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ui
