/*
 * Tests CSkinButton by drawing it from a generated strip of four 100 x 20 cells, ordered pressed,
 * normal, hover and disabled. The fixture writes that strip into the program folder, skins a
 * button in a shown window, and reads back one pixel of the button's rendering to tell which cell
 * or edge is drawn. From those pixels the tests follow the look through hover, press, drag-out,
 * focus loss and disabling. They also check the bevelled border, what is drawn when cells or the
 * whole image are missing, how check boxes and radios keep their state across groups, and how the
 * tooltip text is replaced.
 */
#include "SkinFixture.h"
#include "UiWait.h"

#include "app/ProgramPaths.h"
#include "support/TempFolder.h"
#include "ui/CSkinButton.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

using ui::CSkinButton;

namespace {

// Four distinct colours, so one pixel identifies the cell; cells[] at 393 lays them out in this
// order.
const QColor kPressed(200, 40, 40);
const QColor kNormal(40, 160, 60);
const QColor kHover(40, 80, 200);
const QColor kDisabled(128, 128, 128);
// kInside is the centre of the 100 x 20 button; kOutside lies 50 pixels beyond its right edge.
const QPoint kInside(50, 10);
const QPoint kOutside(150, 10);

// A 100 x 20 button skinned from a 400-pixel strip, shown in a window.
class SkinButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const QColor cells[4] = {kPressed, kNormal, kHover, kDisabled};
        skintest::WriteSkinImage(folder.path(), "image/strip.bmp", skintest::Strip(100, 20, cells));
        window.resize(300, 100);
        button = new CSkinButton(&window);
        button->setGeometry(10, 10, 100, 20);
        // The strip is named relative to the program folder the fixture filled; the last argument
        // is the border width, 0 here.
        button->SetSkinStrip(app::ProgramDir(), u"image\\strip.bmp", 100, 20, 0);
        window.show();
        // Grabs and pointer events before the window is exposed would not reflect a shown button.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // grab renders the button into an image, so the colour at a point shows which strip cell or
    // edge is drawn there.
    QColor Shown(QPoint at = kInside) const { return button->grab().toImage().pixelColor(at); }

    // Moves the pointer onto the button from elsewhere in the window (a move to
    // where the pointer already is would not be reported).
    void PointAtButton() {
        // The point (250, 80) lies outside the button, which spans (10, 10) to (110, 30) in the
        // window, so the next move is a real entry.
        QTest::mouseMove(&window, QPoint(250, 80));
        QTest::mouseMove(button, kInside);
    }

    testsupport::ProgramFolder folder;
    QWidget window;
    CSkinButton* button = nullptr;
};

// lightnessF runs from 0 to 1, so comparing two edge pixels tells a raised bevel from a sunken
// one.
double Lightness(const QColor& colour) {
    return colour.lightnessF();
}

} // namespace

