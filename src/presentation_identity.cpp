// The presentation layer's core: console-matrix readers, call sites, the frame-begin and
// render-entry hooks, the continuity matcher that carries identities from one game frame to the
// next, the task submission that turns a frame's samples into matrix bindings, and the graphics
// thread's task identity scope that answers the renderer's questions.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "presentation_private.h"
#include "zentro/interpreter/presentation.h"

namespace quorix::presentation {
namespace detail {

// One process-wide State, built on first use. Every hook and query that touches it in this file
// holds mutex() first.
State& state() {
    static State s;
    return s;
}

std::mutex& mutex() {
    static std::mutex m;
    return m;
}

Counters& counters() {
    static Counters c;
    return c;
}

// Each thread has its own capture. Call-site announcements, the entered call and the mode-0 scope
// belong to the thread that runs the hooks. frame_begin and task_submitted clear only the calling
// thread's copy.
ThreadCapture& capture() {
    thread_local ThreadCapture c;
    return c;
}

// Returns the next token and advances the counter, skipping 0 and 0xFFFFFFFF. Zero means "no
// identity" to the binding code, and 0xFFFFFFFF makes matrix_binding refuse an address. Example:
// with next_token at 0xFFFFFFFF the loop wraps it to 0, then to 1; 1 is returned and next_token
// becomes 2.
uint32_t TakeToken(State& s) {
    while (s.next_token == 0 || s.next_token == 0xFFFFFFFFu) s.next_token++;
    const uint32_t token = s.next_token++;
    return token;
}

// Drops every continuity record and the camera recording token, so the next frame's samples all
// start new identities. next_token and the submitted queue are left untouched, so new tokens keep
// counting upward instead of reusing old ones.
void ResetHistory(State& s) {
    s.specific_continuity.clear();
    s.direct_continuity.clear();
    s.object_lifetimes.clear();
    s.camera_continuity = {};
    s.recording_camera_token = 0;
    s.tracks.clear();
    s.shared_tracks.clear();
}

// Reads three consecutive floats at address, +4 and +8. out is written even when a component is
// not finite; the return value only reports finiteness.
bool ReadVec3(const uint8_t* rdram, uint32_t address, Vec3& out) {
    out = {mivora::read_f32(rdram, address), mivora::read_f32(rdram, address + 4), mivora::read_f32(rdram, address + 8)};
    return Finite(out);
}

// True only when the last enter_call on this thread paired an announced call site with this exact
// context and callee, and that site is non-zero.
bool EnteredFrom(mivora_context* ctx, uint32_t callee) {
    const CallSite& entered = capture().entered;
    return ctx != nullptr && entered.ctx == ctx && entered.callee == callee && entered.site != 0;
}

namespace {

// The graphics context's frame arena, when the current context pointer and its fields are sound.
struct Arena {
    uint32_t start = 0, size = 0;
    bool valid = false;
};
// Follows the graphics context pointer and reads the arena start and size. Arenas with a zero size
// or a size above 0x20000 are rejected. On any failed check the returned arena has valid false and
// zero fields.
Arena CurrentArena(const uint8_t* rdram) {
    Arena arena;
    const uint32_t context = mivora::read_u32(rdram, kGraphicsContextPointer);
    if (!InRam(context, 24)) return arena;
    const uint32_t start = mivora::read_u32(rdram, context + GraphicsContext::kArenaStart);
    const uint32_t size = mivora::read_u32(rdram, context + GraphicsContext::kArenaSize);
    if (!InRam(start, 8) || size < 1 || size > 0x20000) return arena;
    arena = {start & kMask, size, true};
    return arena;
}

} // namespace
} // namespace detail

using namespace detail;

// Matrices are stored as 16.16 fixed point: 16 signed whole halves in the first 32 bytes, then 16
// unsigned fraction halves in the next 32. Element i is whole + fraction/65536. Example: whole -1
// with fraction 0x8000 gives -0.5.
void ReadGuestMatrix(const uint8_t* rdram, uint32_t address, float (&out)[16]) {
    for (uint32_t i = 0; i < 16; i++) {
        const int16_t whole = mivora::read_s16(rdram, address + 2 * i);
        const uint16_t fraction = mivora::read_u16(rdram, address + 32 + 2 * i);
        out[i] = static_cast<float>(whole) + static_cast<float>(fraction) / 65536.0f;
    }
}

// The translation is elements 12, 13 and 14 of the same layout. Their whole halves sit at byte
// offsets 24 to 28 and their fraction halves 32 bytes further on.
bool ReadMtxTranslation(const uint8_t* rdram, uint32_t address, float (&out)[3]) {
    for (uint32_t i = 0; i < 3; i++) {
        const int16_t whole = mivora::read_s16(rdram, address + 2 * (12 + i));
        const uint16_t fraction = mivora::read_u16(rdram, address + 32 + 2 * (12 + i));
        out[i] = static_cast<float>(whole) + static_cast<float>(fraction) / 65536.0f;
    }
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

namespace {

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Adapts ReadMtxTranslation to a Vec3. out is filled whether or not the translation is reported
// valid.
bool ReadTranslation(const uint8_t* rdram, uint32_t address, Vec3& out) {
    float t[3];
    const bool valid = ReadMtxTranslation(rdram, address, t);
    out = {t[0], t[1], t[2]};
    return valid;
}

} // namespace

// Accepts an affine matrix whose three upper rows are non-degenerate and nearly orthogonal;
// non-uniform scale is allowed. The negated comparisons make any NaN fail. Example: rows (2,0,0),
// (0,3,0), (0,0,1) pass. Rows (1,0.1,0) and (0,1,0) have dot 0.1 against a limit of 0.02 × 1.005,
// so they are rejected.
bool SupportsRigidInterpolation(const float (&m)[16]) {
    if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) return false;
    const float* rows[3] = {&m[0], &m[4], &m[8]};
    float length2[3];
    for (int i = 0; i < 3; i++) {
        length2[i] = Dot3(rows[i], rows[i]);
        if (!(length2[i] >= 1e-6f)) return false;
    }
    constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pair : kPairs) {
        const float dot = Dot3(rows[pair[0]], rows[pair[1]]);
        if (!(std::fabs(dot) <= 0.02f * std::sqrt(length2[pair[0]] * length2[pair[1]]))) return false;
    }
    return true;
}

