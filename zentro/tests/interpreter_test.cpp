// The interpreter's walks, microcode identification and the bounds-checked console memory of a
// task, on synthetic lists in a synthetic 8 MiB RAM image.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "quorix_test/display_list_writer.h"
#include "zentro/interpreter/gbi.h"
#include "zentro/interpreter/interpreter.h"
#include "zentro/state/state.h"

namespace {

using namespace Zentro;
namespace dl = quorix_test::dl;

// The handlers are free functions, so they report through globals that each Task constructor
// clears.
std::vector<uint32_t> g_seen; // w0 of every command the test handlers saw
int g_resets = 0;
int g_interruptChecks = 0;

void record(State*, DisplayList** cursor) { g_seen.push_back((*cursor)->w0); }
// A null cursor is what stops the walk, as the first DisplayListWalk test shows.
void end(State*, DisplayList** cursor) {
    g_seen.push_back((*cursor)->w0);
    *cursor = nullptr;
}
// Stepping back one command means the walker's advance lands on the same command again. The list
// never ends, and only the command limit stops it.
void branchToSelf(State*, DisplayList** cursor) { *cursor -= 1; }
// Each pass pushes a return address and repeats the same command, so the stack grows until
// pushReturnAddress refuses. After that the cursor is left where it is.
void callSelf(State* state, DisplayList** cursor) {
    if (state->pushReturnAddress(*cursor)) {
        *cursor -= 1;
    }
}
void countReset(State*) { ++g_resets; }
void countInterrupt() { ++g_interruptChecks; }

// Fills `size` bytes at `address` with a pattern seeded by `seed` and returns the segment's
// digest as the database hashes it.
uint64_t plantSegment(uint8_t* rdram, uint32_t address, uint32_t size, uint32_t seed) {
    for (uint32_t i = 0; i < size; i += 4) {
        // The arithmetic wraps modulo 2^32, so each seed gives its own word sequence. For seed 1,
        // the word at i = 0 is 2654435761 and the word at i = 4 is that plus 162012.
        const uint32_t word = seed * 2654435761U + i * 40503U;
        std::memcpy(rdram + address + i, &word, 4);
    }
    // The digest covers the whole planted range, which is the value registered for the segment.
    return XXH3_64bits(rdram + address, size);
}

struct Task {
    // This is a zeroed image of the full console RAM size. The accessor and walk tests rely on its
    // last byte being kRDRAMSize - 1.
    std::vector<uint8_t> ram = std::vector<uint8_t>(State::kRDRAMSize, 0);
    uint32_t miIntr = 0;
    // State is built from ram and miIntr, so both must be declared above it. Members initialise in
    // declaration order.
    State state{ram.data(), &miIntr, countInterrupt};
    Interpreter interpreter;

