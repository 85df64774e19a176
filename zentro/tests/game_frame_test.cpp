// Game frame matching on workloads built by hand: identity pairing, identity 0, draw-order
// pairing through call hashes, the scene camera, vertex deltas and tile offsets.
#include "zentro/render/game_frame.h"
#include "zentro/render/interpolation_processors.h"

#include <cstring>

#include <gtest/gtest.h>

namespace Zentro {
namespace {

interop::float4x4 toInterop(const float4x4& m) {
    interop::float4x4 out;
    std::memcpy(&out, &m, sizeof(out));
    return out;
}

TransformGroup group(uint32_t id, uint8_t ordering = 0) {
    TransformGroup g;
    g.matrixId = id;
    g.decompose = 1;
    g.positionInterpolation = g.rotationInterpolation = g.scaleInterpolation = g.skewInterpolation = 2;
    g.perspectiveInterpolation = 2;
    g.vertexInterpolation = 1;
    g.ordering = ordering;
    return g;
}

// A workload with one framebuffer pair and one perspective projection whose camera sits at
// `cameraX`; one game call per transform, three vertices per transform.
struct Frame {
    struct Object {
        TransformGroup group;
        float x;
        float vertexShift = 0;
        float tileS = -1; // a tile at this upper-left S (10.2 fixed point) when not negative
    };
    std::vector<Object> objects;
    float cameraX = 0;
    uint32_t cameraId = 0xFFFFFFFFu;
};

void build(Workload& w, const Frame& f) {
    w.reset();
    DrawData& d = w.drawData;
    // Without the reset's seed transforms: every transform here is one of the frame's objects.
    for (auto* v : {&d.viewTransforms, &d.projTransforms, &d.viewProjTransforms, &d.worldTransforms}) v->clear();
    for (auto* v : {&d.worldTransformGroups, &d.viewProjTransformGroups, &d.worldVertexStarts}) v->clear();
    d.transformGroups.clear();
    w.fbPairCount = 1;
    Workload::adjustVector(w.fbPairs, 1);
    FramebufferPair& pair = w.fbPairs[0];
    pair.reset();
    pair.colorAddress = 0x100000;
    pair.colorWidth = 320;
    pair.changeProjection(0, Projection::Type::Perspective);
    const float4x4 view = matrixTranslation(float3(-f.cameraX, 0, 0));
    d.viewTransforms.push_back(toInterop(view));
    d.projTransforms.push_back(toInterop(float4x4::identity()));
    d.viewProjTransforms.push_back(toInterop(view));
    d.transformGroups.push_back(group(f.cameraId));
    d.viewProjTransformGroups.push_back(0);
    for (uint32_t t = 0; t < f.objects.size(); t++) {
        const Frame::Object& o = f.objects[t];
        d.transformGroups.push_back(o.group);
        d.worldTransformGroups.push_back(uint32_t(d.transformGroups.size() - 1));
        d.worldTransforms.push_back(toInterop(matrixTranslation(float3(o.x, 0, 0))));
        d.worldVertexStarts.push_back(uint32_t(d.worldIndices.size()));
        GameCall call;
        call.callDesc.minWorldMatrix = call.callDesc.maxWorldMatrix = uint16_t(t);
        call.callDesc.triangleCount = 1;
        call.callDesc.colorCombinerL = 0x1234;
        call.indexStart = uint32_t(d.faceIndices.size());
        if (o.tileS >= 0) {
            interop::RDPTile tile;
            tile.masks = tile.maskt = 32; // periods in texels
            tile.uls = o.tileS;
            tile.lrs = o.tileS + 124;
            tile.lrt = 124;
            call.callDesc.tileIndex = uint32_t(d.rdpTiles.size());
            call.callDesc.tileCount = 1;
            d.rdpTiles.push_back(tile);
            d.callTiles.emplace_back();
        }
        for (uint32_t v = 0; v < 3; v++) {
            d.faceIndices.push_back(uint32_t(d.worldIndices.size()));
            d.worldIndices.push_back(uint16_t(t));
            d.vertexPositions.insert(d.vertexPositions.end(), {float(v) + o.vertexShift, 1, 2});
            d.vertexVelocities.insert(d.vertexVelocities.end(), {0, 0, 0});
            d.vertexTexcoords.insert(d.vertexTexcoords.end(), {0, 0});
            d.vertexTexcoordVelocities.insert(d.vertexTexcoordVelocities.end(), {0, 0});
            d.lookAtIndices.push_back(0);
        }
        pair.addGameCall(call);
    }
}

class GameFrameTest : public ::testing::Test {
protected:
    // Builds workload `index` from `f` and matches it as the next game frame.
    void next(uint32_t index, const Frame& f) {
        build(queue.workloads[index], f);
        std::swap(current, previous);
        current.set(queue, &index, 1);
        bool uploaded = true, tilesMoved = true, lookAts = true;
        current.match(nullptr, queue, previous, nullptr, uploaded, tilesMoved, lookAts);
        EXPECT_FALSE(uploaded); // no device here
    }
    const GameFrameMap::WorkloadMap& map(uint32_t index) const { return current.workloadMaps[index]; }

