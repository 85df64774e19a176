// The microcode a test cartridge names in QUORIX_TEST_MICROCODE: values read or refused with a
// reason, and segments registered so that the renderer's identification finds the build they
// name from the bytes in console RAM.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quorix/microcode_setting.h"
#include "zentro/interpreter/gbi.h"

namespace {

namespace ms = quorix::microcode_setting;

// The accepted form is the build record name, then the text and the data segment, each a
// hexadecimal size and a 64-bit digest. A 0X prefix and lower-case digits are read the same as 0x
// and upper case.
TEST(MicrocodeSetting, ReadsTheBuildAndBothSegments) {
    ms::Microcode microcode;
    std::string error;
    ASSERT_TRUE(ms::parse("F3DEX2_FIFO_2_08,text=0x1000:0x0123456789ABCDEF,data=0X800:0xfedcba9876543210", microcode, error))
        << error;
    EXPECT_EQ(microcode.build, "F3DEX2_FIFO_2_08");
    EXPECT_EQ(microcode.text.size, 0x1000u);
    EXPECT_EQ(microcode.text.digest, 0x0123456789ABCDEFull);
    EXPECT_EQ(microcode.data.size, 0x800u);
    EXPECT_EQ(microcode.data.digest, 0xFEDCBA9876543210ull);
}

// Each refused value is paired with a fragment that must appear in the error. The fragment is
// found anywhere, so a prefix of the message is enough. The cases cover a missing or extra part,
// segments in the wrong order, unknown or undrawable builds, decimal sizes, a bad, overlong or
// over-64-bit digest, empty or negative hex, and sizes outside the range (0x0 below, 0x800001
// above).
TEST(MicrocodeSetting, RefusesBadValuesSayingWhy) {
    const struct {
        const char* value;
        const char* why;
    } cases[] = {
        {"", "expected \"<build record>,text=<size>:<digest>,data=<size>:<digest>\""},
        {"F3DEX2_FIFO_2_08,text=0x1000:0x1", "expected \"<build record>,"},
        {"F3DEX2_FIFO_2_08,text=0x1000:0x1,data=0x800:0x2,extra", "expected \"<build record>,"},
        {"NO_SUCH_BUILD,text=0x1000:0x1,data=0x800:0x2", "knows no microcode build record \"NO_SUCH_BUILD\""},
        {"F3DTEXA_1_23,text=0x1000:0x1,data=0x800:0x2", "F3DTEXA_1_23 is one the renderer cannot draw"},
        {"F3DEX2_FIFO_2_08,data=0x800:0x2,text=0x1000:0x1", "expected \"text=<size>:<digest>\" but found \"data=0x800:0x2\""},
        {"F3DEX2_FIFO_2_08,text=4096:0x1,data=0x800:0x2", "the text segment \"text=4096:0x1\" is not <size>:<digest>"},
        {"F3DEX2_FIFO_2_08,text=0x1000:0x1,data=0x800", "the data segment \"data=0x800\" is not <size>:<digest>"},
        {"F3DEX2_FIFO_2_08,text=0x1000:0x1,data=0x800:0x2:0x3", "the data segment"},
        {"F3DEX2_FIFO_2_08,text=0x1000:0x1,data=0x800:0xG", "the data segment"},
        {"F3DEX2_FIFO_2_08,text=0x1000:0x1,data=0x800:0x1FFFFFFFFFFFFFFFF", "the data segment"},
        {"F3DEX2_FIFO_2_08,text=0x:0x1,data=0x800:0x2", "the text segment"},
        {"F3DEX2_FIFO_2_08,text=0x0:0x1,data=0x800:0x2", "the text segment's size 0x0 is not between 1 byte and"},
        {"F3DEX2_FIFO_2_08,text=0x1000:0x1,data=0x800001:0x2", "the data segment's size 0x800001 is not between"},
        {"F3DEX2_FIFO_2_08,text=0x1000:0x1,data=-0x800:0x2", "the data segment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ms::Microcode microcode;
        // A sentinel in the output: parse must leave it as it was on refusal, so a value that
        // fails partway, such as at the data segment, cannot leave a half-filled Microcode behind.
        microcode.build = "untouched";
        std::string error;
        EXPECT_FALSE(ms::parse(c.value, microcode, error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(microcode.build, "untouched") << "a refused value left a half-read microcode";
    }
}

// Console RAM with deterministic bytes in two segments, and the setting that names them.
struct PlantedMicrocode {
    // Offsets and sizes of the two planted segments. Both end well inside the 8 MiB RAM, for
    // example data at 0x18370 + 0x800 = 0x18B70.
    static constexpr uint32_t kText = 0x21C0, kData = 0x18370, kTextSize = 0x1000, kDataSize = 0x800;
    std::vector<uint8_t> ram = std::vector<uint8_t>(8 * 1024 * 1024, 0);
    PlantedMicrocode() {
        // Text byte i is i*7+3 kept to 8 bits, so i=40 gives 283, stored as 27. Text and data
        // follow different patterns, and neither is zero-filled like the rest of RAM.
        for (uint32_t i = 0; i < kTextSize; i++) ram[kText + i] = static_cast<uint8_t>(i * 7 + 3);
        for (uint32_t i = 0; i < kDataSize; i++) ram[kData + i] = static_cast<uint8_t>(i * 13 + 5);
    }
    // Formats the setting from XXH3 64-bit digests of the planted bytes, as 16 upper-case hex
    // digits, so the same parser reads it back. The buffer holds the build name and both segments.
    std::string setting(const char* build) const {
        char text[160];
        std::snprintf(text, sizeof text, "%s,text=0x%X:0x%016llX,data=0x%X:0x%016llX", build, kTextSize,
                      static_cast<unsigned long long>(XXH3_64bits(ram.data() + kText, kTextSize)), kDataSize,
                      static_cast<unsigned long long>(XXH3_64bits(ram.data() + kData, kDataSize)));
        return text;
    }
};

TEST(MicrocodeSetting, TheRegisteredSegmentsIdentifyTheNamedBuild) {
    PlantedMicrocode planted;
    Zentro::GBIManager before;
    // Before anything is registered, the planted bytes must match no built-in microcode. Otherwise
    // the later lookup would prove nothing about registration.
    EXPECT_EQ(before.getGBIForUCode(planted.ram.data(), planted.kText, planted.kData), nullptr)
        << "the planted bytes matched a built-in microcode";

    // Replaces the variable in this process's environment, where register_from_environment reads
    // it.
    ASSERT_EQ(setenv(ms::kVariable, planted.setting("F3DEX2_FIFO_2_08").c_str(), 1), 0);
    std::string error;
    ASSERT_TRUE(ms::register_from_environment(error)) << error;
    Zentro::GBIManager manager;
    const Zentro::GBI* gbi = manager.getGBIForUCode(planted.ram.data(), planted.kText, planted.kData);
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->ucode, static_cast<uint32_t>(Zentro::GBIUCode::F3DEX2));
    // Other bytes at the same place are still unknown.
    planted.ram[planted.kText + 5] ^= 1;
    // One flipped bit gives a different digest at the same offsets, so the lookup fails. A match
    // goes by the bytes' digest, not by their place in RAM.
    EXPECT_EQ(manager.getGBIForUCode(planted.ram.data(), planted.kText, planted.kData), nullptr);
}

TEST(MicrocodeSetting, UnsetOrEmptyRegistersNothing) {
    // Runs twice: once with the variable removed and once with it set empty. Both must succeed and
    // add no segment.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        // Counts are taken before each round and compared after it, so segments registered by
        // earlier tests do not affect the check.
        const size_t text = Zentro::gbiSegments(Zentro::GBISegmentKind::Text).size();
        const size_t data = Zentro::gbiSegments(Zentro::GBISegmentKind::Data).size();
        if (value == nullptr) {
            unsetenv(ms::kVariable);
        } else {
            setenv(ms::kVariable, value, 1);
        }
        std::string error;
        EXPECT_TRUE(ms::register_from_environment(error)) << error;
        EXPECT_EQ(Zentro::gbiSegments(Zentro::GBISegmentKind::Text).size(), text);
        EXPECT_EQ(Zentro::gbiSegments(Zentro::GBISegmentKind::Data).size(), data);
    }
}

TEST(MicrocodeSetting, ABadValueIsRefusedNamingTheVariableAndRegistersNothing) {
    const size_t text = Zentro::gbiSegments(Zentro::GBISegmentKind::Text).size();
    // Lacks the data segment, a value parse also refuses.
    ASSERT_EQ(setenv(ms::kVariable, "F3DEX2_FIFO_2_08,text=0x1000:0x1", 1), 0);
    std::string error;
    EXPECT_FALSE(ms::register_from_environment(error));
    // rfind at position 0 checks that the error begins with the variable's name and this wording.
    EXPECT_EQ(error.rfind("QUORIX_TEST_MICROCODE is not a microcode this program can register: ", 0), 0u) << error;
    // The refused value added no text segment.
    EXPECT_EQ(Zentro::gbiSegments(Zentro::GBISegmentKind::Text).size(), text);
}

} // namespace
