// The vertex depth test and smooth normals, run as the renderer binds them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gpu_test_support.h"
#include "zentro/framebuffers/render_target.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {
namespace {

// Sets up both the common and the multisampling shader sets before each test; a fatal failure in
// the base fixture skips both.
class RSPShadersTest : public testing::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        ASSERT_TRUE(library->setupMultisamplingShaders(renderInterface.get(), device.get(), brevin::RenderMultisampling()));
    }
    void TearDown() override {
        library.reset();
        GpuTest::TearDown();
    }

    // Copies values into a new device-local storage buffer through a mapped upload buffer, then
    // records a barrier toward the compute stage, both inside an execution scope that closes
    // before the buffer is returned.
    template <typename T>
    std::unique_ptr<brevin::RenderBuffer> storage(const std::vector<T>& values) {
        const uint64_t size = values.size() * sizeof(T);
        auto upload = device->createBuffer(brevin::RenderBufferDesc::UploadBuffer(size));
        std::memcpy(upload->map(), values.data(), size);
        upload->unmap();
        auto buffer = device->createBuffer(brevin::RenderBufferDesc::DefaultBuffer(size, brevin::RenderBufferUsage::STORAGE));
        RenderWorkerExecution execution(worker.get());
        worker->commandList->copyBuffer(buffer.get(), upload.get());
        const brevin::RenderBufferBarrier done{buffer.get(), 1};
        worker->commandList->barriers(brevin::RenderBarrierStage::COMPUTE, &done, 1, nullptr, 0);
        return buffer;
    }

    // The ranges live in the member rangeStore so the returned pointer outlives the call; the next
    // desc() overwrites them, so each result must go to createDescriptorSet() first, as the tests
    // do.
    brevin::RenderDescriptorSetDesc desc(std::initializer_list<brevin::RenderDescriptorRange> ranges) {
        rangeStore.assign(ranges.begin(), ranges.end());
        brevin::RenderDescriptorSetDesc d;
        d.ranges = rangeStore.data();
        d.rangeCount = uint32_t(rangeStore.size());
        return d;
    }

    std::vector<brevin::RenderDescriptorRange> rangeStore;
    std::unique_ptr<ShaderLibrary> library;
};

using Range = brevin::RenderDescriptorRangeType;

