// The audio microcode's task frame and its data commands: how the command list is fetched and
// dispatched, what an entry without a routine does, and the byte-exact effects of the zero,
// copy, transfer, table, gain and loop-state commands on dmem and console RAM.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>

#include "audio_task_fixture.h"
#include "tessaline/rsp.h"

namespace audio_test {
namespace {

using testing::HasSubstr;

// Each command stores its marker as the loop-state address, so dmem 0x00E tells which ran last.
Cmd marker(uint32_t value) { return cmd(kOpSetLoopState, 0, value); }
uint32_t last_marker() { return dm_u32(0x00E); }

class AudioFrame : public AudioTaskTest {};

TEST_F(AudioFrame, ListOf320BytesIsFetchedInOneChunkAnd328InTwo) {
    std::vector<Cmd> list;
    for (uint32_t i = 1; i <= 42; i++) list.push_back(marker(i));
    place_list(list);
    // Bytes after the command buffer must not be taken for commands.
    dm_set_u32(0x3F0, 0xAAAAAAAA);

    set_task(kList, 320);
    ASSERT_EQ(run_planted(), 1);
    EXPECT_EQ(last_marker(), 40u);
    EXPECT_EQ(dm_u32(0x2B0 + 4), 1u) << "the chunk starts with the first command";
    EXPECT_EQ(dm_u32(0x3E8 + 4), 40u) << "and ends with the 40th";
    EXPECT_EQ(dm_u32(0x3F0), 0xAAAAAAAAu);

    set_task(kList, 328);
    ASSERT_EQ(run_planted(), 1);
    EXPECT_EQ(last_marker(), 41u);
    EXPECT_EQ(dm_u32(0x2B0 + 4), 41u) << "the second chunk is the 41st command alone";
    EXPECT_EQ(dm_u32(0x2B8 + 4), 2u) << "the rest of the buffer still holds the first chunk";
    EXPECT_EQ(dm_u32(0x3F0), 0xAAAAAAAAu);
}

TEST_F(AudioFrame, ListAddressOffAMultipleOf8IsReadFromTheAddressBelow) {
    ram.set_words(kList, {(kOpSetLoopState << 24), 0xA, (kOpSetLoopState << 24), 0xB});
    set_task(kList + 5, 8);
    ASSERT_EQ(run_planted(), 1);
    EXPECT_EQ(last_marker(), 0xAu);
}

TEST_F(AudioFrame, EmptyListRunsNothingAndFinishes) {
    set_task(kList, 0);
    const auto before = dm_snapshot();
    EXPECT_EQ(run_planted(), 1);
    EXPECT_EQ(dm_snapshot(), before);
}

TEST_F(AudioFrame, EntryNamingNoRoutineEndsWithExit3AfterBothMessages) {
    set_table_entry(kOpNop, 0x1ABC);
    testing::internal::CaptureStderr();
    const int result = run({marker(7), cmd(kOpNop, 0x123456, 0xCAFEF00D), marker(8)});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 3);
    EXPECT_EQ(last_marker(), 7u) << "commands before it ran, none after it";
    EXPECT_THAT(err, HasSubstr("Unhandled jump target 0x1ABC in microcode quorixAspMain, coming from [n_aspMain.cpp:"));
    EXPECT_THAT(err, HasSubstr("Register dump: r0  = 00000000 r1  = "));
    EXPECT_THAT(err, HasSubstr("r24 = 00000FA0 r25 = CAFEF00D r26 = 00123456"));
    // After fetching the second of three commands: 8 bytes left, list address past it, cursor on it.
    EXPECT_THAT(err, HasSubstr("r27 = 00000008 r28 = 80200010 r29 = 000002B8 r30 = 00000010"));
    EXPECT_LT(err.find("Unhandled jump target"), err.find("Register dump"));
}

TEST_F(AudioFrame, EntryIsSelectedByItsLow12BitsAndPrintedAsRead) {
    // 0x019C selects the zero-fill at 0x119C.
    set_table_entry(kOpNop, 0x019C);
    dm_set_u32(kBufferBase, 0xFFFFFFFF);
    ASSERT_EQ(run({cmd(kOpNop, 0, 16)}), 1);
    EXPECT_EQ(dm_u32(kBufferBase), 0u);

    // A negative entry is printed sign-extended.
    set_table_entry(kOpNop, 0x9ABC);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({cmd(kOpNop, 0, 0)}), 3);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Unhandled jump target 0xFFFF9ABC"));
}

