// Interpolated world matrices, cameras, tiles and look-ats for one output frame.
#include "zentro/render/interpolation_processors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zentro {
namespace {

// Copies sizeof(float4x4) bytes raw, so the interop matrix must have the same size and element
// order as the math type; toInterop below is the same copy the other way.
float4x4 fromInterop(const interop::float4x4& m) {
    float4x4 out;
    std::memcpy(&out, &m, sizeof(out));
    return out;
}

interop::float4x4 toInterop(const float4x4& m) {
    interop::float4x4 out;
    std::memcpy(&out, &m, sizeof(out));
    return out;
}

// Builds an upload of count elements of sizeof(T) each, taken from the start of source, into the
// given pair as a storage buffer. count may differ from source.size(). The upload holds
// source.data() rather than a copy, so the vector must not be resized or freed before submit.
template <typename T>
BufferUploader::Upload storageUpload(const std::vector<T>& source, size_t count, BufferPair* pair) {
    return {source.data(), 0, count, sizeof(T), brevin::RenderBufferUsage::STORAGE, {}, pair};
}

// The screen rectangle (10.2 fixed point) a viewport covers, from its scale, translation and
// clip multipliers (left, top, right, bottom).
FixedRect viewportRect(const interop::RSPViewport& viewport, const int16_t* multipliers) {
    // Each corner is translate minus multiplier times scale, per axis, then times 4 and rounded to
    // fill the two fraction bits: translate.x 160, scale.x 160 and multiplier -1 give (160 + 160)
    // * 4 = 1280.
    const auto corner = [&](int16_t mx, int16_t my, int32_t& x, int32_t& y) {
        x = int32_t(std::lroundf((viewport.translate.x - float(mx) * viewport.scale.x) * 4.0f));
        y = int32_t(std::lroundf((viewport.translate.y - float(my) * viewport.scale.y) * 4.0f));
    };
    int32_t x0, y0, x1, y1;
    corner(multipliers[0], multipliers[1], x0, y0);
    corner(multipliers[2], multipliers[3], x1, y1);
    // min and max put the corners in order, so a negative scale, which swaps them, still yields
    // ulx <= lrx.
    return FixedRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

} // namespace

InterpolationProcessor::~InterpolationProcessor() {
    uploads.clear();
    uploader.reset();
}

// Until setup has run, uploader is null and submit sends nothing.
void InterpolationProcessor::setup(RenderWorker* worker) { uploader = std::make_unique<BufferUploader>(worker->device); }

void InterpolationProcessor::submit(RenderWorker* worker) {
    // uploads is left as it is here; each upload() clears it before queueing again.
    if (uploads.empty() || uploader == nullptr || worker == nullptr) return;
    uploader->submit(worker, uploads);
}

// ---- world matrices ----

void TransformProcessor::process(const ProcessParams& params) {
    // Fills three arrays indexed like worldTransforms for each workload of the current frame: the
    // matrix for this output frame (curWeight), the one for the previous output frame
    // (prevWeight), and normalTransform of the former.
    for (uint32_t w : params.curFrame->workloads) {
        Workload& workload = params.queue->workloads[w];
        DrawData& d = workload.drawData;
        const GameFrameMap::WorkloadMap& map = params.curFrame->workloadMaps[w];
        // Clearing first keeps entries from an earlier frame out of the arrays.
        d.prevWorldTransforms.clear();
        d.invTWorldTransforms.clear();
        d.interpWorldTransforms.clear();
        // With no previous frame or no matched workload, only the normal matrices are filled, from
        // the raw transforms; the interp and prev arrays stay empty.
        if (params.prevFrame == nullptr || !map.valid) {
            for (const interop::float4x4& m : d.worldTransforms) d.invTWorldTransforms.push_back(toInterop(normalTransform(fromInterop(m))));
            continue;
        }
        const DrawData& pd = params.queue->workloads[map.prevWorkloadIndex].drawData;
        for (size_t i = 0; i < d.worldTransforms.size(); i++) {
            const float4x4 current = fromInterop(d.worldTransforms[i]);
            // An unmatched transform uses the current matrix for both output frames, so it shows
            // no movement between them.
            float4x4 a = current, b = current;
            const GameFrameMap::TransformMap& t = map.transformMaps[i];
            if (t.matched) {
                const float4x4 previous = fromInterop(pd.worldTransforms[t.prevIndex]);
                // The same rigid-body entry blends previous toward current twice: at prevWeight
                // for the previous output frame and at curWeight for this one.
                a = t.rigidBody.lerp(params.prevWeight, previous, current, true);
                b = t.rigidBody.lerp(params.curWeight, previous, current, true);
            }
            d.interpWorldTransforms.push_back(toInterop(b));
            d.invTWorldTransforms.push_back(toInterop(normalTransform(b)));
            d.prevWorldTransforms.push_back(toInterop(a));
        }
    }
}

// Queues three storage uploads per workload, each n = worldTransforms.size() elements, and sends
// them in one submit. Without a previous frame the raw matrices go to both the current and the
// previous slots.
void TransformProcessor::upload(const ProcessParams& params) {
    uploads.clear();
    for (uint32_t w : params.curFrame->workloads) {
        Workload& workload = params.queue->workloads[w];
        DrawData& d = workload.drawData;
        const size_t n = d.worldTransforms.size();
        const bool plain = params.prevFrame == nullptr;
        std::array<BufferPair, DrawBuffers::Count>& pairs = workload.drawBuffers.pairs;
        uploads.push_back(storageUpload(plain ? d.worldTransforms : d.interpWorldTransforms, n, &pairs[DrawBuffers::WorldTransforms]));
        uploads.push_back(storageUpload(plain ? d.worldTransforms : d.prevWorldTransforms, n, &pairs[DrawBuffers::PrevWorldTransforms]));
        // Normal matrices always come from invTWorldTransforms, which process fills on both of its
        // branches.
        uploads.push_back(storageUpload(d.invTWorldTransforms, n, &pairs[DrawBuffers::InvTWorldTransforms]));
    }
    submit(params.worker);
}

// ---- cameras ----

void ProjectionProcessor::process(const ProcessParams& params) {
    // Every workload first gets all its interp and prev arrays copied from the game's matrices, so
    // any index that no projection below touches keeps its raw value.
    for (uint32_t w : params.curFrame->workloads) {
        DrawData& d = params.queue->workloads[w].drawData;
        d.interpViewTransforms = d.viewTransforms;
        d.prevViewTransforms = d.viewTransforms;
        d.interpProjTransforms = d.projTransforms;
        d.prevProjTransforms = d.projTransforms;
        d.interpViewProjTransforms = d.viewProjTransforms;
        d.prevViewProjTransforms = d.viewProjTransforms;
    }
    // Each scene list is walked with its own index. The index only serves to match the debugger
    // camera's sceneIndex, so a perspective and an orthographic scene can share a number.
    for (uint32_t s = 0; s < params.curFrame->perspectiveScenes.size(); s++) processScene(params, params.curFrame->perspectiveScenes[s], s);
    for (uint32_t s = 0; s < params.curFrame->orthographicScenes.size(); s++) processScene(params, params.curFrame->orthographicScenes[s], s);
}

void ProjectionProcessor::processScene(const ProcessParams& params, const GameScene& scene, uint32_t sceneIndex) {
    for (const GameIndices::Projection& g : scene.projections) {
        Workload& workload = params.queue->workloads[g.workloadIndex];
        DrawData& d = workload.drawData;
        const FramebufferPair& pair = workload.fbPairs[g.framebufferPairIndex];
        const Projection& projection = pair.projections[g.projectionIndex];
        if (projection.rect.isNull()) continue; // it drew nothing
        const uint32_t t = projection.transformIndex;
        const GameFrameMap::WorkloadMap& map = params.curFrame->workloadMaps[g.workloadIndex];
        const RigidBody* body = nullptr;
        const DrawData* pd = nullptr;
        uint32_t pt = 0;
        // Blending needs a previous frame, a valid workload map, no debugger camera and a match
        // for this view-projection index. Otherwise body stays null and both output frames use
        // this frame's matrices.
        if (params.prevFrame != nullptr && map.valid && !workload.debuggerCamera.enabled && map.viewProjMaps[t].matched) {
            body = &map.viewProjMaps[t].rigidBody;
            pd = &params.queue->workloads[map.prevWorkloadIndex].drawData;
            pt = map.viewProjMaps[t].prevIndex;
        }

        // Widescreen: stretch x back for projections drawn over the whole width.
        float e = 1.0f;
        // Mode 2 always stretches, mode 0 decides from the geometry below, and any other value
        // leaves e at 1.
        const uint8_t aspectMode = d.transformGroups[d.viewProjTransformGroups[t]].aspectRatio;
        if (aspectMode == 2) {
            e = 1.0f / params.aspectRatioScale;
        } else if (aspectMode == 0) {
            FixedRect r = projection.rect;
            // The size checks make the viewport clip optional: without a viewport and its four
            // clip ratios at this index, the projection's own rect is used.
            if (projection.usesViewport() && t < d.rspViewports.size() && 4 * size_t(t) + 3 < d.rspClipRatios.size()) {
                r = r.intersection(viewportRect(d.rspViewports[t], &d.rspClipRatios[4 * size_t(t)]));
            }
            // e changes only when the clipped rect covers the scissor's full width, the origin
            // entry equals 0x800 and the rect is wider than tall. For example, a 320-wide,
            // 240-high rect over a 0..320 scissor qualifies, while a 160-wide one does not.
            const bool spansScissor = r.ulx <= pair.scissorRect.ulx && r.lrx >= pair.scissorRect.lrx;
            const bool noOrigin = t < d.rspViewportOrigins.size() && d.rspViewportOrigins[t] == 0x800;
            if (!r.isEmpty() && spansScissor && noOrigin && r.height(true, true) < r.width(true, true)) {
                e = 1.0f / params.aspectRatioScale;
            }
        }

        float4x4 view = fromInterop(d.viewTransforms[t]);
        float4x4 proj = fromInterop(d.projTransforms[t]);
        // The debugger camera replaces the matrices only for perspective projections in the scene
        // it names.
        if (workload.debuggerCamera.enabled && projection.type == Projection::Type::Perspective &&
            sceneIndex == workload.debuggerCamera.sceneIndex) {
            view = workload.debuggerCamera.viewMatrix;
            proj = workload.debuggerCamera.projMatrix;
        }
        d.interpViewProjTransforms[t] = d.viewProjTransforms[t];
        // Scaling column 0 of every row multiplies the clip-space x that mul(view, proj) yields:
        // an aspectRatioScale of 2 gives e 0.5 and halves x. This runs before prevProj is copied,
        // so both output frames carry it.
        for (int r = 0; r < 4; r++) proj[r][0] *= e;
        float4x4 prevView = view, prevProj = proj;
        if (body != nullptr) {
            const float4x4 previousView = fromInterop(pd->viewTransforms[pt]);
            const float4x4 currentView = view;
            view = body->lerp(params.curWeight, previousView, currentView, true);
            prevView = body->lerp(params.prevWeight, previousView, currentView, true);
            // With linear or angular motion, the previous projection gets the same e and is
            // blended element by element with the current one. With neither, both output frames
            // keep the current projection.
            if (body->linear || body->angular) {
                float4x4 q = fromInterop(pd->projTransforms[pt]);
                for (int r = 0; r < 4; r++) q[r][0] *= e;
                const float4x4 scaled = proj;
                proj = lerpMatrix(q, scaled, params.curWeight);
                prevProj = lerpMatrix(q, scaled, params.prevWeight);
            } else {
                prevProj = proj;
            }
        }
        d.interpViewTransforms[t] = toInterop(view);
        d.interpProjTransforms[t] = toInterop(proj);
        d.prevViewTransforms[t] = toInterop(prevView);
        d.prevProjTransforms[t] = toInterop(prevProj);
        // The products are rebuilt from the blended view and projection, rather than by blending
        // the game's product.
        d.interpViewProjTransforms[t] = toInterop(hlslpp::mul(view, proj));
        d.prevViewProjTransforms[t] = toInterop(hlslpp::mul(prevView, prevProj));
    }
}

// Only interpViewProjTransforms is sent. The other arrays filled by process are not uploaded here.
void ProjectionProcessor::upload(const ProcessParams& params) {
    uploads.clear();
    for (uint32_t w : params.curFrame->workloads) {
        Workload& workload = params.queue->workloads[w];
        uploads.push_back(storageUpload(workload.drawData.interpViewProjTransforms, workload.drawData.interpViewProjTransforms.size(),
                                        &workload.drawBuffers.pairs[DrawBuffers::ViewProjTransforms]));
    }
    submit(params.worker);
}

// ---- tiles and look-ats ----

void TileProcessor::process(const ProcessParams& params) {
    // Without a previous frame nothing is changed, and upload sends nothing either.
    if (params.prevFrame == nullptr) return;
    for (uint32_t w : params.curFrame->workloads) {
        const GameFrameMap::WorkloadMap& map = params.curFrame->workloadMaps[w];
        if (!map.valid) continue;
        DrawData& d = params.queue->workloads[w].drawData;
        // The copy keeps unmatched tiles at this frame's coordinates.
        d.interpRdpTiles = d.rdpTiles;
        // Only indices present in both rdpTiles and tileMaps are blended.
        for (size_t i = 0; i < d.rdpTiles.size() && i < map.tileMaps.size(); i++) {
            const GameFrameMap::TileMap& tm = map.tileMaps[i];
            if (!tm.matched) continue;
            interop::RDPTile& tile = d.interpRdpTiles[i];
            float* coords[4] = {&tile.uls, &tile.ult, &tile.lrs, &tile.lrt};
            // Each coordinate moves from its previous value toward the current one: previous uls
            // 10, current 20 and curWeight 0.5 give 15.
            for (int k = 0; k < 4; k++) *coords[k] = tm.prevCoords[k] + (*coords[k] - tm.prevCoords[k]) * params.curWeight;
        }
    }
}

// Uses the same skip conditions as process, so only the workloads it blended are uploaded.
void TileProcessor::upload(const ProcessParams& params) {
    uploads.clear();
    if (params.prevFrame == nullptr) return;
    for (uint32_t w : params.curFrame->workloads) {
        if (!params.curFrame->workloadMaps[w].valid) continue;
        Workload& workload = params.queue->workloads[w];
        uploads.push_back(storageUpload(workload.drawData.interpRdpTiles, workload.drawData.interpRdpTiles.size(),
                                        &workload.drawBuffers.pairs[DrawBuffers::RDPTiles]));
    }
    submit(params.worker);
}

void LookAtProcessor::process(const ProcessParams& params) {
    if (params.prevFrame == nullptr) return;
    for (uint32_t w : params.curFrame->workloads) {
        const GameFrameMap::WorkloadMap& map = params.curFrame->workloadMaps[w];
        if (!map.valid) continue;
        DrawData& d = params.queue->workloads[w].drawData;
        d.interpRspLookAt = d.rspLookAt;
        // back is the share of the delta still to undo. curWeight 0.25 gives 0.75, which is
        // multiplied by deltaX and deltaY and taken off the current x and y axes. curWeight 1
        // leaves them as the game set them.
        const float back = 1.0f - params.curWeight;
        for (size_t i = 0; i < d.rspLookAt.size() && i < map.lookAtMaps.size(); i++) {
            const GameFrameMap::LookAtMap& lm = map.lookAtMaps[i];
            if (!lm.matched) continue;
            interop::RSPLookAt& l = d.interpRspLookAt[i];
            l.x.x -= back * lm.deltaX[0], l.x.y -= back * lm.deltaX[1], l.x.z -= back * lm.deltaX[2];
            l.y.x -= back * lm.deltaY[0], l.y.y -= back * lm.deltaY[1], l.y.z -= back * lm.deltaY[2];
        }
    }
}

void LookAtProcessor::upload(const ProcessParams& params) {
    uploads.clear();
    if (params.prevFrame == nullptr) return;
    for (uint32_t w : params.curFrame->workloads) {
        if (!params.curFrame->workloadMaps[w].valid) continue;
        Workload& workload = params.queue->workloads[w];
        uploads.push_back(storageUpload(workload.drawData.interpRspLookAt, workload.drawData.interpRspLookAt.size(),
                                        &workload.drawBuffers.pairs[DrawBuffers::RSPLookAt]));
    }
    submit(params.worker);
}

} // namespace Zentro
