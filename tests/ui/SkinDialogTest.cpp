/*
 * Drives the skinned dialog with skin files written into a temporary program folder: images are
 * stored with a scrambled header, setting.ini names them under a section per window, and LoadSkin
 * or ApplyButtonSkin read them back. Each test writes its images and ini, builds a CSkinDialog,
 * then checks the background size, window mask, button geometry and tip. Masks are compared by
 * area, because one shape can be made of different rectangle lists. The key and focus tests first
 * wait for the shown window to be exposed, then send real key and mouse events.
 */
#include "SkinFixture.h"

#include "app/CMorvexApp.h"
#include "app/ProgramPaths.h"
#include "support/TempFolder.h"
#include "ui/CSkinButton.h"
#include "ui/CSkinDialog.h"
#include "ui/SkinBitmap.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

using skintest::Filled;
using skintest::WriteSkinImage;
using ui::CSkinButton;
using ui::CSkinDialog;

namespace {

// Magenta is the colour the mask cuts away; blue is an opaque fill for backgrounds.
const QColor kMagenta(255, 0, 255);
const QColor kBlue(20, 60, 160);

class SkinDialogTest : public ::testing::Test {
  protected:
    void WriteIni(const std::string& text) { folder.Write("setting.ini", text); }

    testsupport::ProgramFolder folder;
};

// A 60 x 40 mask with its left 10 columns cut away.
// Same area, whatever rectangles make it up.
bool SameArea(const QRegion& a, const QRegion& b) {
    // The XOR of two regions is empty only when both cover the same pixels, so masks built from
    // different rectangle lists still compare equal.
    return a.xored(b).isEmpty();
}

QImage LeftCutMask() {
    // Black pixels stay in the window. Each magenta pixel in columns 0 to 9 is cut, which leaves
    // the 50 by 40 area starting at x = 10.
    QImage mask = Filled(60, 40, Qt::black);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 10; ++x)
            mask.setPixelColor(x, y, kMagenta);
    return mask;
}

} // namespace

TEST_F(SkinDialogTest, SkinFilesAreReadOnlyWithTheirHeaderUnscrambled) {
    const QImage picture = Filled(7, 5, kBlue);
    WriteSkinImage(folder.path(), "image/a.bmp", picture);
    WriteSkinImage(folder.path(), "image/b.png", picture, "PNG");
    // Encoded like a.bmp but with its header left unscrambled, so the loader must reject it.
    // short.bmp is too short to hold a header at all.
    folder.Write("image/plain.bmp", skintest::EncodeImage(picture));
    folder.Write("image/short.bmp", "BM1234");

    const std::u16string dir = app::ProgramDir();
    const QImage bmp = ui::LoadSkinBitmap(dir, u"image\\a.bmp");
    ASSERT_FALSE(bmp.isNull());
    EXPECT_EQ(bmp.size(), QSize(7, 5));
    EXPECT_EQ(bmp.pixelColor(3, 2), kBlue);
    EXPECT_EQ(ui::LoadSkinBitmap(dir, u"image\\b.png").pixelColor(6, 4), kBlue);
    // Only files with a scrambled header load. An ordinary image file, a truncated one and a
    // missing one each give a null image.
    EXPECT_TRUE(ui::LoadSkinBitmap(dir, u"image\\plain.bmp").isNull());
    EXPECT_TRUE(ui::LoadSkinBitmap(dir, u"image\\short.bmp").isNull());
    EXPECT_TRUE(ui::LoadSkinBitmap(dir, u"image\\missing.bmp").isNull());
}

TEST_F(SkinDialogTest, LoadSkinPaintsTheBackgroundAndCutsTheOutline) {
    WriteSkinImage(folder.path(), "image/bg.bmp", Filled(60, 40, kBlue));
    WriteSkinImage(folder.path(), "image/mask.bmp", LeftCutMask());
    // LoadSkin with the name w reads the section w_win, so the section name is the window name
    // followed by _win.
    WriteIni("[w_win]\nbackground=image\\bg.bmp\nmask=image\\mask.bmp\n");

    CSkinDialog dialog(129);
    dialog.resize(60, 40);
    dialog.LoadSkin(u"setting.ini", u"w");
    EXPECT_EQ(dialog.backgroundBitmap().size(), QSize(60, 40));
    EXPECT_TRUE(SameArea(dialog.mask(), QRegion(10, 0, 50, 40)));

    const QImage shot = dialog.grab().toImage();
    EXPECT_EQ(shot.pixelColor(30, 20), kBlue);
}

