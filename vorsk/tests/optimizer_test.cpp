// Respecialisation: patching, evaluation, branch and switch folding, dead-code removal and phi
// compaction; results pass spirv-val and render the chosen branch on the real driver.
#include <vorsk/vorsk.h>

#include "spirv_tools.h"
#include "test_support.h"

#include "fullscreen.vert.spirv.h"
#include "loop_steps.frag.spirv.h"
#include "many_constants.frag.spirv.h"
#include "render_params.frag.spirv.h"
#include "specialised_branch.frag.spirv.h"
#include "specialised_phi.frag.spirv.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

namespace vorsk::testing {
namespace {

// Opcode numbers from the SPIR-V specification, used to count or locate instructions in the
// optimizer's output words.
constexpr uint32_t OpFunction = 54, OpFunctionEnd = 56, OpFunctionCall = 57, OpSpecConstantOp = 52;
constexpr uint32_t OpLabel = 248, OpBranch = 249, OpBranchConditional = 250, OpSwitch = 251, OpPhi = 245,
                   OpSpecConstant = 50, OpName = 5, OpSource = 3, OpSelectionMerge = 247;

// Runs the optimizer with stderr captured and returns whatever it printed, so tests can compare
// the exact error text; the output module is discarded, and the boolean result is reported through
// ok only when a pointer is given.
std::string runErrors(const Shader& shader, const std::vector<SpecConstant>& constants, bool* ok = nullptr) {
    std::vector<uint8_t> out;
    ::testing::internal::CaptureStderr();
    const bool result = Optimizer::run(shader, constants.data(), uint32_t(constants.size()), out);
    if (ok != nullptr) {
        *ok = result;
    }
    return ::testing::internal::GetCapturedStderr();
}

// Counts entries of an opcode list, as returned by opcodes(), that equal the given opcode.
size_t count(const std::vector<uint32_t>& ops, uint32_t opcode) {
    return size_t(std::count(ops.begin(), ops.end(), opcode));
}

// The words of the first instruction with this opcode.
std::vector<uint32_t> first(const std::vector<uint8_t>& module, uint32_t opcode) {
    // Walks the instruction stream from word 5, just past the five-word SPIR-V header, stepping by
    // each instruction's word count held in the upper 16 bits of its first word; the lower 16 bits
    // are the opcode. Returns an empty vector when no instruction matches.
    const std::vector<uint32_t> words = toWords(module);
    for (size_t word = 5; word < words.size(); word += words[word] >> 16) {
        if ((words[word] & 0xFFFF) == opcode) {
            return {words.begin() + long(word), words.begin() + long(word + (words[word] >> 16))};
        }
    }
    return {};
}

// Collects the result ID of every OpLabel in module order (word + 1 is the label's ID), so block
// lists before and after optimisation can be compared by ID.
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

// Copies assembled words into bytes in host order, for helpers that take a byte module.
std::vector<uint8_t> bytesOf(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// The value list must hold as many words as the constant's type: a 32-bit int takes one, so {1, 2}
// fails with the size message, while a spec id the module never declares prints nothing and still
// succeeds.
TEST(Optimizer, PatchFailuresHaveTheirTexts) {
    Shader shader(specialised_branch_frag_spirv, specialised_branch_frag_spirv_size);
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
    // Opcode 43 is OpConstant; a SpecId on it is reported rather than patched, and the whole run
    // fails.
    EXPECT_EQ(runErrors(ordinary, {{0, {1}}}, &ok), "Optimization error. Can't patch opCode 43.\n");
    EXPECT_FALSE(ok);
}

// With no constants and Options{false}, the output must be a byte-for-byte copy of the input,
// equal in both length and content.
TEST(Optimizer, WithoutConstantsOrDeadCodeRemovalTheModuleIsUnchanged) {
    Shader shader(specialised_phi_frag_spirv, specialised_phi_frag_spirv_size);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Optimizer::run(shader, nullptr, 0, out, Options{false}));
    ASSERT_EQ(out.size(), specialised_phi_frag_spirv_size);
    EXPECT_EQ(std::memcmp(out.data(), specialised_phi_frag_spirv, out.size()), 0);
}

TEST(Optimizer, AnIntConstantFoldsTheBranchRemovesTheDeadBlockAndCompactsThePhi) {
    Shader shader(specialised_phi_frag_spirv, specialised_phi_frag_spirv_size);
    const std::vector<uint8_t> original(specialised_phi_frag_spirv, specialised_phi_frag_spirv + specialised_phi_frag_spirv_size);
    const std::vector<uint32_t> before = labels(original);  // entry, then, else, merge
    ASSERT_EQ(before.size(), 4u);
    // The original phi has 7 words: header, result type, result ID and two (value, parent) pairs,
    // one for each arm of the branch.
    ASSERT_EQ(first(original, OpPhi).size(), 7u);
    // Mode 1 takes the then block (before[1]) and mode 0 the else block (before[2]); both runs
    // start from the same parsed shader.
    for (uint32_t mode : {0u, 1u}) {
        std::vector<uint8_t> out;
        const SpecConstant constant{0, {mode}};
        ASSERT_TRUE(Optimizer::run(shader, &constant, 1, out));
        const std::vector<uint32_t> ops = opcodes(out);
        EXPECT_EQ(count(ops, OpBranchConditional), 0u);
        EXPECT_EQ(count(ops, OpSelectionMerge), 0u) << "the merge became the branch";
        EXPECT_EQ(count(ops, OpSpecConstant), 0u);
        // Debug instructions such as OpName and OpSource are also dropped from the output.
        EXPECT_EQ(count(ops, OpName), 0u);
        EXPECT_EQ(count(ops, OpSource), 0u);
        const uint32_t taken = mode == 1 ? before[1] : before[2];
        const uint32_t dropped = mode == 1 ? before[2] : before[1];
        const std::vector<uint32_t> after = labels(out);
        // Only the dropped block's label disappears; entry, taken block and merge keep their IDs
        // and their order.
        EXPECT_EQ(after, (std::vector<uint32_t>{before[0], taken, before[3]})) << "mode " << mode;
        const std::vector<uint32_t> phi = first(out, OpPhi);
        ASSERT_EQ(phi.size(), 5u) << "one (value, parent) pair left";
        // phi[4] is the parent of the single remaining pair, which must be the taken block, e.g.
        // before[1] for mode 1.
        EXPECT_EQ(phi[4], taken);
        EXPECT_NE(phi[4], dropped);
        // The first 20 bytes are the five header words, which must come through unchanged.
        EXPECT_EQ(std::memcmp(out.data(), specialised_phi_frag_spirv, 20), 0) << "header words unchanged";
        std::string messages;
        EXPECT_TRUE(validate(out, &messages)) << messages;
    }
}

// One evaluation case: an instruction spliced into a module as %r, the values patched into %a and
// %b, and the result expected for %r.
struct Evaluation {
    const char* expression;  // over %a and %b
    int32_t a, b, expected;
};

TEST(Optimizer, EvaluatesIntegerAndBooleanArithmetic) {
    // Expectations follow 32-bit wraparound and the optimizer's own rules: INT32_MIN / -1 stays
    // INT32_MIN, division by zero gives 0, UDiv reads -2 as 0xFFFFFFFE so halving gives
    // 0x7FFFFFFF, a shift by 33 acts as a shift by 1 so 1 << 33 gives 2, and -8 (0xFFFFFFF8)
    // shifted right logically by 28 gives 15.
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
        // The module compares %r with spec constant %x, which is patched to the expected value;
        // when the optimizer computes the same result, %same folds to true and the entry block
        // branches straight to %yes.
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
        // Labels come out as entry, yes, no, m, so before[1] is %yes.
        const std::vector<uint32_t> before = labels(bytesOf(words));
        // Spec ids 0, 1 and 2 receive a, b and the expected result, each reinterpreted as
        // uint32_t; e.g. -2 is patched as 0xFFFFFFFE.
        const SpecConstant constants[] = {{0, {uint32_t(c.a)}}, {1, {uint32_t(c.b)}}, {2, {uint32_t(c.expected)}}};
        std::vector<uint8_t> out;
        ASSERT_TRUE(Optimizer::run(shader, constants, 3, out)) << c.expression;
        // The first OpBranch in the output is the entry's folded branch: two words, header and
        // target.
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
    // 3 matches the case that targets %three.
    const SpecConstant three{0, {3}};
    std::vector<uint8_t> out;
    ASSERT_TRUE(Optimizer::run(shader, &three, 1, out));
    const std::vector<uint32_t> folded = first(out, OpSwitch);
    // The folded switch keeps three words, header, selector and default, with no case pairs: the
    // selector becomes the shader's switchReplacementConstant and the default becomes the matching
    // case's label, before[3].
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
    // 5 matches neither 1 nor 3, so the folded switch's only target is the old default, before[1].
    ASSERT_TRUE(Optimizer::run(shader, &five, 1, out));
    EXPECT_EQ(first(out, OpSwitch)[2], before[1]);
    EXPECT_TRUE(validate(out));
}

// Each of the 30 spec ids gets i % 4, so values cycle 0, 1, 2, 3; with every constant patched, no
// conditional branch or spec constant may remain and the module must shrink below half its input
// size.
TEST(Optimizer, ThirtyConstantsOfACompiledShaderFoldIntoAValidModule) {
    Shader shader(many_constants_frag_spirv, many_constants_frag_spirv_size);
    // The compiled module declares exactly 30 spec constants, matching the ids patched below.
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

// For the constant at 0, 2 and 5, branches on the constant fold while exactly one OpLoopMerge and
// one conditional branch survive, and the result must still validate.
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

TEST(Optimizer, ARunAfterAFailedParseFails) {
    const std::vector<uint32_t> good = assemble(R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main"
OpExecutionMode %main OriginUpperLeft
%void = OpTypeVoid
%fn = OpTypeFunction %void
%main = OpFunction %void None %fn
%e = OpLabel
OpReturn
OpFunctionEnd
)");
    ASSERT_FALSE(good.empty());
    // The first header word no longer matches the SPIR-V magic number.
    std::vector<uint32_t> badMagic = good;
    badMagic[0] = 0x12345678;
    // The last word, the one-word OpFunctionEnd, is dropped, and the OpReturn before it is
    // rewritten to claim nine words with opcode 253 (OpReturn), so that instruction runs past the
    // end of the module.
    std::vector<uint32_t> truncated = good;
    truncated.pop_back();  // OpFunctionEnd runs past the end... or vanishes; either way the graph is broken
    truncated.back() = (9u << 16) | 253u;
    std::vector<uint32_t> badOperand = good;
    badOperand[badOperand.size() - 4] = 999;  // the OpFunction's type is not an ID of the module
    struct Case {
        const char* name;
        const std::vector<uint32_t>* words;
    };
    // For each broken module, parse must fail and leave the shader empty, and a later run must
    // fail with the not-parsed message instead of working on partial state.
    for (const Case& c : {Case{"magic", &badMagic}, Case{"truncated", &truncated}, Case{"operand", &badOperand}}) {
        Shader shader;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(shader.parse(c.words->data(), c.words->size() * 4)) << c.name;
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(shader.empty()) << c.name;
        bool ok = true;
        EXPECT_EQ(runErrors(shader, {}, &ok), "Optimization error. The shader was not parsed.\n") << c.name;
        EXPECT_FALSE(ok) << c.name;
    }
    // A shader that parsed once and then failed to parse another module does not keep the first.
    Shader reused(good.data(), good.size() * 4);
    EXPECT_FALSE(reused.empty());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(reused.parse(badOperand.data(), badOperand.size() * 4));
    ::testing::internal::GetCapturedStderr();
    bool ok = true;
    // Only the failure is checked; the printed message is ignored.
    runErrors(reused, {}, &ok);
    EXPECT_FALSE(ok);
}

// In mode 0 the branch to %call folds away, taking the only OpFunctionCall with it, so %helper
// goes with its OpFunction and OpFunctionEnd; in mode 1 both functions and the call stay.
TEST(Optimizer, AHelperCalledOnlyFromAFoldedBranchIsRemovedWhole) {
    const std::vector<uint32_t> words = assemble(R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main" %out
OpExecutionMode %main OriginUpperLeft
OpDecorate %mode SpecId 0
OpDecorate %out Location 0
%void = OpTypeVoid
%fn = OpTypeFunction %void
%int = OpTypeInt 32 1
%bool = OpTypeBool
%float = OpTypeFloat 32
%v4 = OpTypeVector %float 4
%ptr = OpTypePointer Output %v4
%helperType = OpTypeFunction %v4 %float
%out = OpVariable %ptr Output
%one = OpConstant %int 1
%half = OpConstant %float 0.5
%zero = OpConstant %float 0
%green = OpConstantComposite %v4 %zero %half %zero %half
%mode = OpSpecConstant %int 0
%main = OpFunction %void None %fn
%entry = OpLabel
%isOne = OpIEqual %bool %mode %one
OpSelectionMerge %m None
OpBranchConditional %isOne %call %plain
%call = OpLabel
%tinted = OpFunctionCall %v4 %helper %half
OpStore %out %tinted
OpBranch %m
%plain = OpLabel
OpStore %out %green
OpBranch %m
%m = OpLabel
OpReturn
OpFunctionEnd
%helper = OpFunction %v4 None %helperType
%x = OpFunctionParameter %float
%body = OpLabel
%positive = OpFOrdGreaterThan %bool %x %zero
OpSelectionMerge %hm None
OpBranchConditional %positive %hp %hn
%hp = OpLabel
%c = OpCompositeConstruct %v4 %x %x %x %x
OpReturnValue %c
%hn = OpLabel
OpReturnValue %green
%hm = OpLabel
OpUnreachable
OpFunctionEnd
)");
    ASSERT_FALSE(words.empty());
    // The hand-written module is validated first, so a later failure points at the optimizer
    // rather than the assembly.
    ASSERT_TRUE(validate(bytesOf(words)));
    Shader shader(words.data(), words.size() * 4);
    struct Case {
        uint32_t mode;
        size_t functions;
        size_t calls;
    };
    for (const Case& c : {Case{0, 1, 0}, Case{1, 2, 1}}) {
        const SpecConstant constant{0, {c.mode}};
        std::vector<uint8_t> out;
        ASSERT_TRUE(Optimizer::run(shader, &constant, 1, out)) << c.mode;
        const std::vector<uint32_t> ops = opcodes(out);
        EXPECT_EQ(count(ops, OpFunction), c.functions) << c.mode;
        EXPECT_EQ(count(ops, OpFunctionEnd), c.functions) << c.mode;
        EXPECT_EQ(count(ops, OpFunctionCall), c.calls) << c.mode;
        // The helper's branch tests its parameter, not a constant, so it survives exactly when the
        // helper does.
        EXPECT_EQ(count(ops, OpBranchConditional), c.functions == 1 ? 0u : 1u) << "the helper's own branch";
        std::string messages;
        EXPECT_TRUE(validate(out, &messages)) << c.mode << ": " << messages;
    }
}

TEST(Optimizer, EvaluatesTheSpecConstantOpFormsOfComparisonsAndLogic) {
    // The forms glslc writes at module level for conditions on constants.
    const Evaluation cases[] = {
        {"OpSpecConstantOp %bool IEqual %a %b", 3, 3, 1},
        {"OpSpecConstantOp %bool IEqual %a %b", 3, 4, 0},
        {"OpSpecConstantOp %bool INotEqual %a %b", 3, 4, 1},
        {"OpSpecConstantOp %bool SLessThan %a %b", -1, 0, 1},
        {"OpSpecConstantOp %bool ULessThan %a %b", -1, 0, 0},
        {"OpSpecConstantOp %bool SGreaterThanEqual %a %b", 5, 5, 1},
        {"OpSpecConstantOp %bool UGreaterThan %a %b", -1, 1, 1},
        {"OpSpecConstantOp %bool SLessThanEqual %a %b", 6, 5, 0},
        {"OpSpecConstantOp %int BitwiseAnd %a %b", 6, 4, 4},
        {"OpSpecConstantOp %int ShiftLeftLogical %a %b", 3, 2, 12},
        {"OpSpecConstantOp %int IAdd %a %b", 3, 2, 5},
        {"OpSpecConstantOp %int SNegate %a", 3, 0, -3},
        {"OpSpecConstantOp %int SMod %a %b", -7, 3, 2},
        {"OpSpecConstantOp %int SRem %a %b", -7, 3, -1},
        {"OpSpecConstantOp %int UMod %a %b", 7, 0, 0},
    };
    // Each row pairs an expression with a short label that only aids reading; the loop below
    // computes expected results in the same row order.
    const char* logic[][2] = {
        // Boolean forms over %pa = (a != 0) and %pb = (b != 0).
        {"OpSpecConstantOp %bool LogicalAnd %pa %pb", "and"},
        {"OpSpecConstantOp %bool LogicalOr %pa %pb", "or"},
        {"OpSpecConstantOp %bool LogicalNot %pa", "not"},
        {"OpSpecConstantOp %bool LogicalEqual %pa %pb", "eq"},
        {"OpSpecConstantOp %bool LogicalNotEqual %pa %pb", "ne"},
        {"OpSpecConstantOp %bool Select %pa %pb %pa", "select"},
    };
    // Builds the module text. For boolean cases %pa and %px are a != 0 and x != 0, %pb = b != 0 is
    // added only when the expression mentions it, and %same compares %r with %px by LogicalEqual;
    // integer cases compare %r with %x by IEqual.
    auto module = [](const std::string& expression, bool boolean) {
        return std::string(R"(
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
%zero = OpConstant %int 0
%a = OpSpecConstant %int 0
%b = OpSpecConstant %int 0
%x = OpSpecConstant %int 0
)") + (boolean ? "%pa = OpSpecConstantOp %bool INotEqual %a %zero\n"
                                  "%px = OpSpecConstantOp %bool INotEqual %x %zero\n"
                                : "") +
               (expression.find("%pb") != std::string::npos ? "%pb = OpSpecConstantOp %bool INotEqual %b %zero\n"
                                                             : "") +
               "%r = " + expression + "\n" +
               (boolean ? "%same = OpSpecConstantOp %bool LogicalEqual %r %px\n"
                        : "%same = OpSpecConstantOp %bool IEqual %r %x\n") +
               R"(%main = OpFunction %void None %fn
%entry = OpLabel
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
    };
    // Patches %a, %b and %x, expects the entry to branch unconditionally to %yes, and requires
    // every OpSpecConstantOp to be gone because nothing uses the folded conditions.
    auto check = [&](const std::string& expression, bool boolean, int32_t a, int32_t b, int32_t expected) {
        const std::vector<uint32_t> words = assemble(module(expression, boolean));
        ASSERT_FALSE(words.empty()) << expression;
        Shader shader(words.data(), words.size() * 4);
        ASSERT_FALSE(shader.empty()) << expression;
        const std::vector<uint32_t> before = labels(bytesOf(words));
        const SpecConstant constants[] = {{0, {uint32_t(a)}}, {1, {uint32_t(b)}}, {2, {uint32_t(expected)}}};
        std::vector<uint8_t> out;
        ASSERT_TRUE(Optimizer::run(shader, constants, 3, out)) << expression;
        const std::vector<uint32_t> branch = first(out, OpBranch);
        ASSERT_EQ(branch.size(), 2u) << expression;
        EXPECT_EQ(branch[1], before[1]) << expression << " with " << a << ", " << b << " is not " << expected;
        const std::vector<uint32_t> ops = opcodes(out);
        EXPECT_EQ(count(ops, OpBranchConditional), 0u) << expression;
        EXPECT_EQ(count(ops, OpSpecConstantOp), 0u) << expression << ": nothing uses the folded conditions";
        std::string messages;
        EXPECT_TRUE(validate(out, &messages)) << expression << ": " << messages;
    };
    for (const Evaluation& c : cases) {
        check(c.expression, false, c.a, c.b, c.expected);
    }
    // Inputs are scaled to 0/5 and 0/9 so nonzero values other than 1 must still read as true; the
    // expected 0 or 1 goes into %x. Example: a = 1, b = 0 patches 5 and 0, LogicalAnd gives false,
    // %x = 0 makes %px false, so %same folds to true.
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            // Same order as the rows of logic; Select %pa %pb %pa yields b when a is true,
            // otherwise a.
            const int results[] = {a && b, a || b, !a, a == b, a != b, a ? b : a};
            for (size_t i = 0; i < std::size(logic); ++i) {
                check(logic[i][0], true, a * 5, b * 9, results[i]);
            }
        }
    }
    // An unpatched constant leaves its conditions alone.
    const std::vector<uint32_t> words = assemble(module("OpSpecConstantOp %bool IEqual %a %b", false));
    Shader shader(words.data(), words.size() * 4);
    // Only %a is patched; %b stays a spec constant, so IEqual cannot be evaluated and the
    // conditional branch must remain.
    const SpecConstant onlyA{0, {1}};
    std::vector<uint8_t> out;
    ASSERT_TRUE(Optimizer::run(shader, &onlyA, 1, out));
    EXPECT_EQ(count(opcodes(out), OpBranchConditional), 1u);
    EXPECT_TRUE(validate(out));
}

