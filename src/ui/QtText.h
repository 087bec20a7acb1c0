#pragma once

#include <QString>

#include <string_view>

namespace ui {

// The program keeps its texts as UTF-16, as Qt does: this only wraps them.
inline QString ToQt(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace ui