TEST_F(SkinDialogTest, MissingKeysFallBackToTheDefaultImageForBoth) {
    // The default serves as background and mask at once.
    WriteSkinImage(folder.path(), "image/background.bmp", LeftCutMask());
    // There is no w_win section, so neither key is found and both fall back to
    // image\background.bmp.
    WriteIni("[other_win]\nbackground=image\\nothing.bmp\n");

    CSkinDialog dialog(129);
    dialog.LoadSkin(u"setting.ini", u"w");
    EXPECT_EQ(dialog.backgroundBitmap().size(), QSize(60, 40));
    EXPECT_TRUE(SameArea(dialog.mask(), QRegion(10, 0, 50, 40)));
}

TEST_F(SkinDialogTest, AllMagentaMaskLeavesNothingOfTheWindow) {
    WriteSkinImage(folder.path(), "image/bg.bmp", Filled(60, 40, kBlue));
    WriteSkinImage(folder.path(), "image/mask.bmp", Filled(60, 40, kMagenta));
    WriteIni("[w_win]\nbackground=image\\bg.bmp\nmask=image\\mask.bmp\n");

    CSkinDialog dialog(129);
    dialog.resize(60, 40);
    dialog.LoadSkin(u"setting.ini", u"w");
    // In Qt an empty mask region means no mask at all. The test therefore expects a non-empty
    // region that covers none of dialog.rect().
    EXPECT_FALSE(dialog.mask().isEmpty());                           // a mask is set...
    EXPECT_TRUE(dialog.mask().intersected(dialog.rect()).isEmpty()); // ...and keeps nothing
}

TEST_F(SkinDialogTest, UnreadableMaskKeepsTheRectangularShape) {
    WriteSkinImage(folder.path(), "image/bg.bmp", Filled(60, 40, kBlue));
    // The text is longer than a header, unlike short.bmp in the first test, so it fails as
    // unreadable content rather than as a truncated file.
    folder.Write("image/mask.bmp", "not an image at all, but longer than its header");
    WriteIni("[w_win]\nbackground=image\\bg.bmp\nmask=image\\mask.bmp\n");

    CSkinDialog dialog(129);
    dialog.LoadSkin(u"setting.ini", u"w");
    EXPECT_TRUE(dialog.mask().isEmpty());
    // A null file name leaves the skin loaded just before unchanged, as the background size shows.
    dialog.LoadSkin(nullptr, u"w"); // no file: nothing happens
    EXPECT_EQ(dialog.backgroundBitmap().size(), QSize(60, 40));
}

TEST_F(SkinDialogTest, ButtonValuePlacesSkinsAndTipsTheButton) {
    const QColor cells[4] = {Qt::red, Qt::green, Qt::blue, Qt::gray};
    // Four 30 by 40 cells side by side, red, green, blue and gray, 120 pixels wide in all.
    WriteSkinImage(folder.path(), "image/b.bmp", skintest::Strip(30, 40, cells));
    WriteIni("[w_buttons]\n"
             "full=image\\b.bmp,提示文字,10,20,30,40,1\n"
             "gap=image\\b.bmp,,10,20,30,40,1\n"
             "long=image\\b.bmp," +
             std::string(190, 'x') + ",1,2,3,4,0\n");

    CSkinDialog dialog(129);
    CSkinButton button(&dialog);
    // A known starting geometry lets the first two calls prove that they change nothing.
    button.setGeometry(1, 2, 3, 4);

    dialog.ApplyButtonSkin(button, u"missing", u"setting.ini", u"w");
    EXPECT_EQ(button.geometry(), QRect(1, 2, 3, 4)); // a missing key changes nothing
    dialog.ApplyButtonSkin(button, u"full", nullptr, u"w");
    EXPECT_EQ(button.geometry(), QRect(1, 2, 3, 4)); // nor does a missing file name

    dialog.ApplyButtonSkin(button, u"full", u"setting.ini", u"w");
    EXPECT_EQ(button.geometry(), QRect(10, 20, 30, 40));
    EXPECT_EQ(button.toolTip(), QStringLiteral("提示文字"));
    EXPECT_EQ(button.border(), 1);
    EXPECT_EQ(button.cellImage(CSkinButton::NormalCell).size(), QSize(30, 40));
    // The normal cell is the second strip cell, which is green. Its bottom-right pixel at 29,39
    // would show another colour if the cut were shifted.
    EXPECT_EQ(button.cellImage(CSkinButton::NormalCell).pixelColor(29, 39), QColor(Qt::green));

    // An empty field shifts the rest forward.
    dialog.ApplyButtonSkin(button, u"gap", u"setting.ini", u"w");
    EXPECT_EQ(button.toolTip(), QStringLiteral("10"));
    // With the tip field empty, 10 becomes the tip and 20,30,40,1 the geometry. The missing
    // seventh field leaves the border at 0.
    EXPECT_EQ(button.geometry(), QRect(20, 30, 40, 1));
    EXPECT_EQ(button.border(), 0);

    // Values are cut to 127 characters: the numbers fall off.
    dialog.ApplyButtonSkin(button, u"long", u"setting.ini", u"w");
    EXPECT_EQ(button.toolTip(), QString(127 - 12, QLatin1Char('x')));
}