    Task() {
        // The interpreter is set up on the state first, then handed to the state through External.
        // Together these give both sides their links before any load.
        interpreter.setup(&state);
        State::External external;
        external.interpreter = &interpreter;
        state.setup(external);
        g_seen.clear();
        g_resets = 0;
        g_interruptChecks = 0;
    }
    // This is a raw pointer into the image with no bounds check. Callers pass addresses they have
    // written to.
    DisplayList* at(uint32_t address) { return reinterpret_cast<DisplayList*>(ram.data() + address); }
};

// Registers a synthetic text and data segment for one build and plants them; each call uses
// fresh bytes so the rows of different tests never collide.
struct PlantedUCode {
    uint32_t text;
    uint32_t data;
};
PlantedUCode plantBuild(Task& task, const char* textRecord, const char* dataRecord, uint32_t seed) {
    // Segments are spaced 0x4000 apart by seed, so a 0x1000 text or 0x800 data never overlaps a
    // neighbour. For seed 1 the text is at 0x104000 and the data at 0x304000.
    const PlantedUCode at{0x100000 + seed * 0x4000, 0x300000 + seed * 0x4000};
    // The registered sizes, 0x1000 and 0x800, are exactly the planted lengths, so the digest taken
    // on load matches the one registered here.
    registerGBISegment(GBISegmentKind::Text, 0x1000,
                       plantSegment(task.ram.data(), at.text, 0x1000, seed), {findGBIInstance(textRecord)});
    registerGBISegment(GBISegmentKind::Data, 0x800,
                       plantSegment(task.ram.data(), at.data, 0x800, seed + 1000), {findGBIInstance(dataRecord)});
    return at;
}

TEST(GBIDatabase, HoldsEveryBuildAndTheKnownRowsSortedBySize) {
    // Each build name maps to one instance, and a name that is not in the database gives nullptr.
    Task task; // constructing the manager sorts the tables
    ASSERT_NE(findGBIInstance("F3DEX2_FIFO_2_08"), nullptr);
    EXPECT_EQ(findGBIInstance("F3DEX2_FIFO_2_08")->ucode, GBIUCode::F3DEX2);
    EXPECT_EQ(findGBIInstance("F3DEX2_FIFO_2_08_PL")->pointLighting, 1);
    EXPECT_EQ(findGBIInstance("F3DEX2_FIFO_2_04H")->flags.hVariant, 1);
    EXPECT_EQ(findGBIInstance("F3DLX2_FIFO_2_03_REJ")->flags.lxVariant, 1);
    EXPECT_EQ(findGBIInstance("F3DEX_NON_1_00")->flags.noN, 1);
    EXPECT_EQ(findGBIInstance("S2D")->ucode, GBIUCode::Unsupported);
    EXPECT_EQ(findGBIInstance("S2DEX2_FIFO_2_07")->name, "S2DEX2.fifo 2.07");
    EXPECT_EQ(findGBIInstance("NO_SUCH_BUILD"), nullptr);

    EXPECT_TRUE(textAndDataSegmentsSorted);
    for (GBISegmentKind kind : {GBISegmentKind::Text, GBISegmentKind::Data}) {
        const auto& list = gbiSegments(kind);
        // Each kind's rows must not shrink in size from one entry to the next.
        for (size_t i = 1; i < list.size(); ++i) {
            EXPECT_LE(list[i - 1].size, list[i].size);
        }
    }
    bool sawSharedText = false;
    for (const GBISegment& segment : gbiSegments(GBISegmentKind::Text)) {
        // One fixed text digest is expected once, with size 0x1400 and three builds sharing it.
        if (segment.hash == 0x34EAA6E921BCF1B2ULL) {
            sawSharedText = true;
            EXPECT_EQ(segment.size, 0x1400U);
            EXPECT_EQ(segment.instances.size(), 3U);
        }
    }
    EXPECT_TRUE(sawSharedText);
}

TEST(MicrocodeIdentification, SamePairHashesOnceAndRunsTheResetHookEveryTime) {
    Task task;
    const PlantedUCode ucode = plantBuild(task, "F3DEX2_FIFO_2_08", "F3DEX2_FIFO_2_08", 1);
    task.interpreter.loadUCodeGBI(ucode.text, ucode.data, true);
    ASSERT_NE(task.interpreter.hleGBI, nullptr);
    EXPECT_EQ(task.interpreter.hleGBI->ucode, uint32_t(GBIUCode::F3DEX2));
    // Replacing the hooks lets the test count resetFunction calls and leave the from-list hook
    // empty.
    task.interpreter.hleGBI->resetFunction = countReset;
    task.interpreter.hleGBI->resetFromLoadFunction = nullptr;

    // Same pair, then the pair with the low three bits and bits above 23 set: no new hashing.
    const struct {
        uint32_t text, data;
    } pairs[] = {{ucode.text, ucode.data},
                 {ucode.text | 7U, ucode.data | 5U},
                 {ucode.text | 0x0C000000U, ucode.data | 0x01000000U}};
    // Identification is cached on the masked pair: 8 MiB needs only 23 address bits, and the low
    // three bits are ignored. Each load with true still runs resetFunction, giving three resets.
    for (const auto& pair : pairs) {
        task.interpreter.loadUCodeGBI(pair.text, pair.data, true);
    }
    EXPECT_EQ(task.interpreter.gbiManager.identificationCount(), 1U);
    EXPECT_EQ(g_resets, 3);
    // A load from the list runs the other hook, which this table lacks.
    task.interpreter.loadUCodeGBI(ucode.text, ucode.data, false);
    // The false path runs only resetFromLoadFunction. It is null here, so nothing is counted.
    EXPECT_EQ(g_resets, 3);
}

TEST(MicrocodeIdentification, FailuresPrintTheirMessageAndSelectNothing) {
    Task task;
    const PlantedUCode f3dex2 = plantBuild(task, "F3DEX2_FIFO_2_08", "F3DEX2_FIFO_2_08", 2);
    const PlantedUCode s2dex2 = plantBuild(task, "S2DEX2_FIFO_2_05", "S2DEX2_FIFO_2_05", 3);
    const PlantedUCode unsupported = plantBuild(task, "S2D_FIFO", "S2D_FIFO", 4);

    testing::internal::CaptureStderr();
    // Each segment on its own is known, but the F3DEX2 text and the S2DEX2 data have no build in
    // common.
    task.interpreter.loadUCodeGBI(f3dex2.text, s2dex2.data, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to find a GBI that is shared between the text and data segment. Is the GBI database configured "
              "incorrectly?\n");
    EXPECT_EQ(task.interpreter.hleGBI, nullptr);

    testing::internal::CaptureStderr();
    // An unsupported family prints some message and selects no table.
    task.interpreter.loadUCodeGBI(unsupported.text, unsupported.data, true);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(task.interpreter.hleGBI, nullptr);

    // No match, with a build name in the data segment's console byte order.
    const uint32_t data = 0x600000;
    const std::string name = "RSP SW Version: F3DEX fifo 2.99 synthetic";
    for (size_t i = 0; i < name.size(); ++i) {
        // XOR 3 puts each byte at its console position inside its 32-bit word. For example,
        // name[0] lands at data + 0x43.
        task.ram[(data + 0x40 + i) ^ 3U] = uint8_t(name[i]);
    }
    // A newline byte follows the name. The expected output shows the name ending at one newline.
    task.ram[(data + 0x40 + name.size()) ^ 3U] = 0x0A;
    const uint16_t half414 = 0x0123, half380 = 0x0420;
    const uint32_t word410 = 0x1000;
    // The halves use XOR 2 for halfword order, while the word at 0x410 is stored as is. These
    // three values give the printed text size 0x1124 and data size 0x420.
    std::memcpy(&task.ram[(data + 0x414) ^ 2U], &half414, 2);
    std::memcpy(&task.ram[(data + 0x380) ^ 2U], &half380, 2);
    std::memcpy(&task.ram[data + 0x410], &word410, 4);
    testing::internal::CaptureStderr();
    // Nothing is planted at 0x500000, so no text row can match and only the data-side details are
    // printed.
    task.interpreter.loadUCodeGBI(0x500000, data, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n"
              "Detected name in data: " + name + "\nDetected text size is 0x1124\nEstimated data size is 0x420\n");
    EXPECT_EQ(task.interpreter.hleGBI, nullptr);

    // A data segment without "RSP" prints the first line only.
    testing::internal::CaptureStderr();
    // 0x680000 holds only zeros, so there is no name to find.
    task.interpreter.loadUCodeGBI(0x500000, 0x680000, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");

    // A good pair afterwards selects its table again.
    task.interpreter.loadUCodeGBI(f3dex2.text, f3dex2.data, true);
    ASSERT_NE(task.interpreter.hleGBI, nullptr);
    EXPECT_EQ(task.interpreter.hleGBI->ucode, uint32_t(GBIUCode::F3DEX2));
}

TEST(MicrocodeIdentification, BuildsOfOneFamilyShareATableAndSetItsFlags) {
    Task task;
    const PlantedUCode plain = plantBuild(task, "F3DEX2_FIFO_2_08", "F3DEX2_FIFO_2_08", 5);
    const PlantedUCode hBuild = plantBuild(task, "F3DEX2_FIFO_2_04H", "F3DEX2_FIFO_2_04H", 6);
    const PlantedUCode sprite = plantBuild(task, "S2DEX2_FIFO_2_08", "S2DEX2_FIFO_2_08", 7);
    task.interpreter.loadUCodeGBI(plain.text, plain.data, true);
    // The plain F3DEX2 build leaves hVariant at 0 on the family's table.
    GBI* first = task.interpreter.hleGBI;
    EXPECT_EQ(first->flags.hVariant, 0);
    task.interpreter.loadUCodeGBI(hBuild.text, hBuild.data, true);
    // The H build selects the same table pointer and sets hVariant on it. The flags therefore
    // belong to the shared table, not to each load.
    EXPECT_EQ(task.interpreter.hleGBI, first);
    EXPECT_EQ(first->flags.hVariant, 1);
    task.interpreter.loadUCodeGBI(sprite.text, sprite.data, true);
    EXPECT_NE(task.interpreter.hleGBI, first);
    EXPECT_EQ(task.interpreter.hleGBI->ucode, uint32_t(GBIUCode::S2DEX2));
    // Repeated calls return the same RDP table.
    EXPECT_EQ(task.interpreter.gbiManager.getGBIForRDP(), task.interpreter.gbiManager.getGBIForRDP());
    EXPECT_EQ(task.interpreter.gbiManager.getGBIForRDP()->ucode, uint32_t(GBIUCode::RDP));
}

// One build of every microcode family, identified from its planted segments: the family's table
// is selected with the build's flags and point lighting, and the family's end-of-list command.
TEST(MicrocodeIdentification, EveryFamilyIsIdentifiedWithItsBuildsFlags) {
    const struct {
        const char* record;
        GBIUCode family;
        GBIFlags flags;
        uint8_t pointLighting;
        uint8_t endOpcode;
    } rows[] = {
        {"F3D_SDK_E", GBIUCode::F3D, {0, 0, 0, 0}, 0, 0xB8},
        {"F3D_GOLDEN", GBIUCode::F3DGOLDEN, {0, 0, 0, 0}, 0, 0xB8},
        {"F3D_PD", GBIUCode::F3DPD, {0, 0, 0, 0}, 0, 0xB8},
        {"F3D_WAVE", GBIUCode::F3DWAVE, {0, 0, 0, 0}, 0, 0xB8},
        {"F3DLX_1_21_REJ", GBIUCode::F3DEX, {1, 0, 1, 0}, 0, 0xB8},
        {"F3DEX2_FIFO_2_04H", GBIUCode::F3DEX2, {0, 0, 0, 1}, 0, 0xDF},
        {"F3DZEX2_NON_FIFO_2_08I", GBIUCode::F3DZEX2, {0, 1, 0, 0}, 1, 0xDF},
        {"L3DEX2_FIFO_2_08", GBIUCode::L3DEX2, {0, 0, 0, 0}, 0, 0xDF},
        {"S2DEX_1_07", GBIUCode::S2DEX, {0, 0, 0, 0}, 0, 0xB8},
        {"S2DEX2_FIFO_2_05", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0, 0xDF},
    };
    // The seeds start at 20, so these rows' bytes and digests differ from the other tests' seeds
    // (1 to 7, 10 upwards, 90 and 91).
    uint32_t seed = 20;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.record);
        Task task;
        const PlantedUCode ucode = plantBuild(task, row.record, row.record, seed++);
        task.interpreter.loadUCodeGBI(ucode.text, ucode.data, true);
        ASSERT_NE(task.interpreter.hleGBI, nullptr);
        const GBI& gbi = *task.interpreter.hleGBI;
        EXPECT_EQ(gbi.ucode, uint32_t(row.family));
        EXPECT_EQ(gbi.flags.lxVariant, row.flags.lxVariant);
        EXPECT_EQ(gbi.flags.noN, row.flags.noN);
        EXPECT_EQ(gbi.flags.rejVariant, row.flags.rejVariant);
        EXPECT_EQ(gbi.flags.hVariant, row.flags.hVariant);
        EXPECT_EQ(gbi.pointLighting, row.pointLighting);
        // Every family's map must hold a handler for its end opcode: 0xB8 in the first rows, 0xDF
        // in the 2 builds and S2DEX2.
        EXPECT_NE(gbi.map[row.endOpcode], nullptr);
    }
}

