#pragma once

#include "ui/MessageTarget.h"

#include <QDialog>
#include <QImage>

#include <string_view>

// The skinned window base: no caption or frame, a background image, an outline
// cut from a mask image, dragged by any point of its background, buttons laid
// out from the skin section of the settings file, and Enter and Escape
// swallowed everywhere in the window.
namespace ui {

class CSkinButton;

// Moves top-level `window` so that it sits centred on `parent`.
void CentreOn(QWidget& window, const QWidget& parent);

class CSkinDialog : public QDialog, public MessageTarget {
    Q_OBJECT

  public:
    // `templateId` is the window's template number (129 login, 102 main, ...).
    explicit CSkinDialog(int templateId, QWidget* parent = nullptr);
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
    QImage background_;
    QImage mask_;
};

} // namespace ui