TEST_F(SkinDialogTest, EnterAndEscapeDoNothingAnywhereInTheWindow) {
    CSkinDialog dialog(129);
    auto* edit = new QLineEdit(&dialog);
    auto* button = new QPushButton(QStringLiteral("OK"), &dialog);
    button->setDefault(true);
    auto* skinButton = new CSkinButton(&dialog);
    edit->move(0, 0);
    button->move(0, 40);
    skinButton->setGeometry(0, 80, 30, 20);
    QSignalSpy defaultClicks(button, &QPushButton::clicked);
    QSignalSpy skinClicks(skinButton, &CSkinButton::clicked);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    // Focus changes and key clicks come only after the window is on screen, so the dialog gets
    // them as it would from a user.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // Return, Enter and Escape go to the edit, the default push button, the skin button and the
    // dialog itself in turn. None of them may close the dialog or click a button.
    for (QWidget* target : std::initializer_list<QWidget*>{edit, button, skinButton, &dialog}) {
        target->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(target, key);
    }
    // Ordinary keys sent after all that still reach the edit, which shows that only these three
    // keys are held back.
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QCoreApplication::processEvents();

    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(defaultClicks.count(), 0);
    EXPECT_EQ(skinClicks.count(), 0);
    EXPECT_EQ(edit->text(), QStringLiteral("ab")); // other keys still arrive
}

// The node list and the game list close on Escape, from whichever control has
// the focus, as their close buttons do; Enter stays swallowed.
TEST_F(SkinDialogTest, AWindowThatClosesOnEscapeEndsWithCancelFromAnyControl) {
    // Each pass builds a fresh dialog and gives the focus to the edit, the skin button or the
    // dialog itself.
    for (int focused = 0; focused < 3; ++focused) {
        CSkinDialog dialog(136);
        dialog.SetClosesOnEscape(true);
        auto* edit = new QLineEdit(&dialog);
        auto* skinButton = new CSkinButton(&dialog);
        skinButton->setGeometry(0, 80, 30, 20);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QWidget* target = std::initializer_list<QWidget*>{edit, skinButton, &dialog}.begin()[focused];
        target->setFocus();
        // Return is sent first, to show that it is still swallowed even though Escape now closes
        // the dialog.
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible()) << focused;
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible()) << focused;
        ASSERT_EQ(finished.count(), 1) << focused;
        // Escape ends the dialog exactly once, with the cancel result.
        EXPECT_EQ(dialog.result(), app::IDCANCEL);
    }
}

// Tab shows where the focus is: the skin button draws a focus mark when the
// focus came from the keyboard, not after a click.
TEST_F(SkinDialogTest, TabFocusShowsAMarkOnTheSkinButtonAClickDoesNot) {
    CSkinDialog dialog(129);
    auto* edit = new QLineEdit(&dialog);
    auto* skinButton = new CSkinButton(&dialog);
    skinButton->setGeometry(0, 80, 60, 24);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage unfocused = skinButton->grab().toImage();

    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(skinButton->hasFocus());
    EXPECT_TRUE(skinButton->showsFocusMark());
    EXPECT_NE(skinButton->grab().toImage(), unfocused) << "the mark is drawn";

    edit->setFocus();
    // Moving the focus to the edit first makes the click give the focus anew, this time by mouse.
    QTest::mouseClick(skinButton, Qt::LeftButton);
    ASSERT_TRUE(skinButton->hasFocus());
    EXPECT_FALSE(skinButton->showsFocusMark());
    EXPECT_EQ(skinButton->grab().toImage(), unfocused);
}
