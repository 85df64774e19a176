// Values the front end publishes for the renderer (fog and detail scales, the video-interface
// filter, sky-dither reduction, post-processing, widescreen placement and the custom shader).
// One process-wide record: the front end's renderer context writes it, the renderer's fog,
// raster, framebuffer and video-interface code read it. Each number is loaded and stored
// atomically on its own; the shader path is guarded by the record's mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Zentro {

struct QuorixGraphicsControls {
    std::atomic<float> fogScale{1.0f};
    std::atomic<float> rasterDetailScale{1.0f};
    std::atomic<int32_t> viFilterOverride{0}; // 1 turns the video interface's filter 2 into 1
    std::atomic<float> viParameter{0.0f};
    std::atomic<float> skyDitherReduction{0.0f}; // 0 to 1
    std::atomic<int32_t> postProcessMode{0};     // 0 off, 1 scanlines, 2 CRT, 3 custom shader
    std::atomic<float> postProcessStrength{0.7f}; // 0 to 1
    std::atomic<int32_t> widescreen{0};           // 0 or 1
    std::atomic<float> framebufferScale{1.0f};
    std::atomic<float> framebufferInset{0.0f}; // the picture is scaled by 1 - 2 x inset
    std::mutex customShaderMutex;
    std::string customShaderPath; // without extension; empty: none. Guarded by customShaderMutex.

    std::string customShader() {
        std::lock_guard lock(customShaderMutex);
        return customShaderPath;
    }
    void setCustomShader(std::string path) {
        std::lock_guard lock(customShaderMutex);
        customShaderPath = std::move(path);
    }
};

// The process-wide record, made on first use.
QuorixGraphicsControls& quorixGraphicsControls();

} // namespace Zentro
