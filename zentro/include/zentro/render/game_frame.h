// One game frame for matching against the previous one: which world transform, camera, texture
// tile and look-at record of the new frame continues which one of the old frame, and how each
// moved. The render thread keeps the current and the previous game frame, `set`s the current one
// from a new workload and `match`es it; the interpolation processors read the maps it builds.
// Render thread only; the scratch containers are thread-local.
#pragma once

#include <cstdint>
#include <vector>

#include "zentro/base/render_worker.h"
#include "zentro/config/preset_scene.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/render/rigid_body.h"
#include "zentro/render/workload_queue.h"

namespace Zentro {

namespace GameIndices {
struct FramebufferPair {
    uint32_t workloadIndex = 0;
    uint32_t framebufferPairIndex = 0;
};
struct Projection {
    uint32_t workloadIndex = 0;
    uint32_t framebufferPairIndex = 0;
    uint32_t projectionIndex = 0;
};
} // namespace GameIndices

// Projections of one frame that share a camera, in recording order; the first represents it.
struct GameScene {
    std::vector<GameIndices::Projection> projections;
};

namespace GameFrameMap {
struct ViewProjectionMap {
    RigidBody rigidBody;
    uint32_t prevIndex = 0;
    bool matched = false;
};
using TransformMap = ViewProjectionMap;

// Coordinates 0..3: upper-left S, T, lower-right S, T in 10.2 fixed point.
struct TileMap {
    float offset[4]{};     // motion carried to the next frame
    float prevCoords[4]{}; // where the interpolated tile starts (weight 0)
    bool matched = false;
};

struct LookAtMap {
    float deltaX[4]{};
    float deltaY[4]{};
    bool matched = false;
};

struct WorkloadMap {
    std::vector<ViewProjectionMap> viewProjMaps;
    std::vector<TransformMap> transformMaps;
    std::vector<TileMap> tileMaps;
    std::vector<LookAtMap> lookAtMaps;
    std::vector<bool> prevTransformsUsed;
    std::vector<bool> prevTilesUsed;
    std::vector<bool> prevLookAtsUsed;
    uint32_t prevWorkloadIndex = 0;
    bool valid = false;
};
} // namespace GameFrameMap

// The value of a call-hash multimap entry.
struct GameCallMap {
    uint64_t projectionOrdinal : 10;
    uint64_t callIndex : 20;
    uint64_t orderedTransforms : 1;
    uint64_t tileInterpolation : 1;
    uint64_t tileHashCheck : 1;
    uint64_t lookAtInterpolation : 1;
};

struct MatchCandidate {
    uint32_t index = 0;
    uint32_t prevIndex = 0;
    float score = 0;
    bool operator<(const MatchCandidate& other) const { return score < other.score; }
};

// Which per-vertex delta arrays of a workload matching wrote (to be uploaded again).
struct ModifiedBuffers {
    bool velocities = false;
    bool texcoordVelocities = false;
};

struct GameFrame {
    PresetScene presetScene;
    std::vector<GameFrameMap::WorkloadMap> workloadMaps;
    std::vector<GameScene> perspectiveScenes;
    std::vector<GameScene> orthographicScenes;
    std::vector<uint32_t> workloads;
    bool matched = false;

    void set(WorkloadQueue& queue, const uint32_t* workloadIndices, uint32_t count);
    // Matches against `prevFrame`. Delta buffers go up through `uploader` on `worker` (both may be
    // null when nothing is to be uploaded, as in tests without a device).
    void match(RenderWorker* worker, WorkloadQueue& queue, const GameFrame& prevFrame, BufferUploader* uploader,
               bool& velocitiesUploaded, bool& tilesMoved, bool& lookAtsMatched);
    bool isDebuggerCameraEnabled(const WorkloadQueue& queue) const;
    static bool areFramebufferPairsCompatible(const WorkloadQueue& queue, const GameIndices::FramebufferPair& a,
                                              const GameIndices::FramebufferPair& b);
    static bool isSceneCompatible(const WorkloadQueue& queue, const GameScene& scene, const GameIndices::Projection& g);
    // Identified transforms (ordering 0) into the workload's id multimap; id 0 into the
    // unidentified list; unbound ones (0xFFFFFFFF) into neither.
    static void buildTransformIdMap(Workload& workload);
    // The key of a call for pairing by draw order; `flags` receives the call's four flags.
    static uint64_t hashFromCall(const Workload& workload, const GameCall& call, GameCallMap& flags);
    static void buildCallHashMap(uint32_t sceneOrdinal, const Workload& workload, const Projection& projection,
                                 std::vector<std::pair<uint64_t, GameCallMap>>& callMap);
    static ModifiedBuffers matchTransform(Workload& workload, const Workload& prevWorkload,
                                          GameFrameMap::WorkloadMap& map, const GameFrameMap::WorkloadMap* prevMap,
                                          uint32_t index, uint32_t prevIndex);

private:
    void matchScenes(WorkloadQueue& queue, const GameFrame& prevFrame, const std::vector<GameScene>& scenes,
                     const std::vector<GameScene>& prevScenes, bool& tilesMoved, bool& lookAtsMatched);
    void matchScene(WorkloadQueue& queue, const GameFrame& prevFrame, const GameScene& scene,
                    const GameScene& prevScene, bool& tilesMoved, bool& lookAtsMatched);
    const GameFrameMap::WorkloadMap* previousMap(const GameFrame& prevFrame, uint32_t prevWorkload) const;
};

} // namespace Zentro
