// The console SDK's standard synthesizer that the boot segment carries beside the library's
// own: nothing in the game starts it (alInit has no caller), but its routines stay reachable as
// game functions. These are its set-up and bookkeeping routines: the driver word, filter
// headers, bus and save parameters, the event free list, the released voices and the choice of
// the next player due.
#include "quorix_game/audio.h"
#include "quorix_game/functions.h"

namespace quorix::game {
namespace {

namespace SD = StandardDriver;
namespace F = AudioFilter;

uint32_t standard_driver(const uint8_t* rdram) { return read_u32(rdram, SD::kAddressWord); }

// Adds a source to a bus's array; a bus already holding its capacity keeps its sources (the
// routine wrote past the array).
void add_bus_source(uint8_t* rdram, uint32_t bus, uint32_t source) {
    const int32_t count = read_s32(rdram, bus + FilterBus::kSourceCount);
    if (count >= read_s32(rdram, bus + FilterBus::kCapacity)) {
        return;
    }
    write_u32(rdram, read_u32(rdram, bus + FilterBus::kSources) + 4 * static_cast<uint32_t>(count), source);
    write_s32(rdram, bus + FilterBus::kSourceCount, count + 1);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Shuts the standard synthesizer down; nothing calls it.
GAME_FUNCTION_UNPLACED(alClose) {
    if (standard_driver(rdram) != 0) {
        call(rdram, ctx, alSynDelete);
        write_u32(rdram, SD::kAddressWord, 0);
    }
}

// Forgets every player of the standard driver.
GAME_FUNCTION_UNPLACED(alSynDelete) { write_u32(rdram, standard_driver(rdram) + SD::kPlayers, 0); }

// Fills the header every filter of the standard chain starts with: no source yet, the pull and
// parameter routines (console addresses), the type.
GAME_FUNCTION_UNPLACED(alFilterNew) {
    const uint32_t filter = a0(ctx);
    const uint32_t pull = a1(ctx);
    const uint32_t param = a2(ctx);
    const int32_t type = static_cast<int32_t>(a3(ctx));

    write_u32(rdram, filter + F::kSource, 0);
    write_u32(rdram, filter + F::kPull, pull);
    write_u32(rdram, filter + F::kParam, param);
    write_u16(rdram, filter + F::kInput, 0);
    write_u16(rdram, filter + F::kOutput, 0);
    write_s32(rdram, filter + F::kType, type);
}

// Bus parameters: id 2 appends a source; the buses take no other.
GAME_FUNCTION_UNPLACED(alMainBusParam) {
    if (a1(ctx) == AudioFilter::kAddSource) {
        add_bus_source(rdram, a0(ctx), a2(ctx));
    }
    set_v0(ctx, 0);
}

GAME_FUNCTION_UNPLACED(alAuxBusParam) {
    if (a1(ctx) == AudioFilter::kAddSource) {
        add_bus_source(rdram, a0(ctx), a2(ctx));
    }
    set_v0(ctx, 0);
}

// The output stage's parameters: id 1 its source, id 6 the output address.
GAME_FUNCTION_UNPLACED(alSaveParam) {
    const uint32_t filter = a0(ctx);
    const uint32_t id = a1(ctx);
    const uint32_t value = a2(ctx);
    if (id == AudioFilter::kSetSource) {
        write_u32(rdram, filter + F::kSource, value);
    } else if (id == AudioFilter::kSetOutput) {
        write_u32(rdram, filter + SaveFilter::kOutput, value);
    }
    set_v0(ctx, 0);
}

// The effect's parameters: id 1 its source; every other id goes to the effect's parameter
// routine with the value's address.
GAME_FUNCTION_UNPLACED(alFxParam) {
    const uint32_t fx = a0(ctx);
    const uint32_t id = a1(ctx);
    const uint32_t value = a2(ctx);
    if (id == AudioFilter::kSetSource) {
        write_u32(rdram, fx + F::kSource, value);
    } else {
        call_address(rdram, ctx, read_u32(rdram, fx + ReverbEffect::kParamHandler), {fx, id, value});
    }
    set_v0(ctx, 0);
}

// Takes the head of the standard driver's free event list (0 when it is empty).
GAME_FUNCTION_UNPLACED(__allocParam) {
    const uint32_t d = standard_driver(rdram);
    const uint32_t event = read_u32(rdram, d + SD::kFreeEvents);
    if (event != 0) {
        write_u32(rdram, d + SD::kFreeEvents, read_u32(rdram, event + ParamEvent::kNext));
        write_u32(rdram, event + ParamEvent::kNext, 0);
    }
    set_v0(ctx, event);
}

// Returns an event to the head of the free list.
GAME_FUNCTION_UNPLACED(__freeParam) {
    const uint32_t event = a0(ctx);
    const uint32_t d = standard_driver(rdram);
    write_u32(rdram, event + ParamEvent::kNext, read_u32(rdram, d + SD::kFreeEvents));
    write_u32(rdram, d + SD::kFreeEvents, event);
}

// Moves a physical voice to the head of the released list.
GAME_FUNCTION_UNPLACED(_freePVoice) {
    const uint32_t pvoice = a0(ctx);
    call(rdram, ctx, alUnlink, {pvoice});
    call(rdram, ctx, alLink, {pvoice, standard_driver(rdram) + SD::kReleasedVoices});
}

// Moves every released voice to the head of the free list.
GAME_FUNCTION_UNPLACED(_collectPVoices) {
    const uint32_t d = standard_driver(rdram);
    for (uint32_t pvoice = read_u32(rdram, d + SD::kReleasedVoices); pvoice != 0;
         pvoice = read_u32(rdram, d + SD::kReleasedVoices)) {
        call(rdram, ctx, alUnlink, {pvoice});
        call(rdram, ctx, alLink, {pvoice, d + SD::kFreeVoices});
    }
}

// The earliest due time of the driver's players, measured from the driver's current time, and
// that player (stored at a1). With no players the player is 0 and the time 0x7FFFFFFF (the
// routine read the due time of no player).
GAME_FUNCTION(0x80015138, __nextSampleTime_00015D38) {
    const uint32_t d = a0(ctx);
    const uint32_t player_out = a1(ctx);

    const int32_t now = read_s32(rdram, d + SD::kCurrentTime);
    uint32_t best = 0;
    int32_t best_delta = 0x7FFFFFFF;
    for (uint32_t p = read_u32(rdram, d + SD::kPlayers); p != 0; p = read_u32(rdram, p + SynthPlayer::kNext)) {
        const int32_t delta = static_cast<int32_t>(static_cast<uint32_t>(read_s32(rdram, p + StandardPlayer::kDueTime)) -
                                                   static_cast<uint32_t>(now));
        if (best == 0 || delta < best_delta) {
            best = p;
            best_delta = delta;
        }
    }
    write_u32(rdram, player_out, best);
    set_v0(ctx, best == 0 ? 0x7FFFFFFFu : static_cast<uint32_t>(read_s32(rdram, best + StandardPlayer::kDueTime)));
}

// The standard envelope mixer's running volume, the same rule as the library's: one step per
// whole 8 samples elapsed.
GAME_FUNCTION(0x80015EB4, _getVol_00016AB4) {
    call(rdram, ctx, _getVol_00014C70, {a0(ctx), a1(ctx), a2(ctx), a3(ctx)});
}
