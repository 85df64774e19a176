// Parsing SPIR-V into the instruction graph: header checks, failure texts, edges and the order.
#include <gtest/gtest.h>
#include <vorsk/vorsk.h>

#include "spirv_tools.h"

#include "specialised_branch.frag.spirv.h"

namespace vorsk::testing {
namespace {

// Runs one parse on a fresh Shader with standard error captured, so a test can compare the exact
// failure text. The parse's result goes to `parsed` when it is given, and a parse that prints
// nothing yields an empty string.
std::string parseErrors(const void* data, size_t size, bool* parsed = nullptr) {
    ::testing::internal::CaptureStderr();
    Shader shader;
    const bool ok = shader.parse(data, size);
    if (parsed != nullptr) {
        *parsed = ok;
    }
    return ::testing::internal::GetCapturedStderr();
}

// Module preamble shared by the tests that build text. Each case appends its own declarations and
// then a main function whose one block only returns, so parsing reaches the declaration under
// test.
const char* const Prelude = R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main"
OpExecutionMode %main OriginUpperLeft
%void = OpTypeVoid
%fn = OpTypeFunction %void
%int = OpTypeInt 32 1
%float = OpTypeFloat 32
%bool = OpTypeBool
)";

TEST(ShaderParse, HeaderProblemsHaveTheirMessages) {
    // Five header words are built but only 16 bytes, four words, are handed in, one word short of
    // the header, which is what the first message reports.
    const uint32_t header[5] = {0x07230203u, 0x10500u, 0, 1, 0};
    bool parsed = true;
    EXPECT_EQ(parseErrors(header, 16, &parsed), "Not enough words in SPIR-V.\n");
    EXPECT_FALSE(parsed);

    // The magic word with its bytes in reverse order.
    const uint32_t badMagic[5] = {0x03022307u, 0x10500u, 0, 1, 0};
    EXPECT_EQ(parseErrors(badMagic, 20, &parsed), "Invalid SPIR-V Magic Number on header.\n");
    EXPECT_FALSE(parsed);

    // Version word 0x10700 is above the 0x10600 maximum that the expected message names.
    const uint32_t tooNew[5] = {0x07230203u, 0x10700u, 0, 1, 0};
    EXPECT_EQ(parseErrors(tooNew, 20, &parsed),
              "SPIR-V Version is too new for the library. Max version for the library is 0x10600.\n");
    EXPECT_FALSE(parsed);

    // Exactly the header: an empty graph.
    EXPECT_EQ(parseErrors(header, 20, &parsed), "");
    EXPECT_TRUE(parsed);
    Shader empty(header, 20);
    EXPECT_TRUE(empty.instructions.empty());
    EXPECT_TRUE(empty.instructionOrder.empty());
    // The shader's own empty() is expected to be false although both lists are empty, so it does
    // not just test these lists.
    EXPECT_FALSE(empty.empty());
}

TEST(ShaderParse, AZeroWordCountFailsInsteadOfLooping) {
    // OpCapability Shader, then an instruction whose first word says it has no words.
    const uint32_t words[8] = {0x07230203u, 0x10500u, 0, 4, 0, (2u << 16) | 17u, 1, 0};
    bool parsed = true;
    EXPECT_EQ(parseErrors(words, sizeof(words), &parsed),
              "SPIR-V Parsing error. Instruction at word 7 has a word count of 0.\n");
    EXPECT_FALSE(parsed);
}

TEST(ShaderParse, UnsupportedOpcodesAreNamed) {
    struct Case {
        const char* declaration;
        const char* name;
    };
    // Each case pairs its declarations with the name the failure message must carry. The vector
    // cases declare their own constants and types after the prelude.
    for (const Case& c : {Case{"%s = OpSpecConstantTrue %bool", "OpSpecConstantTrue"},
                          Case{"%s = OpSpecConstantFalse %bool", "OpSpecConstantFalse"},
                          Case{"%one = OpConstant %int 1\n%v2 = OpTypeVector %int 2\n"
                               "%s = OpSpecConstantComposite %v2 %one %one",
                               "OpSpecConstantComposite"},
                          // The composite operations of OpSpecConstantOp carry literal indices.
                          Case{"%one = OpConstant %int 1\n%v2 = OpTypeVector %int 2\n"
                               "%pair = OpConstantComposite %v2 %one %one\n"
                               "%s = OpSpecConstantOp %int CompositeExtract %pair 1",
                               "OpSpecConstantOp OpCompositeExtract"}}) {
        const std::string text = std::string(Prelude) + c.declaration +
                                 "\n%main = OpFunction %void None %fn\n%e = OpLabel\nOpReturn\nOpFunctionEnd\n";
        const std::vector<uint32_t> words = assemble(text);
        // An empty result means the assembler rejected the text, which the assertion then prints.
        ASSERT_FALSE(words.empty()) << text;
        bool parsed = true;
        EXPECT_EQ(parseErrors(words.data(), words.size() * 4, &parsed),
                  std::string(c.name) + " is not supported yet.\n");
        EXPECT_FALSE(parsed);
    }
}

// The only plain constant here is a float, so the parser has no integer constant to turn the
// specialised switch selector into, and it must fail with the message below.
TEST(ShaderParse, ASwitchNeedsAnIntegerConstantToFoldInto) {
    const std::string text = std::string(Prelude) + R"(
%half = OpConstant %float 0.5
%sel = OpSpecConstant %int 0
OpDecorate %sel SpecId 0
%main = OpFunction %void None %fn
%e = OpLabel
OpSelectionMerge %m None
OpSwitch %sel %m 1 %a
%a = OpLabel
OpBranch %m
%m = OpLabel
OpReturn
OpFunctionEnd
)";
    // OpDecorate must come before the types; move it.
    std::string ordered = text;
    // 25 is the length of the decoration line with its newline. It is put back before %void, the
    // first type declaration in the prelude, which comes after the execution mode.
    ordered.erase(ordered.find("OpDecorate %sel SpecId 0\n"), 25);
    ordered.insert(ordered.find("%void"), "OpDecorate %sel SpecId 0\n");
    const std::vector<uint32_t> words = assemble(ordered);
    ASSERT_FALSE(words.empty());
    bool parsed = true;
    EXPECT_EQ(parseErrors(words.data(), words.size() * 4, &parsed),
              "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
              "automatically is not supported yet.\n");
    EXPECT_FALSE(parsed);
}

