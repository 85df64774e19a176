// Rectangles and raw triangles of the raster processor, the framebuffer-pair check every draw
// makes first, and the sampled texture-coordinate bounds of the draw call's tiles.
#include <algorithm>
#include <cmath>

#include "zentro/rdp/rdp.h"
#include "zentro/state/state.h"

namespace Zentro {

namespace {

// Two triangles at fixed full-range corners with w = 1: upper-left, upper-right, lower-left, then
// lower-right, upper-right, lower-left. The rectangle's own bounds travel in the draw call's rect.
constexpr float kRectPositions[6][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1},
                                        {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}};

// Bit 21 is the upper bit of the two-bit field that cycleType reads from bits 20 and 21, so it is
// set for cycle types 2 and 3.
bool copyOrFill(uint32_t otherModeH) { return (otherModeH & (1U << 21)) != 0; }
uint32_t cycleType(uint32_t otherModeH) { return (otherModeH >> 20) & 3U; }

} // namespace

// Does nothing until a set command has flagged a changed image. Draws already queued are flushed
// into the old pair before it is submitted, with ColorImageChanged chosen when both flags are set.
// Only then is the new pair added to the workload, and clearing the flags keeps later draws from
// submitting again.
void RDP::checkFramebufferPair() {
    if (!colorImageChanged && !depthImageChanged) {
        return;
    }
    state->flush();
    state->submitFramebufferPair(colorImageChanged ? FramebufferPair::FlushReason::ColorImageChanged
                                                   : FramebufferPair::FlushReason::DepthImageChanged);
    if (Workload* work = state->workload()) {
        work->addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width,
                                 depthImageAddress);
    }
    colorImageChanged = false;
    depthImageChanged = false;
    mark(21);
}

void RDP::drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t uls, int16_t ult, int16_t dsdx,
                   int16_t dtdy, bool flip) {
    drawRect(ulx, uly, lrx, lry, uls, ult, dsdx, dtdy, flip, rectAlignment);
}