// Entries naming the frame's own continuation points used to fetch the same command forever.
TEST_F(AudioFrame, EntryNamingAContinuationPointEndsAsAnUnhandledTarget) {
    for (uint16_t entry : {0x10B8, 0x1104, 0x1144, 0x11F4, 0x1234, 0x1264, 0x1640, 0x1A4C, 0x1A98, 0x1C6C}) {
        SCOPED_TRACE(entry);
        SetUp();
        set_table_entry(kOpNop, entry);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run({marker(1), cmd(kOpNop, 0, 0), marker(2)}), 3);
        char expected[64];
        std::snprintf(expected, sizeof expected, "Unhandled jump target 0x%04X", entry);
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(expected));
        EXPECT_EQ(last_marker(), 1u);
    }
}

// The no-op at 0x10EC counts its 8 bytes like the one at 0x17D4; it used to leave the chunk one
// command longer, which then ran the bytes after the list.
TEST_F(AudioFrame, BothNoOpEntriesCountTheirEightBytes) {
    for (uint16_t entry : {kNopEntry, kNopEntryToo}) {
        SCOPED_TRACE(entry);
        SetUp();
        set_table_entry(kOpNop, entry);
        // What a longer chunk would run next: a marker left in the command buffer.
        dm_set_u32(0x2C0, kOpSetLoopState << 24);
        dm_set_u32(0x2C4, 0xBAD);
        ASSERT_EQ(run({cmd(kOpNop, 0, 0), marker(5)}), 1);
        EXPECT_EQ(last_marker(), 5u);
    }
}

TEST_F(AudioFrame, RunsThroughTheTaskRunnerWithTheTaskRecordAndDataLoaded) {
    // Task data in console RAM (routine table and constants), as the ROM's audio task carries it.
    const auto planted = dm_snapshot();
    constexpr uint32_t kTaskData = 0x80300000, kTask = 0x80310000;
    for (uint32_t a = 0; a < 0xF80; a++) ram.set_byte(kTaskData + a, planted[a]);
    std::memset(dmem, 0, sizeof(dmem));
    place_list({cmd(kOpZero, 0x100, 0), marker(0x123456)});

    OSTask* task = mivora::host_ptr<OSTask>(ram, kTask);
    *task = OSTask{};
    task->type = M_AUDTASK;
    task->ucode = kAudioMicrocode;
    task->ucode_data = kTaskData;
    task->data_ptr = kList;
    task->data_size = 16;
    mivora::rsp::set_callbacks({[](const OSTask* t) -> mivora::rsp::microcode_t {
        return t->data_size != 0 ? quorixAspMain : nullptr;
    }});
    dm_set_u32(kBufferBase + 0x100, 0x55555555);
    EXPECT_TRUE(mivora::rsp::run_task(ram, task));
    EXPECT_EQ(last_marker(), 0x123456u);
    EXPECT_EQ(dm_u32(kBufferBase + 0x100), 0u);
    mivora::rsp::set_callbacks({});
}

// CMD_POLE_FILTER has no routine: it takes its 8 bytes, changes nothing and is noted once per
// run of the program instead of ending it.
TEST_F(AudioFrame, PoleFilterIsSkippedWithOneLogLine) {
    constexpr const char* kNotice = "The audio microcode has no pole filter routine; filtered effects play unfiltered\n";
    const auto exactly_one_notice = testing::Truly([&](const std::string& err) {
        const size_t first = err.find(kNotice);
        return first != std::string::npos && err.find(kNotice, first + 1) == std::string::npos;
    });
    EXPECT_EXIT(
        {
            int bad = 0;
            for (int task = 0; task < 2; task++) {
                place_list({cmd(kOpPoleFilter, 0x00FF7FFF, 0xFF123456), cmd(kOpPoleFilter, 0, 0x200000)});
                const auto before = dm_snapshot();
                if (run_planted() != 1) bad |= 1;
                if (!changed_outside_command_buffer(before).empty()) bad |= 2;
            }
            place_list({cmd(kOpPoleFilter, 0, 0), marker(9)});
            if (run_planted() != 1 || last_marker() != 9) bad |= 4;
            std::_Exit(bad);
        },
        testing::ExitedWithCode(0), exactly_one_notice);
}

