/*
 * Checks BitmapToRegion, which turns a mask image into the region made of its pixels that do not
 * match a key colour. Each test builds a small image, converts it with a key and a tolerance, and
 * compares the result rectangle by rectangle or pixel by pixel, since several rectangle lists can
 * describe the same area.
 */
#include "ui/SkinBitmap.h"

#include <QImage>
#include <gtest/gtest.h>

#include <vector>

using ui::BitmapToRegion;
using ui::kSkinKeyColour;

namespace {

const QRgb kMagenta = qRgb(255, 0, 255);
const QRgb kOpaque = qRgb(10, 20, 30);

QImage Image(int width, int height, QRgb fill) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// Same area, whatever rectangles make it up.
bool SameArea(const QRegion& a, const QRegion& b) {
    return a.xored(b).isEmpty();
}

// Every pixel is inside the region exactly when it is not keyed out.
void ExpectMatchesPixels(const QRegion& region, const QImage& image, QRgb key) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(region.contains(QPoint(x, y)), image.pixel(x, y) != key)
                << "pixel " << x << "," << y;
}

} // namespace

TEST(BitmapToRegion, NullBitmapGivesNoRegionButAllMagentaGivesAnEmptyOne) {
    // A null image gives no region at all. An image that is wholly key colour gives a region that
    // exists and is empty, so a missing mask can be told apart from a fully cut one.
    EXPECT_FALSE(BitmapToRegion(QImage(), kSkinKeyColour, 0).has_value());
    const std::optional<QRegion> region =
        BitmapToRegion(Image(40, 30, kMagenta), kSkinKeyColour, 0);
    ASSERT_TRUE(region.has_value());
    EXPECT_TRUE(region->isEmpty());
}

TEST(BitmapToRegion, RowOpaqueAtBothEndsGivesTwoRectangles) {
    QImage mask = Image(10, 1, kMagenta);
    // Opaque pixels 0 to 1 and 7 to 9 on one row form two horizontal runs: 2 wide at x = 0 and 3
    // wide at x = 7.
    for (int x : {0, 1, 7, 8, 9})
        mask.setPixel(x, 0, kOpaque);
    const QRegion region = *BitmapToRegion(mask, kSkinKeyColour, 0);
    ASSERT_EQ(region.rectCount(), 2);
    EXPECT_EQ(*region.begin(), QRect(0, 0, 2, 1));
    EXPECT_EQ(*(region.begin() + 1), QRect(7, 0, 3, 1));
}

TEST(BitmapToRegion, RowsAreCountedFromTheTopAndEveryOpaquePixelIsKept) {
    // A rounded outline: corners cut, middle solid, one hole.
    QImage mask = Image(12, 9, kOpaque);
    // The cut pixels at the top-left and bottom-right corners sit in different places, so a region
    // whose rows were counted from the bottom would fail the pixel comparison.
    for (QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(11, 8), QPoint(10, 8),
                     QPoint(11, 7), QPoint(5, 4), QPoint(6, 4)})
        mask.setPixel(p, kMagenta);
    const QRegion region = *BitmapToRegion(mask, kSkinKeyColour, 0);
    ExpectMatchesPixels(region, mask, kMagenta);
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, 12, 9));
}

TEST(BitmapToRegion, MoreThanTwoThousandRunsEqualASingleBuild) {
    // Every other pixel opaque: 60 runs a row, 4,200 runs in all, so the runs
    // reach the region in three batches.
    QImage mask = Image(120, 70, kMagenta);
    std::vector<QRect> runs;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = (y % 2); x < mask.width(); x += 2) {
            mask.setPixel(x, y, kOpaque);
            runs.emplace_back(x, y, 1, 1);
        }
    ASSERT_GT(runs.size(), 2 * ui::kRegionBatchRects);
    QRegion single;
    single.setRects(runs.data(), static_cast<int>(runs.size()));

    const QRegion region = *BitmapToRegion(mask, kSkinKeyColour, 0);
    EXPECT_TRUE(SameArea(region, single));
    ExpectMatchesPixels(region, mask, kMagenta);
}

TEST(BitmapToRegion, ToleranceWidensTheKeyUpwardsPerComponent) {
    struct Case {
        QRgb key;
        int tolerance;
        QRgb pixel;
        bool transparent;
    };
    const Case cases[] = {
        {kMagenta, 0, qRgb(255, 0, 255), true},
        {kMagenta, 0, qRgb(254, 0, 255), false},
        {kMagenta, 0, qRgb(255, 1, 255), false},
        {kMagenta, 3, qRgb(255, 3, 255), true},
        {kMagenta, 3, qRgb(255, 4, 255), false},
        {kMagenta, 10, qRgb(250, 0, 255), false},
        {qRgb(10, 10, 20), 10, qRgb(20, 20, 30), true},
        {qRgb(10, 10, 20), 10, qRgb(21, 20, 30), false},
        {qRgb(10, 10, 20), 10, qRgb(9, 10, 20), false},
    };
    for (const Case& c : cases) {
        // A pixel is keyed out when each of its components lies between the key's value and that
        // value plus the tolerance. With key 10,10,20 and tolerance 10, the pixel 20,20,30 is cut,
        // while 21 in red, or 9 below the key, keeps the pixel.
        const QRegion region = *BitmapToRegion(Image(3, 2, c.pixel), c.key, c.tolerance);
        EXPECT_EQ(region.isEmpty(), c.transparent)
            << std::hex << "key " << c.key << " pixel " << c.pixel << std::dec << " tolerance "
            << c.tolerance;
    }
}

TEST(BitmapToRegion, IndexedAndMonochromeMasksWork) {
    QImage mono(9, 3, QImage::Format_Mono);
    // Index 0 is magenta and index 1 is black. Filling with 0 cuts everything, so the one pixel
    // set to 1, at 4,1, is all that remains.
    mono.setColorTable({kMagenta, qRgb(0, 0, 0)});
    mono.fill(0);
    mono.setPixel(4, 1, 1);
    const QRegion region = *BitmapToRegion(mono, kSkinKeyColour, 0);
    EXPECT_EQ(region, QRegion(4, 1, 1, 1));
}
