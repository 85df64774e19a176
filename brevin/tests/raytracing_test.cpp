// The ray-tracing path on a driver that offers it: acceleration structures built from a triangle,
// a pipeline from ray-generation, miss and hit shaders, a shader binding table and a ray dispatch.
#include "test_support.h"

#include "trace.rchit.spirv.h"
#include "trace.rgen.spirv.h"
#include "trace.rmiss.spirv.h"

#include <cstring>

namespace brevin::testing {
namespace {

// Fixture that adds to DeviceTest only a helper that fills host-visible buffers.
class RaytracingTest : public DeviceTest {
protected:
    // Creates an upload buffer with the given usage and copies size bytes into it through map. It
    // uses EXPECT rather than ASSERT because gtest's ASSERT works only in functions returning
    // void. If creation fails, the null buffer is returned as is.
    std::unique_ptr<RenderBuffer> upload(const void* data, size_t size, RenderBufferUsageFlags usage) {
        auto buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(size, usage));
        EXPECT_NE(buffer, nullptr);
        if (buffer) {
            std::memcpy(buffer->map(), data, size);
            buffer->unmap();
        }
        return buffer;
    }
};

// Builds a bottom-level structure over one triangle and a top-level one with a single instance of
// it. It then makes a three-stage pipeline and its binding table, traces a 4 x 4 grid of rays, and
// checks each cell against the triangle's long edge.
TEST_F(RaytracingTest, RaysHitTheTriangleOfTheBuiltStructures) {
    if (!device->getCapabilities().rayTracing) {
        GTEST_SKIP() << "the driver offers no ray tracing";
    }
    // A triangle over the lower-left half of the [-1, 1] square at z = 0, its long edge on
    // x + y = 0.1 so that no ray grazes it.
    const float vertices[] = {-1, -1, 0, 1.1f, -1, 0, -1, 1.1f, 0};
    // Three vertices of three floats each, so the stride is 12 bytes.
    auto vertexBuffer = upload(vertices, sizeof(vertices), RenderBufferUsage::AS_BUILD_INPUT);
    RenderBottomLevelASMesh mesh;
    mesh.vertexBuffer = vertexBuffer->at(0);
    mesh.vertexFormat = RenderFormat::R32G32B32_SFLOAT;
    mesh.vertexCount = 3;
    mesh.vertexStride = 12;
    RenderBottomLevelASBuildInfo bottomInfo;
    // Fills the primitive count, storage size and scratch size from the mesh. The test expects one
    // primitive from three vertices and a storage size that is a non-zero multiple of 256.
    device->setBottomLevelASBuildInfo(bottomInfo, &mesh, 1, true, false);
    EXPECT_EQ(bottomInfo.primitiveCount, 1u);
    EXPECT_EQ(bottomInfo.accelerationStructureSize % 256, 0u);
    ASSERT_GT(bottomInfo.accelerationStructureSize, 0u);

    // Storage sized exactly as the build info asks; the structure is placed at the start of this
    // buffer.
    auto bottomBuffer = device->createBuffer(
        RenderBufferDesc::DefaultBuffer(bottomInfo.accelerationStructureSize, RenderBufferUsage::AS_STORAGE));
    auto bottom = device->createAccelerationStructure(
        {RenderAccelerationStructureLevel::BOTTOM, bottomBuffer->at(0), bottomInfo.accelerationStructureSize});
    ASSERT_NE(bottom, nullptr);

    RenderTopLevelASInstance instance;
    // The instance names its bottom level by the address of the buffer that holds it.
    instance.bottomLevelAS = bottomBuffer->at(0);
    RenderTopLevelASBuildInfo topInfo;
    device->setTopLevelASBuildInfo(topInfo, &instance, 1, true, false);
    // buildData holds the instances in Vulkan's own layout, one VkAccelerationStructureInstanceKHR
    // each. It is uploaded below as the top-level build's input.
    ASSERT_EQ(topInfo.buildData.size(), sizeof(VkAccelerationStructureInstanceKHR));
    auto instances = upload(topInfo.buildData.data(), topInfo.buildData.size(), RenderBufferUsage::AS_BUILD_INPUT);
    auto topBuffer = device->createBuffer(
        RenderBufferDesc::DefaultBuffer(topInfo.accelerationStructureSize, RenderBufferUsage::AS_STORAGE));
    auto top = device->createAccelerationStructure(
        {RenderAccelerationStructureLevel::TOP, topBuffer->at(0), topInfo.accelerationStructureSize});
    ASSERT_NE(top, nullptr);
    // One scratch buffer serves both builds, so it is sized by the larger of the two scratch
    // sizes, plus 256 bytes.
    auto scratch = device->createBuffer(RenderBufferDesc::DefaultBuffer(
        std::max(bottomInfo.scratchSize, topInfo.scratchSize) + 256, RenderBufferUsage::AS_SCRATCH));

    // Pipeline: one library per stage.
    auto rayGen = shader(trace_rgen_spirv, trace_rgen_spirv_size);
    auto miss = shader(trace_rmiss_spirv, trace_rmiss_spirv_size);
    auto hit = shader(trace_rchit_spirv, trace_rchit_spirv_size);
    // Each library exports its shader's "main" under the name that later lookups and the hit group
    // refer to.
    const RenderRaytracingPipelineLibrarySymbol rayGenSymbol{"main", RenderRaytracingPipelineLibrarySymbolType::RAYGEN,
                                                             "raygen"};
    const RenderRaytracingPipelineLibrarySymbol missSymbol{"main", RenderRaytracingPipelineLibrarySymbolType::MISS,
                                                           "miss"};
    const RenderRaytracingPipelineLibrarySymbol hitSymbol{"main",
                                                          RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT,
                                                          "closest"};
    const RenderRaytracingPipelineLibrary libraries[] = {
        {rayGen.get(), &rayGenSymbol, 1}, {miss.get(), &missSymbol, 1}, {hit.get(), &hitSymbol, 1}};
    // The hit group uses only "closest" as its closest-hit shader; its other two shaders are null.
    const RenderRaytracingPipelineHitGroup hitGroup{"hitGroup", "closest", nullptr, nullptr};
    // Binding 0 holds the top-level structure and binding 1 the output buffer, matching
    // setAccelerationStructure(0) and setBuffer(1) below.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::ACCELERATION_STRUCTURE, 1, 0, nullptr},
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 1, nullptr}};
    RenderDescriptorSetDesc setDesc;
    setDesc.ranges = ranges;
    setDesc.rangeCount = 2;
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.setDescs = &setDesc;
    layoutDesc.setDescCount = 1;
    auto layout = device->createPipelineLayout(layoutDesc);
    RenderRaytracingPipelineDesc pipelineDesc;
    pipelineDesc.libraries = libraries;
    pipelineDesc.librariesCount = 3;
    pipelineDesc.hitGroups = &hitGroup;
    pipelineDesc.hitGroupsCount = 1;
    pipelineDesc.pipelineLayout = layout.get();
    auto pipeline = device->createRaytracingPipeline(pipelineDesc, nullptr);
    ASSERT_NE(pipeline, nullptr);
    // Program indices follow the order raygen, miss, then hit group; a name that was never defined
    // yields UINT32_MAX.
    EXPECT_EQ(pipeline->getProgram("raygen").programIndex, 0u);
    EXPECT_EQ(pipeline->getProgram("miss").programIndex, 1u);
    EXPECT_EQ(pipeline->getProgram("hitGroup").programIndex, 2u);
    EXPECT_EQ(pipeline->getProgram("nothing").programIndex, UINT32_MAX);

    const RenderPipelineProgram rayGenProgram = pipeline->getProgram("raygen");
    const RenderPipelineProgram missProgram = pipeline->getProgram("miss");
    const RenderPipelineProgram hitProgram = pipeline->getProgram("hitGroup");
    RenderShaderBindingGroups groups;
    groups.rayGen = {&rayGenProgram, 1};
    groups.miss = {&missProgram, 1};
    groups.hitGroup = {&hitProgram, 1};
    RenderShaderBindingTableInfo table;
    // The test expects the table data padded to a multiple of 256 bytes and an empty callable
    // region, since none was given. It also expects the miss region to start right where the
    // ray-gen region ends.
    device->setShaderBindingTableInfo(table, groups, pipeline.get(), nullptr, 0);
    EXPECT_EQ(table.tableBufferData.size() % 256, 0u);
    EXPECT_EQ(table.groups.callable.size, 0u);
    EXPECT_EQ(table.groups.miss.offset, table.groups.rayGen.size);
    auto tableBuffer = upload(table.tableBufferData.data(), table.tableBufferData.size(),
                              RenderBufferUsage::SHADER_BINDING_TABLE);

    constexpr uint32_t Grid = 4;
    // One uint32 per cell: 4 × 4 × 4 = 64 bytes.
    auto output = device->createBuffer(RenderBufferDesc::DefaultBuffer(Grid * Grid * 4, RenderBufferUsage::STORAGE));
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(Grid * Grid * 4));
    auto set = device->createDescriptorSet(setDesc);
    ASSERT_NE(set, nullptr);
    set->setAccelerationStructure(0, top.get());
    set->setBuffer(1, output.get());

    submitAndWait([&](RenderCommandList& list) {
        list.buildBottomLevelAS(bottom.get(), scratch->at(0), bottomInfo);
        // The barrier covers the scratch buffer as well as the bottom level. The top-level build
        // reuses the same scratch and reads the bottom level.
        const RenderBufferBarrier built[] = {{bottomBuffer.get(), 0}, {scratch.get(), 0}};
        list.barriers(RenderBarrierStage::COMPUTE, built, 2, nullptr, 0);
        list.buildTopLevelAS(top.get(), scratch->at(0), instances->at(0), topInfo);
        const RenderBufferBarrier topBuilt{topBuffer.get(), 0};
        list.barriers(RenderBarrierStage::COMPUTE, &topBuilt, 1, nullptr, 0);
        list.setPipeline(pipeline.get());
        list.setRaytracingPipelineLayout(layout.get());
        list.setRaytracingDescriptorSet(set.get(), 0);
        // Launches Grid × Grid × 1 rays, reading the ray-gen, miss and hit records at the regions
        // the table info computed within tableBuffer.
        list.traceRays(Grid, Grid, 1, tableBuffer->at(0), table.groups);
        const RenderBufferBarrier traced{output.get(), 0};
        // The output is barred before the copy reads it, and the readback buffer before the host
        // maps it.
        list.barriers(RenderBarrierStage::COPY, &traced, 1, nullptr, 0);
        list.copyBuffer(readback.get(), output.get());
        const RenderBufferBarrier toHost{readback.get(), 0};
        list.barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
    });
    const auto* values = static_cast<const uint32_t*>(readback->map());
    for (uint32_t y = 0; y < Grid; ++y) {
        for (uint32_t x = 0; x < Grid; ++x) {
            // Cell centres come from u = (x + 0.5) / 4 * 2 − 1, giving −0.75, −0.25, 0.25 and
            // 0.75, and likewise for v. Cells with u + v < 0.1 lie inside the triangle and expect
            // 1; the rest expect 2. For example, cell (2, 1) has u + v = 0 and expects 1, while
            // cell (2, 2) has 0.5 and expects 2. Every sum is a multiple of 0.5, so none lies near
            // the edge at 0.1.
            const float u = (x + 0.5f) / Grid * 2 - 1;
            const float v = (y + 0.5f) / Grid * 2 - 1;
            EXPECT_EQ(values[y * Grid + x], u + v < 0.1f ? 1u : 2u) << "cell " << x << ", " << y;
        }
    }
    readback->unmap();
}

}  // namespace
}  // namespace brevin::testing
