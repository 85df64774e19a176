// Three optional callbacks through which an embedding program draws into the renderer's device:
// after the device exists, on every presented frame (after the video-interface image, before the
// overlay) and at shutdown. Process-wide; the renderer never resets them.
#pragma once

namespace brevin {
class RenderInterface;
class RenderDevice;
class RenderCommandList;
class RenderFramebuffer;
} // namespace brevin

namespace Zentro {

using RenderHookInit = void (*)(brevin::RenderInterface* renderInterface, brevin::RenderDevice* device);
using RenderHookDraw = void (*)(brevin::RenderCommandList* commandList, brevin::RenderFramebuffer* framebuffer);
using RenderHookDeinit = void (*)();

RenderHookInit GetRenderHookInit();
RenderHookDraw GetRenderHookDraw();
RenderHookDeinit GetRenderHookDeinit();
// Stores all three at once; a null pointer clears its hook.
void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit);

} // namespace Zentro