// %two feeds both operands of one add and %three those of the other. Neither add uses the other,
// so the two adds share a level.
TEST(ShaderParse, EdgesCountEveryUseAndTheOrderKeepsModuleOrderWithinALevel) {
    const std::string text = std::string(Prelude) + R"(
%two = OpConstant %int 2
%three = OpConstant %int 3
%main = OpFunction %void None %fn
%e = OpLabel
%sum = OpIAdd %int %two %two
%other = OpIAdd %int %three %three
OpReturn
OpFunctionEnd
)";
    const std::vector<uint32_t> words = assemble(text);
    ASSERT_FALSE(words.empty());
    Shader shader;
    ASSERT_TRUE(shader.parse(words.data(), words.size() * 4));
    // Finds the nth instruction (counting from 0) whose opcode, the low 16 bits of its first word,
    // matches. Because of the &&, nth only counts down on a match, so nth 1 is the second add.
    // Returns NoIndex when there is none.
    auto indexOf = [&](uint32_t opcode, int nth) {
        for (uint32_t i = 0; i < shader.instructions.size(); ++i) {
            if ((words[shader.instructions[i].wordIndex] & 0xFFFF) == opcode && nth-- == 0) {
                return i;
            }
        }
        return NoIndex;
    };
    constexpr uint32_t OpConstant = 43, OpIAdd = 128;
    const uint32_t two = indexOf(OpConstant, 0);
    const uint32_t sum = indexOf(OpIAdd, 0);
    const uint32_t other = indexOf(OpIAdd, 1);
    // The out-degree of %two counts each operand use, hence 2 from one add. The in-degree counts
    // the result type as well as both operands, hence 3 for the sum.
    EXPECT_EQ(shader.instructionOutDegrees[two], 2u) << "the value is used twice by one add";
    EXPECT_EQ(shader.instructionInDegrees[sum], 3u) << "type and two operands";
    // Both adds are on the same level: module order decides.
    const auto& order = shader.instructionOrder;
    const auto sumAt = std::find(order.begin(), order.end(), sum);
    const auto otherAt = std::find(order.begin(), order.end(), other);
    EXPECT_LT(sumAt, otherAt);
    // Every instruction appears once in the order, after the ones it depends on.
    EXPECT_EQ(order.size(), shader.instructions.size());
    EXPECT_LT(std::find(order.begin(), order.end(), two), sumAt);
}

