// The stage keeper: a body tied to one of three entrances (only the keeper of the entrance the
// level was entered through stays). It loops an ambient sound and idle animations, greets the
// player when he comes near, tells him what the next stage needs and advances the stages kept in
// the save when the collectible count is reached.
#include <cstdio>

#include "collectibles_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/levels.h"
#include "quorix_game/save.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

using namespace collect_detail;
namespace K = StageKeeper;

namespace data {
inline constexpr uint32_t kRadius = 0x8001D990, kStartRate = 0x8001D994, kDefaultRate = 0x8001D9A8,
                          kAmbientRange = 0x8001D9C8, kAmbientParameter = 0x8001D9CC, kSpeakingRate = 0x8001D9D0,
                          kAdvanceRange = 0x8001D9D4, kAdvanceParameter = 0x8001D9D8, kFirstMeetingAnswerRate = 0x8001D9DC,
                          kFirstMeetingMessageRate = 0x8001D9E0, kGreetingRate = 0x8001DA00, kGreetingLength = 0x8001DA04,
                          kFirstMeetingUpdateRate = 0x8001DA08;
inline constexpr uint32_t kStageRates[4] = {0x8001D998, 0x8001D99C, 0x8001D9A0, 0x8001D9A4};
// Six rows {requirement, text when enough, text when not}.
inline constexpr uint32_t kRequirements = 0x800AF5A0, kRowSize = 12;
inline constexpr uint32_t kBindings = 0x800AF510;
inline constexpr uint32_t kBindingCount = 9;
} // namespace data

namespace words {
inline constexpr uint32_t kActiveKeeper = 0x800F6A68, kThisRequirement = 0x800F6A60, kNextRequirement = 0x800F6A64;
}

// The save's bits: the first meeting (in the word at kBitsWord6C), stages 1 to 4 done (in the
// word at kBitsWord64), and the group record whose emptiness means stage 0.
inline constexpr uint32_t kFirstMeetingBit = 0x4;
inline constexpr uint32_t kStageBits[4] = {0x80, 0x40, 0x20, 0x10};
inline constexpr uint32_t kKeeperRecord = progress::kBlock + LevelProgress::kSize;
uint32_t meeting_word() { return progress::kBlock + progress::kBitsWord6C; }
uint32_t stage_word() { return progress::kBlock + progress::kBitsWord64; }
bool met(const uint8_t* rdram) { return (read_u32(rdram, meeting_word()) & kFirstMeetingBit) != 0; }

inline constexpr int32_t kFirstMeetingTimeline = 459, kFirstStageTimeline = 460;
inline constexpr uint32_t kAmbientSound = 138, kAdvanceSound = 139;
inline constexpr int32_t kLastStage = 5;
inline constexpr uint32_t kTimelineEnded = 8, kTimelineWrapped = 10, kTalk = 1;

uint32_t find(uint8_t* rdram, mivora_context* ctx, uint32_t world, int32_t id) {
    return call(rdram, ctx, func_8008BE8C, {world, static_cast<uint32_t>(id)});
}
void start(uint8_t* rdram, mivora_context* ctx, uint32_t definition, uint32_t rate) {
    call_with_stack(rdram, ctx, func_80024508, {definition, 0, static_cast<uint32_t>(-1), f32_bits(0.0f), read_u32(rdram, rate)});
}
int32_t requirement(const uint8_t* rdram, int32_t row, uint32_t word) {
    return read_s32(rdram, data::kRequirements + data::kRowSize * static_cast<uint32_t>(row) + word);
}
int32_t stage(uint8_t* rdram, mivora_context* ctx) { return static_cast<int32_t>(call(rdram, ctx, func_800946A4)); }

// The mode the keeper answers with: a first meeting (stage 0, not met) starts its timeline at the
// given rate, sets the bit and speaks; otherwise speaking when the count is below the stage's
// requirement, advancing when it is reached.
int32_t answer(uint8_t* rdram, mivora_context* ctx, uint32_t keeper, uint32_t first_meeting_rate) {
    const int32_t s = stage(rdram, ctx);
    if (s == 0 && !met(rdram)) {
        const uint32_t definition = find(rdram, ctx, world_of(rdram, keeper), kFirstMeetingTimeline);
        if (definition != 0) {
            start(rdram, ctx, definition, first_meeting_rate);
        }
        write_u32(rdram, meeting_word(), read_u32(rdram, meeting_word()) | kFirstMeetingBit);
        return K::kSpeaking;
    }
    return read_s32(rdram, progress::kTotalValue) < requirement(rdram, s, 0) ? K::kSpeaking : K::kAdvancing;
}

