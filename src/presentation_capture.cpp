// The presentation layer's capture hooks beyond render entries: model draws (matrix ranges keyed
// by an object's lifetime), sub-model and mode-0 matrices, collectible tokens, direct translation
// matrices, camera epochs and matrices, and the sky's background ranges and row offsets. All run
// on the game thread inside the game functions that call them.
#include <algorithm>
#include <bit>
#include <cstdio>

#include "presentation_private.h"
#include "quorix/graphics.h"

using namespace quorix::presentation;
using namespace quorix::presentation::detail;

namespace {

bool ObjectInRam(uint32_t object, uint32_t last) { return InRamUpTo(object, last); }

// The object's sub-model table, when its count and extent are sound.
bool SubModelTable(const uint8_t* rdram, uint32_t object, uint32_t& table, uint32_t& count) {
    // Counts outside 1..512 and tables starting outside RAM are rejected; the end check is done in
    // 64-bit arithmetic, so count records of kSubModelRecordSize bytes cannot wrap past the end of
    // console RAM.
    count = mivora::read_u32(rdram, object + GameObject::kSubModelCount);
    table = mivora::read_u32(rdram, object + GameObject::kSubModelTable);
    if (count < 1 || count > 512 || !InRamUpTo(table, 0x807FFFFF)) return false;
    return static_cast<uint64_t>(table) + static_cast<uint64_t>(count) * kSubModelRecordSize <= mivora::kRdramBase + static_cast<uint64_t>(mivora::kConsoleRamSize);
}

bool Vec3Source(uint32_t address) { return InRam(address, 12); }

// Absolute difference without unsigned wrap: 0x80100000 and 0x800F0000 give 0x10000 in either
// order.
uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

} // namespace

// ---- model draws ----

extern "C" void quorix_presentation_model_range_begin(uint8_t* rdram, mivora_context* ctx) {
    ThreadCapture& t = capture();
    // Once the 16-deep slot stack is full, each further begin only raises range_overflow and each
    // end lowers it. The counter equals the number of begins past the sixteenth that are still
    // open, and while it is non-zero the stack is left alone.
    if (t.range_overflow != 0) {
        t.range_overflow++;
        return;
    }
    if (t.range_depth == 16) {
        t.range_overflow = 1;
        return;
    }
    // Every begin that fits pushes and clears a slot, even when the checks below fail, so each end
    // pops exactly the slot its own begin pushed.
    ModelRangeSlot& slot = t.ranges[t.range_depth++];
    slot = {};
    if (rdram == nullptr || ctx == nullptr) return;
    const uint32_t cursor = mivora::read_u32(rdram, kMatrixCursor);
    const uint32_t object = Reg32(ctx->r4);
    // The end hook walks 64-byte matrices downward from this cursor, so the cursor is kept only if
    // the matrix just below it lies in RAM.
    if (!IsRamMatrix(cursor - 64) || !ObjectInRam(object, 0x807FFF04)) return;
    slot.cursor = cursor;
    slot.object = object;
    // Cursor and object are stored before the caller check, but only draws entered from kModelDraw
    // become active and can produce samples.
    if (!EnteredFrom(ctx, kModelDraw)) return;
    slot.site = t.entered.site;
    std::lock_guard lock(mutex());
    // The specific-sample count at begin lets the end hook search only the samples added during
    // this draw.
    slot.specific_count = state().specific_samples.size();
    slot.active = 1;
}