// The build inlined every helper, leaving one function with several conditional branches; modes 0
// to 6 with flags 0, 1, 4 and 5 must each fold all of them and drop every spec constant.
TEST(Optimizer, RecordsAndHelpersOfTheRasterShadersStyleFoldCompletely) {
    Shader shader(render_params_frag_spirv, render_params_frag_spirv_size);
    ASSERT_FALSE(shader.empty());
    const std::vector<uint8_t> original(render_params_frag_spirv,
                                        render_params_frag_spirv + render_params_frag_spirv_size);
    EXPECT_EQ(count(opcodes(original), OpFunction), 1u) << "the build inlined every helper";
    EXPECT_GT(count(opcodes(original), OpBranchConditional), 3u);
    for (uint32_t mode = 0; mode < 7; ++mode) {
        for (int32_t flags : {0, 1, 4, 5}) {
            const SpecConstant constants[] = {{0, {mode}}, {1, {uint32_t(flags)}}};
            std::vector<uint8_t> out;
            ASSERT_TRUE(Optimizer::run(shader, constants, 2, out)) << mode << ", " << flags;
            const std::vector<uint32_t> ops = opcodes(out);
            EXPECT_EQ(count(ops, OpBranchConditional), 0u) << "mode " << mode << ", flags " << flags;
            EXPECT_EQ(count(ops, OpSpecConstantOp), 0u) << "mode " << mode << ", flags " << flags;
            EXPECT_EQ(count(ops, OpSpecConstant), 0u);
            std::string messages;
            EXPECT_TRUE(validate(out, &messages)) << mode << ", " << flags << ": " << messages;
        }
    }
}

