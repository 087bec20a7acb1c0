#pragma once

#include "ui/MessageTarget.h"

#include <QDialog>
#include <QImage>

class QPainter;

#include <string_view>

// The skinned window base: no caption or frame, a background image, an outline
// cut from a mask image, dragged by any point of its background, buttons laid
// out from the skin section of the settings file, and Enter and Escape
// swallowed everywhere in the window (unless the window closes on Escape).
// The window is transparent outside the outline: the mask limits only where
// input lands on compositors that do not cut windows to it (Wayland), so the
// skin is painted inside the outline alone.
namespace ui {

class CSkinButton;

// Moves top-level `window` so that it sits centred on `parent`. Wayland
// compositors place windows themselves and ignore the move; there a window
// made with `parent` as its parent widget belongs to it (Qt makes `parent` its
// transient parent), and compositors that centre dialogs on their parent do
// so (mutter only for modal ones: see WaylandModalHint.h).
void CentreOn(QWidget& window, const QWidget& parent);

// Makes `box` a fixed-size box that belongs to its parent's window: a title
// and a close button, no minimise or maximise (on Wayland no title bar at all:
// see WaylandBoxFrame.h).
void MakeFixedBox(QWidget& box);

// Draws skin bitmaps as the screen's scale asks: nearest pixels at whole
// scales (crisp doubling), smooth filtering at fractional ones, where nearest
// pixels would make some columns of a caption twice as wide as others.
void SetSkinScaling(QPainter& painter, const QWidget& widget);

class CSkinDialog : public QDialog, public MessageTarget {
    Q_OBJECT

  public:
    // `templateId` is the window's template number (129 login, 102 main, ...).
    // `kind` is Qt::Dialog for windows that belong to another, Qt::Window for a
    // window of its own (a taskbar entry, minimised and restored by the desktop).
    explicit CSkinDialog(int templateId, QWidget* parent = nullptr, Qt::WindowType kind = Qt::Dialog);
    ~CSkinDialog() override;

    int templateId() const { return templateId_; }

    // Loads the background and the mask named in section `section` + "_win" of
    // the file ProgramDir + `fileName` and cuts the window's outline from the
    // mask. Does nothing for a null file name.
    void LoadSkin(const char16_t* fileName, std::u16string_view section);
    // Gives `button` its strip, tip and place from key `key` of section
    // `section` + "_buttons". Does nothing for a null file name; a missing or
    // empty key leaves the button as it is.
    void ApplyButtonSkin(CSkinButton& button, std::u16string_view key, const char16_t* fileName,
                         std::u16string_view section);

    const QImage& backgroundBitmap() const { return background_; }
    const QImage& maskBitmap() const { return mask_; }

    // Escape closes the window as its close button does (IDCANCEL).
    void SetClosesOnEscape(bool closes) { closesOnEscape_ = closes; }

    // The program's own messages; a skinned window ignores those it has no use for.
    std::intptr_t OnWindowMessage(unsigned message, std::intptr_t wParam,
                                  std::intptr_t lParam) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    // A press on the window's own surface (not on a control) drags the window.
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A window with a parent opens centred on it.
    void showEvent(QShowEvent* event) override;

  private:
    void SetOutline(const QRegion& region);

    int templateId_;
    bool closesOnEscape_ = false;
    QImage background_;
    QImage mask_;
};

} // namespace ui