// A microcode whose text lies closer to the end of RAM than the largest database entry is long
// is still identified by the entries that fit; one that runs past the end is not read.
TEST(MicrocodeIdentification, SegmentsNearTheEndOfRAMAreIdentified) {
    uint32_t largestText = 0;
    for (const GBISegment& segment : gbiSegments(GBISegmentKind::Text)) {
        largestText = std::max(largestText, segment.size);
    }
    // Some entry must be longer than the 0x1000 bytes left after the text. Otherwise the test
    // would not exercise entries that overrun the image.
    ASSERT_GT(largestText, 0x1000U);
    Task task;
    // The text fills the last 0x1000 bytes. The 0x800 data ends exactly where the text begins.
    const uint32_t text = State::kRDRAMSize - 0x1000, data = State::kRDRAMSize - 0x1800;
    registerGBISegment(GBISegmentKind::Text, 0x1000, plantSegment(task.ram.data(), text, 0x1000, 90),
                       {findGBIInstance("F3DEX2_FIFO_2_08")});
    registerGBISegment(GBISegmentKind::Data, 0x800, plantSegment(task.ram.data(), data, 0x800, 91),
                       {findGBIInstance("F3DEX2_FIFO_2_08")});
    task.interpreter.loadUCodeGBI(text, data, true);
    ASSERT_NE(task.interpreter.hleGBI, nullptr);
    EXPECT_EQ(task.interpreter.hleGBI->ucode, uint32_t(GBIUCode::F3DEX2));

    // Sixteen bytes before the end nothing fits: no build, and nothing is read past the image.
    Task other;
    other.interpreter.loadUCodeGBI(State::kRDRAMSize - 0x10, data, true);
    EXPECT_EQ(other.interpreter.hleGBI, nullptr);
}