// Memory form of the rigid test: decodes the guest matrix only when the address passes
// IsRamMatrix, and answers false for a null rdram.
bool SupportsRigidInterpolation(const uint8_t* rdram, uint32_t address) {
    if (rdram == nullptr || !IsRamMatrix(address)) return false;
    float m[16];
    ReadGuestMatrix(rdram, address, m);
    return SupportsRigidInterpolation(m);
}

// A looser test than the rigid one: every element must be finite, the matrix affine, and the upper
// 3×3 must not be near-singular relative to its row lengths. Orthogonality is not required.
// Example: rows (1,0,0), (1,0.00001,0), (0,0,1) give det 1e-5 against a limit of about 1.41e-4, so
// the test fails.
bool SupportsWheelDecomposition(const float (&m)[16]) {
    for (float v : m) {
        if (!std::isfinite(v)) return false;
    }
    if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) return false;
    const float product = std::sqrt(Dot3(&m[0], &m[0])) * std::sqrt(Dot3(&m[4], &m[4])) * std::sqrt(Dot3(&m[8], &m[8]));
    if (!(product > 1e-9f)) return false;
    const float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                      m[2] * (m[4] * m[9] - m[5] * m[8]);
    return std::fabs(det) > 1e-4f * product;
}

// Reads the environment on every call. Any non-empty value other than "0" enables the stderr
// traces used below.
bool TracingEnabled() {
    const char* value = std::getenv("QUORIX_INTERPOLATION_TRACE");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

namespace {

// ---- continuity matching ----

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Tracks the lowest and second-lowest cost seen, plus the index that gave the lowest. A cost equal
// to the current best only lowers the runner-up, so exact ties are never Clear. Clear needs no
// runner-up at all, or a runner-up more than max(20% of best, 64) above best. Example: best 100
// and second 150 give a margin of 64, so 150 > 164 fails. Best 1000 and second 1250 give a margin
// of 200, so it passes.
struct Best {
    float best = kInfinity, second = kInfinity;
    size_t partner = SIZE_MAX;
    void Offer(float cost, size_t index) {
        if (cost < best) {
            second = best;
            best = cost;
            partner = index;
        } else if (cost < second) {
            second = cost;
        }
    }
    bool Clear() const { return !(second < kInfinity) || second > best + std::max(0.2f * best, 64.0f); }
};

// Drops records not seen in this frame or the one before, and unclaims the rest for this frame's
// matching. Example: at frame 10 a record with last_frame 8 is erased, while one with last_frame 9
// stays.
void Prune(std::vector<Continuity>& records, uint64_t frame) {
    std::erase_if(records, [frame](const Continuity& r) { return r.last_frame + 1 < frame; });
    for (Continuity& r : records) r.claimed = 0;
}

// The shared, direct and specific position rule: equal validity; with positions within the radius.
std::optional<float> PositionCost(bool sample_valid, const Vec3& sample, const Continuity& record) {
    // A valid sample never pairs with an invalid record, or the reverse. Two invalid positions
    // pair at a flat cost of 0.25. Valid pairs cost their squared distance, and pairs beyond
    // kMatchRadius2 are excluded.
    if (sample_valid != (record.position_valid != 0)) return std::nullopt;
    if (!sample_valid) return 0.25f;
    const float d2 = Distance2(sample, record.position);
    if (!std::isfinite(d2) || d2 > kMatchRadius2) return std::nullopt;
    return d2;
}

// Sample views the matcher works on; `Access` maps a sample to these fields.
struct MatchView {
    uint64_t key;
    Vec3 position;
    bool position_valid;
    uint32_t ordinal;
    uint32_t* id;
};

// A null pointer here skips that count.
struct MatchCounters {
    std::atomic<uint64_t>* matched;
    std::atomic<uint64_t>* created;
    std::atomic<uint64_t>* rejected;
};

// Best and second-best matching of one pass (the records are pruned by the caller). Mutual best
// pairs that are clear of their runners-up inherit the record's id; all others get a new token.
template <typename CostFn>
void MatchContinuity(State& s, std::vector<MatchView>& samples, std::vector<Continuity>& records, CostFn cost,
                     const MatchCounters& counts, bool update_ordinal) {
    // Only unclaimed records last seen exactly one frame earlier are candidates, grouped by key. A
    // sample is therefore compared only with records that share its key.
    const uint64_t frame = s.frame;
    std::unordered_map<uint64_t, std::vector<size_t>> by_key;
    by_key.reserve(records.size());
    for (size_t t = 0; t < records.size(); t++) {
        if (!records[t].claimed && records[t].last_frame + 1 == frame) by_key[records[t].key].push_back(t);
    }
    std::vector<Best> sample_best(samples.size()), record_best(records.size());
    std::vector<bool> had_candidate(samples.size(), false);
    // Each cost is offered in both directions, so every sample learns its best record and every
    // record learns its best sample. had_candidate separates "no candidate" from "rejected".
    for (size_t i = 0; i < samples.size(); i++) {
        auto it = by_key.find(samples[i].key);
        if (it == by_key.end()) continue;
        for (size_t t : it->second) {
            const std::optional<float> c = cost(samples[i], records[t]);
            if (!c) continue;
            had_candidate[i] = true;
            sample_best[i].Offer(*c, t);
            record_best[t].Offer(*c, i);
        }
    }
    std::vector<size_t> record_of(samples.size(), SIZE_MAX);
    // A sample inherits an identity only when it and its record choose each other, both costs are
    // finite, and both choices are Clear of their runners-up.
    for (size_t i = 0; i < samples.size(); i++) {
        const Best& sb = sample_best[i];
        bool accepted = false;
        if (sb.partner != SIZE_MAX) {
            const Best& rb = record_best[sb.partner];
            accepted = rb.partner == i && std::isfinite(sb.best) && std::isfinite(rb.best) && sb.Clear() && rb.Clear();
            // The claimed guard stops one record from handing its id to a second sample within
            // this pass.
            if (accepted && !records[sb.partner].claimed) {
                *samples[i].id = records[sb.partner].id;
                records[sb.partner].claimed = 1;
                record_of[i] = sb.partner;
                if (counts.matched) Count(*counts.matched);
            }
        }
        // A rejection is counted only when the sample had at least one candidate but was not
        // accepted.
        if (had_candidate[i] && !accepted && counts.rejected) Count(*counts.rejected);
    }
    // Every sample left unpaired gets a new record with a fresh token. The record is marked
    // claimed so no other sample in this pass can take it. Indices are used instead of references
    // because push_back may move the records.
    for (size_t i = 0; i < samples.size(); i++) {
        if (record_of[i] != SIZE_MAX) continue;
        Continuity record;
        record.key = samples[i].key;
        record.id = TakeToken(s);
        record.claimed = 1;
        record.last_frame = frame;
        *samples[i].id = record.id;
        record_of[i] = records.size();
        records.push_back(record);
        if (counts.created) Count(*counts.created);
    }
    // Every sample, matched or new, stamps its record with this frame's position and frame number.
    // Next frame's costs are measured from here. The ordinal is copied only when the caller asks
    // for it.
    for (size_t i = 0; i < samples.size(); i++) {
        Continuity& record = records[record_of[i]];
        record.position = samples[i].position;
        record.position_valid = samples[i].position_valid ? 1 : 0;
        record.last_frame = frame;
        if (update_ordinal) record.ordinal = samples[i].ordinal;
    }
}

// ---- shared matrices ----

struct SharedMatrixAccumulator {
    // Per masked matrix address: the roles it served (bit 1 for primary, bit 2 for secondary), one
    // hash per use, and the first valid translation seen.
    uint32_t address = 0, masked = 0, role_mask = 0;
    std::vector<uint64_t> occurrences;
    Vec3 position;
    uint8_t position_valid = 0, position_conflict = 0, in_arena = 0;
};

struct SharedMatrixSample {
    // One matrix that qualified as shared. Its key is built from its uses, and id receives the
    // continuity token.
    uint64_t key = 0;
    uint32_t address = 0, masked = 0, role_mask = 0;
    Vec3 position;
    uint8_t position_valid = 0, in_arena = 0;
    uint32_t id = 0;
};

void AddSharedOccurrence(std::vector<SharedMatrixAccumulator>& accumulators, std::unordered_map<uint32_t, size_t>& index,
                         uint32_t address, uint32_t role, uint64_t key, const Vec3& position, bool position_valid,
                         uint8_t in_arena) {
    // Each use hashes the entry key with the role shifted up to bit 60. A later valid translation
    // farther than about 1e-4 from the first marks the matrix as conflicting.
    if (address == 0 || !IsRamMatrix(address)) return;
    const uint32_t masked = address & kMask;
    auto [it, inserted] = index.try_emplace(masked, accumulators.size());
    if (inserted) {
        accumulators.emplace_back();
        accumulators.back().address = address;
        accumulators.back().masked = masked;
    }
    SharedMatrixAccumulator& a = accumulators[it->second];
    a.role_mask |= role;
    a.in_arena |= in_arena;
    a.occurrences.push_back(Mix64(key ^ (static_cast<uint64_t>(role) << 60)));
    if (position_valid) {
        if (!a.position_valid) {
            a.position = position;
            a.position_valid = 1;
        } else if (Distance2(a.position, position) > 9.999999e-9f) {
            a.position_conflict = 1;
        }
    }
}

// A matrix becomes a shared sample only when it has at least two uses and a consistent position.
// One entry using it as both primary and secondary counts twice. Sorting the use hashes makes the
// key independent of entry order. The key folds in the role mask, the use count and every use
// hash.
std::vector<SharedMatrixSample> BuildSharedMatrixSamples(const State& s) {
    std::vector<SharedMatrixAccumulator> accumulators;
    std::unordered_map<uint32_t, size_t> index;
    for (const RecordedEntry& e : s.entries) {
        AddSharedOccurrence(accumulators, index, e.primary, 1, e.key, e.primary_translation, e.primary_valid, e.in_arena);
        AddSharedOccurrence(accumulators, index, e.secondary, 2, e.key, e.secondary_translation, e.secondary_valid,
                            e.in_arena);
    }
    std::vector<SharedMatrixSample> samples;
    for (SharedMatrixAccumulator& a : accumulators) {
        if (a.occurrences.size() < 2 || a.position_conflict) continue;
        std::sort(a.occurrences.begin(), a.occurrences.end());
        uint64_t key = Mix64(Seed("SHAREDMT") ^ a.role_mask);
        key = MixCombine(key, a.occurrences.size());
        for (uint64_t h : a.occurrences) key = MixCombine(key, h);
        SharedMatrixSample sample;
        sample.key = key;
        sample.address = a.address;
        sample.masked = a.masked;
        sample.role_mask = a.role_mask;
        sample.position = a.position;
        sample.position_valid = a.position_valid;
        sample.in_arena = a.in_arena;
        samples.push_back(sample);
    }
    return samples;
}

void MatchSharedMatrixSamples(State& s, std::vector<SharedMatrixSample>& samples) {
    // Unclaims all shared tracks before matching. Aging is done by the Prune call in
    // task_submitted before this runs. Ordinals play no part here.
    for (Continuity& r : s.shared_tracks) r.claimed = 0;
    std::vector<MatchView> views;
    views.reserve(samples.size());
    for (SharedMatrixSample& sample : samples) {
        views.push_back({sample.key, sample.position, sample.position_valid != 0, 0, &sample.id});
    }
    Counters& c = counters();
    MatchContinuity(s, views, s.shared_tracks,
                    [](const MatchView& v, const Continuity& r) { return PositionCost(v.position_valid, v.position, r); },
                    {&c.shared_match, &c.shared_new, &c.shared_reject}, false);
}

// ---- bindings ----

struct Bindings {
    // conflicts remembers addresses that received two different ids, so later additions leave them
    // blank.
    BindingTable table;
    std::unordered_set<uint32_t> conflicts;
};

// The first binding for an address wins. A later binding with the same id is ignored even if its
// flags differ. A different id blanks the address and keeps it blank for the rest of this table.
void AddBinding(Bindings& b, uint32_t address, const MatrixBinding& binding) {
    if (address == 0 || !IsRamMatrix(address)) return;
    const uint32_t k = address & kMask;
    if (b.conflicts.contains(k)) {
        b.table[k] = MatrixBinding{};
        return;
    }
    auto it = b.table.find(k);
    if (it == b.table.end()) {
        b.table.emplace(k, binding);
    } else if (it->second.id != binding.id) {
        it->second = MatrixBinding{};
        b.conflicts.insert(k);
        Count(counters().conflicts);
    }
}

// Only the id is set; every flag keeps its default.
MatrixBinding Plain(uint32_t id) {
    MatrixBinding binding;
    binding.id = id;
    return binding;
}

// Model-range identities write the table directly and override entry bindings. Addresses that also
// carry a specific sample are skipped, because the specific pass decides them later. Once two
// identities collide on an address, seen holds 0 and the address stays blank for the rest of the
// frame.
void FinalizeModelRangeBindings(const State& s, Bindings& b) {
    std::unordered_set<uint32_t> specific;
    for (const SpecificMatrixSample& sample : s.specific_samples) {
        if (sample.address != 0 && IsRamMatrix(sample.address)) specific.insert(sample.address & kMask);
    }
    std::unordered_map<uint32_t, uint32_t> seen;
    for (const ModelRangeSample& sample : s.model_range_samples) {
        if (sample.identity == 0 || sample.identity == 0xFFFFFFFFu || !IsRamMatrix(sample.address)) continue;
        const uint32_t k = sample.address & kMask;
        if (specific.contains(k)) {
            Count(counters().range_overlap);
            continue;
        }
        auto [it, inserted] = seen.try_emplace(k, sample.identity);
        if (inserted || it->second == sample.identity) {
            b.table[k] = Plain(sample.identity);
        } else {
            it->second = 0;
            b.table[k] = MatrixBinding{};
        }
    }
}

// Direct samples are matched by position alone and never count rejections. The identity then mixes
// the token with role = ordinal + 8 × kind + 81. Example: ordinal 2 and kind 1 give role 91. These
// bindings overwrite whatever the table held.
void FinalizeDirectMatrixBindings(State& s, Bindings& b) {
    Prune(s.direct_continuity, s.frame);
    std::vector<MatchView> views;
    views.reserve(s.direct_samples.size());
    for (DirectMatrixSample& sample : s.direct_samples) {
        views.push_back({sample.key, sample.position, sample.position_valid != 0, sample.ordinal, &sample.id});
    }
    Counters& c = counters();
    MatchContinuity(s, views, s.direct_continuity,
                    [](const MatchView& v, const Continuity& r) { return PositionCost(v.position_valid, v.position, r); },
                    {&c.direct_match, &c.direct_new, nullptr}, false);
    for (const DirectMatrixSample& sample : s.direct_samples) {
        if (sample.id == 0 || !IsRamMatrix(sample.address)) continue;
        const uint64_t role = sample.ordinal + 8ull * sample.kind + 81;
        b.table[sample.address & kMask] = Plain(IdentityFromHash(Mix64((static_cast<uint64_t>(sample.id) << 32) | role)));
    }
}

// Specific samples are decided greedily in list order instead of through mutual-best matching. A
// key that occurs more than once this frame can't be followed, so its address is blanked and no
// record is kept.
void FinalizeSpecificMatrixBindings(State& s, Bindings& b) {
    Prune(s.specific_continuity, s.frame);
    Counters& c = counters();
    std::unordered_map<uint64_t, uint32_t> key_count;
    for (const SpecificMatrixSample& sample : s.specific_samples) key_count[sample.key]++;
    std::unordered_map<uint32_t, uint32_t> seen;
    for (SpecificMatrixSample& sample : s.specific_samples) {
        if (!IsRamMatrix(sample.address)) continue;
        const uint32_t k = sample.address & kMask;
        if (key_count[sample.key] > 1) {
            Count(c.ambiguous_snaps);
            // Setting seen to 0 keeps this address blank even if a later, unambiguous sample lands
            // on it with a real id.
            seen[k] = 0;
            b.table[k] = MatrixBinding{};
            continue;
        }
        // Decided one by one: exactly one unclaimed candidate continues, none or several start anew.
        size_t found = SIZE_MAX;
        int candidates = 0;
        for (size_t t = 0; t < s.specific_continuity.size(); t++) {
            const Continuity& r = s.specific_continuity[t];
            if (r.claimed || r.key != sample.key || r.last_frame + 1 != s.frame) continue;
            if (!PositionCost(sample.position_valid != 0, sample.position, r)) continue;
            candidates++;
            found = t;
        }
        // One candidate continues its record. Zero candidates, or several equally eligible ones,
        // start a new token so that no identity is guessed.
        if (candidates == 1) {
            Continuity& r = s.specific_continuity[found];
            r.claimed = 1;
            sample.id = r.id;
            Count(c.specific_match);
            if (sample.rigid) Count(c.collectible_match);
        } else {
            Continuity r;
            r.key = sample.key;
            r.id = TakeToken(s);
            r.claimed = 1;
            sample.id = r.id;
            found = s.specific_continuity.size();
            s.specific_continuity.push_back(r);
            Count(c.specific_new);
            if (sample.rigid) Count(c.collectible_new);
        }
        Continuity& r = s.specific_continuity[found];
        r.position = sample.position;
        r.position_valid = sample.position_valid;
        r.last_frame = s.frame;
        if (sample.id == 0) continue;
        MatrixBinding binding;
        // Each binding kind mixes the token with its own constant (1, 2, 33 + role mask, 65, 81 +
        // role), so different kinds never share a derived id for the same token.
        binding.id = IdentityFromHash(Mix64((static_cast<uint64_t>(sample.id) << 32) | 65));
        binding.rigid = sample.rigid;
        binding.shape = sample.shape != 0;
        // The first specific id for an address is kept. A second, different id blanks the address.
        auto [it, inserted] = seen.try_emplace(k, binding.id);
        if (inserted) {
            b.table[k] = binding;
        } else if (it->second != binding.id) {
            b.table[k] = MatrixBinding{};
            Count(c.specific_conflict);
            if (sample.rigid) Count(c.collectible_conflict);
        }
    }
}

// Prints the binding chosen for the traced wheel matrix and every specific sample at that address.
void TraceWheel(const State& s, const Bindings& b) {
    const uint32_t k = s.traced_wheel_matrix;
    if (auto it = b.table.find(k); it != b.table.end()) {
        std::fprintf(stderr, "[quorix-wheel-binding] matrix=%08x id=%08x rigid=%d shape=%d\n", k, it->second.id,
                     it->second.rigid, it->second.shape ? 1 : 0);
    }
    for (const SpecificMatrixSample& sample : s.specific_samples) {
        if ((sample.address & kMask) != k) continue;
        std::fprintf(stderr, "[quorix-wheel-owner] key=%016llx mode=%u rigid=%d owner=%08x\n",
                     static_cast<unsigned long long>(sample.key), sample.mode, sample.rigid, sample.owner);
    }
}

// Clears only per-frame inputs once a frame has been submitted. Continuity records persist so the
// next frame can match against them.
void ClearFrameSamples(State& s) {
    s.specific_samples.clear();
    s.model_range_samples.clear();
    s.direct_samples.clear();
    s.camera_samples.clear();
    s.entries.clear();
    s.key_ordinals.clear();
    s.background_ranges.clear();
    s.background_active = false;
    s.background_start = 0;
}

// Resets the per-thread capture state that spans one frame's submission.
void ClearThreadCaptures(ThreadCapture& t) {
    t.submodel = {};
    t.range_depth = 0;
    t.range_overflow = 0;
    t.direct[0] = {};
    t.direct[1] = {};
}

} // namespace

// Drops queued frames and all continuity under the lock, so the next submission starts fresh
// identities.
void reset_history() {
    std::lock_guard lock(mutex());
    state().submitted.clear();
    ResetHistory(state());
}

size_t pending_frames() {
    std::lock_guard lock(mutex());
    return state().submitted.size();
}

} // namespace quorix::presentation

