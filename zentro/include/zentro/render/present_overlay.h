// What the present thread draws over every presented frame: a user interface one thread builds
// while the present thread shows the frames before it. The present queue's inspector slot owns
// the overlay; the overlay host (overlay/inspector.h) is the one the renderer and the front end
// attach, and the core knows it only through this interface.
#pragma once

#include <mutex>

#include <brevin/brevin.h>

union SDL_Event;

namespace Zentro {

struct RenderWorker;

class PresentOverlay {
public:
    virtual ~PresentOverlay() = default;

    // UI thread: newFrame locks overlayMutex and endFrame unlocks it, so the present thread never
    // draws a frame that is being built.
    virtual void newFrame(RenderWorker* worker) = 0;
    virtual void endFrame() = 0;
    // Present thread: records the last finished UI frame into the list, inside the render pass of
    // the swap-chain framebuffer it has bound.
    virtual void draw(brevin::RenderCommandList* commandList) = 0;
    // SDL event thread, with overlayMutex held by the caller: true when the UI wants the event
    // for itself.
    virtual bool handleSdlEvent(const SDL_Event* event) = 0;

    std::mutex overlayMutex;
};

} // namespace Zentro
