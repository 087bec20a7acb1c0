/*
 * Checks three widgets of the client in a running Qt application: the web panel's navigation
 * against a local development service, the coloured label's painted pixels, and the about box's
 * labels and its ways of closing. Each test builds its widget alone and judges it by what it shows
 * or loads.
 */
#include "support/DevService.h"
#include "ui/CAboutDlg.h"
#include "ui/CColorStatic.h"
#include "ui/CHtmlWeb.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;

TEST(WebPanel, EmptyAddressShowsTheNewsPageOtherwiseTheAddress) {
    testsupport::DevService service;
    testsupport::DevOrigin origin(service.origin());
    CHtmlWeb view;
    view.resize(400, 200);
    view.show();
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    // An empty address loads the news page under the service's origin; the spy's first argument
    // reports whether loading succeeded.
    view.NavigateNews(u"");
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_TRUE(loaded.takeFirst().at(0).toBool());
    EXPECT_EQ(view.url().toString(),
              QString::fromStdString(service.origin() + "/news/rssnew.html"));
    EXPECT_EQ(view.title(), QString::fromUtf16(u"D7overe 新闻"));

    const std::string other = service.origin() + "/home/jszx.html";
    // Each byte is widened to one UTF-16 unit, so this round trip matches only for an ASCII
    // address.
    view.NavigateNews(std::u16string(other.begin(), other.end()));
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(view.url().toString(), QString::fromStdString(other));
}

TEST(ColorStatic, PaintsRedArialCentredOnTheFirstLine) {
    QWidget parent;
    parent.setStyleSheet("background: white");
    parent.resize(200, 40);
    CColorStatic label(&parent);
    label.setGeometry(0, 0, 200, 40);
    label.setText(QStringLiteral("2027-12-31"));
    EXPECT_EQ(&label.SetTextColour(QColor(255, 0, 0)), &label);
    // The font chosen for a 16-pixel cell must fit in that cell.
    EXPECT_EQ(label.fontHeight(), 16);
    QFont font = CColorStatic::ArialForCellHeight(16);
    EXPECT_LE(QFontMetrics(font).height(), 16);

    QImage image = label.grab().toImage();
    // Left starts at the width and right at -1, so the first red pixel sets both ends of the box.
    int left = image.width(), right = -1, bottom = -1, redPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 0 && pixel.red() > 128 && pixel.green() < 100 &&
                pixel.blue() < 100) {
                ++redPixels;
                left = std::min(left, x);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    // Requiring over 20 pixels keeps a stray reddish pixel from passing as text.
    ASSERT_GT(redPixels, 20);
    EXPECT_LE(bottom, 16);                                     // top-aligned: within the first line
    EXPECT_NEAR((left + right) / 2.0, image.width() / 2.0, 3); // centred horizontally
}

TEST(AboutBox, ShowsVersionLineAndClosesWithOkEnterAndEscape) {
    CAboutDlg box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Q7"));
    bool found = false;
    for (QLabel* label : box.findChildren<QLabel*>())
        found |= label->text() == QStringLiteral("D7overe  Version 3.0");
    EXPECT_TRUE(found);
    ASSERT_NE(box.findChild<QLabel*>("1042"), nullptr);
    EXPECT_TRUE(box.findChild<QLabel*>("1042")->text().contains(CAboutDlg::LinkTarget()));

    // Key 0 stands for clicking the button named "1"; the same box is shown again each round, so
    // each way must hide it.
    for (int key : {0, int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        box.show();
        // Activating the box lets the simulated keys reach it.
        QApplication::setActiveWindow(&box);
        if (key == 0)
            QTest::mouseClick(box.findChild<QPushButton*>("1"), Qt::LeftButton);
        else
            QTest::keyClick(&box, static_cast<Qt::Key>(key));
        EXPECT_FALSE(box.isVisible()) << key;
    }
}
