// The player's per-frame behaviour, a fixed sequence of stages: the body's base update, pending
// damage and the fatal spin, support tracking while not under control, steering on special
// surfaces, the rolling sound, the impact countdown, the upper-body facing, the carry stage, the
// part targets, the idle sparkles, the hazard's slot arrays and the hurt effect's expiry.
#include "player/player_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/functions.h"
#include "quorix_game/sound.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace P = Player;
namespace D = player_data::frame;

constexpr uint32_t kSurfaceBits = 0xE0000000, kSpecialSurface = 0x60000000, kRollingBits = 0xC0000000,
                   kRollingSurface = 0x40000000;

// Control is marked by the player bit of the physics solver flags, not by a field of its own; both
// the frame update and the rolling sound branch on this test.
bool under_control(const uint8_t* rdram, uint32_t player) {
    return (word_at(rdram, player, PhysicsBody::kSolverFlags) & PhysicsBody::kFlagPlayer) != 0;
}

// A health change held back until play input is live; meanwhile the hurt effect shows at its
// start and further damage is refused.
void pending_damage(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    // A pending value of 0 means nothing is held back, so every other step is skipped.
    const int32_t pending = s32_at(rdram, player, P::kPendingHealth);
    if (pending == 0) {
        return;
    }
    // If the held change would bring health to 0 or below, the fatal spin is stamped with the
    // current game time. A start that is already positive is kept, so frames spent waiting don't
    // restart it. For example, health 1 with pending -1 gives 0, and the stamp is set once.
    if (read_s32(rdram, player_words::kHealth) + pending <= 0 && read_f32(rdram, player + P::kSpinStart) <= 0.0f) {
        write_f32(rdram, player + P::kSpinStart, game_time(rdram));
    }
    // The hurt model is cleared before the change goes through func_8002A86C, because the health
    // routine refuses damage while a hurt model is set; the held value is then zeroed so it
    // applies only once.
    if (play_input_live(rdram)) {
        write_u32(rdram, player + P::kHurtModel, 0);
        call(rdram, ctx, func_8002A86C, {static_cast<uint32_t>(pending), static_cast<uint32_t>(PlayerState::kHurtOther)});
        write_s32(rdram, player + P::kPendingHealth, 0);
    } else if (word_at(rdram, player, P::kHurtModel) == 0) {
        write_u32(rdram, player + P::kHurtModel, word_at(rdram, world_of(rdram, player), PlayerWorld::kOtherHurtModel));
        write_f32(rdram, player + P::kHurtTime, game_time(rdram));
    }
}

void fatal_spin(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    const float start = read_f32(rdram, player + P::kSpinStart);
    // The spin step runs each frame while the start is positive and younger than the spin window.
    // Once the start is unset or too old, it is zeroed, which also makes a later fatal change able
    // to stamp it again.
    if (start > 0.0f && static_cast<double>(start) + read_f64(rdram, D::kSpinWindow) > static_cast<double>(game_time(rdram))) {
        call(rdram, ctx, func_80081F04, {player, kUnitAxisX});
    } else {
        write_f32(rdram, player + P::kSpinStart, 0.0f);
    }
}

// On a special surface the frame update writes the request itself from the camera-relative
// stick.
void surface_steering(uint8_t* rdram, mivora_context* ctx, uint32_t player, float dt) {
    // With no track instance, or a surface kind other than the special one, the stick request from
    // the input slot stands unchanged.
    if (word_at(rdram, player, GameObject::kTrackInstance) == 0 || (context_flags(rdram, player) & kSurfaceBits) != kSpecialSurface) {
        return;
    }
    Locals locals(rdram, ctx, 4);
    const uint32_t magnitude = locals.word();
    // The target heading's value and its address are both passed, and the stack word is read back
    // afterwards as the stick magnitude.
    call_with_stack(rdram, ctx, func_8006C5A0,
                    {player, 0, 0, f32_bits(dt), word_at(rdram, player, P::kTargetHeading), player + P::kTargetHeading, magnitude});
    const bool alternative = option(rdram, player_bits::kOptionSurface);
    // The magnitude is divided by a divisor chosen by the surface option and clamped: below 0
    // becomes 0, and past the bound it takes the stored at-bound value. Its square root becomes
    // the requested speed, so a ratio of 0.25 requests 0.5.
    float r = read_f32(rdram, magnitude) / read_f32(rdram, alternative ? D::kSurfaceDivisorAlternative : D::kSurfaceDivisor);
    if (r < 0.0f) {
        r = 0.0f;
    } else if (static_cast<double>(r) > read_f64(rdram, D::kSurfaceBound)) {
        r = read_f32(rdram, D::kSurfaceAtBound);
    }
    write_f32(rdram, player + P::kRequestedSpeed, std::sqrt(r));
    // Clearing the settled flag makes the solver pick up the new request instead of treating the
    // body as settled.
    clear_flags(rdram, player, PhysicsBody::kSolverFlags, PhysicsBody::kFlagSettled);
}

