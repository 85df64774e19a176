// The ring sequence: a group of up to 32 numbered rings the controlled actor must take in order.
// In pass mode the actor flies or drives through each ring's opening against a countdown with
// its own song; in touch mode it only has to come near a shown ring. The last ring starts the
// group's reward timeline. Rings show their progress through seven looping transitions.
#include <cmath>

#include "minigames/minigames_private.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace G = RingSequence;
namespace S = SequenceRing;
namespace D = ring_data;

namespace {

bool pass_mode(const uint8_t* rdram, uint32_t group) { return read_u8(rdram, group + G::kMode) == 0; }

// The member count as the group's slots can hold it: a count above 32 reads 32.
int32_t member_count(const uint8_t* rdram, uint32_t group) {
    const int32_t count = read_s32(rdram, group + G::kCount);
    return count > G::kCapacity ? G::kCapacity : count;
}

uint32_t member(const uint8_t* rdram, uint32_t group, int32_t number) {
    if (number < 0 || number >= G::kCapacity) return 0;
    return read_u32(rdram, group + G::kMembers + 4 * static_cast<uint32_t>(number));
}

void stop_timer(uint8_t* rdram, mivora_context* ctx) { call(rdram, ctx, func_80076708, {hud::kElementDA8}); }
void remove_song(uint8_t* rdram, mivora_context* ctx, uint32_t group) {
    call(rdram, ctx, func_80091304, {read_u32(rdram, group + G::kMusic)});
}
void step(uint8_t* rdram, mivora_context* ctx, uint32_t group, int32_t kind, int32_t ring) {
    call(rdram, ctx, func_8006FFD4, {group, static_cast<uint32_t>(kind), static_cast<uint32_t>(ring)});
}

// A ring was taken: the next one advances (ring 0 starts the run), the one just taken is
// ignored, any other fails the run (and ring 0 starts it over at once, untimed).
void ring_taken(uint8_t* rdram, mivora_context* ctx, uint32_t group, int32_t number) {
    const int32_t progress = read_s32(rdram, group + G::kProgress);
    const bool pass = pass_mode(rdram, group);
    if (number == progress - 1) return;
    if (number == progress) {
        if (pass) sound(rdram, ctx, G::kRightSound);
        if (number == 0) {
            const float limit = read_f32(rdram, group + G::kLimit);
            write_f32(rdram, group + G::kDeadline, game_time(rdram) + limit);
            if (pass) {
                call_class_slot(rdram, ctx, hud::kElementDA8, HudElement::kSlotSetValue, {f32_bits(limit)});
                call(rdram, ctx, func_800766E8, {hud::kElementDA8});
                write_u32(rdram, group + G::kMusic, call(rdram, ctx, func_80091220, {G::kSong, 0xFFFFFFFFu}));
            }
        }
        step(rdram, ctx, group, G::kAdvance, number);
        return;
    }
    if (pass) {
        sound(rdram, ctx, G::kWrongSound);
        remove_song(rdram, ctx, group);
        stop_timer(rdram, ctx);
    }
    step(rdram, ctx, group, G::kFail, number);
    if (number == 0) step(rdram, ctx, group, G::kAdvance, 0);
}

uint32_t transition_definition(const uint8_t* rdram, uint32_t ring, int32_t k) {
    return read_u32(rdram, ring + S::kTransitions + 4 * static_cast<uint32_t>(k));
}

// Stops the running transition's timeline; the leaving transition also takes the ring out.
void stop_transition(uint8_t* rdram, mivora_context* ctx, uint32_t ring) {
    const int32_t k = read_s32(rdram, ring + S::kTransition);
    if (k < 0 || k >= S::kTransitionCount) return;
    stop_timeline(rdram, ctx, transition_definition(rdram, ring, k), ring);
    if (k == S::kLeave) leave_world(rdram, ctx, ring);
}

void set_display(uint8_t* rdram, mivora_context* ctx, uint32_t ring, int32_t state) {
    call(rdram, ctx, func_80070438, {ring, static_cast<uint32_t>(state)});
}

} // namespace

// Group load: no reward object yet, then the common load.
GAME_FUNCTION(0x8006FD50, func_8006FD50) {
    const uint32_t group = a0(ctx), cursor = a1(ctx), record = a2(ctx);
    write_s32(rdram, group + G::kRewardId, G::kNoReward);
    call(rdram, ctx, func_80087554, {group, cursor, record});
}

