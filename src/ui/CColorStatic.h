#pragma once

#include <QColor>
#include <QLabel>

namespace ui {

// A static text painted in a chosen colour with Arial, centred on its first
// line over whatever the parent painted. The main window shows the account's
// validity in red with it when the account has expired.
class CColorStatic : public QLabel {
    Q_OBJECT
  public:
    static constexpr int kDefaultFontHeight = 16; // cell height, in pixels

    explicit CColorStatic(QWidget* parent = nullptr);

    CColorStatic& SetTextColour(const QColor& colour);
    QColor textColour() const { return textColour_; }
    int fontHeight() const { return fontHeight_; }

    // Arial whose cell (ascent plus descent) is `cellHeight` pixels high.
    static QFont ArialForCellHeight(int cellHeight);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int fontHeight_ = kDefaultFontHeight;
    QColor textColour_ = Qt::black;
};

} // namespace ui
