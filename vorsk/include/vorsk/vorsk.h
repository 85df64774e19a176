// The SPIR-V respecialiser. A shader is parsed once into an instruction graph (which instruction
// uses which result, which branch names which block, the specialisation constants and a dependency
// order); the optimiser then rewrites it for given constant values: the constants become ordinary
// constants, integer and boolean arithmetic on constants is evaluated, branches and switches on
// known values jump directly, and the code that becomes unreachable is removed.
//
// A parsed Shader is read-only and may be respecialised from many threads at once. Failures are a
// false result and one line on standard error; nothing is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorsk {

constexpr uint32_t NoIndex = 0xFFFFFFFFu;

struct Instruction {
    uint32_t wordIndex = 0;
    uint32_t adjacentListIndex = NoIndex;  // head of its outgoing edges in Shader::listNodes
};

struct Result {
    uint32_t instructionIndex = NoIndex;  // the instruction that defines the ID
};

struct Specialization {
    uint32_t constantInstructionIndex = NoIndex;
    uint32_t decorationInstructionIndex = NoIndex;
};

struct Decoration {
    uint32_t instructionIndex = NoIndex;
};

struct Phi {
    uint32_t instructionIndex = NoIndex;
};

struct ListNode {
    uint32_t instructionIndex = NoIndex;  // the edge's target
    uint32_t nextListIndex = NoIndex;
};

struct InstructionSort {
    uint32_t instructionIndex = 0;
    uint32_t instructionLevel = 0;
    bool operator<(const InstructionSort& other) const {
        return instructionLevel != other.instructionLevel ? instructionLevel < other.instructionLevel
                                                          : instructionIndex < other.instructionIndex;
    }
};

// Where the ID operands of an opcode lie: from word firstWord, idCount positions (NoIndex: to the
// end of the instruction) every idStride words, stepping over the literal at position
// literalPosition (a nul-terminated string when literalIsString). False when it has none.
bool SpvHasOperands(uint32_t opcode, uint32_t& firstWord, uint32_t& idCount, uint32_t& idStride,
                    uint32_t& literalPosition, bool& literalIsString);

// The opcode's name from the SPIR-V headers ("OpFoo"), or "Unknown".
const char* opcodeName(uint32_t opcode);

class Shader {
public:
    const uint32_t* words = nullptr;  // not owned: the caller keeps the module alive
    size_t wordCount = 0;
    std::vector<Instruction> instructions;
    std::vector<uint32_t> instructionInDegrees;
    std::vector<uint32_t> instructionOutDegrees;
    std::vector<uint32_t> instructionOrder;
    std::vector<Result> results;
    std::vector<Specialization> specializations;  // indexed by SpecId
    std::vector<Decoration> decorations;
    std::vector<Phi> phis;
    std::vector<ListNode> listNodes;
    uint32_t switchReplacementConstant = NoIndex;  // first 32-bit-or-other int OpConstant

    Shader() = default;
    Shader(const void* data, size_t size);
    bool parse(const void* data, size_t size);
    void clear();
    // True until a parse succeeds, and again after a failed one.
    bool empty() const { return words == nullptr; }
    uint32_t addToList(uint32_t instructionIndex, uint32_t listIndex);

private:
    bool checkHeader(size_t size);
    bool parseWords();
    bool process();
    bool sort();
    void addEdge(uint32_t sourceInstruction, uint32_t targetInstruction);
};

struct SpecConstant {
    uint32_t specId = 0;
    std::vector<uint32_t> values;  // the constant's words
};

struct Options {
    bool removeDeadCode = true;
};

struct Resolution {
    enum Type : uint32_t { Unknown = 0, Constant = 1, Variable = 2 };
    uint32_t type = Unknown;
    uint32_t value = 0;
};

struct OptimizerContext {
    const Shader& shader;
    std::vector<uint32_t>& instructionInDegrees;
    std::vector<uint32_t>& instructionOutDegrees;
    std::vector<Resolution>& resolutions;
    uint32_t* words;  // the output module's words, rewritten in place
};

class Optimizer {
public:
    // Respecialises a parsed shader into optimizedData (bytes of a SPIR-V module).
    static bool run(const Shader& shader, const SpecConstant* newSpecConstants, uint32_t newSpecConstantsCount,
                    std::vector<uint8_t>& optimizedData, Options options = Options());
};

}  // namespace vorsk