// Group set-up: takes the reward object out of the world, gathers its rings from the world's
// updated objects, queues the first reset and listens to the player's mount changes. A ring
// numbered outside 0..31 has no slot and stays out of the group.
GAME_FUNCTION(0x8006FD74, func_8006FD74) {
    static bool logged = false;
    const uint32_t group = a0(ctx);
    const uint32_t world = world_of(rdram, group);
    const int32_t reward_id = read_s32(rdram, group + G::kRewardId);
    if (reward_id != G::kNoReward) {
        const uint32_t reward = find_object(rdram, ctx, world, reward_id);
        write_u32(rdram, group + G::kReward, reward);
        if (reward != 0) leave_world(rdram, ctx, reward);
    }
    const int32_t id = read_s32(rdram, group + GameObject::kId);
    const int32_t count = read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount);
    const uint32_t objects = read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t o = read_u32(rdram, objects + 4 * static_cast<uint32_t>(i));
        if (o == 0 || !is_class(rdram, ctx, o, S::kClassId) || read_s32(rdram, o + S::kGroupId) != id) continue;
        const int32_t number = read_s32(rdram, o + S::kNumber);
        if (number < 0 || number >= G::kCapacity) {
            log_once(logged, "[minigames] Ring sequence: a ring numbered outside 0..31 is left out of its group");
            continue;
        }
        write_u32(rdram, group + G::kMembers + 4 * static_cast<uint32_t>(number), o);
    }
    call_with_stack(rdram, ctx, func_8008CCE8, {world, function_address::func_8006FE70, group, 0, 0});
    if (const uint32_t p = player_object(rdram); p != 0) call(rdram, ctx, func_80050B78, {p, group});
}

// Deferred reset: the first displays.
GAME_FUNCTION(0x8006FE70, func_8006FE70) { step(rdram, ctx, a0(ctx), G::kReset, -1); }

// A ring reports that it was taken (only with a2 = 0).
GAME_FUNCTION(0x8006FE94, func_8006FE94) {
    if (a2(ctx) != 0) return;
    ring_taken(rdram, ctx, a0(ctx), static_cast<int32_t>(a3(ctx)));
}

// Progress step: reset, advance or fail, then the rings' displays; the last ring completes the
// run (deadline idle, song and timer stopped, reward timeline started).
GAME_FUNCTION(0x8006FFD4, func_8006FFD4) {
    const uint32_t group = a0(ctx);
    const auto kind = static_cast<int32_t>(a1(ctx));
    const auto ring = static_cast<int32_t>(a2(ctx));
    if (kind == G::kAdvance) {
        write_s32(rdram, group + G::kProgress, read_s32(rdram, group + G::kProgress) + 1);
    } else if (kind == G::kReset || kind == G::kFail) {
        write_s32(rdram, group + G::kProgress, 0);
        write_f32(rdram, group + G::kDeadline, read_f32(rdram, D::kIdle));
    }
    const int32_t n = read_s32(rdram, group + G::kProgress);
    const int32_t count = member_count(rdram, group);
    const bool pass = pass_mode(rdram, group);
    auto show = [&](uint32_t r, int32_t state) {
        if (r != 0) call(rdram, ctx, func_800702E4, {r, 1, static_cast<uint32_t>(state)});
    };
    if (pass) {
        const int32_t ahead = read_s32(rdram, group + G::kLookAhead);
        for (int32_t j = 0; j < count; j++) {
            const int32_t s = j < n ? S::kOut : j == n ? S::kShown : j < n + ahead ? S::kHighlighted : S::kOut;
            show(member(rdram, group, j), s);
        }
    } else if (kind == G::kReset) {
        for (int32_t j = 0; j < count; j++) show(member(rdram, group, j), S::kShown);
    } else {
        show(member(rdram, group, ring), kind == G::kAdvance ? S::kTaken : S::kWrong);
    }
    if (n != count) return;
    write_f32(rdram, group + G::kDeadline, read_f32(rdram, D::kIdle));
    if (pass) {
        remove_song(rdram, ctx, group);
        stop_timer(rdram, ctx);
    }
    if (const uint32_t reward = read_u32(rdram, group + G::kReward); reward != 0) play_timeline(rdram, ctx, reward, 0, -1, 1.0f);
}

// Group update: in pass mode a deadline before the game time fails the run.
GAME_FUNCTION(0x80070190, func_80070190) {
    const uint32_t group = a0(ctx);
    if (!pass_mode(rdram, group) || !(read_f32(rdram, group + G::kDeadline) < game_time(rdram))) return;
    stop_timer(rdram, ctx);
    step(rdram, ctx, group, G::kFail, -1);
    remove_song(rdram, ctx, group);
}