extern "C" void quorix_presentation_model_range_end(uint8_t* rdram, mivora_context* ctx) {
    ThreadCapture& t = capture();
    if (t.range_overflow != 0) {
        t.range_overflow--;
        return;
    }
    if (t.range_depth == 0) return;
    const ModelRangeSlot slot = t.ranges[--t.range_depth];
    if (!slot.active || rdram == nullptr || ctx == nullptr) return;
    // n is the cursor at begin and u the cursor now. For example, n = 0x80200100 and u =
    // 0x80200000 give 256 bytes, which is 4 matrices. A cursor that moved up, a size that is not a
    // whole number of matrices, or more than 256 matrices ends the hook.
    const uint32_t n = slot.cursor, u = mivora::read_u32(rdram, kMatrixCursor);
    if (u > n || (n - u) % 64 != 0) return;
    const uint32_t count = (n - u) / 64;
    if (count < 1 || count > 256) return;
    const uint32_t object = slot.object;
    uint32_t table = 0, subs = 0;
    if (!ObjectInRam(object, 0x807FFF04) || !SubModelTable(rdram, object, table, subs)) return;

    std::lock_guard lock(mutex());
    State& s = state();
    const SpecificMatrixSample* found = nullptr;
    // The first sample added during this draw that belongs to the same object and whose masked
    // address lies in [u, n) supplies the key that anchors the whole range.
    for (size_t i = slot.specific_count; i < s.specific_samples.size(); i++) {
        const SpecificMatrixSample& sample = s.specific_samples[i];
        const uint32_t k = sample.address & kMask;
        if (sample.owner == (object & kMask) && k >= (u & kMask) && k < (n & kMask)) {
            found = &sample;
            break;
        }
    }
    // A zero key counts as no match, so ranges without an owned specific sample produce nothing.
    if (found == nullptr || found->key == 0) return;

    // The signature ties an object lifetime to its class word, sub-model table address and
    // sub-model count; a change in any of them starts a new lifetime token.
    uint64_t signature = Mix64(mivora::read_u32(rdram, object + GameObject::kClass));
    signature = MixCombine(signature, static_cast<uint64_t>(table) * 2);
    signature = MixCombine(signature, static_cast<uint64_t>(subs) << 33);
    Vec3 position;
    const bool valid = ReadVec3(rdram, object + GameObject::kRequestedPosition, position);
    ObjectLifetimeState& life = s.object_lifetimes[object & kMask];
    // A fresh token is also taken when the object was seen neither this frame nor the previous
    // one, so an object missing for a frame gets a new identity.
    bool renew = life.token == 0 || life.signature != signature ||
                 (life.last_frame != s.frame && life.last_frame + 1 != s.frame);
    // Position continuity is checked only across consecutive frames. The token renews if the
    // position's readability changed, if the distance is not finite, or if the squared move
    // exceeds kMatchRadius2; a repeat draw in the same frame keeps the token.
    if (!renew && life.last_frame + 1 == s.frame) {
        if ((life.position_valid != 0) != valid) {
            renew = true;
        } else if (valid) {
            const float d2 = Distance2(position, life.position);
            renew = !std::isfinite(d2) || d2 > kMatchRadius2;
        }
    }
    if (renew) {
        life.token = TakeToken(s);
        Count(counters().object_lifetime_new);
    }
    life.position_valid = valid;
    life.signature = signature;
    life.last_frame = s.frame;
    life.position = position;

    // Each matrix key comes from the lifetime token, the draw site and the found sample's key,
    // plus the matrix's index j from the top. The same object's j-th matrix therefore keeps its
    // key across frames for as long as the token lasts.
    uint64_t range_key = Mix64(Seed("MODELRNG") ^ life.token);
    range_key = MixCombine(range_key, static_cast<uint64_t>(slot.site) * 2);
    range_key = MixCombine(range_key, found->key << 1);
    for (uint32_t j = 0; j < count; j++) {
        // j = 0 is the matrix just below the begin cursor; with n = 0x80200100, j = 1 gives
        // 0x80200080.
        const uint32_t address = n - 64 * (j + 1);
        if (!IsRamMatrix(address)) continue;
        s.model_range_samples.push_back({address, IdentityFromHash(Mix64(Mix64(range_key ^ (static_cast<uint64_t>(j) << 56))))});
        Count(counters().model_range);
    }
}