using namespace quorix::presentation;
using namespace quorix::presentation::detail;

// Announces the site of the next call on this thread. A later announcement replaces it.
extern "C" void quorix_presentation_callsite(mivora_context* ctx, uint32_t callee, uint32_t site) {
    capture().pending = {ctx, callee, site};
}

// Every entry consumes the pending announcement. Only a call whose context and callee match the
// announcement becomes "entered", so an unannounced call leaves render_entry with nothing to
// record.
extern "C" void quorix_presentation_enter_call(mivora_context* ctx, uint32_t callee) {
    ThreadCapture& t = capture();
    const CallSite pending = t.pending;
    t.pending = {};
    t.entered = {};
    if (ctx != nullptr && pending.ctx == ctx && pending.callee == callee) t.entered = pending;
}

// Starts a game frame. It bumps s.frame, which drives every continuity age check, so it must run
// once per frame before that frame's render entries. Continuity history is kept; only the previous
// frame's samples and this thread's captures are cleared.
extern "C" void quorix_presentation_frame_begin(uint8_t* /*rdram*/, mivora_context* /*ctx*/) {
    std::lock_guard lock(mutex());
    State& s = state();
    s.specific_samples.clear();
    s.model_range_samples.clear();
    s.direct_samples.clear();
    ThreadCapture& t = capture();
    ClearThreadCaptures(t);
    t.pending = {};
    t.entered = {};
    t.mode0 = {};
    t.token_owner = 0;
    t.token_position_valid = 0;
    s.camera_samples.clear();
    s.recording_camera_token = 0;
    s.background_ranges.clear();
    s.sky = {};
    s.frame++;
    s.background_active = false;
    s.background_start = 0;
    s.traced_wheel_matrix = 0;
    s.entries.clear();
    s.key_ordinals.clear();
    MaybeTraceSummary(s);
}

