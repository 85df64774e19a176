// Differential execution: the same C programs compiled natively and for the console CPU (at
// -O2 and at -Os, with gcc's defaults) give the same results and leave the same memory when
// the MIPS code is translated live.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <cstring>
#include <random>
#include <vector>

#include "live_harness.h"
#include "mivora/rdram.h"
#include "native_programs.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace n64mivora_test;
using quorix_test::Call;

// Three data areas 0x10000 bytes apart hold the inputs and outputs, so no test's buffers overlap.
constexpr uint32_t kData = 0x80400000u;
constexpr uint32_t kData2 = 0x80410000u;
constexpr uint32_t kData3 = 0x80420000u;

// The fixture is parameterised by fixture directory, so every test runs once per build. SetUp
// resets the native side's state before loading, so functions that keep state (state_table,
// weighted_state) start alike on both sides.
class Differential : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        N64Mivora::live_mivorailer_init();
        native_reset_state();
        mod = load_mod(ram, fixture_dir(GetParam()));
        ASSERT_TRUE(mod->translated);
    }
    // A missing name is a non-fatal failure that returns null. The test then carries on to the
    // call.
    mivora_func_t* fn(const char* name) {
        mivora_func_t* f = mod->function(name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // Each int32_t is stored as a 32-bit word at addr + 4*i, and words() reads them back as signed
    // values.
    void put_words(uint32_t addr, const std::vector<int32_t>& v) {
        for (size_t i = 0; i < v.size(); i++) ram.set_word(addr + 4 * i, static_cast<uint32_t>(v[i]));
    }
    std::vector<int32_t> words(uint32_t addr, size_t n) {
        std::vector<int32_t> v(n);
        for (size_t i = 0; i < n; i++) v[i] = static_cast<int32_t>(ram.word(addr + 4 * i));
        return v;
    }
    // Loads a 64-bit argument pair (high word first, as the o32 convention has it).
    static void arg64(Call& call, int first, int64_t v) {
        // The high word goes first: -1 gives 0xFFFFFFFF in both registers, and 0x123456789 gives
        // 0x1 then 0x23456789.
        call.a(first, static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
        call.a(first + 1, static_cast<uint32_t>(v));
    }
    static int64_t result64(const Call& call) {
        // v0 supplies the high 32 bits and r3 the low 32 bits of the 64-bit result.
        return static_cast<int64_t>((static_cast<uint64_t>(call.v0u()) << 32) | static_cast<uint32_t>(call.ctx.r3));
    }

    quorix_test::ConsoleRam ram;
    std::unique_ptr<TranslatedMod> mod;
};

TEST_P(Differential, SwitchWithJumpTable) {
    // Covers x from -2 to 10 against four y values, including a negative and a large one.
    for (int x = -2; x <= 10; x++) {
        for (int y : {0, 5, -9, 123456}) {
            Call call(ram);
            call.args({static_cast<uint32_t>(x), static_cast<uint32_t>(y)}).run(fn("classify"));
            EXPECT_EQ(call.v0(), native_classify(x, y)) << x << " " << y;
        }
    }
}

TEST_P(Differential, Crc32OverBytes) {
    std::vector<uint8_t> data(257);
    // 257 bytes of (i*37 + 11) mod 256, an odd length that no word-sized step divides evenly.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 37 + 11);
    ram.set_bytes(kData, data);
    Call call(ram);
    call.args({kData, static_cast<uint32_t>(data.size())}).run(fn("crc32"));
    EXPECT_EQ(call.v0u(), native_crc32(data.data(), static_cast<int>(data.size())));
}

TEST_P(Differential, InsertionSortLeavesTheSameArray) {
    std::mt19937 rng(5);
    std::vector<int32_t> values(64);
    // The cast to int32_t happens before %, so values run from -999 to 999. The fixed seed makes
    // each run identical.
    for (auto& v : values) v = static_cast<int32_t>(rng()) % 1000;
    put_words(kData, values);
    Call call(ram);
    call.args({kData, 64}).run(fn("insertion_sort"));
    native_insertion_sort(values.data(), 64);
    EXPECT_EQ(words(kData, 64), values);
}

TEST_P(Differential, MatrixProductOfFloats) {
    float a[16], b[16], out[16];
    for (int i = 0; i < 16; i++) {
        a[i] = 0.5f * i - 3.25f;
        b[i] = 1.0f / (i + 1);
        ram.set_f32(kData + 4 * i, a[i]);
        ram.set_f32(kData2 + 4 * i, b[i]);
    }
    Call call(ram);
    call.args({kData, kData2, kData3, 3}).run(fn("matmul4"));
    native_matmul4(a, b, out, 3);
    for (int i = 0; i < 16; i++) {
        // Comparing bit patterns tells 0.0 from -0.0 and catches NaN payload differences, which
        // float == would hide.
        EXPECT_EQ(std::bit_cast<uint32_t>(ram.f32(kData3 + 4 * i)), std::bit_cast<uint32_t>(out[i])) << i;
    }
}

TEST_P(Differential, DoublesAndFloatArguments) {
    double a[5], b[5];
    for (int i = 0; i < 5; i++) {
        a[i] = 1.5 * i - 0.3;
        b[i] = 2.0 / (i + 3);
        // Doubles are written through mivora::write_f64 at an 8-byte stride for both arrays.
        mivora::write_f64(ram, kData + 8 * i, a[i]);
        mivora::write_f64(ram, kData2 + 8 * i, b[i]);
    }
    Call call(ram);
    call.args({kData, kData2, 5}).run(fn("dot_double"));
    EXPECT_EQ(call.f0d(), native_dot_double(a, b, 5));
    for (float x : {-3.0f, -0.5f, 0.0f, 0.75f, 12.5f}) {
        Call c(ram);
        c.f12(x).run(fn("poly"));
        EXPECT_EQ(std::bit_cast<uint32_t>(c.f0()), std::bit_cast<uint32_t>(native_poly(x))) << x;
        Call d(ram);
        // Passes a float in f12 and a double in f14 to the same call.
        d.f12(x).f14d(x * 1.7).run(fn("float_to_int"));
        EXPECT_EQ(d.v0(), native_float_to_int(x, x * 1.7)) << x;
    }
}

TEST_P(Differential, SixtyFourBitIntegers) {
    // Covers zero, ±1, both 64-bit extremes' neighbourhoods and a value whose halves both carry
    // bits.
    const int64_t values[] = {0, 1, -1, 0x123456789ABCDEFLL, -0x7000000000000000LL, 0x7FFFFFFFFFFFFFFFLL, 42};
    for (int64_t a : values) {
        for (int64_t b : values) {
            Call call(ram);
            arg64(call, 0, a);
            arg64(call, 2, b);
            call.run(fn("mix64"));
            EXPECT_EQ(result64(call), native_mix64(a, b)) << a << " " << b;
            Call cmp(ram);
            arg64(cmp, 0, a);
            arg64(cmp, 2, b);
            cmp.run(fn("compare64"));
            EXPECT_EQ(cmp.v0(), native_compare64(a, b)) << a << " " << b;
        }
    }
}

TEST_P(Differential, CallsThroughFunctionPointers) {
    uint32_t twice = 0, negate = 0;
    // Function addresses are taken from the translated context by name. A missing one stays 0. The
    // table order twice, negate, twice matches the natives array.
    for (const auto& f : mod->context.functions) {
        if (f.name == "twice") twice = f.vram;
        if (f.name == "negate") negate = f.vram;
    }
    put_words(kData, {static_cast<int32_t>(twice), static_cast<int32_t>(negate), static_cast<int32_t>(twice)});
    int (*natives[])(int) = {native_twice, native_negate, native_twice};
    Call call(ram);
    call.args({kData, 3, 21}).run(fn("apply_all"));
    EXPECT_EQ(call.v0(), native_apply_all(natives, 3, 21));
    Call fib(ram);
    fib.args({15}).run(fn("recursive_fib"));
    EXPECT_EQ(fib.v0(), native_recursive_fib(15));
    // Recursion depth 15 must still leave sp back at the stack top.
    EXPECT_EQ(fib.sp(), quorix_test::kTestStackTop);
}

TEST_P(Differential, UnalignedAccessesLeaveTheSameBytes) {
    for (uint32_t misalign = 0; misalign < 4; misalign++) {
        std::vector<uint8_t> host(16, 0xEE);
        ram.set_bytes(kData, host);
        const uint32_t addr = kData + misalign;
        // The native struct is laid over the host buffer at the same misalignment as addr in
        // console RAM.
        auto* native = reinterpret_cast<unaligned_words*>(host.data() + misalign);
        Call w(ram);
        w.args({addr, 0x12345678u}).run(fn("write_unaligned"));
        native_write_unaligned(native, 0x12345678);
        // The native copy is little-endian: compare the fields, then the untouched bytes.
        const auto bytes = ram.bytes(kData, 16);
        std::vector<uint8_t> expected = host;
        // The word lands big-endian at misalign+1..+4, and the bytes 0x12, 0x34 at +5 and +6;
        // every other byte stays 0xEE. For misalign 2, bytes 3..6 are 12 34 56 78 and bytes 7..8
        // are 12 34.
        for (int i = 0; i < 4; i++) expected[misalign + 1 + i] = static_cast<uint8_t>(0x12345678u >> (24 - 8 * i));
        expected[misalign + 5] = 0x12;
        expected[misalign + 6] = 0x34;
        EXPECT_EQ(bytes, expected) << misalign;
        Call r(ram);
        r.args({addr}).run(fn("read_unaligned"));
        // The translated read uses console RAM, while the native read uses the host buffer its own
        // write just filled.
        EXPECT_EQ(r.v0(), native_read_unaligned(native)) << misalign;
    }
}

TEST_P(Differential, BytesHalvesAndDivision) {
    std::vector<uint8_t> src(37);
    for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint8_t>(200 + i);
    ram.set_bytes(kData, src);
    Call copy(ram);
    // The destination starts one byte past a word boundary. The source bytes run 200..236 and do
    // not wrap.
    copy.args({kData2 + 1, kData, 37}).run(fn("copy_bytes"));
    std::vector<uint8_t> dst(37);
    native_copy_bytes(dst.data(), src.data(), 37);
    EXPECT_EQ(ram.bytes(kData2 + 1, 37), dst);

    std::vector<int16_t> h = {1, -2, 300, -32000, 12345, 7, 0};
    for (size_t i = 0; i < h.size(); i++) ram.set_half(kData3 + 2 * i, static_cast<uint16_t>(h[i]));
    Call halves(ram);
    halves.args({kData3, static_cast<uint32_t>(h.size())}).run(fn("halves"));
    // native_halves runs on h itself, so the ram check below compares against h after that call.
    const short expected = native_halves(h.data(), static_cast<int>(h.size()));
    // The result is compared as a 16-bit short on both sides.
    EXPECT_EQ(static_cast<short>(halves.v0()), expected);
    for (size_t i = 0; i < h.size(); i++) EXPECT_EQ(static_cast<int16_t>(ram.half(kData3 + 2 * i)), h[i]);

    for (int a : {100, -100, 7, -7, 0x7FFFFFFF, static_cast<int>(0x80000000u)}) {
        for (int b : {3, -3, 1, -1, 0, 1000}) {
            if (a == static_cast<int>(0x80000000u) && b == -1) continue;  // undefined in C
            Call d(ram);
            d.args({static_cast<uint32_t>(a), static_cast<uint32_t>(b)}).run(fn("divide"));
            EXPECT_EQ(d.v0(), native_divide(a, b)) << a << "/" << b;
            Call u(ram);
            u.args({static_cast<uint32_t>(a), static_cast<uint32_t>(b)}).run(fn("divide_unsigned"));
            EXPECT_EQ(u.v0u(), native_divide_unsigned(a, b)) << a << "/" << b;
        }
    }
}

TEST_P(Differential, StateMachineWithTableInModMemory) {
    std::vector<int32_t> inputs(200);
    std::mt19937 rng(9);
    // Inputs fall in 0..96.
    for (auto& v : inputs) v = static_cast<int32_t>(rng() % 97);
    put_words(kData, inputs);
    Call call(ram);
    call.args({kData, 200}).run(fn("state_machine"));
    EXPECT_EQ(call.v0(), native_state_machine(inputs.data(), 200));
    Call table(ram);
    table.run(fn("state_table"));
    const int* native = native_state_table();
    // state_table returns an address in v0, and eight words are read from there.
    EXPECT_EQ(words(table.v0u(), 8), std::vector<int32_t>(native, native + 8));
}

TEST_P(Differential, FloatPredicatesWithNaNInfinitiesAndSignedZeros) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The values include both NaN signs, a subnormal (1e-40f) and a value near the float maximum.
    const float values[] = {nan, -nan, inf, -inf, 0.0f, -0.0f, 1.5f, -2.25f, 3e38f, 1e-40f};
    for (float a : values) {
        for (float b : values) {
            Call f(ram);
            f.f12(a).f14(b).run(fn("float_predicates"));
            EXPECT_EQ(f.v0(), native_float_predicates(a, b)) << a << " " << b;
            Call d(ram);
            d.f12d(a).f14d(b).run(fn("double_predicates"));
            EXPECT_EQ(d.v0(), native_double_predicates(a, b)) << a << " " << b;
        }
    }
}

TEST_P(Differential, TablesAndDataInTheirOwnSections) {
    // Forty inputs give 33 outputs, all compared bit for bit.
    float in[40], out[33];
    for (int i = 0; i < 40; i++) {
        in[i] = 0.75f * i - 11.0f + (i % 3) * 0.125f;
        ram.set_f32(kData + 4 * i, in[i]);
    }
    Call fir(ram);
    fir.args({kData, kData2, 40}).run(fn("fir8"));
    native_fir8(in, out, 40);
    for (int i = 0; i < 33; i++) {
        EXPECT_EQ(std::bit_cast<uint32_t>(ram.f32(kData2 + 4 * i)), std::bit_cast<uint32_t>(out[i])) << i;
    }

    std::vector<uint8_t> bytes(300);
    // 300 bytes of (i*89 + 7) mod 256.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 89 + 7);
    ram.set_bytes(kData3, bytes);
    Call sum(ram);
    sum.args({kData3, static_cast<uint32_t>(bytes.size())}).run(fn("weighted_sum"));
    EXPECT_EQ(sum.v0(), native_weighted_sum(bytes.data(), static_cast<int>(bytes.size())));
    Call totals(ram);
    totals.run(fn("weighted_state"));
    // weighted_state and histogram_state each return an address in v0, holding 4 and 8 words
    // respectively.
    EXPECT_EQ(words(totals.v0u(), 4), std::vector<int32_t>(native_weighted_state(), native_weighted_state() + 4));
    Call histogram(ram);
    histogram.run(fn("histogram_state"));
    EXPECT_EQ(words(histogram.v0u(), 8), std::vector<int32_t>(native_histogram_state(), native_histogram_state() + 8));
}

TEST_P(Differential, DivisionsGuardedByTraps) {
    const std::vector<int32_t> values = {17, -4, 1000, 3, -999, 42, 7, 0, 12345};
    put_words(kData, values);
    // Negative, one and large bucket counts are covered. The zero divisor is left to the death
    // test.
    for (int buckets : {1, 3, -7, 1000}) {
        Call call(ram);
        call.args({kData, static_cast<uint32_t>(values.size()), static_cast<uint32_t>(buckets)}).run(fn("mean_and_spread"));
        EXPECT_EQ(call.v0(), native_mean_and_spread(values.data(), static_cast<int>(values.size()), buckets)) << buckets;
    }
}

using DifferentialDeathTest = Differential;

TEST_P(DifferentialDeathTest, DivisionByZeroEndsThroughTheTrapNamingTheFunction) {
    put_words(kData, {5, 6});
    // The body runs in a child process that must exit with code 1. Its stderr is searched for the
    // pattern, which pins only the leading digits of the address.
    EXPECT_EXIT(
        {
            Call call(ram);
            call.args({kData, 2, 0}).run(fn("mean_and_spread"));
        },
        testing::ExitedWithCode(1), "Trap instruction fired in mean_and_spread at 0x810");
}

// The -O2 and -Os builds both run every test.
INSTANTIATE_TEST_SUITE_P(BuiltAtO2AndOs, Differential, testing::Values("programs", "programs_os"));
// The death-test alias needs its own instantiation, since its tests are registered under the
// DifferentialDeathTest name.
INSTANTIATE_TEST_SUITE_P(BuiltAtO2AndOs, DifferentialDeathTest, testing::Values("programs", "programs_os"));

}  // namespace
