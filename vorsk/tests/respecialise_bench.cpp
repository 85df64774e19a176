// Respecialising a shader with 30 int constants, against creating the graphics pipeline of the
// result on the driver (the respecialiser should be a small share of pipeline creation).
#include <benchmark/benchmark.h>
#include <brevin_vulkan.h>
#include <vorsk/vorsk.h>

#include "fullscreen.vert.spirv.h"
#include "many_constants.frag.spirv.h"

namespace {

using namespace brevin;

// Values for spec ids 0 to 29 are (i * 7 + seed) % 4; with seed 1, id 0 gets 1, id 1 gets 0 and id
// 2 gets 3.
std::vector<vorsk::SpecConstant> constants(uint32_t seed) {
    std::vector<vorsk::SpecConstant> result;
    for (uint32_t i = 0; i < 30; ++i) {
        result.push_back({i, {(i * 7 + seed) % 4}});
    }
    return result;
}

// The shader is parsed once outside the loop, so each iteration times only Optimizer::run; out is
// reused and afterwards holds the last result, whose size is reported next to the input size.
void BM_Respecialise30Constants(benchmark::State& state) {
    const vorsk::Shader shader(many_constants_frag_spirv, many_constants_frag_spirv_size);
    const auto values = constants(1);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vorsk::Optimizer::run(shader, values.data(), 30, out));
    }
    state.counters["input_bytes"] = double(many_constants_frag_spirv_size);
    state.counters["output_bytes"] = double(out.size());
}
BENCHMARK(BM_Respecialise30Constants)->Unit(benchmark::kMicrosecond);

// Times parsing through construction on each iteration; touching instructions.data() keeps the
// work from being optimised away.
void BM_ParseShader(benchmark::State& state) {
    for (auto _ : state) {
        vorsk::Shader shader(many_constants_frag_spirv, many_constants_frag_spirv_size);
        benchmark::DoNotOptimize(shader.instructions.data());
    }
}
BENCHMARK(BM_ParseShader)->Unit(benchmark::kMicrosecond);

// Members initialise in declaration order, so the interface exists before the device and the
// device before the vertex shader; reordering them would use a member before it is constructed.
struct Pipelines {
    std::unique_ptr<RenderInterface> renderInterface = CreateVulkanInterface(nullptr);
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice("");
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> vertex =
        device->createShader(fullscreen_vert_spirv, fullscreen_vert_spirv_size, "main", RenderShaderFormat::SPIRV);
    Pipelines() {
        // One 16-byte push-constant range for the pixel stage, shared by every pipeline this
        // struct creates.
        RenderPushConstantRange range;
        range.size = 16;
        range.stageFlags = RenderShaderStage::PIXEL;
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &range;
        layoutDesc.pushConstantRangeCount = 1;
        layout = device->createPipelineLayout(layoutDesc);
    }
    // Creates a pixel shader and a pipeline on each call; an empty spec list is passed as nullptr
    // with a count of 0.
    std::unique_ptr<RenderPipeline> create(const void* code, size_t size,
                                           const std::vector<RenderSpecializationConstant>& specs = {}) {
        auto pixel = device->createShader(code, size, "main", RenderShaderFormat::SPIRV);
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vertex.get();
        desc.pixelShader = pixel.get();
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetCount = 1;
        desc.specConstants = specs.empty() ? nullptr : specs.data();
        desc.specConstantsCount = uint32_t(specs.size());
        return device->createGraphicsPipeline(desc);
    }
};

// The respecialised module is built once before the loop, so only driver pipeline creation is
// timed.
void BM_CreatePipelineOfRespecialisedShader(benchmark::State& state) {
    Pipelines pipelines;
    const vorsk::Shader shader(many_constants_frag_spirv, many_constants_frag_spirv_size);
    std::vector<uint8_t> out;
    vorsk::Optimizer::run(shader, constants(1).data(), 30, out);
    for (auto _ : state) {
        auto pipeline = pipelines.create(out.data(), out.size());
        benchmark::DoNotOptimize(pipeline.get());
    }
}
BENCHMARK(BM_CreatePipelineOfRespecialisedShader)->Unit(benchmark::kMillisecond);

// The unmodified module with the same 30 values handed to the driver as spec constants, one word
// each from values[0].
void BM_CreatePipelineWithDriverSpecialisation(benchmark::State& state) {
    Pipelines pipelines;
    std::vector<RenderSpecializationConstant> specs;
    for (const auto& constant : constants(1)) {
        specs.push_back({constant.specId, constant.values[0]});
    }
    for (auto _ : state) {
        auto pipeline = pipelines.create(many_constants_frag_spirv, many_constants_frag_spirv_size, specs);
        benchmark::DoNotOptimize(pipeline.get());
    }
}
BENCHMARK(BM_CreatePipelineWithDriverSpecialisation)->Unit(benchmark::kMillisecond);

}  // namespace