// Enters the mode at once when no timeline of the keeper runs, else queues it.
void choose(uint8_t* rdram, mivora_context* ctx, uint32_t keeper, int32_t mode) {
    if (read_u32(rdram, keeper + K::kCurrent) == 0) {
        call(rdram, ctx, func_8009476C, {keeper, static_cast<uint32_t>(mode)});
    } else {
        write_s32(rdram, keeper + K::kQueued, mode);
    }
}

// Removes the objects of an id list from the world.
void remove_listed(uint8_t* rdram, mivora_context* ctx, uint32_t keeper, uint32_t ids, uint32_t count_at) {
    const uint32_t world = world_of(rdram, keeper);
    for (int32_t i = 0; i < read_s32(rdram, count_at); i++) {
        const uint32_t object = find(rdram, ctx, world, read_s32(rdram, ids + 4u * static_cast<uint32_t>(i)));
        if (object != 0) {
            call(rdram, ctx, func_8008C590, {world, object});
        }
    }
}
// Mended: the lists hold four ids and the game did not check; a fifth is refused with a log.
void append_id(uint8_t* rdram, uint32_t ids, uint32_t count_at, uint32_t id) {
    const int32_t count = read_s32(rdram, count_at);
    if (count < 0 || count >= K::kIdCapacity) {
        std::fprintf(stderr, "A stage keeper's id list holds %d ids: %d is refused\n", K::kIdCapacity, static_cast<int32_t>(id));
        return;
    }
    write_u32(rdram, ids + 4u * static_cast<uint32_t>(count), id);
    write_s32(rdram, count_at, count + 1);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::collect_detail;

// Load of keepers: no active keeper yet, the greeting radius, the model.
GAME_FUNCTION(0x80094380, func_80094380) {
    const uint32_t keeper = a0(ctx);
    write_u32(rdram, words::kActiveKeeper, 0);
    write_u32(rdram, keeper + K::kRadius, read_u32(rdram, data::kRadius));
    call(rdram, ctx, func_800875E8, {keeper, a1(ctx), a2(ctx), a3(ctx)});
}

// The stage (0..5): 0 while the keeper's record is empty or the first meeting has not happened;
// then the first of stages 1..4 not yet done, or 4 or 5 when all four are.
GAME_FUNCTION(0x800946A4, func_800946A4) {
    const uint32_t record = kKeeperRecord;
    const bool empty = read_u32(rdram, record + LevelProgress::kLow) == 0 && read_u32(rdram, record + LevelProgress::kLow + 4) == 0 &&
                       read_u32(rdram, record + LevelProgress::kHigh) == 0 && read_u16(rdram, record + LevelProgress::kFlags) == 0;
    int32_t s = 0;
    if (!empty && met(rdram)) {
        const uint32_t w = read_u32(rdram, stage_word());
        s = 4 + ((w & kStageBits[3]) != 0 ? 1 : 0);
        for (int32_t i = 0; i < 3; i++) {
            if ((w & kStageBits[i]) == 0) {
                s = i + 1;
                break;
            }
        }
    }
    set_v0(ctx, static_cast<uint32_t>(s));
}

// The entrance selector of the level request: 1, 2, 3 for entrances 456, 457, 458, else 0.
GAME_FUNCTION(0x800943B0, func_800943B0) {
    const int32_t entrance = read_s32(rdram, LevelRequest::kEntrance);
    const int32_t selector = entrance >= K::kFirstEntrance && entrance < K::kFirstEntrance + 3 ? entrance - K::kFirstEntrance + 1 : 0;
    set_v0(ctx, static_cast<uint32_t>(selector));
}

// Set-up of keepers: the keeper of the entrance binds its objects, removes its active list's
// objects, idles, becomes the active keeper, shows the first meeting done when it was, and
// replays the stages already won after every set-up; the others remove their list's objects and
// themselves.
GAME_FUNCTION(0x80094404, func_80094404) {
    const uint32_t keeper = a0(ctx);
    const uint32_t world = world_of(rdram, keeper);
    write_s32(rdram, keeper + K::kMode, K::kNone);
    call(rdram, ctx, func_80083734, {keeper});
    if (static_cast<int32_t>(call(rdram, ctx, func_800943B0)) == read_s32(rdram, keeper + K::kSelector)) {
        call(rdram, ctx, func_80050E24, {keeper, data::kBindingCount, data::kBindings});
        call(rdram, ctx, func_80095038, {keeper});
        call(rdram, ctx, func_8009476C, {keeper, K::kIdle});
        write_u32(rdram, words::kActiveKeeper, keeper);
        if (met(rdram)) {
            const uint32_t definition = find(rdram, ctx, world, kFirstMeetingTimeline);
            if (definition != 0) {
                call(rdram, ctx, func_80024B0C, {definition, 0, static_cast<uint32_t>(-1)});
            }
        }
        call_with_stack(rdram, ctx, func_8008CCE8, {world, function_address::func_80094574, keeper, 0, 0});
    } else {
        call(rdram, ctx, func_800950B8, {keeper});
        call(rdram, ctx, func_8008C590, {world, keeper});
    }
    write_u32(rdram, keeper + PhysicsBody::kSolverFlags, read_u32(rdram, keeper + PhysicsBody::kSolverFlags) | PhysicsBody::kFlagSelfActive);
}

// Deferred restore: the timelines of the stages already won are started again.
GAME_FUNCTION(0x80094574, func_80094574) {
    const uint32_t keeper = a0(ctx);
    const uint32_t w = read_u32(rdram, stage_word());
    for (int32_t i = 0; i < 4; i++) {
        if ((w & kStageBits[i]) == 0) {
            continue;
        }
        const uint32_t definition = find(rdram, ctx, world_of(rdram, keeper), kFirstStageTimeline + i);
        if (definition != 0) {
            start(rdram, ctx, definition, data::kStageRates[i]);
        }
    }
}

// Update of keepers: the base body update; the greeting latch clears once the player is out of
// the radius; the next mode by the current one (idle greets a player who came near, the greeting
// decides after its length, the decision waits for a free message box); entered at once or
// queued behind the running timeline.
GAME_FUNCTION(0x80094DDC, func_80094DDC) {
    const uint32_t keeper = a0(ctx);
    call(rdram, ctx, func_80080E80, {keeper, a1(ctx), a2(ctx)});
    const uint32_t player = player_object(rdram);
    const uint32_t marker = read_u32(rdram, keeper + K::kMarker);
    float d = 0.0f;
    bool present = false;
    if (player != 0 && marker != 0) {
        StackFrame frame(rdram, ctx, 0x20);
        const uint32_t centre = frame.at(0x10);
        call(rdram, ctx, func_8001FDB4, {keeper, 0, marker + StartMarker::kPoint, centre});
        call(rdram, ctx, vec3f_dist, {player + GameObject::kLocalPosition, centre});
        d = ctx->f0.fl;
        present = true;
    }
    const float radius = read_f32(rdram, keeper + K::kRadius);
    // Without a player (or a marker) nobody counts as near, and the latch clears.
    if (!present || d > radius) {
        write_s32(rdram, keeper + K::kLatch, 0);
    }
    const float now = game_time(rdram);
    const uint32_t greeting = read_u32(rdram, keeper + K::kGreetingTimeline);
    int32_t next = K::kNone;
    switch (read_s32(rdram, keeper + K::kMode)) {
    case K::kIdle:
        if (present && d < radius && read_s32(rdram, keeper + K::kLatch) == 0 && read_s32(rdram, keeper + K::kGreeting) == 0) {
            if (greeting != 0) {
                call(rdram, ctx, func_80050B78, {greeting, keeper});
                start(rdram, ctx, greeting, data::kGreetingRate);
            }
            write_s32(rdram, keeper + K::kGreeting, 1);
            write_s32(rdram, keeper + K::kLatch, 1);
            write_f32(rdram, keeper + K::kGreetingTime, now);
            next = K::kGreetingMode;
        }
        break;
    case K::kGreetingMode:
        if (read_s32(rdram, keeper + K::kGreeting) != 0) {
            if (now - read_f32(rdram, keeper + K::kGreetingTime) > read_f32(rdram, data::kGreetingLength)) {
                if (greeting != 0) {
                    call(rdram, ctx, func_80024BF8, {greeting, 0});
                }
                write_s32(rdram, keeper + K::kGreeting, 0);
                next = K::kDeciding;
            }
        } else {
            next = K::kDeciding;
        }
        break;
    case K::kSpeaking: next = K::kIdle; break;
    case K::kDeciding:
        if (read_u32(rdram, hud::kMessageBox + HudElement::kState) == 0) {
            next = answer(rdram, ctx, keeper, data::kFirstMeetingUpdateRate);
        }
        break;
    case K::kAdvancing: next = K::kSpeaking; break;
    default: break;
    }
    if (next != K::kNone) {
        choose(rdram, ctx, keeper, next);
    }
}

// Message handler of keepers: a timeline it listens to ended (8, 10): the greeting's clears the
// greeting flag, any other lets the queued mode in (or a new idle animation); message 1 chooses
// the answer as the decision does; then the base body handler.
GAME_FUNCTION(0x80094C50, func_80094C50) {
    const uint32_t keeper = a0(ctx);
    const uint32_t message = a1(ctx);
    const uint32_t argument = a2(ctx);
    if (message == kTimelineEnded || message == kTimelineWrapped) {
        if (argument == read_u32(rdram, keeper + K::kGreetingTimeline)) {
            write_s32(rdram, keeper + K::kGreeting, 0);
        } else if (read_s32(rdram, keeper + K::kQueued) != K::kNone) {
            call(rdram, ctx, func_8009476C, {keeper, read_u32(rdram, keeper + K::kQueued)});
        } else if (read_s32(rdram, keeper + K::kMode) == K::kIdle) {
            call(rdram, ctx, func_8009476C, {keeper, K::kIdle});
        }
    } else if (message == kTalk) {
        choose(rdram, ctx, keeper, answer(rdram, ctx, keeper, data::kFirstMeetingMessageRate));
    }
    call(rdram, ctx, func_80084704, {keeper, message, argument});
}

// Enters a mode: the ambient sound released when leaving idle, the running timeline dropped, the
// mode's own entry (ambient sound and a random idle animation; the status text; speaking from the
// end; the decision; the advance with its sound, save bit and stage timeline), then the mode's
// timeline started and listened to.
GAME_FUNCTION(0x8009476C, func_8009476C) {
    const uint32_t keeper = a0(ctx);
    const auto mode = static_cast<int32_t>(a1(ctx));
    const int32_t previous = read_s32(rdram, keeper + K::kMode);
    const uint32_t world = world_of(rdram, keeper);
    if (mode != K::kIdle) {
        if (mode == previous) {
            return;
        }
        if (previous == K::kIdle) {
            const uint32_t emitter = read_u32(rdram, keeper + K::kAmbient);
            if (emitter != 0) {
                call(rdram, ctx, func_80091AA8, {read_u32(rdram, emitter + SoundEmitter::kHandle), 0});
            }
            write_u32(rdram, keeper + K::kAmbient, 0);
        }
    }
    const uint32_t current = read_u32(rdram, keeper + K::kCurrent);
    if (current != 0) {
        call(rdram, ctx, func_80050BD8, {current, keeper});
        call(rdram, ctx, func_80024BF8, {current, keeper});
    }
    uint32_t timeline = 0;
    uint32_t rate = data::kDefaultRate;
    float start_time = 0.0f;
    const float now = game_time(rdram);
    switch (mode) {
    case K::kIdle: {
        if (previous != K::kIdle) {
            write_u32(rdram, keeper + K::kAmbient,
                      call_with_stack(rdram, ctx, func_8009067C,
                                      {world, kAmbientSound, 1, keeper, read_u32(rdram, data::kAmbientRange),
                                       read_u32(rdram, data::kAmbientParameter), read_u32(rdram, data::kAmbientParameter)}));
        }
        const uint32_t pick = call(rdram, ctx, func_80098E68, {1, 4});
        timeline = read_u32(rdram, keeper + K::kIdleTimelines + 4 * (pick - 1));
        break;
    }
    case K::kGreetingMode: {
        timeline = read_u32(rdram, keeper + K::kSpeakingTimeline);
        const int32_t s = stage(rdram, ctx);
        const int32_t needed = requirement(rdram, s, 0);
        write_s32(rdram, words::kThisRequirement, needed);
        write_s32(rdram, words::kNextRequirement, requirement(rdram, s + 1 >= 6 ? kLastStage : s + 1, 0));
        const int32_t text = requirement(rdram, s, read_s32(rdram, progress::kTotalValue) >= needed ? 4 : 8);
        show_text(rdram, ctx, static_cast<uint32_t>(text), words::kThisRequirement);
        break;
    }
    case K::kSpeaking:
        timeline = read_u32(rdram, keeper + K::kSpeakingTimeline);
        rate = data::kSpeakingRate;
        if (timeline != 0) {
            start_time = read_f32(rdram, timeline + TimelineDefinition::kDuration);
        }
        break;
    case K::kDeciding: {
        const uint32_t greeting = read_u32(rdram, keeper + K::kGreetingTimeline);
        if (greeting != 0) {
            call(rdram, ctx, func_80024BF8, {greeting, 0});
            call(rdram, ctx, func_80050BD8, {greeting, keeper});
        }
        timeline = read_u32(rdram, keeper + K::kDecisionTimeline);
        write_f32(rdram, keeper + K::kGreetingTime, now);
        break;
    }
    case K::kAdvancing: {
        call_with_stack(rdram, ctx, func_8009067C,
                        {world, kAdvanceSound, 0, keeper, read_u32(rdram, data::kAdvanceRange),
                         read_u32(rdram, data::kAdvanceParameter), read_u32(rdram, data::kAdvanceParameter)});
        timeline = read_u32(rdram, keeper + K::kAdvanceTimeline);
        const int32_t s = stage(rdram, ctx);
        if (s >= 1 && s <= 4) {
            write_u32(rdram, stage_word(), read_u32(rdram, stage_word()) | kStageBits[s - 1]);
            const uint32_t definition = find(rdram, ctx, world, kFirstMeetingTimeline + s);
            if (definition != 0) {
                start(rdram, ctx, definition, data::kAdvanceParameter);
            }
        }
        break;
    }
    default: break;
    }
    write_s32(rdram, keeper + K::kMode, mode);
    write_s32(rdram, keeper + K::kQueued, K::kNone);
    write_f32(rdram, keeper + K::kModeTime, now);
    if (timeline != 0) {
        call(rdram, ctx, func_80050B78, {timeline, keeper});
        call_with_stack(rdram, ctx, func_80024C80,
                        {timeline, 0, static_cast<uint32_t>(-1), f32_bits(start_time), read_u32(rdram, rate), keeper + K::kCurrent});
    }
}

// The mode the keeper would answer with (3 or 5); a first meeting starts its timeline and sets
// the bit.
GAME_FUNCTION(0x80094B88, func_80094B88) {
    const uint32_t keeper = a0(ctx);
    set_v0(ctx, static_cast<uint32_t>(answer(rdram, ctx, keeper, data::kFirstMeetingAnswerRate)));
}

// Starts the timeline definition with the id (a1) at the keeper's start rate.
GAME_FUNCTION(0x8009452C, func_8009452C) {
    const uint32_t keeper = a0(ctx);
    const uint32_t definition = find(rdram, ctx, world_of(rdram, keeper), static_cast<int32_t>(a1(ctx)));
    if (definition != 0) {
        start(rdram, ctx, definition, data::kStartRate);
    }
}

// Removes the objects of the active list (func_80095038) or the inactive list (func_800950B8).
GAME_FUNCTION(0x80095038, func_80095038) {
    const uint32_t keeper = a0(ctx);
    remove_listed(rdram, ctx, keeper, keeper + K::kActiveIds, keeper + K::kActiveCount);
}
GAME_FUNCTION(0x800950B8, func_800950B8) {
    const uint32_t keeper = a0(ctx);
    remove_listed(rdram, ctx, keeper, keeper + K::kInactiveIds, keeper + K::kInactiveCount);
}

// Appends an id to the active list (func_80095154) or the inactive list (func_80095138).
GAME_FUNCTION(0x80095154, func_80095154) {
    const uint32_t keeper = a0(ctx);
    append_id(rdram, keeper + K::kActiveIds, keeper + K::kActiveCount, a1(ctx));
}
GAME_FUNCTION(0x80095138, func_80095138) {
    const uint32_t keeper = a0(ctx);
    append_id(rdram, keeper + K::kInactiveIds, keeper + K::kInactiveCount, a1(ctx));
}

// The keeper's trigger: message 1 goes on to the active keeper. Without one the game called
// through address 0; the message is dropped.
GAME_FUNCTION(0x80095170, func_80095170) {
    const uint32_t message = a1(ctx);
    const uint32_t argument = a2(ctx);
    const uint32_t keeper = read_u32(rdram, words::kActiveKeeper);
    if (message != kTalk) {
        return;
    }
    if (keeper == 0) {
        std::fprintf(stderr, "A stage keeper's trigger has no active keeper to talk to\n");
        return;
    }
    call(rdram, ctx, func_80094C50, {keeper, kTalk, argument});
}
