// Game frame matching: scenes by camera, world transforms by identity and by draw order, texture
// tiles and look-at records by their calls, and the vertex deltas of matched transforms.
#include "zentro/render/game_frame.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_map>

namespace Zentro {
namespace {

// Marks a group with an unbound matrixId: identity matching skips it, but call-order matching in
// matchScene treats it as ordered and lets two unbound transforms pair.
constexpr uint32_t kUnbound = 0xFFFFFFFFu;
// A match distance equal to this value is left out of the summed score in step 4 of matchScene.
constexpr float kLargest = std::numeric_limits<float>::max();

// Scratch reused on every call of this thread, so a steady game allocates nothing.
struct Scratch {
    // Records, per workload slot index, which velocity buffers were rewritten this frame. match
    // clears it, both identity matching and matchScene add to it, and match turns it into uploads
    // at the end.
    std::unordered_map<uint32_t, ModifiedBuffers> modified;
    std::vector<MatchCandidate> sceneCandidates;
    std::vector<bool> scenesUsed, prevScenesUsed;
    std::vector<MatchCandidate> transformCandidates;
    // Each entry holds a call hash and the call's flags with its projection ordinal and call
    // index. matchScene sorts both lists by hash so that equal hashes can be found with
    // equal_range.
    std::vector<std::pair<uint64_t, GameCallMap>> callMap, prevCallMap;
    // Pairs of (current index, previous index). A std::set drops duplicates when several
    // equal-hash calls name the same pair, and it iterates in ascending current index, which fixes
    // the order of the greedy steps that read it.
    std::set<std::pair<uint32_t, uint32_t>> transformPairs, tilePairs, lookAtPairs, backgroundTilePairs;
    std::vector<BufferUploader::Upload> uploads;
};
thread_local Scratch t_scratch;

const Workload& workloadOf(const WorkloadQueue& queue, uint32_t index) { return queue.workloads[index]; }

// Follows workload, framebuffer pair and projection index; none of the three is range-checked
// here.
const Projection& projectionOf(const WorkloadQueue& queue, const GameIndices::Projection& g) {
    return queue.workloads[g.workloadIndex].fbPairs[g.framebufferPairIndex].projections[g.projectionIndex];
}

// Copies sizeof(float4x4) bytes from the interop matrix, so both types must have the same size and
// element layout.
float4x4 toMatrix(const interop::float4x4& m) {
    float4x4 out;
    std::memcpy(&out, &m, sizeof(out));
    return out;
}

// Resolves a world transform index through worldTransformGroups to the group that holds its
// matrixId, ordering and interpolation settings.
const TransformGroup& worldGroup(const Workload& w, uint32_t t) {
    return w.drawData.transformGroups[w.drawData.worldTransformGroups[t]];
}
const TransformGroup& viewProjGroup(const Workload& w, uint32_t v) {
    return w.drawData.transformGroups[w.drawData.viewProjTransformGroups[v]];
}

// 0 means unidentified and kUnbound means unbound. Only other values act as identities, both in
// the call hash flags and in camera pairing.
bool realIdentity(uint32_t id) { return id != 0 && id != kUnbound; }

// First vertex and vertex count of a world transform.
void vertexRange(const Workload& w, uint32_t t, uint32_t& start, uint32_t& count) {
    const DrawData& d = w.drawData;
    start = d.worldVertexStarts[t];
    const uint32_t end = t + 1 < d.worldVertexStarts.size() ? d.worldVertexStarts[t + 1] : uint32_t(d.worldIndices.size());
    count = end > start ? end - start : 0;
}

// Counts and hashes (FNV-1a over range-relative indices) the triangles wholly inside a vertex
// range; false when some triangle is only partly inside.
bool triangleStructure(const Workload& w, uint32_t start, uint32_t count, uint32_t& triangles, uint64_t& hash) {
    const std::vector<uint32_t>& faces = w.drawData.faceIndices;
    triangles = 0;
    // FNV-1a 64-bit offset basis; the multiplier on the prime line below is the matching FNV
    // prime.
    hash = 0xCBF29CE484222325ull;
    // Walks whole triangles only; one or two trailing indices are ignored.
    for (size_t i = 0; i + 2 < faces.size(); i += 3) {
        int inside = 0;
        for (int k = 0; k < 3; k++) inside += (faces[i + k] >= start && faces[i + k] < start + count) ? 1 : 0;
        if (inside == 0) continue;
        // A triangle that straddles the range means the range is not a closed mesh, so the caller
        // refuses to pair it.
        if (inside != 3) return false;
        triangles++;
        for (int k = 0; k < 3; k++) {
            // Hashing range-relative indices lets the same mesh placed at a different vertex
            // offset give the same hash.
            const uint32_t relative = faces[i + k] - start;
            // Feeds the four bytes of each index lowest first, so the hash does not depend on host
            // byte order.
            for (int b = 0; b < 4; b++) {
                hash ^= (relative >> (8 * b)) & 0xFF;
                hash *= 0x100000001B3ull;
            }
        }
    }
    return true;
}

// std::fmod keeps the sign of value, so a negative remainder is shifted up by one period. Example:
// value -3, period 8: fmod gives -3, the result is 5.
float euclideanRemainder(float value, float period) {
    const float r = std::fmod(value, period);
    return r < 0 ? r + period : r;
}

} // namespace

// Groups the selected workloads' projections into scenes. Each perspective or orthographic
// projection joins the first scene of its type whose first projection is compatible, or else
// starts a new scene; projections of any other type are dropped.
void GameFrame::set(WorkloadQueue& queue, const uint32_t* workloadIndices, uint32_t count) {
    // A frame stays unmatched until match runs, so previousMap on the following frame returns null
    // for it.
    matched = false;
    perspectiveScenes.clear();
    orthographicScenes.clear();
    workloads.assign(workloadIndices, workloadIndices + count);
    for (uint32_t w : workloads) {
        const Workload& workload = queue.workloads[w];
        for (uint32_t p = 0; p < workload.fbPairCount; p++) {
            const FramebufferPair& pair = workload.fbPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount; j++) {
                const GameIndices::Projection g{w, p, j};
                std::vector<GameScene>* scenes = nullptr;
                if (pair.projections[j].type == Projection::Type::Perspective) scenes = &perspectiveScenes;
                if (pair.projections[j].type == Projection::Type::Orthographic) scenes = &orthographicScenes;
                if (scenes == nullptr) continue;
                auto it = std::find_if(scenes->begin(), scenes->end(),
                                       [&](const GameScene& s) { return isSceneCompatible(queue, s, g); });
                if (it != scenes->end()) {
                    it->projections.push_back(g);
                } else {
                    scenes->push_back(GameScene{{g}});
                }
            }
        }
    }
    presetScene = PresetScene();
    // Only perspective projections receive their workload's point lights, and each gets all of
    // them.
    for (const GameScene& scene : perspectiveScenes) {
        for (const GameIndices::Projection& g : scene.projections) {
            Projection& projection = queue.workloads[g.workloadIndex].fbPairs[g.framebufferPairIndex].projections[g.projectionIndex];
            for (const interop::PointLight& light : queue.workloads[g.workloadIndex].pointLights) projection.addPointLight(light);
        }
    }
    // Maps are indexed by workload slot index, not by position in workloads, and start invalid
    // until match fills the slots it pairs.
    workloadMaps.assign(WorkloadQueue::kSlotCount, GameFrameMap::WorkloadMap());
}

