/*
 * These tests drive the recompiled PI entry points against a generated cartridge image. Each
 * case's fixture installs the image as the runtime's ROM and builds a four-slot message queue in
 * console RAM. A Call loads registers and arguments, then runs one function, and the assertions
 * read console RAM back. DMA completions first wait in a process-wide queue and only reach console
 * RAM when dequeue_external_messages runs. TearDown drains that queue so no message leaks into the
 * next case. Further cases cover rejected writes, unknown regions, the ROM read observer, the
 * status call and the SRAM save-type check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "mivora/save.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/console_ram.h"
#include "tessaline/mesgqueue.h"
#include "tessaline/ultra.h"

extern "C" {
// These are the recompiled SDK functions under test, declared with C linkage.
mivora_func_t osCartRomInit_mivora, osDriveRomInit_mivora, osPiStartDma_mivora, osEPiStartDma_mivora,
    osEPiReadIo_mivora, osPiGetStatus_mivora;
}

namespace {

using quorix_test::Call;
using quorix_test::CartridgeImage;
using quorix_test::ConsoleRam;

// kRomHandle is the address osCartRomInit returns (see its sign-extended v0 below). The queue, its
// slot storage and the I/O message record sit apart in console RAM so that none overlaps another.
constexpr uint32_t kQueue = 0x80200000;
constexpr uint32_t kQueueSlots = 0x80200020;
constexpr uint32_t kIoMesg = 0x80200100;
constexpr uint32_t kRomHandle = 0x80800000;

class Cartridge : public ::testing::Test {
protected:
    void SetUp() override {
        image.fill_pattern(0x40, 0x2000, 3);
        std::vector<uint8_t> bytes = image.bytes();
        mivora::set_rom_contents(std::move(bytes));
        // The queue must exist before any DMA posts to it. delivered_messages reads its record.
        osCreateMesgQueue(ram, static_cast<int32_t>(kQueue), static_cast<int32_t>(kQueueSlots), 4);
    }
    // A DMA's completion waits in the runtime's process-wide queue of external messages until a
    // console thread delivers it. A case that posts one and does not look at it would leave it
    // for the next case's queue: it is delivered here, into this case's own RAM.
    void TearDown() override { tessaline::dequeue_external_messages(ram); }

    // The SDK's I/O message record: queue, console address, device address, size.
    void io_message(uint32_t dram, uint32_t device_address, uint32_t size) {
        // The leading zero word comes before the four fields the comment above lists.
        ram.set_words(kIoMesg, {0, kQueue, dram, device_address, size});
    }
    // Delivers posted completions the way the next message operation of a console thread would.
    int32_t delivered_messages() {
        tessaline::dequeue_external_messages(ram);
        // Counting valid messages only after draining tells how many completions the calls posted.
        return tessaline::mesg_queue_record(ram, static_cast<int32_t>(kQueue))->valid_count;
    }

    ConsoleRam ram;
    CartridgeImage image;
};

TEST_F(Cartridge, HandlesDescribeTheRomAndTheDrive) {
    Call rom_init(ram);
    rom_init.run(osCartRomInit_mivora);
    EXPECT_EQ(rom_init.ctx.r2, 0xFFFFFFFF80800000ull);
    EXPECT_EQ(ram.byte(kRomHandle + 4), 0);
    EXPECT_EQ(ram.byte(kRomHandle + 9), 0);
    EXPECT_EQ(ram.word(kRomHandle + 0xC), 0xB0000000u);

    Call drive_init(ram);
    drive_init.run(osDriveRomInit_mivora);
    // The drive's handle is a separate record, 0x5C past the cartridge's. Its byte at +4 and its
    // word at +0xC differ from the cartridge handle's.
    EXPECT_EQ(drive_init.ctx.r2, 0xFFFFFFFF8080005Cull);
    EXPECT_EQ(ram.byte(0x8080005C + 4), 1);
    EXPECT_EQ(ram.word(0x8080005C + 0xC), 0xA6000000u);
}

TEST_F(Cartridge, HandleDmaDeliversTheFirstRomWordAndPostsItsMessage) {
    Call(ram).run(osCartRomInit_mivora);
    io_message(0x80100000, 0, 8);
    Call dma(ram);
    // v0 is preset to a nonzero value, so the zero checked below proves the function wrote its
    // return.
    dma.ctx.r2 = 77;
    // The third argument is the direction: 0 reads, while 1 is refused or warned about in the
    // cases below.
    dma.args({kRomHandle, kIoMesg, 0}).run(osEPiStartDma_mivora);
    EXPECT_EQ(dma.v0(), 0);
    // The destination's first word is the image's first word, the big-endian start word.
    EXPECT_EQ(ram.word(0x80100000), 0x80371240u);
    EXPECT_EQ(delivered_messages(), 1);
    EXPECT_EQ(ram.word(kQueueSlots), 0u);
}

TEST_F(Cartridge, ByteStreamsLandByTheXorRule) {
    Call(ram).run(osCartRomInit_mivora);
    ram.set_words(0x80100000, {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA});
    // The destination 0x80100003 is not word-aligned. The five ROM bytes from 0x41 must land at
    // byte addresses 0x80100003 through 0x80100007, as ram.byte reads them.
    io_message(0x80100003, 0x41, 5);
    Call(ram).args({kRomHandle, kIoMesg, 0}).run(osEPiStartDma_mivora);
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(ram.byte(0x80100003 + i), image.bytes()[0x41 + i]) << i;
    }
    // The 0xAA bytes on either side of the destination show that nothing was written before or
    // after it.
    EXPECT_EQ(ram.byte(0x80100002), 0xAA);
    EXPECT_EQ(ram.byte(0x80100008), 0xAA);
}

TEST_F(Cartridge, PlainDmaForcesTheRomDomainAndReadsItsStackArguments) {
    Call dma(ram);
    // Four arguments go in registers and the last three (console address, size, queue) are read
    // from the stack. No handle is passed, and device address 0x1000 reads ROM offset 0x1000.
    dma.args({0, 0, 0, 0x00001000, 0x80100000, 16, kQueue}).run(osPiStartDma_mivora);
    EXPECT_EQ(dma.v0(), 0);
    EXPECT_EQ(ram.bytes(0x80100000, 16), std::vector<uint8_t>(image.bytes().begin() + 0x1000, image.bytes().begin() + 0x1010));
    EXPECT_EQ(delivered_messages(), 1);
}

TEST_F(Cartridge, ReadsPastTheImageGiveZeros) {
    const uint32_t end = static_cast<uint32_t>(image.bytes().size());
    ram.set_words(0x80100000, {0xFFFFFFFF, 0xFFFFFFFF});
    // The read starts 2 bytes before the end of the image. The first two bytes come from the image
    // and the other six become zero, overwriting the 0xFF fill.
    Call(ram).args({0, 0, 0, end - 2, 0x80100000, 8, kQueue}).run(osPiStartDma_mivora);
    EXPECT_EQ(ram.byte(0x80100000), image.bytes()[end - 2]);
    EXPECT_EQ(ram.byte(0x80100002), 0);
    EXPECT_EQ(ram.word(0x80100004), 0u);
}

TEST_F(Cartridge, ReadIoCopiesOnlyRomWords) {
    ram.set_words(0x80200200, {0, 0});  // a handle record with base 0
    Call io(ram);
    // With a base of 0, device address 0x10000000 reads ROM offset 0, which yields the start word.
    io.args({0x80200200, 0x10000000, 0x80100000}).run(osEPiReadIo_mivora);
    EXPECT_EQ(io.v0(), 0);
    EXPECT_EQ(ram.word(0x80100000), 0x80371240u);
    ram.set_word(0x80100010, 0x12345678);
    // 0x0FFFFFFC lies below the ROM window, so nothing is copied and the destination keeps
    // 0x12345678.
    Call(ram).args({0x80200200, 0x0FFFFFFC, 0x80100010}).run(osEPiReadIo_mivora);
    EXPECT_EQ(ram.word(0x80100010), 0x12345678u);
}

TEST_F(Cartridge, UnknownRegionsWarnCopyNothingAndPostNothing) {
    ram.set_words(0x80200200, {0, 0, 0, 0});
    ram.set_word(0x80100000, 0x5A5A5A5A);
    io_message(0x80100000, 0x05000000, 4);
    testing::internal::CaptureStderr();
    // One call reads and the other writes; both target 0x05000000 through a zeroed handle. Each
    // prints its own warning, copies nothing and posts no message.
    Call(ram).args({0x80200200, kIoMesg, 0}).run(osEPiStartDma_mivora);
    Call(ram).args({0x80200200, kIoMesg, 1}).run(osEPiStartDma_mivora);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[WARN] PI DMA read from unknown region, phys address 0x05000000"), std::string::npos);
    EXPECT_NE(err.find("[WARN] PI DMA write to unknown region, phys address 0x05000000"), std::string::npos);
    EXPECT_EQ(ram.word(0x80100000), 0x5A5A5A5Au);
    EXPECT_EQ(delivered_messages(), 0);
}

TEST_F(Cartridge, CartridgeWritesAreRefused) {
    // A write is refused with std::runtime_error both by the plain call and through the cartridge
    // handle.
    EXPECT_THROW(Call(ram).args({0, 0, 1, 0x1000, 0x80100000, 4, kQueue}).run(osPiStartDma_mivora), std::runtime_error);
    Call(ram).run(osCartRomInit_mivora);
    io_message(0x80100000, 0x1000, 4);
    EXPECT_THROW(Call(ram).args({kRomHandle, kIoMesg, 1}).run(osEPiStartDma_mivora), std::runtime_error);
}

// A watcher of cartridge reads sees each read into console RAM once, before the bytes land and
// after, with its console address, ROM offset and size, whichever call made it; none is told
// once it is cleared.
struct SeenRead {
    uint32_t address, rom_offset, size;
    uint32_t word_before, word_after; // the destination's first word when each side was told
};
std::vector<SeenRead> g_seen;
void seen_before(uint8_t* rdram, uint32_t address, uint32_t rom_offset, uint32_t size) {
    // The destination is rounded down to its word (address & ~3), so an unaligned read still
    // samples the word that contains it.
    g_seen.push_back({address, rom_offset, size, mivora::read_u32(rdram, address & ~3u), 0});
}
void seen_after(uint8_t* rdram, uint32_t address, uint32_t, uint32_t) {
    // This relies on seen_before having pushed this read's record first.
    g_seen.back().word_after = mivora::read_u32(rdram, address & ~3u);
}

TEST_F(Cartridge, AWatcherOfCartridgeReadsSeesEachReadBeforeAndAfter) {
    Call(ram).run(osCartRomInit_mivora);
    const struct {
        const char* name;
        uint32_t dest, rom, size;
        std::function<void()> read;
    } cases[] = {
        {"the plain call", 0x80100000, 0x1000, 16,
         [&] { Call(ram).args({0, 0, 0, 0x1000, 0x80100000, 16, kQueue}).run(osPiStartDma_mivora); }},
        {"the handle's call", 0x80100040, 0x40, 8,
         [&] {
             io_message(0x80100040, 0x40, 8);
             Call(ram).args({kRomHandle, kIoMesg, 0}).run(osEPiStartDma_mivora);
         }},
        {"a word read", 0x80100080, 0x20, 4,
         [&] { Call(ram).args({kRomHandle, 0x10000020, 0x80100080}).run(osEPiReadIo_mivora); }},
    };
    const mivora::RomReadObserver watcher{seen_before, seen_after};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ram.set_word(c.dest, 0xDEADBEEF);
        g_seen.clear();
        // set_rom_read_observer returns the observer it replaces: null when installing, and the
        // watcher when clearing.
        EXPECT_EQ(mivora::set_rom_read_observer(&watcher), nullptr);
        c.read();
        EXPECT_EQ(mivora::set_rom_read_observer(nullptr), &watcher);
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0].address, c.dest);
        EXPECT_EQ(g_seen[0].rom_offset, c.rom);
        EXPECT_EQ(g_seen[0].size, c.size);
        EXPECT_EQ(g_seen[0].word_before, 0xDEADBEEFu) << "told before the bytes land";
        const auto& rom = image.bytes();
        // The expected value is the four ROM bytes at the read's offset, assembled as a big-endian
        // word. Each case's destination is word-aligned, so this is its first word.
        const uint32_t expected = static_cast<uint32_t>(rom[c.rom]) << 24 | rom[c.rom + 1] << 16 | rom[c.rom + 2] << 8 | rom[c.rom + 3];
        EXPECT_EQ(g_seen[0].word_after, expected) << "and after";

        g_seen.clear();
        ram.set_word(c.dest, 0xDEADBEEF);
        c.read();
        EXPECT_TRUE(g_seen.empty()) << "a cleared watcher is told nothing";
    }
    // This delivers the completions that the DMA cases posted before TearDown checks anything.
    delivered_messages();
}

TEST_F(Cartridge, StatusIsAlwaysIdle) {
    Call status(ram);
    status.ctx.r2 = 5;
    status.run(osPiGetStatus_mivora);
    EXPECT_EQ(status.v0(), 0);
}

TEST_F(Cartridge, SaveRamNeedsASaveTypeWithSram) {
    mivora::set_save_type(mivora::SaveType::Eep4k);
    // The handle's word at +0xC is 0x08000000 instead of the cartridge's 0xB0000000. With the save
    // type set to Eep4k, a read through it ends the process with code 1.
    ram.set_words(0x80200200, {0, 0, 0, 0x08000000});
    io_message(0x80100000, 0x10, 4);
    EXPECT_EXIT(Call(ram).args({0x80200200, kIoMesg, 0}).run(osEPiStartDma_mivora), ::testing::ExitedWithCode(1),
                "Attempted to use SRAM saving with other save type");
}

} // namespace
