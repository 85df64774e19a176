// One workload of raw-triangle draws drawn through the framebuffer renderer with uber or
// specialised raster pipelines, read back from the colour target. Shared by the raster tests
// and benchmarks: each draw is a rectangle of console pixels made of two triangles, with its
// combiner, other modes, constant colours, shade, depth and up to two textured tiles whose
// decoded textures the caller makes directly.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <brevin/brevin.h>

#include "texture_readback.h"
#include "zentro/framebuffers/render_target.h"
#include "zentro/framebuffers/render_target_manager.h"
#include "zentro/render/framebuffer_renderer.h"
#include "zentro/render/workload.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro::testing {

// One combiner cycle: sub-A, sub-B, multiply and add inputs for colour and alpha.
struct CombinerCycle {
    uint32_t a = 8, b = 8, c = 16, d = 7;     // colour; the defaults give 0
    uint32_t aa = 7, ab = 7, ac = 7, ad = 7;  // alpha; the defaults give 0
};

// The two combiner words as the set-combine command carries them (first word with its opcode).
inline void combinerWords(const CombinerCycle& c0, const CombinerCycle& c1, uint32_t& ccL, uint32_t& ccH) {
    ccL = 0xFC000000u | (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c;
    ccH = (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ac << 18) | (c0.d << 15) | (c0.ab << 12) | (c0.ad << 9) |
          (c1.d << 6) | (c1.ab << 3) | c1.ad;
}

struct RasterTile {
    int32_t slot = -1; // texture slot; -1 without texture
    uint32_t width = 8, height = 8;
    uint32_t masks = 3, maskt = 3; // mask codes (size 1 << mask)
    uint32_t cms = 0, cmt = 0;
    // A texture of the frame's texture cache instead of a slot: its TMEM hash, and how the tile
    // reads TMEM (format, size, row bytes, start byte, palette; raw TMEM or decoded).
    uint64_t hash = 0;
    uint32_t fmt = 0, siz = 3, stride = 0, address = 0, palette = 0;
    bool rawTMEM = false;
};

struct RasterDraw {
    uint32_t ccL = 0, ccH = 0, omL = 0, omH = 0, flags = 0;
    float prim[4]{}, env[4]{}, fog[4]{}, blend[4]{}, shade[4]{};
    float primLod = 0.0f;
    int32_t x0 = 0, y0 = 0, x1 = 8, y1 = 8; // console pixels, right and bottom exclusive
    float z = 0.0f;
    float texcoordScale = 1.0f; // texels per pixel
    RasterTile tiles[2];
    uint32_t fillColor = 0;     // fill mode: the RGBA32 colour cleared
    // More quads in the same draw: copy q is moved right by q x quadStep pixels, wrapping at
    // the target's width.
    uint32_t quads = 1;
    int32_t quadStep = 0;
    // A texture rectangle instead of two triangles: placed by its console rectangle alone, as the
    // display processor's rectangles are, reading from texel (rectS, rectT) at its top-left pixel
    // and stepping rectDsdx and rectDtdy texels a pixel (negative to read backwards).
    bool rectangle = false;
    float rectS = 0.0f, rectT = 0.0f, rectDsdx = 1.0f, rectDtdy = 1.0f;
};

class RasterFrame {
public:
    // `scale` target pixels a console pixel each way: the targets are that much larger.
    RasterFrame(brevin::RenderDevice* device, RenderWorker* worker, ShaderLibrary* library, uint32_t width,
                uint32_t height, uint32_t compileThreads = 2, float scale = 1.0f)
        : device(device), worker(worker), library(library), width(width), height(height), scale(scale),
          targetWidth(uint32_t(std::lround(float(width) * scale))), targetHeight(uint32_t(std::lround(float(height) * scale))),
          color(1, FramebufferType::Color, brevin::RenderMultisampling(), false),
          depth(2, FramebufferType::Depth, brevin::RenderMultisampling(), false), framebuffers(device),
          cache(compileThreads, 2), drawUploader(device), tileUploader(device) {
        cache.setup(device, brevin::RenderShaderFormat::SPIRV, library, brevin::RenderMultisampling());
        cache.getGPUShaderUber()->waitForPipelineCreation();
        renderer = std::make_unique<FramebufferRenderer>(worker, false, 0, library);
        color.resolutionScale = depth.resolutionScale = {scale, scale};
        color.resize(worker, targetWidth, targetHeight);
        depth.resize(worker, targetWidth, targetHeight);
        const RenderFramebufferKey key{RenderTargetKey(1, width, 3, FramebufferType::Color),
                                       RenderTargetKey(2, width, 2, FramebufferType::Depth), 0};
        storage = framebuffers.get(key, &color, &depth);
        workload.begin(0);
    }

    ~RasterFrame() {
        renderer.reset();
        textures.clear();
    }

    // A decoded RGBA8 texture in the next texture slot.
    int32_t addTexture(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
        auto texture = device->createTexture(brevin::RenderTextureDesc::Texture2D(w, h, 1, brevin::RenderFormat::R8G8B8A8_UNORM));
        auto staging = device->createBuffer(brevin::RenderBufferDesc::UploadBuffer(rgba.size()));
        std::memcpy(staging->map(), rgba.data(), rgba.size());
        staging->unmap();
        {
            RenderWorkerExecution execution(worker);
            brevin::RenderCommandList* list = worker->commandList.get();
            const brevin::RenderTextureBarrier toCopy{texture.get(), brevin::RenderTextureLayout::COPY_DEST};
            list->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list->copyTextureRegion(brevin::RenderTextureCopyLocation::Subresource(texture.get()),
                                    brevin::RenderTextureCopyLocation::PlacedFootprint(staging.get(), w, h, 1, w));
            const brevin::RenderTextureBarrier toRead{texture.get(), brevin::RenderTextureLayout::SHADER_READ};
            list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        }
        const int32_t slot = int32_t(textures.size());
        textures.push_back(std::move(texture));
        return slot;
    }

    // Appends one draw (two triangles, or a clear in fill mode) to the frame's only pair.
    void add(const RasterDraw& draw) {
        DrawData& data = workload.drawData;
        if (workload.fbPairCount == 0) {
            workload.addFramebufferPair(0x100000, 0, 3, uint16_t(width), 0x200000);
            FramebufferPair& pair = workload.fbPairs[0];
            pair.scissorRect = FixedRect(0, 0, int32_t(width) * 4, int32_t(height) * 4);
        }
        FramebufferPair& pair = workload.fbPairs[0];
        const Projection::Type type = draw.rectangle ? Projection::Type::Rectangle : Projection::Type::Triangle;
        if (!pair.inProjection(0, type)) {
            pair.changeProjection(0, type);
            pair.projections[pair.projectionCount - 1].rect = pair.scissorRect;
        }
        GameCall call;
        DrawCall& d = call.callDesc;
        d.rect = FixedRect(draw.x0 * 4, draw.y0 * 4, draw.x1 * 4, draw.y1 * 4);
        d.scissorRect = pair.scissorRect;
        d.otherModeL = draw.omL;
        d.otherModeH = draw.omH;
        d.colorCombinerL = draw.ccL;
        d.colorCombinerH = draw.ccH;
        d.fillColor = draw.fillColor;
        call.shaderDesc = {draw.ccL, draw.ccH, draw.omL, draw.omH, draw.flags};
        call.rawIndexStart = uint32_t(data.rectPositions.size() / 4);
        if (draw.rectangle) {
            // The unit square's corners; the rectangle's texture coordinates at its edges.
            const float s0 = draw.rectS, t0 = draw.rectT;
            const float s1 = s0 + draw.rectDsdx * float(draw.x1 - draw.x0), t1 = t0 + draw.rectDtdy * float(draw.y1 - draw.y0);
            const float corners[6][4] = {{-1, 1, s0, t0}, {1, 1, s1, t0}, {-1, -1, s0, t1},
                                         {1, -1, s1, t1}, {1, 1, s1, t0}, {-1, -1, s0, t1}};
            for (const auto& c : corners) {
                data.rectPositions.insert(data.rectPositions.end(), {c[0], c[1], draw.z, 1.0f});
                data.rectTexcoords.insert(data.rectTexcoords.end(), {c[2], c[3]});
                data.rectColors.insert(data.rectColors.end(), draw.shade, draw.shade + 4);
            }
            d.triangleCount = 2;
            d.rectDsdx = int16_t(std::lround(draw.rectDsdx * 1024.0f));
            d.rectDtdy = int16_t(std::lround(draw.rectDtdy * 1024.0f));
            call.shaderDesc.flags |= 1u;
        } else if (d.cycleType() != DrawCall::kFillCycle) {
            // Corners a quarter pixel up and left keep every edge off the pixel centres.
            for (uint32_t q = 0; q < draw.quads; q++) {
                const int32_t dx = int32_t((int64_t(q) * draw.quadStep) % int64_t(width));
                const float x0 = float(draw.x0 + dx) - 0.25f, y0 = float(draw.y0) - 0.25f;
                const float x1 = float(draw.x1 + dx) - 0.25f, y1 = float(draw.y1) - 0.25f;
                const float s1 = float(draw.x1 - draw.x0) * draw.texcoordScale;
                const float t1 = float(draw.y1 - draw.y0) * draw.texcoordScale;
                const float corners[6][4] = {{x0, y0, 0, 0}, {x1, y0, s1, 0}, {x0, y1, 0, t1},
                                             {x1, y0, s1, 0}, {x1, y1, s1, t1}, {x0, y1, 0, t1}};
                for (const auto& c : corners) {
                    data.rectPositions.insert(data.rectPositions.end(), {c[0], c[1], draw.z, 1.0f});
                    data.rectTexcoords.insert(data.rectTexcoords.end(), {c[2], c[3]});
                    data.rectColors.insert(data.rectColors.end(), draw.shade, draw.shade + 4);
                }
            }
            d.triangleCount = 2 * draw.quads;
        }
        d.tileIndex = uint32_t(data.rdpTiles.size());
        for (const RasterTile& t : draw.tiles) {
            if (t.slot < 0 && t.hash == 0) {
                continue;
            }
            interop::RDPTile tile;
            tile.fmt = t.hash != 0 ? t.fmt : 0;
            tile.siz = t.hash != 0 ? t.siz : 3;
            tile.stride = t.hash != 0 ? t.stride : t.width * 4;
            tile.address = t.address;
            tile.palette = t.palette;
            tile.masks = t.masks == 0 ? 0 : 1u << t.masks;
            tile.maskt = t.maskt == 0 ? 0 : 1u << t.maskt;
            tile.shifts = 1.0f;
            tile.shiftt = 1.0f;
            tile.lrs = float((t.width - 1) * 4);
            tile.lrt = float((t.height - 1) * 4);
            tile.cms = t.cms | (t.masks == 0 ? 2u : 0u);
            tile.cmt = t.cmt | (t.maskt == 0 ? 2u : 0u);
            data.rdpTiles.push_back(tile);
            interop::GPUTile gpu;
            gpu.textureIndex = uint32_t(std::max(t.slot, 0));
            gpu.tcScale = {1.0f, 1.0f};
            gpu.ulScale = {1.0f, 1.0f};
            gpu.texelMask = {0xFFFFFFFFu, 0xFFFFFFFFu};
            gpu.textureDimensions = {float(t.width), float(t.height), 1.0f};
            data.gpuTiles.push_back(gpu);
            DrawCallTile callTile;
            callTile.tmemHashOrID = t.hash;
            callTile.loaded = t.hash != 0 ? 1 : 0;
            callTile.valid = 1;
            callTile.rawTMEM = t.rawTMEM ? 1 : 0;
            data.callTiles.push_back(callTile);
            d.tileCount++;
        }
        interop::RDPParams params;
        params.primColor = {draw.prim[0], draw.prim[1], draw.prim[2], draw.prim[3]};
        params.primLOD[0] = draw.primLod;
        params.envColor = {draw.env[0], draw.env[1], draw.env[2], draw.env[3]};
        params.fogColor = {draw.fog[0], draw.fog[1], draw.fog[2], draw.fog[3]};
        params.blendColor = {draw.blend[0], draw.blend[1], draw.blend[2], draw.blend[3]};
        data.rdpParams.push_back(params);
        data.renderParams.push_back({call.shaderDesc.ccL, call.shaderDesc.ccH, call.shaderDesc.omL,
                                     call.shaderDesc.omH, call.shaderDesc.flags});
        pair.addGameCall(call);
    }

    // Every description of the frame that is not a fill, submitted to the shader cache, then
    // waits for their compilation.
    void compileSpecialised() {
        for (const ShaderDescription& d : descriptions()) {
            cache.submit(d);
        }
        cache.waitForQueue();
    }

    std::vector<ShaderDescription> descriptions() const {
        std::vector<ShaderDescription> out;
        const FramebufferPair& pair = workload.fbPairs[0];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            for (uint32_t g = 0; g < pair.projections[j].gameCallCount; g++) {
                const GameCall& call = pair.projections[j].gameCalls[g];
                if (call.callDesc.cycleType() != DrawCall::kFillCycle) {
                    out.push_back(call.shaderDesc);
                }
            }
        }
        return out;
    }

    // Draws the frame into the cleared targets and returns the colour target's RGBA8 pixels.
    std::vector<uint8_t> render(bool ubershadersOnly, const float clearColor[4]) {
        recordAndSubmit(ubershadersOnly, clearColor);
        return readColor();
    }

    void recordAndSubmit(bool ubershadersOnly, const float clearColor[4]) {
        DrawData& data = workload.drawData;
        workload.resetDrawDataRanges();
        workload.updateDrawDataRanges();
        workload.uploadDrawData(worker, &drawUploader);
        if (textureCache != nullptr) {
            renderer->updateTextureCache(textureCache);
        } else {
            TextureMapView view;
            view.slotCount = uint32_t(textures.size());
            view.globalVersion = 1;
            for (size_t i = 0; i < textures.size(); i++) {
                view.versions.push_back(1);
                view.textures.push_back({textures[i].get(), nullptr, true});
                view.replacementTextures.push_back(i < replacements.size() ? replacements[i] : nullptr);
            }
            renderer->updateTextureCache(view);
        }
        renderer->resetFramebuffers(worker, viewUbershaders, 1.0f, brevin::RenderMultisampling());
        const FramebufferRenderer::DrawParams params = drawParams(ubershadersOnly);
        renderer->addFramebuffer(params);
        if (textureCache != nullptr) {
            renderer->createGPUTiles(data.callTiles.data(), uint32_t(data.callTiles.size()), data.gpuTiles.data(),
                                     nullptr, textureCache, 1);
        }
        std::vector<BufferUploader::Upload> tileUploads;
        tileUploads.push_back({data.gpuTiles.data(), 0, data.gpuTiles.size(), sizeof(interop::GPUTile),
                               brevin::RenderBufferUsage::STORAGE, {}, &workload.drawBuffers.pairs[DrawBuffers::GPUTiles]});
        tileUploader.submit(worker, tileUploads);
        renderer->endFramebuffers(worker, &workload.drawBuffers, &workload.outputBuffers);
        {
            RenderWorkerExecution execution(worker);
            brevin::RenderCommandList* list = worker->commandList.get();
            const brevin::RenderTextureBarrier toWrite[] = {
                {color.texture.get(), brevin::RenderTextureLayout::COLOR_WRITE},
                {depth.texture.get(), brevin::RenderTextureLayout::DEPTH_WRITE}};
            list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, toWrite, 2);
            list->setFramebuffer(storage->framebuffer.get());
            list->clearColor(0, {clearColor[0], clearColor[1], clearColor[2], clearColor[3]});
            list->clearDepthStencil(true, false, 1.0f, 0);
            renderer->recordSetup(worker, {&drawUploader, &tileUploader}, nullptr, nullptr, &workload.outputBuffers);
            renderer->recordFramebuffer(worker, 0);
            renderer->waitForUploaders();
        }
        renderer->advanceFrame();
    }

    // The pair's drawing parameters at the frame's scale and the source aspect.
    FramebufferRenderer::DrawParams drawParams(bool ubershadersOnly) {
        FramebufferRenderer::DrawParams params;
        params.worker = worker;
        params.framebufferStorage = storage;
        params.workload = &workload;
        params.fbPairIndex = 0;
        params.fbWidth = width;
        params.targetWidth = targetWidth;
        params.targetHeight = targetHeight;
        params.rasterShaderCache = &cache;
        params.resolutionScale = {scale, scale};
        params.ubershadersOnly = ubershadersOnly;
        return params;
    }

    std::vector<uint8_t> readColor() {
        return readTexturePixels(device, worker, color.texture.get(), targetWidth, targetHeight);
    }

    brevin::RenderDevice* device;
    RenderWorker* worker;
    ShaderLibrary* library;
    uint32_t width;
    uint32_t height;
    float scale;
    uint32_t targetWidth, targetHeight;
    RenderTarget color;
    RenderTarget depth;
    RenderFramebufferManager framebuffers;
    RenderFramebufferStorage* storage = nullptr;
    RasterShaderCache cache;
    BufferUploader drawUploader;
    BufferUploader tileUploader;
    std::unique_ptr<FramebufferRenderer> renderer;
    Workload workload;
    std::vector<std::unique_ptr<brevin::RenderTexture>> textures;
    TextureCache* textureCache = nullptr; // when set, textures and GPU tiles come from it
    bool viewUbershaders = false;         // the "Ubershaders Visible" debug option
    std::vector<brevin::RenderTexture*> replacements; // per slot: its replacement image, if any
};

} // namespace Zentro::testing