extern "C" void quorix_presentation_shared_mode0_begin(uint8_t* rdram, mivora_context* ctx) {
    ThreadCapture& t = capture();
    Mode0Scope& scope = t.mode0;
    // The scope is cleared on every begin, so any failed check leaves it inactive, and the token
    // and sub-model hooks then ignore it.
    scope = {};
    if (rdram == nullptr || ctx == nullptr) return;
    const uint32_t object = Reg32(ctx->r4);
    if (!ObjectInRam(object, 0x807FFF88)) return;
    const uint32_t a3 = Reg32(ctx->r7);
    // A non-zero a3 names the position source; zero falls back to the object's current-position
    // field.
    const uint32_t source = a3 != 0 ? a3 : object + GameObject::kCurrentPosition;
    if (!Vec3Source(source)) return;
    scope.object = object & kMask;
    scope.default_source = source & kMask;
    if (!EnteredFrom(ctx, kModelDraw)) return;
    const uint32_t site = t.entered.site;
    scope.site = site;
    const uint32_t s3 = Reg32(ctx->r19);
    // A draw counts as a wheel only at the player-draw site, and only when s3 points at a record
    // whose model field equals this object.
    if (site == kSitePlayerDraw && InRamUpTo(s3, 0x807FFFFF - 0x26B) && mivora::read_u32(rdram, s3 + kPlayerDrawModel) == object) {
        scope.wheel = 1;
    }
    scope.stack = Reg32(ctx->r29) & kMask;
    // When the source lies within 0xFFFF bytes of the stack pointer, the object itself owns the
    // key instead of the source address.
    const bool near_stack = Distance(scope.default_source, scope.stack) <= 0xFFFF;
    scope.key_owner = near_stack ? scope.object : scope.default_source;
    uint32_t known = 0;
    scope.known_source = 1;
    // Shadow sites take their source from a fixed register or record. If that source cannot be
    // read as a vector, the hook returns with the scope inactive; every other site clears
    // known_source.
    switch (site) {
    case quorix::game::draw_data::kSiteShadowFromRecord: known = source; break;
    case quorix::game::draw_data::kSiteShadowFlat: known = Reg32(ctx->r17); break;
    case quorix::game::draw_data::kSiteShadowTurned: known = Reg32(ctx->r17); break;
    case quorix::game::draw_data::kSiteShadowKept: known = Reg32(ctx->r18); break;
    case quorix::game::draw_data::kSiteShadowPair: known = s3 + GameObject::kCurrentPosition; break;
    default: scope.known_source = 0; break;
    }
    if (scope.known_source) {
        if (!Vec3Source(known)) return;
        scope.key_owner = known & kMask;
    }
    // An active token draw overrides the owner, so matrices drawn for a token are keyed on the
    // token record instead of the object.
    const uint32_t owner = t.token_owner != 0 ? t.token_owner : scope.key_owner;
    uint64_t key = Mix64(owner);
    key = MixCombine(key, static_cast<uint64_t>(scope.object) << 1);
    // The default source address enters the key only when it is neither a known source nor near
    // the stack; otherwise zero is mixed in its place.
    key = MixCombine(key, (!scope.known_source && !near_stack) ? (static_cast<uint64_t>(scope.default_source) << 21) : 0);
    key = MixCombine(key, static_cast<uint64_t>(site) << 37);
    scope.key = key;
    scope.position_valid = ReadVec3(rdram, scope.known_source ? known : source, scope.position);
    // A readable token position replaces the position read from the source.
    if (t.token_owner != 0 && t.token_position_valid) {
        scope.position = t.token_position;
        scope.position_valid = 1;
    }
    scope.active = 1;
    std::lock_guard lock(mutex());
    scope.specific_count = state().specific_samples.size();
}

extern "C" void quorix_presentation_shared_mode0_end() { capture().mode0 = {}; }

