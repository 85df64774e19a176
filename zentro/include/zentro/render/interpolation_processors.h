// The four processors that rebuild, for every output frame, what moves between game frames at
// the frame's interpolation weight (0 = previous game frame, 1 = current) and upload it before the
// frame is drawn: world matrices, cameras, texture tiles and look-at vectors. They read the maps
// game-frame matching left in the current frame. Render thread only.
#pragma once

#include <memory>
#include <vector>

#include "zentro/render/buffer_uploader.h"
#include "zentro/render/game_frame.h"

namespace Zentro {

struct InterpolationParams {
    RenderWorker* worker = nullptr;
    WorkloadQueue* queue = nullptr;
    GameFrame* curFrame = nullptr;
    const GameFrame* prevFrame = nullptr;
    float curWeight = 1.0f;
    float prevWeight = 0.0f;
    float aspectRatioScale = 1.0f; // the projection processor's only
};

// The shared part: an uploader of its own, so the processors' uploads do not wait on each other.
class InterpolationProcessor {
public:
    using ProcessParams = InterpolationParams;
    InterpolationProcessor() = default;
    virtual ~InterpolationProcessor();
    // Creates the uploader for the worker's device (replacing any earlier one).
    void setup(RenderWorker* worker);
    // The render thread records this uploader's barriers and copies on the worker's list after
    // `upload`, and waits for it before executing the list.
    BufferUploader* getUploader() const { return uploader.get(); }
    // The uploads the last `upload` handed over (kept for inspection).
    const std::vector<BufferUploader::Upload>& pendingUploads() const { return uploads; }

protected:
    // Hands `uploads` to the uploader (nothing when empty or without an uploader).
    void submit(RenderWorker* worker);
    std::unique_ptr<BufferUploader> uploader;
    std::vector<BufferUploader::Upload> uploads;
};

// World matrices at both weights, and the normal matrices of the current ones: the inverse
// transpose of each matrix's upper 3x3 (normalTransform), which the world pass binds as is.
class TransformProcessor : public InterpolationProcessor {
public:
    void process(const ProcessParams& params);
    void upload(const ProcessParams& params);
};

// View, projection and view-projection matrices at both weights, with the widescreen aspect
// correction and the debugger camera.
class ProjectionProcessor : public InterpolationProcessor {
public:
    void process(const ProcessParams& params);
    void upload(const ProcessParams& params);

private:
    void processScene(const ProcessParams& params, const GameScene& scene, uint32_t sceneIndex);
};

class TileProcessor : public InterpolationProcessor {
public:
    void process(const ProcessParams& params);
    void upload(const ProcessParams& params);
};

class LookAtProcessor : public InterpolationProcessor {
public:
    void process(const ProcessParams& params);
    void upload(const ProcessParams& params);
};

} // namespace Zentro
