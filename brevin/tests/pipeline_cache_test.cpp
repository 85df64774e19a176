// The device's pipeline cache: its data carries the device's header and seeds the cache again;
// data of another device, another header version or cut short is refused, and the device goes on
// making pipelines.
#include "test_support.h"

#include <cstring>
#include <functional>

#include "fill.comp.spirv.h"

namespace brevin::testing {
namespace {

// Fixture whose SetUp builds one pipeline layout and loads the fill compute shader, so every test
// can make the same compute pipeline again through makePipeline. The layout has a single
// read-write structured buffer and four bytes of compute push constants.
class PipelineCacheTest : public DeviceTest {
protected:
    void SetUp() override {
        // Nothing in SetUp checks HasFatalFailure, so a failure inside DeviceTest::SetUp still
        // reaches the calls below.
        DeviceTest::SetUp();
        range = {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
        setDesc.ranges = &range;
        setDesc.rangeCount = 1;
        push.size = 4;
        push.stageFlags = RenderShaderStage::COMPUTE;
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &push;
        layoutDesc.pushConstantRangeCount = 1;
        layoutDesc.setDescs = &setDesc;
        layoutDesc.setDescCount = 1;
        layout = device->createPipelineLayout(layoutDesc);
        ASSERT_NE(layout, nullptr);
        computeShader = shader(fill_comp_spirv, fill_comp_spirv_size);
        ASSERT_NE(computeShader, nullptr);
    }

    // The shader and layout are released before DeviceTest::TearDown runs, ahead of anything it
    // tears down.
    void TearDown() override {
        computeShader.reset();
        layout.reset();
        DeviceTest::TearDown();
    }

    // Each call sends the device the same description: the same layout, shader, one specialization
    // constant and a 64-wide thread group. Repeated calls therefore ask the cache for the same
    // pipeline. The result is null if creation fails.
    std::unique_ptr<RenderPipeline> makePipeline() {
        const RenderSpecializationConstant scale{0, 3};
        RenderComputePipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.computeShader = computeShader.get();
        desc.specConstants = &scale;
        desc.specConstantsCount = 1;
        desc.threadGroupSizeX = 64;
        return device->createComputePipeline(desc);
    }

    RenderDescriptorRange range;
    RenderDescriptorSetDesc setDesc;
    RenderPushConstantRange push;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> computeShader;
};

// One made pipeline is enough for the cache data to be non-empty. The test expects the data to
// pass the header check against the device's own properties and to be accepted by
// loadPipelineCache, and pipeline creation keeps working afterwards.
TEST_F(PipelineCacheTest, TheCacheOfMadePipelinesCarriesTheDevicesHeaderAndLoadsAgain) {
    ASSERT_NE(makePipeline(), nullptr);
    const std::vector<uint8_t> data = device->getPipelineCacheData();
    ASSERT_FALSE(data.empty());
    EXPECT_TRUE(vulkanPipelineCacheFits(data, vulkanDevice().physicalDeviceProperties));
    EXPECT_TRUE(device->loadPipelineCache(data));
    EXPECT_NE(makePipeline(), nullptr);
    EXPECT_FALSE(device->getPipelineCacheData().empty());
}

TEST_F(PipelineCacheTest, DataNotMadeForThisDeviceIsRefusedAndPipelinesAreStillMade) {
    ASSERT_NE(makePipeline(), nullptr);
    const std::vector<uint8_t> good = device->getPipelineCacheData();
    // The data must hold a whole version-one header because the cases below overwrite its fields
    // in place. That header is 32 bytes: size at 0, version at 4, vendor ID at 8, device ID at 12,
    // then the cache UUID from 16.
    ASSERT_GE(good.size(), sizeof(VkPipelineCacheHeaderVersionOne));
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    // Overwrites one 32-bit header field at a byte offset, in the host's byte order.
    const auto field = [](std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, sizeof(value));
    };
    // Each case spoils one thing. It bumps the vendor or device ID by one, flips the first UUID
    // byte, or sets the version to 2. It may instead set the stated header size one past the data
    // or to 16, below version one's 32. The last two cut the data to 20 bytes, which ends inside
    // the UUID, or empty it.
    const Case cases[] = {
        {"another vendor", [&](std::vector<uint8_t>& b) { field(b, 8, vulkanDevice().physicalDeviceProperties.vendorID + 1); }},
        {"another device", [&](std::vector<uint8_t>& b) { field(b, 12, vulkanDevice().physicalDeviceProperties.deviceID + 1); }},
        {"another driver build (cache UUID)", [](std::vector<uint8_t>& b) { b[16] ^= 0xFF; }},
        {"another header version", [&](std::vector<uint8_t>& b) { field(b, 4, 2); }},
        {"a header longer than the data", [&](std::vector<uint8_t>& b) { field(b, 0, uint32_t(b.size() + 1)); }},
        {"a header shorter than version one's", [&](std::vector<uint8_t>& b) { field(b, 0, 16); }},
        {"cut inside the header", [](std::vector<uint8_t>& b) { b.resize(20); }},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
    };
    // Each case starts from a fresh copy of the good data, so no change leaks into the next case.
    // SCOPED_TRACE labels any failure with the case's name. Both the header check and the load
    // must refuse the data, and a pipeline must still be made afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        EXPECT_FALSE(vulkanPipelineCacheFits(bytes, vulkanDevice().physicalDeviceProperties));
        EXPECT_FALSE(device->loadPipelineCache(bytes));
        EXPECT_NE(makePipeline(), nullptr);
    }
}

} // namespace
} // namespace brevin::testing
