// The in-game overlay on the renderer: the overlay host (the inspector) is made when the overlay
// or a statistics window is wanted and released when neither is, one UI frame is built per
// screen update on the graphics thread, the present thread draws it, and the main thread feeds
// it SDL events while the overlay is shown.
#include <SDL2/SDL.h>

#include <cstdio>
#include <mutex>

#include "zentro/overlay/imgui_compat.h"
#include "quorix/graphics.h"
#include "quorix/platform.h"
#include "quorix/ui.h"
#include "runtime_ui_private.h"
#include "zentro/application/application.h"
#include "zentro/overlay/inspector.h"
#include "zentro/render/present_queue.h"

namespace quorix::ui {
namespace {

// The inspector the event path talks to; the present queue's slot owns it. Taken before the
// present queue's inspector mutex and before the inspector's own mutex.
std::mutex g_inspector_guard;
Zentro::PresentOverlay* g_inspector = nullptr;
// The host this overlay made itself (graphics thread). The renderer's developer key makes and
// removes a host of its own in the same slot, which the overlay draws into when shown but never
// releases: releasing it would close the developer's window at the next screen update.
Zentro::PresentOverlay* g_own = nullptr;
// The slot g_inspector was taken from: the developer key may empty it at any time (under its
// mutex), so the event path checks the slot before it offers a host anything.
Zentro::PresentQueue* g_queue = nullptr;

void EnableNavigation() {
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
}

bool SlotHoldsOwnInspector(Zentro::PresentQueue& queue) {
    std::lock_guard lock(queue.inspectorMutex);
    return queue.inspector != nullptr && queue.inspector.get() == g_own;
}

void Attach(const OverlayHost& host) {
    std::lock_guard guard(g_inspector_guard);
    std::lock_guard lock(host.presentQueue->inspectorMutex);
    g_queue = host.presentQueue;
    if (host.presentQueue->inspector != nullptr) {
        g_inspector = host.presentQueue->inspector.get();
        return;
    }
    auto inspector =
        std::make_unique<Zentro::Inspector>(host.device, host.swapChain, host.graphicsAPI, quorix::platform::sdl_window());
    inspector->setIniPath(config_directory() / "quorix-m-ui.ini");
    g_inspector = inspector.get();
    g_own = inspector.get();
    host.presentQueue->inspector = std::move(inspector);
    ConfigureUiFont();
    EnableNavigation();
    fprintf(stderr, "[ui] in-game Quorix-M overlay attached (F1/Escape)\n");
}

} // namespace

void DrawOverlayOn(const OverlayHost& host) {
    if (host.presentQueue == nullptr || host.worker == nullptr) return;
    const bool visible = overlay_visible();
    const quorix::graphics::Settings settings = quorix::graphics::settings();
    if (!visible && !settings.performance_overlay && !settings.interpolation_overlay) {
        if (SlotHoldsOwnInspector(*host.presentQueue)) DetachOverlayFrom(host.presentQueue);
        return;
    }
    // Makes a host when the slot is empty, else takes the one there (it may be a new one the
    // developer key made since the last update).
    if (host.device != nullptr && host.swapChain != nullptr) Attach(host);
    // The slot is changed on this thread and by the renderer's developer key (main thread): a
    // host of the overlay's own stays while this frame is built; one the developer key made and
    // removes meanwhile would not (the two windows are not meant to be open at once).
    Zentro::PresentOverlay* inspector = nullptr;
    {
        std::lock_guard lock(host.presentQueue->inspectorMutex);
        inspector = host.presentQueue->inspector.get();
    }
    if (inspector == nullptr) return;
    {
        // Held gamepad keys are written by the event path under the same mutex.
        std::lock_guard lock(inspector->overlayMutex);
        quorix::imgui_compat::ApplyGamepadNavigation();
    }
    inspector->newFrame(host.worker);
    ApplyStyle();
    EnableNavigation();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (visible) {
        DrawOverlayWindow(display.x, display.y);
    } else {
        DrawStatisticsWindow(display.x, settings.performance_overlay, settings.interpolation_overlay);
    }
    inspector->endFrame();
}

void DetachOverlayFrom(Zentro::PresentQueue* presentQueue) {
    std::lock_guard guard(g_inspector_guard);
    g_inspector = nullptr;
    g_own = nullptr;
    g_queue = nullptr;
    if (presentQueue == nullptr) return;
    std::lock_guard lock(presentQueue->inspectorMutex);
    presentQueue->inspector.reset();
}

bool RouteEventToOverlay(SDL_Event* event) {
    std::lock_guard guard(g_inspector_guard);
    if (g_inspector == nullptr || g_queue == nullptr) return false;
    // The slot's mutex keeps the host alive while the event is offered.
    std::lock_guard slot(g_queue->inspectorMutex);
    if (g_queue->inspector.get() != g_inspector) {
        g_inspector = nullptr;
        return false;
    }
    std::lock_guard lock(g_inspector->overlayMutex);
    bool used = false;
    if (event->type == SDL_CONTROLLERBUTTONDOWN || event->type == SDL_CONTROLLERBUTTONUP) {
        used = FeedGamepadNavigationEvent(*event);
    }
    return g_inspector->handleSdlEvent(event) || used;
}

void draw(Zentro::Application& app) {
    OverlayHost host;
    host.device = app.device.get();
    host.swapChain = app.swapChain.get();
    host.graphicsAPI = app.chosenGraphicsAPI;
    host.presentQueue = app.presentQueue.get();
    host.worker = app.textureDirectWorker.get();
    DrawOverlayOn(host);
}

void detach(Zentro::Application& app) { DetachOverlayFrom(app.presentQueue.get()); }

} // namespace quorix::ui
