// The parts of the frame end that act per game call: replaying the TMEM loads and preparing
// textures, and the draw-call presets with their extra parameters and lights.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "zentro/state/state.h"
#include "zentro/textures/texture_cache.h"

namespace Zentro {

namespace {

// What identifies one reinterpretation of a tile copy; hashed whole, so it has no padding.
struct ReinterpretationParams {
    // Every field is 32 or 64 bits wide with the 64-bit one first, so the struct has no padding.
    // The assert keeps the hashed size at 56 bytes.
    uint64_t sourceId;
    uint32_t sourceWidth;
    uint32_t sourceHeight;
    uint32_t sourceSiz;
    uint32_t sourceFmt;
    uint32_t destinationSiz;
    uint32_t destinationFmt;
    uint32_t reinterpret;
    uint32_t firstOffset[2];
    uint32_t secondOffset[2];
    uint32_t tlut;
};
static_assert(sizeof(ReinterpretationParams) == 56);

// True for 2, 4, 8 and so on. 1, 0 and negative values fail.
bool isPowerOfTwoAbove1(int32_t k) { return k > 1 && (k & (k - 1)) == 0; }

} // namespace

void State::fullSyncFramebufferPairTiles(Workload& work, FramebufferPair& pair, uint32_t& loadCursor,
                                         uint32_t& tileCursor) {
    DrawData& data = work.drawData;
    TextureCache* cache = ext.textureCache;
    // Calls are walked in recording order. fullSync passes the same cursors for every pair, so
    // each load and tile is handled once per frame.
    for (uint32_t j = 0; j < pair.projectionCount; ++j) {
        Projection& projection = pair.projections[j];
        for (uint32_t k = 0; k < projection.gameCallCount; ++k) {
            const DrawCall& call = projection.gameCalls[k].callDesc;

            // TMEM as the console held it at this call.
            const uint32_t loadEnd = std::min<uint32_t>(call.loadIndex + call.loadCount, uint32_t(data.loadOperations.size()));
            for (; loadCursor < loadEnd; ++loadCursor) {
                const LoadOperation& operation = data.loadOperations[loadCursor];
                // Each operation is stored under the low nine bits of its TMEM word address before
                // it is applied.
                rdp->loadOperations[operation.tile.tmem & 511U] = operation;
                switch (operation.type) {
                case LoadOperation::Type::Tile: rdp->loadTileOperation(operation.tile, operation.texture, false); break;
                case LoadOperation::Type::Block: rdp->loadBlockOperation(operation.tile, operation.texture, false); break;
                case LoadOperation::Type::TLUT: rdp->loadTLUTOperation(operation.tile, operation.texture, false); break;
                }
            }

            // A call without tiles keeps whatever tile index it last had; it moves no cursor.
            const uint32_t tileEnd =
                call.tileCount == 0 ? tileCursor
                                    : std::min<uint32_t>(call.tileIndex + call.tileCount, uint32_t(data.callTiles.size()));
            for (; tileCursor < tileEnd; ++tileCursor) {
                DrawCallTile& tile = data.callTiles[tileCursor];
                if (tile.valid == 0) {
                    continue;
                }
                // From here on the tile has its texture (or copy) for the GPU tile to point at.
                tile.loaded = 1;
                // reinterpretTile was set at recording only for TLUT tiles that took a copy.
                const bool tlut = tile.reinterpretTile != 0;
                if (tile.tileCopyUsed != 0) {
                    // A copy that already has the tile's size and format and needs no palette is
                    // sampled directly.
                    if (!tlut && tile.reinterpretSiz == tile.tile.siz && tile.reinterpretFmt == tile.tile.fmt) {
                        continue; // the copy is sampled as it is
                    }
                    // Zero-initialised, so the hashed bytes depend only on the fields that are
                    // set.
                    ReinterpretationParams params{};
                    params.sourceId = tile.tmemHashOrID;
                    params.sourceWidth = tile.tileCopyWidth;
                    params.sourceHeight = tile.tileCopyHeight;
                    params.sourceSiz = tile.reinterpretSiz;
                    params.sourceFmt = tile.reinterpretFmt;
                    params.destinationSiz = tile.tile.siz;
                    params.destinationFmt = tile.tile.fmt;
                    params.reinterpret = tile.reinterpretTile;
                    params.secondOffset[0] = params.secondOffset[1] = 0xFFFFFFFFU;
                    params.tlut = tile.tlut;
                    // A copy of wider pixels stepped by a power of two keeps its column phase.
                    const int32_t step = call.rectDsdx;
                    // The low 10 bits of rectDsdx are the fraction, so step >> 10 is the step in
                    // whole texels: 0x1000 gives 4.
                    const int32_t k2 = step >> 10;
                    if (tile.reinterpretSiz > tile.tile.siz && (step & 0x3FF) == 0 && isPowerOfTwoAbove1(k2) &&
                        (tile.tile.uls & 3U) == 0) {
                        // Example: step 4 with uls 24 (texel 6) stores -4 as unsigned in
                        // secondOffset[0] and 6 % 4 = 2 in firstOffset[0].
                        params.secondOffset[0] = uint32_t(-k2);
                        params.firstOffset[0] = uint32_t((tile.tile.uls / 4) % uint32_t(k2));
                        // With this option on, reinterpretation is switched off when 1 << (source
                        // siz - tile siz) is at least the tile's whole-texel uls.
                        if (enhancementConfig().framebufferReinterpretFixULS &&
                            (1U << (tile.reinterpretSiz - tile.tile.siz)) >= uint32_t(tile.tile.uls / 4)) {
                            params.reinterpret = 0;
                        }
                    }
                    uint64_t paletteHash = 0;
                    if (tlut && cache != nullptr) {
                        const bool fourBit = tile.tile.siz == 0;
                        // 4-bit tiles upload 256 bytes at 2048 + palette * 128, and other sizes
                        // upload 2048 bytes from 2048. The result feeds the key below.
                        paletteHash = textureManager.uploadTMEM(
                            this, tile.tile, cache, workloadId, uint16_t(fourBit ? 2048 + tile.tile.palette * 128 : 2048),
                            uint16_t(fourBit ? 256 : 2048), tile.sampleWidth, tile.sampleHeight, tile.tlut);
                    }
                    // The key covers the params, the source id and the palette hash. A hit reuses
                    // an earlier reinterpretation instead of queueing another one.
                    XXH3_state_t hashState;
                    XXH3_64bits_reset(&hashState);
                    XXH3_64bits_update(&hashState, &params, sizeof(params));
                    XXH3_64bits_update(&hashState, &tile.tmemHashOrID, sizeof(tile.tmemHashOrID));
                    XXH3_64bits_update(&hashState, &paletteHash, sizeof(paletteHash));
                    const uint64_t key = XXH3_64bits_digest(&hashState);
                    auto found = framebufferManager.tileReinterpretationIds.find(key);
                    if (found != framebufferManager.tileReinterpretationIds.end()) {
                        tile.tmemHashOrID = found->second;
                        continue;
                    }
                    // A new copy sized like the source receives the reinterpretation, which is
                    // queued at the start of the pair's framebuffer operations.
                    const uint64_t id = framebufferManager.findTileCopyId(tile.tileCopyWidth, tile.tileCopyHeight);
                    pair.startFbOperations.push_back(FramebufferManager::makeTileReintepretation(
                        tile.tmemHashOrID, tile.reinterpretSiz, tile.reinterpretFmt, id, tile.tile.siz, tile.tile.fmt,
                        params.reinterpret != 0, hlslpp::uint2(params.firstOffset[0], params.firstOffset[1]),
                        hlslpp::uint2(params.secondOffset[0], params.secondOffset[1]), paletteHash, tile.tlut));
                    framebufferManager.tileReinterpretationIds[key] = id;
                    tile.tmemHashOrID = id;
                    continue;
                }
                if (cache == nullptr) {
                    continue;
                }
                // A tile with a replacement hash gets only an empty upload at its sample size. Raw
                // tiles upload all 4096 bytes of TMEM, and other tiles upload their own texture.
                if (tile.tmemHashOrID != 0) {
                    textureManager.uploadEmpty(this, cache, workloadId, tile.sampleWidth, tile.sampleHeight,
                                               tile.tmemHashOrID);
                } else if (tile.rawTMEM != 0) {
                    tile.tmemHashOrID = textureManager.uploadTMEM(this, tile.tile, cache, workloadId, 0, 4096,
                                                                  tile.sampleWidth, tile.sampleHeight, tile.tlut);
                } else {
                    tile.tmemHashOrID = textureManager.uploadTexture(this, tile.tile, cache, workloadId,
                                                                     tile.sampleWidth, tile.sampleHeight, tile.tlut);
                }
            }
        }
    }
}

interop::ExtraParams State::startExtraParams(const DrawCall& call) const {
    interop::ExtraParams p;
    // Defaults for every call. The diffuse mix applies only while it is enabled.
    p.rspLightDiffuseMix = diffuseMixEnabled ? diffuseMixValue : 0.0f;
    p.uvDetailScale = 1.0f;
    p.reflectionFresnelFactor = 1.0f;
    p.specularColor = {0.5f, 0.5f, 0.5f};
    p.specularExponent = 5.0f;
    p.solidAlphaMultiplier = 1.0f;
    p.shadowAlphaMultiplier = 1.0f;
    p.shadowRayBias = 1.0f;
    p.lightGroupMaskBits = 0xFFFFFFFFU;
    // When bits 10-11 of otherModeL equal 3, the call gets both depth biases.
    if (((call.otherModeL >> 10) & 3U) == 3) {
        p.depthOrderBias = 0.02f;
        p.depthDecalBias = 0.02f;
    }
    // Calls that neither compare nor update depth get full self light and no light groups.
    if ((call.otherModeL & (DrawCall::kDepthCompareBit | DrawCall::kDepthUpdateBit)) == 0) {
        p.selfLight = {1.0f, 1.0f, 1.0f};
        p.lightGroupMaskBits = 0;
    }
    return p;
}

void State::applyPresets(Workload& work) {
    // Every enabled light of every enabled preset is added to the workload's point lights before
    // calls are matched.
    for (const auto& [name, preset] : lightsPresets.presetMap) {
        if (!preset.enabled) {
            continue;
        }
        for (const auto& [lightName, light] : preset.lights) {
            if (light.enabled) {
                work.pointLights.push_back(light.description);
            }
        }
    }
    DrawData& data = work.drawData;
    for (uint32_t p = 0; p < work.fbPairCount; ++p) {
        FramebufferPair& pair = work.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; ++j) {
            Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.gameCallCount; ++k) {
                GameCall& game = projection.gameCalls[k];
                DrawCall& call = game.callDesc;
                interop::ExtraParams params = startExtraParams(call);
                // Interpolation starts on, and matching materials may turn it off.
                bool interpolation = true;
                const DrawCallKey key = DrawCallKey::fromDrawCall(call, data, ext.textureCache);
                // Matching materials are applied in order, each on top of the previous ones, and
                // each can append lights.
                for (uint32_t index : drawCallPresets.findMaterialsInCache(key, materialPresets)) {
                    const PresetMaterial& material = drawCallPresets.materialCache[index];
                    material.applyTo(params, interpolation);
                    hlslpp::float3 translation;
                    // The translation is the fourth row of the call's highest world matrix. It
                    // isn't set when that index is out of range, as with the reset value 0 on an
                    // empty list.
                    if (call.maxWorldMatrix < data.worldTransforms.size()) {
                        const hlslpp::float4& row = data.worldTransforms[call.maxWorldMatrix][3];
                        translation = hlslpp::float3(row.x, row.y, row.z);
                    }
                    const hlslpp::float4 prim(call.primColor.x, call.primColor.y, call.primColor.z, call.primColor.w);
                    const hlslpp::float4 env(call.envColor.x, call.envColor.y, call.envColor.z, call.envColor.w);
                    material.appendLights(lightsPresets, translation, prim, env, work.pointLights);
                }
                call.extraParams = params;
                game.interpolationEnabled = interpolation ? 1 : 0;
                // One entry per game call, in the same walk order describeGameCalls uses for
                // rdpParams and renderParams.
                data.extraParams.push_back(params);
            }
            // Perspective projections also get an estimated sun light when estimation is enabled.
            if (projection.type == Projection::Type::Perspective && sunEstimationEnabled) {
                projection.addPointLight(projection.lightManager.estimatedSunLight(sunIntensity, sunDistance));
            }
        }
    }
}

} // namespace Zentro
