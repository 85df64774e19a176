// The C text generator's output for the differential fixtures, compiled by the host compiler,
// computes what the live translation and the native build compute.
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <sstream>

#include "live_harness.h"
#include "mips_encode.h"
#include "native_programs.h"
#include "n64mivora/translate.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

extern "C" {
// Where each section of the fixture lies (its linked address), filled from the symbol file.
int32_t ctext_section_addresses[8] = {};
// Forwards lookups from the compiled C text to n64mivora_test::lookup_function, so indirect calls
// reach the same function table the live translation uses.
mivora_func_t* ctext_lookup(int32_t vram) { return n64mivora_test::lookup_function(vram); }
// These are C-linkage entry points for the compiled C text, one per fixture function under test.
// Each has the rdram-plus-context form that Call::run accepts.
void ctext_classify(uint8_t*, mivora_context*);
void ctext_crc32(uint8_t*, mivora_context*);
void ctext_insertion_sort(uint8_t*, mivora_context*);
void ctext_mix64(uint8_t*, mivora_context*);
void ctext_recursive_fib(uint8_t*, mivora_context*);
void ctext_state_machine(uint8_t*, mivora_context*);
void ctext_state_table(uint8_t*, mivora_context*);
void ctext_matmul4(uint8_t*, mivora_context*);
void ctext_apply_all(uint8_t*, mivora_context*);
void ctext_float_predicates(uint8_t*, mivora_context*);
void ctext_double_predicates(uint8_t*, mivora_context*);
void ctext_fir8(uint8_t*, mivora_context*);
void ctext_mean_and_spread(uint8_t*, mivora_context*);
}

namespace {

using namespace n64mivora_test;
using quorix_test::Call;

// Each test loads the "programs" fixture through live translation. It then copies every section's
// ram_addr into ctext_section_addresses, so the RELOC_HI16/LO16 macros in the C text resolve to
// where the loader placed those sections.
class CText : public testing::Test {
protected:
    void SetUp() override {
        N64Mivora::live_mivorailer_init();
        mod = load_mod(ram, fixture_dir("programs"));
        ASSERT_TRUE(mod->translated);
        // The fixed array holds eight sections. A fixture with more sections stops the test here
        // rather than writing past the array.
        ASSERT_LE(mod->context.sections.size(), std::size(ctext_section_addresses));
        for (size_t i = 0; i < mod->context.sections.size(); i++) {
            // Addresses such as 0x80400000 become negative as int32_t. The RELOC macros cast back
            // to uint32_t, so every bit survives the round trip.
            ctext_section_addresses[i] = static_cast<int32_t>(mod->context.sections[i].ram_addr);
        }
    }
    // ram is declared before mod, so it is constructed first and destroyed last, outliving the
    // translated mod that refers to it.
    quorix_test::ConsoleRam ram;
    std::unique_ptr<TranslatedMod> mod;
};

TEST_F(CText, SwitchAndArithmeticAgreeWithTheLiveAndNativeBuilds) {
    for (int x = -1; x <= 9; x++) {
        // Both calls share the same ram, so each x checks the C text against the live translation
        // and then against the native build.
        Call text(ram), live(ram);
        text.args({static_cast<uint32_t>(x), 1234}).run(&ctext_classify);
        live.args({static_cast<uint32_t>(x), 1234}).run(mod->function("classify"));
        EXPECT_EQ(text.v0(), live.v0());
        EXPECT_EQ(text.v0(), native_classify(x, 1234));
    }
    Call fib(ram);
    fib.args({12}).run(&ctext_recursive_fib);
    EXPECT_EQ(fib.v0(), native_recursive_fib(12));
    // Each 64-bit argument is split high word first into a0/a1, and b = 99 goes in as a2 = 0, a3 =
    // 99. For example, 0x123456789 becomes a0 = 1 and a1 = 0x23456789. The result is rebuilt from
    // v0 (high) and r3 (low).
    for (long long a : {0x123456789LL, -77LL}) {
        Call m(ram);
        m.a(0, static_cast<uint32_t>(static_cast<uint64_t>(a) >> 32)).a(1, static_cast<uint32_t>(a));
        m.a(2, 0).a(3, 99).run(&ctext_mix64);
        const long long got = static_cast<long long>((static_cast<uint64_t>(m.v0u()) << 32) | static_cast<uint32_t>(m.ctx.r3));
        EXPECT_EQ(got, native_mix64(a, 99));
    }
}

TEST_F(CText, MemoryWorkAgreesWithTheNativeBuild) {
    // Bytes are i*13 truncated to 8 bits; for instance, i = 20 gives 260, which stores as 4.
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 13);
    ram.set_bytes(0x80400000, data);
    Call crc(ram);
    crc.args({0x80400000, 100}).run(&ctext_crc32);
    EXPECT_EQ(crc.v0u(), native_crc32(data.data(), 100));

