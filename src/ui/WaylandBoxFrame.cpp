#include "ui/WaylandBoxFrame.h"

#include "ui/WindowSystem.h"

#include <QEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace ui {
namespace {

// A border over the whole box that lets every click through to what is under
// it, and a press on the box itself (not taken by a control) that starts the
// compositor's move.
class BoxFrame : public QFrame {
  public:
    explicit BoxFrame(QWidget& box) : QFrame(&box) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(box.rect());
        raise();
        box.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWidget* box = parentWidget();
        if (watched != box)
            return false;
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(box->rect());
            break;
        case QEvent::ChildAdded:
            raise(); // stays above controls the box adds later
            break;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                box->windowHandle() != nullptr)
                return box->windowHandle()->startSystemMove();
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

bool FrameBoxForWayland(QWidget& box) {
    if (!OnWayland())
        return false;
    box.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    new BoxFrame(box);
    return true;
}

} // namespace ui
