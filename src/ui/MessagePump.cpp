/*
 * Hands control to Qt's event processing until pending events are handled.
 */
#include "ui/MessagePump.h"

#include <QCoreApplication>

namespace ui {

void PumpPendingMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace ui