// A pair is always compatible with itself. Otherwise depth addresses must agree only when both
// pairs read or write depth, and the color target must agree in address, format, size and width.
bool GameFrame::areFramebufferPairsCompatible(const WorkloadQueue& queue, const GameIndices::FramebufferPair& a,
                                              const GameIndices::FramebufferPair& b) {
    if (a.workloadIndex == b.workloadIndex && a.framebufferPairIndex == b.framebufferPairIndex) return true;
    const FramebufferPair& pa = workloadOf(queue, a.workloadIndex).fbPairs[a.framebufferPairIndex];
    const FramebufferPair& pb = workloadOf(queue, b.workloadIndex).fbPairs[b.framebufferPairIndex];
    if ((pa.depthRead || pa.depthWrite) && (pb.depthRead || pb.depthWrite) && pa.depthAddress != pb.depthAddress) {
        return false;
    }
    return pa.colorAddress == pb.colorAddress && pa.colorFmt == pb.colorFmt && pa.colorSiz == pb.colorSiz &&
           pa.colorWidth == pb.colorWidth;
}

// Compares only against the scene's first projection, so the 1e-6 tolerance on view and on
// projection difference cannot drift along a chain of nearly equal cameras.
bool GameFrame::isSceneCompatible(const WorkloadQueue& queue, const GameScene& scene, const GameIndices::Projection& g) {
    const GameIndices::Projection& first = scene.projections.front();
    if (!areFramebufferPairsCompatible(queue, {first.workloadIndex, first.framebufferPairIndex},
                                       {g.workloadIndex, g.framebufferPairIndex})) {
        return false;
    }
    const DrawData& a = workloadOf(queue, first.workloadIndex).drawData;
    const DrawData& b = workloadOf(queue, g.workloadIndex).drawData;
    const uint32_t ta = projectionOf(queue, first).transformIndex, tb = projectionOf(queue, g).transformIndex;
    return matrixDifference(toMatrix(a.viewTransforms[ta]), toMatrix(b.viewTransforms[tb])) <= 1e-6f &&
           matrixDifference(toMatrix(a.projTransforms[ta]), toMatrix(b.projTransforms[tb])) <= 1e-6f;
}

bool GameFrame::isDebuggerCameraEnabled(const WorkloadQueue& queue) const {
    return std::any_of(workloads.begin(), workloads.end(),
                       [&](uint32_t w) { return queue.workloads[w].debuggerCamera.enabled; });
}

// matrixId 0 transforms are listed as unidentified, and unbound ones are skipped. Identified ones
// with ordering 0 are keyed by matrixId for identity matching, while ordering 1 ones are left to
// call-order pairing in matchScene. match walks both maps in step by key, so the map must iterate
// in key order.
void GameFrame::buildTransformIdMap(Workload& workload) {
    workload.transformIdMap.clear();
    workload.unidentifiedTransforms.clear();
    const DrawData& d = workload.drawData;
    for (uint32_t t = 0; t < d.worldTransforms.size(); t++) {
        const TransformGroup& g = worldGroup(workload, t);
        if (g.matrixId == kUnbound) continue;
        if (g.matrixId == 0) {
            workload.unidentifiedTransforms.push_back(t);
        } else if (g.ordering == 0) {
            workload.transformIdMap.emplace(g.matrixId, t);
        }
    }
}

