// A skin image file: its scrambled header undone, decoded, and a mask made of
// it as a window outline. The last byte of the input picks the tolerance; the
// rest is the file. Qt's own decoders are not the subject: decoding is held to
// small images, and the outline is built from images of a few thousand pixels.
#include "FuzzCheck.h"
#include "ui/SkinBitmap.h"
#include "ui/SkinImageFile.h"

#include <QImageReader>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

using namespace ui;

namespace {

constexpr int kMaxOutlinePixels = 64 * 64;
constexpr int kDecodeLimitMegabytes = 1;

bool KeyedOut(QRgb pixel, QRgb key, int tolerance) {
    auto inRange = [tolerance](int value, int low) {
        return value >= low && value <= std::min(low + tolerance, 255);
    };
    return inRange(qRed(pixel), qRed(key)) && inRange(qGreen(pixel), qGreen(key)) &&
           inRange(qBlue(pixel), qBlue(key));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QImageReader::setAllocationLimit(kDecodeLimitMegabytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int tolerance = input.ConsumeIntegralInRange(0, 255);
    const std::string file = input.ConsumeRemainingBytesAsString();

    std::string toggled = file;
    ToggleSkinHeader(toggled);
    ToggleSkinHeader(toggled);
    FUZZ_CHECK(toggled == file);

    const QImage image = DecodeSkinBitmap(file);
    if (file.size() < kSkinHeaderLength)
        FUZZ_CHECK(image.isNull());
    if (image.isNull()) {
        FUZZ_CHECK(!BitmapToRegion(image, kSkinKeyColour, tolerance).has_value());
        return 0;
    }
    if (static_cast<long long>(image.width()) * image.height() > kMaxOutlinePixels)
        return 0;

    const std::optional<QRegion> outline = BitmapToRegion(image, kSkinKeyColour, tolerance);
    FUZZ_CHECK(outline.has_value());
    FUZZ_CHECK(image.rect().contains(outline->boundingRect()) || outline->isEmpty());
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            FUZZ_CHECK(outline->contains(QPoint(x, y)) ==
                       !KeyedOut(pixels.pixel(x, y), kSkinKeyColour, tolerance));
    return 0;
}
