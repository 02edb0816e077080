/*
 * Checks how CImageList cuts a wide strip into square images, which pixels turn transparent, and
 * what it answers before Create, for a wrong height or for an index out of range.
 */
#include "platform/ui/image_list.h"

#include "tests/support/offscreen_test_main.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

namespace {

TEST(ImageList, StripsAreCutIntoImagesWithTheMaskColourTransparent)
{
    CImageList list;
    QImage strip(48, 16, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    strip.setPixel(0, 0, qRgb(0, 128, 0));
    // Red is one step below the mask 0xFF00FF, so this pixel must stay opaque. It lands in image 2
    // at (15, 15), since 47 = 2 * 16 + 15.
    strip.setPixel(47, 15, qRgb(254, 0, 255));

    EXPECT_EQ(list.Add(strip, 0xFF00FF), -1) << "not created";
    ASSERT_EQ(list.Create(16, 16, CImageList::ILC_COLOR32 | CImageList::ILC_MASK, 20, 4), 1);
    EXPECT_EQ(list.Add(strip, 0xFF00FF), 0);
    EXPECT_EQ(list.Add(strip.copy(0, 0, 16, 16), 0xFF00FF), 3);
    EXPECT_EQ(list.Add(QImage(16, 8, QImage::Format_RGB32), 0xFF00FF), -1) << "wrong height";
    EXPECT_EQ(list.GetImageCount(), 4);

    const QImage first = list.GetPixmap(0).toImage();
    EXPECT_EQ(first.pixel(0, 0), qRgb(0, 128, 0));
    EXPECT_EQ(qAlpha(first.pixel(1, 0)), 0);
    const QImage third = list.GetPixmap(2).toImage();
    EXPECT_EQ(third.pixel(15, 15), qRgb(254, 0, 255)) << "only the exact colour is taken out";
    EXPECT_TRUE(list.GetPixmap(4).isNull());
    EXPECT_TRUE(list.GetIcon(-1).isNull());
    EXPECT_FALSE(list.GetIcon(3).isNull());
}

}  // namespace