extern "C" void quorix_presentation_zarnet_token_matrix(uint8_t* rdram, mivora_context* ctx) {
    if (rdram == nullptr || ctx == nullptr) return;
    ThreadCapture& t = capture();
    Mode0Scope& scope = t.mode0;
    const uint32_t object = Reg32(ctx->r19), record = Reg32(ctx->r16), matrix = Reg32(ctx->r17);
    // Only the first mode-0 matrix of a scope is taken. The object must match the scope's object,
    // the record's sub-model mode byte must be zero, and mode0_matrix must still be unset.
    if (!scope.active || !ObjectInRam(object, 0x807FFF04) || (object & kMask) != scope.object) return;
    if (!InRamUpTo(record, 0x807FFFD8) || mivora::read_u8(rdram, record + kSubModelMode) != 0) return;
    if (!IsRamMatrix(matrix) || scope.mode0_matrix != 0) return;
    scope.mode0_matrix = matrix & kMask;
    const bool token = t.token_owner != 0;
    const uint32_t owner = token ? t.token_owner : scope.key_owner;
    if (owner == 0) return;
    std::lock_guard lock(mutex());
    SpecificMatrixSample sample;
    sample.key = Mix64((token ? Seed("ZARNETM0") : Seed("MODE0DRA")) ^ scope.key);
    // Zero means no key (the model-range end rejects it), so a zero hash is changed to 1.
    if (sample.key == 0) sample.key = 1;
    sample.address = matrix;
    sample.owner = owner;
    // A matrix from a known source is never rigid; any other matrix is rigid when
    // SupportsRigidInterpolation accepts it. A wheel matrix that passes SupportsWheelDecomposition
    // is marked both rigid and shape.
    sample.rigid = scope.known_source ? 0 : (SupportsRigidInterpolation(rdram, matrix) ? 1 : 0);
    if (scope.wheel) {
        float m[16];
        ReadGuestMatrix(rdram, matrix, m);
        if (SupportsWheelDecomposition(m)) sample.rigid = sample.shape = 1;
    }
    sample.mode = 0;
    // The position comes from the token first, then from the scope, and last from the matrix's own
    // translation, whose read result sets position_valid.
    if (token && t.token_position_valid) {
        sample.position = t.token_position;
        sample.position_valid = 1;
    } else if (scope.position_valid) {
        sample.position = scope.position;
        sample.position_valid = 1;
    } else {
        float tr[3];
        sample.position_valid = ReadMtxTranslation(rdram, matrix, tr) ? 1 : 0;
        sample.position = {tr[0], tr[1], tr[2]};
    }
    state().specific_samples.push_back(sample);
    Counters& c = counters();
    Count(c.specific_samples);
    if (token) Count(c.mode0_matrices);
    Count(c.mode0);
}

extern "C" void quorix_presentation_submodel_matrix_begin(uint8_t* rdram, mivora_context* ctx) {
    ThreadCapture& t = capture();
    SubModelCapture& cap = t.submodel;
    // The capture is cleared on every begin, so a failed check leaves the matching end with
    // nothing to record.
    cap = {};
    if (rdram == nullptr || ctx == nullptr) return;
    const uint32_t object = Reg32(ctx->r4), record = Reg32(ctx->r5);
    if (!ObjectInRam(object, 0x807FFF04) || !InRamUpTo(record, 0x807FFFD8)) return;
    uint32_t table = 0, count = 0;
    if (!SubModelTable(rdram, object, table, count)) return;
    // The record must sit exactly on a record boundary inside the table; a record two records past
    // the table start gives index 2, which must be below count.
    if (record < table || (record - table) % kSubModelRecordSize != 0) return;
    const uint32_t index = (record - table) / kSubModelRecordSize;
    if (index >= count) return;
    const Mode0Scope& scope = t.mode0;
    const bool scoped = scope.active && scope.object == (object & kMask);
    // Inside a mode-0 scope for the same object, the key grows from the scope key; outside one, it
    // grows from the masked object address alone.
    const uint64_t seed = scoped ? (scope.key ^ Seed("SUBMATRX")) : (Seed("SUBMATRX") ^ (object & kMask));
    std::lock_guard lock(mutex());
    uint64_t key = Mix64(seed);
    key = MixCombine(key, static_cast<uint64_t>(index) << 32);
    key = MixCombine(key, static_cast<uint64_t>(mivora::read_u32(rdram, object + GameObject::kClass)) * 2);
    key = MixCombine(key, static_cast<uint64_t>(mivora::read_u32(rdram, record)) << 17);
    // As with mode-0 samples, a zero key is changed to 1 so that it never reads as no key.
    cap.key = key == 0 ? 1 : key;
    cap.owner = object & kMask;
    cap.mode = mivora::read_u8(rdram, record + kSubModelMode);
    cap.active = 1;
    if (scoped) {
        cap.known_source = scope.known_source;
        cap.scope_position = scope.position;
        cap.scope_position_valid = scope.position_valid;
        Count(counters().scoped_submodels);
    }
}