// A task whose table holds the test's handlers: 0xDF ends, 0x10 and 0x64 record.
struct WalkingTask : Task {
    WalkingTask() {
        // The static counter gives each WalkingTask a new seed (10, 11, ...), so its planted bytes
        // differ from every earlier instance.
        const PlantedUCode ucode = plantBuild(*this, "F3DEX2_FIFO_2_08", "F3DEX2_FIFO_2_08", 10 + next++);
        interpreter.loadUCodeGBI(ucode.text, ucode.data, true);
        table = interpreter.hleGBI;
        // Clearing the map leaves only the three handlers below, so any other opcode has no
        // handler.
        std::fill(std::begin(table->map), std::end(table->map), nullptr);
        table->map[0xDF] = end;
        table->map[0x10] = record;
        table->map[0x64] = record;
    }
    GBI* table = nullptr;
    static inline uint32_t next = 0;
};

TEST(DisplayListWalk, SkipsCommandsWithoutHandlerAndStopsWhenTheCursorIsCleared) {
    WalkingTask task;
    dl::Writer(task.ram.data(), 0x1000).put({dl::op(0x10, 1), dl::op(0x42, 2), dl::op(0x10, 3), dl::f3dex2::endDl(),
                                              dl::op(0x10, 4)});
    task.interpreter.processDisplayLists(0x1000, task.at(0x1000));
    // 0x42 has no handler and is skipped. The command after the end never runs because the cursor
    // was cleared.
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{0x10000001, 0x10000003, 0xDF000000}));
    EXPECT_EQ(task.state.currentListAddress, 0x1000U);
    // The counter goes up once per processDisplayLists call, not per command.
    EXPECT_EQ(task.state.currentListCounter, 1U);

    // A list that starts with its end runs exactly one handler.
    g_seen.clear();
    dl::Writer(task.ram.data(), 0x2000).put(dl::f3dex2::endDl());
    task.interpreter.processDisplayLists(0x2000, task.at(0x2000));
    EXPECT_EQ(g_seen.size(), 1U);
    EXPECT_EQ(task.state.currentListCounter, 2U);
}