void RDP::drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t uls, int16_t ult, int16_t dsdx,
                   int16_t dtdy, bool flip, const ExtendedAlignment& a) {
    // Copy and fill rectangles start on a whole pixel: clearing the low two bits turns 13 into 12.
    if (copyOrFill(otherModeH)) {
        ulx &= ~3;
        uly &= ~3;
    }
    int32_t left = ulx + a.leftOffset;
    const int32_t top = uly + a.topOffset;
    int32_t right = lrx + a.rightOffset;
    int32_t bottom = lry + a.bottomOffset;
    const FixedRect& scissorRect = scissor();
    if (state->enhancementConfig().rectFixLRWithScissor && !scissorRect.isNull()) {
        // A lower-right edge within a pixel of the scissor's is taken to mean the scissor's.
        if (uint32_t(scissorRect.lrx - right + 4) <= 8U && scissorRect.lrx > left) {
            right = scissorRect.lrx;
        }
        if (uint32_t(scissorRect.lry - bottom + 4) <= 8U && scissorRect.lry > top) {
            bottom = scissorRect.lry;
        }
    }
    left = movedFromOrigin(left, a.leftOrigin);
    right = movedFromOrigin(right, a.rightOrigin);
    const FixedRect rect(left, top, right, bottom);
    // An empty rectangle returns before any flush or framebuffer work.
    if (rect.isEmpty()) {
        return;
    }
    // Runs before the rectangle is recorded, so a changed image opens its pair first and this
    // rectangle lands in the new one.
    checkFramebufferPair();
    state->flush();
    Workload* work = state->workload();
    if (work == nullptr) {
        return;
    }
    FramebufferPair& pair = work->fbPairs[work->currentFramebufferPairIndex()];
    // Projection 0 is switched only when it is not already of the rectangle type.
    if (!pair.inProjection(0, Projection::Type::Rectangle)) {
        pair.changeProjection(0, Projection::Type::Rectangle);
    }
    // Only a scissored rectangle widens the pair's rectangles. The drawn part also widens the
    // depth rectangle when bit 0x20 of otherModeL is set.
    if (!scissorRect.isNull()) {
        pair.scissorRect.merge(scissorRect);
        const FixedRect drawn = scissorRect.intersection(rect);
        if (!drawn.isNull()) {
            pair.drawColorRect.merge(drawn);
            if ((otherModeL & 0x20U) != 0) {
                pair.drawDepthRect.merge(drawn);
            }
        }
    }
    // checkDrawState runs before the rectangle fields are written and loadDrawState only after, so
    // a reload sees this rectangle's values.
    const bool changed = state->checkDrawState();
    DrawCall& call = state->drawCall;
    call.minWorldMatrix = 0;
    call.maxWorldMatrix = 0;
    call.rect = rect;
    call.rectDsdx = dsdx;
    call.rectDtdy = dtdy;
    call.rectLeftOrigin = a.leftOrigin;
    call.rectRightOrigin = a.rightOrigin;
    call.rectAspect = rectAspect;
    if (changed) {
        state->loadDrawState();
    }

    // Texture coordinates in 1/32 texel: S(n) and T(n) step n pixels from the upper left.
    auto S = [&](int32_t n) { return ((int32_t(uls) << 7) + int32_t(dsdx) * 4 * n) >> 7; };
    // T mirrors S: with ult 0 and dtdy 1024, T(10) = (1024 * 4 * 10) >> 7 = 320, which is 320 / 32
    // = 10 texels, one per pixel.
    auto T = [&](int32_t n) { return ((int32_t(ult) << 7) + int32_t(dtdy) * 4 * n) >> 7; };
    const int32_t W = rect.width(true, true);
    const int32_t H = rect.height(true, true);
    // A fractional top shifts t by (dtdy >> 5) / 32. For example, dtdy 1024 adds 32 / 32 = 1.0.
    const float L = (top & 3) != 0 ? float(int32_t(dtdy) >> 5) / 32.0f : 0.0f;
    const float s0 = float(uls) / 32.0f;
    const float t0 = float(ult) / 32.0f + L;
    // With flip, the s range spans the rectangle's height and the t range spans its width.
    const float s1 = float(S(flip ? H : W)) / 32.0f;
    const float t1 = float(T(flip ? W : H)) / 32.0f + L;
    const float texcoords[6][2] = {{s0, t0}, {s1, t0}, {s0, t1}, {s1, t1}, {s1, t0}, {s0, t1}};
    // The flipped corners trade s1 and t1, so s changes down the rectangle and t changes across
    // it.
    const float flipped[6][2] = {{s0, t0}, {s0, t1}, {s1, t0}, {s1, t1}, {s0, t1}, {s1, t0}};
    DrawData& data = work->drawData;
    for (int v = 0; v < 6; ++v) {
        data.rectPositions.insert(data.rectPositions.end(), kRectPositions[v], kRectPositions[v] + 4);
        const float* tc = flip ? flipped[v] : texcoords[v];
        data.rectTexcoords.insert(data.rectTexcoords.end(), tc, tc + 2);
        // Rectangles add zero colours so their entries stay aligned with the positions and
        // texcoords, which drawTris fills with real colours.
        data.rectColors.insert(data.rectColors.end(), {0.0f, 0.0f, 0.0f, 0.0f});
    }
    call.triangleCount += 2;

    // Without a scissor, or when fullyInside holds, the corner coordinates bound what the tiles
    // sample.
    if (scissorRect.isNull() || scissorRect.fullyInside(rect)) {
        updateCallTexcoords(s0, t0);
        updateCallTexcoords(s1, t1);
        return;
    }
    const FixedRect visible = scissorRect.intersection(rect);
    if (visible.isNull()) {
        return;
    }
    // These are the visible edges' offsets, all measured from the rectangle's left and top, so S
    // and T give the coordinates at the clipped edges.
    const int32_t dl = visible.left(true) - rect.left(true);
    const int32_t dt = visible.top(true) - rect.top(true);
    const int32_t dr = visible.right(true) - rect.left(true);
    const int32_t db = visible.bottom(true) - rect.top(true);
    if (!flip) {
        updateCallTexcoords(float(S(dl)) / 32.0f, float(T(dt)) / 32.0f + L);
        updateCallTexcoords(float(S(dr)) / 32.0f, float(T(db)) / 32.0f + L);
    } else {
        // Flipped rectangles swap the axes, as the flipped texcoords do.
        updateCallTexcoords(float(S(dt)) / 32.0f, float(T(dl)) / 32.0f + L);
        updateCallTexcoords(float(S(db)) / 32.0f, float(T(dr)) / 32.0f + L);
    }
}

void RDP::drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t uls, int16_t ult,
                      int16_t dsdx, int16_t dtdy, bool flip) {
    drawTexRect(ulx, uly, lrx, lry, tile, uls, ult, dsdx, dtdy, flip, rectAlignment);
}

