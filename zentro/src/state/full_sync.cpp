// The frame end: the RDP's full sync closes the workload the display lists recorded into, works
// out every game call's shader description, index bases and extra parameters, prepares its
// textures, and hands the workload to the render thread before the next one begins.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cmath>
#include <unordered_set>

#include "zentro/interpreter/interpreter.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/state/state.h"
#include "zentro/textures/texture_cache.h"

namespace Zentro {

namespace {

constexpr const char* kWarningClampS =
    "Texture tile #%u: The tile uses horizontal clamp, but the left coordinate is a higher value than the right "
    "coordinate. Only one column of pixels can be used.";
constexpr const char* kWarningClampT =
    "Texture tile #%u: The tile uses vertical clamp, but the top coordinate is a higher value than the bottom "
    "coordinate. Only one row of pixels can be used.";
constexpr const char* kWarningTooBig =
    "Texture tile #%u: The tile can sample more bytes than what TMEM can hold due to using a big mask or big clamp "
    "coordinates. Unable to provide a fast path for texture sampling.";
constexpr const char* kWarningBlender =
    "Unable to provide a fast rendering path for blender with non-standard behavior. The render mode might not be "
    "intentional.";

// Texels really sampled along one axis from the recorded coordinate bounds (in texels before the
// shift), limited by the clamp range and the mask.
int64_t sampledExtent(int32_t minC, int32_t maxC, float shiftScale, uint16_t ul, uint16_t lr, uint8_t mask,
                      uint8_t cm) {
    // With no recorded coordinates (maxC below minC), the bounds start open, and only clamp and
    // mask limit them.
    int64_t start = INT_MIN;
    int64_t end = INT_MAX;
    if (maxC >= minC) {
        // Recorded bounds are scaled by the shift and made relative to the whole-texel uls.
        // Example: min 10, max 70, scale 0.5 and uls 8 give start 3 and end 33.
        end = int64_t(std::ceil(float(maxC) * shiftScale)) - ul / 4;
        start = int64_t(std::trunc(float(minC) * shiftScale)) - ul / 4;
    }
    // Clamping or unmasked axes cap the end at the clamp range and raise the start to 0.
    if ((cm & 2U) != 0 || mask == 0) {
        end = std::min<int64_t>(end, (int64_t(lr) - int64_t(ul) + 3) >> 2);
        start = std::max<int64_t>(start, 0);
    }
    if (mask != 0) {
        const int64_t masked = int64_t(1) << std::min<uint8_t>(mask, 15);
        // A negative start means sampling wraps below the origin, so the whole mask is counted.
        // Otherwise the mask caps the end.
        return start >= 0 ? std::min(masked, end) : masked;
    }
    return end;
}

// The raw-TMEM rule of draw-call recording: a tile whose sampled rows need more bytes than its
// half of TMEM holds is sampled from TMEM as it is.
bool needsRawTMEM(const LoadTile& t, uint32_t width, uint32_t height, bool tlut) {
    const bool rgba32 = t.fmt == 0 && t.siz == 3;
    // Same rule as at recording, computed in 64 bits so large sizes can't wrap.
    const uint64_t bytes = (uint64_t(height) - 1) * t.line * 8 + ((uint64_t(width) << std::min<uint8_t>(t.siz, 2)) >> 1);
    return bytes > ((tlut || rgba32) ? 2048U : 4096U);
}

void warnTile(Workload& work, const char* format, uint32_t index) {
    CommandWarning warning = CommandWarning::format(format, index);
    warning.kind = CommandWarning::Kind::TextureTile;
    warning.indices[0] = index;
    work.commandWarnings.push_back(std::move(warning));
}

void refineTiles(State& state, Workload& work) {
    DrawData& data = work.drawData;
    const bool developer = state.developerMode();
    // The tile's index here also selects its GPU tile and appears in its warnings.
    for (uint32_t i = 0; i < data.callTiles.size(); ++i) {
        DrawCallTile& tile = data.callTiles[i];
        if (tile.valid == 0) {
            continue;
        }
        const LoadTile& t = tile.tile;
        if (developer) {
            // A clamping axis whose lower-right is below its upper-left is warned about in
            // developer mode only.
            if (((t.cms & 2U) != 0 || t.masks == 0) && t.lrs < t.uls) {
                warnTile(work, kWarningClampS, i);
            }
            if (((t.cmt & 2U) != 0 || t.maskt == 0) && t.lrt < t.ult) {
                warnTile(work, kWarningClampT, i);
            }
        }
        // Only tiles that use a copy or raw TMEM are refined.
        if (tile.tileCopyUsed == 0 && tile.rawTMEM == 0) {
            continue;
        }
        // Shift scales come from the matching GPU tile, or 1 when there is none.
        const float scaleS = i < data.rdpTiles.size() ? data.rdpTiles[i].shifts : 1.0f;
        const float scaleT = i < data.rdpTiles.size() ? data.rdpTiles[i].shiftt : 1.0f;
        const int64_t width = sampledExtent(tile.minS, tile.maxS, scaleS, t.uls, t.lrs, t.masks, t.cms);
        const int64_t height = sampledExtent(tile.minT, tile.maxT, scaleT, t.ult, t.lrt, t.maskt, t.cmt);
        if (tile.tileCopyUsed != 0) {
            // A copy that covers what is really sampled keeps being used and needs no raw TMEM. A
            // copy that is too small is dropped, and the tile falls back to TMEM.
            if (int64_t(tile.tileCopyWidth) >= width && int64_t(tile.tileCopyHeight) >= height) {
                tile.rawTMEM = 0;
                continue;
            }
            tile.tileCopyUsed = 0;
        }
        // Raw tiles with a recorded size above 4096 on either axis take the sampled extent,
        // clamped to 16 bits, and the raw rule is checked again.
        if (tile.rawTMEM != 0 && (tile.sampleWidth > 4096 || tile.sampleHeight > 4096)) {
            tile.sampleWidth = uint16_t(std::clamp<int64_t>(width, 0, 0xFFFF));
            tile.sampleHeight = uint16_t(std::clamp<int64_t>(height, 0, 0xFFFF));
            tile.rawTMEM = needsRawTMEM(t, tile.sampleWidth, tile.sampleHeight, tile.tlut != 0) ? 1 : 0;
        }
        if (tile.rawTMEM != 0 && developer) {
            warnTile(work, kWarningTooBig, i);
        }
    }
}

uint32_t forcedBilinear(const State& state, const DrawCall& call) {
    // Without a user configuration, three-point filtering counts as on.
    const bool threePoint = state.ext.userConfig == nullptr || state.ext.userConfig->threePointFiltering;
    // extendedFlags bits 1-2: value 2 always forces bilinear, value 1 forces it when three-point
    // filtering is off or otherModeH bits 12-13 equal 2, and other values force it only when
    // three-point filtering is off.
    switch ((call.extendedFlags >> 1) & 3U) {
    case 2: return 1;
    case 1: return (!threePoint || ((call.otherModeH >> 12) & 3U) == 2) ? 1 : 0;
    default: return threePoint ? 0 : 1;
    }
}

uint32_t upscaleBit(const State& state, const DrawCall& call, bool rectangle) {
    // Non-rectangle calls, and calls with extendedFlags bit 0 set, are always upscaled.
    if (!rectangle || (call.extendedFlags & 1U) != 0) {
        return 1;
    }
    // Without a user configuration, only scaled rectangles are upscaled.
    const auto mode = state.ext.userConfig != nullptr ? state.ext.userConfig->upscale2D
                                                      : UserConfiguration::Upscale2D::ScaledOnly;
    switch (mode) {
    case UserConfiguration::Upscale2D::All: return 1;
    case UserConfiguration::Upscale2D::ScaledOnly: return call.identityRectScale() ? 0 : 1;
    default: return 0;
    }
}

// Bits 7, 8, 9-16 and 19-26 from the call's tiles; marks the pair when a tile samples a region
// of a framebuffer that was not copied.
uint32_t tileFlags(const DrawData& data, const DrawCall& call, FramebufferPair& pair) {
    uint32_t flags = 0;
    const uint32_t first = call.tileIndex;
    // The count is clamped to the GPU tiles left after first, so a first index past the end gives
    // 0. Example: 10 tiles, first 9 and tileCount 2 give 1.
    const uint32_t count = std::min<uint32_t>(call.tileCount, uint32_t(data.rdpTiles.size()) - std::min<uint32_t>(first, uint32_t(data.rdpTiles.size())));
    for (uint32_t i = 0; i < count && first + i < data.callTiles.size(); ++i) {
        const DrawCallTile& tile = data.callTiles[first + i];
        if (tile.rawTMEM != 0) {
            flags |= 1U << 8;
        }
        // A tile that needs a sync but isn't served by a copy marks its pair's framebuffer as
        // changed.
        if (tile.syncRequired != 0 && tile.tileCopyUsed == 0) {
            pair.framebufferChanged = true;
        }
    }
    if (count == 0) {
        return flags;
    }
    const interop::RDPTile& t0 = data.rdpTiles[first];
    // cms goes in bits 0-1 and cmt in bits 2-3 of each four-bit address field.
    auto addressBits = [](const interop::RDPTile& t) { return (t.cms & 3U) | ((t.cmt & 3U) << 2); };
    const bool lod = (call.otherModeH & (1U << 16)) != 0;
    // With LOD on, every level must match tile 0's addressing, format and size, or only bit 7 is
    // added. When they match, tile 0 fills both slots.
    if (lod && count > 1) {
        for (uint32_t i = 1; i < count; ++i) {
            const interop::RDPTile& t = data.rdpTiles[first + i];
            if (t.cms != t0.cms || t.cmt != t0.cmt || t.fmt != t0.fmt || t.siz != t0.siz) {
                return flags | (1U << 7);
            }
        }
        return flags | (addressBits(t0) << 9) | (addressBits(t0) << 13) | ((t0.nativeSampler & 15U) << 19) |
               ((t0.nativeSampler & 15U) << 23);
    }
    // A single tile fills both slots.
    const interop::RDPTile& t1 = count > 1 ? data.rdpTiles[first + 1] : t0;
    return flags | (addressBits(t0) << 9) | (addressBits(t1) << 13) | ((t0.nativeSampler & 15U) << 19) |
           ((t1.nativeSampler & 15U) << 23);
}

void describeGameCalls(State& state, Workload& work) {
    DrawData& data = work.drawData;
    const bool developer = state.developerMode();
    const bool hdr = state.ext.shaderLibrary != nullptr && state.ext.shaderLibrary->usesHDR;
    const bool scaleLOD = state.enhancementConfig().texturesScaleLOD;
    // Index bases continue from the ranges' begin: viewport calls count from the face-index range,
    // and others from a quarter of the rect-position range's begin.
    uint32_t viewportIndex = uint32_t(work.drawRanges[FaceIndicesSlot].begin);
    uint32_t rasterIndex = uint32_t(work.drawRanges[RectPositionsSlot].begin / 4);
    for (uint32_t p = 0; p < work.fbPairCount; ++p) {
        FramebufferPair& pair = work.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; ++j) {
            Projection& projection = pair.projections[j];
            const bool viewport = projection.usesViewport();
            for (uint32_t k = 0; k < projection.gameCallCount; ++k) {
                GameCall& game = projection.gameCalls[k];
                const DrawCall& call = game.callDesc;
                // Defaults for each call. applyPresets later sets the real interpolation value.
                game.fillColorOverride = 0;
                game.interpolationEnabled = 1;
                if (viewport) {
                    // Three indices per triangle. Example: calls with 4 and then 6 triangles start
                    // at base and base + 12.
                    game.indexStart = viewportIndex;
                    viewportIndex += 3 * call.triangleCount;
                } else {
                    game.rawIndexStart = rasterIndex;
                    rasterIndex += 3 * call.triangleCount;
                }

                ShaderDescription& desc = game.shaderDesc;
                desc = ShaderDescription{call.colorCombinerL, call.colorCombinerH, call.otherModeL, call.otherModeH, 0};
                uint32_t flags = 0;
                if (projection.type == Projection::Type::Rectangle) {
                    flags |= 1U;
                }
                bool nonStandard = false;
                // Bits 5-6 hold the blender fast-path code.
                flags |= State::blenderFastPath(call.otherModeL, call.otherModeH, nonStandard) << 5;
                if (nonStandard && developer) {
                    CommandWarning warning = CommandWarning::format("%s", kWarningBlender);
                    warning.kind = CommandWarning::Kind::DrawCall;
                    warning.indices[0] = p;
                    warning.indices[1] = j;
                    warning.indices[2] = k;
                    work.commandWarnings.push_back(std::move(warning));
                }
                flags |= forcedBilinear(state, call) << 4;
                bool texel0 = false, texel1 = false;
                combinerTexelUse(call.colorCombinerL, call.colorCombinerH, call.otherModeH, texel0, texel1);
                flags |= (texel0 ? 1U : 0U) << 17;
                flags |= (texel1 ? 1U : 0U) << 18;
                flags |= (hdr ? 1U : 0U) << 29;
                // The top two bits carry the sample count flag.
                flags |= (state.sampleCountFlag & 3U) << 30;
                const bool lod = (call.otherModeH & (1U << 16)) != 0;
                if (lod && (scaleLOD || (call.extendedFlags & 8U) != 0)) {
                    flags |= 1U << 28;
                }
                flags |= upscaleBit(state, call, projection.type == Projection::Type::Rectangle) << 27;
                if (viewport) {
                    // Viewport calls take bits 1-3 from the RSP masks captured at flush. Other
                    // calls always set bits 1 and 3.
                    flags |= (call.noN != 0 ? 1U : 0U) << 1;
                    flags |= ((call.geometryMode & call.cullBothMask) != 0 ? 1U : 0U) << 2;
                    flags |= ((call.geometryMode & call.shadingSmoothMask) != 0 ? 1U : 0U) << 3;
                } else {
                    flags |= (1U << 1) | (1U << 3);
                }
                flags |= tileFlags(data, call, pair);
                desc.flags = flags;
                // Fill-cycle calls aren't submitted for compilation.
                if (call.cycleType() != DrawCall::kFillCycle && state.ext.rasterShaderCache != nullptr) {
                    // Compiled in the background; the frame never waits for it.
                    state.ext.rasterShaderCache->submit(desc);
                }

                interop::RDPParams params;
                params.primColor = call.primColor;
                std::copy(std::begin(call.primLOD), std::end(call.primLOD), params.primLOD);
                std::copy(std::begin(call.primDepth), std::end(call.primDepth), params.primDepth);
                params.envColor = call.envColor;
                params.fogColor = call.fogColor;
                params.blendColor = call.blendColor;
                std::copy(call.key, call.key + 3, params.keyCenter);
                std::copy(call.key + 3, call.key + 6, params.keyScale);
                std::copy(std::begin(call.convert), std::end(call.convert), params.convertK);
                // rdpParams and renderParams get one entry per game call, in walk order.
                data.rdpParams.push_back(params);
                data.renderParams.push_back(interop::RenderParams{desc.ccL, desc.ccH, desc.omL, desc.omH, desc.flags});
            }
        }
    }
}

// The VIs kept by the history, newest first.
template <typename F>
bool forEachHistoryVI(const VIHistory& history, F&& visit) {
    for (int32_t n = 0; n < 3; ++n) {
        // Steps back from viIndex modulo 3, kept non-negative. Example: viIndex 0 visits 0, 2, 1.
        const int32_t index = ((history.viIndex - n) % 3 + 3) % 3;
        if (visit(history.entries[index].vi)) {
            return true;
        }
    }
    return false;
}

bool pairShownBy(const FramebufferPair& pair, const VI& vi) {
    // A pair counts as shown when the VI's address, width and size all match its color image.
    return vi.fbAddress() == pair.colorAddress && vi.fbSize().x == pair.colorWidth && vi.fbSiz() == pair.colorSiz;
}

} // namespace

