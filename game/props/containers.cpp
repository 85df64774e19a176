// Container bodies: bodies that hold other objects of the level until they go off, then throw
// them out with an impact burst and may record in the save that they went off, so that they
// start spent when the level is loaded again. Derived types put their own activation in the
// class slot +0xA8.
#include <cstdio>
#include <vector>

#include "props/props_private.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace C = quorix::game::Container;
namespace Effect = quorix::game::neighbour::EffectRecord;

namespace quorix::game::props_detail {

BodyRun body_run(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t object) {
    BodyRun run;
    run.array = read_u32(rdram, world + GameWorld::kBodies + ListRecord::kArray);
    run.begin = read_s32(rdram, object + PhysicsBody::kBodyIndex);
    const int32_t count = read_s32(rdram, world + GameWorld::kBodies + ListRecord::kCount);
    if (run.begin < 0) {
        run.begin = run.end = 0;
        return run;
    }
    const uint32_t stop = call(rdram, ctx, func_8008CA1C, {world, object, static_cast<uint32_t>(ObjectClass::kAnyBodyId)});
    run.end = count;
    for (int32_t i = run.begin; i < count; i++) {
        if (run.at(rdram, i) == stop) {
            run.end = i;
            break;
        }
    }
    return run;
}

bool append_content(uint8_t* rdram, uint32_t container, int32_t kind, int32_t id, uint32_t object) {
    const int32_t n = read_s32(rdram, container + C::kEntryCount);
    if (n >= C::kCapacity) {
        std::fprintf(stderr, "A container holds at most %d objects; entry %d (id %d) is refused\n", C::kCapacity, n + 1, id);
        return false;
    }
    const uint32_t e = container + C::kEntries + C::kEntrySize * static_cast<uint32_t>(n);
    write_s32(rdram, e + C::kEntryKind, kind);
    write_s32(rdram, e + C::kEntryId, id);
    write_u32(rdram, e + C::kEntryObject, object);
    write_s32(rdram, container + C::kEntryCount, n + 1);
    return true;
}

} // namespace quorix::game::props_detail

using namespace quorix::game::props_detail;

namespace {

uint32_t entry(uint32_t container, int32_t i) { return container + C::kEntries + C::kEntrySize * static_cast<uint32_t>(i); }

bool progress_bit_set(const uint8_t* rdram, int32_t bit) {
    return (read_u32(rdram, prop_progress::kActivatedWord) & console_bit(bit)) != 0;
}

bool thrown(const uint8_t* rdram, uint32_t object) { return (read_u32(rdram, object + GameObject::kFlags) & kFlagThrown) != 0; }

void append_from_level_data(uint8_t* rdram, mivora_context* ctx, int32_t kind) {
    append_content(rdram, a0(ctx), kind, static_cast<int32_t>(a1(ctx)), 0);
}

} // namespace

// Constructor (a0 object, a1, a2 for the body constructor): set off by thrown touches and by
// message 22, nothing released by id, no progress bit, the launch ranges of the game's data.
GAME_FUNCTION(0x8002B5A0, func_8002B5A0) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_8007F580, {object, a1(ctx), a2(ctx)});
    write_s32(rdram, object + C::kReleaseId, -1);
    write_s32(rdram, object + C::kProgressBit, C::kNoBit);
    write_u32(rdram, object + C::kActivationFlags, C::kFlagThrownTouch | C::kFlagMessage);
    write_u32(rdram, object + C::kSpeedLow, read_u32(rdram, container_data::kSpeedLow));
    write_u32(rdram, object + C::kSpeedHigh, read_u32(rdram, container_data::kSpeedHigh));
    write_u32(rdram, object + C::kSpread, read_u32(rdram, container_data::kSpread));
    write_u32(rdram, object + C::kSpin, read_u32(rdram, container_data::kSpread));
}

