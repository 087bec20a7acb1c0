#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>

#include <string_view>

// The owner-drawn button of the skinned windows: four state images cut from
// one strip (pressed, normal, hover, disabled), a hover look, a pushed look
// that follows the pointer while the button is held, one tool tip, and
// check-box and radio kinds. Windows react to the ordinary `clicked` signal.
namespace ui {

class CSkinButton : public QAbstractButton {
    Q_OBJECT

  public:
    enum class Kind { PushButton = 0, CheckBox = 2, RadioButton = 4 };
    // Cells of the strip, left to right.
    enum Cell { PressedCell = 0, NormalCell = 1, HoverCell = 2, DisabledCell = 3, CellCount = 4 };

    explicit CSkinButton(QWidget* parent = nullptr, Kind kind = Kind::PushButton);
    ~CSkinButton() override;

    // Loads the strip `directory` + `name` and cuts it into the four state
    // images of `width` x `height`. `border` (as a 16-bit signed value) non-zero
    // draws a 3D edge around the image. A missing or undecodable strip leaves
    // the button flat; a cell beyond the strip's right edge stays empty.
    void SetSkinStrip(std::u16string_view directory, std::u16string_view name, int width,
                      int height, int border);
    // Sets the tool-tip text; later calls only change the text.
    void SetToolTipText(std::u16string_view text);

    // The check mark (never set on a push button). Checking a radio button
    // unchecks the other buttons of its group.
    void SetCheck(bool checked);
    bool GetCheck() const { return checked_; }
    // Radio buttons with the same parent and the same group number form a group.
    void SetDialogGroup(int group) { dialogGroup_ = group; }
    int dialogGroup() const { return dialogGroup_; }

    void SetTextColor(const QColor& colour);

    Kind kind() const { return kind_; }
    int border() const { return border_; }
    bool hovered() const { return hover_; }
    bool pressedByMouse() const { return pressedByMouse_; }
    // Whether the button shows the focus mark (it has the focus from the keyboard).
    bool showsFocusMark() const { return hasFocus() && keyboardFocus_; }
    const QImage& cellImage(Cell cell) const { return images_[cell]; }

  public slots:
    // Posted by a radio button of the same group that became checked.
    void SkinUncheck();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void ToggleByUser();
    void DrawImage(QPainter& painter, const QImage& image) const;
    void DrawEdge(QPainter& painter, bool sunken) const;
    // A dotted frame inside the button while it has the focus from the keyboard.
    void DrawFocusMark(QPainter& painter) const;

    Kind kind_;
    bool checked_ = false;
    bool hover_ = false;
    bool pressedByMouse_ = false;
    bool keyboardFocus_ = false;
    int dialogGroup_ = 0;
    QImage images_[CellCount];
    QColor textColour_;
    int border_ = 0;
};

} // namespace ui
