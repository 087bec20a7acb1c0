#pragma once

namespace ui {

// Handles every event waiting for the user-interface thread, so that a text
// just set shows at once even inside a long handler. Clicks and worker
// messages waiting in the queue run inside it.
void PumpPendingMessages();

} // namespace ui