extern "C" void quorix_presentation_submodel_matrix_end(uint8_t* rdram, mivora_context* ctx) {
    ThreadCapture& t = capture();
    // The capture is copied and cleared before any check, so each begin is used by at most one
    // end, even when this end returns early.
    const SubModelCapture cap = t.submodel;
    t.submodel = {};
    if (!cap.active || rdram == nullptr || ctx == nullptr) return;
    const uint32_t matrix = Reg32(ctx->r2);
    if (!IsRamMatrix(matrix)) return;
    Counters& c = counters();
    SpecificMatrixSample sample;
    sample.key = cap.key;
    sample.address = matrix;
    sample.owner = cap.owner;
    sample.mode = cap.mode;
    sample.rigid = cap.known_source ? 0 : (SupportsRigidInterpolation(rdram, matrix) ? 1 : 0);
    auto from_matrix = [&] {
        float tr[3];
        sample.position_valid = ReadMtxTranslation(rdram, matrix, tr) ? 1 : 0;
        sample.position = {tr[0], tr[1], tr[2]};
    };
    // The position comes first from the scope. For a rigid matrix with an owner, it comes next
    // from the owner's requested-position field, and only then from the matrix translation.
    if (cap.scope_position_valid) {
        sample.position = cap.scope_position;
        sample.position_valid = 1;
    } else if (sample.rigid && cap.owner != 0) {
        // OR-ing 0x80000000 into the masked owner rebuilds an address with the top bit set before
        // the field offset is added.
        const uint32_t owner_position = (0x80000000u | cap.owner) + GameObject::kRequestedPosition;
        Vec3 p;
        if (Vec3Source(owner_position) && ReadVec3(rdram, owner_position, p)) {
            sample.position = p;
            sample.position_valid = 1;
            Count(c.owner_pos);
        } else {
            from_matrix();
            Count(c.matrix_fallback);
        }
    } else {
        from_matrix();
    }
    std::lock_guard lock(mutex());
    state().specific_samples.push_back(sample);
    Count(c.specific_samples);
    if (sample.rigid) Count(c.collectible_rigid);
}

extern "C" void quorix_presentation_zarnet_token_draw_begin(uint8_t* rdram, mivora_context* ctx) {
    ThreadCapture& t = capture();
    // Token state is cleared on every begin, so a rejected token leaves no owner to override later
    // mode-0 keys.
    t.token_owner = 0;
    t.token_position = {};
    t.token_position_valid = 0;
    if (rdram == nullptr || ctx == nullptr) return;
    const uint32_t token = Reg32(ctx->r16);
    if (!InRamUpTo(token, 0x807FFFC4)) return;
    t.token_owner = token & kMask;
    // Token position is valid only when its 12 bytes are in RAM and ReadVec3 succeeds.
    if (Vec3Source(token + kTokenPosition)) t.token_position_valid = ReadVec3(rdram, token + kTokenPosition, t.token_position);
    Count(counters().token_draws);
}

extern "C" void quorix_presentation_zarnet_token_draw_end() {
    ThreadCapture& t = capture();
    t.token_owner = 0;
    t.token_position = {};
    t.token_position_valid = 0;
}