TEST(DisplayListWalk, ExtendedOpcodeWinsOverTheFamilyTable) {
    WalkingTask task;
    task.interpreter.extendedFunction = end; // the extended dispatcher's place
    // Enabling the extended GBI with 0x64 records that opcode on the interpreter.
    task.state.enableExtendedGBI(0x64);
    EXPECT_EQ(task.interpreter.extendedOpcode, 0x64);
    dl::Writer(task.ram.data(), 0x1000).put({dl::op(0x64, 7), dl::op(0x10, 8), dl::f3dex2::endDl()});
    task.interpreter.processDisplayLists(0x1000, task.at(0x1000));
    // The family's recorder at 0x64 never ran: the extended handler ended the list.
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{0x64000007}));

    task.state.disableExtendedGBI();
    g_seen.clear();
    task.interpreter.processDisplayLists(0x1000, task.at(0x1000));
    // Once the extended GBI is disabled, 0x64 goes back to the family's recorder and the list runs
    // to its end.
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{0x64000007, 0x10000008, 0xDF000000}));
}

TEST(DisplayListWalk, WithoutAMicrocodeCountsTheListAndRunsNothing) {
    Task task;
    dl::Writer(task.ram.data(), 0x1000).put(dl::f3dex2::endDl());
    task.interpreter.processDisplayLists(0x1000, task.at(0x1000));
    // With no table selected, no handler runs, yet the list is still counted.
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(task.state.currentListCounter, 1U);
}