void RDP::drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t uls, int16_t ult,
                      int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment& align) {
    DrawCall& call = state->drawCall;
    // A textured rectangle needs texturing on, at this tile, with one level. The mark is made only
    // when one of those differs.
    if (call.textureOn == 0 || call.textureTile != tile || call.textureLevels != 1) {
        call.textureOn = 1;
        call.textureTile = tile;
        call.textureLevels = 1;
        mark(8);
    }
    if (cycleType(otherModeH) == 2) {
        // Copy mode steps four texels per pixel and includes the lower-right pixel.
        dsdx = static_cast<int16_t>(dsdx >> 2);
        lrx |= 3;
        lry |= 3;
    }
    drawRect(ulx, uly, lrx, lry, uls, ult, dsdx, dtdy, flip, align);
}

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) { fillRect(ulx, uly, lrx, lry, rectAlignment); }

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& align) {
    // An inverted rectangle is dropped before copy or fill mode can widen it.
    if (lrx < ulx || lry < uly) {
        return;
    }
    if (copyOrFill(otherModeH)) {
        // For example, lrx 16 becomes 19, taking in the last pixel.
        lrx |= 3;
        lry |= 3;
    }
    // Fill rectangles pass zero texture coordinates and zero steps.
    drawRect(ulx, uly, lrx, lry, 0, 0, 0, 0, false, align);
}

void RDP::drawTris(uint32_t count, const float* positions, const float* texcoords, const float* colours, uint8_t tile,
                   uint8_t levels) {
    DrawCall& call = state->drawCall;
    // textureLevels stores levels + 1, so levels 0 means one level.
    if (call.textureOn == 0 || call.textureTile != tile || call.textureLevels != levels + 1) {
        call.textureOn = 1;
        call.textureTile = tile;
        call.textureLevels = static_cast<uint8_t>(levels + 1);
        mark(8);
    }
    checkFramebufferPair();
    Workload* work = state->workload();
    if (work == nullptr) {
        return;
    }
    // Unlike drawRect, this flushes only when the projection type changes, so consecutive triangle
    // batches add to the same draw call.
    if (!work->fbPairs[work->currentFramebufferPairIndex()].inProjection(0, Projection::Type::Triangle)) {
        state->flush();
        work->fbPairs[work->currentFramebufferPairIndex()].changeProjection(0, Projection::Type::Triangle);
    }
    const bool changed = state->checkDrawState();
    call.minWorldMatrix = 0;
    call.maxWorldMatrix = 0;
    if (changed) {
        state->loadDrawState();
    }
    // count triangles make 3 * count vertices. The caller's arrays must hold 4 floats per vertex
    // for positions and colours, and 2 for texcoords.
    const uint32_t vertexCount = 3 * count;
    DrawData& data = work->drawData;
    data.rectPositions.insert(data.rectPositions.end(), positions, positions + 4 * vertexCount);
    data.rectTexcoords.insert(data.rectTexcoords.end(), texcoords, texcoords + 2 * vertexCount);
    data.rectColors.insert(data.rectColors.end(), colours, colours + 4 * vertexCount);
    call.triangleCount += count;

    const FixedRect& scissorRect = scissor();
    if (scissorRect.isNull()) {
        return;
    }
    FramebufferPair& pair = work->fbPairs[work->currentFramebufferPairIndex()];
    pair.scissorRect.merge(scissorRect);
    FixedRect box;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const float x = positions[4 * v], y = positions[4 * v + 1];
        // The box uses the scissor's units, four per pixel. For example, x 10.3 gives a left of
        // trunc(41.2) = 41 and a right of 4 * ceil(10.3) = 44.
        box.merge(FixedRect(int32_t(std::trunc(4.0f * x)), int32_t(std::trunc(4.0f * y)), int32_t(4.0f * std::ceil(x)),
                            int32_t(4.0f * std::ceil(y))));
    }
    // Triangles wholly outside the scissor leave the pair's draw rectangles unchanged.
    const FixedRect drawn = scissorRect.intersection(box);
    if (!drawn.isNull()) {
        pair.drawColorRect.merge(drawn);
        if ((otherModeL & 0x20U) != 0) {
            pair.drawDepthRect.merge(drawn);
        }
    }
}

// Widens the sampled bounds of each tile the draw call uses, stopping at the end of callTiles. A
// call with no tiles, or no workload, is left alone.
void RDP::updateCallTexcoords(float s, float t) {
    const DrawCall& call = state->drawCall;
    Workload* work = state->workload();
    if (call.tileCount == 0 || work == nullptr) {
        return;
    }
    std::vector<DrawCallTile>& tiles = work->drawData.callTiles;
    const auto ts = int32_t(std::trunc(s)), tt = int32_t(std::trunc(t));
    // The minimum uses trunc and the maximum uses ceil: s 3.5 gives 3 and 4. A negative value
    // rounds toward zero, so -1.5 gives -1 for both.
    const auto cs = int32_t(std::ceil(s)), ct = int32_t(std::ceil(t));
    for (uint32_t i = call.tileIndex; i < call.tileIndex + call.tileCount && i < tiles.size(); ++i) {
        DrawCallTile& tile = tiles[i];
        tile.minS = std::min(tile.minS, ts);
        tile.minT = std::min(tile.minT, tt);
        tile.maxS = std::max(tile.maxS, cs);
        tile.maxT = std::max(tile.maxT, ct);
    }
}

} // namespace Zentro
