// World normals under a non-uniform scale: the normal matrix uploaded for the world pass turns
// each normal so that it stays perpendicular to the transformed surface, checked against a CPU
// reference built from the surface's own tangents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gpu_test_support.h"
#include "zentro/base/matrix_math.h"
#include "zentro/render/interpolation_processors.h"
#include "zentro/render/rsp_processor.h"

namespace Zentro {
namespace {

using testing::GpuTest;

float3 rowTimes3(const float3& v, const float4x4& m) { return m[0].xyz() * v.x + m[1].xyz() * v.y + m[2].xyz() * v.z; }

class WorldNormalsTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
    }
    void TearDown() override {
        library.reset();
        GpuTest::TearDown();
    }
    std::unique_ptr<ShaderLibrary> library;
};

TEST(NormalTransform, IsTheInverseTransposeOfTheUpper3x3) {
    const float3x3 r = matrixRotationY(0.7f);
    float4x4 world = hlslpp::mul(matrixScale(float3(4, 1, 0.5f)), float4x4{float4(r[0], 0), float4(r[1], 0), float4(r[2], 0), float4(3, 4, 5, 1)});
    const float4x4 n = normalTransform(world);
    // n^T * M = I on the 3x3 part: rows of n are dual to the rows of M.
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            float sum = 0;
            for (int k = 0; k < 3; k++) sum += world[i][k] * n[j][k];
            EXPECT_NEAR(sum, i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
        }
    }
    EXPECT_EQ(n[3][0], 0.0f);
    EXPECT_EQ(n[3][3], 1.0f);
}

TEST_F(WorldNormalsTest, NormalsStayPerpendicularUnderANonUniformScale) {
    // The transform processor makes and uploads the world, previous-world and normal matrices,
    // as the render thread has it do before every drawn frame.
    WorkloadQueue queue;
    Workload& w = queue.workloads[0];
    w.reset();
    DrawData& d = w.drawData;
    const float3x3 r = matrixRotationY(0.6f);
    const float4x4 world = hlslpp::mul(matrixScale(float3(4, 1, 0.25f)),
                                       float4x4{float4(r[0], 0), float4(r[1], 0), float4(r[2], 0), float4(10, 0, 0, 1)});
    d.worldTransforms.assign(1, world);
    d.viewProjTransforms.assign(1, float4x4::identity());
    d.rspViewports.assign(1, {{160, 120, 511}, {160, 120, 511}});
    const int8_t normals[][3] = {{90, 90, 0}, {0, 90, 90}, {127, 0, 0}, {60, -60, 80}};
    for (const auto& n : normals) {
        d.vertexPositions.insert(d.vertexPositions.end(), {1, 2, 3});
        d.vertexVelocities.insert(d.vertexVelocities.end(), {0, 0, 0});
        d.vertexTexcoords.insert(d.vertexTexcoords.end(), {0, 0});
        d.vertexTexcoordVelocities.insert(d.vertexTexcoordVelocities.end(), {0, 0});
        d.vertexColors.insert(d.vertexColors.end(), {uint8_t(n[0]), uint8_t(n[1]), uint8_t(n[2]), 255});
        d.worldIndices.push_back(0);
        d.viewProjIndices.push_back(0);
        d.fogIndices.push_back(0);
        d.lightIndices.push_back(0);
        d.lightCounts.push_back(0);
        d.lookAtIndices.push_back(0);
    }
    GameFrame frame;
    const uint32_t index = 0;
    frame.set(queue, &index, 1);
    TransformProcessor transforms;
    transforms.setup(worker.get());
    const InterpolationParams params{worker.get(), &queue, &frame, nullptr, 1.0f, 0.0f, 1.0f};
    {
        BufferUploader drawUploader(device.get()), transformUploader(device.get());
        w.updateDrawDataRanges();
        w.updateOutputBuffers(worker.get());
        RenderWorkerExecution execution(worker.get());
        w.uploadDrawData(worker.get(), &drawUploader);
        transformUploader.submit(
            worker.get(),
            {{d.viewProjTransforms.data(), 0, 1, 64, brevin::RenderBufferUsage::STORAGE, {}, &w.drawBuffers.pairs[DrawBuffers::ViewProjTransforms]}});
        transforms.process(params);
        transforms.upload(params);
        BufferUploader* uploaders[] = {&drawUploader, &transformUploader, transforms.getUploader()};
        for (BufferUploader* u : uploaders) u->commandListBeforeBarriers(worker.get());
        for (BufferUploader* u : uploaders) u->commandListCopyResources(worker.get());
        for (BufferUploader* u : uploaders) u->commandListAfterBarriers(worker.get());
        for (BufferUploader* u : uploaders) u->wait();
    }
    RSPProcessor processor(device.get());
    processor.process({worker.get(), &d, &w.drawBuffers, &w.outputBuffers, 0.0f, 1.0f});
    VertexProcessor pass(device.get());
    pass.process({worker.get(), &d, &w.drawBuffers, &w.outputBuffers, 1.0f, 1.0f});
    {
        RenderWorkerExecution execution(worker.get());
        processor.recordCommandList(worker.get(), library.get(), &w.outputBuffers);
        pass.recordCommandList(worker.get(), library.get(), &w.outputBuffers);
    }
    const std::vector<uint8_t> out = readBuffer(w.outputBuffers.buffers[OutputBuffers::WorldNormals].buffer.get(), 16 * 4);
    for (size_t v = 0; v < std::size(normals); v++) {
        const float3 n(normals[v][0], normals[v][1], normals[v][2]);
        // Reference: two tangents of the surface carried through the world transform span the
        // transformed surface; its normal is their cross product, on the side of the original.
        const float3 helper = std::fabs(float(n.x)) < 0.9f * float(hlslpp::length(n)) ? float3(1, 0, 0) : float3(0, 1, 0);
        const float3 t1 = hlslpp::cross(n, helper), t2 = hlslpp::cross(n, t1);
        float3 expected = hlslpp::normalize(hlslpp::cross(rowTimes3(t1, world), rowTimes3(t2, world)));
        const float3 naive = hlslpp::normalize(rowTimes3(n, world)); // carried like a direction
        if (float(hlslpp::dot(expected, naive)) < 0.0f) expected = -expected;
        float got[4];
        std::memcpy(got, out.data() + 16 * v, 16);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], expected[k], 1e-4f) << "vertex " << v << " component " << k;
        // Under this scale the shortcuts are visibly wrong, so the check can tell them apart.
        const float4x4 t = normalTransform(world);
        const float4x4 inverse{float4(t[0][0], t[1][0], t[2][0], 0), float4(t[0][1], t[1][1], t[2][1], 0),
                               float4(t[0][2], t[1][2], t[2][2], 0), float4(0, 0, 0, 1)};
        const float3 plainInverse = hlslpp::normalize(rowTimes3(n, inverse));
        EXPECT_LT(float(hlslpp::dot(plainInverse, expected)), 0.999f) << "vertex " << v;
    }
}

} // namespace
} // namespace Zentro
