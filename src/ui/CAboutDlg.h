#pragma once

#include <QDialog>

namespace ui {

// The about box: product and version, a legal notice and a link to the
// vendor's site. An ordinary dialog: Enter and Escape close it.
class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kLinkId = 1042;
    explicit CAboutDlg(QWidget* parent = nullptr);

    static QString VersionLine();
    static QString LinkTarget();
};

} // namespace ui