TEST_F(SkinButtonTest, EachStateShowsItsCellOfTheStrip) {
    EXPECT_EQ(Shown(), kNormal);
    PointAtButton();
    EXPECT_TRUE(button->hovered());
    EXPECT_EQ(Shown(), kHover);
    QTest::mousePress(button, Qt::LeftButton, {}, kInside);
    // While pressed, the pressed cell shows instead of the hover cell.
    EXPECT_FALSE(button->hovered()); // a press ends the hover look
    EXPECT_EQ(Shown(), kPressed);
    QTest::mouseRelease(button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(Shown(), kNormal);
    button->setEnabled(false);
    EXPECT_EQ(Shown(), kDisabled);
}

TEST_F(SkinButtonTest, HoverEndsWhenThePointerLeaves) {
    PointAtButton();
    ASSERT_TRUE(button->hovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->hovered());
    EXPECT_EQ(Shown(), kNormal);
}

TEST_F(SkinButtonTest, PushedLookFollowsThePointerAndReleaseOutsideSendsNoClick) {
    QSignalSpy clicks(button, &CSkinButton::clicked);
    QTest::mousePress(button, Qt::LeftButton, {}, kInside);
    EXPECT_TRUE(button->pressedByMouse());
    // Dragging off the held button lifts it to the normal look without ending the press; dragging
    // back pushes it down again.
    QTest::mouseMove(button, kOutside);
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(Shown(), kNormal);
    QTest::mouseMove(button, kInside);
    EXPECT_TRUE(button->isDown());
    EXPECT_EQ(Shown(), kPressed);
    QTest::mouseMove(button, kOutside);
    QTest::mouseRelease(button, Qt::LeftButton, {}, kOutside);
    EXPECT_FALSE(button->pressedByMouse());
    // Releasing outside the button ends the press without a click; the press and release inside
    // that follow do count as one.
    EXPECT_EQ(clicks.count(), 0);

    QTest::mousePress(button, Qt::LeftButton, {}, kInside);
    QTest::mouseRelease(button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(SkinButtonTest, DoubleClickCountsAsASecondPress) {
    QSignalSpy presses(button, &CSkinButton::pressed);
    QSignalSpy clicks(button, &CSkinButton::clicked);
    QTest::mousePress(button, Qt::LeftButton, {}, kInside);
    QTest::mouseRelease(button, Qt::LeftButton, {}, kInside);
    // The second press of a double click arrives as a double-click event; counting it as a press
    // gives two presses and two clicks.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(kInside),
                            button->mapToGlobal(QPointF(kInside)), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(button, &doubleClick);
    QTest::mouseRelease(button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(presses.count(), 2);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(SkinButtonTest, LosingTheFocusWhileHeldEndsThePress) {
    QTest::mousePress(button, Qt::LeftButton, {}, kInside);
    ASSERT_TRUE(button->isDown());
    QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
    // A focus change while the mouse is held clears both the press and the down state.
    QApplication::sendEvent(button, &focusOut);
    EXPECT_FALSE(button->pressedByMouse());
    EXPECT_FALSE(button->isDown());
}

TEST_F(SkinButtonTest, BorderDrawsARaisedEdgeAndASunkenOneWhilePushed) {
    const QPoint topLeft(0, 0);
    const QPoint bottomRight(99, 19);
    EXPECT_EQ(Shown(topLeft), kNormal); // border 0: the image reaches the corner

    // With a border of 1 the corner pixel becomes an edge: it is lighter at the top left than at
    // the bottom right when raised, and the reverse when pushed at 500.
    button->SetSkinStrip(app::ProgramDir(), u"image\\strip.bmp", 100, 20, 1);
    EXPECT_NE(Shown(topLeft), kNormal);
    EXPECT_GT(Lightness(Shown(topLeft)), Lightness(Shown(bottomRight)));
    EXPECT_EQ(Shown(), kNormal); // the inside stays the image

    QTest::mousePress(button, Qt::LeftButton, {}, kInside);
    EXPECT_LT(Lightness(Shown(topLeft)), Lightness(Shown(bottomRight)));
    EXPECT_EQ(Shown(), kPressed);
    QTest::mouseRelease(button, Qt::LeftButton, {}, kInside);

    // The border is a 16-bit signed value: 65536 is 0.
    button->SetSkinStrip(app::ProgramDir(), u"image\\strip.bmp", 100, 20, 65536);
    EXPECT_EQ(button->border(), 0);
    EXPECT_EQ(Shown(topLeft), kNormal);
}

TEST_F(SkinButtonTest, MissingOrNarrowStripsFallBackToPlainLooks) {
    const QColor face = button->palette().color(QPalette::Button);
    const QColor cells[4] = {kPressed, kNormal, kHover, kDisabled};
    // Only the pressed and normal cells exist.
    skintest::WriteSkinImage(folder.path(), "image/narrow.bmp",
                             skintest::Strip(100, 20, cells).copy(0, 0, 200, 20));
    button->SetSkinStrip(app::ProgramDir(), u"image\\narrow.bmp", 100, 20, 0);
    EXPECT_EQ(Shown(), kNormal);
    PointAtButton();
    EXPECT_TRUE(button->hovered());
    EXPECT_EQ(Shown(), kNormal); // no hover cell: the normal one
    button->setEnabled(false);
    // face was read from the palette at 511, before any fallback was drawn.
    EXPECT_EQ(Shown(), face); // no disabled cell: the button face

    button->setEnabled(true);
    button->SetSkinStrip(app::ProgramDir(), u"image\\missing.bmp", 100, 20, 0);
    EXPECT_EQ(Shown(), face);
}

TEST_F(SkinButtonTest, CheckKindsKeepTheirMarkAndRadiosUncheckTheirGroup) {
    button->SetCheck(true);
    // SetCheck has no effect on a push button.
    EXPECT_FALSE(button->GetCheck()); // a push button is never checked

    CSkinButton box(&window, CSkinButton::Kind::CheckBox);
    box.setGeometry(0, 40, 100, 20);
    box.show();
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(box.GetCheck());
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(box.GetCheck());
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(5, 5));
    // Releasing at x = 150, outside the 100-wide box, does not toggle it.
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(150, 5)); // released elsewhere
    EXPECT_FALSE(box.GetCheck());
    box.setFocus();
    // Space toggles the box only while it has focus, which is why setFocus comes first.
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_TRUE(box.GetCheck());

    CSkinButton first(&window, CSkinButton::Kind::RadioButton);
    CSkinButton second(&window, CSkinButton::Kind::RadioButton);
    CSkinButton otherGroup(&window, CSkinButton::Kind::RadioButton);
    // Only otherGroup is moved to dialog group 1; first, second and box keep the group they were
    // created in.
    otherGroup.SetDialogGroup(1);
    first.SetCheck(true);
    otherGroup.SetCheck(true);
    // Lets queued events from the two SetCheck calls run before second is clicked.
    QCoreApplication::processEvents();
    second.setGeometry(0, 70, 100, 20);
    second.show();
    QTest::mouseClick(&second, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(&second, Qt::LeftButton, {}, QPoint(5, 5)); // a radio stays checked
    EXPECT_TRUE(second.GetCheck());
    // first is unchecked some time after the click, so the test waits for it instead of reading it
    // at once.
    EXPECT_TRUE(uitest::WaitUntil([&] { return !first.GetCheck(); }));
    EXPECT_FALSE(box.GetCheck()); // same group: the uncheck reaches every control in it
    // A radio in another group keeps its check.
    EXPECT_TRUE(otherGroup.GetCheck());
}

TEST_F(SkinButtonTest, OneToolTipWhoseTextCanChange) {
    auto showTip = [this] {
        // Sending a ToolTip help event makes the button show its tip now, without waiting for the
        // pointer to rest.
        QHelpEvent help(QEvent::ToolTip, kInside, button->mapToGlobal(kInside));
        QApplication::sendEvent(button, &help);
    };
    button->SetToolTipText(u"第一");
    showTip();
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("第一"));
    // A new text replaces the old one in the tip the button has, also while
    // that tip is up.
    button->SetToolTipText(u"第二");
    EXPECT_EQ(button->toolTip(), QStringLiteral("第二"));
    showTip();
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("第二"));
    // Hiding the tip keeps it from staying up into later tests.
    QToolTip::hideText();
}
