#pragma once

#include <string>

// The user's session bus as the program may use it.
namespace platform {

// What D-Bus clients fall back on without an address: the bus socket in the
// user's runtime folder, or else starting a bus of their own ("autolaunch",
// a dbus-launch and dbus-daemon pair that outlives the program).
//
// Names the session bus the program uses: DBUS_SESSION_BUS_ADDRESS when it is
// set, else the runtime folder's "bus" socket when there is one, else an
// address that leads nowhere, so that no bus is started on the user's behalf
// (the tray then falls back as it does without a tray host). Returns the
// address now in DBUS_SESSION_BUS_ADDRESS.
std::string SettleSessionBusAddress();

// The address set when the user has no session bus.
inline constexpr const char* kNoSessionBus = "unix:path=/nonexistent/d7overe-no-session-bus";

} // namespace platform
