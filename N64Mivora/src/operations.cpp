// The operation tables. Built once before main and never changed.
#include "n64mivora/operations.h"

namespace N64Mivora {
namespace {

using enum mips::InstrId;
using O = Operand;
using U = UnaryOpType;
using B = BinaryOpType;

// Builds an operand pair with no conversion on either input, for instructions whose inputs are
// used as read, such as addu's Rs and Rt or a load's Rs and ImmSigned16.
constexpr BinaryOperands ops(O a, O b) { return {{U::None, U::None}, {a, b}}; }
// Attaches a conversion to each input, e.g. ops(U::ToU32, O::Rt, U::Mask5, O::Rs) narrows the
// value being shifted to unsigned 32 bits and keeps only the low bits of the count. Use U::None on
// a side that needs nothing.
constexpr BinaryOperands ops(U ua, O a, U ub, O b) { return {{ua, ub}, {a, b}}; }

}  // namespace

// Maps each instruction id to a UnaryOp: the operation, the output, the input and two flags. The
// first flag is set on every entry from mov_s on, those reading and writing floating-point
// registers; the second on only some, such as the negations, square roots and cvt between single
// and double. mfc1 passes the low 32 bits of Fs through ToInt32 into Rt, while mtc1 copies Rt
// there unchanged. Conversions taking or giving a word use the Low32 operands, long forms Whole64.
// Being namespace-scope maps, these tables may not yet be built while another file's globals are
// initialized.
const std::unordered_map<mips::InstrId, UnaryOp, InstrIdHash> unary_ops = {
    {lui, {U::LoadUpper, O::Rt, O::ImmUnsigned16, false, false}},
    {mthi, {U::None, O::Hi, O::Rs, false, false}},
    {mtlo, {U::None, O::Lo, O::Rs, false, false}},
    {mfhi, {U::None, O::Rd, O::Hi, false, false}},
    {mflo, {U::None, O::Rd, O::Lo, false, false}},
    {mtc1, {U::None, O::FsLow32, O::Rt, false, false}},
    {mfc1, {U::ToInt32, O::Rt, O::FsLow32, false, false}},
    {dmtc1, {U::None, O::FsWhole64, O::Rt, false, false}},
    {dmfc1, {U::None, O::Rt, O::FsWhole64, false, false}},
    {mov_s, {U::None, O::FdSingle, O::FsSingle, true, false}},
    {mov_d, {U::None, O::FdDouble, O::FsDouble, true, false}},
    {neg_s, {U::NegSingle, O::FdSingle, O::FsSingle, true, true}},
    {neg_d, {U::NegDouble, O::FdDouble, O::FsDouble, true, true}},
    {abs_s, {U::AbsSingle, O::FdSingle, O::FsSingle, true, true}},
    {abs_d, {U::AbsDouble, O::FdDouble, O::FsDouble, true, true}},
    {sqrt_s, {U::SqrtSingle, O::FdSingle, O::FsSingle, true, true}},
    {sqrt_d, {U::SqrtDouble, O::FdDouble, O::FsDouble, true, true}},
    {cvt_s_w, {U::CvtSingleFromWord, O::FdSingle, O::FsLow32, true, false}},
    {cvt_d_w, {U::CvtDoubleFromWord, O::FdDouble, O::FsLow32, true, false}},
    {cvt_w_s, {U::CvtWordFromSingle, O::FdLow32, O::FsSingle, true, false}},
    {cvt_w_d, {U::CvtWordFromDouble, O::FdLow32, O::FsDouble, true, false}},
    {cvt_d_s, {U::CvtDoubleFromSingle, O::FdDouble, O::FsSingle, true, true}},
    {cvt_s_d, {U::CvtSingleFromDouble, O::FdSingle, O::FsDouble, true, true}},
    {cvt_d_l, {U::CvtDoubleFromLong, O::FdDouble, O::FsWhole64, true, false}},
    {cvt_s_l, {U::CvtSingleFromLong, O::FdSingle, O::FsWhole64, true, false}},
    {cvt_l_d, {U::CvtLongFromDouble, O::FdWhole64, O::FsDouble, true, true}},
    {cvt_l_s, {U::CvtLongFromSingle, O::FdWhole64, O::FsSingle, true, true}},
    {trunc_w_s, {U::TruncWordFromSingle, O::FdLow32, O::FsSingle, true, false}},
    {trunc_w_d, {U::TruncWordFromDouble, O::FdLow32, O::FsDouble, true, false}},
    {round_w_s, {U::RoundWordFromSingle, O::FdLow32, O::FsSingle, true, false}},
    {round_w_d, {U::RoundWordFromDouble, O::FdLow32, O::FsDouble, true, false}},
    {ceil_w_s, {U::CeilWordFromSingle, O::FdLow32, O::FsSingle, true, false}},
    {ceil_w_d, {U::CeilWordFromDouble, O::FdLow32, O::FsDouble, true, false}},
    {floor_w_s, {U::FloorWordFromSingle, O::FdLow32, O::FsSingle, true, false}},
    {floor_w_d, {U::FloorWordFromDouble, O::FdLow32, O::FsDouble, true, false}},
    {trunc_l_s, {U::TruncLongFromSingle, O::FdWhole64, O::FsSingle, true, false}},
    {trunc_l_d, {U::TruncLongFromDouble, O::FdWhole64, O::FsDouble, true, false}},
    {round_l_s, {U::RoundLongFromSingle, O::FdWhole64, O::FsSingle, true, false}},
    {round_l_d, {U::RoundLongFromDouble, O::FdWhole64, O::FsDouble, true, false}},
    {ceil_l_s, {U::CeilLongFromSingle, O::FdWhole64, O::FsSingle, true, false}},
    {ceil_l_d, {U::CeilLongFromDouble, O::FdWhole64, O::FsDouble, true, false}},
    {floor_l_s, {U::FloorLongFromSingle, O::FdWhole64, O::FsSingle, true, false}},
    {floor_l_d, {U::FloorLongFromDouble, O::FdWhole64, O::FsDouble, true, false}},
};

// Each entry gives the operation, the output, the two inputs with their conversions and two flags:
// the first is set on the floating-point arithmetic, the compares and ldc1, the second only on the
// arithmetic. andi, ori and xori take ImmUnsigned16, addi and the loads ImmSigned16. Variable
// shifts keep the low 5 or 6 bits of the count: Rs = 33 gives sllv a shift of 1 and dsllv 33. The
// ...32 forms add 32 to the field, so dsll32 with 4 shifts by 36. Several ids share an entry, such
// as add with addu and each signaling compare with its quiet form.
const std::unordered_map<mips::InstrId, BinaryOp, InstrIdHash> binary_ops = {
    {addu, {B::Add32, O::Rd, ops(O::Rs, O::Rt), false, false}},
    {add, {B::Add32, O::Rd, ops(O::Rs, O::Rt), false, false}},
    {negu, {B::Sub32, O::Rd, ops(O::Rs, O::Rt), false, false}},
    {subu, {B::Sub32, O::Rd, ops(O::Rs, O::Rt), false, false}},
    {sub, {B::Sub32, O::Rd, ops(O::Rs, O::Rt), false, false}},
    {daddu, {B::Add64, O::Rd, ops(O::Rs, O::Rt), false, false}},
    {dadd, {B::Add64, O::Rd, ops(O::Rs, O::Rt), false, false}},
    {dsubu, {B::Sub64, O::Rd, ops(O::Rs, O::Rt), false, false}},
    {dsub, {B::Sub64, O::Rd, ops(O::Rs, O::Rt), false, false}},
    {addi, {B::Add32, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {addiu, {B::Add32, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {daddi, {B::Add64, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {daddiu, {B::Add64, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {and_, {B::And64, O::Rd, ops(O::Rs, O::Rt), false, false}},
    {or_, {B::Or64, O::Rd, ops(O::Rs, O::Rt), false, false}},
    {nor, {B::Nor64, O::Rd, ops(O::Rs, O::Rt), false, false}},
    {xor_, {B::Xor64, O::Rd, ops(O::Rs, O::Rt), false, false}},
    {andi, {B::And64, O::Rt, ops(O::Rs, O::ImmUnsigned16), false, false}},
    {ori, {B::Or64, O::Rt, ops(O::Rs, O::ImmUnsigned16), false, false}},
    {xori, {B::Xor64, O::Rt, ops(O::Rs, O::ImmUnsigned16), false, false}},
    {sllv, {B::Shl32, O::Rd, ops(U::None, O::Rt, U::Mask5, O::Rs), false, false}},
    {dsllv, {B::Shl64, O::Rd, ops(U::None, O::Rt, U::Mask6, O::Rs), false, false}},
    {srlv, {B::ShrLogical32, O::Rd, ops(U::ToU32, O::Rt, U::Mask5, O::Rs), false, false}},
    {dsrlv, {B::ShrLogical64, O::Rd, ops(U::ToU64, O::Rt, U::Mask6, O::Rs), false, false}},
    {srav, {B::ShrArith32, O::Rd, ops(U::ToS64, O::Rt, U::Mask5, O::Rs), false, false}},
    {dsrav, {B::ShrArith64, O::Rd, ops(U::ToS64, O::Rt, U::Mask6, O::Rs), false, false}},
    {sll, {B::Shl32, O::Rd, ops(O::Rt, O::ShiftAmount), false, false}},
    {dsll, {B::Shl64, O::Rd, ops(O::Rt, O::ShiftAmount), false, false}},
    {dsll32, {B::Shl64, O::Rd, ops(O::Rt, O::ShiftAmountPlus32), false, false}},
    {srl, {B::ShrLogical32, O::Rd, ops(U::ToU32, O::Rt, U::None, O::ShiftAmount), false, false}},
    {dsrl, {B::ShrLogical64, O::Rd, ops(U::ToU64, O::Rt, U::None, O::ShiftAmount), false, false}},
    {dsrl32, {B::ShrLogical64, O::Rd, ops(U::ToU64, O::Rt, U::None, O::ShiftAmountPlus32), false, false}},
    {sra, {B::ShrArith32, O::Rd, ops(U::ToS64, O::Rt, U::None, O::ShiftAmount), false, false}},
    {dsra, {B::ShrArith64, O::Rd, ops(U::ToS64, O::Rt, U::None, O::ShiftAmount), false, false}},
    {dsra32, {B::ShrArith64, O::Rd, ops(U::ToS64, O::Rt, U::None, O::ShiftAmountPlus32), false, false}},
    {slt, {B::Less, O::Rd, ops(U::ToS64, O::Rs, U::ToS64, O::Rt), false, false}},
    {sltu, {B::Less, O::Rd, ops(U::ToU64, O::Rs, U::ToU64, O::Rt), false, false}},
    {slti, {B::Less, O::Rt, ops(U::ToS64, O::Rs, U::None, O::ImmSigned16), false, false}},
    {sltiu, {B::Less, O::Rt, ops(U::ToU64, O::Rs, U::None, O::ImmSigned16), false, false}},
    {add_s, {B::AddSingle, O::FdSingle, ops(O::FsSingle, O::FtSingle), true, true}},
    {sub_s, {B::SubSingle, O::FdSingle, ops(O::FsSingle, O::FtSingle), true, true}},
    {mul_s, {B::MulSingle, O::FdSingle, ops(O::FsSingle, O::FtSingle), true, true}},
    {div_s, {B::DivSingle, O::FdSingle, ops(O::FsSingle, O::FtSingle), true, true}},
    {add_d, {B::AddDouble, O::FdDouble, ops(O::FsDouble, O::FtDouble), true, true}},
    {sub_d, {B::SubDouble, O::FdDouble, ops(O::FsDouble, O::FtDouble), true, true}},
    {mul_d, {B::MulDouble, O::FdDouble, ops(O::FsDouble, O::FtDouble), true, true}},
    {div_d, {B::DivDouble, O::FdDouble, ops(O::FsDouble, O::FtDouble), true, true}},
#define CMP_S(id, type) {id, {B::type, O::FpCondition, ops(O::FsSingle, O::FtSingle), true, false}}
#define CMP_D(id, type) {id, {B::type, O::FpCondition, ops(O::FsDouble, O::FtDouble), true, false}}
    // The u and ng forms are true when an operand is NaN, as the console's compare is.
    CMP_S(c_f_s, False), CMP_S(c_sf_s, False), CMP_S(c_un_s, UnorderedSingle), CMP_S(c_ngle_s, UnorderedSingle),
    CMP_S(c_eq_s, EqualSingle), CMP_S(c_seq_s, EqualSingle), CMP_S(c_ueq_s, UnorderedEqualSingle),
    CMP_S(c_ngl_s, UnorderedEqualSingle),
    CMP_S(c_olt_s, LessSingle), CMP_S(c_lt_s, LessSingle), CMP_S(c_ult_s, UnorderedLessSingle),
    CMP_S(c_nge_s, UnorderedLessSingle),
    CMP_S(c_ole_s, LessEqualSingle), CMP_S(c_le_s, LessEqualSingle), CMP_S(c_ule_s, UnorderedLessEqualSingle),
    CMP_S(c_ngt_s, UnorderedLessEqualSingle),
    CMP_D(c_f_d, False), CMP_D(c_sf_d, False), CMP_D(c_un_d, UnorderedDouble), CMP_D(c_ngle_d, UnorderedDouble),
    CMP_D(c_eq_d, EqualDouble), CMP_D(c_seq_d, EqualDouble), CMP_D(c_ueq_d, UnorderedEqualDouble),
    CMP_D(c_ngl_d, UnorderedEqualDouble),
    CMP_D(c_olt_d, LessDouble), CMP_D(c_lt_d, LessDouble), CMP_D(c_ult_d, UnorderedLessDouble),
    CMP_D(c_nge_d, UnorderedLessDouble),
    CMP_D(c_ole_d, LessEqualDouble), CMP_D(c_le_d, LessEqualDouble), CMP_D(c_ule_d, UnorderedLessEqualDouble),
    CMP_D(c_ngt_d, UnorderedLessEqualDouble),
#undef CMP_S
#undef CMP_D
    {ld, {B::LoadDoubleword, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {lw, {B::LoadWord, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {lwu, {B::LoadWordUnsigned, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {lh, {B::LoadHalf, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {lhu, {B::LoadHalfUnsigned, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {lb, {B::LoadByte, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {lbu, {B::LoadByteUnsigned, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {ldl, {B::LoadDoublewordLeft, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {ldr, {B::LoadDoublewordRight, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {lwl, {B::LoadWordLeft, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {lwr, {B::LoadWordRight, O::Rt, ops(O::Rs, O::ImmSigned16), false, false}},
    {lwc1, {B::LoadWord, O::FtLow32, ops(O::Rs, O::ImmSigned16), false, false}},
    {ldc1, {B::LoadDoubleword, O::FtWhole64, ops(O::Rs, O::ImmSigned16), true, false}},
};

// Each entry gives the comparison, its two inputs and two flags: the first is set exactly on
// bgezal, bgezall, bltzal and bltzall, the second on every id ending in the extra l, such as beql
// and bc1tl. The sign tests convert Rs to signed 64 bits and compare it with Zero. bc1f and bc1t
// test FpCondition, which the c_ compares in binary_ops write: bc1f branches when it equals zero,
// bc1t when it does not. trap_ops below reuses this type with both flags clear on every entry.
const std::unordered_map<mips::InstrId, ConditionalBranchOp, InstrIdHash> conditional_branch_ops = {
    {beq, {B::Equal, ops(O::Rs, O::Rt), false, false}},
    {beql, {B::Equal, ops(O::Rs, O::Rt), false, true}},
    {bne, {B::NotEqual, ops(O::Rs, O::Rt), false, false}},
    {bnel, {B::NotEqual, ops(O::Rs, O::Rt), false, true}},
    {bgez, {B::GreaterEqual, ops(U::ToS64, O::Rs, U::None, O::Zero), false, false}},
    {bgezl, {B::GreaterEqual, ops(U::ToS64, O::Rs, U::None, O::Zero), false, true}},
    {bgezal, {B::GreaterEqual, ops(U::ToS64, O::Rs, U::None, O::Zero), true, false}},
    {bgezall, {B::GreaterEqual, ops(U::ToS64, O::Rs, U::None, O::Zero), true, true}},
    {bgtz, {B::Greater, ops(U::ToS64, O::Rs, U::None, O::Zero), false, false}},
    {bgtzl, {B::Greater, ops(U::ToS64, O::Rs, U::None, O::Zero), false, true}},
    {blez, {B::LessEqual, ops(U::ToS64, O::Rs, U::None, O::Zero), false, false}},
    {blezl, {B::LessEqual, ops(U::ToS64, O::Rs, U::None, O::Zero), false, true}},
    {bltz, {B::Less, ops(U::ToS64, O::Rs, U::None, O::Zero), false, false}},
    {bltzl, {B::Less, ops(U::ToS64, O::Rs, U::None, O::Zero), false, true}},
    {bltzal, {B::Less, ops(U::ToS64, O::Rs, U::None, O::Zero), true, false}},
    {bltzall, {B::Less, ops(U::ToS64, O::Rs, U::None, O::Zero), true, true}},
    {bc1f, {B::Equal, ops(O::FpCondition, O::Zero), false, false}},
    {bc1fl, {B::Equal, ops(O::FpCondition, O::Zero), false, true}},
    {bc1t, {B::NotEqual, ops(O::FpCondition, O::Zero), false, false}},
    {bc1tl, {B::NotEqual, ops(O::FpCondition, O::Zero), false, true}},
};

// Maps each store to its StoreOpType and the operand holding the value to store; unlike the loads
// in binary_ops, no address operands are listed here. sdc1 stores all 64 bits of Ft and swc1 its
// low 32, the same halves ldc1 and lwc1 load into. The partial stores sdl, sdr, swl and swr each
// have their own type rather than sharing the entry of sd or sw.
const std::unordered_map<mips::InstrId, StoreOp, InstrIdHash> store_ops = {
    {sd, {StoreOpType::SD, O::Rt}},
    {sdl, {StoreOpType::SDL, O::Rt}},
    {sdr, {StoreOpType::SDR, O::Rt}},
    {sw, {StoreOpType::SW, O::Rt}},
    {swl, {StoreOpType::SWL, O::Rt}},
    {swr, {StoreOpType::SWR, O::Rt}},
    {sh, {StoreOpType::SH, O::Rt}},
    {sb, {StoreOpType::SB, O::Rt}},
    {sdc1, {StoreOpType::SDC1, O::FtWhole64}},
    {swc1, {StoreOpType::SWC1, O::FtLow32}},
};

// Signed traps compare both inputs as signed 64-bit values, unsigned ones as unsigned (the
// immediate sign-extended first, as the console does).
const std::unordered_map<mips::InstrId, ConditionalBranchOp, InstrIdHash> trap_ops = {
    {teq, {B::Equal, ops(O::Rs, O::Rt), false, false}},
    {tne, {B::NotEqual, ops(O::Rs, O::Rt), false, false}},
    {tge, {B::GreaterEqual, ops(U::ToS64, O::Rs, U::ToS64, O::Rt), false, false}},
    {tgeu, {B::GreaterEqual, ops(U::ToU64, O::Rs, U::ToU64, O::Rt), false, false}},
    {tlt, {B::Less, ops(U::ToS64, O::Rs, U::ToS64, O::Rt), false, false}},
    {tltu, {B::Less, ops(U::ToU64, O::Rs, U::ToU64, O::Rt), false, false}},
    {teqi, {B::Equal, ops(O::Rs, O::ImmSigned16), false, false}},
    {tnei, {B::NotEqual, ops(O::Rs, O::ImmSigned16), false, false}},
    {tgei, {B::GreaterEqual, ops(U::ToS64, O::Rs, U::ToS64, O::ImmSigned16), false, false}},
    {tgeiu, {B::GreaterEqual, ops(U::ToU64, O::Rs, U::ToU64, O::ImmSigned16), false, false}},
    {tlti, {B::Less, ops(U::ToS64, O::Rs, U::ToS64, O::ImmSigned16), false, false}},
    {tltiu, {B::Less, ops(U::ToU64, O::Rs, U::ToU64, O::ImmSigned16), false, false}},
};

}  // namespace N64Mivora
