// Switches: pressed by bodies in contact that pass their filter, by the controlled actor standing
// in them, or by messages, they start the timelines of their linked objects, click, may record the
// press in the save and show a message; a kind that needs collectibles refuses until the player
// has enough. A sequence switch completes when the switches of its sequence go off in order.
#include <cstdio>

#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/data.h"
#include "quorix_game/hud.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/physics.h"
#include "quorix_game/props.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace S = quorix::game::Switch;

// The sequence's table ends where the launcher's begins.
static_assert(switch_data::kSequenceBinding + switch_data::kSequenceCapacity * switch_data::kBindingEntrySize ==
              launcher_data::kBinding);

namespace {

// Appends to a counted list of s32 (count first, then the entries); a full list refuses the value
// with a log (the game wrote past it).
bool append(uint8_t* rdram, uint32_t list, int32_t capacity, uint32_t value, const char* what) {
    const int32_t n = read_s32(rdram, list);
    if (n >= capacity) {
        std::fprintf(stderr, "A switch's %s list holds %d entries; %d is refused\n", what, capacity, static_cast<int32_t>(value));
        return false;
    }
    write_u32(rdram, list + 4 + 4u * static_cast<uint32_t>(n), value);
    write_s32(rdram, list, n + 1);
    return true;
}
bool append_linked(uint8_t* rdram, uint32_t object, uint32_t linked) {
    // The linked objects' count sits before their array (+0x274, +0x278).
    return append(rdram, object + S::kLinkedCount, S::kLinkedCapacity, linked, "linked object");
}
bool in_list(const uint8_t* rdram, uint32_t list, int32_t value) {
    for (int32_t i = 0; i < read_s32(rdram, list); i++) {
        if (read_s32(rdram, list + 4 + 4u * static_cast<uint32_t>(i)) == value) return true;
    }
    return false;
}

void set_state(uint8_t* rdram, uint32_t object, int32_t state) {
    write_s32(rdram, object + S::kState, state);
    write_f32(rdram, object + S::kStateTime, game_time(rdram));
}

// A kind 3 switch's check of the collectible counter: short, the number needed is shown with
// message 230 and v false; else the counter's display is shown and v true.
bool enough_collectibles(uint8_t* rdram, mivora_context* ctx, uint32_t object) {
    const int32_t needed = read_s32(rdram, object + S::kCollectiblesNeeded);
    if (read_s32(rdram, progress::kFlagTotal) < needed) {
        write_s32(rdram, prop_progress::kShownNumber, needed);
        call_with_stack(rdram, ctx, func_8007A2BC,
                        {hud::kMessageBox, static_cast<uint32_t>(switch_data::kShortMessage), 0, prop_progress::kShownNumber,
                         f32_bits(0.0f)});
        return false;
    }
    call_class_slot(rdram, ctx, hud::kProgressAE0, HudElement::kSlotShowFor, {f32_bits(pickup_data::kNoticeSeconds)});
    return true;
}

// A press from up (0) to pressed (1): stored with its time; it activates unless a kind 3 switch
// is short of collectibles.
void press(uint8_t* rdram, mivora_context* ctx, uint32_t object) {
    const bool activates = read_s32(rdram, object + S::kKind) != S::kKindCollectibles || enough_collectibles(rdram, ctx, object);
    set_state(rdram, object, S::kPressed);
    if (activates) {
        call_class_slot(rdram, ctx, object, Container::kActivationSlot, {0});
    }
}

bool passes(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t other) {
    return call(rdram, ctx, func_8002DB74, {object, other}) != 0;
}

// Message 34 with {switch, id} to the switch itself and to its listeners (a sequence switch
// listens to each switch of its sequence).
void tell_activated(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t record) {
    send_message(rdram, ctx, object, PropMessage::kSwitchActivated, record);
    for (uint32_t node = read_u32(rdram, object + GameObject::kListeners); node != 0;) {
        const uint32_t next = read_u32(rdram, node + ListenerNode::kNext);
        call_address(rdram, ctx, read_u32(rdram, node + ListenerNode::kCallback),
                     {read_u32(rdram, node + ListenerNode::kReceiver), PropMessage::kSwitchActivated, record});
        node = next;
    }
}

// Whether a contact of the switch's hierarchy has the other side's body passing the filter (or,
// for `actor`, being the actor).
bool touched(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t actor) {
    const uint32_t root = call(rdram, ctx, func_800508B4, {object});
    const uint32_t slot = read_u32(rdram, root + PhysicsBody::kGroupSlot);
    for (uint32_t pair = read_u32(rdram, slot + BodyGroupSlot::kPairs); pair != 0; pair = read_u32(rdram, pair + PairRecord::kNext)) {
        for (uint32_t c = read_u32(rdram, pair + PairRecord::kContact); c != 0; c = read_u32(rdram, c + ContactRecord::kNext)) {
            const bool own_first = read_u32(rdram, c + ContactRecord::kSideA + ContactRecord::kRoot) == root;
            const uint32_t other = read_u32(rdram, c + (own_first ? ContactRecord::kSideB : ContactRecord::kSideA) + ContactRecord::kBody);
            if (actor != 0 ? other == actor || call(rdram, ctx, func_800508B4, {other}) == actor
                           : passes(rdram, ctx, object, other)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// List builders from level data (a0 switch, a1 value): linked ids (16), accepted ids, refused ids,
// accepted class ids, refused class ids (8 each).
GAME_FUNCTION(0x8002E3D0, func_8002E3D0) { append(rdram, a0(ctx) + S::kIdCount, S::kIdCapacity, a1(ctx), "linked id"); }
GAME_FUNCTION(0x8002E3EC, func_8002E3EC) {
    append(rdram, a0(ctx) + S::kAcceptedIdCount, S::kFilterCapacity, a1(ctx), "accepted id");
}
GAME_FUNCTION(0x8002E408, func_8002E408) {
    append(rdram, a0(ctx) + S::kRefusedIdCount, S::kFilterCapacity, a1(ctx), "refused id");
}
GAME_FUNCTION(0x8002E424, func_8002E424) {
    append(rdram, a0(ctx) + S::kAcceptedClassCount, S::kFilterCapacity, a1(ctx), "accepted class");
}
GAME_FUNCTION(0x8002E440, func_8002E440) {
    append(rdram, a0(ctx) + S::kRefusedClassCount, S::kFilterCapacity, a1(ctx), "refused class");
}

// Load slot (a0 switch, a1, a2 for the model loader): the defaults, the model (whose level data
// fills the lists), and every child of a linked-timeline class as a linked object.
GAME_FUNCTION(0x8002D8B0, func_8002D8B0) {
    const uint32_t object = a0(ctx), cursor = a1(ctx), record = a2(ctx);
    write_u32(rdram, object + S::kLatchTime, read_u32(rdram, switch_data::kLatchTime));
    write_s32(rdram, object + S::kKind, S::kKindContact);
    write_s32(rdram, object + S::kProgressBit, -1);
    write_u32(rdram, object + S::kRate, read_u32(rdram, switch_data::kRate));
    call(rdram, ctx, func_800875E8, {object, cursor, record});
    for (int32_t i = 0; i < child_count(rdram, object); i++) {
        const uint32_t c = child(rdram, object, i);
        if ((class_flags(rdram, c) & kClassFlagLinked) != 0) {
            append_linked(rdram, object, c);
        }
    }
}

// Set-up (a0 switch): the linked ids found in the world join the linked objects; a press recorded
// in the save waits for the first update, otherwise the switch starts pressed (without activating).
GAME_FUNCTION(0x8002D958, func_8002D958) {
    const uint32_t object = a0(ctx);
    const uint32_t world = world_of(rdram, object);
    call(rdram, ctx, func_80083734, {object});
    const uint32_t objects = read_u32(rdram, world + GameWorld::kObjects + ListRecord::kArray);
    const int32_t count = read_s32(rdram, world + GameWorld::kObjects + ListRecord::kCount);
    for (int32_t i = 0; i < read_s32(rdram, object + S::kIdCount); i++) {
        const auto id = read_s32(rdram, object + S::kIds + 4u * static_cast<uint32_t>(i));
        for (int32_t k = 0; k < count; k++) {
            const uint32_t o = read_u32(rdram, objects + 4u * static_cast<uint32_t>(k));
            if (read_s32(rdram, o + GameObject::kId) == id) {
                append_linked(rdram, object, o);
                break;
            }
        }
    }
    write_s32(rdram, object + S::kState, S::kNotSetUp);
    const auto bit = read_s32(rdram, object + S::kProgressBit);
    if (bit != -1 && (read_u32(rdram, prop_progress::kActivatedWord) & console_bit(bit)) != 0) {
        write_s32(rdram, object + S::kSavedPress, 1);
    } else {
        call(rdram, ctx, func_8002DA8C, {object, static_cast<uint32_t>(S::kPressed)});
    }
    const auto kind = read_s32(rdram, object + S::kKind);
    if (kind == S::kKindMessage) {
        call(rdram, ctx, func_80050B78, {object, call(rdram, ctx, func_800508B4, {object})});
    } else if (kind == S::kKindActor) {
        write_u32(rdram, object + PhysicsBody::kSolverFlags,
                  read_u32(rdram, object + PhysicsBody::kSolverFlags) | switch_data::kActorFlag);
    }
}

// State setter (a0 switch, a1 state): only a change from up to pressed activates (a kind 3
// switch short of collectibles shows how many it needs instead).
GAME_FUNCTION(0x8002DA8C, func_8002DA8C) {
    const uint32_t object = a0(ctx);
    const auto state = static_cast<int32_t>(a1(ctx));
    const auto old = read_s32(rdram, object + S::kState);
    if (state == old) {
        return;
    }
    if (old == S::kUp && state == S::kPressed) {
        press(rdram, ctx, object);
        return;
    }
    set_state(rdram, object, state);
}

// The filter (a0 switch, a1 other -> v0 1 when the other may press it), in the game's order.
GAME_FUNCTION(0x8002DB74, func_8002DB74) {
    const uint32_t object = a0(ctx), other = a1(ctx);
    const auto id = read_s32(rdram, other + GameObject::kId);
    auto refuse = [&] { set_v0(ctx, 0); };
    if (read_s32(rdram, object + S::kKind) == S::kKindThrown && (read_u32(rdram, other + GameObject::kFlags) & kFlagThrown) == 0) {
        return refuse();
    }
    if (read_s32(rdram, object + S::kAcceptedIdCount) > 0 && !in_list(rdram, object + S::kAcceptedIdCount, id)) {
        return refuse();
    }
    if (in_list(rdram, object + S::kRefusedIdCount, id)) {
        return refuse();
    }
    auto is_class = [&](uint32_t list, int32_t i) {
        return call(rdram, ctx, func_80050840, {other, read_u32(rdram, list + 4 + 4u * static_cast<uint32_t>(i))}) != 0;
    };
    const int32_t accepted = read_s32(rdram, object + S::kAcceptedClassCount);
    if (accepted > 0) {
        bool any = false;
        for (int32_t i = 0; i < accepted && !any; i++) any = is_class(object + S::kAcceptedClassCount, i);
        if (!any) return refuse();
    }
    for (int32_t i = 0; i < read_s32(rdram, object + S::kRefusedClassCount); i++) {
        if (is_class(object + S::kRefusedClassCount, i)) return refuse();
    }
    set_v0(ctx, 1);
}

// Activation (a0 switch, a1 instant: a press replayed from the save): the click, each linked
// timeline started (or, instantly, put at its end), message 34 per linked object, latched, the
// progress bit, and the hint message while the counter word is 7.
GAME_FUNCTION(0x8002DD0C, func_8002DD0C) {
    const uint32_t object = a0(ctx);
    const bool instant = a1(ctx) == 1;
    const uint32_t world = world_of(rdram, object);
    const auto kind = read_s32(rdram, object + S::kKind);
    if (read_s32(rdram, object + S::kSilent) == 0 && read_s32(rdram, object + S::kSavedPress) == 0) {
        int32_t sound = switch_data::kSoundContact;
        if (kind == S::kKindMessage) sound = switch_data::kSoundMessage;
        if (kind == S::kKindThrown) sound = switch_data::kSoundThrown;
        if (kind == S::kKindCollectibles) sound = switch_data::kSoundCollectibles;
        call(rdram, ctx, play_sound, {static_cast<uint32_t>(sound), 0, 128, 128});
    }
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t record = frame.at(0x18);
    const float rate = read_f32(rdram, object + S::kRate);
    for (int32_t i = 0; i < read_s32(rdram, object + S::kLinkedCount); i++) {
        const uint32_t linked = read_u32(rdram, object + S::kLinked + 4u * static_cast<uint32_t>(i));
        const auto target_id = read_s32(rdram, linked + S::kLinkedTarget);
        uint32_t target = 0;
        if (target_id == read_s32(rdram, object + GameObject::kId)) {
            target = object;
        } else if (target_id != -1) {
            target = call(rdram, ctx, func_8008BE8C, {world, static_cast<uint32_t>(target_id)});
        }
        const auto mode = read_s32(rdram, linked + S::kLinkedMode);
        if (instant && (mode == 0 || mode == 3)) {
            call(rdram, ctx, func_80024B0C, {linked, target, static_cast<uint32_t>(-1)});
        } else if (read_s32(rdram, object + S::kFreshStart) != 0) {
            const float start = rate < 0.0f ? read_f32(rdram, linked + S::kLinkedEndTime) : 0.0f;
            call_with_stack(rdram, ctx, func_80024508, {linked, target, static_cast<uint32_t>(-1), f32_bits(start), f32_bits(rate)});
        } else {
            call(rdram, ctx, func_800249EC, {linked, target, static_cast<uint32_t>(-1), f32_bits(rate)});
        }
        write_u32(rdram, record + S::kRecordSwitch, object);
        write_u32(rdram, record + S::kRecordId, read_u32(rdram, object + GameObject::kId));
        tell_activated(rdram, ctx, object, record);
    }
    set_state(rdram, object, S::kLatched);
    const auto bit = read_s32(rdram, object + S::kProgressBit);
    if (bit != -1) {
        write_u32(rdram, prop_progress::kActivatedWord, read_u32(rdram, prop_progress::kActivatedWord) | console_bit(bit));
    }
    if (read_s32(rdram, progress::kCurrentLevel) == switch_data::kHintCounter && !instant) {
        call_with_stack(rdram, ctx, func_8007A2BC,
                        {hud::kMessageBox, static_cast<uint32_t>(switch_data::kHintMessage), 0, 0, f32_bits(0.0f)});
    }
}

// Messages (a0 switch, a1 message, a2 argument): 2 (the argument names presser and target) and 23
// (a blast; the presser must touch it) press the switch when the presser passes the filter.
GAME_FUNCTION(0x8002DF50, func_8002DF50) {
    const uint32_t object = a0(ctx), message = a1(ctx), argument = a2(ctx);
    const bool pressable = read_s32(rdram, object + S::kState) != S::kPressed;
    if (message == PropMessage::kPressed) {
        const uint32_t presser = read_u32(rdram, argument);
        if (passes(rdram, ctx, object, presser) && read_u32(rdram, argument + 4) == object && pressable) {
            call(rdram, ctx, func_8002DA8C, {object, static_cast<uint32_t>(S::kPressed)});
        }
    } else if (message == PropMessage::kBlast) {
        const uint32_t presser = read_u32(rdram, argument);
        if (passes(rdram, ctx, object, presser) && call(rdram, ctx, func_800830D0, {object, presser}) != 0 && pressable) {
            call(rdram, ctx, func_8002DA8C, {object, static_cast<uint32_t>(S::kPressed)});
        }
    }
}

// First-update hook (a0 switch): a press recorded in the save activates instantly.
GAME_FUNCTION(0x8002E0C8, func_8002E0C8) {
    const uint32_t object = a0(ctx);
    if (read_s32(rdram, object + S::kSavedPress) != 0) {
        call_class_slot(rdram, ctx, object, Container::kActivationSlot, {1});
        write_s32(rdram, object + S::kSavedPress, 0);
    }
}

// Update (a0 switch, a1 f32 dt): the body update, a pending saved press, the latch time-out, and
// pressing and releasing by what touches the switch.
GAME_FUNCTION(0x8002E10C, func_8002E10C) {
    const uint32_t object = a0(ctx), dt = a1(ctx);
    call(rdram, ctx, func_80080E80, {object, dt});
    if (read_s32(rdram, object + S::kSavedPress) != 0) {
        call_class_slot(rdram, ctx, object, Container::kActivationSlot, {1});
        write_s32(rdram, object + S::kSavedPress, 0);
    }
    const auto state = read_s32(rdram, object + S::kState);
    if (state == S::kLatched) {
        if (game_time(rdram) - read_f32(rdram, object + S::kStateTime) > read_f32(rdram, object + S::kLatchTime)) {
            set_state(rdram, object, S::kPressed);
        }
        return;
    }
    if (state != S::kUp && state != S::kPressed) {
        return;
    }
    bool pressed = false;
    switch (read_s32(rdram, object + S::kKind)) {
    case S::kKindMessage:
    case S::kKindNoContact:
        break;
    case S::kKindActor: {
        const uint32_t actor = call(rdram, ctx, func_8006C7F4);
        if (actor == 0) break;
        const Vec3 p = load_vec3(rdram, actor + GameObject::kWorldPosition);
        const bool standing = (read_u32(rdram, object + PhysicsBody::kSolverFlags) & switch_data::kActorContactFlag) != 0 &&
                              length(sub(p, load_vec3(rdram, object + GameObject::kWorldPosition))) <
                                  read_f32(rdram, object + PhysicsBody::kSphereRadius) &&
                              touched(rdram, ctx, object, actor);
        const uint32_t tree = read_u32(rdram, object + PhysicsBody::kGeometryNodes);
        pressed = standing || (tree != 0 && call(rdram, ctx, func_8002D6AC, {actor + GameObject::kWorldPosition, tree}) != 0);
        break;
    }
    default:
        pressed = touched(rdram, ctx, object, 0);
        break;
    }
    if (pressed == (state == S::kPressed)) {
        return;
    }
    if (pressed) {
        press(rdram, ctx, object);
    } else {
        set_state(rdram, object, S::kUp);
    }
}

// Sequence switch set-up (a0 switch): the switch set-up, then the switches of the sequence (ids
// first .. own) bound into +0x380 and listened to, the completion's object bound, the run reset.
// Mended: the ids go into a shared table of 4 entries packed against the launcher's, and the
// record keeps 5 links, so a longer sequence overwrote the launcher's bindings (and a sixth link
// read the count word as a switch). A sequence longer than 4, or one whose first id lies above
// its own, binds and attaches nothing (it can never complete); the longer one says so.
GAME_FUNCTION(0x8002E790, func_8002E790) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_8002D958, {object});
    const auto first = read_s32(rdram, object + S::kFirstId);
    const auto own = read_s32(rdram, object + GameObject::kId);
    int32_t n = static_cast<int32_t>(static_cast<int64_t>(own) - first + 1);
    if (n > switch_data::kSequenceCapacity) {
        std::fprintf(stderr, "Sequence switch %d: switches %d to %d are more than the %d a sequence holds; it binds none\n", own,
                     first, own, switch_data::kSequenceCapacity);
    }
    if (n < 0 || n > switch_data::kSequenceCapacity) n = 0;
    write_s32(rdram, object + S::kSequenceCount, n);
    if (n > 0) {
        for (int32_t i = 0; i < n; i++) {
            write_s32(rdram, switch_data::kSequenceBinding + switch_data::kBindingEntrySize * static_cast<uint32_t>(i) +
                                 switch_data::kBindingEntryId, first + i);
        }
        call(rdram, ctx, func_80050E24, {object, static_cast<uint32_t>(n), switch_data::kSequenceBinding});
    }
    // The others' activations reach it as their listener; its own through its message slot (as
    // its own listener it would hear itself twice).
    for (int32_t i = 0; i < n; i++) {
        const uint32_t member = read_u32(rdram, object + S::kSequence + 4u * static_cast<uint32_t>(i));
        if (member != 0 && member != object) {
            call(rdram, ctx, func_80050B78, {member, object});
        }
    }
    write_u32(rdram, switch_data::kTargetBinding + switch_data::kBindingEntryId, read_u32(rdram, object + S::kTargetId));
    call(rdram, ctx, func_80050E24, {object, 1, switch_data::kTargetBinding});
    write_s32(rdram, object + S::kExpected, first);
    write_s32(rdram, object + S::kCompleted, 0);
}

// Sequence switch messages (a0 switch, a1 message, a2 argument): message 34 {switch, id} counts a
// switch of the sequence. A wrong press resets the expected id to the first and counts only when
// it is the first switch itself (so first, wrong, first, second ... still runs on): the reading
// decided for the game's reset, kept as it is. The expected one advances the run; the own switch,
// reached in order, starts the completion timeline on its object. A null argument is ignored.
// Every message then goes to the switch handler.
GAME_FUNCTION(0x8002E6F0, func_8002E6F0) {
    const uint32_t object = a0(ctx), message = a1(ctx), argument = a2(ctx);
    if (message == PropMessage::kSwitchActivated && argument != 0) {
        const auto id = read_s32(rdram, argument + S::kRecordId);
        int32_t expected = read_s32(rdram, object + S::kExpected);
        if (id != expected) {
            expected = read_s32(rdram, object + S::kFirstId);
        }
        if (id == expected) {
            expected += 1;
            if (id == read_s32(rdram, object + GameObject::kId)) {
                call(rdram, ctx, func_800249EC, {read_u32(rdram, object + S::kTargetTimeline), read_u32(rdram, object + S::kTargetId),
                                                 static_cast<uint32_t>(-1), f32_bits(1.0f)});
                write_s32(rdram, object + S::kCompleted, 1);
            }
        }
        write_s32(rdram, object + S::kExpected, expected);
    }
    call(rdram, ctx, func_8002DF50, {object, message, argument});
}
