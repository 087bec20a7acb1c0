#pragma once

#include <QWebEngineView>

#include <string>

namespace ui {

// The main window's news panel: a plain embedded web view.
class CHtmlWeb : public QWebEngineView {
    Q_OBJECT
  public:
    explicit CHtmlWeb(QWidget* parent = nullptr);

    // Shows `address`, or the news page when it is empty.
    void NavigateNews(const std::u16string& address);
};

} // namespace ui
