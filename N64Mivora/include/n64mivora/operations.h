// What every ordinary MIPS instruction computes, in a form any code generator can implement:
// one-input operations, two-input operations (loads and comparisons included), conditional
// branches and stores, each table keyed by the decoder's instruction id.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "mips/instruction.h"

namespace N64Mivora {

enum class Operand : uint8_t {
    Rd, Rs, Rt,
    FdSingle, FsSingle, FtSingle,
    FdDouble, FsDouble, FtDouble,
    FdLow32, FsLow32, FtLow32,
    FdHigh32, FsHigh32, FtHigh32,
    FdWhole64, FsWhole64, FtWhole64,
    ImmUnsigned16, ImmSigned16,
    ShiftAmount, ShiftAmountPlus32,
    FpCondition, Hi, Lo, Zero,
    Count
};

enum class UnaryOpType : uint8_t {
    None, ToS32, ToU32, ToS64, ToU64, LoadUpper, Mask5, Mask6, ToInt32,
    NegSingle, NegDouble, AbsSingle, AbsDouble, SqrtSingle, SqrtDouble,
    CvtSingleFromWord, CvtWordFromSingle, CvtDoubleFromWord, CvtWordFromDouble, CvtDoubleFromSingle,
    CvtSingleFromDouble, CvtDoubleFromLong, CvtLongFromDouble, CvtSingleFromLong, CvtLongFromSingle,
    TruncWordFromSingle, TruncWordFromDouble, TruncLongFromSingle, TruncLongFromDouble,
    RoundWordFromSingle, RoundWordFromDouble, RoundLongFromSingle, RoundLongFromDouble,
    CeilWordFromSingle, CeilWordFromDouble, CeilLongFromSingle, CeilLongFromDouble,
    FloorWordFromSingle, FloorWordFromDouble, FloorLongFromSingle, FloorLongFromDouble,
};

enum class BinaryOpType : uint8_t {
    Add32, Sub32, Add64, Sub64,
    AddSingle, AddDouble, SubSingle, SubDouble, MulSingle, MulDouble, DivSingle, DivDouble,
    And64, Or64, Nor64, Xor64,
    Shl32, Shl64, ShrLogical32, ShrLogical64, ShrArith32, ShrArith64,
    Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual,
    EqualSingle, LessSingle, LessEqualSingle, EqualDouble, LessDouble, LessEqualDouble,
    // True when either input is NaN, else as the name says (the c.un, c.ueq, c.ult, c.ule forms).
    UnorderedSingle, UnorderedEqualSingle, UnorderedLessSingle, UnorderedLessEqualSingle,
    UnorderedDouble, UnorderedEqualDouble, UnorderedLessDouble, UnorderedLessEqualDouble,
    LoadDoubleword, LoadWord, LoadWordUnsigned, LoadHalf, LoadHalfUnsigned, LoadByte, LoadByteUnsigned,
    LoadDoublewordLeft, LoadDoublewordRight, LoadWordLeft, LoadWordRight,
    True, False,
    COUNT
};

enum class StoreOpType : uint8_t { SD, SDL, SDR, SW, SWL, SWR, SH, SB, SDC1, SWC1 };

struct UnaryOp {
    UnaryOpType operation;
    Operand output;
    Operand input;
    bool check_fr;
    bool check_nan;
};

struct BinaryOperands {
    std::array<UnaryOpType, 2> operand_operations;
    std::array<Operand, 2> operands;
};

struct BinaryOp {
    BinaryOpType type;
    Operand output;
    BinaryOperands operands;
    bool check_fr;
    bool check_nan;
};

struct ConditionalBranchOp {
    BinaryOpType comparison;
    BinaryOperands operands;
    bool link;
    bool likely;
};

struct StoreOp {
    StoreOpType type;
    Operand value_input;
};

struct InstrIdHash {
    size_t operator()(mips::InstrId id) const { return static_cast<size_t>(id); }
};

extern const std::unordered_map<mips::InstrId, UnaryOp, InstrIdHash> unary_ops;
extern const std::unordered_map<mips::InstrId, BinaryOp, InstrIdHash> binary_ops;
extern const std::unordered_map<mips::InstrId, ConditionalBranchOp, InstrIdHash> conditional_branch_ops;
extern const std::unordered_map<mips::InstrId, StoreOp, InstrIdHash> store_ops;
// Conditional traps (teq, tne, tge, tgeu, tlt, tltu and the immediate forms): the trap fires
// when comparison(first, second) holds. Never linking and never likely.
extern const std::unordered_map<mips::InstrId, ConditionalBranchOp, InstrIdHash> trap_ops;

}  // namespace N64Mivora
