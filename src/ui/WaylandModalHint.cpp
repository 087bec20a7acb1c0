#include "ui/WaylandModalHint.h"

#include "ui/WindowSystem.h"

#include "gtk-shell-client-protocol.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <QtGui/qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>

namespace ui {
namespace {

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t) {
    if (std::strcmp(interface, gtk_shell1_interface.name) == 0)
        *static_cast<gtk_shell1**>(data) =
            static_cast<gtk_shell1*>(wl_registry_bind(registry, name, &gtk_shell1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// The compositor's gtk_shell1 on `display`, or null. The registry is read on a
// queue of its own, so that nothing of Qt's is dispatched here.
gtk_shell1* FindGtkShell(wl_display* display) {
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    gtk_shell1* shell = nullptr;
    wl_registry_add_listener(registry, &kRegistryListener, &shell);
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapped);
    if (shell != nullptr)
        // Its events (and its surfaces') go to Qt's queue, which drops what
        // has no listener; ours would keep them unread.
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(shell), nullptr);
    wl_event_queue_destroy(queue);
    return shell;
}

// Marks modal windows with a parent as they first show. Qt makes the
// window's toplevel when it shows and sends it the first picture after the
// compositor's first configure, which it reports as the first expose: the
// mark goes out between the two, before mutter places the window.
class ModalMarker : public QObject {
  public:
    ModalMarker(wl_display* display, gtk_shell1* shell)
        : QObject(qApp), display_(display), shell_(shell) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Expose || !watched->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        if (window->modality() == Qt::NonModal || window->transientParent() == nullptr ||
            !window->isExposed() || window->property(kMarked).toBool())
            return false;
        // Once a window: the compositor refuses a second gtk_surface for one surface.
        window->setProperty(kMarked, true);
        auto* surface = static_cast<wl_surface*>(
            QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", window));
        if (surface == nullptr)
            return false;
        gtk_surface1* gtkSurface = gtk_shell1_get_gtk_surface(shell_, surface);
        gtk_surface1_set_modal(gtkSurface);
        wl_display_flush(display_);
        // The compositor keeps the mark with the surface; the client needs no handle.
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(gtkSurface));
        return false;
    }

  private:
    static constexpr const char* kMarked = "d7MarkedModalForCompositor";
    wl_display* display_;
    gtk_shell1* shell_;
};

} // namespace

void MarkModalWindowsForCompositor() {
    static bool installed = false;
    if (installed || !OnWayland())
        return;
    installed = true;
    auto* display = static_cast<wl_display*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    if (display == nullptr)
        return;
    if (gtk_shell1* shell = FindGtkShell(display))
        qApp->installEventFilter(new ModalMarker(display, shell));
}

} // namespace ui