TEST(DisplayListWalk, RunawayListsEndWithOneLineAndTheDPCompletion) {
    const struct {
        const char* name;
        GBIFunction handler;
        const char* line;
    } cases[] = {
        {"branch to itself", branchToSelf,
         "Display list at 0x001000 ran more commands than a frame can hold; the task's lists end here.\n"},
        {"call itself", callSelf, "Display list at 0x001000 nested its calls too deep; the task's lists end here.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkingTask task;
        task.table->map[0x20] = c.handler;
        // The list holds a single 0x20 command at 0x1000, which is the address both messages
        // print.
        dl::Writer(task.ram.data(), 0x1000).put(dl::op(0x20));
        testing::internal::CaptureStderr();
        task.interpreter.processDisplayLists(0x1000, task.at(0x1000));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        // Ending a runaway list still sets bit 0x20 of miIntr and calls the interrupt hook exactly
        // once.
        EXPECT_EQ(task.miIntr & 0x20U, 0x20U);
        EXPECT_EQ(g_interruptChecks, 1);
        // The return stack is empty after the abort, including after the callSelf case filled it.
        EXPECT_TRUE(task.state.returnAddresses.empty());
    }
}

TEST(DisplayListWalk, ListRunningOffTheImageEnds) {
    WalkingTask task;
    // The last 16 bytes hold two commands, and neither is an end. The walk runs both, then reaches
    // 0x800000 and stops with the message naming the list's start.
    const uint32_t last = State::kRDRAMSize - 16;
    dl::Writer(task.ram.data(), last).put({dl::op(0x10, 1), dl::op(0x10, 2)});
    testing::internal::CaptureStderr();
    task.interpreter.processDisplayLists(last, task.at(last));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Display list at 0x7FFFF0 ran past the end of console memory; the task's lists end here.\n");
    EXPECT_EQ(g_seen.size(), 2U);
}

std::vector<uint32_t> g_triangles;
void recordTriangle(State*, DisplayList** cursor) {
    // The marker sits in the low word of the first 64-bit word; the last word must be there too.
    g_triangles.push_back((*cursor)->w1);
    // Word 21 is the 22nd and last 64-bit word, so this reads the marker planted there.
    g_triangles.push_back((*cursor)[21].w0);
}

TEST(RawStreamWalk, CarriesACutCommandOverToTheNextStream) {
    Task task;
    GBI* rdpTable = task.interpreter.gbiManager.getGBIForRDP();
    // 0x0F gets the triangle recorder and 0x27 the plain recorder, so the two syncs show up in
    // g_seen.
    rdpTable->map[0x0F] = recordTriangle;
    rdpTable->map[0x27] = record;
    task.state.rdp->setGBI(rdpTable);
    g_triangles.clear();

    std::vector<uint64_t> triangle = dl::rdp::triangle(0x0F, 0xABCD);
    ASSERT_EQ(triangle.size(), 22U);
    // The marker goes in the high half of the last word, which is where the recorder's w0 read
    // finds it.
    triangle[21] = uint64_t(0x5151) << 32;
    dl::Writer writer(task.ram.data(), 0x4000);
    writer.raw({dl::rdp::pipeSync()});
    for (uint64_t word : triangle) {
        writer.raw({word});
    }
    writer.raw({dl::rdp::pipeSync()});

    // First stream: the sync and 10 of the triangle's 22 words; then 5 more; then the rest.
    task.interpreter.processRDPLists(0x4000, task.at(0x4000), task.at(0x4000 + 8 * 11));
    EXPECT_TRUE(g_triangles.empty());
    EXPECT_EQ(task.state.rdp->carryOverFilled, 80U);
    EXPECT_EQ(task.state.rdp->carryOverMissing, 96U);
    // Five more words, 40 bytes, take the missing count from 96 to 56.
    task.interpreter.processRDPLists(0x4058, task.at(0x4058), task.at(0x4058 + 8 * 5));
    EXPECT_TRUE(g_triangles.empty());
    EXPECT_EQ(task.state.rdp->carryOverMissing, 56U);
    // The last stream supplies the remaining 7 triangle words and the closing sync. The triangle
    // then runs once, complete with its marker.
    task.interpreter.processRDPLists(0x4080, task.at(0x4080), task.at(writer.address()));
    EXPECT_EQ(g_triangles, (std::vector<uint32_t>{0xABCD, 0x5151}));
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{0x27000000, 0x27000000}));
    EXPECT_EQ(task.state.rdp->carryOverMissing, 0U);

    // An empty stream runs nothing but counts as a list.
    const uint64_t lists = task.state.currentListCounter;
    task.interpreter.processRDPLists(0x4000, task.at(0x4000), task.at(0x4000));
    EXPECT_EQ(task.state.currentListCounter, lists + 1);
    EXPECT_EQ(g_triangles.size(), 2U);
}

