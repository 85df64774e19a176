/*
 * Turns a packed render-state description into raster pipelines. ShaderDescription hashes its five
 * state words and can print them as shader source. setPipelineFlags derives depth, cull, blend and
 * coverage choices from those words, and RasterShader::createPipeline builds a graphics pipeline
 * from the choices. RasterShaderUber compiles eight generic pipelines, one per combination of
 * depth compare, depth update and coverage add, spread across worker threads; threads other than
 * the first wait until the index 0 pipeline exists. It also builds three dither pipelines on the
 * calling thread. Its destructor joins the workers before releasing anything they read.
 */
#include "zentro/shaders/raster_shader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <brevin/builders.h>
#include <xxhash.h>

#include "signalstack/signal_stack.h"
#include "zentro/shaders/framebuffer_renderer_sets.h"
#include "zentro/shaders/raster_shader_cache.h"

#include "PostBlendDitherNoiseAddPS.frag.spirv.h"
#include "PostBlendDitherNoiseSubNegativePS.frag.spirv.h"
#include "PostBlendDitherNoiseSubPS.frag.spirv.h"
#include "RasterPSDynamic.frag.spirv.h"
#include "RasterPSDynamicMS.frag.spirv.h"
#include "RasterVSDynamic.vert.spirv.h"

namespace Zentro {

uint64_t ShaderDescription::hash() const {
    // The five words are written into bytes least-significant byte first. This makes the hash
    // depend only on the word values, not on host byte order or struct padding, so equal
    // descriptions always hash equally.
    uint8_t bytes[20];
    const uint32_t words[5] = {ccL, ccH, omL, omH, flags};
    for (int w = 0; w < 5; w++) {
        for (int b = 0; b < 4; b++) {
            bytes[w * 4 + b] = uint8_t(words[w] >> (8 * b));
        }
    }
    return XXH3_64bits(bytes, sizeof(bytes));
}

std::string ShaderDescription::toShader() const {
    // Produces a statement list that fills a local rp. generateShaderText wraps it in a function
    // body. Each uint is printed with a U suffix so the shader reads it as unsigned.
    std::string text = "RenderParams rp;";
    text += "rp.omL = " + std::to_string(omL) + "U;";
    text += "rp.omH = " + std::to_string(omH) + "U;";
    text += "rp.ccL = " + std::to_string(ccL) + "U;";
    text += "rp.ccH = " + std::to_string(ccH) + "U;";
    text += "rp.flags = " + std::to_string(flags) + ";";
    return text;
}

namespace {

constexpr uint32_t kMemoryColor = 1;
constexpr uint32_t kZeroFactor = 3;

// Extracts the 2-bit field starting at shift. Blender selectors are stored as four such fields per
// cycle, with cycle 0 at the higher shift of each pair.
uint32_t field(uint32_t word, uint32_t shift) { return (word >> shift) & 3u; }

// Whether a blender cycle reads the memory colour with a factor that is not zero.
bool cycleReadsMemory(uint32_t omL, uint32_t cycle) {
    // Cycle 0 reads shifts 30, 26, 22 and 18; cycle 1 reads 28, 24, 20 and 16. For example, if
    // bits 30–31 hold 1 (memory) and bits 26–27 hold 0, cycle 0 reads memory. If bits 26–27 held 3
    // instead, the zero factor cancels it.
    const uint32_t p = field(omL, cycle == 0 ? 30 : 28);
    const uint32_t a = field(omL, cycle == 0 ? 26 : 24);
    const uint32_t m = field(omL, cycle == 0 ? 22 : 20);
    const uint32_t b = field(omL, cycle == 0 ? 18 : 16);
    return (p == kMemoryColor && a != kZeroFactor) || (m == kMemoryColor && b != kZeroFactor);
}

// Three vertex streams, each in its own slot: a 16-byte float4 position, an 8-byte float2 texcoord
// and a 16-byte float4 colour. These must match the strides and formats of the attributes below
// and the inputs of VSMain.
const brevin::RenderInputSlot kRasterInputSlots[3] = {{0, 16, 1}, {1, 8, 1}, {2, 16, 1}};
const brevin::RenderVertexAttribute kRasterInputElements[3] = {
    {"POSITION", 0, 0, brevin::RenderFormat::R32G32B32A32_SFLOAT, 0, 0},
    {"TEXCOORD", 0, 1, brevin::RenderFormat::R32G32_SFLOAT, 1, 0},
    {"COLOR", 0, 2, brevin::RenderFormat::R32G32B32A32_SFLOAT, 2, 0},
};

// The state every raster and dither pipeline shares.
brevin::RenderGraphicsPipelineDesc rasterBaseDesc(const brevin::RenderPipelineLayout* layout,
                                                  const brevin::RenderShader* vertexShader,
                                                  const brevin::RenderShader* pixelShader, bool usesHDR,
                                                  const brevin::RenderMultisampling& multisampling) {
    brevin::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vertexShader;
    desc.pixelShader = pixelShader;
    desc.primitiveTopology = brevin::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.inputSlots = kRasterInputSlots;
    desc.inputSlotsCount = 3;
    desc.inputElements = kRasterInputElements;
    desc.inputElementsCount = 3;
    desc.cullMode = brevin::RenderCullMode::NONE;
    desc.frontFace = brevin::RenderFrontFace::CLOCKWISE;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = colorTargetFormat(usesHDR);
    desc.depthTargetFormat = brevin::RenderFormat::D32_SFLOAT;
    desc.multisampling = multisampling;
    return desc;
}

} // namespace

void setPipelineFlags(const ShaderDescription& d, PipelineCreation& c) {
    // In copy mode (cycle type 2), the draw writes texels straight through, so blending, culling
    // and both depth operations are turned off whatever the other bits say.
    const uint32_t cycleType = (d.omH >> RasterBits::kCycleTypeShift) & 3u;
    const bool copy = cycleType == 2;
    if (copy) {
        c.alphaBlend = false;
        c.culling = false;
        c.zCmp = false;
        c.zUpd = false;
    } else {
        // Depth compare needs its bit set, and the depth-mode field must not have every bit of
        // kDepthModeMask set. With all mode bits set, compare is off even when its bit is on.
        c.zCmp = (d.omL & RasterBits::kDepthCompare) != 0 && (d.omL & RasterBits::kDepthModeMask) != RasterBits::kDepthModeMask;
        c.zUpd = (d.omL & RasterBits::kDepthUpdate) != 0;
        c.culling = (d.flags & RasterBits::kFlagCulling) != 0;
        const bool forceBlend = (d.omL & RasterBits::kForceBlend) != 0;
        // One-cycle (0) blends only if the cycle reads memory. Without force blend, the only check
        // is whether the first selector is memory. Two-cycle (1) also accepts cycle 0 reading
        // memory. Any other type gets no blend.
        switch (cycleType) {
        case 0:
            c.alphaBlend = forceBlend ? cycleReadsMemory(d.omL, 0) : field(d.omL, 30) == kMemoryColor;
            break;
        case 1:
            c.alphaBlend = forceBlend ? (cycleReadsMemory(d.omL, 1) || cycleReadsMemory(d.omL, 0))
                                      : (field(d.omL, 28) == kMemoryColor || cycleReadsMemory(d.omL, 0));
            break;
        default:
            c.alphaBlend = false;
            break;
        }
    }
    // These three apply in copy mode too, since they sit outside the copy branch.
    c.NoN = (d.flags & RasterBits::kFlagNoNearClip) != 0;
    c.cvgAdd = (d.omL & RasterBits::kCoverageAdd) != 0;
    c.usesHDR = (d.flags & RasterBits::kFlagHDR) != 0;
}

// A lighter version of setPipelineFlags for picking one of the uber pipelines. Blending and
// culling are not derived because every uber pipeline blends and none culls. Copy is tested here
// with a mask on omH rather than through kCycleTypeShift.
void uberPipelineFlags(const ShaderDescription& d, bool& zCmp, bool& zUpd, bool& cvgAdd) {
    const bool copy = (d.omH & 0x300000u) == 0x200000u;
    zCmp = !copy && (d.omL & RasterBits::kDepthCompare) != 0 && (d.omL & RasterBits::kDepthModeMask) != RasterBits::kDepthModeMask;
    zUpd = !copy && (d.omL & RasterBits::kDepthUpdate) != 0;
    cvgAdd = (d.omL & RasterBits::kCoverageAdd) != 0;
}

std::unique_ptr<brevin::RenderPipeline> RasterShader::createPipeline(const PipelineCreation& c) {
    brevin::RenderGraphicsPipelineDesc desc =
        rasterBaseDesc(c.pipelineLayout, c.vertexShader, c.pixelShader, c.usesHDR, c.multisampling);
    // The constants vector stays alive until createGraphicsPipeline returns, because desc points
    // into its storage. An empty list is passed as a null pointer with count 0.
    std::vector<brevin::RenderSpecializationConstant> constants;
    for (const auto& [id, value] : c.specConstants) {
        constants.push_back({id, value});
    }
    desc.specConstants = constants.empty() ? nullptr : constants.data();
    desc.specConstantsCount = uint32_t(constants.size());
    desc.cullMode = c.culling ? brevin::RenderCullMode::FRONT : brevin::RenderCullMode::NONE;
    // Depth runs if either compare or update is set. Update without compare uses ALWAYS, so every
    // fragment writes depth.
    desc.depthEnabled = c.zCmp || c.zUpd;
    desc.depthFunction = c.zCmp ? brevin::RenderCompareOp::LESS : brevin::RenderCompareOp::ALWAYS;
    desc.depthWriteEnabled = c.zUpd;
    // NoN turns depth clipping off, so geometry in front of the near plane is still drawn.
    desc.depthClipEnabled = !c.NoN;
    // Every render target's blend is reset to defaults before target 0 is configured, so no state
    // carries over from rasterBaseDesc.
    for (brevin::RenderTargetBlend& blend : desc.renderTargetBlend) {
        blend = brevin::RenderTargetBlend{};
    }
    brevin::RenderTargetBlend& blend = desc.renderTargetBlend[0];
    if (c.alphaBlend) {
        // The blender's memory term: the pixel shader's first output is its own term already
        // weighted (premultiplied), its second output carries the memory's weight.
        blend.blendEnabled = true;
        blend.srcBlend = brevin::RenderBlend::ONE;
        // Dual-source blend: result = src × 1 + dst × (1 − second output's alpha). For example, a
        // second-output alpha of 0.25 keeps 75% of the existing colour.
        blend.dstBlend = brevin::RenderBlend::INV_SRC1_ALPHA;
        blend.blendOp = brevin::RenderBlendOp::ADD;
    }
    if (c.cvgAdd) {
        // Wrap and save coverage add to the coverage kept in the target's alpha.
        blend.blendEnabled = true;
        // Only the destination alpha factor changes here. The alpha source factor and alpha op
        // stay as the reset set them, so the colour path above is unaffected.
        blend.dstBlendAlpha = brevin::RenderBlend::ONE;
    }
    return c.device->createGraphicsPipeline(desc);
}

brevin::RenderMultisampling RasterShader::generateMultisamplingPattern(uint32_t sampleCount,
                                                                     bool sampleLocationsSupported) {
    // Without sample-location support, the default multisampling is returned unchanged, even if
    // sampleCount asks for more.
    brevin::RenderMultisampling m;
    if (!sampleLocationsSupported) {
        return m;
    }
    m.sampleCount = sampleCount;
    if (sampleCount <= 1) {
        return m;
    }
    m.sampleLocationsEnabled = true;
    static const brevin::RenderSampleLocation two[2] = {{2, 2}, {6, 6}};
    static const brevin::RenderSampleLocation four[4] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
    static const brevin::RenderSampleLocation eight[8] = {{4, 2}, {3, 5}, {6, 4}, {2, 1},
                                                          {1, 6}, {0, 3}, {5, 7}, {7, 0}};
    // Custom positions exist only for counts 2, 4 and 8, on a grid of eighths of a pixel. Any
    // other count above 1 enables sample locations but copies no table.
    const brevin::RenderSampleLocation* table = sampleCount == 2 ? two : sampleCount == 4 ? four : sampleCount == 8 ? eight : nullptr;
    if (table != nullptr) {
        std::copy(table, table + sampleCount, m.sampleLocations);
    }
    return m;
}

// Builds HLSL source for a vertex and pixel shader pair. Both share a preamble and a
// getRenderParams that returns this description's constants, and both forward to RasterVS and
// RasterPS. Returns the pair as (vertex, pixel).
std::pair<std::string, std::string> RasterShader::generateShaderText(const ShaderDescription& d, bool) {
    static const char kRenderParamsText[] =
        "       \n"
        "       \n"
        "uint select_uint(bool cond, uint val1, uint val2) {\n"
        "    return select(cond, val1, val2);\n"
        "}\n"
        "int select_int(bool cond, int val1, int val2) {\n"
        "    return select(cond, val1, val2);\n"
        "}\n"
        "    typedef uint RenderFlags;\n"
        "    struct RenderParams {\n"
        "        uint ccL;\n"
        "        uint ccH;\n"
        "        uint omL;\n"
        "        uint omH;\n"
        "        RenderFlags flags;\n"
        "    };\n";
    // Fixes the preamble at 356 characters, so any edit to the text above fails to compile until
    // this count is updated.
    static_assert(sizeof(kRenderParamsText) - 1 == 356);
    const bool smooth = (d.flags & RasterBits::kFlagSmoothShading) != 0;
    const std::string head = std::string(kRenderParamsText) + "RenderParams getRenderParams() {" + d.toShader() +
                             "; return rp; }";
    std::string vertex = head;
    vertex += "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, "
              "out float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : "
              "TEXCOORD,   in float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : "
              "TEXCOORD,   out float4 oSmoothColor : COLOR0";
    // With smooth shading, oFlatColor becomes a local, so RasterVS keeps its signature but no
    // COLOR1 output exists. Otherwise COLOR1 is emitted as a real output.
    vertex += smooth ? ") { float4 oFlatColor;" : ", out float4 oFlatColor : COLOR1) {";
    vertex += "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";
    std::string pixel = head;
    pixel += "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);"
             "[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : "
             "TEXCOORD, in float4 vertexSmoothColor : COLOR0";
    // The flat colour is read without interpolation, so the whole triangle uses a single vertex's
    // colour.
    if (!smooth) {
        pixel += ", nointerpolation in float4 vertexFlatColor : COLOR1";
    }
    pixel += ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    // Smooth shading has no COLOR1 input, so the flat colour is rebuilt from the interpolated one
    // before RasterPS is called.
    if (smooth) {
        pixel += "float4 vertexFlatColor = vertexSmoothColor;";
    }
    // When RasterPS returns false, the pixel is discarded and neither target is written.
    // SV_TARGET1 carries the weight used by the dual-source blend in createPipeline.
    pixel += "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, "
             "vertexUV, vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor "
             "= resultColor;   pixelAlpha = resultAlpha;}";
    return {vertex, pixel};
}

std::unique_ptr<brevin::RenderPipelineLayout> createRasterPipelineLayout(brevin::RenderDevice* device,
                                                                         const ShaderLibrary* shaderLibrary) {
    // The sets are built with a null device only to get their layout descriptions. Whether ray
    // tracing is supported decides whether common slot 26 exists.
    FramebufferRendererDescriptorCommonSet common(shaderLibrary->samplerLibrary, device->getCapabilities().rayTracing,
                                                  nullptr);
    FramebufferRendererDescriptorTextureSet textures(nullptr, 0);
    FramebufferRendererDescriptorFramebufferSet framebuffer(nullptr);
    brevin::RenderPipelineLayoutBuilder builder;
    // The push constant holds a RasterParams and is visible to both the vertex and pixel stages.
    builder.begin(false, true);
    builder.addPushConstant(0, 0, sizeof(RasterParams),
                            brevin::RenderShaderStage::VERTEX | brevin::RenderShaderStage::PIXEL);
    // Sets are added in order: common, the texture layout twice, then framebuffer. Shaders that
    // use this layout must expect that order.
    builder.addDescriptorSet(common.desc());
    builder.addDescriptorSet(textures.desc());
    builder.addDescriptorSet(textures.desc());
    builder.addDescriptorSet(framebuffer.desc());
    builder.end();
    return builder.create(device);
}

RasterShaderUber::RasterShaderUber(brevin::RenderDevice* device, brevin::RenderShaderFormat shaderFormat,
                                   const brevin::RenderMultisampling& multisampling,
                                   const ShaderLibrary* shaderLibrary, uint32_t threadCount,
                                   std::function<void()> onPipelinesMade)
    : onPipelinesMade(std::move(onPipelinesMade)) {
    // For formats other than SPIR-V, nothing is built, and pipelinesCreated is set so
    // waitForPipelineCreation and the destructor have no threads to join.
    if (shaderFormat != brevin::RenderShaderFormat::SPIRV) {
        pipelinesCreated = true;
        return;
    }
    const bool multisampled = multisampling.sampleCount >= 2;
    vertexShader = device->createShader(RasterVSDynamicBlobSPIRV, RasterVSDynamicBlobSPIRV_size, "VSMain", shaderFormat);
    // The multisampled pixel shader is used only when there are at least 2 samples, the same test
    // the pipelines' multisampling setting reflects.
    pixelShader = multisampled
                      ? device->createShader(RasterPSDynamicMSBlobSPIRV, RasterPSDynamicMSBlobSPIRV_size, "PSMain", shaderFormat)
                      : device->createShader(RasterPSDynamicBlobSPIRV, RasterPSDynamicBlobSPIRV_size, "PSMain", shaderFormat);
    pipelineLayout = createRasterPipelineLayout(device, shaderLibrary);

    // Thread count is clamped to 1–8. The eight pipelines are dealt out in turn, so with 3
    // threads, list 0 gets 0, 3 and 6, list 1 gets 1, 4 and 7, and list 2 gets 2 and 5.
    const uint32_t lists = std::min(std::max(threadCount, 1u), 8u);
    pipelineCreationLists.resize(lists);
    for (uint32_t i = 0; i < 8; i++) {
        PipelineCreation c;
        c.device = device;
        c.pipelineLayout = pipelineLayout.get();
        c.vertexShader = vertexShader.get();
        c.pixelShader = pixelShader.get();
        c.alphaBlend = true;
        c.culling = false;
        c.NoN = true;
        // Bit 0 of i selects depth compare, bit 1 depth update and bit 2 coverage add, so i from 0
        // to 7 covers every combination exactly once.
        c.zCmp = (i & 1) != 0;
        c.zUpd = (i & 2) != 0;
        c.cvgAdd = (i & 4) != 0;
        c.usesHDR = shaderLibrary->usesHDR;
        c.multisampling = multisampling;
        pipelineCreationLists[i % lists].push_back(std::move(c));
    }
    // Set before any thread starts, so the countdown in threadCreatePipelines can never reach zero
    // early.
    listsInCreation = lists;
    for (uint32_t k = 0; k < lists; k++) {
        pipelineThreads.emplace_back(&RasterShaderUber::threadCreatePipelines, this, k);
    }

    // The dither passes add or subtract noise on what the draw left, keeping the alpha.
    const brevin::RenderShaderFormat format = shaderFormat;
    auto add = device->createShader(PostBlendDitherNoiseAddPSBlobSPIRV, PostBlendDitherNoiseAddPSBlobSPIRV_size, "PSMain", format);
    auto sub = device->createShader(PostBlendDitherNoiseSubPSBlobSPIRV, PostBlendDitherNoiseSubPSBlobSPIRV_size, "PSMain", format);
    auto subNegative = device->createShader(PostBlendDitherNoiseSubNegativePSBlobSPIRV,
                                            PostBlendDitherNoiseSubNegativePSBlobSPIRV_size, "PSMain", format);
    // Captures by reference, so it must run before the constructor returns. Colour is blended as
    // dst + src with ADD, or dst − src with REV_SUBTRACT. Alpha uses a zero source and a one
    // destination, so the target's alpha is unchanged.
    auto dither = [&](const brevin::RenderShader* shader, uint32_t op) -> std::unique_ptr<brevin::RenderPipeline> {
        if (shader == nullptr || vertexShader == nullptr || pipelineLayout == nullptr) {
            return nullptr;
        }
        brevin::RenderGraphicsPipelineDesc desc = rasterBaseDesc(pipelineLayout.get(), vertexShader.get(), shader,
                                                                 shaderLibrary->usesHDR, multisampling);
        desc.depthClipEnabled = false;
        brevin::RenderTargetBlend& blend = desc.renderTargetBlend[0];
        blend.blendEnabled = true;
        blend.srcBlend = brevin::RenderBlend::ONE;
        blend.dstBlend = brevin::RenderBlend::ONE;
        blend.blendOp = op;
        blend.srcBlendAlpha = brevin::RenderBlend::ZERO;
        blend.dstBlendAlpha = brevin::RenderBlend::ONE;
        blend.blendOpAlpha = brevin::RenderBlendOp::ADD;
        return device->createGraphicsPipeline(desc);
    };
    // The add, sub and subNegative shader objects are locals and are released when the constructor
    // returns, after all three pipelines are created.
    postBlendDitherNoiseAddPipeline = dither(add.get(), brevin::RenderBlendOp::ADD);
    postBlendDitherNoiseSubPipeline = dither(sub.get(), brevin::RenderBlendOp::REV_SUBTRACT);
    postBlendDitherNoiseSubNegativePipeline = dither(subNegative.get(), brevin::RenderBlendOp::REV_SUBTRACT);
}

RasterShaderUber::~RasterShaderUber() {
    // Worker threads read the layout and shaders, so they are joined first. Pipelines are then
    // released before the layout and shaders they were built from.
    waitForPipelineCreation();
    postBlendDitherNoiseAddPipeline.reset();
    postBlendDitherNoiseSubPipeline.reset();
    postBlendDitherNoiseSubNegativePipeline.reset();
    for (auto& pipeline : pipelines) {
        pipeline.reset();
    }
    pipelineLayout.reset();
    pixelShader.reset();
    vertexShader.reset();
}

void RasterShaderUber::threadCreatePipelines(uint32_t listIndex) {
    // The first list compiles without waiting. Every other list waits until the first pipeline
    // exists before creating its own.
    quorix::signal_stack::prepare_this_thread();
    if (listIndex != 0) {
        waitForFirstPipeline();
    }
    const std::vector<PipelineCreation>& list = pipelineCreationLists[listIndex];
    for (size_t i = 0; i < list.size(); i++) {
        const PipelineCreation& c = list[i];
        const uint32_t index = pipelineStateIndex(c.zCmp, c.zUpd, c.cvgAdd);
        if (index == 0) {
            // Every other thread waits for this one, so it is compiled alone first.
            std::unique_lock lock(firstPipelineMutex);
            // firstPipelineCreated is set even when creation is skipped or fails, so waiting
            // threads always wake. The notify happens after unlocking, so woken threads can take
            // the lock right away.
            pipelines[0] = c.pipelineLayout != nullptr && c.vertexShader != nullptr && c.pixelShader != nullptr
                               ? RasterShader::createPipeline(c)
                               : nullptr;
            firstPipelineCreated = true;
            lock.unlock();
            firstPipelineCondition.notify_all();
        } else if (c.pipelineLayout != nullptr && c.vertexShader != nullptr && c.pixelShader != nullptr) {
            pipelines[index] = RasterShader::createPipeline(c);
        }
    }
    // The decrement uses the same mutex as the first-pipeline flag, so exactly one thread sees
    // zero. onPipelinesMade then runs on that worker thread, not the caller's.
    bool last = false;
    {
        std::lock_guard lock(firstPipelineMutex);
        last = --listsInCreation == 0;
    }
    if (last && onPipelinesMade) {
        onPipelinesMade();
    }
}

void RasterShaderUber::waitForFirstPipeline() {
    std::unique_lock lock(firstPipelineMutex);
    // The predicate handles both a notify that happened before this wait began and spurious
    // wakeups.
    firstPipelineCondition.wait(lock, [this] { return firstPipelineCreated; });
}

void RasterShaderUber::waitForPipelineCreation() {
    // Runs its body once. Later calls return at once because pipelinesCreated stays true.
    if (pipelinesCreated) {
        return;
    }
    for (std::thread& thread : pipelineThreads) {
        thread.join();
    }
    // After the joins, the creation lists and the uber's own shaders are released. pipelineLayout
    // is kept because RasterShaderCache::compile builds specialised pipelines against it.
    pipelineThreads.clear();
    pipelineCreationLists.clear();
    vertexShader.reset();
    pixelShader.reset();
    pipelinesCreated = true;
}

} // namespace Zentro