// Set-up (a0 object): children become content (a child the table does not name is held, kind 3)
// and the held ones leave the world; a container its progress bit records as spent goes off at
// its first update.
GAME_FUNCTION(0x8002B604, func_8002B604) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_80083734, {object});
    const auto bit = read_s32(rdram, object + C::kProgressBit);
    if (bit == C::kNoBit) {
        // Taking a child out of the world takes it out of the children array too: walk a copy.
        std::vector<uint32_t> children;
        for (int32_t c = 0; c < child_count(rdram, object); c++) children.push_back(child(rdram, object, c));
        for (const uint32_t piece : children) {
            const auto id = read_s32(rdram, piece + GameObject::kId);
            int32_t found = -1;
            for (int32_t i = 0; i < read_s32(rdram, object + C::kEntryCount); i++) {
                if (read_s32(rdram, entry(object, i) + C::kEntryId) == id) {
                    found = i;
                    break;
                }
            }
            bool leaves = false;
            if (found >= 0) {
                write_u32(rdram, entry(object, found) + C::kEntryObject, piece);
                const auto kind = read_s32(rdram, entry(object, found) + C::kEntryKind);
                leaves = kind != C::kKindStays && kind != C::kKindStaysToo;
            } else {
                leaves = true;
                const int32_t n = read_s32(rdram, object + C::kEntryCount);
                if (n < C::kCapacity) {
                    write_s32(rdram, entry(object, n) + C::kEntryKind, C::kKindHeld);
                    write_u32(rdram, entry(object, n) + C::kEntryObject, piece);
                    write_s32(rdram, object + C::kEntryCount, n + 1);
                } else {
                    std::fprintf(stderr, "A container holds at most %d objects; child %d is not held\n", C::kCapacity, id);
                }
            }
            if (leaves) {
                call(rdram, ctx, func_80050D5C, {piece});
            }
        }
    } else if (progress_bit_set(rdram, bit)) {
        write_s32(rdram, object + C::kPending, 1);
    }
}

// Content entries from level data (a0 container, a1 object id): kinds 0, 1 and 2.
GAME_FUNCTION(0x8002C064, func_8002C064) { append_from_level_data(rdram, ctx, C::kKindStays); }
GAME_FUNCTION(0x8002C0A0, func_8002C0A0) { append_from_level_data(rdram, ctx, C::kKindStaysToo); }
GAME_FUNCTION(0x8002C0E0, func_8002C0E0) { append_from_level_data(rdram, ctx, C::kKindHidden); }

// Contact callback (a0 object, a1 contact, a2 this body's half 0 or 1): a thrown body on either
// side sets the container off at its next update; v0 0 when touches do not count at all.
GAME_FUNCTION(0x8002B734, func_8002B734) {
    const uint32_t object = a0(ctx), contact = a1(ctx);
    const uint32_t half = a2(ctx);
    if ((read_u32(rdram, object + C::kActivationFlags) & C::kFlagThrownTouch) == 0) {
        set_v0(ctx, 0);
        return;
    }
    const uint32_t other = read_u32(rdram, contact + (half == 0 ? ContactRecord::kSideB : ContactRecord::kSideA));
    if (thrown(rdram, object) || thrown(rdram, other)) {
        write_s32(rdram, object + C::kPending, 1);
    }
    set_v0(ctx, 1);
}

// Update step (a0 object, a1 f32 dt): the body update, then a pending activation.
GAME_FUNCTION(0x8002B78C, func_8002B78C) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_80080E80, {object, a1(ctx)});
    if (read_s32(rdram, object + C::kPending) != 0) {
        write_s32(rdram, object + C::kPending, 0);
        call_class_slot(rdram, ctx, object, C::kActivationSlot);
    }
}

// Message pre-handler (a0 object, a1 message, a2 argument): message 22 naming this container
// sets it off when its flags allow; every message then goes to the body handler.
GAME_FUNCTION(0x8002BFE4, func_8002BFE4) {
    const uint32_t object = a0(ctx), message = a1(ctx), argument = a2(ctx);
    if ((read_u32(rdram, object + C::kActivationFlags) & C::kFlagMessage) != 0 && message == PropMessage::kBlastEnd &&
        read_u32(rdram, argument + 4) == object) {
        call_class_slot(rdram, ctx, object, C::kActivationSlot);
    }
    call(rdram, ctx, func_80084704, {object, message, argument});
}