// Records one render entry from the call's arguments: display list in r4, primary matrix in r5,
// secondary in r6, and a layer word read from the stack at sp+0x14 and narrowed to its low byte.
extern "C" void quorix_presentation_render_entry(uint8_t* rdram, mivora_context* ctx) {
    if (rdram == nullptr || !EnteredFrom(ctx, kAddRenderEntry)) return;
    const uint32_t site = capture().entered.site;
    RecordedEntry e;
    e.display_list = Reg32(ctx->r4);
    e.primary = Reg32(ctx->r5);
    e.secondary = Reg32(ctx->r6);
    e.site = site;
    const uint32_t sp = Reg32(ctx->r29);
    if (!InRam(sp + 0x14, 4)) return;
    e.layer = static_cast<uint8_t>(mivora::read_u32(rdram, sp + 0x14));

    // A display list inside the frame arena is keyed by its offset from the arena start. The same
    // offset then gives the same key even when the arena starts elsewhere.
    uint32_t g = e.display_list & kMask;
    if (e.display_list != 0) {
        const Arena arena = CurrentArena(rdram);
        if (arena.valid && arena.start <= g && g < arena.start + arena.size) {
            e.in_arena = 1;
            g = (e.display_list - arena.start) & kMask;
        }
    }
    // The key combines the site, the display-list term, whether a secondary matrix is present, and
    // whether the layer is 255.
    uint64_t key = Mix64((site & kMask) ^ (static_cast<uint64_t>(g) << 1));
    key = MixCombine(key, e.secondary != 0 ? (1ull << 55) : 0);
    key = MixCombine(key, e.layer == 255 ? (1ull << 61) : (1ull << 62));
    e.key = key;

    if (IsRamMatrix(e.primary)) e.primary_valid = ReadTranslation(rdram, e.primary, e.primary_translation);
    if (IsRamMatrix(e.secondary)) e.secondary_valid = ReadTranslation(rdram, e.secondary, e.secondary_translation);
    // With both matrices readable, the position is the sum of the two translations. Otherwise it
    // is whichever one is available.
    if (e.primary_valid && e.secondary_valid) {
        e.position = {e.primary_translation.x + e.secondary_translation.x, e.primary_translation.y + e.secondary_translation.y,
                      e.primary_translation.z + e.secondary_translation.z};
        e.position_valid = Finite(e.position);
    } else if (e.primary_valid) {
        e.position = e.primary_translation;
        e.position_valid = 1;
    } else if (e.secondary_valid) {
        e.position = e.secondary_translation;
        e.position_valid = 1;
    }

    // Guest memory is read before locking; the lock guards only the shared sample lists.
    std::lock_guard lock(mutex());
    State& s = state();
    Mode0Scope& scope = capture().mode0;
    // Inside an active mode-0 scope, a model draw with a secondary matrix clones the single
    // specific sample taken at the primary's address since the scope began. The clone gives the
    // secondary matrix its own identity. Each primary/secondary pair is derived only once per
    // scope.
    if (site == kSiteModelDrawEntry && IsRamMatrix(e.secondary) && scope.active) {
        const uint64_t pair = (static_cast<uint64_t>(e.primary & kMask) << 32) | (e.secondary & kMask);
        if (std::find(scope.derived_pairs.begin(), scope.derived_pairs.end(), pair) == scope.derived_pairs.end()) {
            const SpecificMatrixSample* base = nullptr;
            int found = 0;
            for (size_t i = scope.specific_count; i < s.specific_samples.size(); i++) {
                const SpecificMatrixSample& sample = s.specific_samples[i];
                if (!sample.secondary && (sample.address & kMask) == (e.primary & kMask)) {
                    base = &sample;
                    found++;
                }
            }
            if (found == 1) {
                SpecificMatrixSample derived = *base;
                derived.key = Mix64(base->key ^ Seed("SECONDAR"));
                derived.address = e.secondary;
                derived.secondary = 1;
                const bool base_rigid = base->rigid != 0, base_shape = base->shape != 0;
                derived.rigid = derived.shape = 0;
                // The clone can be rigid only if its base is. Its test is run on the product
                // secondary × primary in element order, using the wheel test when the base was a
                // shape and the rigid test otherwise.
                if (base_rigid && IsRamMatrix(e.primary)) {
                    float primary[16], secondary[16], composite[16];
                    ReadGuestMatrix(rdram, e.primary, primary);
                    ReadGuestMatrix(rdram, e.secondary, secondary);
                    for (int r = 0; r < 4; r++) {
                        for (int c = 0; c < 4; c++) {
                            float sum = 0;
                            for (int k = 0; k < 4; k++) sum += secondary[r * 4 + k] * primary[k * 4 + c];
                            composite[r * 4 + c] = sum;
                        }
                    }
                    if (!base_shape) {
                        derived.rigid = SupportsRigidInterpolation(composite) ? 1 : 0;
                    } else {
                        derived.rigid = derived.shape = SupportsWheelDecomposition(composite) ? 1 : 0;
                    }
                }
                s.specific_samples.push_back(derived);
                scope.derived_pairs.push_back(pair);
                Count(counters().specific_samples);
            }
        }
    }
    // Traces at most once every 120 frames, and remembers the matrix so TraceWheel reports its
    // binding at submission.
    if (site == kSiteModelDrawEntry && scope.active && scope.wheel && s.frame % 120 == 0 && TracingEnabled()) {
        s.traced_wheel_matrix = (e.secondary != 0 ? e.secondary : e.primary) & kMask;
        std::fprintf(stderr, "[quorix-player-wheel] model=%08x primary=%08x secondary=%08x samples=%zu\n", scope.object,
                     e.primary, e.secondary, s.specific_samples.size() - scope.specific_count);
    }
    // Numbers entries that share a key within this frame, starting from 0. Example: three entries
    // with one key get ordinals 0, 1 and 2.
    uint32_t& ordinal = s.key_ordinals[e.key];
    e.ordinal = ordinal++;
    s.entries.push_back(e);
    Count(counters().entries);
}

