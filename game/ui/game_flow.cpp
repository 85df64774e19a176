// Game-flow routines of the menu code: starting a game from a save slot, a new game, saving,
// and three progress effects that the game's data reaches by address.
#include <vector>

#include "menu_private.h"

namespace quorix::game {
namespace {

using namespace menu;

constexpr int32_t kFirstLevelVisited = 5, kFirstLevelNew = 7;
constexpr float kStartDuration = 0.3f;
constexpr uint32_t kBonusClass = 111;
constexpr uint32_t kObjectBonusBit = 0x70;   // an object's word: its bonus bit number
constexpr uint32_t kWorldObjectCount = 0x1C, kWorldObjects = 0x24;
constexpr uint32_t kBonusBits = 0xFF800000;  // bits 23-31 of the packed progress word
constexpr int32_t kHealthBoost = 12;

// Loads the slot and requests the first scene: level 5 once flag 0 of group 0 is set, else 7.
void start_from_slot(uint8_t* rdram, mivora_context* ctx, uint32_t slot) {
    call(rdram, ctx, func_80041AD0, {slot});
    call(rdram, ctx, func_80078170, {SceneRequest::kAddress, 0});
    const bool visited = call(rdram, ctx, func_80042A50, {0, progress::kBlock}) != 0;
    call(rdram, ctx, func_80078244,
         {static_cast<uint32_t>(visited ? kFirstLevelVisited : kFirstLevelNew), static_cast<uint32_t>(-1), f32_bits(kStartDuration)});
}

bool in_world(const uint8_t* rdram, uint32_t world, uint32_t object) {
    const int32_t count = read_s32(rdram, world + kWorldObjectCount);
    const uint32_t array = read_u32(rdram, world + kWorldObjects);
    for (int32_t i = 0; i < count; i++) {
        if (read_u32(rdram, array + 4u * static_cast<uint32_t>(i)) == object) {
            return true;
        }
    }
    return false;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::menu;

// Starts the game from a save slot (nothing for a negative slot).
GAME_FUNCTION(0x800637E0, func_800637E0) {
    const int32_t slot = static_cast<int32_t>(a0(ctx));
    if (slot >= 0) {
        start_from_slot(rdram, ctx, static_cast<uint32_t>(slot));
    }
}

// New game: fresh progress written to the slot, then started from it; without a slot the
// current level is reloaded (reached by address from the game's data).
GAME_FUNCTION(0x80063840, func_80063840) {
    const int32_t slot = static_cast<int32_t>(a0(ctx));
    call(rdram, ctx, func_80041A54);
    call(rdram, ctx, func_80041F08, {static_cast<uint32_t>(slot)});
    if (slot < 0) {
        call(rdram, ctx, func_8007F378, {0});
    } else {
        start_from_slot(rdram, ctx, static_cast<uint32_t>(slot));
    }
}

// Saves the progress (reached by address).
GAME_FUNCTION(0x800638CC, func_800638CC) { call(rdram, ctx, func_80043EF0); }

// Every bonus object (class 111 or a subclass) whose bonus bit is not yet collected leaves the
// world; then all bonus bits are set and the health is refilled to the new maximum (reached by
// address).
GAME_FUNCTION(0x80063934, func_80063934) {
    const uint32_t world = read_u32(rdram, menu_words::kWorldWord);
    if (world != 0) {
        const uint32_t packed = read_u32(rdram, menu_words::kPackedProgress);
        // Snapshot first: detaching changes the array being walked.
        std::vector<uint32_t> leaving;
        const int32_t count = read_s32(rdram, world + kWorldObjectCount);
        const uint32_t array = read_u32(rdram, world + kWorldObjects);
        for (int32_t i = 0; i < count; i++) {
            const uint32_t object = read_u32(rdram, array + 4u * static_cast<uint32_t>(i));
            if (object == 0 || call(rdram, ctx, func_80050840, {object, kBonusClass}) == 0) {
                continue;
            }
            const uint32_t bit = read_u32(rdram, object + kObjectBonusBit);
            if (bit < 9 && ((packed >> 23) & (1u << bit)) != 0) {
                continue;
            }
            leaving.push_back(object);
        }
        StackFrame frame(rdram, ctx, 0x18);
        call(rdram, ctx, func_8008CB60, {world, frame.at(0x10)});
        for (uint32_t object : leaving) {
            // A parent that left earlier took this one with it.
            if (in_world(rdram, world, object)) {
                call(rdram, ctx, func_8008C590, {world, object});
            }
        }
        call(rdram, ctx, func_8008CB68, {world});
    }
    write_u32(rdram, menu_words::kPackedProgress, read_u32(rdram, menu_words::kPackedProgress) | kBonusBits);
    call(rdram, ctx, func_8002A780);
    const int32_t change = read_s32(rdram, progress::kMaxHealth) - read_s32(rdram, progress::kHealth);
    call(rdram, ctx, func_8002A86C, {static_cast<uint32_t>(change), 0});
}

// Health change of 12 with the caller's a0 passed through (reached by address).
GAME_FUNCTION(0x80063A88, func_80063A88) {
    const uint32_t passed = a0(ctx);  // not set by the routine: the caller's a0 goes on
    call(rdram, ctx, func_8002A86C, {passed, static_cast<uint32_t>(kHealthBoost)});
}

// Sets one of the progress bits 0x80, 0x40, 0x20, 0x10 for a0 bit 0x1, 0x2, 0x4, 0x8 (a0 = 0
// clears all four), then saves (reached by address).
GAME_FUNCTION(0x80063AA8, func_80063AA8) {
    const uint32_t bits = a0(ctx);
    uint32_t word = read_u32(rdram, menu_words::kProgressBits);
    if (bits == 0) {
        word &= ~0xF0u;
    } else {
        if (bits & 0x1) word |= 0x80;
        if (bits & 0x2) word |= 0x40;
        if (bits & 0x4) word |= 0x20;
        if (bits & 0x8) word |= 0x10;
    }
    write_u32(rdram, menu_words::kProgressBits, word);
    call(rdram, ctx, func_80043EF0);
}