// The player's messages: getting off a mount (mode 4 to 5) during a run makes the deadline the
// present, so the next update at a later time fails the run.
GAME_FUNCTION(0x800701FC, func_800701FC) {
    const uint32_t group = a0(ctx), message = a1(ctx), notice = a2(ctx);
    if (message != G::kMountMessage) return;
    const uint32_t record = read_u32(rdram, notice + G::kNoticeRecord);
    if (read_s32(rdram, record + HolderRecord::kKind) != G::kMountCoolingDown ||
        read_s32(rdram, notice + G::kNoticePreviousMode) != G::kMountGettingOff) {
        return;
    }
    const int32_t progress = read_s32(rdram, group + G::kProgress);
    if (progress > 0 && progress < member_count(rdram, group)) write_f32(rdram, group + G::kDeadline, game_time(rdram));
}

// Ring load: nothing shown, pending or running; the model; the transitions' bindings.
GAME_FUNCTION(0x80070254, func_80070254) {
    const uint32_t ring = a0(ctx), cursor = a1(ctx), record = a2(ctx);
    for (const uint32_t field : {S::kDisplay, S::kPending, S::kNumber, S::kGroupId, S::kTransition}) {
        write_s32(rdram, ring + field, S::kNone);
    }
    call(rdram, ctx, func_800875E8, {ring, cursor, record});
    bind(rdram, ctx, ring, S::kBindingCount, D::kBindings);
}

// Ring set-up: the body's set-up, then its group by id.
GAME_FUNCTION(0x800702A8, func_800702A8) {
    const uint32_t ring = a0(ctx);
    call(rdram, ctx, func_80083734, {ring});
    write_u32(rdram, ring + S::kGroup, find_object(rdram, ctx, world_of(rdram, ring), read_s32(rdram, ring + S::kGroupId)));
}

// Shows a display state: interrupting the running transition, or, when the group lets
// animations finish, keeping the state for the transition's end.
GAME_FUNCTION(0x800702E4, func_800702E4) {
    const uint32_t ring = a0(ctx);
    const auto state = static_cast<int32_t>(a2(ctx));
    const uint32_t group = read_u32(rdram, ring + S::kGroup);
    if (group == 0) return;
    if (read_u8(rdram, group + G::kWaitForAnimation) == 0) {
        stop_transition(rdram, ctx, ring);
        write_s32(rdram, ring + S::kTransition, S::kNone);
        set_display(rdram, ctx, ring, state);
    } else if (read_s32(rdram, ring + S::kTransition) != S::kNone) {
        write_s32(rdram, ring + S::kPending, state);
    } else {
        set_display(rdram, ctx, ring, state);
    }
}

// Ring message: a transition's timeline has ended; the pending state, or the current one again,
// starts the next transition (so a display loops). Then the body's handler.
GAME_FUNCTION(0x8007038C, func_8007038C) {
    const uint32_t ring = a0(ctx), message = a1(ctx), argument = a2(ctx);
    if (message == G::kTimelineEnded) {
        stop_transition(rdram, ctx, ring);
        const int32_t pending = read_s32(rdram, ring + S::kPending);
        if (pending != S::kNone) {
            write_s32(rdram, ring + S::kPending, S::kNone);
            set_display(rdram, ctx, ring, pending);
        } else {
            set_display(rdram, ctx, ring, read_s32(rdram, ring + S::kDisplay));
        }
    }
    call(rdram, ctx, func_80084704, {ring, message, argument});
}

