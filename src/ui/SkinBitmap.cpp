/*
 * Reads skin images and turns masks into window outlines. A file's bytes are read whole, their
 * scrambled header is toggled back by ToggleSkinHeader, and Qt decodes the result. BitmapToRegion
 * scans each row for runs of pixels outside the key colour range and feeds one-pixel-high
 * rectangles to RegionBuilder, which unites them into the result in bounded batches.
 */
#include "ui/SkinBitmap.h"

#include "platform/FileStore.h"
#include "platform/TextCodec.h"
#include "ui/SkinImageFile.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace ui {
namespace {

struct ComponentRange {
    int low;
    int high;
    bool Contains(int value) const { return value >= low && value <= high; }
};

ComponentRange RangeFor(int keyComponent, int tolerance) {
    // The range starts at the key itself and only widens upward, capped at 255; a key red of 250
    // with tolerance 10 gives 250 to 255.
    return {keyComponent, std::min(keyComponent + tolerance, 255)};
}

// Collects row runs and hands them to the region in bounded batches.
class RegionBuilder {
  public:
    RegionBuilder() { rects_.reserve(kRegionListGrowth); }

    void Add(const QRect& rect) {
        // The list grows in fixed steps of kRegionListGrowth instead of the vector's own growth.
        if (rects_.size() == rects_.capacity())
            rects_.reserve(rects_.capacity() + kRegionListGrowth);
        rects_.push_back(rect);
        // Reaching kRegionBatchRects triggers a flush, so no single setRects call takes more than
        // that many rectangles.
        if (rects_.size() == kRegionBatchRects)
            Flush();
    }

    // Unites what is collected into the result; also when nothing is, so that
    // a fully keyed-out mask still gives a (empty) region.
    void Flush() {
        QRegion batch;
        if (!rects_.empty())
            batch.setRects(rects_.data(), static_cast<int>(rects_.size()));
        // The first flush sets the result, and each later flush unites its batch with the result.
        result_ = result_ ? result_->united(batch) : batch;
        rects_.clear();
    }

    // Gives an empty region if nothing was ever flushed.
    QRegion Take() { return result_.value_or(QRegion()); }

  private:
    std::vector<QRect> rects_;
    std::optional<QRegion> result_;
};

} // namespace

QImage LoadSkinBitmap(std::u16string_view directory, std::u16string_view name) {
    std::u16string relative(directory);
    relative += name;
    std::optional<std::string> bytes =
        platform::ReadWholeFile(platform::NativePath(platform::ToUtf8(relative)));
    if (!bytes)
        return {};
    return DecodeSkinBitmap(std::move(*bytes));
}

QImage DecodeSkinBitmap(std::string fileBytes) {
    // Sizes above INT_MAX are refused because QImage::fromData takes an int length.
    if (fileBytes.size() < kSkinHeaderLength ||
        fileBytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    ToggleSkinHeader(fileBytes);
    return QImage::fromData(reinterpret_cast<const uchar*>(fileBytes.data()),
                            static_cast<int>(fileBytes.size()));
}

std::optional<QRegion> BitmapToRegion(const QImage& bitmap, QRgb key, int tolerance) {
    if (bitmap.isNull())
        return std::nullopt;
    // After conversion every scanline holds one 32-bit QRgb per pixel, which the row loop reads
    // directly; alpha plays no part in the test.
    const QImage work = bitmap.convertToFormat(QImage::Format_RGB32);
    if (work.isNull())
        return std::nullopt;
    const ComponentRange red = RangeFor(qRed(key), tolerance);
    const ComponentRange green = RangeFor(qGreen(key), tolerance);
    const ComponentRange blue = RangeFor(qBlue(key), tolerance);
    auto transparent = [&](QRgb pixel) {
        return red.Contains(qRed(pixel)) && green.Contains(qGreen(pixel)) &&
               blue.Contains(qBlue(pixel));
    };

    RegionBuilder builder;
    const int width = work.width();
    for (int y = 0; y < work.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(work.constScanLine(y));
        int x = 0;
        // For a row of 6 pixels K K A A K A, where K is keyed out, this loop adds (2,y,2,1) and
        // (5,y,1,1).
        while (x < width) {
            while (x < width && transparent(row[x]))
                ++x;
            const int runStart = x;
            while (x < width && !transparent(row[x]))
                ++x;
            if (x > runStart)
                builder.Add(QRect(runStart, y, x - runStart, 1));
        }
    }
    // The final flush unites what is left over; it also sets the result when no rectangle was
    // added, so a fully keyed-out mask yields an empty region rather than nothing.
    builder.Flush();
    return builder.Take();
}

} // namespace ui
