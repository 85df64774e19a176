// Draw-call recording: when a running draw call is closed into the workload (flush) and how its
// changed parts, texture tiles included, are refreshed from the geometry and raster processors.
#include <algorithm>
#include <cstring>

#include "zentro/interpreter/gbi.h"
#include "zentro/interpreter/interpreter.h"
#include "zentro/state/state.h"

namespace Zentro {

namespace {

// Combiner input codes in the numbering CycleInputs uses. 9 and 10 are the alpha forms of the two
// texels, and selects() looks for them only in colour c.
constexpr uint32_t kTexel0 = 1;
constexpr uint32_t kTexel1 = 2;
constexpr uint32_t kTexel0Alpha = 9;
constexpr uint32_t kTexel1Alpha = 10;

// The combiner's inputs of one cycle in one numbering, where TEXEL0 is 1 and TEXEL1 is 2.
struct CycleInputs {
    uint32_t colour[4]; // a, b, c, d
    // The four alpha inputs a, b, c and d, already passed through the alpha tables below.
    uint32_t alpha[4];
};

// Colour c codes 0-5 keep their value, 6-15 are remapped through kHigh into the shared numbering,
// and 16-31 become 0. Example: c = 8 gives kHigh[2] = 9, the TEXEL0 alpha form.
uint32_t translateColourC(uint32_t c) {
    static constexpr uint32_t kHigh[10] = {7, 8, 9, 10, 11, 12, 13, 14, 15, 18};
    if (c < 6) {
        return c;
    }
    return c <= 15 ? kHigh[c - 6] : 0;
}

// Alpha a, b and d inputs: the three-bit code indexes kValues, so 0-5 keep their value, 6 becomes
// 8 and 7 becomes 0xFF, which matches no texel code.
uint32_t translateAlpha(uint32_t v) {
    static constexpr uint32_t kValues[8] = {0, 1, 2, 3, 4, 5, 8, 0xFF};
    return kValues[v & 7U];
}

// Alpha c has its own table. Code 0 becomes 6 and code 6 becomes 7, while codes 1 and 2 still read
// as TEXEL0 and TEXEL1.
uint32_t translateAlphaC(uint32_t v) {
    static constexpr uint32_t kValues[8] = {6, 1, 2, 3, 4, 5, 7, 0xFF};
    return kValues[v & 7U];
}

// The combiner word holds the command's w0 in its low half and w1 in its high half.
CycleInputs cycleInputs(uint64_t combine, uint32_t cycle) {
    // Splits the word back into the two command words that the bit fields are read from.
    const auto w0 = static_cast<uint32_t>(combine);
    const auto w1 = static_cast<uint32_t>(combine >> 32);
    CycleInputs in{};
    // Cycle 0 reads the first-cycle fields and any other value reads the second-cycle fields. Only
    // colour c and the alpha inputs go through the translation tables.
    if (cycle == 0) {
        in.colour[0] = (w0 >> 20) & 0xFU;
        in.colour[1] = (w1 >> 28) & 0xFU;
        in.colour[2] = translateColourC((w0 >> 15) & 0x1FU);
        // Colour d is three bits wide, so it stays 0-7 and never equals an alpha form.
        in.colour[3] = (w1 >> 15) & 0x7U;
        in.alpha[0] = translateAlpha((w0 >> 12) & 0x7U);
        in.alpha[1] = translateAlpha((w1 >> 12) & 0x7U);
        in.alpha[2] = translateAlphaC((w0 >> 9) & 0x7U);
        in.alpha[3] = translateAlpha((w1 >> 9) & 0x7U);
    } else {
        in.colour[0] = (w0 >> 5) & 0xFU;
        in.colour[1] = (w1 >> 24) & 0xFU;
        in.colour[2] = translateColourC(w0 & 0x1FU);
        in.colour[3] = (w1 >> 6) & 0x7U;
        in.alpha[0] = translateAlpha((w1 >> 21) & 0x7U);
        in.alpha[1] = translateAlpha((w1 >> 3) & 0x7U);
        in.alpha[2] = translateAlphaC((w1 >> 18) & 0x7U);
        in.alpha[3] = translateAlpha(w1 & 0x7U);
    }
    return in;
}

// Whether the cycle reads texel `texel` (1 or 2), counting its alpha form in colour c.
bool selects(const CycleInputs& in, uint32_t texel) {
    // 9 for TEXEL0 and 10 for TEXEL1. The alpha form is checked only in colour c, and the alpha
    // inputs are compared only with the plain texel code.
    const uint32_t alphaForm = texel == kTexel0 ? kTexel0Alpha : kTexel1Alpha;
    for (uint32_t v : in.colour) {
        if (v == texel) {
            return true;
        }
    }
    if (in.colour[2] == alphaForm) {
        return true;
    }
    for (uint32_t v : in.alpha) {
        if (v == texel) {
            return true;
        }
    }
    return false;
}

uint32_t tileCountFor(uint64_t combine, uint32_t otherModeH, uint8_t textureLevels) {
    // With bit 16 of the high other-mode word set, the count is the call's recorded texture level
    // count, whatever the combiner reads.
    if ((otherModeH & (1U << 16)) != 0) {
        return textureLevels;
    }
    // Otherwise the cycle type in bits 20-21 decides. Type 2 gives one tile and type 3 gives none,
    // regardless of the combiner.
    switch ((otherModeH >> 20) & 3U) {
    case 2: return 1;
    case 3: return 0;
    // One cycle is read through the second-cycle fields, and either texel there needs just one
    // tile.
    case 0: {
        const CycleInputs second = cycleInputs(combine, 1);
        return selects(second, kTexel0) || selects(second, kTexel1) ? 1 : 0;
    }
    // Two cycles: the second cycle's TEXEL1 counts toward tile 0 and its TEXEL0 toward tile 1. Any
    // use of tile 1 gives two tiles, because tiles are taken consecutively. Example: a first cycle
    // that reads only TEXEL1 returns 2.
    default: {
        const CycleInputs first = cycleInputs(combine, 0);
        const CycleInputs second = cycleInputs(combine, 1);
        const bool tile0 = selects(first, kTexel0) || selects(second, kTexel1);
        const bool tile1 = selects(first, kTexel1) || selects(second, kTexel0);
        return tile1 ? 2 : (tile0 ? 1 : 0);
    }
    }
}

} // namespace

void combinerTexelUse(uint32_t combinerL, uint32_t combinerH, uint32_t otherModeH, bool& texel0, bool& texel1) {
    // Rebuilds the combiner word in the layout cycleInputs expects, with combinerL as the low
    // half.
    const uint64_t combine = (uint64_t(combinerH) << 32) | combinerL;
    // Same cycle-type cases as tileCountFor, but without the bit-16 override. Type 2 reports texel
    // 0 only, and type 3 reports neither.
    switch ((otherModeH >> 20) & 3U) {
    case 0: {
        const CycleInputs second = cycleInputs(combine, 1);
        texel0 = selects(second, kTexel0);
        texel1 = selects(second, kTexel1);
        break;
    }
    case 1: {
        const CycleInputs first = cycleInputs(combine, 0);
        const CycleInputs second = cycleInputs(combine, 1);
        texel0 = selects(first, kTexel0) || selects(second, kTexel1);
        texel1 = selects(first, kTexel1) || selects(second, kTexel0);
        break;
    }
    case 2: texel0 = true; texel1 = false; break;
    default: texel0 = false; texel1 = false; break;
    }
}

namespace {

// Multiplier for each four-bit shift code. Codes 0-10 divide by 2^code, and codes 11-15 multiply
// by 32 down to 2. Example: code 12 gives 16.0.
constexpr float kShiftScales[16] = {1.0f,         1.0f / 2,    1.0f / 4,   1.0f / 8,     1.0f / 16, 1.0f / 32,
                                    1.0f / 64,    1.0f / 128,  1.0f / 256, 1.0f / 512,   1.0f / 1024, 32.0f,
                                    16.0f,        8.0f,        4.0f,       2.0f};

// Sampled texels along one axis: the clamp range, or the mask (capped by the clamp range when
// the axis clamps).
uint32_t sampledSize(uint16_t ul, uint16_t lr, uint8_t mask, uint8_t cm) {
    // Coordinates carry two fractional bits, so (lr - ul + 4) >> 2 counts texels inclusively: ul 0
    // and lr 124 give 32. A reversed range counts as one texel.
    const uint32_t clamp = lr >= ul ? uint32_t((lr - ul + 4) >> 2) : 1U;
    if (mask == 0) {
        return clamp;
    }
    // Masks above 15 are treated as 15, which keeps the shift in range. Example: mask 5 with a
    // 20-texel clamp range on a clamping axis samples min(32, 20) = 20.
    const uint32_t masked = 1U << std::min<uint8_t>(mask, 15);
    return (cm & 2U) != 0 ? std::min(masked, clamp) : masked;
}

// The native sampler code 1-9 when each masked, clamped axis clamps exactly at its mask; else 0.
uint32_t nativeSamplerCode(const LoadTile& t) {
    // An axis is exact when it is unmasked, doesn't clamp, or its whole-texel clamp span equals 1
    // << mask. Example: uls 0 and lrs 124 cover texels 0-31, so with mask 5 the axis passes.
    auto exact = [](uint16_t ul, uint16_t lr, uint8_t mask, uint8_t cm) {
        if (mask == 0 || (cm & 2U) == 0) {
            return true;
        }
        return int32_t(lr >> 2) + 1 - int32_t(ul >> 2) == int32_t(1U << std::min<uint8_t>(mask, 15));
    };
    if (!exact(t.uls, t.lrs, t.masks, t.cms) || !exact(t.ult, t.lrt, t.maskt, t.cmt)) {
        return 0;
    }
    // Per-axis mode: 2 when unmasked or clamped, 1 when cm bit 0 is set, otherwise 0.
    auto mode = [](uint8_t mask, uint8_t cm) -> uint32_t {
        if (mask == 0 || (cm & 2U) != 0) {
            return 2;
        }
        return (cm & 1U) != 0 ? 1 : 0;
    };
    // Three modes per axis give nine codes, 1-9, with s as the major axis. Example: s mode 2 and t
    // mode 0 give 1 + 6 + 0 = 7.
    return 1 + 3 * mode(t.masks, t.cms) + mode(t.maskt, t.cmt);
}

} // namespace

void State::startSpriteCommand(uint64_t id) {
    // Starting the same id again keeps the running group. A new id first flushes the pending draw
    // so that draw isn't counted in the new group.
    if (id == spriteId) {
        return;
    }
    flush();
    spriteCallCount = 0;
    spriteId = id;
}

void State::endSpriteCommand() {
    // An id of 0 means no group is open.
    if (spriteId == 0) {
        return;
    }
    // Flushing first lets the group's last draw be counted before its entry is written.
    flush();
    // A group in which no call was recorded adds no entry.
    if (spriteCallCount > 0) {
        if (Workload* work = workload()) {
            work->spriteCommands.push_back(
                {spritePairIndex, spriteProjectionIndex, spriteCallIndex, spriteCallCount, spriteId});
        }
    }
    spriteId = 0;
}

bool State::checkDrawState() {
    if (!drawStatus.isChanged()) {
        return false;
    }
    if (drawCall.triangleCount > 0) {
        flush();
    }
    return true;
}

void State::flush() {
    // Draws with no triangles are dropped, so state changes alone never create a game call.
    if (drawCall.triangleCount == 0) {
        return;
    }
    // Without a workload, triangleCount isn't reset, so these triangles are closed by a later
    // flush.
    Workload* work = workload();
    if (work == nullptr) {
        return;
    }
    FramebufferPair& pair = work->fbPairs[work->currentFramebufferPairIndex()];
    drawCall.noN = rsp->noN ? 1 : 0;
    drawCall.cullBothMask = rsp->cullBothMask;
    drawCall.shadingSmoothMask = rsp->shadingSmoothMask;
    drawCall.changedAttributes = drawStatus.changed;
    // The uid counts game calls across the whole workload.
    drawCall.uid = work->gameCallCount++;
    GameCall call;
    call.callDesc = drawCall;
    pair.addGameCall(call);
    // In a sprite group, the first recorded call fixes the pair, projection and call indices, and
    // later calls only raise the count. The entry therefore describes a run of calls starting
    // there.
    if (spriteId != 0) {
        if (spriteCallCount == 0) {
            spritePairIndex = work->fbPairCount - 1;
            spriteProjectionIndex = pair.projectionCount - 1;
            spriteCallIndex = pair.projections[pair.projectionCount - 1].gameCallCount - 1;
        }
        ++spriteCallCount;
    }

    if (lightProcessing) {
        // Point lights need the microcode's support and the geometry mode's point-lighting bit.
        const GBI* gbi = ext.interpreter != nullptr ? ext.interpreter->hleGBI : nullptr;
        const bool pointLighting = gbi != nullptr && gbi->pointLighting != 0 &&
                                   (rsp->geometryMode() & RSP::kGeometryPointLighting) != 0;
        // Lights go to the pair's last projection, the same one the sprite indices above take as
        // holding the new call.
        LightManager& lights = pair.projections[pair.projectionCount - 1].lightManager;
        for (int32_t i = 0; i < rsp->lightCount; ++i) {
            lights.processLight(rsp->lights, static_cast<uint8_t>(i), pointLighting);
        }
        lights.processAmbientLight(rsp->lights, static_cast<uint8_t>(rsp->lightCount));
    }

    // vertexTestZ 1 turns the vertex depth test on and 2 turns it off, and neither of those calls
    // is counted. For any other value, while the test is on, the call adds 3 indices per triangle
    // to testZIndexCount.
    if (drawCall.vertexTestZ == 1) {
        extended.vertexDepthTestActive = 1;
    } else if (drawCall.vertexTestZ == 2) {
        extended.vertexDepthTestActive = 0;
    } else if (extended.vertexDepthTestActive != 0) {
        work->testZIndexCount += 3 * drawCall.triangleCount;
    }

    // Resets the per-call accumulators. The min starts at 0xFFFF and the max at 0 so the first
    // world matrix sets both, and loadCount 0 makes the next rebuild take its loads from
    // loadOperationsSeen.
    drawCall.minWorldMatrix = 0xFFFF;
    drawCall.maxWorldMatrix = 0;
    drawCall.triangleCount = 0;
    drawCall.rectDsdx = 0;
    drawCall.rectDtdy = 0;
    drawCall.loadIndex = 0;
    drawCall.loadCount = 0;
}

void State::loadDrawState() {
    drawCall.background = backgroundActive ? 1 : 0;
    const bool copyWithGPU = emulatorConfig().framebufferCopyWithGPU;
    // Each block copies state only when its attribute changed. drawCall outlives flushes, so
    // unchanged fields keep the values from earlier calls.
    if (drawStatus.isChanged(DrawAttribute::Combine)) {
        const uint64_t combine = rdp->combine();
        drawCall.colorCombinerL = static_cast<uint32_t>(combine); // the command's first word
        drawCall.colorCombinerH = static_cast<uint32_t>(combine >> 32);
    }
    if (drawStatus.isChanged(DrawAttribute::OtherMode)) {
        drawCall.otherModeL = rdp->otherModeL;
        // Console dithering off disables both ditherers.
        drawCall.otherModeH = rdp->otherModeH | (extended.n64DitheringEnabled ? 0U : 0xF0U);
    }
    if (drawStatus.isChanged(DrawAttribute::GeometryMode)) {
        drawCall.geometryMode = rsp->geometryMode();
    }
    if (drawStatus.isChanged(DrawAttribute::PrimColor)) {
        drawCall.primColor = rdp->primColor();
        drawCall.primLOD[0] = rdp->primLOD().x;
        drawCall.primLOD[1] = rdp->primLOD().y;
    }
    if (drawStatus.isChanged(DrawAttribute::PrimDepth)) {
        drawCall.primDepth[0] = rdp->primDepth().x;
        drawCall.primDepth[1] = rdp->primDepth().y;
    }
    if (drawStatus.isChanged(DrawAttribute::EnvColor)) {
        drawCall.envColor = rdp->envColor();
    }
    if (drawStatus.isChanged(DrawAttribute::FogColor)) {
        drawCall.fogColor = rdp->fogColor();
    }
    if (drawStatus.isChanged(DrawAttribute::BlendColor)) {
        drawCall.blendColor = rdp->blendColor();
    }
    if (drawStatus.isChanged(DrawAttribute::FillColor)) {
        drawCall.fillColor = rdp->fillColor();
    }
    if (drawStatus.isChanged(DrawAttribute::Convert)) {
        std::memcpy(drawCall.convert, rdp->convert, sizeof(drawCall.convert));
    }
    if (drawStatus.isChanged(DrawAttribute::Key)) {
        drawCall.key[0] = rdp->keyCenter.x;
        drawCall.key[1] = rdp->keyCenter.y;
        drawCall.key[2] = rdp->keyCenter.z;
        drawCall.key[3] = rdp->keyScale.x;
        drawCall.key[4] = rdp->keyScale.y;
        drawCall.key[5] = rdp->keyScale.z;
    }
    if (drawStatus.isChanged(DrawAttribute::Scissor)) {
        drawCall.scissorRect = rdp->scissor();
        drawCall.scissorMode = rdp->scissorMode();
        drawCall.scissorLeftOrigin = rdp->scissorLeftOrigin();
        drawCall.scissorRightOrigin = rdp->scissorRightOrigin();
    }

    Workload* work = workload();
    if (work != nullptr && (drawStatus.isChanged(DrawAttribute::Combine) ||
                            drawStatus.isChanged(DrawAttribute::OtherMode) ||
                            drawStatus.isChanged(DrawAttribute::Texture))) {
        DrawData& data = work->drawData;
        // The forced dither bits (0xF0) don't touch bits 16 or 20-21, so the count sees the game's
        // own mode.
        const uint32_t count = tileCountFor(rdp->combine(), drawCall.otherModeH, drawCall.textureLevels);
        // New tiles are appended to the workload's lists. A zero count leaves tileIndex pointing
        // at the earlier entries.
        if (count > 0) {
            drawCall.tileIndex = static_cast<uint32_t>(data.rdpTiles.size());
            data.rdpTiles.resize(drawCall.tileIndex + count);
            data.callTiles.resize(drawCall.tileIndex + count);
        }
        drawCall.tileCount = count;
        // Bit 15 of the high other-mode word is treated as the TLUT bit. Both TLUT bits, 0xC000,
        // are stored per tile below.
        const bool tlut = (drawCall.otherModeH & 0x8000U) != 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Descriptors are taken consecutively from textureTile and wrap within the eight
            // descriptors: textureTile 7 with two tiles uses 7, then 0.
            const uint32_t descriptor = (drawCall.textureTile + i) & 7U;
            const LoadTile& t = rdp->tiles[descriptor];
            DrawCallTile& callTile = data.callTiles[drawCall.tileIndex + i];
            interop::RDPTile& rdpTile = data.rdpTiles[drawCall.tileIndex + i];
            // Both entries are reset, so a reused slot keeps nothing from an earlier call.
            callTile = DrawCallTile{};
            rdpTile = interop::RDPTile{};
            // A descriptor with a zero line stride is invalid, and its GPU tile stays default.
            if (t.line == 0) {
                callTile.valid = 0;
                continue;
            }
            const bool rgba32 = t.fmt == 0 && t.siz == 3;
            callTile.valid = 1;
            callTile.tile = t;
            callTile.sampleWidth = static_cast<uint16_t>(sampledSize(t.uls, t.lrs, t.masks, t.cms));
            callTile.sampleHeight = static_cast<uint16_t>(sampledSize(t.ult, t.lrt, t.maskt, t.cmt));
            callTile.lineWidth = static_cast<uint16_t>(rgba32 ? (t.line << (5 - t.siz)) : (t.line << (4 - t.siz)));
            callTile.tlut = drawCall.otherModeH & 0xC000U;
            const uint32_t bytesNeeded = (uint32_t(callTile.sampleHeight) - 1) * t.line * 8 +
                                         ((uint32_t(callTile.sampleWidth) << std::min<uint8_t>(t.siz, 2)) >> 1);
            // TLUT and RGBA32 tiles get only 2048 bytes. Needing more than the limit marks the
            // tile for raw TMEM sampling.
            const uint32_t limit = (tlut || rgba32) ? 2048U : 4096U;
            callTile.rawTMEM = bytesNeeded > limit ? 1 : 0;

            // The TMEM range is in 8-byte words. RGBA32 and TLUT tiles keep only the low 256 words
            // of their address.
            uint32_t start = (rgba32 || tlut) ? (t.tmem & 0xFFU) : t.tmem;
            uint32_t end = start + bytesNeeded / 8;
            const uint32_t words = rgba32 ? 256U : 512U;
            // A range running past the usable words is replaced by the whole usable range.
            if (end > words) {
                start = 0;
                end = words;
            }
            const FramebufferManager::CheckRegionsResult region = framebufferManager.checkRegionsTMEM(
                start, end, callTile.lineWidth, t.siz, t.fmt, t.uls, tlut, t.palette);
            uint32_t sampler = nativeSamplerCode(t);
            // A matching tile copy replaces the TMEM texture only when GPU copies are enabled, and
            // its sampler code is then forced to 0.
            if (region.tileCopyId != 0 && copyWithGPU) {
                callTile.tmemHashOrID = region.tileCopyId;
                callTile.tileCopyUsed = 1;
                callTile.tileCopyWidth = static_cast<uint16_t>(region.width);
                callTile.tileCopyHeight = static_cast<uint16_t>(region.height);
                callTile.reinterpretTile = tlut ? 1 : 0;
                callTile.reinterpretSiz = region.siz;
                callTile.reinterpretFmt = region.fmt;
                sampler = 0;
            } else {
                // Otherwise the descriptor's replacement hash is used, and a required sync marks
                // the current pair's framebuffer as changed.
                callTile.tmemHashOrID = rdp->tileReplacementHashes[descriptor];
                if (region.syncRequired) {
                    work->fbPairs[work->currentFramebufferPairIndex()].framebufferChanged = true;
                }
            }

            const bool textureOn = drawCall.textureOn != 0;
            rdpTile.fmt = t.fmt;
            rdpTile.siz = t.siz;
            // The stride and address are converted from 8-byte words to bytes.
            rdpTile.stride = uint32_t(t.line) * 8;
            rdpTile.address = uint32_t(t.tmem) * 8;
            rdpTile.palette = t.palette;
            // The mask is stored as a texel count, with 0 meaning unmasked.
            rdpTile.masks = t.masks == 0 ? 0 : (1U << std::min<uint8_t>(t.masks, 15));
            rdpTile.maskt = t.maskt == 0 ? 0 : (1U << std::min<uint8_t>(t.maskt, 15));
            rdpTile.shifts = kShiftScales[t.shifts & 15U];
            rdpTile.shiftt = kShiftScales[t.shiftt & 15U];
            rdpTile.uls = t.uls;
            rdpTile.ult = t.ult;
            // With texturing off, the range collapses to the top-left texel and both axes clamp.
            rdpTile.lrs = textureOn ? t.lrs : t.uls;
            rdpTile.lrt = textureOn ? t.lrt : t.ult;
            rdpTile.cms = t.cms | ((t.masks == 0 || !textureOn) ? 2U : 0U);
            rdpTile.cmt = t.cmt | ((t.maskt == 0 || !textureOn) ? 2U : 0U);
            rdpTile.nativeSampler = sampler;
        }

        // The draw depends on every load since the previous rebuild, plus those it already had.
        const auto loads = static_cast<uint32_t>(data.loadOperations.size());
        // Loads recorded since the last rebuild are appended to the call's own. Example: a call
        // with 2 loads at index 5 (seen 7), with 10 loads now recorded, keeps index 5 and gets
        // count 5.
        drawCall.loadIndex = loadOperationsSeen - drawCall.loadCount;
        drawCall.loadCount = drawCall.loadCount + loads - loadOperationsSeen;
        loadOperationsSeen = loads;
    }

    if (drawStatus.isChanged(DrawAttribute::Lights)) {
        // Lights are processed at flush only while the RSP holds at least one light.
        lightProcessing = rsp->lightCount > 0;
    }
    if (drawStatus.isChanged(DrawAttribute::ObjRenderMode)) {
        drawCall.objRenderMode = rsp->objRenderMode;
    }
    if (drawStatus.isChanged(DrawAttribute::Extended)) {
        drawCall.vertexTestZ = rsp->vertexTestZMode;
        drawCall.vertexTestZIndex = rsp->vertexTestZIndex;
    }
    if (drawStatus.isChanged(DrawAttribute::ExtendedFlags)) {
        drawCall.extendedFlags = rdp->extendedFlags;
    }
    // Clearing last means the next check only sees changes made after this rebuild.
    drawStatus.clearChanges();
}

} // namespace Zentro
