// Where each supported opcode keeps its ID operands, which opcodes the respecialiser understands,
// and opcode names for its messages.
#include "vorsk_private.h"

#include <algorithm>
#include <iterator>

namespace vorsk {

namespace {

// Pairs an opcode number with the name opcodeName reports for it.
struct OpcodeName {
    uint32_t opcode;
    const char* name;
};

// Filled from the included list. opcodeName scans it from the front, so if an opcode appears
// twice, the first entry's name wins.
constexpr OpcodeName opcodeNames[] = {
#include "vorsk_opcode_names.inc"
};

// Inclusive at both ends and purely numeric: every opcode value from first through last counts,
// whether or not it is named anywhere in this file.
bool inRange(uint32_t opcode, SpvOp first, SpvOp last) {
    return opcode >= uint32_t(first) && opcode <= uint32_t(last);
}

}  // namespace

// A linear scan of opcodeNames. An opcode with no entry gets "Unknown" rather than a null pointer,
// so callers can print the result directly.
const char* opcodeName(uint32_t opcode) {
    for (const OpcodeName& entry : opcodeNames) {
        if (entry.opcode == opcode) {
            return entry.name;
        }
    }
    return "Unknown";
}

// Positions count from word 0, the header holding word count and opcode. For example, OpStore is
// set(1, 2, 1): its pointer and object IDs sit at words 1 and 2. OpPhi is set(3, All, 2): the
// values at words 3, 5, 7 and so on are IDs, while the parent labels between them are stepped
// over.
bool SpvHasOperands(uint32_t opcode, uint32_t& firstWord, uint32_t& idCount, uint32_t& idStride,
                    uint32_t& literalPosition, bool& literalIsString) {
    // Returns true so each case below can return its call directly.
    auto set = [&](uint32_t first, uint32_t count, uint32_t stride, uint32_t literal, bool isString) {
        firstWord = first;
        idCount = count;
        idStride = stride;
        literalPosition = literal;
        literalIsString = isString;
        return true;
    };
    // NoIndex doubles as "to the end of the instruction" when used as idCount.
    constexpr uint32_t All = NoIndex;
    switch (opcode) {
        case SpvOpExecutionMode:
        case SpvOpDecorate:
        case SpvOpMemberDecorate:
        case SpvOpBranchConditional:
        case SpvOpSwitch:
        // Only word 1 is an ID here: the decoration or execution-mode target, the branch
        // condition, the switch selector, or the returned value. The labels and literals after it
        // are not counted.
        case SpvOpReturnValue: return set(1, 1, 1, NoIndex, false);
        case SpvOpStore: return set(1, 2, 1, NoIndex, false);
        // Image, coordinate and texel are positions 0 to 2 (words 1 to 3). Position 3, word 4, is
        // the optional image-operands mask, and any IDs after it count again.
        case SpvOpImageWrite: return set(1, All, 1, 3, false);
        case SpvOpTypeVector:
        case SpvOpTypeMatrix:
        case SpvOpTypeImage:
        case SpvOpTypeSampledImage:
        // Word 1 is the type's own result ID. Only word 2, the component, sampled or element type,
        // is an ID; the literals after it are not read.
        case SpvOpTypeRuntimeArray: return set(2, 1, 1, NoIndex, false);
        case SpvOpTypeArray: return set(2, 2, 1, NoIndex, false);
        case SpvOpTypeStruct:
        case SpvOpTypeFunction: return set(2, All, 1, NoIndex, false);
        // Word 1 is the execution-model literal. Position 0 (word 2) is the function and position
        // 1 the name string, which spans as many words as its nul-terminated text; the interface
        // IDs follow it.
        case SpvOpEntryPoint: return set(2, All, 1, 1, true);
        case SpvOpTypePointer:
        case SpvOpLoad:
        case SpvOpCompositeExtract:
        case SpvOpCopyObject:
        case SpvOpTranspose:
        case SpvOpImage:
        case SpvOpImageQueryLevels:
        case SpvOpImageQuerySamples:
        case SpvOpConvertFToU:
        case SpvOpConvertFToS:
        case SpvOpConvertSToF:
        case SpvOpConvertUToF:
        case SpvOpBitcast:
        case SpvOpSNegate:
        case SpvOpFNegate:
        case SpvOpAny:
        case SpvOpAll:
        case SpvOpLogicalNot:
        case SpvOpNot:
        case SpvOpBitReverse:
        case SpvOpBitCount:
        case SpvOpDPdx:
        case SpvOpDPdy:
        case SpvOpFwidth:
        // Word 1 is the result type and word 2 the result, so the single operand is word 3.
        // Trailing literals such as composite indices or memory operands lie outside idCount 1.
        // For OpTypePointer, word 2 is the storage-class literal and word 3 the pointee type.
        case SpvOpCopyLogical: return set(3, 1, 1, NoIndex, false);
        case SpvOpVectorShuffle:
        case SpvOpCompositeInsert:
        case SpvOpSampledImage:
        case SpvOpImageQuerySizeLod: return set(3, 2, 1, NoIndex, false);
        case SpvOpSelect:
        case SpvOpBitFieldSExtract:
        case SpvOpBitFieldUExtract: return set(3, 3, 1, NoIndex, false);
        case SpvOpBitFieldInsert: return set(3, 4, 1, NoIndex, false);
        case SpvOpConstantComposite:
        case SpvOpFunctionCall:
        case SpvOpAccessChain:
        case SpvOpCompositeConstruct: return set(3, All, 1, NoIndex, false);
        // Position 1, word 4, is the extended instruction number, not an ID.
        case SpvOpExtInst: return set(3, All, 1, 1, false);
        case SpvOpImageSampleImplicitLod:
        case SpvOpImageSampleExplicitLod:
        case SpvOpImageSampleProjImplicitLod:
        case SpvOpImageSampleProjExplicitLod:
        case SpvOpImageFetch:
        // Position 2, word 5, is the image-operands mask. The Dref forms below carry one more ID
        // first, so their mask sits at position 3.
        case SpvOpImageRead: return set(3, All, 1, 2, false);
        case SpvOpImageSampleDrefImplicitLod:
        case SpvOpImageSampleDrefExplicitLod:
        case SpvOpImageSampleProjDrefImplicitLod:
        case SpvOpImageSampleProjDrefExplicitLod:
        case SpvOpImageGather:
        case SpvOpImageDrefGather: return set(3, All, 1, 3, false);
        case SpvOpPhi: return set(3, All, 2, NoIndex, false);
        case SpvOpFunction:
        // Word 3 is a literal (function control or storage class). Word 4 is the function type or
        // the variable's initializer.
        case SpvOpVariable: return set(4, 1, 1, NoIndex, false);
        // Word 3 is the literal opcode; every word after it is an ID.
        case SpvOpSpecConstantOp: return set(4, All, 1, NoIndex, false);
        default: break;
    }
    // Every opcode numbered inside these spans is treated as a binary operation with its two
    // operand IDs at words 3 and 4.
    if (inRange(opcode, SpvOpIAdd, SpvOpSMulExtended) || inRange(opcode, SpvOpLogicalEqual, SpvOpLogicalAnd) ||
        inRange(opcode, SpvOpIEqual, SpvOpFUnordGreaterThanEqual) ||
        inRange(opcode, SpvOpShiftRightLogical, SpvOpBitwiseAnd)) {
        return set(3, 2, 1, NoIndex, false);
    }
    // Opcodes not listed, such as OpLabel or OpConstant, report no ID operands.
    return false;
}

// The opcodes the respecialiser accepts; the switch and the numeric spans below decide it
// together.
bool isSupportedOpcode(uint32_t opcode) {
    switch (opcode) {
        case SpvOpUndef:
        case SpvOpSource:
        // glslc emits its source extensions in every module; they are debug information like OpSource.
        case SpvOpSourceExtension:
        case SpvOpName:
        case SpvOpMemberName:
        case SpvOpExtension:
        case SpvOpExtInstImport:
        case SpvOpExtInst:
        case SpvOpMemoryModel:
        case SpvOpEntryPoint:
        case SpvOpExecutionMode:
        case SpvOpCapability:
        case SpvOpTypeVoid:
        case SpvOpTypeBool:
        case SpvOpTypeInt:
        case SpvOpTypeFloat:
        case SpvOpTypeVector:
        case SpvOpTypeMatrix:
        case SpvOpTypeImage:
        case SpvOpTypeSampler:
        case SpvOpTypeSampledImage:
        case SpvOpTypeArray:
        case SpvOpTypeRuntimeArray:
        case SpvOpTypeStruct:
        case SpvOpTypePointer:
        case SpvOpTypeFunction:
        case SpvOpConstantTrue:
        case SpvOpConstantFalse:
        case SpvOpConstant:
        case SpvOpConstantComposite:
        case SpvOpConstantNull:
        case SpvOpSpecConstant:
        case SpvOpSpecConstantOp:
        case SpvOpFunction:
        case SpvOpFunctionParameter:
        case SpvOpFunctionEnd:
        case SpvOpFunctionCall:
        case SpvOpVariable:
        case SpvOpLoad:
        case SpvOpStore:
        case SpvOpAccessChain:
        case SpvOpDecorate:
        case SpvOpMemberDecorate:
        case SpvOpVectorShuffle:
        case SpvOpCompositeConstruct:
        case SpvOpCompositeExtract:
        case SpvOpCompositeInsert:
        case SpvOpCopyObject:
        case SpvOpTranspose:
        case SpvOpSampledImage:
        case SpvOpImageWrite:
        case SpvOpImage:
        case SpvOpImageQuerySizeLod:
        case SpvOpImageQueryLevels:
        case SpvOpImageQuerySamples:
        case SpvOpConvertFToU:
        case SpvOpConvertFToS:
        case SpvOpConvertSToF:
        case SpvOpConvertUToF:
        case SpvOpBitcast:
        case SpvOpSNegate:
        case SpvOpFNegate:
        case SpvOpAny:
        case SpvOpAll:
        case SpvOpShiftRightLogical:
        case SpvOpShiftRightArithmetic:
        case SpvOpShiftLeftLogical:
        case SpvOpBitwiseOr:
        case SpvOpBitwiseXor:
        case SpvOpBitwiseAnd:
        case SpvOpNot:
        case SpvOpBitFieldInsert:
        case SpvOpBitFieldSExtract:
        case SpvOpBitFieldUExtract:
        case SpvOpBitReverse:
        case SpvOpBitCount:
        case SpvOpDPdx:
        case SpvOpDPdy:
        case SpvOpFwidth:
        case SpvOpPhi:
        case SpvOpLoopMerge:
        case SpvOpSelectionMerge:
        case SpvOpLabel:
        case SpvOpBranch:
        case SpvOpBranchConditional:
        case SpvOpSwitch:
        case SpvOpKill:
        case SpvOpReturn:
        case SpvOpReturnValue:
        case SpvOpUnreachable:
        case SpvOpCopyLogical: return true;
        default: break;
    }
    // Each span takes in every opcode numbered between its ends. The last one runs from
    // OpLogicalEqual straight through OpFUnordGreaterThanEqual as a single span.
    return inRange(opcode, SpvOpImageSampleImplicitLod, SpvOpImageRead) ||
           inRange(opcode, SpvOpIAdd, SpvOpSMulExtended) || inRange(opcode, SpvOpLogicalEqual, SpvOpFUnordGreaterThanEqual);
}

// The opcodes accepted as the operation inside an OpSpecConstantOp. As elsewhere, each span counts
// every opcode numbered within it.
bool isSupportedSpecConstantOperation(uint32_t opcode) {
    switch (opcode) {
        case SpvOpSNegate:
        case SpvOpNot:
        case SpvOpLogicalNot:
        case SpvOpSelect: return true;
        default: break;
    }
    return inRange(opcode, SpvOpIAdd, SpvOpIMul) || inRange(opcode, SpvOpUDiv, SpvOpSDiv) ||
           inRange(opcode, SpvOpUMod, SpvOpSMod) || inRange(opcode, SpvOpLogicalEqual, SpvOpLogicalAnd) ||
           inRange(opcode, SpvOpIEqual, SpvOpSLessThanEqual) ||
           inRange(opcode, SpvOpShiftRightLogical, SpvOpBitwiseAnd);
}

// Every opcode numbered from OpBranch through OpUnreachable counts as ending a block. The
// optimizer stops its forward scans over a block at the first such instruction.
bool isTerminator(uint32_t opcode) {
    return opcode >= SpvOpBranch && opcode <= SpvOpUnreachable;
}

}  // namespace vorsk
