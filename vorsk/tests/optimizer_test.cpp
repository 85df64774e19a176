// Respecialisation: patching, evaluation, branch and switch folding, dead-code removal and phi
// compaction; results pass spirv-val and render the chosen branch on the real driver.
#include <vorsk/vorsk.h>

#include "spirv_tools.h"
#include "test_support.h"

#include "fullscreen.vert.spirv.h"
#include "loop_steps.frag.spirv.h"
#include "many_constants.frag.spirv.h"
#include "spec_branch.frag.spirv.h"
#include "spec_phi.frag.spirv.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace vorsk::testing {
namespace {

constexpr uint32_t OpLabel = 248, OpBranch = 249, OpBranchConditional = 250, OpSwitch = 251, OpPhi = 245,
                   OpSpecConstant = 50, OpName = 5, OpSource = 3, OpSelectionMerge = 247;

std::string runErrors(const Shader& shader, const std::vector<SpecConstant>& constants, bool* ok = nullptr) {
    std::vector<uint8_t> out;
    ::testing::internal::CaptureStderr();
    const bool result = Optimizer::run(shader, constants.data(), uint32_t(constants.size()), out);
    if (ok != nullptr) {
        *ok = result;
    }
    return ::testing::internal::GetCapturedStderr();
}

size_t count(const std::vector<uint32_t>& ops, uint32_t opcode) {
    return size_t(std::count(ops.begin(), ops.end(), opcode));
}

// The words of the first instruction with this opcode.
std::vector<uint32_t> first(const std::vector<uint8_t>& module, uint32_t opcode) {
    const std::vector<uint32_t> words = toWords(module);
    for (size_t word = 5; word < words.size(); word += words[word] >> 16) {
        if ((words[word] & 0xFFFF) == opcode) {
            return {words.begin() + long(word), words.begin() + long(word + (words[word] >> 16))};
        }
    }
    return {};
}

std::vector<uint32_t> labels(const std::vector<uint8_t>& module) {
    std::vector<uint32_t> result;
    const std::vector<uint32_t> words = toWords(module);
    for (size_t word = 5; word < words.size(); word += words[word] >> 16) {
        if ((words[word] & 0xFFFF) == OpLabel) {
            result.push_back(words[word + 1]);
        }
    }
    return result;
}

std::vector<uint8_t> bytesOf(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

TEST(Optimizer, PatchFailuresHaveTheirTexts) {
    Shader shader(spec_branch_frag_spirv, spec_branch_frag_spirv_size);
    bool ok = true;
    EXPECT_EQ(runErrors(shader, {{0, {1, 2}}}, &ok),
              "Optimization error. Value count for specialization constant 0 differs from the expected size.\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(runErrors(shader, {{7, {1}}}, &ok), "") << "an undeclared spec id is ignored";
    EXPECT_TRUE(ok);

    // A SpecId on an ordinary constant cannot be patched.
    const std::vector<uint32_t> words = assemble(R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main"
OpExecutionMode %main OriginUpperLeft
OpDecorate %c SpecId 0
%void = OpTypeVoid
%fn = OpTypeFunction %void
%int = OpTypeInt 32 1
%c = OpConstant %int 4
%main = OpFunction %void None %fn
%e = OpLabel
OpReturn
OpFunctionEnd
)");
    ASSERT_FALSE(words.empty());
    Shader ordinary(words.data(), words.size() * 4);
    EXPECT_EQ(runErrors(ordinary, {{0, {1}}}, &ok), "Optimization error. Can't patch opCode 43.\n");
    EXPECT_FALSE(ok);
}

TEST(Optimizer, WithoutConstantsOrDeadCodeRemovalTheModuleIsUnchanged) {
    Shader shader(spec_phi_frag_spirv, spec_phi_frag_spirv_size);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Optimizer::run(shader, nullptr, 0, out, Options{false}));
    ASSERT_EQ(out.size(), spec_phi_frag_spirv_size);
    EXPECT_EQ(std::memcmp(out.data(), spec_phi_frag_spirv, out.size()), 0);
}

TEST(Optimizer, AnIntConstantFoldsTheBranchRemovesTheDeadBlockAndCompactsThePhi) {
    Shader shader(spec_phi_frag_spirv, spec_phi_frag_spirv_size);
    const std::vector<uint8_t> original(spec_phi_frag_spirv, spec_phi_frag_spirv + spec_phi_frag_spirv_size);
    const std::vector<uint32_t> before = labels(original);  // entry, then, else, merge
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(first(original, OpPhi).size(), 7u);
    for (uint32_t mode : {0u, 1u}) {
        std::vector<uint8_t> out;
        const SpecConstant constant{0, {mode}};
        ASSERT_TRUE(Optimizer::run(shader, &constant, 1, out));
        const std::vector<uint32_t> ops = opcodes(out);
        EXPECT_EQ(count(ops, OpBranchConditional), 0u);
        EXPECT_EQ(count(ops, OpSelectionMerge), 0u) << "the merge became the branch";
        EXPECT_EQ(count(ops, OpSpecConstant), 0u);
        EXPECT_EQ(count(ops, OpName), 0u);
        EXPECT_EQ(count(ops, OpSource), 0u);
        const uint32_t taken = mode == 1 ? before[1] : before[2];
        const uint32_t dropped = mode == 1 ? before[2] : before[1];
        const std::vector<uint32_t> after = labels(out);
        EXPECT_EQ(after, (std::vector<uint32_t>{before[0], taken, before[3]})) << "mode " << mode;
        const std::vector<uint32_t> phi = first(out, OpPhi);
        ASSERT_EQ(phi.size(), 5u) << "one (value, parent) pair left";
        EXPECT_EQ(phi[4], taken);
        EXPECT_NE(phi[4], dropped);
        EXPECT_EQ(std::memcmp(out.data(), spec_phi_frag_spirv, 20), 0) << "header words unchanged";
        std::string messages;
        EXPECT_TRUE(validate(out, &messages)) << messages;
    }
}

struct Evaluation {
    const char* expression;  // over %a and %b
    int32_t a, b, expected;
};

TEST(Optimizer, EvaluatesIntegerAndBooleanArithmetic) {
    const Evaluation cases[] = {
        {"OpIAdd %int %a %b", 7, 5, 12},
        {"OpISub %int %a %b", 7, 9, -2},
        {"OpIMul %int %a %b", -3, 5, -15},
        {"OpSDiv %int %a %b", -7, 2, -3},
        {"OpSDiv %int %a %b", INT32_MIN, -1, INT32_MIN},
        {"OpSDiv %int %a %b", 5, 0, 0},
        {"OpUDiv %int %a %b", -2, 2, 0x7FFFFFFF},
        {"OpUDiv %int %a %b", 5, 0, 0},
        {"OpShiftLeftLogical %int %a %b", 1, 33, 2},
        {"OpShiftRightArithmetic %int %a %b", -8, 1, -4},
        {"OpShiftRightLogical %int %a %b", -8, 28, 15},
        {"OpBitwiseXor %int %a %b", 6, 3, 5},
        {"OpBitwiseAnd %int %a %b", 6, 3, 2},
        {"OpBitwiseOr %int %a %b", 6, 3, 7},
        {"OpNot %int %a", 0, 0, -1},
        {"OpBitcast %int %a", 42, 0, 42},
    };
    for (const Evaluation& c : cases) {
        const std::string text = std::string(R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main"
OpExecutionMode %main OriginUpperLeft
OpDecorate %a SpecId 0
OpDecorate %b SpecId 1
OpDecorate %x SpecId 2
%void = OpTypeVoid
%fn = OpTypeFunction %void
%int = OpTypeInt 32 1
%bool = OpTypeBool
%a = OpSpecConstant %int 0
%b = OpSpecConstant %int 0
%x = OpSpecConstant %int 0
%main = OpFunction %void None %fn
%entry = OpLabel
%r = )") + c.expression + R"(
%same = OpIEqual %bool %r %x
OpSelectionMerge %m None
OpBranchConditional %same %yes %no
%yes = OpLabel
OpBranch %m
%no = OpLabel
OpBranch %m
%m = OpLabel
OpReturn
OpFunctionEnd
)";
        const std::vector<uint32_t> words = assemble(text);
        ASSERT_FALSE(words.empty()) << c.expression;
        Shader shader(words.data(), words.size() * 4);
        const std::vector<uint32_t> before = labels(bytesOf(words));
        const SpecConstant constants[] = {{0, {uint32_t(c.a)}}, {1, {uint32_t(c.b)}}, {2, {uint32_t(c.expected)}}};
        std::vector<uint8_t> out;
        ASSERT_TRUE(Optimizer::run(shader, constants, 3, out)) << c.expression;
        const std::vector<uint32_t> branch = first(out, OpBranch);
        ASSERT_EQ(branch.size(), 2u);
        EXPECT_EQ(branch[1], before[1]) << c.expression << " with " << c.a << ", " << c.b;
        EXPECT_TRUE(validate(out)) << c.expression;
    }
}

TEST(Optimizer, ASwitchOnAConstantKeepsOnlyTheMatchingCase) {
    const std::vector<uint32_t> words = assemble(R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main"
OpExecutionMode %main OriginUpperLeft
OpDecorate %sel SpecId 0
%void = OpTypeVoid
%fn = OpTypeFunction %void
%int = OpTypeInt 32 1
%zero = OpConstant %int 0
%sel = OpSpecConstant %int 0
%main = OpFunction %void None %fn
%entry = OpLabel
OpSelectionMerge %m None
OpSwitch %sel %default 1 %one 3 %three
%default = OpLabel
OpBranch %m
%one = OpLabel
OpBranch %m
%three = OpLabel
OpBranch %m
%m = OpLabel
OpReturn
OpFunctionEnd
)");
    ASSERT_FALSE(words.empty());
    Shader shader(words.data(), words.size() * 4);
    const std::vector<uint32_t> before = labels(bytesOf(words));  // entry, default, one, three, m
    const SpecConstant three{0, {3}};
    std::vector<uint8_t> out;
    ASSERT_TRUE(Optimizer::run(shader, &three, 1, out));
    const std::vector<uint32_t> folded = first(out, OpSwitch);
    ASSERT_EQ(folded.size(), 3u);
    EXPECT_EQ(folded[1], shader.switchReplacementConstant);
    EXPECT_EQ(folded[2], before[3]);
    EXPECT_EQ(labels(out), (std::vector<uint32_t>{before[0], before[3], before[4]}))
        << "case 1 and the old default are gone";
    EXPECT_EQ(first(out, OpSelectionMerge).size(), 3u) << "the selection merge stays";
    std::string messages;
    EXPECT_TRUE(validate(out, &messages)) << messages;

    // No case matches: the default is taken.
    const SpecConstant five{0, {5}};
    ASSERT_TRUE(Optimizer::run(shader, &five, 1, out));
    EXPECT_EQ(first(out, OpSwitch)[2], before[1]);
    EXPECT_TRUE(validate(out));
}

TEST(Optimizer, ThirtyConstantsOfACompiledShaderFoldIntoAValidModule) {
    Shader shader(many_constants_frag_spirv, many_constants_frag_spirv_size);
    ASSERT_EQ(shader.specializations.size(), 30u);
    std::vector<SpecConstant> constants;
    for (uint32_t i = 0; i < 30; ++i) {
        constants.push_back({i, {i % 4}});
    }
    std::vector<uint8_t> out;
    ASSERT_TRUE(Optimizer::run(shader, constants.data(), 30, out));
    const std::vector<uint32_t> ops = opcodes(out);
    EXPECT_EQ(count(ops, OpBranchConditional), 0u);
    EXPECT_EQ(count(ops, OpSpecConstant), 0u);
    EXPECT_LT(out.size(), many_constants_frag_spirv_size / 2) << "most of the cases are gone";
    std::string messages;
    EXPECT_TRUE(validate(out, &messages)) << messages;
}

TEST(Optimizer, LoopsKeepTheirStructureWhileTheirBranchesFold) {
    Shader shader(loop_steps_frag_spirv, loop_steps_frag_spirv_size);
    ASSERT_FALSE(shader.instructionOrder.empty());
    for (uint32_t steps : {0u, 2u, 5u}) {
        const SpecConstant constant{0, {steps}};
        std::vector<uint8_t> out;
        ASSERT_TRUE(Optimizer::run(shader, &constant, 1, out)) << steps;
        std::string messages;
        EXPECT_TRUE(validate(out, &messages)) << steps << ": " << messages;
        const std::vector<uint32_t> ops = opcodes(out);
        EXPECT_EQ(count(ops, 246 /* OpLoopMerge */), 1u);
        EXPECT_EQ(count(ops, OpBranchConditional), 1u) << "only the loop's own test stays";
    }
}

TEST(Optimizer, EightThreadsRespecialisingOneShaderGetIdenticalBytes) {
    const Shader shader(many_constants_frag_spirv, many_constants_frag_spirv_size);
    std::vector<SpecConstant> constants;
    for (uint32_t i = 0; i < 30; ++i) {
        constants.push_back({i, {(i * 7) % 4}});
    }
    std::vector<uint8_t> expected;
    ASSERT_TRUE(Optimizer::run(shader, constants.data(), 30, expected));
    std::vector<std::vector<uint8_t>> results(8);
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Other constants in between, so that each thread's scratch lists are reused dirty.
                std::vector<SpecConstant> other = constants;
                other[t].values[0] = uint32_t(round % 4);
                std::vector<uint8_t> scratch;
                Optimizer::run(shader, other.data(), 30, scratch);
                if (!Optimizer::run(shader, constants.data(), 30, results[t]) || results[t] != expected) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
        EXPECT_EQ(results[t], expected);
    }
}

class RespecialisedRenderTest : public brevin::testing::DeviceTest {};

TEST_F(RespecialisedRenderTest, TheTakenBranchsColourIsDrawn) {
    using namespace brevin;
    Shader parsed(spec_branch_frag_spirv, spec_branch_frag_spirv_size);
    auto vertex = shader(fullscreen_vert_spirv, fullscreen_vert_spirv_size);
    ASSERT_NE(vertex, nullptr);
    auto target = device->createTexture(RenderTextureDesc::ColorTarget(16, 16, RenderFormat::R8G8B8A8_UNORM));
    const RenderTexture* colors[] = {target.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = colors;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(16 * 16 * 4));
    auto layout = device->createPipelineLayout(RenderPipelineLayoutDesc{});
    ASSERT_NE(layout, nullptr);
    struct Case {
        uint32_t mode;
        uint8_t r, g;
    };
    for (const Case& c : {Case{1, 255, 0}, Case{0, 0, 255}, Case{7, 0, 255}}) {
        std::vector<uint8_t> code;
        const SpecConstant constant{0, {c.mode}};
        ASSERT_TRUE(Optimizer::run(parsed, &constant, 1, code));
        auto pixel = device->createShader(code.data(), code.size(), "main", RenderShaderFormat::SPIRV);
        ASSERT_NE(pixel, nullptr);
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vertex.get();
        desc.pixelShader = pixel.get();
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetCount = 1;
        auto pipeline = device->createGraphicsPipeline(desc);
        ASSERT_NE(pipeline, nullptr);
        submitAndWait([&](RenderCommandList& list) {
            const RenderTextureBarrier toColor{target.get(), RenderTextureLayout::COLOR_WRITE};
            list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
            list.setFramebuffer(framebuffer.get());
            const RenderViewport viewport{0, 0, 16, 16, 0, 1};
            const RenderRect scissor{0, 0, 16, 16};
            list.setViewports(&viewport, 1);
            list.setScissors(&scissor, 1);
            list.setPipeline(pipeline.get());
            list.drawInstanced(3, 1, 0, 0);
            const RenderTextureBarrier toCopy{target.get(), RenderTextureLayout::COPY_SOURCE};
            list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), 16, 16, 1, 16),
                                   RenderTextureCopyLocation::Subresource(target.get()));
            const RenderBufferBarrier toHost{readback.get(), 0};
            list.barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
        });
        const auto* bytes = static_cast<const uint8_t*>(readback->map());
        EXPECT_EQ(bytes[8 * 64 + 32 + 0], c.r) << "mode " << c.mode;
        EXPECT_EQ(bytes[8 * 64 + 32 + 1], c.g) << "mode " << c.mode;
        EXPECT_EQ(bytes[8 * 64 + 32 + 3], 255);
        readback->unmap();
    }
}

}  // namespace
}  // namespace vorsk::testing