uint32_t State::blenderFastPath(uint32_t otherModeL, uint32_t otherModeH, bool& nonStandard) {
    nonStandard = false;
    // Two-bit blender fields, with the first cycle in the upper bits of each pair.
    const uint32_t P0 = (otherModeL >> 30) & 3U, P1 = (otherModeL >> 28) & 3U;
    const uint32_t A0 = (otherModeL >> 26) & 3U, A1 = (otherModeL >> 24) & 3U;
    const uint32_t M0 = (otherModeL >> 22) & 3U, M1 = (otherModeL >> 20) & 3U;
    const uint32_t B0 = (otherModeL >> 18) & 3U, B1 = (otherModeL >> 16) & 3U;
    const bool forceBlend = (otherModeL & DrawCall::kForceBlendBit) != 0;
    const uint32_t cycleType = (otherModeH >> 20) & 3U;
    const bool pass0 = A0 == 3 || B0 == 3 || (B0 == 0 && M0 == P0);
    const bool odd0 = !pass0 && B0 != 0;
    const bool mem0 = M0 == 1 || P0 == 1;
    const bool blend1 = (B1 != 0 || M1 != P1) && A1 != 3 && (B1 == 1 || B1 == 2);
    const bool mem1 = P1 == 1 || M1 == 1;
    // One cycle with force blend never gets a fast path. It is flagged only when an odd first
    // cycle also reads memory.
    if (cycleType == 0 && forceBlend) {
        nonStandard = odd0 && mem0;
        return 0;
    }
    // Other cycle types, and one cycle without force blend, return 0 unflagged.
    if (cycleType != 1) {
        return 0;
    }
    // Two cycles: the second only blends with FORCE_BL; without it just the first is examined.
    const bool examined = forceBlend ? ((!odd0 && ((mem0 && !pass0) || (blend1 && mem1))) ||
                                        (odd0 && (mem0 || (blend1 && mem1))))
                                     : false;
    // Without force blend, examined is always false, so this branch decides the two-cycle case.
    if (!forceBlend) {
        nonStandard = odd0 && mem0;
        return 0;
    }
    if (!examined) {
        return 0;
    }
    // Both cycles read memory as M with every other input at 0: code 1.
    if (P0 == 0 && M0 == 1 && M1 == 1 && A0 == 0 && A1 == 0 && B0 == 0 && B1 == 0 && P1 == 0) {
        return 1;
    }
    // Same layout but with a nonzero alpha select in either cycle: code 2.
    if (P0 == 0 && M0 == 1 && M1 == 1 && P1 == 0 && B0 == 0 && B1 == 0 && (A0 != 0 || A1 != 0)) {
        return 2;
    }
    // Any other examined two-cycle mode is flagged as non-standard.
    nonStandard = true;
    return 0;
}

