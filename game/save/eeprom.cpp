// Saves: the progress block is kept in one of three slots of a 4-Kbit EEPROM (a header block,
// one check block per slot, 20 data blocks per slot). Loading falls back to a fresh slot when
// the slot is unused or damaged; saving writes only the 8-byte blocks that changed since the
// slot was last read or written. The EEPROM shares the serial interface with the controller,
// so every access first collects a pending controller read and keeps a 15 ms gap.
#include <array>
#include <bit>

#include "quorix_game/input.h"
#include "quorix_game/save.h"
#include "quorix_game/sdk.h"
#include "save/progress_private.h"

DECLARE_GAME_FUNCTION(func_8002A780); // recalculates the maximum health from the bonus bits
DECLARE_GAME_FUNCTION(func_8007A158); // resets the on-screen message remap table

namespace quorix::game {
namespace {

using namespace progress_detail;

// ---- the game's data ----
std::array<uint32_t, 2> check_keys(const uint8_t* rdram) {
    return {read_u32(rdram, progress::kCheckKeys), read_u32(rdram, progress::kCheckKeys + 4)};
}

constexpr uint32_t kGameModeWord = 0x800ABCD8; // the menu panel's page
constexpr int32_t kLastModeBeforePlay = 2;
constexpr uint32_t kFrameSize = 0x20;
constexpr uint32_t kCheckBuffer = 0x18; // 8 bytes in the caller's frame

uint64_t os_time(uint8_t* rdram, mivora_context* ctx) {
    call(rdram, ctx, osGetTime_mivora);
    return (static_cast<uint64_t>(v0(ctx)) << 32) | v1(ctx);
}

// The serial-access gap: no controller completion may be left on the shared queue while an
// EEPROM call waits on it, and successive accesses lie at least 15 ms apart.
void access_gap(uint8_t* rdram, mivora_context* ctx) {
    const uint64_t deadline = os_time(rdram, ctx) + eeprom::kAccessGapTicks;
    call(rdram, ctx, read_controller_block);
    while (os_time(rdram, ctx) < deadline) {
    }
}

// Each EEPROM call, preceded by the gap; true when it succeeded.
bool eeprom_read(uint8_t* rdram, mivora_context* ctx, uint32_t block, uint32_t buffer) {
    access_gap(rdram, ctx);
    return call(rdram, ctx, osEepromRead_mivora, {input::kSiQueue, block, buffer}) == 0;
}
bool eeprom_long_read(uint8_t* rdram, mivora_context* ctx, uint32_t block, uint32_t buffer, uint32_t bytes) {
    access_gap(rdram, ctx);
    return call(rdram, ctx, osEepromLongRead_mivora, {input::kSiQueue, block, buffer, bytes}) == 0;
}
bool eeprom_write(uint8_t* rdram, mivora_context* ctx, uint32_t block, uint32_t buffer) {
    access_gap(rdram, ctx);
    return call(rdram, ctx, osEepromWrite_mivora, {input::kSiQueue, block, buffer}) == 0;
}
bool eeprom_long_write(uint8_t* rdram, mivora_context* ctx, uint32_t block, uint32_t buffer, uint32_t bytes) {
    access_gap(rdram, ctx);
    return call(rdram, ctx, osEepromLongWrite_mivora, {input::kSiQueue, block, buffer, bytes}) == 0;
}

// The two check words of a 160-byte block: the XOR of its even words and of its odd words,
// each XORed with its key word.
std::array<uint32_t, 2> check_words(const uint8_t* rdram, uint32_t block) {
    std::array<uint32_t, 2> words = check_keys(rdram);
    for (uint32_t offset = 0; offset < progress::kBlockSize; offset += 8) {
        words[0] ^= read_u32(rdram, block + offset);
        words[1] ^= read_u32(rdram, block + offset + 4);
    }
    return words;
}

void copy_block(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t offset = 0; offset < progress::kBlockSize; offset += 4) {
        write_u32(rdram, to + offset, read_u32(rdram, from + offset));
    }
}

void zero(uint8_t* rdram, uint32_t address, uint32_t bytes) {
    for (uint32_t offset = 0; offset < bytes; offset += 4) {
        write_u32(rdram, address + offset, 0);
    }
}

bool write_check_block(uint8_t* rdram, mivora_context* ctx, uint32_t slot, uint32_t data, uint32_t buffer) {
    const std::array<uint32_t, 2> words = check_words(rdram, data);
    write_u32(rdram, buffer, words[0]);
    write_u32(rdram, buffer + 4, words[1]);
    return eeprom_write(rdram, ctx, eeprom::check_block(slot), buffer);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::progress_detail;

// The serial-access gap as a function of its own: collects a pending controller read and waits
// until 15 ms after the call.
GAME_FUNCTION(0x80041890, func_80041890) { access_gap(rdram, ctx); }

// Start-up: probes the EEPROM and reads its header. A header without the signature is replaced
// in memory by an empty one (no slot in use); it reaches the EEPROM with the next fresh slot.
GAME_FUNCTION(0x80041908, func_80041908) {
    uint32_t result = 0;
    access_gap(rdram, ctx);
    if (call(rdram, ctx, osEepromProbe_mivora, {input::kSiQueue}) != 0 &&
        eeprom_read(rdram, ctx, eeprom::kHeaderBlock, progress::kHeaderImage)) {
        if (read_u32(rdram, progress::kHeaderImage + eeprom::kSignatureOffset) != eeprom::kSignature) {
            zero(rdram, progress::kHeaderImage, eeprom::kBlockBytes);
            write_u32(rdram, progress::kHeaderImage + eeprom::kSignatureOffset, eeprom::kSignature);
        }
        result = 1;
    }
    set_v0(ctx, result);
}

// The value of collectible n (1, 5 or 10).
GAME_FUNCTION(0x80041A30, func_80041A30) {
    const int32_t n = static_cast<int32_t>(a0(ctx));
    set_v0(ctx, static_cast<uint32_t>(progress::collectible_value(n)));
}

// New game: clears the progress in memory (not the EEPROM), the message remap table and the
// effect word of the button sequences.
GAME_FUNCTION(0x80041A54, func_80041A54) {
    zero(rdram, progress::kBlock, progress::kNewGameBytes);
    call(rdram, ctx, func_8007A158);
    write_u32(rdram, input::kEffectWord, 0);
}

// The check words of a 160-byte block in v0 and v1.
GAME_FUNCTION(0x80041A88, func_80041A88) {
    const uint32_t block = a0(ctx);
    const std::array<uint32_t, 2> words = check_words(rdram, block);
    set_v0(ctx, words[0]);
    set_v1(ctx, words[1]);
}

// Loads a slot (0-2; any other value means the current slot) into the progress block and
// recounts the totals and health. An unused, unreadable or damaged slot is silently made fresh
// and the result is that of the fresh write.
GAME_FUNCTION(0x80041AD0, func_80041AD0) {
    const uint32_t requested = a0(ctx);
    StackFrame frame(rdram, ctx, kFrameSize);
    if (requested <= 2) {
        write_s32(rdram, progress::kCurrentSlot, static_cast<int32_t>(requested));
    }
    const uint32_t slot = read_u32(rdram, progress::kCurrentSlot);
    const uint32_t stored = frame.at(kCheckBuffer);

    bool valid = false;
    if (read_u8(rdram, progress::kHeaderImage + slot) & eeprom::kSlotUsed) {
        if (eeprom_read(rdram, ctx, eeprom::check_block(slot), stored) &&
            eeprom_long_read(rdram, ctx, eeprom::data_block(slot), progress::kSlotImage, progress::kBlockSize)) {
            const std::array<uint32_t, 2> words = check_words(rdram, progress::kSlotImage);
            valid = words[0] == read_u32(rdram, stored) && words[1] == read_u32(rdram, stored + 4);
        }
    }
    if (!valid) {
        const uint32_t fresh = call(rdram, ctx, func_80041F08, {slot});
        set_v0(ctx, fresh);
        return;
    }

    copy_block(rdram, progress::kBlock, progress::kSlotImage);
    int32_t total = 0, flag_total = 0;
    for (uint32_t group = 0; group < progress::kGroupCount; group++) {
        total += group_value(rdram, group_record(group));
        flag_total += std::popcount(flags(rdram, group_record(group)));
    }
    write_s32(rdram, progress::kTotalValue, total);
    write_s32(rdram, progress::kFlagTotal, flag_total);
    call(rdram, ctx, func_8002A780);
    write_s32(rdram, progress::kHealth, read_s32(rdram, progress::kMaxHealth));
    set_v0(ctx, 1);
}

// Makes a slot fresh (a0 = slot, -1 for the current one): zero progress in memory, full fresh
// health, zeroed data and matching check words on the EEPROM, and the slot marked used in the
// header. v0 = 1 when all three writes succeeded.
GAME_FUNCTION(0x80041F08, func_80041F08) {
    const int32_t requested = static_cast<int32_t>(a0(ctx));
    StackFrame frame(rdram, ctx, kFrameSize);
    const uint32_t slot = requested == -1 ? read_u32(rdram, progress::kCurrentSlot) : static_cast<uint32_t>(requested);

    write_s32(rdram, progress::kTotalValue, 0);
    write_s32(rdram, progress::kFlagTotal, 0);
    zero(rdram, progress::kSlotImage, progress::kBlockSize);
    zero(rdram, progress::kBlock, progress::kBlockSize);
    write_s32(rdram, progress::kHealth, progress::kFreshHealth);
    write_s32(rdram, progress::kMaxHealth, progress::kFreshHealth);

    bool ok = eeprom_long_write(rdram, ctx, eeprom::data_block(slot), progress::kSlotImage, progress::kBlockSize) &&
              write_check_block(rdram, ctx, slot, progress::kSlotImage, frame.at(kCheckBuffer));
    if (ok) {
        write_u8(rdram, progress::kHeaderImage + slot, 1);
        ok = eeprom_write(rdram, ctx, eeprom::kHeaderBlock, progress::kHeaderImage);
    }
    set_v0(ctx, ok ? 1 : 0);
}

// Saves the current slot incrementally: each run of consecutive 8-byte blocks that differ from
// the slot image is written at once, then the check block. Nothing is written before play
// (game modes 0 to 2). A failed write returns 0 and leaves the slot image as it was, so the
// next save writes those blocks again.
GAME_FUNCTION(0x80043EF0, func_80043EF0) {
    StackFrame frame(rdram, ctx, kFrameSize);
    if (read_s32(rdram, kGameModeWord) <= kLastModeBeforePlay) {
        set_v0(ctx, 1);
        return;
    }
    const uint32_t slot = read_u32(rdram, progress::kCurrentSlot);
    const auto differs = [&](uint32_t index) {
        const uint32_t offset = index * eeprom::kBlockBytes;
        return mivora::read_u64(rdram, progress::kBlock + offset) != mivora::read_u64(rdram, progress::kSlotImage + offset);
    };

    bool wrote = false;
    uint32_t index = 0;
    while (index < eeprom::kBlocksPerSlot) {
        if (!differs(index)) {
            index++;
            continue;
        }
        const uint32_t first = index;
        while (index < eeprom::kBlocksPerSlot && differs(index)) {
            index++;
        }
        if (!eeprom_long_write(rdram, ctx, eeprom::data_block(slot) + first, progress::kBlock + first * eeprom::kBlockBytes,
                               (index - first) * eeprom::kBlockBytes)) {
            set_v0(ctx, 0);
            return;
        }
        wrote = true;
    }
    if (wrote && !write_check_block(rdram, ctx, slot, progress::kBlock, frame.at(kCheckBuffer))) {
        set_v0(ctx, 0);
        return;
    }
    copy_block(rdram, progress::kSlotImage, progress::kBlock);
    set_v0(ctx, 1);
}