TEST(Optimizer, EightThreadsRespecialisingOneShaderGetIdenticalBytes) {
    // One const shader is shared by all threads, so concurrent runs must only read it.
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
                // Only thread t's own constant changes, cycling 0 to 3 with the round.
                other[t].values[0] = uint32_t(round % 4);
                std::vector<uint8_t> scratch;
                Optimizer::run(shader, other.data(), 30, scratch);
                // Each thread writes only its own results slot and mismatch counter, so these
                // vectors need no locking.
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

class RespecialisedRenderTest : public brevin::testing::DeviceTest {
protected:
    // Draws a full-screen triangle with this pixel shader and returns the centre pixel (RGBA8).
    std::array<uint8_t, 4> drawCentre(const std::vector<uint8_t>& code) {
        using namespace brevin;
        // Stays all zero when a resource or the pipeline cannot be created, after an EXPECT has
        // recorded the failure.
        std::array<uint8_t, 4> pixel{};
        auto vertex = shader(fullscreen_vert_spirv, fullscreen_vert_spirv_size);
        auto target = device->createTexture(RenderTextureDesc::ColorTarget(16, 16, RenderFormat::R8G8B8A8_UNORM));
        const RenderTexture* colors[] = {target.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = colors;
        framebufferDesc.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(framebufferDesc);
        // Holds the whole 16 x 16 RGBA8 target at 4 bytes per pixel, so each row is 64 bytes.
        auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(16 * 16 * 4));
        auto layout = device->createPipelineLayout(RenderPipelineLayoutDesc{});
        auto pixelShader = device->createShader(code.data(), code.size(), "main", RenderShaderFormat::SPIRV);
        EXPECT_TRUE(vertex && target && framebuffer && readback && layout && pixelShader);
        if (!(vertex && target && framebuffer && readback && layout && pixelShader)) {
            return pixel;
        }
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vertex.get();
        desc.pixelShader = pixelShader.get();
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetCount = 1;
        auto pipeline = device->createGraphicsPipeline(desc);
        EXPECT_NE(pipeline, nullptr);
        if (!pipeline) {
            return pixel;
        }
        // Barrier order matters: the target moves to color-write before the draw and to
        // copy-source before the copy, and the readback buffer barrier follows the copy so the
        // host reads the copied bytes once submitAndWait returns.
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
        // 8 * 64 + 32 is row 8 at 64 bytes per row plus column 8 at 4 bytes per pixel: the centre
        // of the 16 x 16 target.
        std::memcpy(pixel.data(), bytes + 8 * 64 + 32, 4);
        readback->unmap();
        return pixel;
    }
};

// Mode 1 draws red; 0 and 7 both take the other branch and draw green, so any value other than 1
// selects it.
TEST_F(RespecialisedRenderTest, TheTakenBranchsColourIsDrawn) {
    Shader parsed(specialised_branch_frag_spirv, specialised_branch_frag_spirv_size);
    struct Case {
        uint32_t mode;
        uint8_t r, g;
    };
    for (const Case& c : {Case{1, 255, 0}, Case{0, 0, 255}, Case{7, 0, 255}}) {
        std::vector<uint8_t> code;
        const SpecConstant constant{0, {c.mode}};
        ASSERT_TRUE(Optimizer::run(parsed, &constant, 1, code));
        const std::array<uint8_t, 4> pixel = drawCentre(code);
        EXPECT_EQ(pixel[0], c.r) << "mode " << c.mode;
        EXPECT_EQ(pixel[1], c.g) << "mode " << c.mode;
        EXPECT_EQ(pixel[3], 255);
    }
}

TEST_F(RespecialisedRenderTest, ARasterStyleShaderDrawsThePathItsConstantsChoose) {
    Shader parsed(render_params_frag_spirv, render_params_frag_spirv_size);
    struct Case {
        uint32_t mode;
        int32_t flags;
        std::array<uint8_t, 4> expected;
    };
    const Case cases[] = {
        {1, 0, {255, 0, 0, 255}},    // mode 1: red
        {1, 4, {255, 0, 0, 128}},    // fog halves alpha
        {2, 5, {0, 255, 0, 128}},    // textured, flags above 3: green, fog from bit 2
        {3, 1, {255, 255, 0, 255}},  // textured, bit 0 set: yellow
        {3, 0, {0, 0, 255, 255}},    // textured, bit 0 clear: blue
        {0, 1, {0, 0, 255, 255}},    // untextured: blue
        {6, 0, {0, 0, 255, 128}},    // modes from 5 on halve alpha
    };
    // EXPECT_NEAR allows 1 because halved alpha, 0.5 * 255 = 127.5, may round to 127 or 128.
    for (const Case& c : cases) {
        const SpecConstant constants[] = {{0, {c.mode}}, {1, {uint32_t(c.flags)}}};
        std::vector<uint8_t> code;
        ASSERT_TRUE(Optimizer::run(parsed, constants, 2, code));
        const std::array<uint8_t, 4> pixel = drawCentre(code);
        for (int channel = 0; channel < 4; ++channel) {
            EXPECT_NEAR(pixel[channel], c.expected[channel], 1)
                << "mode " << c.mode << ", flags " << c.flags << ", channel " << channel;
        }
    }
}

}  // namespace
}  // namespace vorsk::testing
