#include "ui/CColorStatic.h"

#include <QFontMetrics>
#include <QPainter>

namespace ui {

CColorStatic::CColorStatic(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

CColorStatic& CColorStatic::SetTextColour(const QColor& colour) {
    textColour_ = colour;
    update();
    return *this;
}

QFont CColorStatic::ArialForCellHeight(int cellHeight) {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    // A font's pixel size is its em; the cell adds the internal leading. Take
    // the largest em whose cell still fits.
    int pixelSize = std::max(1, cellHeight);
    for (; pixelSize > 1; --pixelSize) {
        font.setPixelSize(pixelSize);
        if (QFontMetrics(font).height() <= cellHeight)
            break;
    }
    font.setPixelSize(pixelSize);
    return font;
}

void CColorStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(ArialForCellHeight(fontHeight_));
    painter.setPen(textColour_);
    painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, text());
}

} // namespace ui
