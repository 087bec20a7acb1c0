// A program of the desktop tests that stands in for a Wayland launcher (a
// dock, a shell's search): a small window of its own on the compositor it is
// started on. When the user clicks it (the test clicks through the outer X
// server), it asks the compositor for an activation token for that click, as a
// launcher does before it starts a program, and prints it:
//
//   shown            the window is on the desktop
//   token <token>    the token for the last click
//   token-failed     the compositor has no xdg_activation_v1
//
// It keeps its window (and so the keyboard focus the token depends on on
// mutter) until its standard input ends or says "quit".
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 100;
// Opaque green: easy to find in a photograph of the desktop.
constexpr uint32_t kFill = 0xff20c040;
constexpr uint32_t kLeftButton = 0x110; // BTN_LEFT

struct Launcher {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    xdg_activation_v1* activation = nullptr;
    wl_surface* surface = nullptr;
    wl_buffer* buffer = nullptr;
    bool shown = false;
    bool running = true;
};

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

wl_buffer* FilledBuffer(wl_shm* shm) {
    const int stride = kWidth * 4;
    const int size = stride * kHeight;
    const int fd = memfd_create("launcher", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0)
        return nullptr;
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto* words = static_cast<uint32_t*>(pixels);
    for (int i = 0; i < kWidth * kHeight; ++i)
        words[i] = kFill;
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, stride, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

void TokenDone(void*, xdg_activation_token_v1* token, const char* text) {
    Say(std::string("token ") + text);
    xdg_activation_token_v1_destroy(token);
}
const xdg_activation_token_v1_listener kTokenListener = {TokenDone};

// The launcher's part of starting a program: a token naming this click on
// this window, which the program hands to the window it wants in front.
void AskForToken(Launcher& launcher, uint32_t serial) {
    if (launcher.activation == nullptr) {
        Say("token-failed");
        return;
    }
    xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(launcher.activation);
    xdg_activation_token_v1_add_listener(token, &kTokenListener, nullptr);
    xdg_activation_token_v1_set_serial(token, serial, launcher.seat);
    xdg_activation_token_v1_set_surface(token, launcher.surface);
    xdg_activation_token_v1_set_app_id(token, "com.d7overe.D7overe");
    xdg_activation_token_v1_commit(token);
}

void PointerEnter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void PointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void PointerButton(void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t button,
                   uint32_t state) {
    if (button == kLeftButton && state == WL_POINTER_BUTTON_STATE_PRESSED)
        AskForToken(*static_cast<Launcher*>(data), serial);
}
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
// The events of a version 1 pointer; later ones are never sent to it.
wl_pointer_listener MakePointerListener() {
    wl_pointer_listener listener{};
    listener.enter = PointerEnter;
    listener.leave = PointerLeave;
    listener.motion = PointerMotion;
    listener.button = PointerButton;
    listener.axis = PointerAxis;
    return listener;
}
const wl_pointer_listener kPointerListener = MakePointerListener();

void SeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
    auto& launcher = *static_cast<Launcher*>(data);
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) != 0 && launcher.pointer == nullptr) {
        launcher.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(launcher.pointer, &kPointerListener, &launcher);
    }
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {SeatCapabilities, SeatName};

void ShellPing(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener kShellListener = {ShellPing};

void SurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    auto& launcher = *static_cast<Launcher*>(data);
    xdg_surface_ack_configure(surface, serial);
    wl_surface_attach(launcher.surface, launcher.buffer, 0, 0);
    wl_surface_damage(launcher.surface, 0, 0, kWidth, kHeight);
    wl_surface_commit(launcher.surface);
    if (!launcher.shown) {
        launcher.shown = true;
        Say("shown");
    }
}
const xdg_surface_listener kSurfaceListener = {SurfaceConfigure};

void ToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void ToplevelClose(void* data, xdg_toplevel*) { static_cast<Launcher*>(data)->running = false; }
// The events of a version 1 toplevel.
xdg_toplevel_listener MakeToplevelListener() {
    xdg_toplevel_listener listener{};
    listener.configure = ToplevelConfigure;
    listener.close = ToplevelClose;
    return listener;
}
const xdg_toplevel_listener kToplevelListener = MakeToplevelListener();

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t) {
    auto& launcher = *static_cast<Launcher*>(data);
    const auto bind = [&](const wl_interface* kind, uint32_t version) {
        return wl_registry_bind(registry, name, kind, version);
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        launcher.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        launcher.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        launcher.shell = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(launcher.shell, &kShellListener, &launcher);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && launcher.seat == nullptr) {
        // Version 1: the pointer sends only the events handled here.
        launcher.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
        wl_seat_add_listener(launcher.seat, &kSeatListener, &launcher);
    } else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        launcher.activation =
            static_cast<xdg_activation_v1*>(bind(&xdg_activation_v1_interface, 1));
    }
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

// True while standard input has not ended or said "quit".
bool ReadCommand() {
    char line[64];
    return std::fgets(line, sizeof line, stdin) != nullptr && std::strncmp(line, "quit", 4) != 0;
}

} // namespace

int main() {
    Launcher launcher;
    launcher.display = wl_display_connect(nullptr);
    if (launcher.display == nullptr) {
        std::fprintf(stderr, "no Wayland display\n");
        return 2;
    }
    wl_registry* registry = wl_display_get_registry(launcher.display);
    wl_registry_add_listener(registry, &kRegistryListener, &launcher);
    wl_display_roundtrip(launcher.display);
    if (launcher.compositor == nullptr || launcher.shm == nullptr || launcher.shell == nullptr ||
        launcher.seat == nullptr) {
        std::fprintf(stderr, "the compositor lacks a global this program needs\n");
        return 2;
    }
    launcher.buffer = FilledBuffer(launcher.shm);
    launcher.surface = wl_compositor_create_surface(launcher.compositor);
    xdg_surface* shellSurface = xdg_wm_base_get_xdg_surface(launcher.shell, launcher.surface);
    xdg_surface_add_listener(shellSurface, &kSurfaceListener, &launcher);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shellSurface);
    xdg_toplevel_add_listener(toplevel, &kToplevelListener, &launcher);
    xdg_toplevel_set_title(toplevel, "launcher");
    xdg_toplevel_set_app_id(toplevel, "launcher");
    wl_surface_commit(launcher.surface);

    pollfd watched[2] = {{wl_display_get_fd(launcher.display), POLLIN, 0}, {0, POLLIN, 0}};
    while (launcher.running) {
        wl_display_flush(launcher.display);
        if (poll(watched, 2, -1) < 0)
            break;
        if ((watched[0].revents & POLLIN) != 0 && wl_display_dispatch(launcher.display) < 0)
            break;
        if ((watched[0].revents & (POLLERR | POLLHUP)) != 0)
            break;
        if ((watched[1].revents & (POLLIN | POLLHUP)) != 0 && !ReadCommand())
            break;
    }
    wl_display_disconnect(launcher.display);
    return 0;
}
