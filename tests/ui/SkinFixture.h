#pragma once

#include "ui/SkinImageFile.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <string>

// Skin files for the window tests, written the way the skin generator writes them.
namespace skintest {

inline std::string EncodeImage(const QImage& image, const char* format = "BMP") {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

// Writes `image` as a skin file (scrambled header) at `folder`/`relative`.
inline void WriteSkinImage(const std::string& folder, const std::string& relative,
                           const QImage& image, const char* format = "BMP") {
    std::string bytes = EncodeImage(image, format);
    ui::ToggleSkinHeader(bytes);
    const std::filesystem::path path = std::filesystem::path(folder) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline QImage Filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A strip of four cells of `width`, each filled with its own colour.
inline QImage Strip(int width, int height, const QColor (&cells)[4]) {
    QImage strip(width * 4, height, QImage::Format_RGB32);
    for (int cell = 0; cell < 4; ++cell)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                strip.setPixelColor(cell * width + x, y, cells[cell]);
    return strip;
}

} // namespace skintest
