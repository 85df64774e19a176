/*
 * Holds one process-wide set of init, draw and deinit hooks; SetRenderHooks replaces all three
 * together and each getter returns whatever was last set, null before any call.
 */
#include "zentro/application/render_hooks.h"

namespace Zentro {
namespace {

RenderHookInit g_init = nullptr;
RenderHookDraw g_draw = nullptr;
RenderHookDeinit g_deinit = nullptr;

} // namespace

RenderHookInit GetRenderHookInit() { return g_init; }
RenderHookDraw GetRenderHookDraw() { return g_draw; }
RenderHookDeinit GetRenderHookDeinit() { return g_deinit; }

void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit) {
    g_init = init;
    g_draw = draw;
    g_deinit = deinit;
}

} // namespace Zentro