// Display-state setter: chooses the transition from the new and the current state, puts the
// ring into or out of the world as it appears or first hides, and starts the transition's
// timeline with the ring as scope.
GAME_FUNCTION(0x80070438, func_80070438) {
    const uint32_t ring = a0(ctx);
    const auto n = static_cast<int32_t>(a1(ctx));
    const int32_t c = read_s32(rdram, ring + S::kDisplay);
    const int32_t running = read_s32(rdram, ring + S::kTransition);
    int32_t stored = n;
    int32_t k = S::kNone;
    switch (n) {
    case S::kOut:
        if (c == S::kShown || c == S::kHighlighted) {
            k = S::kLeave;
        } else if (c == S::kNone) {
            leave_world(rdram, ctx, ring);
        }
        break;
    case S::kShown:
        if (c == S::kOut) {
            enter_world(rdram, ctx, world_of(rdram, ring), ring);
            k = S::kAppear;
        } else if (c == S::kNone || c == S::kShown || c == S::kHighlighted) {
            k = S::kShow;
        }
        break;
    case S::kHighlighted:
        if (c == S::kOut) {
            enter_world(rdram, ctx, world_of(rdram, ring), ring);
            k = S::kAppear;
        } else {
            k = S::kHighlight;
        }
        break;
    case S::kTaken:
    case S::kWrong:
        if (c != n) {
            k = S::kTake;
        } else if (running == S::kTake) {
            k = n == S::kTaken ? S::kTakeAgain : S::kWrongAgain;
        } else {
            stored = S::kShown;
        }
        break;
    default:
        break;
    }
    if (k == S::kNone) {
        write_s32(rdram, ring + S::kTransition, S::kNone);
    } else if (const uint32_t definition = transition_definition(rdram, ring, k); definition != 0) {
        write_s32(rdram, ring + S::kTransition, k);
        start_timeline(rdram, ctx, definition, ring, -1, 0.0f, read_f32(rdram, D::kTransitionRate));
    } else {
        write_s32(rdram, ring + S::kTransition, S::kNone);
        if (k == S::kLeave) leave_world(rdram, ctx, ring);
    }
    if (stored != c) {
        write_s32(rdram, ring + S::kDisplay, stored);
        write_f32(rdram, ring + S::kDisplayTime, game_time(rdram));
    }
}

// Ring update: the body's update; a pending state once no transition runs; then, with the
// controlled actor within the radius plus margin, the crossing of the opening (pass mode) or the
// first approach to a shown ring (touch mode) takes the ring. A ring without its group does
// nothing more.
GAME_FUNCTION(0x8007060C, func_8007060C) {
    const uint32_t ring = a0(ctx);
    call(rdram, ctx, func_80080E80, {ring});
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    if (actor == 0) return;
    const int32_t pending = read_s32(rdram, ring + S::kPending);
    if (pending != S::kNone && read_s32(rdram, ring + S::kTransition) == S::kNone) {
        write_s32(rdram, ring + S::kPending, S::kNone);
        set_display(rdram, ctx, ring, pending);
    }
    const uint32_t group = read_u32(rdram, ring + S::kGroup);
    if (group == 0) return;
    const int32_t radius = read_s32(rdram, ring + S::kRadius);
    call(rdram, ctx, vec3f_dist, {ring + GameObject::kWorldPosition, actor + GameObject::kWorldPosition});
    if (f0(ctx) >= static_cast<float>(radius) + read_f32(rdram, D::kMargin)) {
        write_s32(rdram, ring + S::kArmed, 0);
        return;
    }
    const int32_t number = read_s32(rdram, ring + S::kNumber);
    const int32_t display = read_s32(rdram, ring + S::kDisplay);
    if (pass_mode(rdram, group)) {
        if (display != S::kOut) {
            StackFrame frame(rdram, ctx, 48);
            const uint32_t p1_at = frame.at(16), p0_at = frame.at(28);
            call(rdram, ctx, func_8001FDB4, {0, ring, actor + GameObject::kWorldPosition, p1_at});
            call(rdram, ctx, func_8001FDB4, {0, ring, actor + PhysicsBody::kPreviousPosition, p0_at});
            const Vec3 p1 = load_vec3(rdram, p1_at), p0 = load_vec3(rdram, p0_at);
            if ((p1[0] > 0.0f && p0[0] < 0.0f) || (p1[0] < 0.0f && p0[0] > 0.0f)) {
                const float t = std::fabs(p1[0]) / std::fabs(p1[0] - p0[0]);
                const float y = p1[1] + (p0[1] - p1[1]) * t, z = p1[2] + (p0[2] - p1[2]) * t;
                // The square of the radius is a 32-bit product, as the game forms it.
                const auto square = static_cast<int32_t>(static_cast<uint32_t>(radius) * static_cast<uint32_t>(radius));
                if (y * y + z * z < static_cast<float>(square)) ring_taken(rdram, ctx, group, number);
            }
        }
        write_s32(rdram, ring + S::kArmed, 1);
        return;
    }
    if (display == S::kShown && read_s32(rdram, ring + S::kArmed) == 0) ring_taken(rdram, ctx, group, number);
    write_s32(rdram, ring + S::kArmed, 1);
}