    WorkloadQueue queue;
    GameFrame current, previous;
};

TEST_F(GameFrameTest, IdentitiesPairInTransformOrderAndIdentityZeroNever) {
    const Frame before{{{group(7), 0}, {group(7), 10}, {group(0), 20}, {group(9), 30}}};
    next(3, before); // a frame matched against nothing keeps no identities for the next
    next(0, before);
    next(1, {{{group(7), 1}, {group(7), 11}, {group(7), 12}, {group(0), 20}, {group(9), 31}}});
    const GameFrameMap::WorkloadMap& m = map(1);
    ASSERT_TRUE(m.valid);
    EXPECT_EQ(m.prevWorkloadIndex, 0u);
    const struct {
        uint32_t t;
        bool matched;
        uint32_t prev;
    } expected[] = {{0, true, 0}, {1, true, 1}, {2, false, 0}, {3, false, 0}, {4, true, 3}};
    for (const auto& e : expected) {
        EXPECT_EQ(m.transformMaps[e.t].matched, e.matched) << e.t;
        if (e.matched) EXPECT_EQ(m.transformMaps[e.t].prevIndex, e.prev) << e.t;
    }
    // The identity-0 transform has an equal matrix in the previous frame and still stays apart.
    EXPECT_FALSE(m.prevTransformsUsed[2]);
}

TEST_F(GameFrameTest, AFirstMatchPairsNoIdentities) {
    next(0, {{{group(7), 0}}});
    const GameFrameMap::WorkloadMap& m = map(0);
    EXPECT_FALSE(m.valid); // nothing at its position in an empty previous frame
    next(1, {{{group(7), 0}}});
    EXPECT_FALSE(map(1).transformMaps[0].matched); // the previous frame was matched against nothing
    next(2, {{{group(7), 0}}});
    EXPECT_TRUE(map(2).transformMaps[0].matched);
}

TEST_F(GameFrameTest, ConstantMotionCarriesTheRigidBodyAlong) {
    const float path[] = {0, 2, 4, 6, 56};
    // Frame 1 pairs nothing (frame 0 was matched against no frame); frame 2 starts a fresh body.
    const bool linear[] = {false, false, false, true, false};
    for (uint32_t i = 0; i < std::size(path); i++) {
        next(i % 4, {{{group(5), path[i]}}});
        if (i >= 2) EXPECT_EQ(map(i % 4).transformMaps[0].rigidBody.linear, linear[i]) << i;
    }
}

TEST_F(GameFrameTest, UnboundTransformsPairByDrawOrderThroughCallHashes) {
    const uint32_t unbound = 0xFFFFFFFFu;
    next(0, {{{group(unbound), 0}, {group(unbound), 100}}});
    next(1, {{{group(unbound), 1}, {group(unbound), 101}}});
    const GameFrameMap::WorkloadMap& m = map(1);
    ASSERT_TRUE(m.transformMaps[0].matched);
    ASSERT_TRUE(m.transformMaps[1].matched);
    // Both calls hash alike; the closer previous transform wins each pairing.
    EXPECT_EQ(m.transformMaps[0].prevIndex, 0u);
    EXPECT_EQ(m.transformMaps[1].prevIndex, 1u);
    // An identity with ordering 1 pairs the same way; ordering 0 identities do not by draw order.
    next(2, {{{group(4, 1), 2}, {group(unbound), 102}}});
    next(3, {{{group(4, 1), 3}, {group(unbound), 103}}});
    EXPECT_TRUE(map(3).transformMaps[0].matched);
}

TEST_F(GameFrameTest, SceneCameraMatchesAndVertexDeltasAreWritten) {
    Frame a{{{group(3), 0, 0.0f}}, 0.0f};
    Frame b{{{group(3), 0, 0.5f}}, 2.0f};
    next(0, a);
    next(1, a);
    next(2, b);
    ASSERT_EQ(current.perspectiveScenes.size(), 1u);
    EXPECT_TRUE(map(2).viewProjMaps[0].matched);
    EXPECT_FALSE(map(2).viewProjMaps[0].rigidBody.decompose); // unbound cameras compose plainly
    ASSERT_TRUE(map(2).transformMaps[0].matched);
    const std::vector<float>& v = queue.workloads[2].drawData.vertexVelocities;
    EXPECT_FLOAT_EQ(v[0], 0.5f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    // A camera identity 0 never pairs.
    a.cameraId = b.cameraId = 0;
    next(3, a);
    next(0, b);
    EXPECT_FALSE(map(0).viewProjMaps[0].matched);
}

// A texture scrolling 2 texels a frame wraps at its 32-texel period: the carried offset stays 8
// (10.2 units) through the wrap instead of jumping back a whole period.
TEST_F(GameFrameTest, AWrappingScrollKeepsASteadyTileOffset) {
    TransformGroup g = group(5);
    g.tileInterpolation = 1;
    const float s[] = {104, 112, 120, 0, 8};
    bool moved = false;
    for (uint32_t i = 0; i < std::size(s); i++) {
        build(queue.workloads[i % 4], {{{g, 0, 0, s[i]}}});
        std::swap(current, previous);
        const uint32_t index = i % 4;
        current.set(queue, &index, 1);
        bool uploaded = false, lookAts = false;
        current.match(nullptr, queue, previous, nullptr, uploaded, moved, lookAts);
        if (i == 0) continue;
        const GameFrameMap::TileMap& tm = map(index).tileMaps[0];
        ASSERT_TRUE(tm.matched) << i;
        EXPECT_TRUE(moved);
        EXPECT_FLOAT_EQ(tm.offset[0], 8.0f) << i;
        EXPECT_FLOAT_EQ(tm.prevCoords[0], s[i] - (i == 1 ? 0.0f : 8.0f)) << i;
        EXPECT_FLOAT_EQ(tm.offset[1], 0.0f) << i;
    }
}

TEST_F(GameFrameTest, ScenesSplitByCameraAndFramebuffer) {
    build(queue.workloads[0], {{{group(1), 0}}});
    Workload& w = queue.workloads[0];
    w.fbPairs[0].changeProjection(0, Projection::Type::Perspective); // same camera: same scene
    w.drawData.viewTransforms.push_back(toInterop(matrixTranslation(float3(5, 0, 0))));
    w.drawData.projTransforms.push_back(toInterop(float4x4::identity()));
    w.fbPairs[0].changeProjection(1, Projection::Type::Perspective); // another camera
    w.fbPairs[0].changeProjection(1, Projection::Type::Rectangle);   // no scene
    uint32_t index = 0;
    current.set(queue, &index, 1);
    ASSERT_EQ(current.perspectiveScenes.size(), 2u);
    EXPECT_EQ(current.perspectiveScenes[0].projections.size(), 2u);
    EXPECT_EQ(current.workloadMaps.size(), 4u);
}

// ---- the interpolation processors on the matched frames ----

TEST_F(GameFrameTest, TransformProcessorBlendsMatchedMatricesAndCarriesNormals) {
    // No previous frame: the plain matrices go up and the normal matrices are their inverse transposes.
    build(queue.workloads[0], {{{group(5), 3}}});
    uint32_t index = 0;
    current.set(queue, &index, 1);
    TransformProcessor transforms;
    InterpolationParams params{nullptr, &queue, &current, nullptr, 0.5f, 0.0f, 1.0f};
    transforms.process(params);
    transforms.upload(params);
    const DrawData& d0 = queue.workloads[0].drawData;
    ASSERT_EQ(d0.invTWorldTransforms.size(), 1u);
    EXPECT_EQ(d0.invTWorldTransforms[0][3][0], 0.0f); // no translation in a normal matrix
    ASSERT_EQ(transforms.pendingUploads().size(), 3u);
    EXPECT_EQ(transforms.pendingUploads()[0].data, d0.worldTransforms.data());
    EXPECT_EQ(transforms.pendingUploads()[1].data, d0.worldTransforms.data());

    // Steady motion 0, 2, 4: at weight 0.5 the object is halfway, at the previous weight 0 it is
    // where it was; a transform without a match stays where it is.
    next(1, {{{group(5), 0}, {group(0), 7}}});
    next(2, {{{group(5), 2}, {group(0), 7}}});
    next(3, {{{group(5), 4}, {group(0), 9}}});
    params = {nullptr, &queue, &current, &previous, 0.5f, 0.0f, 1.0f};
    transforms.process(params);
    const DrawData& d = queue.workloads[3].drawData;
    EXPECT_NEAR(d.interpWorldTransforms[0][3][0], 3.0f, 1e-5f);
    EXPECT_NEAR(d.prevWorldTransforms[0][3][0], 2.0f, 1e-5f);
    EXPECT_NEAR(d.interpWorldTransforms[1][3][0], 9.0f, 1e-5f);
}

TEST_F(GameFrameTest, ProjectionProcessorFollowsTheCameraBodyAndTheAspectMode) {
    next(0, {{{group(5), 0}}, 0.0f});
    next(1, {{{group(5), 0}}, 0.0f});
    next(2, {{{group(5), 0}}, 4.0f});
    Workload& w = queue.workloads[2];
    w.fbPairs[0].projections[0].rect = FixedRect(0, 0, 1280, 960);
    ProjectionProcessor projections;
    InterpolationParams params{nullptr, &queue, &current, &previous, 0.25f, 0.0f, 1.0f};
    projections.process(params);
    const DrawData& d = w.drawData;
    EXPECT_NEAR(d.interpViewTransforms[0][3][0], -1.0f, 1e-5f); // a quarter of the way from 0 to -4
    EXPECT_NEAR(d.prevViewTransforms[0][3][0], 0.0f, 1e-5f);
    EXPECT_NEAR(d.interpViewProjTransforms[0][3][0], -1.0f, 1e-5f);

    // Aspect mode 2 narrows x by the aspect scale at both weights.
    w.drawData.transformGroups[w.drawData.viewProjTransformGroups[0]].aspectRatio = 2;
    params.aspectRatioScale = 4.0f / 3.0f;
    projections.process(params);
    EXPECT_NEAR(d.interpProjTransforms[0][0][0], 0.75f, 1e-5f);
    EXPECT_NEAR(d.prevProjTransforms[0][0][0], 0.75f, 1e-5f);

    // A projection that drew nothing keeps the raw matrices.
    w.fbPairs[0].projections[0].rect = FixedRect();
    projections.process(params);
    EXPECT_EQ(d.interpProjTransforms[0][0][0], 1.0f);
    EXPECT_EQ(d.interpViewTransforms[0][3][0], -4.0f);
}

TEST_F(GameFrameTest, TileAndLookAtProcessorsBlendFromThePreviousFrame) {
    TransformGroup g = group(5);
    g.tileInterpolation = 1;
    // The first pairing learns the motion; the next one starts from where the tile was.
    next(0, {{{g, 0, 0, 16}}});
    next(3, {{{g, 0, 0, 24}}});
    next(1, {{{g, 0, 0, 32}}});
    TileProcessor tiles;
    InterpolationParams params{nullptr, &queue, &current, &previous, 0.5f, 0.0f, 1.0f};
    tiles.process(params);
    EXPECT_FLOAT_EQ(queue.workloads[1].drawData.interpRdpTiles[0].uls, 28.0f);
    params.curWeight = 1.0f;
    tiles.process(params);
    EXPECT_FLOAT_EQ(queue.workloads[1].drawData.interpRdpTiles[0].uls, 32.0f);
    tiles.upload(params);
    EXPECT_EQ(tiles.pendingUploads().size(), 1u);
    params.prevFrame = nullptr;
    tiles.upload(params);
    EXPECT_TRUE(tiles.pendingUploads().empty());

    // Look-ats: a matched record moves back by (1 - weight) of its change.
    Workload& w = queue.workloads[1];
    w.drawData.rspLookAt = {{{1, 0, 0}, {0, 1, 0}}};
    current.workloadMaps[1].lookAtMaps.assign(1, {});
    GameFrameMap::LookAtMap& lm = current.workloadMaps[1].lookAtMaps[0];
    lm.matched = true;
    lm.deltaX[1] = 0.5f;
    LookAtProcessor lookAts;
    params = {nullptr, &queue, &current, &previous, 0.0f, 0.0f, 1.0f};
    lookAts.process(params);
    EXPECT_FLOAT_EQ(w.drawData.interpRspLookAt[0].x.y, -0.5f);
    EXPECT_FLOAT_EQ(w.drawData.interpRspLookAt[0].y.y, 1.0f);
}

} // namespace
} // namespace Zentro
