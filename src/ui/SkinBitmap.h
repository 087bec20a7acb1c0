#pragma once

#include <QImage>
#include <QRegion>
#include <QRgb>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Skin images: reading a skin file and turning a mask into a window outline.
namespace ui {

// The outline is handed to the window system in batches of at most this many
// rectangles, each batch united with what came before.
inline constexpr std::size_t kRegionBatchRects = 2000;
// The rectangle list starts with this room and grows by the same step.
inline constexpr std::size_t kRegionListGrowth = 100;
// The colour that masks cut away.
inline constexpr QRgb kSkinKeyColour = qRgb(255, 0, 255);

// The image in the file `directory` + `name` ("image\\x.bmp" separators are
// accepted), its scrambled header undone. Decodes whatever Qt's image reader
// accepts (BMP for the shipped skins). A null image when the file is missing,
// shorter than its header or not decodable.
QImage LoadSkinBitmap(std::u16string_view directory, std::u16string_view name);

// The image in the bytes of a skin file, its scrambled header undone; a null
// image when they are shorter than the header or not decodable.
QImage DecodeSkinBitmap(std::string fileBytes);

// The region of every pixel of `bitmap` whose colour is not within `key` to
// `key` + `tolerance` (per component, capped at 255), built from one
// rectangle per run of opaque pixels in each row. Nothing for a null bitmap; an
// empty region when every pixel is keyed out.
std::optional<QRegion> BitmapToRegion(const QImage& bitmap, QRgb key, int tolerance);

} // namespace ui