// Null when the previous frame was never matched, the slot is out of range, or that slot was not
// paired. Callers then start rigid-body state from default instead of carrying it over.
const GameFrameMap::WorkloadMap* GameFrame::previousMap(const GameFrame& prevFrame, uint32_t prevWorkload) const {
    if (!prevFrame.matched || prevWorkload >= prevFrame.workloadMaps.size()) return nullptr;
    const GameFrameMap::WorkloadMap& map = prevFrame.workloadMaps[prevWorkload];
    return map.valid ? &map : nullptr;
}

// Pairs current transform t with previous pt. Pairing fails early only on a background mismatch
// or, for background transforms, on a different mesh. Otherwise the rigid-body state is carried
// over and updated, and both sides are marked used. Vertex and texcoord deltas follow only when
// vertex counts are equal, and the returned flags tell the caller which velocity buffers to
// upload.
ModifiedBuffers GameFrame::matchTransform(Workload& workload, const Workload& prevWorkload, GameFrameMap::WorkloadMap& map,
                                          const GameFrameMap::WorkloadMap* prevMap, uint32_t t, uint32_t pt) {
    ModifiedBuffers modified;
    const TransformGroup& g = worldGroup(workload, t);
    const TransformGroup& pg = worldGroup(prevWorkload, pt);
    uint32_t start = 0, count = 0, prevStart = 0, prevCount = 0;
    vertexRange(workload, t, start, count);
    vertexRange(prevWorkload, pt, prevStart, prevCount);
    // A background transform never pairs with a non-background one; the map stays unmatched.
    if ((g.background != 0) != (pg.background != 0)) return modified;
    if (g.background) {
        uint32_t triangles = 0, prevTriangles = 0;
        uint64_t hash = 0, prevHash = 0;
        // Background transforms must cover the same nonzero vertex count with at least one
        // triangle, and both ranges must hold the same closed triangle layout, compared by count
        // and hash.
        if (count == 0 || count != prevCount || !triangleStructure(workload, start, count, triangles, hash) ||
            !triangleStructure(prevWorkload, prevStart, prevCount, prevTriangles, prevHash) || triangles == 0 ||
            triangles != prevTriangles || hash != prevHash) {
            return modified;
        }
    }

    const DrawData& pd = prevWorkload.drawData;
    DrawData& d = workload.drawData;
    const float4x4 prevWorld = toMatrix(pd.worldTransforms[pt]), world = toMatrix(d.worldTransforms[t]);
    GameFrameMap::TransformMap& tm = map.transformMaps[t];
    // Copies the rigid-body history from last frame's map of pt before updating it with the new
    // pair of matrices; without a previous map it updates default state.
    if (prevMap != nullptr) tm.rigidBody = prevMap->transformMaps[pt].rigidBody;
    tm.rigidBody.updateLinear(prevWorld, world, g.positionInterpolation);
    tm.rigidBody.updateAngular(prevWorld, world, g.rotationInterpolation, g.scaleInterpolation, g.skewInterpolation);
    tm.rigidBody.updatePerspective(prevWorld, world, g.perspectiveInterpolation);
    tm.rigidBody.updateDecomposition(world, g.decompose != 0);
    tm.prevIndex = pt;
    tm.matched = true;
    map.prevTransformsUsed[pt] = true;

    // The transform is already paired here; different vertex counts only skip the per-vertex
    // deltas.
    if (count != prevCount) return modified;
    bool positionsEqual = true;
    // Positions are hashed only when vertex interpolation is on or texcoord mode is 2. In texcoord
    // mode 1 without vertex interpolation, positionsEqual stays true and only texcoords are
    // compared.
    if (g.vertexInterpolation == 0 && g.texcoordInterpolation != 2) {
        if (g.texcoordInterpolation == 0) return modified;
    } else {
        // 12 bytes per vertex is three floats; an empty range counts as equal on the next line.
        positionsEqual = XXH3_64bits(&d.vertexPositions[3 * size_t(start)], count * 12) ==
                         XXH3_64bits(&pd.vertexPositions[3 * size_t(prevStart)], count * 12);
        if (count == 0) positionsEqual = true;
        if (g.vertexInterpolation != 0 && !positionsEqual) {
            // Each velocity is current minus previous position, written into the current
            // workload's buffer at the current range; unchanged positions leave the buffer as it
            // was.
            for (uint32_t i = 0; i < 3 * count; i++) {
                d.vertexVelocities[3 * size_t(start) + i] = d.vertexPositions[3 * size_t(start) + i] - pd.vertexPositions[3 * size_t(prevStart) + i];
            }
            modified.velocities = true;
        }
    }
    if (g.texcoordInterpolation != 0) {
        // 8 bytes per vertex is two floats.
        const bool texcoordsEqual = count == 0 || XXH3_64bits(&d.vertexTexcoords[2 * size_t(start)], count * 8) ==
                                                      XXH3_64bits(&pd.vertexTexcoords[2 * size_t(prevStart)], count * 8);
        // Mode 2 ties texcoord deltas to positions: when positions changed, no texcoord deltas are
        // written.
        if (!texcoordsEqual && count != 0 && !(g.texcoordInterpolation == 2 && !positionsEqual)) {
            for (uint32_t i = 0; i < count; i++) {
                for (int k = 0; k < 2; k++) {
                    const size_t at = 2 * size_t(start + i) + k;
                    float delta = d.vertexTexcoords[at] - pd.vertexTexcoords[2 * size_t(prevStart + i) + k];
                    const float size = workload.texcoordWrapSize[k];
                    // A coordinate that wrapped moves by the short way round.
                    if (std::fabs(delta) > size * 0.5f) delta -= float(std::lroundf(delta / size)) * size;
                    d.vertexTexcoordVelocities[at] = delta;
                }
            }
        }
        // Set whenever texcoord interpolation is on and counts agree, even if no delta was
        // written, so the texcoord velocity buffer is queued for upload.
        modified.texcoordVelocities = true;
    }
    return modified;
}