class AudioDataCommands : public AudioTaskTest {};

TEST_F(AudioDataCommands, DmaInMovesExactlyTheBytesFromTheMultipleOf8Below) {
    constexpr uint32_t kSource = 0x80250005;
    for (uint32_t i = 0; i < 24; i++) ram.set_byte(0x80250000 + i, static_cast<uint8_t>(0x40 + i));
    for (uint32_t a = 0x5E0; a < 0x610; a++) dm_set_u8(a, 0xEE);
    ASSERT_EQ(run({cmd(kOpDmaIn, (11 << 12) | 0x101, kSource & 0xFFFFFF)}), 1);
    for (uint32_t a = 0x5E0; a < 0x610; a++) {
        const uint8_t expected = (a >= 0x5F1 && a <= 0x5FB) ? static_cast<uint8_t>(0x40 + (a - 0x5F1)) : 0xEE;
        EXPECT_EQ(dm_u8(a), expected) << std::hex << a;
    }
}

TEST_F(AudioDataCommands, TransfersWrapRoundTheEndOfDmem) {
    for (uint32_t i = 0; i < 32; i++) ram.set_byte(0x80250000 + i, static_cast<uint8_t>(i + 1));
    // 0x4F0 + 0xB08 = 0xFF8: 8 bytes up to the end, the rest from address 0.
    ASSERT_EQ(run({cmd(kOpDmaIn, (16 << 12) | 0xB08, 0x250000), cmd(kOpDmaOut, (16 << 12) | 0xB08, 0x260000)}), 1);
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(dm_u8((0xFF8 + i) & 0xFFF), i + 1) << i;
        EXPECT_EQ(ram.byte(0x80260000 + i), i + 1) << i;
    }
}

TEST_F(AudioDataCommands, DmaOutCopiesToTheMultipleOf8BelowAndCount0WritesNothing) {
    for (uint32_t i = 0; i < 16; i++) dm_set_u8(kBufferBase + 0x43 + i, static_cast<uint8_t>(0x90 + i));
    for (uint32_t i = 0; i < 32; i++) ram.set_byte(0x80270000 + i, 0x11);
    ASSERT_EQ(run({cmd(kOpDmaOut, (0 << 12) | 0x43, 0x270008), cmd(kOpDmaOut, (5 << 12) | 0x43, 0x27000F)}), 1);
    for (uint32_t i = 0; i < 32; i++) {
        const uint8_t expected = (i >= 8 && i < 13) ? static_cast<uint8_t>(0x90 + i - 8) : 0x11;
        EXPECT_EQ(ram.byte(0x80270000 + i), expected) << i;
    }
}

TEST_F(AudioDataCommands, LoadTableCopiesCountBytesToTheTableArea) {
    for (uint32_t i = 0; i < 64; i++) ram.set_byte(0x80280000 + i, static_cast<uint8_t>(i ^ 0x5A));
    dm_set_u8(0x3F0 + 40, 0x77);
    ASSERT_EQ(run({cmd(kOpLoadTable, 40, 0x280003)}), 1);
    for (uint32_t i = 0; i < 40; i++) EXPECT_EQ(dm_u8(0x3F0 + i), i ^ 0x5A) << i;
    EXPECT_EQ(dm_u8(0x3F0 + 40), 0x77);
}

struct BlockCase {
    uint32_t offset;
    uint32_t count;
    uint32_t cleared;
};

TEST_F(AudioDataCommands, ZeroClearsWholeSixteenByteStepsAtLeastOnce) {
    for (const BlockCase c : {BlockCase{0x100, 0, 16}, BlockCase{0x100, 1, 16}, BlockCase{0x100, 16, 16},
                              BlockCase{0x100, 17, 32}, BlockCase{0x103, 40, 48}, BlockCase{0xB08, 32, 32}}) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
        SetUp();
        const uint32_t start = kBufferBase + c.offset;
        // Guard bytes around the range, clear of the routine table and the list's address and
        // length when the range wraps.
        const auto guard = [](uint32_t a) { return (a & 0xFFF) >= 0x20 && ((a & 0xFFF) < 0xFF0 || (a & 0xFFF) >= 0xFF8); };
        place_list({cmd(kOpZero, c.offset, c.count)});
        for (uint32_t a = start - 8; a < start + c.cleared + 8; a++) {
            if (guard(a)) dm_set_u8(a, 0xCC);
        }
        ASSERT_EQ(run_planted(), 1);
        for (uint32_t a = start - 8; a < start + c.cleared + 8; a++) {
            const bool inside = a >= start && a < start + c.cleared;
            if (inside || guard(a)) {
                EXPECT_EQ(dm_u8(a), inside ? 0 : 0xCC) << std::hex << (a & 0xFFF);
            }
        }
    }
}