// Turns the frame's samples into a binding table and queues it for the graphics thread. Render
// entries are matched first, then shared matrices. Bindings are added for entries and shared
// matrices, then model ranges, direct samples, camera samples and specific samples overwrite them
// in that order, so specific bindings win.
extern "C" void quorix_presentation_task_submitted(uint8_t* rdram, mivora_context* /*ctx*/) {
    if (rdram == nullptr) return;
    const uint32_t context = mivora::read_u32(rdram, kGraphicsContextPointer);
    if (!InRam(context, 24)) return;
    const uint32_t display_list = mivora::read_u32(rdram, context + GraphicsContext::kDisplayListStart);
    if (!InRam(display_list, 8)) return;

    std::lock_guard lock(mutex());
    State& s = state();
    Counters& c = counters();
    SubmittedFrame frame;
    frame.display_list = display_list & kMask;
    frame.task = context & kMask;
    const uint32_t start = mivora::read_u32(rdram, context + GraphicsContext::kArenaStart);
    frame.context_start = InRam(start, 8) ? (start & kMask) : 0;
    frame.context_size = mivora::read_u32(rdram, context + GraphicsContext::kArenaSize);
    frame.background_ranges = s.background_ranges;
    frame.sequence = s.submission_sequence++;

    // Aging happens here, before matching, so only records from this frame or the one before can
    // be candidates.
    Prune(s.tracks, s.frame);
    Prune(s.shared_tracks, s.frame);

    // Render entries.
    {
        std::vector<MatchView> views;
        views.reserve(s.entries.size());
        for (RecordedEntry& e : s.entries) views.push_back({e.key, e.position, e.position_valid != 0, e.ordinal, &e.id});
        // Entry cost with two valid positions is the squared distance plus 64 × (ordinal
        // difference)². Example: a distance² of 100 with ordinals 1 and 3 gives 100 + 256 = 356.
        // If either position is invalid, only equal ordinals pair, at 0.25.
        MatchContinuity(
            s, views, s.tracks,
            [](const MatchView& v, const Continuity& r) -> std::optional<float> {
                if (v.position_valid && r.position_valid) {
                    const float d2 = Distance2(v.position, r.position);
                    if (!std::isfinite(d2) || d2 > kMatchRadius2) return std::nullopt;
                    const float ordinal = static_cast<float>(static_cast<int64_t>(v.ordinal) - static_cast<int64_t>(r.ordinal));
                    return d2 + 64.0f * ordinal * ordinal;
                }
                if (v.ordinal != r.ordinal) return std::nullopt;
                return 0.25f;
            },
            {&c.matched, &c.created, &c.ambiguous}, true);
    }

    // Shared matrices.
    std::vector<SharedMatrixSample> shared = BuildSharedMatrixSamples(s);
    Count(c.shared, shared.size());
    MatchSharedMatrixSamples(s, shared);

    // Shared matrices get one identity derived from their role mask. Entry matrices that are
    // shared are excluded from per-entry bindings, so one matrix can't receive several entry
    // identities. Arena-resident entries mark their bindings as dynamic-vertex and texcoord.
    Bindings b;
    std::unordered_map<uint32_t, MatrixBinding> shared_bindings;
    for (const SharedMatrixSample& sample : shared) {
        MatrixBinding binding;
        binding.id = IdentityFromHash(Mix64((static_cast<uint64_t>(sample.id) << 32) | (sample.role_mask + 33)));
        binding.dynamic_vertex = binding.texcoord = sample.in_arena;
        shared_bindings.try_emplace(sample.masked, binding);
    }
    for (const RecordedEntry& e : s.entries) {
        if (e.id == 0) continue;
        MatrixBinding binding;
        binding.id = IdentityFromHash(Mix64((static_cast<uint64_t>(e.id) << 32) | 1));
        binding.dynamic_vertex = binding.texcoord = e.in_arena;
        if (!shared_bindings.contains(e.primary & kMask)) AddBinding(b, e.primary, binding);
        if (e.secondary != 0 && !shared_bindings.contains(e.secondary & kMask)) {
            binding.id = IdentityFromHash(Mix64((static_cast<uint64_t>(e.id) << 32) | 2));
            AddBinding(b, e.secondary, binding);
        }
    }
    // The shared addresses were skipped in the entry loop, so each of these is the first binding
    // for its address.
    for (const SharedMatrixSample& sample : shared) AddBinding(b, sample.address, shared_bindings[sample.masked]);

    FinalizeModelRangeBindings(s, b);
    FinalizeDirectMatrixBindings(s, b);
    for (const CameraMatrixSample& sample : s.camera_samples) {
        if (sample.identity == 0 || sample.identity == 0xFFFFFFFFu || !IsRamMatrix(sample.address)) continue;
        b.table[sample.address & kMask] = Plain(sample.identity);
    }
    FinalizeSpecificMatrixBindings(s, b);
    if (s.traced_wheel_matrix != 0) TraceWheel(s, b);
    frame.camera_token = s.recording_camera_token;
    frame.bindings = std::move(b.table);

    // Two submissions in a row without render entries drop all continuity. Example: empty, empty
    // resets; empty, then a frame with entries, clears the streak.
    if (s.entries.empty()) {
        if (++s.empty_frames >= 2) ResetHistory(s);
    } else {
        s.empty_frames = 0;
    }
    // A renderer that stopped consuming frames must not let the queue grow: start over instead.
    if (s.submitted.size() > kMaxWaitingFrames) {
        s.submitted.clear();
        ResetHistory(s);
        if (TracingEnabled()) std::fprintf(stderr, "[quorix-presentation] sidecar queue overflow; history reset\n");
    }
    s.submitted.push_back(std::move(frame));

    // Clears this frame's samples and this thread's captures so the next frame starts empty.
    ClearFrameSamples(s);
    ClearThreadCaptures(capture());
}