// ---- direct matrices ----

namespace {
uint32_t DirectCallee(int32_t kind) { return kind == 1 ? kLoadTranslationMtx : kPartMatrices; }
} // namespace

extern "C" void quorix_presentation_direct_begin(uint8_t* rdram, mivora_context* ctx, int32_t kind) {
    // Only kinds 1 and 2 are handled; each has its own slot at index kind - 1 and its own expected
    // callee.
    if (kind != 1 && kind != 2) return;
    ThreadCapture& t = capture();
    DirectCapture& slot = t.direct[kind - 1];
    slot = {};
    if (rdram == nullptr || ctx == nullptr) return;
    const uint32_t cursor = mivora::read_u32(rdram, kMatrixCursor);
    if (!IsRamMatrix(cursor - 64) || !EnteredFrom(ctx, DirectCallee(kind))) return;
    slot.cursor = cursor;
    slot.site = t.entered.site;
    const uint32_t a0 = Reg32(ctx->r4);
    // Only kind 2 records a part address from a0; kind 1, or an a0 outside RAM, leaves part at 0.
    slot.part = (kind == 2 && InRamUpTo(a0, 0x807FFFFC)) ? (a0 & kMask) : 0;
    slot.active = 1;
}

extern "C" void quorix_presentation_direct_end(uint8_t* rdram, mivora_context* ctx, int32_t kind) {
    if (kind != 1 && kind != 2) return;
    DirectCapture& slot = capture().direct[kind - 1];
    const DirectCapture taken = slot;
    slot = {};
    if (!taken.active || rdram == nullptr || ctx == nullptr) return;
    const uint32_t cursor = mivora::read_u32(rdram, kMatrixCursor);
    // The cursor must have moved down by 1 to 8 whole matrices; 192 bytes, for example, give three
    // samples with ordinals 0, 1 and 2, counted from the top.
    if (cursor > taken.cursor) return;
    const uint32_t bytes = taken.cursor - cursor;
    if (bytes < 64 || bytes > 512 || bytes % 64 != 0) return;
    std::lock_guard lock(mutex());
    // Direct keys depend only on kind, site, part and ordinal, with no object lifetime, so one
    // call site keeps its keys for as long as those values are unchanged.
    uint64_t base = Mix64(Seed("DIRECTMX") ^ static_cast<uint64_t>(kind));
    base = MixCombine(base, static_cast<uint64_t>(taken.site) << 8);
    base = MixCombine(base, static_cast<uint64_t>(taken.part) << 24);
    for (uint32_t i = 0; i < bytes / 64; i++) {
        const uint32_t address = taken.cursor - 64 * (i + 1);
        if (!IsRamMatrix(address)) continue;
        DirectMatrixSample sample;
        sample.key = Mix64(base ^ (static_cast<uint64_t>(i) << 56));
        sample.address = address;
        sample.kind = static_cast<uint32_t>(kind);
        sample.ordinal = i;
        float tr[3];
        sample.position_valid = ReadMtxTranslation(rdram, address, tr) ? 1 : 0;
        sample.position = {tr[0], tr[1], tr[2]};
        state().direct_samples.push_back(sample);
        Count(counters().direct_samples);
    }
}

// ---- camera ----

extern "C" void quorix_presentation_camera_source(uint8_t* /*rdram*/, mivora_context* ctx, int32_t cut) {
    std::lock_guard lock(mutex());
    State& s = state();
    // The camera token is cleared first, so a null context or an unreadable camera leaves
    // camera_matrices with no token and no samples.
    s.recording_camera_token = 0;
    if (ctx == nullptr) return;
    const uint32_t camera = Reg32(ctx->r4);
    if (!InRam(camera, 0xB0)) return;
    CameraContinuity& c = s.camera_continuity;
    // An epoch continues when the same camera record is seen again in the same frame, or in the
    // next frame with cut zero; anything else takes a new token.
    const bool continues = c.token != 0 && c.record == (camera & kMask) &&
                           (c.last_frame == s.frame || (c.last_frame + 1 == s.frame && cut == 0));
    if (!continues) {
        c.token = TakeToken(s);
        Count(counters().camera_epochs);
    }
    c.record = camera & kMask;
    c.last_frame = s.frame;
    s.recording_camera_token = c.token;
}