// Builds a key that equal draws in two frames share. It folds the matrixIds of the call's world
// transforms into h, adds the relative first face index for background calls, and hashes h with
// the call's combiner, modes and triangle count. It also raises flags that decide which pairings
// matchScene tries for this call.
uint64_t GameFrame::hashFromCall(const Workload& workload, const GameCall& call, GameCallMap& flags) {
    flags = GameCallMap{};
    const DrawCall& c = call.callDesc;
    uint32_t h = 0;
    // An empty range (max below min) leaves h at 0 and all range flags clear.
    if (c.maxWorldMatrix >= c.minWorldMatrix) {
        for (uint32_t t = c.minWorldMatrix; t <= c.maxWorldMatrix; t++) {
            const TransformGroup& g = worldGroup(workload, t);
            // Parsed as (h*33) ^ id. Example: ids 5 then 7 give h = 5, then 165 ^ 7 = 162.
            h = h * 33 ^ g.matrixId;
            if ((realIdentity(g.matrixId) && g.ordering == 1) || g.matrixId == kUnbound) flags.orderedTransforms = 1;
            if (g.tileInterpolation != 0) flags.tileInterpolation = 1;
            if (g.tileInterpolation == 2) flags.tileHashCheck = 1;
            if (g.lookAtInterpolation != 0) flags.lookAtInterpolation = 1;
        }
        const std::vector<uint32_t>& faces = workload.drawData.faceIndices;
        if (c.background && c.triangleCount != 0 && call.indexStart < faces.size()) {
            // Separates background calls that draw different parts of the same transform's
            // vertices.
            h = (faces[call.indexStart] - workload.drawData.worldVertexStarts[c.minWorldMatrix]) ^ h * 33;
        }
    }
    // Fields are copied in native byte order into a fixed 28-byte record, so the key is stable
    // only within one host.
    uint8_t record[28];
    const uint64_t combiner = (uint64_t(c.colorCombinerH) << 32) | c.colorCombinerL;
    std::memcpy(record, &combiner, 8);
    std::memcpy(record + 8, &c.otherModeL, 4);
    std::memcpy(record + 12, &c.otherModeH, 4);
    std::memcpy(record + 16, &c.geometryMode, 4);
    std::memcpy(record + 20, &c.triangleCount, 4);
    std::memcpy(record + 24, &h, 4);
    return XXH3_64bits(record, sizeof(record));
}

// Appends to callMap without clearing it. The ordinal keeps only its low 10 bits and the call
// index its low 20 bits, so matchScene finds the right call only while ordinals stay below 1024
// and indices below 1048576.
void GameFrame::buildCallHashMap(uint32_t sceneOrdinal, const Workload& workload, const Projection& projection,
                                 std::vector<std::pair<uint64_t, GameCallMap>>& callMap) {
    for (uint32_t c = 0; c < projection.gameCallCount; c++) {
        GameCallMap flags;
        const uint64_t key = hashFromCall(workload, projection.gameCalls[c], flags);
        flags.projectionOrdinal = sceneOrdinal & 0x3FF;
        flags.callIndex = c & 0xFFFFF;
        callMap.emplace_back(key, flags);
    }
}