// ---- graphics thread ----

namespace {

// The graphics thread's view of the frame it is drawing. The scope constructor fills it and sets
// open; the destructor empties it and clears open.
struct ActiveTask {
    BindingTable matrices;
    std::vector<BackgroundCommandRange> ranges;
    uint32_t context_start = 0, context_size = 0, camera_token = 0, task = 0;
    bool open = false;
};
thread_local ActiveTask g_active;

void ClearActive(bool open) {
    g_active.matrices.clear();
    g_active.ranges.clear();
    g_active.context_start = g_active.context_size = g_active.camera_token = g_active.task = 0;
    g_active.open = open;
}

// Zero on either side acts as "unknown" and matches anything.
bool Agrees(uint32_t a, uint32_t b) { return a == b || a == 0 || b == 0; }

// Linear search for the first background range that contains k. When index is given, it receives
// that range's position.
const BackgroundCommandRange* RangeContaining(uint32_t k, size_t* index) {
    for (size_t i = 0; i < g_active.ranges.size(); i++) {
        const BackgroundCommandRange& r = g_active.ranges[i];
        if (r.start <= k && k < r.end) {
            if (index) *index = i;
            return &r;
        }
    }
    return nullptr;
}

} // namespace

namespace quorix::presentation {

// Always opens the scope, even when no frame matches, so matrix_binding hands out blank bindings
// for the duration. The front frame is taken only on an exact display-list match with the task,
// arena start and arena size agreeing. Otherwise the queue and history are dropped and the tables
// stay empty.
TaskIdentityScope::TaskIdentityScope(uint8_t* rdram, uint32_t display_list) {
    ClearActive(true);
    uint32_t task = 0, start = 0, size = 0;
    if (rdram != nullptr) {
        const uint32_t context = mivora::read_u32(rdram, kGraphicsContextPointer);
        if (InRam(context, 24)) {
            task = context & kMask;
            const uint32_t arena = mivora::read_u32(rdram, context + GraphicsContext::kArenaStart);
            start = InRam(arena, 8) ? (arena & kMask) : 0;
            size = mivora::read_u32(rdram, context + GraphicsContext::kArenaSize);
        }
    }
    std::lock_guard lock(mutex());
    State& s = state();
    Counters& c = counters();
    if (s.submitted.empty()) {
        Count(c.task_miss);
        return;
    }
    SubmittedFrame& front = s.submitted.front();
    if (front.display_list == (display_list & kMask) && Agrees(front.task, task) && Agrees(front.context_start, start) &&
        Agrees(front.context_size, size)) {
        g_active.matrices = std::move(front.bindings);
        g_active.ranges = std::move(front.background_ranges);
        g_active.task = front.task;
        g_active.context_start = front.context_start;
        g_active.context_size = front.context_size;
        g_active.camera_token = front.camera_token;
        s.submitted.erase(s.submitted.begin());
        Count(c.task_match);
        return;
    }
    // The game and the renderer fell out of step: identities restart rather than pair wrong frames.
    Count(c.task_miss);
    Count(c.sidecar_mismatch);
    if (TracingEnabled()) {
        std::fprintf(stderr,
                     "[quorix-presentation] sidecar mismatch: expected dl=%06X task=%06X ctx=%06X/%u got dl=%06X "
                     "task=%06X ctx=%06X/%u; pending history reset\n",
                     front.display_list, front.task, front.context_start, front.context_size, display_list & kMask, task,
                     start, size);
    }
    s.submitted.clear();
    ResetHistory(s);
}

// Closing empties the tables and clears open, so queries outside a scope return false.
TaskIdentityScope::~TaskIdentityScope() { ClearActive(false); }

// A table hit returns its binding, but an id of 0xFFFFFFFF answers false and an id of 0 counts as
// a snap. Unknown addresses inside an open scope get a blank binding and are counted as camera
// (offsets 0x18, 0x58 or 0x98 from the task), arena, or other.
bool matrix_binding(uint32_t address, MatrixBinding& out) {
    const uint32_t k = address & kMask;
    Counters& c = counters();
    if (auto it = g_active.matrices.find(k); it != g_active.matrices.end()) {
        out = it->second;
        if (out.id == 0xFFFFFFFFu) return false;
        if (out.id != 0) {
            Count(c.identified);
            if (out.dynamic_vertex) Count(c.dynamic_vertex);
        } else {
            Count(c.snapped);
        }
        return true;
    }
    if (!g_active.open) return false;
    Count(c.unowned_snap);
    const uint32_t task = g_active.task;
    if (task != 0 && (k == task + 0x18 || k == task + 0x58 || k == task + 0x98)) {
        Count(c.unowned_camera);
    } else if (g_active.context_size != 0 && g_active.context_start <= k &&
               k < g_active.context_start + g_active.context_size) {
        Count(c.unowned_arena);
    } else {
        Count(c.unowned_other);
    }
    out = MatrixBinding{};
    Count(c.snapped);
    return true;
}

// Each counter is loaded on its own with relaxed ordering, so the figures need not come from one
// instant.
CoverageStats coverage_stats() {
    Counters& c = counters();
    auto get = [](const std::atomic<uint64_t>& v) { return v.load(std::memory_order_relaxed); };
    CoverageStats stats;
    stats.entries = get(c.entries);
    stats.matched = get(c.matched);
    stats.new_tracks = get(c.created);
    stats.conflicts = get(c.conflicts);
    stats.ambiguous = get(c.ambiguous);
    stats.shared = get(c.shared);
    stats.shared_matched = get(c.shared_match);
    stats.shared_rejected = get(c.shared_reject);
    stats.task_matches = get(c.task_match);
    stats.task_misses = get(c.task_miss);
    stats.sidecar_mismatches = get(c.sidecar_mismatch);
    stats.identified_bindings = get(c.identified);
    stats.snapped_bindings = get(c.snapped);
    stats.dynamic_vertex_bindings = get(c.dynamic_vertex);
    return stats;
}

} // namespace quorix::presentation