TEST_F(RSPShadersTest, VertexDepthTestCollapsesHiddenTriangles) {
    // Background depth 0.5 everywhere; vertex 0 lies in front of it (z 0.25), vertex 1 behind (z 0.75).
    RenderTarget background(0, FramebufferType::Depth, brevin::RenderMultisampling(), false);
    // A 16 x 16 depth target cleared to 0.5 is the background the vertices are tested against.
    background.resize(worker.get(), 16, 16);
    {
        RenderWorkerExecution execution(worker.get());
        background.setupDepthFramebuffer(worker.get());
        // The depth texture and its dummy colour texture both move to write layouts before the
        // framebuffer is bound and cleared.
        const brevin::RenderTextureBarrier barriers[] = {{background.texture.get(), brevin::RenderTextureLayout::DEPTH_WRITE},
                                                         {background.dummyTexture.get(), brevin::RenderTextureLayout::COLOR_WRITE}};
        worker->commandList->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
        worker->commandList->setFramebuffer(background.textureFramebuffer.get());
        worker->commandList->clearDepthStencil(true, false, 0.5f, 0, nullptr, 0);
    }
    const std::vector<float> screen = {4, 4, 0.25f, 1, 8, 8, 0.75f, 1};
    // Source indices 7 to 12 differ from 1 and from the destination's 0xFFFF fill, so copied,
    // rewritten and untouched entries can be told apart.
    const std::vector<uint32_t> source = {7, 8, 9, 10, 11, 12};
    // Each pass builds fresh buffers and descriptor sets, so vertex 1's result cannot inherit
    // vertex 0's output.
    for (uint32_t vertex : {0u, 1u}) {
        auto screenPos = storage(screen);
        auto src = storage(source);
        auto dst = storage(std::vector<uint32_t>(6, 0xFFFF));
        auto set0 = device->createDescriptorSet(desc({{Range::STRUCTURED_BUFFER, 1, 1, nullptr},
                                                      {Range::STRUCTURED_BUFFER, 1, 2, nullptr},
                                                      {Range::READ_WRITE_STRUCTURED_BUFFER, 1, 3, nullptr}}));
        // Structured strides: 16 bytes for float4 screen positions, 4 for 32-bit indices.
        const brevin::RenderBufferStructuredView sixteen{16, 0}, four{4, 0};
        set0->setBuffer(0, screenPos.get(), 0, &sixteen);
        set0->setBuffer(1, src.get(), 0, &four);
        set0->setBuffer(2, dst.get(), 0, &four);
        auto params = device->createBuffer(brevin::RenderBufferDesc::DefaultBuffer(256, brevin::RenderBufferUsage::UNIFORM));
        auto set1 = device->createDescriptorSet(desc({{Range::CONSTANT_BUFFER, 1, 0, nullptr},
                                                      {Range::TEXTURE, 1, 1, nullptr},
                                                      {Range::TEXTURE, 1, 2, nullptr}}));
        set1->setBuffer(0, params.get());
        // The same depth texture and view are bound at both texture slots of set 1, in DEPTH_READ
        // layout.
        set1->setTexture(1, background.texture.get(), brevin::RenderTextureLayout::DEPTH_READ, background.textureView.get());
        set1->setTexture(2, background.texture.get(), brevin::RenderTextureLayout::DEPTH_READ, background.textureView.get());
        // Push constants: resolution scale 1, the tested vertex, source and destination starts of
        // 0, and six indices (two triangles).
        struct {
            float resolutionScale[2];
            uint32_t vertexIndex, srcIndexStart, dstIndexStart, indexCount;
        } constants{{1.0f, 1.0f}, vertex, 0, 0, 6};
        {
            RenderWorkerExecution execution(worker.get());
            brevin::RenderCommandList* list = worker->commandList.get();
            // The depth texture leaves the clear's write layout for DEPTH_READ before the compute
            // pass reads it.
            const brevin::RenderTextureBarrier toRead{background.texture.get(), brevin::RenderTextureLayout::DEPTH_READ};
            list->barriers(brevin::RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
            list->setPipeline(library->rspVertexTestZ.pipeline.get());
            list->setComputePipelineLayout(library->rspVertexTestZ.pipelineLayout.get());
            list->setComputeDescriptorSet(set0.get(), 0);
            list->setComputeDescriptorSet(set1.get(), 1);
            list->setComputePushConstants(0, &constants, 0, sizeof(constants));
            list->dispatch(1, 1, 1);
        }
        std::vector<uint8_t> bytes = readBuffer(dst.get(), 24);
        std::vector<uint32_t> out(6);
        std::memcpy(out.data(), bytes.data(), 24);
        // Vertex 0 is in front of the background, so all six indices are copied through; vertex 1
        // is behind it, and every index becomes 1, collapsing both triangles to one point.
        if (vertex == 0) {
            EXPECT_EQ(out, source);
        } else {
            EXPECT_EQ(out, std::vector<uint32_t>(6, 1u));
        }
    }
}

TEST_F(RSPShadersTest, SmoothNormalsAverageFacesAtSharedCorners) {
    // Two triangles folded along the edge from (0, 0, 0) to (0, 10, 0): one in the z = 0 plane,
    // one in the x = 0 plane. Their shared corners get the normalised sum of both face normals.
    const std::vector<float> positions = {0, 0, 0, 1, 0, 10, 0, 1, 10, 0, 0, 1,   // z = 0
                                          0, 0, 0, 1, 0, 0, 10, 1, 0, 10, 0, 1};  // x = 0
    const std::vector<uint32_t> colors(6, 0xFF8040FFu);
    // The face indices list the six vertices in order with no index shared, yet vertices 0 and 3,
    // and 1 and 5, are expected to share normals because they share positions.
    const std::vector<uint32_t> faces = {0, 1, 2, 3, 4, 5};
    auto worldPos = storage(positions);
    auto col = storage(colors);
    auto faceIndices = storage(faces);
    // Output starts as six zero float4s (24 floats, the 96 bytes read back).
    auto normals = storage(std::vector<float>(24, 0.0f));
    auto set = device->createDescriptorSet(desc({{Range::STRUCTURED_BUFFER, 1, 1, nullptr},
                                                 {Range::STRUCTURED_BUFFER, 1, 2, nullptr},
                                                 {Range::STRUCTURED_BUFFER, 1, 3, nullptr},
                                                 {Range::READ_WRITE_STRUCTURED_BUFFER, 1, 4, nullptr}}));
    const brevin::RenderBufferStructuredView sixteen{16, 0}, four{4, 0};
    set->setBuffer(0, worldPos.get(), 0, &sixteen);
    set->setBuffer(1, col.get(), 0, &four);
    set->setBuffer(2, faceIndices.get(), 0, &four);
    set->setBuffer(3, normals.get(), 0, &sixteen);
    const uint32_t constants[2] = {0, 6};
    {
        RenderWorkerExecution execution(worker.get());
        brevin::RenderCommandList* list = worker->commandList.get();
        list->setPipeline(library->rspSmoothNormal.pipeline.get());
        list->setComputePipelineLayout(library->rspSmoothNormal.pipelineLayout.get());
        list->setComputeDescriptorSet(set.get(), 0);
        list->setComputePushConstants(0, constants, 0, sizeof(constants));
        list->dispatch(1, 1, 1);
    }
    std::vector<uint8_t> bytes = readBuffer(normals.get(), 96);
    std::vector<float> n(24);
    std::memcpy(n.data(), bytes.data(), 96);
    // Face normals: cross((0,10,0), (10,0,0)) = (0, 0, -100) and cross((0,0,10), (0,10,0)) = (-100, 0, 0).
    const float k = 1.0f / std::sqrt(2.0f);
    // Vertex 0 sums (0, 0, -100) and (-100, 0, 0), normalised to (-k, 0, -k); n[0] and n[2] are
    // its x and z.
    EXPECT_NEAR(n[0], -k, 1e-5f);  // vertex 0, shared
    EXPECT_NEAR(n[2], -k, 1e-5f);
    // Vertex 2, at (10, 0, 0), lies only in the z = 0 face, so its normal is (0, 0, -1) at floats
    // 8 and 10.
    EXPECT_NEAR(n[8], 0.0f, 1e-5f); // vertex 2, only in the first face
    EXPECT_NEAR(n[10], -1.0f, 1e-5f);
    // Vertex 5 sits at (0, 10, 0) like vertex 1, so it gets the averaged normal; float 23 is its
    // w, expected to be exactly 1.
    EXPECT_NEAR(n[20], -k, 1e-5f);  // vertex 5 at (0, 10, 0), shared
    EXPECT_NEAR(n[22], -k, 1e-5f);
    EXPECT_EQ(n[23], 1.0f);
}

} // namespace
} // namespace Zentro
