// Raster scene building: one framebuffer pair's projections and game calls become raster
// instructions in target pixels. 3D drawn over the whole screen stretches across the (usually
// wider) target; other viewports and 2D rectangles keep the console's proportions and are
// compressed horizontally towards an anchor: the screen centre, or a point between the centre
// and an edge chosen by the extended-aspect percentage for draws that carry an origin code.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "zentro/base/color_converter.h"
#include "zentro/config/quorix_graphics_controls.h"
#include "zentro/render/framebuffer_renderer.h"

namespace Zentro {

namespace {

// Origin codes at or above this value carry no anchor; edges with such a code are compressed about
// the screen centre instead.
constexpr uint16_t kNoOrigin = 0x800;

// Nearest integer, halves away from zero.
int32_t roundAway(float v) { return int32_t(std::round(v)); }

// The anchor of an origin code in whole console pixels, rounded.
float originPoint(uint16_t code, int fbWidth) { return float(int32_t(code) * fbWidth / 1024); }

// True when the rectangle covers the scissor box's whole horizontal extent, touching edges
// included; the vertical extent is not checked.
bool spansHorizontally(const FixedRect& rect, const FixedRect& scissor) {
    return rect.ulx <= scissor.ulx && rect.lrx >= scissor.lrx;
}

} // namespace

// Maps a console rectangle to whole target pixels. Each horizontal edge is compressed by ratio
// towards its own anchor, then scaled by resolutionScale.x; the vertical edges are only scaled and
// rounded. Edges that carry an origin code are then snapped to the rounded vertical scale and
// shifted left by misalignment.
brevin::RenderRect convertFixedRect(FixedRect rect, hlslpp::float2 resolutionScale, int fbWidth, float ratio,
                                    float e, int misalignment, uint16_t leftOrigin, uint16_t rightOrigin) {
    // A null rectangle becomes an empty all-zero rectangle rather than being mapped.
    if (rect.isNull()) {
        return {0, 0, 0, 0};
    }
    // Integer halving, so an odd width such as 321 anchors at 160.
    const int half = fbWidth / 2;
    const float sx = resolutionScale.x, sy = resolutionScale.y;
    auto edgeX = [&](int32_t value, uint16_t origin) {
        // Without an origin the edge moves towards the centre: fbWidth 320, ratio 0.75, value 0
        // gives (0 - 160) * 0.75 + 160 = 40.
        if (origin >= kNoOrigin) {
            return float(value - half) * ratio + float(half);
        }
        // Blends the centre and the origin point by e: e = 0 keeps the centre, e = 1 uses the
        // origin point. For fbWidth 320, e 0.5 and code 0 (origin point 0), the anchor is 80, so
        // value 0 at ratio 0.75 maps to 20.
        const float anchor = float(roundAway((1.0f - e) * float(half) + e * originPoint(origin, fbWidth)));
        return (float(value) - anchor) * ratio + anchor;
    };
    // The left edge is floored and the right edge ceiled, so fractional edges widen the rectangle
    // instead of cutting off a partial pixel.
    int32_t L = int32_t(std::floor(edgeX(rect.left(true), leftOrigin) * sx));
    int32_t R = int32_t(std::ceil(edgeX(rect.right(true), rightOrigin) * sx));
    const int32_t T = roundAway(float(rect.top(true)) * sy);
    const int32_t B = roundAway(float(rect.bottom(true)) * sy);
    // The snap step is at least 1, so the modulo below never divides by zero when the vertical
    // scale rounds to 0.
    const int32_t s = std::max(roundAway(sy), 1);
    if (leftOrigin < kNoOrigin) {
        // Example: L 7, s 2, misalignment 1 gives 7 - 1 - 1 = 5. C++ remainder keeps the sign of
        // L, so a negative L moves towards zero: -5 becomes -4 before the shift.
        L = L - (L % s) - misalignment;
    }
    if (rightOrigin < kNoOrigin) {
        R = R - (R % s) - misalignment;
    }
    return {L, T, R, B};
}

// The viewport form of convertFixedRect. Anchors are not rounded, every edge is rounded to nearest
// rather than floored or ceiled, and the snap uses the unrounded vertical scale. The result is x,
// y, width and height with a 0..1 depth range.
brevin::RenderViewport convertViewportRect(FixedRect rect, hlslpp::float2 resolutionScale, int fbWidth, float ratio,
                                           float e, float misalignment, uint16_t leftOrigin, uint16_t rightOrigin) {
    const float sx = resolutionScale.x, sy = resolutionScale.y;
    auto anchor = [&](uint16_t origin) {
        if (origin >= kNoOrigin) {
            return float(fbWidth) * 0.5f;
        }
        // Unlike the no-origin case, which uses fbWidth * 0.5 (160.5 for width 321), this halves
        // with integer division (160), so at e = 0 the two anchors differ by half a pixel on odd
        // widths.
        return (1.0f - e) * float(fbWidth / 2) + e * originPoint(origin, fbWidth);
    };
    const float la = anchor(leftOrigin), ra = anchor(rightOrigin);
    float x0 = float(roundAway(((float(rect.left(true)) - la) * ratio + la) * sx));
    float x1 = float(roundAway(((float(rect.right(true)) - ra) * ratio + ra) * sx));
    const float y0 = float(roundAway(float(rect.top(true)) * sy));
    const float y1 = float(roundAway(float(rect.bottom(true)) * sy));
    if (leftOrigin < kNoOrigin) {
        // Example: x0 7, sy 2, misalignment 0.5 gives 7 - 1 - 0.5 = 5.5.
        x0 = x0 - std::fmod(x0, sy) - misalignment;
    }
    if (rightOrigin < kNoOrigin) {
        x1 = x1 - std::fmod(x1, sy) - misalignment;
    }
    return {x0, y0, x1 - x0, y1 - y0, 0.0f, 1.0f};
}

// Each call claims the next framebuffer slot through framebufferCount. It uploads the slot's
// parameters, binds its descriptor sets and caches the pipelines and vertex and index views used
// later. It then walks the projections of pair d.fbPairIndex, appending one instruction per game
// call to instructions and one entry to renderIndices. The positions of these instructions are
// collected into the record's single scene.
void FramebufferRenderer::addFramebuffer(const DrawParams& d) {
    brevin::RenderDevice* device = d.worker->device;
    // 1. The record, created once per slot and reused.
    while (framebuffers.size() <= framebufferCount) {
        // Grows the list until slot framebufferCount exists. New slots get a 256-byte uniform
        // upload buffer and two descriptor sets; existing slots keep theirs, so resources are
        // reused across calls.
        Framebuffer& created = framebuffers.emplace_back();
        created.paramsBuffer = device->createBuffer(
            brevin::RenderBufferDesc::UploadBuffer(256, brevin::RenderBufferUsage::UNIFORM));
        created.depthReadSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);
        created.depthWriteSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);
    }
    // Taken after the growth loop, so no emplace_back in this call can invalidate the reference;
    // the post-increment hands the next call the following slot.
    Framebuffer& R = framebuffers[framebufferCount++];
    const hlslpp::float2 scale = d.resolutionScale;
    const float sx = scale.x, sy = scale.y;

    // 2. Parameters.
    FramebufferParams params;
    // Resolution is the target size in console units: a 1280-pixel-wide target at scale 4 gives
    // 320.
    params.resolution[0] = float(d.targetWidth) / sx;
    params.resolution[1] = float(d.targetHeight) / sy;
    params.resolutionScale[0] = sx;
    params.resolutionScale[1] = sy;
    params.horizontalMisalignment = d.horizontalMisalignment;
    params.ditherIntoColor = d.ditherIntoColor ? 1u : 0u;
    // If the uniform buffer could not be created, the parameters are not uploaded and the sets
    // below do not bind it.
    if (R.paramsBuffer != nullptr) {
        void* mapped = R.paramsBuffer->map();
        std::memcpy(mapped, &params, sizeof(params));
        R.paramsBuffer->unmap();
    }

    // 3. Sets.
    RenderFramebufferStorage* storage = d.framebufferStorage;
    RenderTarget* colorTarget = storage != nullptr ? storage->colorTarget : nullptr;
    RenderTarget* depthTarget = storage != nullptr ? storage->depthTarget : nullptr;
    // Both sets get the same parameters and colour texture. The resolved colour texture is
    // preferred, with the dummy used when there is none.
    for (FramebufferRendererDescriptorFramebufferSet* set : {R.depthReadSet.get(), R.depthWriteSet.get()}) {
        brevin::RenderDescriptorSet* s = set->get();
        if (s == nullptr) {
            continue;
        }
        if (R.paramsBuffer != nullptr) {
            s->setBuffer(set->fbParams, R.paramsBuffer.get(), sizeof(FramebufferParams));
        }
        if (colorTarget != nullptr && colorTarget->getResolvedTexture() != nullptr) {
            s->setTexture(set->colorTexture, colorTarget->getResolvedTexture(), brevin::RenderTextureLayout::SHADER_READ,
                          colorTarget->getResolvedTextureView());
        } else if (colorDummy != nullptr) {
            s->setTexture(set->colorTexture, colorDummy.get(), brevin::RenderTextureLayout::SHADER_READ,
                          colorDummyView.get());
        }
    }
    // Only the depth-read set binds the real depth target, with the dummy as fallback.
    if (R.depthReadSet->get() != nullptr) {
        if (depthTarget != nullptr && depthTarget->texture != nullptr) {
            R.depthReadSet->get()->setTexture(R.depthReadSet->backgroundDepth, depthTarget->texture.get(),
                                              brevin::RenderTextureLayout::DEPTH_READ, depthTarget->textureView.get());
        } else if (depthDummy != nullptr) {
            R.depthReadSet->get()->setTexture(R.depthReadSet->backgroundDepth, depthDummy.get(),
                                              brevin::RenderTextureLayout::DEPTH_READ, depthDummyView.get());
        }
    }
    // The depth-write set binds only the dummy, even when a depth target exists, so its
    // background-depth slot never refers to the target being written.
    if (R.depthWriteSet->get() != nullptr && depthDummy != nullptr) {
        R.depthWriteSet->get()->setTexture(R.depthWriteSet->backgroundDepth, depthDummy.get(),
                                           brevin::RenderTextureLayout::DEPTH_READ, depthDummyView.get());
    }

    // 4. Pipelines and views.
    RasterShaderUber* uber = d.rasterShaderCache->getGPUShaderUber();
    // These renderer fields are overwritten on every call from the current uber shader.
    rasterLayout = uber->pipelineLayout.get();
    ditherAddPipeline = uber->postBlendDitherNoiseAddPipeline.get();
    ditherSubPipeline = uber->postBlendDitherNoiseSubPipeline.get();
    ditherSubNegativePipeline = uber->postBlendDitherNoiseSubNegativePipeline.get();
    const Workload& workload = *d.workload;
    const DrawData& data = workload.drawData;
    const auto& out = workload.outputBuffers.buffers;
    const auto& pairs = workload.drawBuffers.pairs;
    const uint32_t vertexCount = uint32_t(data.worldIndices.size());
    // Per-vertex strides are 16 bytes for positions and colours and 8 for texcoords; the counts
    // come from the number of world indices.
    triangleVertexViews[0] = {brevin::RenderBufferReference(out[OutputBuffers::ScreenPositions].buffer.get()), 16 * vertexCount};
    triangleVertexViews[1] = {brevin::RenderBufferReference(out[OutputBuffers::GeneratedTexcoords].buffer.get()), 8 * vertexCount};
    triangleVertexViews[2] = {brevin::RenderBufferReference(out[OutputBuffers::ShadedColors].buffer.get()), 16 * vertexCount};
    // Rect positions are stored as floats, 16 bytes per vertex, so 64 floats give 16 vertices.
    const uint32_t rectCount = uint32_t(data.rectPositions.size() * sizeof(float) / 16);
    rectVertexViews[0] = {brevin::RenderBufferReference(pairs[DrawBuffers::RectPositions].defaultBuffer.get()), 16 * rectCount};
    rectVertexViews[1] = {brevin::RenderBufferReference(pairs[DrawBuffers::RectTexcoords].defaultBuffer.get()), 8 * rectCount};
    rectVertexViews[2] = {brevin::RenderBufferReference(pairs[DrawBuffers::RectColors].defaultBuffer.get()), 16 * rectCount};
    faceIndexView = {brevin::RenderBufferReference(pairs[DrawBuffers::FaceIndices].defaultBuffer.get()),
                     uint32_t(data.faceIndices.size() * sizeof(uint32_t)), brevin::RenderFormat::R32_UINT};
    testZIndexBuffer = out[OutputBuffers::TestZIndices].buffer.get();
    // The test-Z index view spans the buffer's whole capacity, not only the part filled here.
    testZIndexView = {brevin::RenderBufferReference(testZIndexBuffer), uint32_t(out[OutputBuffers::TestZIndices].capacity),
                      brevin::RenderFormat::R32_UINT};

    // 5. The record's scenes.
    R.scenes.clear();
    // Also frees the old capacity, then the scene list is emptied so the record only lists scenes
    // built below.
    R.scenes.shrink_to_fit();
    R.sceneList.clear();
    R.storage = storage;

    // 6. Aspect of the pair and the record's viewport.
    const FramebufferPair& pair = workload.fbPairs[d.fbPairIndex];
    // W is the console width in target pixels, and squareW is the same width at the vertical
    // scale. side is the gap on each side when squareW is centred in W: fbWidth 320, sx 6, sy 3
    // gives W 1920, squareW 960, side 480.
    const float W = float(d.fbWidth) * sx;
    const float H = float(d.targetHeight);
    const float halfW = W * 0.5f, halfH = H * 0.5f;
    const float squareW = float(d.fbWidth) * sy;
    const float side = halfW - squareW / 2.0f;
    const float e = d.extAspectPercentage;
    float A = 1.0f;
    {
        const float w = float(pair.scissorRect.width(false, true));
        const float h = float(pair.scissorRect.height(false, true));
        // Compression applies only when the scissor box's aspect is within 10% of the source
        // aspect. A 320x240 box with source 4:3 and target 16:9 gives A 1.333 and r 0.75; a zero
        // height or zero source aspect leaves A at 1.
        if (h != 0.0f && d.aspectRatioSource != 0.0f && std::fabs((w / h) / d.aspectRatioSource - 1.0f) < 0.1f) {
            A = d.aspectRatioTarget / d.aspectRatioSource;
        }
    }
    // r below 1 compresses horizontally; r equal to 1 leaves draws stretched across the full
    // width.
    const float r = 1.0f / A;
    R.viewport = {0.0f, 0.0f, W, H, 0.0f, 1.0f};
    const hlslpp::float2 defaultScale{1.0f, 1.0f};
    // NDC spans 2 units over W pixels, so 1/W and -1/H shift by half a target pixel right and half
    // a pixel down.
    const hlslpp::float2 defaultOffset{1.0f / W, -1.0f / H};
    const int fbWidth = int(d.fbWidth);
    const int misalignmentInt = int(d.horizontalMisalignment);

    // The instance index of a call is its position among all live calls of the workload.
    uint32_t instanceIndex = 0;
    // Counts every game call of earlier pairs, including ones those pairs skip, so the index
    // equals the call's position in the whole workload.
    for (uint32_t p = 0; p < d.fbPairIndex && p < workload.fbPairs.size(); p++) {
        const FramebufferPair& earlier = workload.fbPairs[p];
        for (uint32_t j = 0; j < earlier.projectionCount; j++) {
            instanceIndex += earlier.projections[j].gameCallCount;
        }
    }

    // Reused per thread to avoid reallocating; it is cleared here and copied into the record at
    // the end.
    thread_local std::vector<uint32_t> sceneIndices;
    sceneIndices.clear();
    uint32_t callsDone = 0;
    // openTest is the instruction position of the open vertex test-Z instruction, or -1 when none
    // is open. testDestination is the next free index slot in the test-Z output.
    int64_t openTest = -1;
    uint32_t testDestination = 0;
    QuorixGraphicsControls& controls = quorixGraphicsControls();

    for (uint32_t j = 0; j < pair.projectionCount; j++) {
        const Projection& P = pair.projections[j];
        // Skipped projections still advance instanceIndex by all their calls, keeping later
        // indices aligned.
        if (callsDone >= d.maxGameCallCount || P.rect.isNull()) {
            instanceIndex += P.gameCallCount;
            continue;
        }
        hlslpp::float2 projScale = defaultScale;
        hlslpp::float2 projOffset = defaultOffset;
        float p = r;
        brevin::RenderViewport V;
        const bool viewportProjection = P.usesViewport();
        // A viewport projection with an out-of-range transform index leaves p, projScale,
        // projOffset and V at their defaults.
        if (viewportProjection && P.transformIndex < data.rspViewports.size()) {
            const interop::RSPViewport& vp = data.rspViewports[P.transformIndex];
            // Missing clip ratios default to ±1, the viewport's plain edges.
            float k[4] = {1.0f, 1.0f, -1.0f, -1.0f};
            for (uint32_t i = 0; i < 4; i++) {
                const size_t at = size_t(P.transformIndex) * 4 + i;
                if (at < data.rspClipRatios.size()) {
                    k[i] = float(data.rspClipRatios[at]);
                }
            }
            const uint16_t o = P.transformIndex < data.rspViewportOrigins.size() ? data.rspViewportOrigins[P.transformIndex]
                                                                                   : kNoOrigin;
            // Scaled by 4 and rounded into FixedRect coordinates. With translate.x 160 and scale.x
            // 160, ratios 1 and -1 give 0 and 1280; the min and max below keep the rectangle
            // ordered when the scale is negative.
            const int32_t x0 = roundAway((vp.translate.x - k[0] * vp.scale.x) * 4.0f);
            const int32_t y0 = roundAway((vp.translate.y - k[1] * vp.scale.y) * 4.0f);
            const int32_t x1 = roundAway((vp.translate.x - k[2] * vp.scale.x) * 4.0f);
            const int32_t y1 = roundAway((vp.translate.y - k[3] * vp.scale.y) * 4.0f);
            const FixedRect C(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
            const FixedRect I = P.rect.intersection(C);
            const bool fullWidth = !I.isNull() && I.ulx <= pair.scissorRect.ulx && I.lrx >= pair.scissorRect.lrx;
            // Full stretch requires a non-empty, wider-than-tall intersection with no origin code
            // that spans the scissor width. Anything else is compressed to squareW / W of the
            // width, for example 960 / 1920 = 0.5.
            const bool stretch = !I.isNull() && I.width(true, true) > I.height(true, true) && o == kNoOrigin && fullWidth;
            if (stretch) {
                p = 1.0f;
            } else {
                p = r;
                projScale.x = squareW / W;
                if (o < kNoOrigin) {
                    // Shifts the compressed image between centre and edge. With side 480, halfW
                    // 960 and e 1, code 0 gives -0.5, so an image scaled to -0.5..0.5 moves to
                    // -1..0 (left-aligned); code 512 gives 0 and 1024 gives +0.5. Each also gets
                    // the half-pixel term, and e = 0 always centres.
                    projOffset.x = (((1.0f - e) * side + e * float(o) * side / 512.0f) - side) / halfW + 1.0f / W;
                }
            }
            // Built from the full clip rectangle, not the intersection, with no misalignment and
            // the same origin on both edges.
            V = convertViewportRect(C, scale, fbWidth, p, e, 0.0f, o, o);
        }

        // The increment in the loop header runs even for skipped calls, so instanceIndex stays
        // aligned.
        for (uint32_t g = 0; g < P.gameCallCount; g++, instanceIndex++) {
            if (callsDone >= d.maxGameCallCount) {
                continue;
            }
            const GameCall& G = P.gameCalls[g];
            const DrawCall& D = G.callDesc;
            InstanceDrawCall X;
            RenderIndices indices;
            indices.instanceIndex = instanceIndex;
            indices.faceIndicesStart = G.indexStart;
            indices.rdpTileIndex = D.tileIndex;
            indices.rdpTileCount = D.tileCount;
            indices.highlightColor = G.fillColorOverride;
            // One entry is pushed per processed call, whatever its type, in the same order as the
            // instructions pushed below.
            renderIndices.push_back(indices);
            // Bit value 2 marks background draws; bit 0 is set later for draws inside an open
            // test.
            X.drawFlags = D.background != 0 ? 2 : 0;
            X.skyRowOffset = D.skyRowOffsets[0];
            X.prevSkyRowOffset = D.skyRowOffsets[1];

            if (D.cycleType() == DrawCall::kFillCycle) {
                X.type = InstanceDrawCall::Clear;
                interop::float4 c;
                // Precedence: the override colour first, then a depth-only clear when there is no
                // colour target, then a 32-bit fill when colorSiz is 3, and otherwise a 16-bit
                // fill.
                if (G.fillColorOverride != 0) {
                    c = ColorConverter::RGBA32::toRGBAF(G.fillColorOverride);
                } else if (colorTarget == nullptr) {
                    X.clear.depth = ColorConverter::D16::toF(uint16_t(D.fillColor & 0xFFFFu));
                } else if (pair.colorSiz == 3) {
                    c = ColorConverter::RGBA32::toRGBAF(D.fillColor);
                } else {
                    c = ColorConverter::RGBA16::toRGBAF(uint16_t(D.fillColor & 0xFFFFu));
                }
                X.clear.color[0] = c.x;
                X.clear.color[1] = c.y;
                X.clear.color[2] = c.z;
                X.clear.color[3] = c.w;
                // A fill spanning the scissor width is stretched with no misalignment; narrower
                // fills are compressed by r and snapped.
                const bool spans = spansHorizontally(D.rect, pair.scissorRect);
                const float q = spans ? 1.0f : r;
                const int m = spans ? 0 : misalignmentInt;
                brevin::RenderRect& cleared = X.clear.rect;
                cleared = convertFixedRect(D.rect, scale, fbWidth, q, e, m, D.rectLeftOrigin, D.rectRightOrigin);
                // The console fills only what lies inside the scissor box, as it draws everything
                // else: a fill larger than the box is clipped to it, for colour and depth alike.
                if (!D.scissorRect.isNull()) {
                    const brevin::RenderRect box = convertFixedRect(D.scissorRect, scale, fbWidth, q, e, m,
                                                                    D.scissorLeftOrigin, D.scissorRightOrigin);
                    cleared = {std::max(cleared.left, box.left), std::max(cleared.top, box.top),
                               std::min(cleared.right, box.right), std::min(cleared.bottom, box.bottom)};
                }
            } else if (D.vertexTestZ == 1) {
                // Opens a test. Source indices start three past the call's index start, and the
                // destination is the current testDestination. The count starts at 0 and grows as
                // tested indexed-triangle draws follow. openTest holds the position this
                // instruction will take when pushed below.
                X.type = InstanceDrawCall::VertexTestZ;
                X.testZ.resolutionScale[0] = sx;
                X.testZ.resolutionScale[1] = sy;
                X.testZ.vertexIndex = D.vertexTestZIndex;
                X.testZ.srcIndexStart = G.indexStart + 3;
                X.testZ.dstIndexStart = testDestination;
                X.testZ.indexCount = 0;
                openTest = int64_t(instructions.size());
            } else if (D.vertexTestZ == 2) {
                // Closes the open test; a None instruction is still emitted and counted.
                X.type = InstanceDrawCall::None;
                openTest = -1;
            } else {
                const ShaderDescription& desc = G.shaderDesc;
                X.shaderDesc = desc;
                // A specialised pipeline is used when allowed and compiled; otherwise the uber
                // pipeline is chosen from the depth-compare, depth-update and coverage-add flags.
                const RasterShader* special = d.ubershadersOnly ? nullptr : d.rasterShaderCache->getGPUShader(desc);
                if (special != nullptr && special->pipeline != nullptr) {
                    X.pipeline = special->pipeline.get();
                } else {
                    bool zCmp = false, zUpd = false, cvgAdd = false;
                    uberPipelineFlags(desc, zCmp, zUpd, cvgAdd);
                    X.pipeline = uber->getPipeline(zCmp, zUpd, cvgAdd);
                }
                X.triangleCount = D.triangleCount;
                // Replaces bit 0 with whether a test is open, leaving the background bit intact.
                X.drawFlags = uint8_t((X.drawFlags & ~1u) | (openTest >= 0 ? 1u : 0u));
                X.blendFlags = 0;

                float ratio = r;
                int misalignment = 0;
                bool scaled2D = false;
                switch (P.type) {
                case Projection::Type::Perspective:
                case Projection::Type::Orthographic:
                    X.type = InstanceDrawCall::IndexedTriangles;
                    // While a test is open, indexed triangles read from the test destination
                    // region instead of their own index start.
                    X.start = openTest >= 0 ? testDestination : G.indexStart;
                    ratio = p;
                    X.screenScale = projScale;
                    X.screenOffset = projOffset;
                    scaled2D = P.type == Projection::Type::Orthographic;
                    break;
                case Projection::Type::Triangle:
                    X.type = InstanceDrawCall::Triangles;
                    X.start = G.rawIndexStart;
                    ratio = r;
                    X.screenScale = defaultScale;
                    X.screenOffset = defaultOffset;
                    break;
                default: {
                    X.type = InstanceDrawCall::Rectangles;
                    X.start = G.rawIndexStart;
                    // Aspect is kept for origin-free rectangles spanning the scissor width, or
                    // when any of the call's tiles used a tile copy.
                    bool keepAspect = D.rectLeftOrigin == kNoOrigin && D.rectRightOrigin == kNoOrigin &&
                                      spansHorizontally(D.rect, pair.scissorRect);
                    for (uint32_t t = 0; t < D.tileCount; t++) {
                        const size_t at = size_t(D.tileIndex) + t;
                        if (at < data.callTiles.size() && data.callTiles[at].tileCopyUsed != 0) {
                            keepAspect = true;
                        }
                    }
                    float misalignmentF = 0.0f;
                    // With aspect kept, rectAspect 2 forces compression and any other value
                    // stretches. Without it, rectAspect 1 forces a stretch and any other value
                    // compresses. Only the compressed cases apply the misalignment.
                    if (keepAspect) {
                        if (D.rectAspect == 2) {
                            ratio = r;
                            misalignmentF = d.horizontalMisalignment;
                        } else {
                            ratio = 1.0f;
                        }
                    } else if (D.rectAspect == 1) {
                        ratio = 1.0f;
                    } else {
                        ratio = r;
                        misalignmentF = d.horizontalMisalignment;
                    }
                    misalignment = int(misalignmentF);
                    const brevin::RenderViewport V2 = convertViewportRect(D.rect, scale, fbWidth, ratio, e, misalignmentF,
                                                                          D.rectLeftOrigin, D.rectRightOrigin);
                    // Expresses the mapped rectangle as a scale and NDC centre offset. With x 480,
                    // width 960 and W 1920, the scale is 0.5 and the offset is 0 plus the
                    // half-pixel term.
                    X.screenScale = {V2.width / W, V2.height / H};
                    X.screenOffset = {(V2.x + V2.width / 2.0f - halfW) / halfW + 1.0f / W,
                                      (halfH - (V2.y + V2.height / 2.0f)) / halfH - 1.0f / H};
                    const FixedRect& s = pair.scissorRect;
                    // Rectangles that fall short of the scissor box on any side are treated as
                    // scaled 2D.
                    scaled2D = D.rect.ulx > s.ulx || D.rect.uly > s.uly || D.rect.lrx < s.lrx || D.rect.lry < s.lry;
                    break;
                }
                }
                if (d.postBlendNoise) {
                    // Noise applies when the top two bits of omH are 10 and bits 4 and 5 of omL
                    // are clear. Bit 0 of blendFlags marks noise and bit 1 the negative variant.
                    const bool noise = (desc.omH & 0xC0u) == 0x80u && (desc.omL & 0x30u) == 0;
                    X.blendFlags = uint8_t((X.blendFlags & ~3u) | (d.postBlendNoiseNegative ? 2u : 0u) | (noise ? 1u : 0u));
                }
                if (scaled2D) {
                    float F = 1.0f;
                    // Widescreen mode 0 narrows to 4:3 and mode 1 to 16:9, capped at 1. A 16:9
                    // target in mode 0 gives F 0.75; other modes, or targets below 0.1, keep F at
                    // 1.
                    if (d.aspectRatioTarget >= 0.1f) {
                        const int32_t widescreen = controls.widescreen.load(std::memory_order_relaxed);
                        if (widescreen == 0) {
                            F = 1.3333334f / d.aspectRatioTarget;
                        } else if (widescreen == 1) {
                            F = 1.7777778f / d.aspectRatioTarget;
                        }
                        F = std::min(F, 1.0f);
                    }
                    const float inset = controls.framebufferInset.load(std::memory_order_relaxed);
                    const float scale2D = controls.framebufferScale.load(std::memory_order_relaxed);
                    // The inset reduces the factor but never below 0.5 before the user scale is
                    // applied: inset 0.1 and scale 1 give 0.8. Offsets are scaled too, so the draw
                    // shrinks towards the screen centre.
                    const float G2 = std::max(1.0f - 2.0f * inset, 0.5f) * scale2D;
                    X.screenScale.x *= F * G2;
                    X.screenOffset.x *= F * G2;
                    X.screenScale.y *= G2;
                    X.screenOffset.y *= G2;
                }
                // The scissor uses the same ratio and misalignment as the draw, so both compress
                // alike.
                X.scissor = convertFixedRect(D.scissorRect, scale, fbWidth, ratio, e, misalignment, D.scissorLeftOrigin,
                                             D.scissorRightOrigin);
                if (X.type == InstanceDrawCall::IndexedTriangles) {
                    // Indexed triangles are also clipped to their projection's viewport, rounded
                    // outward.
                    X.scissor.left = std::max(X.scissor.left, int32_t(std::floor(V.x)));
                    X.scissor.top = std::max(X.scissor.top, int32_t(std::floor(V.y)));
                    X.scissor.right = std::min(X.scissor.right, int32_t(std::ceil(V.x + V.width)));
                    X.scissor.bottom = std::min(X.scissor.bottom, int32_t(std::ceil(V.y + V.height)));
                    if ((X.drawFlags & 1u) != 0 && openTest >= 0) {
                        // Each tested draw adds three indices per triangle to the open test and
                        // advances the destination by the same amount, so consecutive draws take
                        // consecutive regions.
                        instructions[size_t(openTest)].testZ.indexCount += 3 * X.triangleCount;
                        testDestination += 3 * X.triangleCount;
                    }
                }
            }
            // The scene stores positions into the shared instructions list, which may already hold
            // entries from earlier framebuffers.
            sceneIndices.push_back(uint32_t(instructions.size()));
            instructions.push_back(X);
            callsDone++;
        }
    }
    // At most one scene is added per record, and only when it has instructions; its list entry
    // refers to it by index with the flag false.
    if (!sceneIndices.empty()) {
        R.scenes.push_back(sceneIndices);
        R.sceneList.emplace_back(uint32_t(R.scenes.size() - 1), false);
    }
}

} // namespace Zentro