// The rolling sound follows the speed over the supporting surface while under control.
void rolling_sound(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    const uint32_t holder = player + P::kRollSound;
    // The sound is released whenever the player is not under control or has no support.
    if (!under_control(rdram, player) || s32_at(rdram, player, P::kSupported) == 0) {
        release_sound(rdram, ctx, holder);
        return;
    }
    // The support side is 0 or 1, and the surface's point velocity is read from the other side's
    // contact record. The speed is the player's velocity relative to that point, capped at the
    // bound.
    const uint32_t other_side = 1 - word_at(rdram, player, P::kSupportSide);
    const Vec3 surface = load_vec3(rdram, side_record(player + P::kSupportContact, other_side) + ContactRecord::kPointVelocity);
    float s = length(sub(load_vec3(rdram, player + GameObject::kVelocity), surface));
    if (static_cast<double>(s) > read_f64(rdram, D::kRollBound)) {
        s = read_f32(rdram, D::kRollAtBound);
    }
    // Too slow, or on a track whose top two surface bits don't read the rolling kind, releases the
    // sound. The special kind passes this test too, because 0x60000000 & 0xC0000000 = 0x40000000.
    // With no track the surface test is skipped.
    if (s <= read_f32(rdram, D::kRollMinimum) ||
        (word_at(rdram, player, GameObject::kTrackInstance) != 0 && (context_flags(rdram, player) & kRollingBits) != kRollingSurface)) {
        release_sound(rdram, ctx, holder);
        return;
    }
    // A missing emitter is created. If creation returns 0, the frame ends without pitch or volume
    // and creation is tried again next frame.
    if (word_at(rdram, player, P::kRollSound) == 0) {
        write_u32(rdram, holder, positional_sound(rdram, ctx, world_of(rdram, player), 11, 1, player,
                                                  read_u32(rdram, D::kRollSoundFar), read_u32(rdram, D::kRollSoundNear),
                                                  read_u32(rdram, D::kRollSoundNear)));
        if (word_at(rdram, player, P::kRollSound) == 0) {
            return;
        }
    }
    const uint32_t emitter = word_at(rdram, player, P::kRollSound);
    const bool alternative = option(rdram, player_bits::kOptionSurface);
    const float c = read_f32(rdram, alternative ? D::kRollPitchAlternative : D::kRollPitch);
    // Pitch is 2·s/c minus an offset, and volume is s·scale/c2 times a factor. Both divisors
    // switch with the same surface option that steering uses.
    call(rdram, ctx, func_80091060, {emitter, f32_bits(2.0f * s / c - read_f32(rdram, D::kRollPitchOffset))});
    const float c2 = read_f32(rdram, alternative ? D::kRollVolumeAlternative : D::kRollVolume);
    const float volume = s * read_f32(rdram, D::kRollVolumeScale) / c2;
    call(rdram, ctx, func_80091068,
         {emitter, f32_bits(static_cast<float>(static_cast<double>(volume) * read_f64(rdram, D::kRollVolumeFactor)))});
}

// Sparkles around the upper body every fourth step while the fifth idle sequence runs.
void idle_sparkles(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    const uint32_t host = word_at(rdram, player, P::kSequence);
    // With no fifth idle sequence bound both words are 0 and there is no timeline to look at.
    if (host == 0 || host != word_at(rdram, player, P::kSparkleSequence)) {
        return;
    }
    // The counter is global and only advances on frames where this sequence runs, so sparkles come
    // on each kSparkleEvery-th such frame.
    const int32_t count = read_s32(rdram, player_words::kSparkleCounter) + 1;
    write_s32(rdram, player_words::kSparkleCounter, count);
    if (count % D::kSparkleEvery != 0) {
        return;
    }
    const uint32_t timeline = word_at(rdram, host, TimelineDefinition::kRecords);
    // Skipped when there are no records or until the first record's time passes the sparkle time;
    // the negated compare also skips a NaN time.
    if (timeline == 0 || !(read_f32(rdram, timeline + TimelineRecord::kTime) > read_f32(rdram, D::kSparkleTime))) {
        return;
    }
    // Six words from kSparkleParameters are handed on as raw bits.
    const uint32_t p = D::kSparkleParameters;
    call_with_stack(rdram, ctx, func_800712B0,
                    {static_cast<uint32_t>(D::kSparkleEffect), word_at(rdram, player, P::kUpperBody) + GameObject::kWorldPosition,
                     kReferenceAxisA, 0, f32_bits(0.0f), 1, 2, read_u32(rdram, p), read_u32(rdram, p + 4), read_u32(rdram, p + 8),
                     read_u32(rdram, p + 12), read_u32(rdram, p + 16), read_u32(rdram, p + 20)});
}