extern "C" void quorix_presentation_camera_matrices(uint8_t* rdram, mivora_context* /*ctx*/) {
    if (rdram == nullptr) return;
    std::lock_guard lock(mutex());
    State& s = state();
    const uint32_t token = s.recording_camera_token;
    const uint32_t context = mivora::read_u32(rdram, kGraphicsContextPointer);
    if (token == 0 || !InRam(context, 24)) return;
    // Each of up to three matrices is keyed by the epoch token in the high 32 bits and 113 + i in
    // the low bits, so a slot keeps its key for the whole epoch.
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t address = context + GraphicsContext::kCameraMatrices[i];
        if (!IsRamMatrix(address)) continue;
        s.camera_samples.push_back({address, IdentityFromHash(Mix64((static_cast<uint64_t>(token) << 32) | (113 + i)))});
        Count(counters().camera_matrices);
    }
}

// ---- background and sky ----

extern "C" void quorix_presentation_background_begin(uint8_t* rdram) {
    if (rdram == nullptr) return;
    const uint32_t cursor = mivora::read_u32(rdram, kWriteCursor);
    if (!InRam(cursor, 8)) return;
    std::lock_guard lock(mutex());
    // A second begin before an end simply moves the start forward.
    state().background_active = true;
    state().background_start = cursor & kMask;
}

extern "C" void quorix_presentation_background_end(uint8_t* rdram) {
    if (rdram == nullptr) return;
    const uint32_t cursor = mivora::read_u32(rdram, kWriteCursor);
    if (!InRam(cursor, 8)) return;
    std::lock_guard lock(mutex());
    State& s = state();
    // An end without a begin is ignored; a range is kept only when it is non-empty and at most
    // 0x80000 bytes long, and it is appended with its sky fields zeroed.
    if (!s.background_active) return;
    const uint32_t start = s.background_start, end = cursor & kMask;
    s.background_active = false;
    s.background_start = 0;
    if (start < end && end - start <= 0x80000) s.background_ranges.push_back({start, end, 0, 0.0f, 0.0f});
}