// A module of raw words: the header with `bound`, then the given instructions.
std::vector<uint32_t> rawModule(uint32_t bound, std::initializer_list<std::vector<uint32_t>> instructions) {
    // The header words are the magic number, the version, a zero generator, the bound and a zero
    // schema word. The instructions follow unchanged, so a test can build forms that the assembler
    // would reject.
    std::vector<uint32_t> words = {0x07230203u, 0x10500u, 0, bound, 0};
    for (const auto& instruction : instructions) {
        words.insert(words.end(), instruction.begin(), instruction.end());
    }
    return words;
}

std::vector<uint32_t> op(uint32_t opcode, std::initializer_list<uint32_t> operands) {
    // The first word holds the word count (operands plus one) in its high 16 bits and the opcode
    // in its low 16 bits. For example, op(19, {7}) gives (2 << 16) | 19 followed by 7.
    std::vector<uint32_t> words = {(uint32_t(operands.size() + 1) << 16) | opcode};
    words.insert(words.end(), operands.begin(), operands.end());
    return words;
}

TEST(ShaderParse, BrokenReferencesHaveTheirMessages) {
    constexpr uint32_t TypeVoid = 19, TypeInt = 21, TypeVector = 23, Constant = 43, Phi = 245, Label = 248;
    struct Case {
        const char* what;
        std::vector<uint32_t> module;
        const char* message;
    };
    // With bound 5, result 7 and type 9 lie outside, and type 3 lies inside but no instruction
    // defines it; the vector's component type 8 also lies outside. The first phi's parent label 4
    // is inside bound 6 but never defined. The second phi's value operand 2 is its own result, a
    // cycle that the sort cannot order.
    const Case cases[] = {
        {"result at the bound", rawModule(5, {op(TypeVoid, {7})}), "SPIR-V Parsing error. Invalid Result ID: 7.\n"},
        {"type beyond the bound", rawModule(5, {op(Constant, {9, 2, 5})}),
         "SPIR-V Parsing error. Invalid Type ID: 9.\n"},
        {"type never defined", rawModule(5, {op(Constant, {3, 2, 5})}),
         "SPIR-V Parsing error. Result 3 is not valid.\n"},
        {"operand beyond the bound", rawModule(5, {op(TypeInt, {1, 32, 1}), op(TypeVector, {2, 8, 2})}),
         "SPIR-V Parsing error. Invalid Operand ID: 8.\n"},
        {"phi parent never defined",
         rawModule(6, {op(TypeInt, {1, 32, 1}), op(Constant, {1, 2, 0}), op(Phi, {1, 3, 2, 4})}),
         "SPIR-V Parsing error. Invalid Parent ID: 4.\n"},
        {"a phi that feeds itself",
         rawModule(6, {op(TypeInt, {1, 32, 1}), op(Label, {3}), op(Phi, {1, 2, 2, 3})}),
         "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly from loop "
         "operations).\n"},
    };
    for (const Case& c : cases) {
        bool parsed = true;
        EXPECT_EQ(parseErrors(c.module.data(), c.module.size() * 4, &parsed), c.message) << c.what;
        EXPECT_FALSE(parsed) << c.what;
    }
}

TEST(ShaderParse, CompiledShadersRecordTheirSpecialisationConstants) {
    // Parses a module compiled ahead of time and embedded through the generated header. It must
    // hold exactly one specialisation constant, and the test checks its constant and decoration
    // instructions by the opcode in the low 16 bits of their first words.
    Shader shader(specialised_branch_frag_spirv, specialised_branch_frag_spirv_size);
    ASSERT_EQ(shader.specializations.size(), 1u);
    const Specialization& mode = shader.specializations[0];
    ASSERT_NE(mode.constantInstructionIndex, NoIndex);
    EXPECT_EQ(shader.words[shader.instructions[mode.constantInstructionIndex].wordIndex] & 0xFFFF, 50u);
    EXPECT_EQ(shader.words[shader.instructions[mode.decorationInstructionIndex].wordIndex] & 0xFFFF, 71u);
    // An integer constant for replacing switches is found in this module.
    EXPECT_NE(shader.switchReplacementConstant, NoIndex);
    EXPECT_FALSE(shader.decorations.empty());
    EXPECT_EQ(std::string(opcodeName(250)), "OpBranchConditional");
}

}  // namespace
}  // namespace vorsk::testing