    std::vector<int> values = {5, -3, 99, 0, 12, 12, -40, 7};
    for (size_t i = 0; i < values.size(); i++) ram.set_word(0x80410000 + 4 * i, static_cast<uint32_t>(values[i]));
    Call sort(ram);
    sort.args({0x80410000, 8}).run(&ctext_insertion_sort);
    native_insertion_sort(values.data(), 8);
    // The sorted array is read back from ram and compared word by word with the natively sorted
    // copy, including the duplicate 12s.
    for (size_t i = 0; i < values.size(); i++) EXPECT_EQ(static_cast<int>(ram.word(0x80410000 + 4 * i)), values[i]);

    float a[16], b[16], out[16];
    for (int i = 0; i < 16; i++) {
        a[i] = 0.25f * i;
        b[i] = 3.0f - i;
        ram.set_f32(0x80420000 + 4 * i, a[i]);
        ram.set_f32(0x80421000 + 4 * i, b[i]);
    }
    Call mat(ram);
    mat.args({0x80420000, 0x80421000, 0x80422000, 1}).run(&ctext_matmul4);
    native_matmul4(a, b, out, 1);
    // Floats are compared with EXPECT_EQ with no tolerance, so the C text must round exactly as
    // the native build does.
    for (int i = 0; i < 16; i++) EXPECT_EQ(ram.f32(0x80422000 + 4 * i), out[i]);
}

// The first function spans nine words, so the second starts at 0x80100024, which is the jal
// target. The beql at 0x80100004 with offset 3 targets 0x80100008 + 3*4 = 0x80100014, which is the
// label named in the expected disassembly comment.
TEST_F(CText, TextOfAHandWrittenFunctionShowsDelaySlotsAndLabels) {
    using namespace mips_encode;
    // beql at position 1, then a call: skip_0 behind the likely delay slot, after_0 behind the
    // call's delay slot.
    auto ctx = code_context({{addiu(sp, sp, -8), beql(a0, zero, 3), addiu(v0, zero, 1), addiu(v0, zero, 2),
                              jal(0x80100000u + 4 * 9), addiu(a0, zero, 3), jr(ra), addiu(sp, sp, 8), nop()},
                             {jr(ra), nop()}});
    // The names become C identifiers in the text, both in the function header and in the direct
    // call "second(rdram, ctx);".
    ctx.functions[0].name = "first";
    ctx.functions[1].name = "second";
    std::ostringstream text;
    // There is one list per section, and the generator appends the addresses of static functions
    // it discovers to these lists.
    std::vector<std::vector<uint32_t>> statics(1);
    ASSERT_TRUE(N64Mivora::mivoraile_function(ctx, 0, text, statics, true));
    const std::string s = text.str();
    const auto pos = [&](const char* needle) {
        const auto p = s.find(needle);
        EXPECT_NE(p, std::string::npos) << needle << "\n" << s;
        return p;
    };
    // A goto must come before its label. This checks that the branch text is emitted ahead of the
    // delay-slot code it skips.
    EXPECT_LT(pos("goto skip_0;"), pos("skip_0:"));
    EXPECT_LT(pos("second(rdram, ctx);"), pos("goto after_0;"));
    EXPECT_LT(pos("goto after_0;"), pos("after_0:"));
    EXPECT_NE(s.find("MIVORA_FUNC void first(uint8_t* rdram, mivora_context* ctx) {"), std::string::npos);
    EXPECT_NE(s.find("// 0x80100004: beql\ta0,zero,L_80100014"), std::string::npos) << s;
}

