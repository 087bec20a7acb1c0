#pragma once

// Where the tunnel stands, as the main window and the tray icon show it.
namespace core {

enum class TunnelState {
    Disconnected, // no tunnel: never dialled, or hung up by the user
    Connecting,   // a dial is in progress
    Connected,
    Dropped,    // the tunnel ended without our hang-up
    Redialling, // waiting to dial the dropped node again, or dialling it
};

} // namespace core