TEST(RawStreamWalk, CommandLengthsFollowTheTriangleBits) {
    Task task;
    const struct {
        uint32_t id, words;
    } cases[] = {{0x08, 4}, {0x09, 6}, {0x0A, 12}, {0x0C, 12}, {0x0E, 20}, {0x0F, 22},
                 {0x24, 2}, {0x25, 2}, {0x27, 1}, {0x29, 1}, {0x3F, 1}};
    for (const auto& c : cases) {
        // The triangle lengths follow the id bits: a base of 4 words, bit 0 adds 2, and bits 1 and
        // 2 add 8 each. For example, 0x0F = 4 + 2 + 8 + 8 = 22. The other ids listed take 2 or 1
        // words.
        EXPECT_EQ(task.state.rdp->commandWordLength(c.id), c.words) << c.id;
    }
}

TEST(ConsoleMemory, AccessPastTheImageReadsZerosAndDropsWrites) {
    Task task;
    // The last image byte is marked so the straddling read below can show what came from inside
    // the image.
    task.ram[State::kRDRAMSize - 1] = 0x77;
    EXPECT_EQ(task.state.fromRDRAM(State::kRDRAMSize - 8, 8), task.ram.data() + State::kRDRAMSize - 8);
    EXPECT_EQ(task.state.outOfImageAccesses(), 0U);

    testing::internal::CaptureStderr();
    // This range straddles the end, so it gets a message and a pointer to zeros outside the image
    // rather than into ram.
    uint8_t* outside = task.state.fromRDRAM(State::kRDRAMSize - 4, 16);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(task.state.inImage(outside, 16));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(outside[i], 0);
    }
    outside[0] = 0x55; // lost: the next access sees zeros again
    // An address far beyond the image is handled the same way. The two bad accesses are counted.
    EXPECT_EQ(task.state.fromRDRAM(0x0FFFFFF0U, 16)[0], 0);
    EXPECT_EQ(task.state.outOfImageAccesses(), 2U);

    uint8_t read[8];
    std::memset(read, 0xEE, sizeof(read));
    testing::internal::CaptureStderr();
    // The read copies the one in-range byte, 0x77, and fills the other seven with zeros.
    task.state.readRDRAM(State::kRDRAMSize - 1, read, 8);
    const uint8_t written[4] = {1, 2, 3, 4};
    // The write keeps the two bytes that fit, 1 and 2, and drops 3 and 4.
    task.state.writeRDRAM(State::kRDRAMSize - 2, written, 4);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read[0], 0x77);
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(read[i], 0);
    }
    EXPECT_EQ(task.ram[State::kRDRAMSize - 2], 1);
    EXPECT_EQ(task.ram[State::kRDRAMSize - 1], 2);
    EXPECT_EQ(task.state.outOfImageAccesses(), 4U);
}

TEST(StateSettings, ExtendedSettingsReturnToTheirDefaults) {
    Task task;
    // Both values are stored divided by four: -4 becomes -1.0 and 6 becomes 1.5.
    task.state.setTexcoordWrapPoint(-4, 6);
    EXPECT_FLOAT_EQ(task.state.extended.texcoordWrapPoint[0], -1.0f);
    EXPECT_FLOAT_EQ(task.state.extended.texcoordWrapPoint[1], 1.5f);
    task.state.setRefreshRate(30);
    task.state.setRenderToRAM(0);
    task.state.setExtendedRDRAM(true);
    // clearExtended puts back each setting changed above and also leaves the return-address stack
    // empty.
    task.state.clearExtended();
    EXPECT_FLOAT_EQ(task.state.extended.texcoordWrapPoint[0], 8092.0f);
    EXPECT_EQ(task.state.extended.refreshRate, 0xFFFF);
    EXPECT_EQ(task.state.extended.renderToRAM, 0xFF);
    EXPECT_FALSE(task.state.extended.extendedRDRAM);
    // Popping an empty stack gives nullptr rather than failing.
    EXPECT_EQ(task.state.popReturnAddress(), nullptr);
    EXPECT_TRUE(task.state.returnAddresses.empty());
}

} // namespace
