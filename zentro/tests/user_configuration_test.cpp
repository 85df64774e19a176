/*
 * Checks how ConfigurationJSON reads, validates and writes the user configuration record. One
 * parameterized test runs a table of JSON texts through the reader. It captures stderr, optionally
 * validates, and compares the result with a default record that each row's lambda adjusts. The
 * other tests cover the sample-count and graphics-API queries, clamping in validate, writing the
 * defaults against a stored file, writing out-of-range enumerations, a write-then-read round trip,
 * a failing stream, and the starting values of the emulator and enhancement records.
 */
#include "zentro/config/emulator_configuration.h"
#include "zentro/config/enhancement_configuration.h"
#include "zentro/config/user_configuration.h"

#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using Zentro::ConfigurationJSON;
using Zentro::UserConfiguration;
using UC = UserConfiguration;

// One table row. The name labels both the generated test and its failure output. `text` becomes
// the whole input stream. `result` is the value read must return. `printsError` means stderr must
// begin with "JSON parsing error: " and end in a newline; otherwise stderr must stay empty.
struct ReadCase {
    std::string name;
    std::string text;
    bool result;
    bool printsError;
    // The record the read must give (after validate when `validated`).
    std::function<void(UC&)> expect;
    bool validated = false;
};

// gtest finds this overload by argument-dependent lookup, so a failing row prints only its name
// instead of a byte dump of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ConfigurationFileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ConfigurationFileRead, GivesTheExpectedRecordAndResult) {
    const ReadCase& c = GetParam();
    UC read;
    read.developerMode = true; // must not survive an error
    std::istringstream stream(c.text);
    // Only the read call sits inside the capture, so the stderr checks see nothing but the
    // reader's own output.
    testing::internal::CaptureStderr();
    const bool result = ConfigurationJSON::read(read, stream);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    if (c.printsError) {
        // rfind starting at position 0 can only match at the start, so a result of 0 means the
        // text begins with the prefix.
        EXPECT_EQ(errors.rfind("JSON parsing error: ", 0), 0u) << errors;
        EXPECT_EQ(errors.back(), '\n');
    } else {
        EXPECT_EQ(errors, "");
    }
    // Only flagged rows validate. Both Metal rows use the same text: the unvalidated one keeps
    // Metal and the validated one ends as Automatic.
    if (c.validated) read.validate();
    // The expected record starts at the defaults, so every field a row does not set must equal its
    // default. On error rows this includes the developerMode that was set before the read.
    UC expected;
    c.expect(expected);
    EXPECT_EQ(read, expected);
}

// Leaves the expected record at the defaults. For NoConfigurationKey, a true result with default
// fields shows that read replaces the earlier developerMode even when nothing is parsed.
const auto noChange = [](UC&) {};