// The hazard updates the two per-part slot arrays and the variants kept in the progress words.
void hazard_slots(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    const uint32_t hazard = word_at(rdram, player, P::kHazard);
    // Nothing happens without a hazard, or when func_80050840 returns nonzero for the hazard
    // class.
    if (hazard == 0 || call(rdram, ctx, func_80050840, {hazard, static_cast<uint32_t>(player_ids::kHazardClass)}) != 0) {
        return;
    }
    Locals locals(rdram, ctx, 8);
    const uint32_t a = locals.word(), b = locals.word();
    // Slot value A is bits 1–3 of the first progress word. B's low two bits are the top two bits
    // of the second word, and its third bit is bit 0 of the first word. For example, flags 0b1011
    // give A = 5 and set B's third bit.
    const uint32_t flags = read_u32(rdram, player_words::kProgressFlags), flags2 = read_u32(rdram, player_words::kProgressFlags2);
    write_u32(rdram, a, (flags >> 1) & 7);
    write_u32(rdram, b, (flags2 >> 30) | ((flags & 1) << 2));
    const uint32_t entries = static_cast<uint32_t>(P::kSlotEntries);
    call_with_stack(rdram, ctx, func_8006AAE4, {hazard, 0, word_at(rdram, player, P::kUpperBody), a, entries, player + P::kSlotsA});
    call_with_stack(rdram, ctx, func_8006AAE4, {hazard, 0, word_at(rdram, player, P::kSecondPart), b, entries, player + P::kSlotsB});
    const uint32_t va = read_u32(rdram, a), vb = read_u32(rdram, b);
    // The progress words are read again after both calls and the values are packed back the other
    // way, so only bits 0–3 of the first word and the top two bits of the second are rewritten.
    const uint32_t now = read_u32(rdram, player_words::kProgressFlags), now2 = read_u32(rdram, player_words::kProgressFlags2);
    write_u32(rdram, player_words::kProgressFlags, (now & ~0xFu) | ((va & 7) << 1) | ((vb >> 2) & 1));
    write_u32(rdram, player_words::kProgressFlags2, (now2 & 0x3FFFFFFFu) | ((vb & 3) << 30));
}

} // namespace

// The per-frame behaviour (a1 dt bits), reached through the class descriptor.
GAME_FUNCTION(0x8005CF48, func_8005CF48) {
    const uint32_t player = a0(ctx), dt_bits = a1(ctx);
    const float dt = bits_f32(dt_bits);

    call(rdram, ctx, func_80080E80, {player, dt_bits});
    pending_damage(rdram, ctx, player);
    fatal_spin(rdram, ctx, player);
    // Under control the input slot runs the support test itself, so here it runs only for an
    // uncontrolled player.
    if (!under_control(rdram, player)) {
        support_test(rdram, ctx, player);
    }
    surface_steering(rdram, ctx, player, dt);
    rolling_sound(rdram, ctx, player);
    // The countdown drops by one every frame with no floor, so it goes negative once it passes
    // zero.
    write_s32(rdram, player + P::kImpactCountdown, s32_at(rdram, player, P::kImpactCountdown) - 1);
    // The upper-body facing is skipped whenever the upper body's track context drives its
    // rotation.
    if ((context_flags(rdram, word_at(rdram, player, P::kUpperBody)) & TrackInstance::kDriveRotation) == 0) {
        upper_body_facing(rdram, ctx, player, dt);
    }
    carry_stage(rdram, ctx, player, dt);
    part_targets(rdram, ctx, player, dt);
    idle_sparkles(rdram, ctx, player);
    hazard_slots(rdram, ctx, player);
    // The hurt model stays while a change is pending, keeping further damage refused. It clears
    // only once nothing is pending and it is older than the expiry.
    if (word_at(rdram, player, P::kHurtModel) != 0 && s32_at(rdram, player, P::kPendingHealth) == 0 &&
        game_time(rdram) - read_f32(rdram, player + P::kHurtTime) > read_f32(rdram, D::kHurtExpiry)) {
        write_u32(rdram, player + P::kHurtModel, 0);
    }
}
