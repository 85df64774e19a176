// Small routines of the player: handing the ridden object over, two class slots that forward or
// answer 0, and a piecewise-linear curve lookup.
#include "player/player_private.h"
#include "quorix_game/functions.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {
namespace P = Player;
constexpr uint32_t kTaken = 7, kLeft = 6;
} // namespace

// Puts the player on an object to ride (a1), or takes it off the one it rides (a1 = 0).
GAME_FUNCTION(0x80059204, func_80059204) {
    const uint32_t player = a0(ctx), object = a1(ctx);
    if (object != 0) {
        call_class_slot(rdram, ctx, object, player_slots::kHolder, {word_at(rdram, player, P::kLowerBody)});
        set_modes(rdram, ctx, object, PhysicsBody::kModeLocked, PhysicsBody::kModeLocked);
        call(rdram, ctx, func_80055F14, {object, kTaken});
    } else {
        // Riding nothing, there is nothing to let go: only the words are cleared.
        const uint32_t ridden = word_at(rdram, player, P::kRidden);
        if (ridden != 0) {
            call_class_slot(rdram, ctx, ridden, player_slots::kHolder, {0});
            set_modes(rdram, ctx, ridden, PhysicsBody::kModeFree, PhysicsBody::kModeFree);
            call(rdram, ctx, func_80055F14, {ridden, kLeft});
        }
    }
    write_u32(rdram, player + P::kRidden, object);
    write_s32(rdram, player + P::kBounces, 0);
}

// Class slot: forwards a value to the chain-link object's per-frame slot.
GAME_FUNCTION(0x8005A0F8, func_8005A0F8) {
    const uint32_t player = a0(ctx), value = a1(ctx);
    const uint32_t link = word_at(rdram, player, P::kChainLink);
    if (class_slot(rdram, link, player_slots::kModelStep) != 0) {
        call_class_slot(rdram, ctx, link, player_slots::kModelStep, {value});
    }
}

// Class slot: answers 0.
GAME_FUNCTION(0x8005BE44, func_8005BE44) {
    (void)rdram;
    set_v0(ctx, 0);
}

// The value of a curve of n (x, y) entries at a key (a3, f32 bits): linear between the entries
// around it; flag bit 0 holds y0 below the first entry, bit 1 the last y beyond the last entry,
// else the first or last segment extends.
GAME_FUNCTION(0x8005C038, func_8005C038) {
    namespace D = player_data::curve;
    const auto n = static_cast<int32_t>(a0(ctx));
    const uint32_t table = a1(ctx), flags = a2(ctx);
    const float key = bits_f32(a3(ctx));
    const auto x = [&](int32_t i) { return read_f32(rdram, table + 8 * static_cast<uint32_t>(i)); };
    const auto y = [&](int32_t i) { return read_f32(rdram, table + 8 * static_cast<uint32_t>(i) + 4); };
    // A one-entry curve has no segment: it is y0 everywhere.
    if (n <= 1) {
        set_f0(ctx, n == 1 ? y(0) : 0.0f);
        return;
    }
    int32_t i = 0;
    while (i < n && key >= x(i)) {
        i++;
    }
    int32_t a, b;
    if (i == 0) {
        if ((flags & 1) != 0) {
            set_f0(ctx, y(0));
            return;
        }
        a = 0;
        b = 1;
    } else if (i == n) {
        if ((flags & 2) != 0) {
            set_f0(ctx, y(n - 1));
            return;
        }
        a = n - 2;
        b = n - 1;
    } else {
        a = i - 1;
        b = i;
    }
    const float d = x(b) - x(a);
    const float t = d > read_f32(rdram, D::kNarrowSegment) ? (key - x(a)) / d : d;
    set_f0(ctx, t * y(b) + (read_f32(rdram, D::kOne) - t) * y(a));
}