TEST_F(AudioDataCommands, CopyStepsForwardSixteenBytesAtATime) {
    // 8-byte groups A B C D E at offsets 0-39.
    for (uint32_t g = 0; g < 5; g++)
        for (uint32_t k = 0; k < 8; k++) dm_set_u8(kBufferBase + 8 * g + k, static_cast<uint8_t>(0xA0 + 16 * g + k));
    ASSERT_EQ(run({cmd(kOpCopy, 0, (8 << 16) | 32)}), 1);
    const uint32_t groups[5] = {0, 0, 1, 1, 3}; // A A B B D
    for (uint32_t g = 0; g < 5; g++)
        for (uint32_t k = 0; k < 8; k++)
            EXPECT_EQ(dm_u8(kBufferBase + 8 * g + k), 0xA0 + 16 * groups[g] + k) << "group " << g << " byte " << k;
}

TEST_F(AudioDataCommands, CopyOfCount0StillMovesSixteenUnalignedBytes) {
    for (uint32_t i = 0; i < 32; i++) dm_set_u8(kBufferBase + 0x201 + i, static_cast<uint8_t>(i + 1));
    ASSERT_EQ(run({cmd(kOpCopy, 0x201, (0x305 << 16) | 0)}), 1);
    for (uint32_t i = 0; i < 20; i++) EXPECT_EQ(dm_u8(kBufferBase + 0x305 + i), i < 16 ? i + 1 : 0) << i;
}

struct GainCase {
    uint32_t set;
    std::vector<std::pair<uint32_t, uint16_t>> written;
};

TEST_F(AudioDataCommands, SetGainWritesOnlyTheCellsOfItsSet) {
    const GainCase cases[] = {
        {0, {{0xFE0, 0x1234}, {0xFE2, 0xABCD}, {0xFE4, 0x5678}}},
        {4, {{0xFE6, 0x1234}, {0xFE8, 0xABCD}, {0xFEA, 0x5678}}},
        {6, {{0xFF0, 0x1234}, {0xFEC, 0xABCD}, {0xFEE, 0x5678}}},
        {2, {{0xFE0, 0x1234}, {0xFE2, 0xABCD}, {0xFE4, 0x5678}}}, // bit 2 clear: the left set
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.set);
        SetUp();
        for (uint32_t a = 0xFD0; a < 0x1000; a++) dm_set_u8(a, 0x99);
        place_list({cmd(kOpSetGain, (c.set << 16) | 0x1234, 0xABCD5678)});
        const auto before = dm_snapshot();
        ASSERT_EQ(run_planted(), 1);
        std::vector<uint32_t> expected_changes;
        for (auto [addr, value] : c.written) {
            EXPECT_EQ(static_cast<uint16_t>(dm_s16(addr)), value) << std::hex << addr;
            expected_changes.push_back(addr);
            expected_changes.push_back(addr + 1);
        }
        std::sort(expected_changes.begin(), expected_changes.end());
        EXPECT_EQ(changed_outside_command_buffer(before), expected_changes);
    }
}

TEST_F(AudioDataCommands, RightStepLowAndLoopStateWriteTheirCells) {
    set_table_entry(7, kRightStepLowEntry);
    ASSERT_EQ(run({cmd(7, 0, 0xFFFF4321)}), 1);
    EXPECT_EQ(static_cast<uint16_t>(dm_s16(0xFEA)), 0x4321);

    SetUp();
    ASSERT_EQ(run({cmd(kOpSetLoopState, 0, 0xFFABCDEF)}), 1);
    EXPECT_EQ(dm_u8(0x00E), 0);
    EXPECT_EQ(dm_u8(0x00F), 0xAB);
    EXPECT_EQ(dm_u8(0x010), 0xCD);
    EXPECT_EQ(dm_u8(0x011), 0xEF);
}

} // namespace
} // namespace audio_test
