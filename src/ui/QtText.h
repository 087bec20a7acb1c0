#pragma once

#include <QString>
#include <QTextDocument>

#include <string_view>

namespace ui {

// The program keeps its texts as UTF-16, as Qt does: this only wraps them.
inline QString ToQt(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Tool tips and tray balloons take no text format: they guess rich text from
// a tag. A text that would pass for rich text is turned into rich text that
// shows it literally; any other text stays as it is.
inline QString ShownLiterally(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

} // namespace ui
