/*
 * Checks the standard buttons' texts after loading the translations, and that web engine info
 * notes are turned off.
 */
#include "ui/ChineseTranslations.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace ui;

TEST(ChineseTexts, StandardButtonsReadChineseAndWebEngineNotesAreOff) {
    ASSERT_TRUE(LoadChineseTranslations(*QCoreApplication::instance()));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("D7overe"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));

    SilenceWebEngineNotes();
    QLoggingCategory webEngine("qt.webenginecontext");
    EXPECT_FALSE(webEngine.isInfoEnabled());
    // The application is shared by every test in the process, so the rules are emptied again.
    QLoggingCategory::setFilterRules(QString());
}