// Pairs workloads by position with the previous frame's, matches transforms by identity, then
// matches perspective and orthographic scenes, and finally uploads every velocity buffer that
// changed. velocitiesUploaded is true only when an upload was submitted.
void GameFrame::match(RenderWorker* worker, WorkloadQueue& queue, const GameFrame& prevFrame, BufferUploader* uploader,
                      bool& velocitiesUploaded, bool& tilesMoved, bool& lookAtsMatched) {
    Scratch& s = t_scratch;
    tilesMoved = false;
    lookAtsMatched = false;
    matched = true;
    s.modified.clear();
    // Workloads beyond the shorter list keep the invalid maps that set() left, so matchScene skips
    // their scenes.
    for (size_t i = 0; i < workloads.size() && i < prevFrame.workloads.size(); i++) {
        const uint32_t w = workloads[i], pw = prevFrame.workloads[i];
        Workload& workload = queue.workloads[w];
        const Workload& prevWorkload = queue.workloads[pw];
        GameFrameMap::WorkloadMap& map = workloadMaps[w];
        const DrawData& d = workload.drawData;
        const DrawData& pd = prevWorkload.drawData;
        map.prevWorkloadIndex = pw;
        map.valid = true;
        // Current-side maps are sized to this frame's data and the used flags to the previous
        // frame's, so every later index check is against these sizes.
        map.viewProjMaps.assign(d.viewProjTransforms.size(), {});
        map.transformMaps.assign(d.worldTransforms.size(), {});
        map.tileMaps.assign(d.rdpTiles.size(), {});
        map.lookAtMaps.assign(d.rspLookAt.size(), {});
        map.prevTransformsUsed.assign(pd.worldTransforms.size(), false);
        map.prevTilesUsed.assign(pd.rdpTiles.size(), false);
        map.prevLookAtsUsed.assign(pd.rspLookAt.size(), false);
        // Only the current workload's id map is rebuilt; the previous workload's map is read as
        // the last build on it left it.
        buildTransformIdMap(workload);
        const GameFrameMap::WorkloadMap* pm = previousMap(prevFrame, pw);
        // Equal identities pair in the order of their transform indices.
        ModifiedBuffers modified;
        auto cur = workload.transformIdMap.begin();
        auto prev = prevWorkload.transformIdMap.begin();
        // A merge walk over both key-ordered maps: the side with the smaller key advances, and
        // equal keys pair.
        while (cur != workload.transformIdMap.end() && prev != prevWorkload.transformIdMap.end()) {
            if (cur->first < prev->first) {
                ++cur;
            } else if (cur->first > prev->first) {
                ++prev;
            } else {
                const ModifiedBuffers m = matchTransform(workload, prevWorkload, map, pm, cur->second, prev->second);
                modified.velocities |= m.velocities;
                modified.texcoordVelocities |= m.texcoordVelocities;
                ++cur;
                ++prev;
            }
        }
        if (modified.velocities || modified.texcoordVelocities) {
            ModifiedBuffers& entry = s.modified[w];
            entry.velocities |= modified.velocities;
            entry.texcoordVelocities |= modified.texcoordVelocities;
        }
        // Transforms with matrixId 0 end with a default, unmatched map; call-order pairing also
        // excludes matrixId 0, so they stay unmatched.
        for (uint32_t t : workload.unidentifiedTransforms) map.transformMaps[t] = {};
    }
    // Scenes pair only within the same projection type.
    matchScenes(queue, prevFrame, perspectiveScenes, prevFrame.perspectiveScenes, tilesMoved, lookAtsMatched);
    matchScenes(queue, prevFrame, orthographicScenes, prevFrame.orthographicScenes, tilesMoved, lookAtsMatched);

    velocitiesUploaded = false;
    // With nothing changed, or no worker or uploader, the changed flags are left in scratch and
    // nothing is uploaded.
    if (s.modified.empty() || worker == nullptr || uploader == nullptr) return;
    s.uploads.clear();
    for (const auto& [w, flags] : s.modified) {
        Workload& workload = queue.workloads[w];
        if (flags.velocities) {
            const std::vector<float>& v = workload.drawData.vertexVelocities;
            // Queues the whole velocity vector, not just the changed ranges, into the workload's
            // vertex velocity buffer pair as single-float texels.
            s.uploads.push_back({v.data(), 0, v.size(), 4, brevin::RenderBufferUsage::TEXEL, {brevin::RenderFormat::R32_SFLOAT},
                                 &workload.drawBuffers.pairs[DrawBuffers::VertexVelocities]});
        }
        if (flags.texcoordVelocities) {
            const std::vector<float>& v = workload.drawData.vertexTexcoordVelocities;
            s.uploads.push_back({v.data(), 0, v.size(), 4, brevin::RenderBufferUsage::TEXEL, {brevin::RenderFormat::R32_SFLOAT},
                                 &workload.drawBuffers.pairs[DrawBuffers::VertexTexcoordVelocities]});
        }
    }
    // All workloads' buffers go out in one submit.
    uploader->submit(worker, s.uploads);
    velocitiesUploaded = true;
}

// Scores every current scene against every previous scene by the summed view and projection
// differences of their first projections; identical cameras score 0. After a stable sort,
// candidates are taken greedily, and each scene on either side is matched at most once.
void GameFrame::matchScenes(WorkloadQueue& queue, const GameFrame& prevFrame, const std::vector<GameScene>& scenes,
                            const std::vector<GameScene>& prevScenes, bool& tilesMoved, bool& lookAtsMatched) {
    Scratch& s = t_scratch;
    s.sceneCandidates.clear();
    for (uint32_t i = 0; i < scenes.size(); i++) {
        const GameIndices::Projection& g = scenes[i].projections.front();
        const DrawData& d = workloadOf(queue, g.workloadIndex).drawData;
        const uint32_t v = projectionOf(queue, g).transformIndex;
        for (uint32_t k = 0; k < prevScenes.size(); k++) {
            const GameIndices::Projection& pg = prevScenes[k].projections.front();
            const DrawData& pd = workloadOf(queue, pg.workloadIndex).drawData;
            const uint32_t pv = projectionOf(queue, pg).transformIndex;
            const float score = matrixDifference(toMatrix(d.viewTransforms[v]), toMatrix(pd.viewTransforms[pv])) +
                                matrixDifference(toMatrix(d.projTransforms[v]), toMatrix(pd.projTransforms[pv]));
            s.sceneCandidates.push_back({i, k, score});
        }
    }
    std::stable_sort(s.sceneCandidates.begin(), s.sceneCandidates.end());
    // matchScene reuses the scratch lists, so the pairs are taken from a copy.
    const std::vector<MatchCandidate> candidates = s.sceneCandidates;
    // Local used flags, since matchScene reuses the scratch lists while this loop runs.
    std::vector<bool> used(scenes.size(), false), prevUsed(prevScenes.size(), false);
    for (const MatchCandidate& c : candidates) {
        if (used[c.index] || prevUsed[c.prevIndex]) continue;
        used[c.index] = prevUsed[c.prevIndex] = true;
        matchScene(queue, prevFrame, scenes[c.index], prevScenes[c.prevIndex], tilesMoved, lookAtsMatched);
    }
}