void State::fullSync() {
    Workload* work = workload();
    if (work == nullptr) {
        return;
    }
    // 1-2: close the last pair; operations still waiting get a pair of their own.
    if (drawCall.triangleCount > 0) {
        // Flushing first puts the last call into the pair that is about to be submitted.
        flush();
    }
    submitFramebufferPair(FramebufferPair::FlushReason::AllDisplayListsProcessed);
    if (hasFramebufferOperationsPending()) {
        // When nothing was recorded, a pair is made from the current color image so the pending
        // operations have a place to go.
        if (work->fbPairCount == 0) {
            work->addFramebufferPair(rdp->colorImage.address, rdp->colorImage.fmt, rdp->colorImage.siz,
                                     rdp->colorImage.width, rdp->depthImageAddress);
        }
        flushFramebufferOperations(work->fbPairs[work->currentFramebufferPairIndex()]);
    }

    // 3: the frame's settings.
    std::atomic_ref<float>(work->ditherNoiseStrength).store(extended.ditherNoiseStrength);
    work->texcoordWrapSize[0] = extended.texcoordWrapPoint[0];
    work->texcoordWrapSize[1] = extended.texcoordWrapPoint[1];
    // renderToRAM 0xFF defers to the emulator configuration.
    const bool renderToRAM =
        extended.renderToRAM == 0xFF ? emulatorConfig().framebufferRenderToRAM : extended.renderToRAM != 0;

    // 4-6: tiles, descriptions, the GPU tile array.
    refineTiles(*this, *work);
    describeGameCalls(*this, *work);
    // One GPU tile per call tile.
    work->drawData.gpuTiles.resize(work->drawData.callTiles.size());

    // 7: draw data to the GPU.
    work->updateDrawDataRanges();
    // Draw data and transforms are uploaded only when the worker and both uploaders exist.
    // Transforms are uploaded as 64-byte entries.
    if (ext.framebufferWorker != nullptr && ext.drawDataUploader != nullptr && ext.transformUploader != nullptr) {
        work->uploadDrawData(ext.framebufferWorker, ext.drawDataUploader);
        work->updateOutputBuffers(ext.framebufferWorker);
        const DrawData& d = work->drawData;
        const auto& viewProj = work->drawRanges[ViewProjTransformsSlot];
        const auto& world = work->drawRanges[WorldTransformsSlot];
        auto& pairs = work->drawBuffers.pairs;
        ext.transformUploader->submit(
            ext.framebufferWorker,
            {BufferUploader::Upload{d.viewProjTransforms.data(), viewProj.begin, viewProj.end, 64,
                                    brevin::RenderBufferUsage::STORAGE, {}, &pairs[DrawBuffers::ViewProjTransforms]},
             BufferUploader::Upload{d.worldTransforms.data(), world.begin, world.end, 64,
                                    brevin::RenderBufferUsage::STORAGE, {}, &pairs[DrawBuffers::WorldTransforms]}});
    }

    // 8: the game-side frame with render to RAM, else only TMEM replay and textures.
    const bool canDraw = ext.device != nullptr && framebufferRenderer != nullptr && ext.textureCache != nullptr &&
                         ext.drawDataUploader != nullptr && ext.transformUploader != nullptr &&
                         ext.tileUploader != nullptr;
    if (renderToRAM && canDraw) {
        renderFramebufferPairs(*work);
    } else {
        // The cursors take the ranges' begin before nextDrawDataRanges is called.
        uint32_t loadCursor = uint32_t(work->drawRanges[LoadOperationsSlot].begin);
        uint32_t tileCursor = uint32_t(work->drawRanges[CallTilesSlot].begin);
        work->nextDrawDataRanges();
        // Waits for the GPU pipelines unless the workload draws only fills.
        if (ext.rasterShaderCache != nullptr && ext.rasterShaderCache->getGPUShaderUber() != nullptr &&
            !work->drawsOnlyFills()) {
            ext.rasterShaderCache->getGPUShaderUber()->waitForPipelineCreation();
        }
        for (uint32_t p = 0; p < work->fbPairCount; ++p) {
            fullSyncFramebufferPairTiles(*work, work->fbPairs[p], loadCursor, tileCursor);
        }
        if (ext.framebufferWorker != nullptr && ext.drawDataUploader != nullptr && ext.transformUploader != nullptr) {
            RenderWorker* worker = ext.framebufferWorker;
            // Records, for both uploaders, the before-barriers, then the copies, then the
            // after-barriers, and waits for both uploaders before executing.
            worker->commandList->begin();
            ext.drawDataUploader->commandListBeforeBarriers(worker);
            ext.transformUploader->commandListBeforeBarriers(worker);
            ext.drawDataUploader->commandListCopyResources(worker);
            ext.transformUploader->commandListCopyResources(worker);
            ext.drawDataUploader->commandListAfterBarriers(worker);
            ext.transformUploader->commandListAfterBarriers(worker);
            worker->commandList->end();
            ext.drawDataUploader->wait();
            ext.transformUploader->wait();
            worker->execute();
            worker->wait();
        }
    }
    // Eviction runs after the GPU uploads finish, and evicted hashes are also removed from the
    // texture manager.
    if (ext.textureCache != nullptr) {
        ext.textureCache->waitForGPUUploads();
        evictedHashes.clear();
        if (ext.textureCache->evict(workloadCounter, evictedHashes)) {
            textureManager.removeHashes(evictedHashes);
        }
    }

    // 9-10: refresh rate, timers.
    work->gameRate = extended.refreshRate != 0xFFFF ? extended.refreshRate : viHistory.logicalRateFromFactors();
    // The VI size is updated only from a visible newest VI.
    const VI& newest = viHistory.top().vi;
    if (newest.visible()) {
        work->viSize = newest.fbSize();
    }
    displayListTimer.end();
    displayListTimer.log();
    updateScreenTimer.log();
    updateScreenTimer.reset();
    lastFullSyncWorkload = ext.workloadQueue->getWriteCursor();

    // 11: the developer window over the finished frame.
    if (developerMode()) {
        inspect();
    }

    // 12: presets.
    applyPresets(*work);

    // 13: early present.
    const bool presentEarly = ext.presentQueue != nullptr && !ext.presentQueue->showRAM.load() &&
                              enhancementConfig().presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly;
    work->presentAddress = 0;
    work->presentAddressFound = false;
    // thread_local sets keep their allocations between frames.
    thread_local std::unordered_set<uint32_t> approvalColorImageAddressSet;
    thread_local std::unordered_set<uint32_t> colorImageAddressSet;
    if (presentEarly) {
        approvalColorImageAddressSet.clear();
        // Pairs are scanned newest first, and only the first pair seen for each color address is
        // considered.
        for (uint32_t p = work->fbPairCount; p-- > 0;) {
            const FramebufferPair& pair = work->fbPairs[p];
            if (!approvalColorImageAddressSet.insert(pair.colorAddress).second || !pair.earlyPresentCandidate()) {
                continue;
            }
            if (forEachHistoryVI(viHistory, [&](const VI& vi) { return pairShownBy(pair, vi); })) {
                work->presentAddress = pair.colorAddress;
                work->presentAddressFound = true;
                break;
            }
        }
    }

    // 14: hand the workload over.
    advanceWorkload(*work, false);
    // The workload is handed over after its ids are set.
    ext.workloadQueue->advanceToNextWorkload();
    displayListTimer.reset();
    displayListTimer.start();

    // 15: the early present itself, at most one.
    if (presentEarly && work->fbPairCount > 0) {
        // Repeats the search from before the handover and presents through the matching VI. shown
        // holds that VI because visiting stops as soon as it matches.
        colorImageAddressSet.clear();
        for (uint32_t p = work->fbPairCount; p-- > 0;) {
            const FramebufferPair& pair = work->fbPairs[p];
            if (!colorImageAddressSet.insert(pair.colorAddress).second || !pair.earlyPresentCandidate()) {
                continue;
            }
            VI shown;
            if (forEachHistoryVI(viHistory, [&](const VI& vi) {
                    shown = vi;
                    return pairShownBy(pair, vi);
                })) {
                updateScreen(shown, true);
                break;
            }
        }
    }

    // 16: the next workload. The extended opcode is left as the lists set it: commands enabled
    // once stay enabled over frames.
    ext.workloadQueue->writeWorkload().begin(workloadCounter);
    ++workloadCounter;
    // The new workload's load and tile lists start empty: draws count their loads from there,
    // and the next draw rebuilds its tiles in them instead of pointing into the last frame's.
    loadOperationsSeen = 0;
    drawCall.tileIndex = 0;
    drawCall.tileCount = 0;
    // Marking Texture changed makes the next loadDrawState rebuild tiles in the new lists.
    updateDrawStatusAttribute(DrawAttribute::Texture);
    framebufferManager.clearUsedTileCopies();
    framebufferManager.resetTracking();
    clearExtended();
}