// A stubbed function keeps only its frame: the hi/lo/result and c1cs locals plus an empty
// statement. The addiu that sets v0 is not emitted.
TEST_F(CText, StubbedFunctionHasOnlyItsFrame) {
    using namespace mips_encode;
    auto ctx = code_context({{addiu(v0, zero, 1), jr(ra), nop()}});
    ctx.functions[0].name = "stub";
    ctx.functions[0].stubbed = true;
    std::ostringstream text;
    std::vector<std::vector<uint32_t>> statics(1);
    ASSERT_TRUE(N64Mivora::mivoraile_function(ctx, 0, text, statics, true));
    EXPECT_EQ(text.str(),
              "MIVORA_FUNC void stub(uint8_t* rdram, mivora_context* ctx) {\n    uint64_t hi = 0, lo = 0, result = 0;\n"
              "    int c1cs = 0;\n;}\n");
}

TEST_F(CText, CallToAnUnlistedAddressInsideTheSectionNamesAStaticFunction) {
    using namespace mips_encode;
    auto ctx = code_context({{jal(0x80100100), nop(), jr(ra), nop()}});
    // Widening the section to 0x200 bytes places the jal target (offset 0x100) inside it. Because
    // no function is listed there, the call is named static_<section>_<vram> and recorded in
    // statics[0].
    ctx.sections[0].size = 0x200;
    std::ostringstream text;
    std::vector<std::vector<uint32_t>> statics(1);
    ASSERT_TRUE(N64Mivora::mivoraile_function(ctx, 0, text, statics, true));
    EXPECT_NE(text.str().find("static_0_80100100(rdram, ctx);"), std::string::npos);
    EXPECT_EQ(statics[0], std::vector<uint32_t>{0x80100100});
}

TEST_F(CText, UnorderedComparesTablesAndGuardedDivisionsAgreeWithTheNativeBuild) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each pair of NaN, infinities, signed zeros and ordinary values is passed in f12/f14, as
    // floats and as doubles.
    for (float a : {nan, inf, -0.0f, 0.0f, 2.5f}) {
        for (float b : {nan, -inf, 0.0f, 2.5f}) {
            Call f(ram);
            f.f12(a).f14(b).run(&ctext_float_predicates);
            EXPECT_EQ(f.v0(), native_float_predicates(a, b)) << a << " " << b;
            Call d(ram);
            d.f12d(a).f14d(b).run(&ctext_double_predicates);
            EXPECT_EQ(d.v0(), native_double_predicates(a, b)) << a << " " << b;
        }
    }
    float in[16], out[9];
    for (int i = 0; i < 16; i++) {
        in[i] = 1.5f * i - 4.0f;
        ram.set_f32(0x80400000u + 4 * i, in[i]);
    }
    Call fir(ram);
    fir.args({0x80400000u, 0x80410000u, 16}).run(&ctext_fir8);
    native_fir8(in, out, 16);
    // Nine outputs are checked for 16 inputs. This matches the 40-input, 33-output count the
    // differential test uses.
    for (int i = 0; i < 9; i++) EXPECT_EQ(ram.f32(0x80410000u + 4 * i), out[i]) << i;
    const int values[] = {9, -4, 30, 7};
    for (int i = 0; i < 4; i++) ram.set_word(0x80420000u + 4 * i, static_cast<uint32_t>(values[i]));
    Call divide(ram);
    // The divisor 5 is non-zero, so the trap-guarded divisions do not fire.
    divide.args({0x80420000u, 4, 5}).run(&ctext_mean_and_spread);
    EXPECT_EQ(divide.v0(), native_mean_and_spread(values, 4, 5));
}

}  // namespace