// Activation (a0 object): once only. Releases the content (kind 2 back into the world unchanged,
// compound pieces thrown), bursts unless the save had it spent, leaves the world unless it stays,
// records its progress bit and tells itself with message 36.
GAME_FUNCTION(0x8002BB84, func_8002BB84) {
    const uint32_t object = a0(ctx);
    if (read_s32(rdram, object + C::kActivated) != 0) {
        return;
    }
    const uint32_t world = world_of(rdram, object);
    const auto bit = read_s32(rdram, object + C::kProgressBit);
    const bool spent = bit != C::kNoBit && progress_bit_set(rdram, bit);
    StackFrame frame(rdram, ctx, 0x40);
    const uint32_t v = frame.at(0x18), spin = frame.at(0x24), record = frame.at(0x30);

    for (int32_t i = 0; i < read_s32(rdram, object + C::kEntryCount); i++) {
        const uint32_t e = entry(object, i);
        const auto kind = read_s32(rdram, e + C::kEntryKind);
        const uint32_t piece = read_u32(rdram, e + C::kEntryObject);
        if (kind == C::kKindStays || piece == 0) {
            continue;
        }
        if (read_s32(rdram, piece + GameObject::kId) != read_s32(rdram, object + C::kReleaseId) &&
            call(rdram, ctx, func_8008C0AC, {world, piece, read_u32(rdram, object + GameObject::kParent), 0}) != 0) {
            continue;
        }
        bool threw = false;
        if (kind == C::kKindHidden) {
            call(rdram, ctx, func_8008C148, {world, piece});
        } else if ((class_flags(rdram, piece) & kClassFlagCompound) != 0) {
            const float j = read_f32(rdram, object + C::kSpread);
            Vec3 r;
            for (float& c : r) c = call_ff(rdram, ctx, func_80098ED4, -j, j);
            const float s = call_ff(rdram, ctx, func_80098ED4, read_f32(rdram, object + C::kSpeedLow),
                                    read_f32(rdram, object + C::kSpeedHigh));
            store_vec3(rdram, v, r);
            ctx->f12.fl = read_f32(rdram, container_data::kLaunchScale);
            call_with_stack(rdram, ctx, vec3f_scale_add, {0, v, f32_bits(s), piece + GameObject::kLocalPosition, v});
            call_class_slot(rdram, ctx, piece, ObjectClass::kSetVelocity, {v});
            const float a = read_f32(rdram, object + C::kSpin);
            Vec3 w;
            for (float& c : w) c = call_ff(rdram, ctx, func_80098ED4, -a, a);
            store_vec3(rdram, spin, w);
            call_class_slot(rdram, ctx, piece, ObjectClass::kSetAngularVelocity, {spin});
            call_with_stack(rdram, ctx, func_80081FB8, {piece, 0, 0, 0, 0});
            if (kind == C::kKindHidden || kind == C::kKindHeld) {
                call(rdram, ctx, func_8008C148, {world, piece});
            }
            threw = true;
        }
        call_class_slot(rdram, ctx, piece, prop_slots::kHolder, {0});
        if (threw) {
            const uint32_t sparkle = call(rdram, ctx, func_80070A64, {world, container_data::kSparkleEffect});
            call_class_slot(rdram, ctx, sparkle, Effect::kInitialise,
                            {math_data::kZeroVector, read_u32(rdram, piece + PhysicsBody::kBoundingRadius), 0});
            call(rdram, ctx, func_80072AD8, {sparkle, 2, piece});
        }
        write_u32(rdram, record, object);
        write_u32(rdram, record + 4, piece);
        send_message(rdram, ctx, piece, PropMessage::kReleased, record);
    }
    if (!spent) {
        const float strength = read_f32(rdram, object + PhysicsBody::kBoundingRadius) *
                               read_f32(rdram, container_data::kStrengthScale);
        call(rdram, ctx, func_8002BA34, {world, object + GameObject::kWorldPosition, f32_bits(strength),
                                         read_u32(rdram, object + C::kBurstCount)});
    }
    if (read_s32(rdram, object + C::kStays) == 0) {
        call(rdram, ctx, func_8008C590, {world, object});
    }
    write_s32(rdram, object + C::kActivated, 1);
    if (bit != C::kNoBit && !spent) {
        write_u32(rdram, prop_progress::kActivatedWord, read_u32(rdram, prop_progress::kActivatedWord) | console_bit(bit));
    }
    send_message(rdram, ctx, object, PropMessage::kActivated, object);
}
