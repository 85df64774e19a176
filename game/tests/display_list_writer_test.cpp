// The display-list writer at a head's cursor and the toolkit's reader of display lists: commands
// land at the cursor word by word, the cursor alone advances, a command that would cross a full
// buffer's end is dropped with one log line a frame, and differences read by command name.
#include <gtest/gtest.h>

#include <string>

#include "quorix_game/display_list.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/display_list.h"

namespace {

using namespace quorix::game;
using quorix_test::ConsoleRam;
using quorix_test::GfxCommand;

// The head record sits at kHead and points into the buffer at kBuffer; both are plain addresses in
// the fake console RAM.
constexpr uint32_t kHead = 0x80300000, kBuffer = 0x80301000;

class DisplayListWriter : public ::testing::Test {
protected:
    // The head's words place the buffer start at kBuffer, the cursor 8 bytes in and the end 32
    // bytes in. That leaves room for exactly three eight-byte commands between the cursor and the
    // end, as the second test relies on.
    void SetUp() override { ram.set_words(kHead, {kBuffer, kBuffer, kBuffer + 8, kBuffer + 32}); }
    ConsoleRam ram;
};

// Each command is two words, so two appends move the cursor from kBuffer + 8 to kBuffer + 24 while
// the start and end words keep their values.
TEST_F(DisplayListWriter, CommandsLandAtTheCursorAndOnlyTheCursorMoves) {
    append_command(ram, kHead, 0xE7000000, 0);
    append_command(ram, kHead, 0xFA000000, 0x11223344);
    EXPECT_EQ(ram.word(kHead + DisplayListHeadRecord::kCursor), kBuffer + 24);
    EXPECT_EQ(ram.word(kHead + DisplayListHeadRecord::kStart), kBuffer);
    EXPECT_EQ(ram.word(kHead + DisplayListHeadRecord::kEnd), kBuffer + 32);
    // Reading from the cursor's starting point up to its new value gives exactly the two appended
    // commands, in order.
    const auto list = quorix_test::read_display_list(ram, kBuffer + 8, ram.word(kHead + DisplayListHeadRecord::kCursor));
    EXPECT_EQ(quorix_test::display_list_diff({{0xE7000000, 0}, {0xFA000000, 0x11223344}}, list), "");
    EXPECT_EQ(quorix_test::describe(list[1]), "G_SETPRIMCOLOR 0xFA000000 0x11223344");
}

// Counts the occurrences of what in text; each search restarts one past the last hit, so
// overlapping matches count too.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(DisplayListWriter, TheLastCommandFitsExactlyAndMoreAreDroppedWithOneLogLineAFrame) {
    // Guard words just past the end; they must survive the dropped appends unchanged.
    ram.set_words(kBuffer + 32, {0xA5A5A5A5, 0x5A5A5A5A});
    // Starts a frame, so the first drop in this test is logged.
    begin_display_list_frame();
    append_command(ram, kHead, 0xE7000000, 0);
    append_command(ram, kHead, 0xE7000000, 0);
    append_command(ram, kHead, 0xDF000000, 0);
    // 8 + 3 * 8 = 32: the third command ends exactly at the end and is kept.
    EXPECT_EQ(ram.word(kHead + DisplayListHeadRecord::kCursor), kBuffer + 32);
    testing::internal::CaptureStderr();
    append_command(ram, kHead, 0xE7000000, 0);
    append_command(ram, kHead, 0xFA000000, 0x11223344);
    const std::string log = testing::internal::GetCapturedStderr();
    // Two drops in one frame give a single line, and that line names the head by its address.
    EXPECT_EQ(count_of(log, "\n"), 1u) << log;
    EXPECT_NE(log.find("head at 0x80300000 is full"), std::string::npos) << log;
    EXPECT_EQ(ram.word(kHead + DisplayListHeadRecord::kCursor), kBuffer + 32);
    EXPECT_EQ(ram.word(kBuffer + 32), 0xA5A5A5A5u);
    EXPECT_EQ(ram.word(kBuffer + 36), 0x5A5A5A5Au);
    const auto list = quorix_test::read_display_list(ram, kBuffer + 8, kBuffer + 32);
    EXPECT_EQ(quorix_test::display_list_diff({{0xE7000000, 0}, {0xE7000000, 0}, {0xDF000000, 0}}, list), "");
}

TEST_F(DisplayListWriter, ACursorPastTheEndWritesNothing) {
    // A cursor already 8 bytes beyond the end must neither write there nor move.
    ram.set_word(kHead + DisplayListHeadRecord::kCursor, kBuffer + 40);
    ram.set_words(kBuffer + 40, {0xA5A5A5A5, 0x5A5A5A5A});
    begin_display_list_frame();
    testing::internal::CaptureStderr();
    append_command(ram, kHead, 0xE7000000, 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(log, "is full"), 1u) << log;
    EXPECT_EQ(ram.word(kHead + DisplayListHeadRecord::kCursor), kBuffer + 40);
    EXPECT_EQ(ram.word(kBuffer + 40), 0xA5A5A5A5u);
    EXPECT_EQ(ram.word(kBuffer + 44), 0x5A5A5A5Au);
}

TEST_F(DisplayListWriter, ANewFrameLogsItsFirstDropAgain) {
    // With the cursor at the end, every append in both frames is dropped.
    ram.set_word(kHead + DisplayListHeadRecord::kCursor, kBuffer + 32);
    begin_display_list_frame();
    testing::internal::CaptureStderr();
    append_command(ram, kHead, 0xE7000000, 0);
    append_command(ram, kHead, 0xE7000000, 0);
    // A new frame resets the once-a-frame log, so each frame's first dropped command is named once
    // and its second is silent.
    begin_display_list_frame();
    append_command(ram, kHead, 0xDF000000, 0);
    append_command(ram, kHead, 0xDF000000, 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(log, "is full"), 2u) << log;
    EXPECT_EQ(count_of(log, "command 0xE7000000 0x00000000 dropped"), 1u) << log;
    EXPECT_EQ(count_of(log, "command 0xDF000000 0x00000000 dropped"), 1u) << log;
}

TEST(DisplayListReader, DifferencesNameCommandsAndLengths) {
    const std::vector<GfxCommand> expected{{0xDE000000, 0x80100000}, {0xDF000000, 0}};
    // The diff lists each index that differs, then each expected command with nothing read, then a
    // length line, and every line ends in a newline.
    EXPECT_EQ(quorix_test::display_list_diff(expected, {{0xDE000000, 0x80100008}}),
              "#0 expected G_DL 0xDE000000 0x80100000, got G_DL 0xDE000000 0x80100008\n"
              "#1 expected G_ENDDL 0xDF000000 0x00000000, got nothing\n"
              "expected 2 commands, got 1\n");
    // An opcode without a name is shown by its top byte.
    EXPECT_EQ(quorix_test::gfx_name(0x42000000), "G_0x42");
}

} // namespace