// Matches one scene pair inside the current workload's map. It pairs the camera, hashes every call
// on both sides, and collects transform, tile and look-at pairs from calls with equal hashes. It
// then fills the maps, closest transforms first. Identity matching in match() must already have
// run, because tile pairing for background calls and the greedy transform step read its results.
void GameFrame::matchScene(WorkloadQueue& queue, const GameFrame& prevFrame, const GameScene& scene,
                           const GameScene& prevScene, bool& tilesMoved, bool& lookAtsMatched) {
    Scratch& s = t_scratch;
    const uint32_t w = scene.projections.front().workloadIndex, pw = prevScene.projections.front().workloadIndex;
    Workload& workload = queue.workloads[w];
    const Workload& prevWorkload = queue.workloads[pw];
    DrawData& d = workload.drawData;
    const DrawData& pd = prevWorkload.drawData;
    GameFrameMap::WorkloadMap& map = workloadMaps[w];
    if (!map.valid) return; // a workload without a counterpart at its position has no maps
    const GameFrameMap::WorkloadMap* pm = previousMap(prevFrame, pw);

    // 1. Camera: the first projection whose group matches the previous one at its position
    // anchors the camera; the whole scene then follows it.
    s.callMap.clear();
    // Index of the anchoring view-projection transform, or -1 while none has paired.
    int64_t anchor = -1;
    for (uint32_t n = 0; n < scene.projections.size(); n++) {
        const Projection& projection = projectionOf(queue, scene.projections[n]);
        const uint32_t v = projection.transformIndex;
        // Every projection's calls are hashed, whether or not it takes part in camera pairing,
        // with n as its ordinal.
        buildCallHashMap(n, workload, projection, s.callMap);
        // Only projections that have a counterpart at the same position n in the previous scene
        // are tried as anchors.
        if (anchor < 0 && n < prevScene.projections.size()) {
            GameFrameMap::ViewProjectionMap& vm = map.viewProjMaps[v];
            // Already paired, for example by an earlier scene sharing this transform, so it
            // anchors as is.
            if (vm.matched) {
                anchor = v;
            } else {
                const uint32_t pv = projectionOf(queue, prevScene.projections[n]).transformIndex;
                const TransformGroup& g = viewProjGroup(workload, v);
                bool pairs = false;
                // Defaults used for unbound groups: interpolate position, rotation, scale and
                // skew, without decomposition.
                uint8_t decompose = 0, position = 1, rotation = 1, scale = 1, skew = 1;
                // An identified camera pairs only with a previous group of the same matrixId;
                // matrixId 0 never pairs.
                if (realIdentity(g.matrixId)) {
                    pairs = viewProjGroup(prevWorkload, pv).matrixId == g.matrixId;
                    decompose = g.decompose, position = g.positionInterpolation, rotation = g.rotationInterpolation;
                    scale = g.scaleInterpolation, skew = g.skewInterpolation;
                } else if (g.matrixId == kUnbound) {
                    pairs = true;
                }
                if (!pairs) {
                    // Resets the map, and the next projection is tried as anchor.
                    vm = {};
                } else {
                    // Carries last frame's rigid-body state for pv before updating it with the
                    // view matrices.
                    if (pm != nullptr) vm.rigidBody = pm->viewProjMaps[pv].rigidBody;
                    const float4x4 prevView = toMatrix(pd.viewTransforms[pv]), view = toMatrix(d.viewTransforms[v]);
                    vm.rigidBody.updateLinear(prevView, view, position);
                    vm.rigidBody.updateAngular(prevView, view, rotation, scale, skew);
                    vm.rigidBody.updateDecomposition(view, decompose != 0);
                    vm.prevIndex = pv;
                    vm.matched = true;
                    anchor = v;
                }
            }
        }
        // From the anchor onward, every projection, the anchor included, takes a copy of the
        // anchor's map; their own groups are not checked. Projections before the anchor keep what
        // they had.
        if (anchor >= 0) map.viewProjMaps[v] = map.viewProjMaps[anchor];
    }
    s.prevCallMap.clear();
    for (uint32_t n = 0; n < prevScene.projections.size(); n++) {
        buildCallHashMap(n, prevWorkload, projectionOf(queue, prevScene.projections[n]), s.prevCallMap);
    }
    // Compares hashes only, so equal_range below ignores the flags.
    const auto byKey = [](const std::pair<uint64_t, GameCallMap>& a, const std::pair<uint64_t, GameCallMap>& b) {
        return a.first < b.first;
    };
    // The stable sort keeps ordinal and call order within equal hashes.
    std::stable_sort(s.callMap.begin(), s.callMap.end(), byKey);
    std::stable_sort(s.prevCallMap.begin(), s.prevCallMap.end(), byKey);

    // 3. Pairs of transforms, tiles and look-ats between calls of equal hash.
    s.transformPairs.clear();
    s.tilePairs.clear();
    s.lookAtPairs.clear();
    s.backgroundTilePairs.clear();
    // Each current call is compared with every previous call of equal hash.
    for (const auto& [key, flags] : s.callMap) {
        // Calls with none of these flags cannot yield any pair.
        if (!flags.orderedTransforms && !flags.tileInterpolation && !flags.lookAtInterpolation) continue;
        const GameCall& call = projectionOf(queue, scene.projections[flags.projectionOrdinal]).gameCalls[flags.callIndex];
        const DrawCall& c = call.callDesc;
        auto range = std::equal_range(s.prevCallMap.begin(), s.prevCallMap.end(), std::make_pair(key, GameCallMap{}), byKey);
        for (auto it = range.first; it != range.second; ++it) {
            const GameCallMap& pflags = it->second;
            const GameCall& prevCall = projectionOf(queue, prevScene.projections[pflags.projectionOrdinal]).gameCalls[pflags.callIndex];
            const DrawCall& pc = prevCall.callDesc;
            // Signed spans make an empty range negative, so its loop below does not run.
            const int32_t span = int32_t(c.maxWorldMatrix) - int32_t(c.minWorldMatrix);
            const int32_t prevSpan = int32_t(pc.maxWorldMatrix) - int32_t(pc.minWorldMatrix);
            if (span == prevSpan && flags.orderedTransforms && pflags.orderedTransforms) {
                for (int32_t k = 0; k <= span; k++) {
                    const uint32_t t = c.minWorldMatrix + k, pt = pc.minWorldMatrix + k;
                    const TransformGroup& g = worldGroup(workload, t);
                    const TransformGroup& pg = worldGroup(prevWorkload, pt);
                    // Pairs by position in the call only when identities agree and are either
                    // unbound or identified with ordering 1.
                    if (g.matrixId == pg.matrixId && (g.matrixId == kUnbound || (g.matrixId != 0 && g.ordering == 1))) {
                        s.transformPairs.insert({t, pt});
                    }
                }
            }
            // Tiles of two non-background calls may pair, and mixed calls never do. Two background
            // calls need every world transform of the current call already matched, which at this
            // point means by identity matching or by an earlier scene, since step 4 runs later.
            bool tilesAllowed = !c.background && !pc.background;
            if (c.background && pc.background) {
                bool allMatched = true;
                if (c.maxWorldMatrix >= c.minWorldMatrix) {
                    for (uint32_t t = c.minWorldMatrix; t <= c.maxWorldMatrix; t++) allMatched = allMatched && map.transformMaps[t].matched;
                }
                tilesAllowed = allMatched;
            }
            if (tilesAllowed && c.tileCount != 0 && c.tileCount == pc.tileCount && flags.tileInterpolation && pflags.tileInterpolation) {
                for (uint32_t k = 0; k < c.tileCount; k++) {
                    const uint32_t t = c.tileIndex + k, pt = pc.tileIndex + k;
                    // When both calls ask for the hash check, tiles with different tmemHashOrID
                    // are not paired.
                    if (flags.tileHashCheck && pflags.tileHashCheck && d.callTiles[t].tmemHashOrID != pd.callTiles[pt].tmemHashOrID) {
                        continue;
                    }
                    s.tilePairs.insert({t, pt});
                    if (c.background) s.backgroundTilePairs.insert({t, pt});
                }
            }
            // Look-ats pair only when both calls have both geometryMode bits set and look-at
            // interpolation on.
            constexpr uint32_t kLightingAndTexgen = (1u << 17) | (1u << 18);
            if ((c.geometryMode & kLightingAndTexgen) == kLightingAndTexgen &&
                (pc.geometryMode & kLightingAndTexgen) == kLightingAndTexgen && flags.lookAtInterpolation &&
                pflags.lookAtInterpolation && call.indexStart < d.faceIndices.size() && prevCall.indexStart < pd.faceIndices.size()) {
                // The look-at is taken from the first vertex of the call's first face, with the
                // low two bits of its entry dropped; the result is bounds-checked in step 6.
                const uint32_t l = d.lookAtIndices[d.faceIndices[call.indexStart]] >> 2;
                const uint32_t pl = pd.lookAtIndices[pd.faceIndices[prevCall.indexStart]] >> 2;
                s.lookAtPairs.insert({l, pl});
            }
        }
    }

    // 4. Transforms paired by draw order, closest first.
    const GameIndices::Projection& first = scene.projections.front();
    const GameIndices::Projection& prevFirst = prevScene.projections.front();
    // All pairs are scored against the scenes' first projections' view-projection matrices.
    const float4x4 viewProj = toMatrix(d.viewProjTransforms[projectionOf(queue, first).transformIndex]);
    const float4x4 prevViewProj = toMatrix(pd.viewProjTransforms[projectionOf(queue, prevFirst).transformIndex]);
    s.transformCandidates.clear();
    for (const auto& [t, pt] : s.transformPairs) {
        // Scoring uses the previous rigid body when there is one; pairs it marks invalid are
        // dropped.
        const TransformMatch r = computeTransformMatch(toMatrix(d.worldTransforms[t]), viewProj, toMatrix(pd.worldTransforms[pt]),
                                                       prevViewProj, pm != nullptr ? &pm->transformMaps[pt].rigidBody : nullptr);
        if (!r.valid) continue;
        float score = 0;
        // Example: distances 1.5, kLargest and 0.25 give a score of 1.75.
        for (float distance : {r.distance, r.angleDistance, r.screenDistance}) {
            if (distance < kLargest) score += distance;
        }
        s.transformCandidates.push_back({t, pt, score});
    }
    std::stable_sort(s.transformCandidates.begin(), s.transformCandidates.end());
    ModifiedBuffers modified;
    for (const MatchCandidate& c : s.transformCandidates) {
        // Greedy: a transform already matched on either side, whether by identity, another scene
        // or a better-scoring pair, is skipped.
        if (map.transformMaps[c.index].matched || map.prevTransformsUsed[c.prevIndex]) continue;
        const ModifiedBuffers m = matchTransform(workload, prevWorkload, map, pm, c.index, c.prevIndex);
        modified.velocities |= m.velocities;
        modified.texcoordVelocities |= m.texcoordVelocities;
    }
    if (modified.velocities || modified.texcoordVelocities) {
        ModifiedBuffers& entry = s.modified[w];
        entry.velocities |= modified.velocities;
        entry.texcoordVelocities |= modified.texcoordVelocities;
    }

    // 5. Tiles.
    for (const auto& [t, pt] : s.tilePairs) {
        GameFrameMap::TileMap& tm = map.tileMaps[t];
        if (tm.matched || map.prevTilesUsed[pt]) continue;
        const interop::RDPTile& a = d.rdpTiles[t];
        const interop::RDPTile& b = pd.rdpTiles[pt];
        // Format, size, stride, masks, shifts and clamp modes must all agree, or the pair is
        // skipped and both tiles stay free.
        if (a.fmt != b.fmt || a.siz != b.siz || a.stride != b.stride || a.masks != b.masks || a.maskt != b.maskt ||
            a.shifts != b.shifts || a.shiftt != b.shiftt || a.cms != b.cms || a.cmt != b.cmt) {
            continue;
        }
        // Copies last frame's state, offset included, so the old offset is known before it is
        // replaced.
        if (pm != nullptr) tm = pm->tileMaps[pt];
        float o[4];
        // Keeps the old offset, because prevCoords and the wrap test below use it after tm.offset
        // is overwritten.
        std::copy(std::begin(tm.offset), std::end(tm.offset), o);
        const float cur[4] = {a.uls, a.ult, a.lrs, a.lrt}, prev[4] = {b.uls, b.ult, b.lrs, b.lrt};
        bool moved = false;
        const bool background = s.backgroundTilePairs.contains({t, pt});
        for (int i = 0; i < 4; i++) {
            // Indices 0 and 2 are s coordinates, 1 and 3 are t coordinates; each uses its own
            // axis's mask and clamp mode.
            const bool sAxis = i == 0 || i == 2;
            const float period = float(sAxis ? a.masks : a.maskt);
            // A clamp mode of 0 is treated as wrapping.
            const bool wraps = (sAxis ? a.cms : a.cmt) == 0;
            const float delta = cur[i] - prev[i];
            moved = moved || delta != 0.0f;
            if (background) {
                const float wrap = 4.0f * period;
                // Background tiles take the delta reduced by four mask periods, keeping its sign.
                // Example: period 8 gives wrap 32, so a delta of 40 becomes 8 and a delta of -40
                // becomes -8.
                tm.offset[i] = (wraps && wrap > 0) ? delta - std::trunc(delta / wrap) * wrap : delta;
                tm.prevCoords[i] = cur[i] - tm.offset[i];
                continue;
            }
            bool same = false;
            // Tests whether the coordinate sits where last frame's coordinate plus the old offset
            // would put it, modulo four periods when the mask is nonzero.
            if (wraps) {
                long now = std::lroundf(cur[i]), then = std::lroundf(prev[i] + o[i]);
                if (period != 0) {
                    const float wrap = 4.0f * period;
                    now = std::lroundf(euclideanRemainder(cur[i], wrap));
                    then = std::lroundf(euclideanRemainder(prev[i] + o[i], wrap));
                }
                same = now == then;
            }
            // prevCoords uses the old offset o, not the new one set below.
            tm.prevCoords[i] = cur[i] - o[i];
            // A new offset is taken only when the coordinate did not line up and moved less than
            // two periods. Example: period 8, prev 18, cur 20, old offset 0: 20 and 18 differ and
            // |2| < 16, so the offset becomes 2. With a mask of 0 the bound is 0, so the old
            // offset stays.
            tm.offset[i] = (!same && std::fabs(delta) < 2.0f * period) ? delta : o[i];
        }
        tm.matched = true;
        map.prevTilesUsed[pt] = true;
        tilesMoved = tilesMoved || moved;
    }

    // 6. Look-ats.
    for (const auto& [l, pl] : s.lookAtPairs) {
        // Look-at indices come from vertex data, so both are checked against the map sizes before
        // use.
        if (l >= map.lookAtMaps.size() || pl >= map.prevLookAtsUsed.size()) continue;
        GameFrameMap::LookAtMap& lm = map.lookAtMaps[l];
        if (lm.matched || map.prevLookAtsUsed[pl]) continue;
        // Previous state is copied, but deltaX and deltaY are then overwritten with this frame's
        // differences.
        if (pm != nullptr && pl < pm->lookAtMaps.size()) lm = pm->lookAtMaps[pl];
        const interop::RSPLookAt& a = d.rspLookAt[l];
        const interop::RSPLookAt& b = pd.rspLookAt[pl];
        // The fourth component is always zero.
        const float dx[4] = {a.x.x - b.x.x, a.x.y - b.x.y, a.x.z - b.x.z, 0.0f};
        const float dy[4] = {a.y.x - b.y.x, a.y.y - b.y.y, a.y.z - b.y.z, 0.0f};
        std::copy(std::begin(dx), std::end(dx), lm.deltaX);
        std::copy(std::begin(dy), std::end(dy), lm.deltaY);
        lm.matched = true;
        map.prevLookAtsUsed[pl] = true;
        lookAtsMatched = true;
    }
}

} // namespace Zentro