extern "C" void quorix_presentation_sky_rows(uint8_t* rdram, mivora_context* ctx) {
    if (rdram == nullptr || ctx == nullptr) return;
    const uint32_t descriptor = Reg32(ctx->r19);
    const int32_t rows = static_cast<int32_t>(Reg32(ctx->r20));
    // Rows must lie in 240..4096 and the sky height must exceed 240; otherwise r9 is left as the
    // game set it.
    if (!InRam(descriptor, 24) || rows < 240 || rows > 4096) return;
    const int32_t height = mivora::read_u16(rdram, descriptor + SkyDescriptor::kHeight);
    if (height <= 240) return;
    const uint32_t texture = mivora::read_u32(rdram, descriptor + SkyDescriptor::kTexture);
    std::lock_guard lock(mutex());
    State& s = state();
    const SkyRowCapture& previous = s.previous_sky;
    // Sky motion continues only from the directly previous frame, with the same texture and the
    // same camera epoch.
    const bool continues = previous.valid && previous.frame + 1 == s.frame && previous.texture == texture &&
                           previous.camera_token == s.recording_camera_token;
    float b = ctx->f0.fl;
    const uint32_t camera = Reg32(ctx->r16);
    if (InRamUpTo(camera, 0x807FFF5C)) {
        const float a = mivora::read_f32(rdram, camera + Camera::kFov);
        const float c = quorix::graphics::effective_fov_radians(a);
        // With a finite positive fov a and an effective fov c inside (0.05, 3.09), the offset b
        // from f0 is rescaled. The clamp value equals 107.5·tan(1.4), so b does not jump at t =
        // ±1.4.
        if (std::isfinite(b) && std::isfinite(a) && std::isfinite(c) && a > 0.05f && c > 0.05f && c < 3.09f) {
            const float t = b * a / 240.0f;
            b = t < -1.4f ? -623.2724609375f : t > 1.4f ? 623.2724609375f : 107.5f * std::tan(t);
            b = b / std::tan(c / 2.0f);
        }
    }
    // Height 480 with b = 0 gives d = 240 - 120 = 120 and m = 239, so g = 120 and f = 120.
    const float d = static_cast<float>(height / 2) - 120.0f - b;
    const float m = static_cast<float>(height - 241);
    const float g = std::clamp(d, 0.0f, m);
    const int32_t f = static_cast<int32_t>(g);
    float e = g;
    // When continuing, the previous row is used, clamped to the current range, unless the sky
    // moved by more than rows - 216 in one frame.
    if (continues && std::isfinite(previous.row)) {
        e = std::clamp(previous.row, 0.0f, m);
        if (std::fabs(g - e) > static_cast<float>(rows - 216)) e = g; // the sky jumped
    }
    // For height 480, rows 256, g = 120 and e = 118.5: lo = 118, hi = 120, u = max(76, 0) = 76;
    // since 116 ≥ 76, u = min(116, max(min(118, 224), 76)) = 116.
    const float lo = std::floor(std::min(g, e)), hi = std::max(g, e);
    float u = std::max(std::ceil(hi) - static_cast<float>(rows) + 212.0f, 0.0f);
    if (lo - 2.0f >= u) u = std::min(lo - 2.0f, std::max(std::min(lo, static_cast<float>(height - rows)), u));
    const int32_t load = static_cast<int32_t>(u);
    // Traces only continuing frames whose target row moved more than 8 rows from the previous one;
    // reset is printed as 1 when the jump check discarded the previous row.
    if (continues && TracingEnabled() && std::fabs(std::clamp(d, 0.0f, m) - previous.row) > 8.0f) {
        std::fprintf(stderr, "[quorix-sky-motion] row=%.2f previous=%.2f load=%d height=%d rows=%d reset=%d\n", g, e,
                     load, height, rows, e == g ? 1 : 0);
    }
    // The load row goes back to the game through r9, sign-extended to 64 bits.
    ctx->r9 = static_cast<uint64_t>(static_cast<int64_t>(load));
    s.sky = {load, f, g, e, texture, s.recording_camera_token, s.frame, 1};
}

extern "C" void quorix_presentation_sky_uv(uint8_t* /*rdram*/, mivora_context* ctx) {
    if (ctx == nullptr) return;
    std::lock_guard lock(mutex());
    const SkyRowCapture& sky = state().sky;
    if (!sky.valid) return;
    // r2 moves by 32 per row between the integer row and the load row; integer row 120 with load
    // row 116 adds 128.
    const int64_t shift = static_cast<int64_t>(sky.integer_row - sky.load_row) * 32;
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(ctx->r2) + shift);
}

extern "C" void quorix_presentation_sky_end(uint8_t* rdram, mivora_context* /*ctx*/) {
    // The background range is closed first; the newest range is then tagged with the sky rows'
    // fractional parts, measured from the integer row.
    quorix_presentation_background_end(rdram);
    std::lock_guard lock(mutex());
    State& s = state();
    if (!s.sky.valid || s.background_ranges.empty()) return;
    BackgroundCommandRange& range = s.background_ranges.back();
    range.sky = 1;
    // A row of 120.4 with integer row 120 stores 0.4.
    range.sky_current = s.sky.row - static_cast<float>(s.sky.integer_row);
    range.sky_previous = s.sky.previous_row - static_cast<float>(s.sky.integer_row);
    // previous_sky changes only here, so the next frame's sky_rows sees continuity only if this
    // end hook ran.
    s.previous_sky = s.sky;
}
