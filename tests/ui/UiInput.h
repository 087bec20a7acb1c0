#pragma once

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

namespace uitest {

// Types `text` into `edit` as a user would: key by key, Chinese through the
// input method as a user's input method commits it.
inline void TypeInto(QLineEdit& edit, const QString& text) {
    edit.setFocus();
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(&edit, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(&edit, &commit);
        }
    }
}

} // namespace uitest
