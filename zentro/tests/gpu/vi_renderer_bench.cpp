// The video interface's pass on its own: a rendered target at the scale a window asks (the
// smallest whole multiple of 240 lines that covers its height) drawn onto a picture of the
// window's size, per filter, with the console's gamma off and on, for the program's first window
// (1440 x 900) and a small one (640 x 480). Each iteration records, submits and waits for one
// pass, as the present thread does once per present; on the software driver this pass is most of
// a present's cost.
#include <benchmark/benchmark.h>

#include "bench_device.h"
#include "zentro/framebuffers/render_target.h"
#include "zentro/render/vi.h"
#include "zentro/render/vi_renderer.h"

namespace {

using namespace Zentro;

// The output of a window `height` lines high, 1440 x 900 or 640 x 480.
struct Window {
    uint32_t width, height, scale;
};
Window windowOf(int64_t height) { return height == 900 ? Window{1440, 900, 4} : Window{640, 480, 2}; }

// A 320 x 240 16-bit picture at 0x100000 in the console's standard mode; `gamma` sets the gamma bit.
VI standardVI(bool gamma) {
    VI vi;
    vi.status = 2 | (gamma ? 1u << 3 : 0u);
    vi.origin = 0x100000 + 640;
    vi.width = 320;
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

// The screen pixels the pass shades: its scissor on the output.
int64_t shaded(const VI& vi, const Window& window) {
    brevin::RenderViewport viewport;
    brevin::RenderRect scissor;
    VIRenderer::getViewportAndScissor(window.width, window.height, vi, {float(window.scale), float(window.scale)}, 1, true,
                                      viewport, scissor);
    return int64_t(scissor.right - scissor.left) * int64_t(scissor.bottom - scissor.top);
}

// arg 0: the filter (0 nearest, 1 linear, 2 pixel; 3 draws no picture, only the clear, the
// pass's cost without its shading); arg 1: the gamma bit; arg 2: the window's height.
void VideoInterfacePass(benchmark::State& state) {
    bench::BenchDevice& d = bench::benchDevice();
    const VI vi = standardVI(state.range(1) != 0);
    const Window window = windowOf(state.range(2));
    RenderTarget target(0x100000, FramebufferType::Color, brevin::RenderMultisampling(), false);
    target.resize(d.worker.get(), 320 * window.scale, 240 * window.scale);
    {
        RenderWorkerExecution execution(d.worker.get());
        target.clearColorTarget(d.worker.get());
    }
    auto output = d.device->createTexture(
        brevin::RenderTextureDesc::ColorTarget(window.width, window.height, brevin::RenderFormat::B8G8R8A8_UNORM));
    const brevin::RenderTexture* attachments[] = {output.get()};
    brevin::RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = d.device->createFramebuffer(framebufferDesc);
    VIRenderer renderer;
    for (auto _ : state) {
        RenderWorkerExecution execution(d.worker.get());
        brevin::RenderCommandList* list = d.worker->commandList.get();
        const brevin::RenderTextureBarrier barriers[] = {{output.get(), brevin::RenderTextureLayout::COLOR_WRITE},
                                                         {target.getResolvedTexture(), brevin::RenderTextureLayout::SHADER_READ}};
        list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, brevin::RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
        VIRenderer::RenderParams params;
        params.device = d.device.get();
        params.commandList = list;
        params.texture = target.getResolvedTexture();
        params.shaderLibrary = d.library.get();
        params.resolutionScale = {float(window.scale), float(window.scale)};
        params.textureWidth = target.width;
        params.textureHeight = target.height;
        params.filtering = uint32_t(state.range(0));
        params.vi = &vi;
        params.removeBlackBorders = true;
        params.outputWidth = window.width;
        params.outputHeight = window.height;
        if (state.range(0) != 3) renderer.render(params);
    }
    state.counters["shaded pixels"] = state.range(0) != 3 ? double(shaded(vi, window)) : 0.0;
}

} // namespace

BENCHMARK(VideoInterfacePass)
    ->ArgNames({"filter", "gamma", "window"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {900, 480}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