namespace quorix::renderer {

// Points both referenced pointers at rdram for the scope's lifetime. The destructor restores the
// saved values, so the referenced pointers must outlive the scope.
SnapshotScope::SnapshotScope(uint8_t*& first, uint8_t*& second, uint8_t* rdram)
    : first_(first), second_(second), saved_first_(first), saved_second_(second) {
    first_ = rdram;
    second_ = rdram;
}

SnapshotScope::~SnapshotScope() {
    second_ = saved_second_;
    first_ = saved_first_;
}

} // namespace quorix::renderer

// Packs flags for the C caller: attribute 3 holds rigid in bit 0 and shape in bit 1. Example:
// rigid 1 with shape set gives 3.
bool quorix_presentation_matrix_binding(uint32_t matrixOffset, QuorixMatrixBinding* binding) {
    if (binding == nullptr) return false;
    MatrixBinding b;
    if (!quorix::presentation::matrix_binding(matrixOffset, b)) return false;
    binding->id = b.id;
    binding->attributes[0] = b.dynamic_vertex;
    binding->attributes[1] = b.texcoord;
    binding->attributes[2] = b.tile;
    binding->attributes[3] = static_cast<uint8_t>(b.rigid | (b.shape ? 2 : 0));
    return true;
}

// The identity hashes the command's range index and offset, plus a term describing the target. A
// target inside a range uses bit 31, the range index in bits 21 to 26 and its offset in bits 1 to
// 20. Any arena target uses the single value 1<<32. Anything else uses its address shifted left by
// one. A non-zero camera token is folded in last.
bool quorix_presentation_background_display_list(uint32_t commandOffset, uint32_t targetAddress, uint32_t* identity) {
    if (identity == nullptr || !g_active.open) return false;
    const uint32_t command = commandOffset & kMask;
    size_t i = 0;
    const BackgroundCommandRange* range = RangeContaining(command, &i);
    if (range == nullptr) return false;
    const uint32_t t = targetAddress & kMask;
    uint64_t term;
    size_t j = 0;
    if (const BackgroundCommandRange* target = RangeContaining(t, &j)) {
        term = 0x80000000ull | ((static_cast<uint64_t>(j) & 63) << 21) | (((t - target->start) & 0xFFFFFull) << 1);
    } else if (g_active.context_size != 0 && g_active.context_start <= t && t < g_active.context_start + g_active.context_size) {
        term = 1ull << 32;
    } else {
        term = static_cast<uint64_t>(t) << 1;
    }
    uint64_t h = Mix64(Seed("QUORIXSK") ^ ((static_cast<uint64_t>(i) << 32) | (command - range->start)));
    h = MixCombine(h, term);
    if (g_active.camera_token != 0) h = MixCombine(h, static_cast<uint64_t>(g_active.camera_token) << 24);
    *identity = IdentityFromHash(Mix64(h));
    Count(counters().background_id);
    return true;
}

// Hands back the range's two sky floats bit for bit, for command offsets inside a range flagged as
// sky.
bool quorix_presentation_sky_rectangle(uint32_t commandOffset, uint32_t* first, uint32_t* second) {
    if (first == nullptr || second == nullptr || !g_active.open) return false;
    const BackgroundCommandRange* range = RangeContaining(commandOffset & kMask, nullptr);
    if (range == nullptr || !range->sky) return false;
    *first = std::bit_cast<uint32_t>(range->sky_current);
    *second = std::bit_cast<uint32_t>(range->sky_previous);
    Count(counters().background_id);
    return true;
}

extern "C" void quorix_popdiag_frustum_call() {}