void State::inspect() {
    if (ext.inspection != nullptr) {
        ext.inspection->inspect(*this);
    }
}

void State::advanceWorkload(Workload& work, bool repeat) {
    // Each workload gets the next id and is tagged with the latest present id.
    work.workloadId = ++workloadId;
    work.presentId = presentId;
    work.debuggerCamera = debugger.camera;
    work.debuggerRenderer = debugger.renderer;
    work.paused = repeat;
}

void State::advancePresent(Present& present, bool repeat) {
    // Each present gets the next id and is tagged with the latest workload id.
    present.presentId = ++presentId;
    present.workloadId = workloadId;
    present.debuggerFramebufferAddress = debugger.renderer.framebufferAddress;
    present.showDebuggerFramebuffer = debugger.renderer.framebufferIndex >= 0;
    present.paused = repeat;
}

void State::writeGameRAM(uint32_t offset, const void* source, uint32_t size) {
    // Also mirrors the write into a separate live RDRAM, copying only what fits. Example:
    // rdramSize 0x800000, offset 0x7FFFF0 and size 32 copy 16 bytes. An offset past the end copies
    // nothing.
    writeRDRAM(offset, source, size);
    if (liveRDRAM != nullptr && liveRDRAM != RDRAM) {
        const uint64_t available = offset < rdramSize ? std::min<uint64_t>(size, rdramSize - offset) : 0;
        if (available > 0) {
            std::memcpy(liveRDRAM + offset, source, available);
        }
    }
}

} // namespace Zentro
