// Three short callbacks other records hold as function pointers in the game's data; each works
// only on the record it is handed.
#include "flow_private.h"

namespace quorix::game {
namespace {

// The record of func_800987B0: its object and the pending record it hands on.
namespace HandedRecord {
inline constexpr uint32_t kObject = 0x04, kPending = 0x08;
}
inline constexpr uint32_t kPendingKind = 0x20, kHandedKind = 2;
// The object's handler record and the callback in it.
inline constexpr uint32_t kHandler = 0x318, kHandlerCallback = 0x04;
// The flag words of the two setters' records.
inline constexpr uint32_t kFlagWord = 0x24, kSecondWord = 0x58;

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Takes the pending record off R (always) and, when it is of the handed kind, passes it to the
// handler of R's object (a0 = the handler record inside the object, a1 = the pending record).
// A record with nothing pending hands nothing on (the game read through address 0).
GAME_FUNCTION(0x800987B0, func_800987B0) {
    const uint32_t record = a0(ctx);
    const uint32_t pending = read_u32(rdram, record + HandedRecord::kPending);
    write_u32(rdram, record + HandedRecord::kPending, 0);
    if (pending == 0 || read_u32(rdram, pending + kPendingKind) != kHandedKind) {
        return;
    }
    const uint32_t object = read_u32(rdram, record + HandedRecord::kObject);
    const uint32_t handler = read_u32(rdram, object + kHandler);
    const uint32_t callback = read_u32(rdram, handler + kHandlerCallback);
    if (callback != 0) {
        call_address(rdram, ctx, callback, {object + kHandler, pending});
    }
}

// Sets the flag word of the record in a1 (a0 is not read).
GAME_FUNCTION(0x800987FC, func_800987FC) {
    const uint32_t record = a1(ctx);
    write_u32(rdram, record + kFlagWord, 1);
}

// Clears the flag word and the second word of the record in a1 (a0 is not read).
GAME_FUNCTION(0x80098808, func_80098808) {
    const uint32_t record = a1(ctx);
    write_u32(rdram, record + kFlagWord, 0);
    write_u32(rdram, record + kSecondWord, 0);
}