// Empty text, an array root, a non-object "configuration", a leading comment and any type mismatch
// (number for a flag, boolean or string for a number) make read return false and print an error.
// Enumeration strings or numbers outside the table read as the first value, D3D12. 2.7 truncates
// to 2. After validation, downsample 0→1 and 64→32, resolution multiplier -1→0 and 100→32, refresh
// target 5→10 and 5000→1000, and aspect 0→0.1 stored as a float and compared as a double. The
// final lambda names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigurationFileRead,
    testing::Values(
        ReadCase{"EmptyFile", "", false, true, noChange},
        ReadCase{"ArrayRoot", "[]", false, true, noChange},
        ReadCase{"NoConfigurationKey", "{\"other\": 1}", true, false, noChange},
        ReadCase{"OnlyAntialiasing", R"({"configuration": {"antialiasing": "MSAA4X"}})", true, false,
                 [](UC& c) { c.antialiasing = UC::Antialiasing::MSAA4X; }},
        ReadCase{"MetalReadsAsMetal", R"({"configuration": {"graphicsAPI": "Metal"}})", true, false,
                 [](UC& c) { c.graphicsAPI = UC::GraphicsAPI::Metal; }},
        ReadCase{"MetalValidatesToAutomatic", R"({"configuration": {"graphicsAPI": "Metal"}})", true, false,
                 [](UC& c) { c.graphicsAPI = UC::GraphicsAPI::Automatic; }, true},
        ReadCase{"UnknownApiStringIsFirstValue", R"({"configuration": {"graphicsAPI": "Glide"}})", true, false,
                 [](UC& c) { c.graphicsAPI = UC::GraphicsAPI::D3D12; }},
        ReadCase{"ApiNumberIsFirstValue", R"({"configuration": {"graphicsAPI": 5}})", true, false,
                 [](UC& c) { c.graphicsAPI = UC::GraphicsAPI::D3D12; }},
        ReadCase{"DownsampleZeroBecomesOne", R"({"configuration": {"downsampleMultiplier": 0}})", true, false,
                 [](UC& c) { c.downsampleMultiplier = 1; }, true},
        ReadCase{"DownsampleSixtyFourBecomesThirtyTwo", R"({"configuration": {"downsampleMultiplier": 64}})", true,
                 false, [](UC& c) { c.downsampleMultiplier = 32; }, true},
        ReadCase{"IntegerFieldCutsAFraction", R"({"configuration": {"downsampleMultiplier": 2.7}})", true, false,
                 [](UC& c) { c.downsampleMultiplier = 2; }},
        ReadCase{"ResolutionMultiplierBelowZero", R"({"configuration": {"resolutionMultiplier": -1.0}})", true, false,
                 [](UC& c) { c.resolutionMultiplier = 0.0; }, true},
        ReadCase{"ResolutionMultiplierAboveLimit", R"({"configuration": {"resolutionMultiplier": 100.0}})", true,
                 false, [](UC& c) { c.resolutionMultiplier = 32.0; }, true},
        ReadCase{"RefreshTargetFiveBecomesTen", R"({"configuration": {"refreshRateTarget": 5}})", true, false,
                 [](UC& c) { c.refreshRateTarget = 10; }, true},
        ReadCase{"RefreshTargetFiveThousandBecomesThousand", R"({"configuration": {"refreshRateTarget": 5000}})", true,
                 false, [](UC& c) { c.refreshRateTarget = 1000; }, true},
        ReadCase{"AspectTargetZeroBecomesTenth", R"({"configuration": {"aspectTarget": 0.0}})", true, false,
                 [](UC& c) { c.aspectTarget = 0.10000000149011612; }, true},
        ReadCase{"NumberForAFlagIsAnError", R"({"configuration": {"developerMode": true, "threePointFiltering": 1}})",
                 false, true, noChange},
        ReadCase{"BooleanForANumberIsAnError", R"({"configuration": {"refreshRateTarget": true}})", false, true,
                 noChange},
        ReadCase{"StringForANumberIsAnError", R"({"configuration": {"downsampleMultiplier": "2"}})", false, true,
                 noChange},
        ReadCase{"NonObjectConfigurationIsAnError", R"({"configuration": 3})", false, true, noChange},
        ReadCase{"CommentsAreNotAccepted", "// note\n{}", false, true, noChange}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(UserConfiguration, SampleCountsAndGraphicsApiQueries) {
    EXPECT_EQ(UC::msaaSampleCount(UC::Antialiasing::None), 1);
    EXPECT_EQ(UC::msaaSampleCount(UC::Antialiasing::MSAA2X), 2);
    EXPECT_EQ(UC::msaaSampleCount(UC::Antialiasing::MSAA4X), 4);
    EXPECT_EQ(UC::msaaSampleCount(UC::Antialiasing::MSAA8X), 8);
    // A value outside the enumeration, such as 9, falls back to one sample, as None does.
    EXPECT_EQ(UC::msaaSampleCount(static_cast<UC::Antialiasing>(9)), 1);
    UC c;
    c.antialiasing = UC::Antialiasing::MSAA4X;
    EXPECT_EQ(c.msaaSampleCount(), 4);

    // In this build only Vulkan and Automatic report as supported. Automatic resolves to Vulkan,
    // and resolving Metal returns Metal unchanged.
    EXPECT_FALSE(UC::isGraphicsAPISupported(UC::GraphicsAPI::D3D12));
    EXPECT_TRUE(UC::isGraphicsAPISupported(UC::GraphicsAPI::Vulkan));
    EXPECT_FALSE(UC::isGraphicsAPISupported(UC::GraphicsAPI::Metal));
    EXPECT_TRUE(UC::isGraphicsAPISupported(UC::GraphicsAPI::Automatic));
    EXPECT_EQ(UC::resolveGraphicsAPI(UC::GraphicsAPI::Automatic), UC::GraphicsAPI::Vulkan);
    EXPECT_EQ(UC::resolveGraphicsAPI(UC::GraphicsAPI::Metal), UC::GraphicsAPI::Metal);

    // Metal read from a file ends as Automatic after validation, which resolves to Vulkan.
    UC metal;
    std::istringstream stream(R"({"configuration": {"graphicsAPI": "Metal"}})");
    // ASSERT stops the test here, so validate and the resolve check never run on an unread record.
    ASSERT_TRUE(ConfigurationJSON::read(metal, stream));
    metal.validate();
    EXPECT_EQ(UC::resolveGraphicsAPI(metal.graphicsAPI), UC::GraphicsAPI::Vulkan);
}

TEST(UserConfiguration, ValidateClampsEnumerationsBothWays) {
    UC c;
    c.graphicsAPI = static_cast<UC::GraphicsAPI>(-4);
    c.resolution = static_cast<UC::Resolution>(7);
    c.displayBuffering = 5;
    c.hardwareResolve = static_cast<UC::HardwareResolve>(9);
    c.extAspectTarget = 1000.0;
    // Each out-of-range value is pulled back inside its range: resolution 7 to Manual,
    // displayBuffering 5 to 1, hardwareResolve 9 to Automatic and extAspectTarget 1000 to 100.
    c.validate();
    // -4 clamps to D3D12, which is unsupported and so becomes Automatic.
    EXPECT_EQ(c.graphicsAPI, UC::GraphicsAPI::Automatic);
    EXPECT_EQ(c.resolution, UC::Resolution::Manual);
    EXPECT_EQ(c.displayBuffering, 1);
    EXPECT_EQ(c.hardwareResolve, UC::HardwareResolve::Automatic);
    EXPECT_EQ(c.extAspectTarget, 100.0);
}

// The output must match the stored data file byte for byte. A change to any default, key name or
// indentation needs that file updated too.
TEST(UserConfiguration, WritingTheDefaultsGivesTheSortedFourSpaceText) {
    std::ostringstream out;
    ASSERT_TRUE(ConfigurationJSON::write(UC(), out));
    EXPECT_EQ(out.str(), zentro_test::readFile(std::string(ZENTRO_TEST_DATA) + "/default_configuration.json"));
}

// The output is parsed with nlohmann::json, so only the values are checked and the formatting does
// not matter. 7 and -1 lie outside their tables and are written as each table's first string.
TEST(UserConfiguration, ValuesOutsideATableAreWrittenAsItsFirstString) {
    UC c;
    c.hardwareResolve = static_cast<UC::HardwareResolve>(7);
    c.graphicsAPI = static_cast<UC::GraphicsAPI>(-1);
    std::ostringstream out;
    ASSERT_TRUE(ConfigurationJSON::write(c, out));
    const auto j = nlohmann::json::parse(out.str());
    EXPECT_EQ(j["configuration"]["hardwareResolve"], "Disabled");
    EXPECT_EQ(j["configuration"]["graphicsAPI"], "D3D12");
}

// One stringstream serves as both the write target and the read source, so the read starts at the
// written text. The equality check shows that a non-round double such as 2.3333333333333335
// survives the text form exactly.
TEST(UserConfiguration, WrittenRecordReadsBackEqual) {
    UC c;
    c.graphicsAPI = UC::GraphicsAPI::Vulkan;
    c.resolution = UC::Resolution::Manual;
    c.resolutionMultiplier = 3.25;
    c.aspectTarget = 2.3333333333333335;
    c.refreshRate = UC::RefreshRate::Manual;
    c.refreshRateTarget = 144;
    c.threePointFiltering = false;
    c.developerMode = true;
    std::stringstream file;
    ASSERT_TRUE(ConfigurationJSON::write(c, file));
    UC read;
    ASSERT_TRUE(ConfigurationJSON::read(read, file));
    EXPECT_EQ(read, c);
}

// With badbit already set, write must report failure rather than true.
TEST(UserConfiguration, WriteReportsABadStream) {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(ConfigurationJSON::write(UC(), out));
}

// Pins the starting values of the two in-memory records that no file is read into here.
TEST(RendererConfigurations, InMemoryRecordsStartFromTheirDefaults) {
    const Zentro::EmulatorConfiguration emulator;
    EXPECT_TRUE(emulator.ditherPostBlendNoise);
    EXPECT_FALSE(emulator.ditherPostBlendNoiseNegative);
    EXPECT_TRUE(emulator.framebufferRenderToRAM);
    EXPECT_TRUE(emulator.framebufferCopyWithGPU);
    const Zentro::EnhancementConfiguration enhancement;
    EXPECT_TRUE(enhancement.framebufferReinterpretFixULS);
    EXPECT_EQ(enhancement.presentationMode, Zentro::EnhancementConfiguration::PresentationMode::SkipBuffering);
    EXPECT_TRUE(enhancement.presentationRemoveBlackBorders);
    EXPECT_TRUE(enhancement.rectFixLRWithScissor);
    EXPECT_FALSE(enhancement.f3dexForceBranch);
    EXPECT_TRUE(enhancement.s2dexFixBilerpMismatch);
    EXPECT_TRUE(enhancement.s2dexFramebufferFastPath);
    EXPECT_FALSE(enhancement.texturesScaleLOD);
}

} // namespace
