// The presentation layer's periodic trace: every 120 frames, while QUORIX_INTERPOLATION_TRACE is
// on, the counters since the last summary go to standard error and the coverage log.
#include <cstdio>

#include "presentation_private.h"

namespace quorix::presentation::detail {
namespace {

// The log is opened by this relative name, so it lands in the process's working directory; lines
// are only ever appended to it and nothing here truncates it.
constexpr const char* kCoverageLog = "Quorix-M-interpolation-coverage.log";

// Reads and zeroes a counter in one atomic exchange, so an increment from another thread can't
// fall between the read and the reset. Each summary therefore reports only what happened since the
// previous one, widened to unsigned long long to match the %llu formats.
unsigned long long Take(std::atomic<uint64_t>& counter) { return counter.exchange(0, std::memory_order_relaxed); }
// The same read-and-zero with acquire-release ordering; only the first group of counters uses it.
unsigned long long TakeAcqRel(std::atomic<uint64_t>& counter) { return counter.exchange(0, std::memory_order_acq_rel); }

// Standard error always; the log is best effort (an unwritable folder only loses the file copy).
void Emit(const char* line) {
    std::fputs(line, stderr);
    // The file is opened and closed for every line, so nothing stays open between summaries; a
    // failed open skips only the file copy.
    if (FILE* log = std::fopen(kCoverageLog, "a")) {
        std::fputs(line, log);
        std::fclose(log);
    }
}

} // namespace

void MaybeTraceSummary(State& s) {
    // Frame 0 passes the modulo as well as 120, 240 and so on. While tracing is off nothing is
    // taken, so the counters keep adding up until a summary runs.
    if (s.frame % 120 != 0 || !TracingEnabled()) return;
    Counters& c = counters();
    // Read once so every line of this summary carries the same frame number.
    const unsigned long long frame = s.frame;
    {
        // These twelve counters go only to standard error, not to the coverage log. The sizes
        // printed with them are the histories' lengths at this moment, read under the caller's
        // mutex.
        const unsigned long long entries = TakeAcqRel(c.entries), matched = TakeAcqRel(c.matched),
                                 created = TakeAcqRel(c.created), conflicts = TakeAcqRel(c.conflicts),
                                 ambiguous = TakeAcqRel(c.ambiguous), shared = TakeAcqRel(c.shared),
                                 shared_match = TakeAcqRel(c.shared_match), shared_new = TakeAcqRel(c.shared_new),
                                 shared_reject = TakeAcqRel(c.shared_reject), task_match = TakeAcqRel(c.task_match),
                                 task_miss = TakeAcqRel(c.task_miss), mismatch = TakeAcqRel(c.sidecar_mismatch);
        std::fprintf(stderr,
                     "[quorix-presentation] frame=%llu entries=%llu matched=%llu new=%llu conflicts=%llu ambiguous=%llu "
                     "shared=%llu shared-match=%llu shared-new=%llu shared-reject=%llu task-match=%llu task-miss=%llu "
                     "sidecar-mismatch=%llu tracks=%zu shared-tracks=%zu pending=%zu\n",
                     frame, entries, matched, created, conflicts, ambiguous, shared, shared_match, shared_new,
                     shared_reject, task_match, task_miss, mismatch, s.tracks.size(), s.shared_tracks.size(),
                     s.submitted.size());
    }
    // One buffer serves every line below. Each snprintf writes a whole terminated line before
    // Emit, so no text from a longer earlier line carries over.
    char line[768];
    {
        const unsigned long long a = Take(c.specific_samples), b = Take(c.specific_match), d = Take(c.specific_new),
                                 e = Take(c.specific_conflict), f = Take(c.background_id), g = Take(c.unowned_snap);
        std::snprintf(line, 512,
                      "[quorix-interpolation-v35] frame=%llu specific-samples=%llu specific-match=%llu specific-new=%llu "
                      "specific-conflict=%llu background-id=%llu unowned-snap=%llu continuity=%zu\n",
                      frame, a, b, d, e, f, g, s.specific_continuity.size());
        Emit(line);
    }
    {
        // The three unowned counters are taken once each, and their sum is printed as
        // unowned-total next to them: 2 camera, 5 arena and 1 other print unowned-total=8.
        const unsigned long long lifetimes = Take(c.object_lifetime_new), range = Take(c.model_range),
                                 overlap = Take(c.range_overlap), direct = Take(c.direct_samples),
                                 direct_match = Take(c.direct_match), direct_new = Take(c.direct_new),
                                 camera = Take(c.camera_matrices), epochs = Take(c.camera_epochs),
                                 unowned_camera = Take(c.unowned_camera), unowned_arena = Take(c.unowned_arena),
                                 unowned_other = Take(c.unowned_other);
        std::snprintf(line, 768,
                      "[quorix-interpolation-v36] frame=%llu object-lifetime-new=%llu model-range=%llu "
                      "range-v35-overlap=%llu direct-samples=%llu direct-match=%llu direct-new=%llu camera-matrices=%llu "
                      "camera-epochs=%llu unowned-total=%llu unowned-camera=%llu unowned-arena=%llu unowned-other=%llu "
                      "direct-continuity=%zu objects=%zu\n",
                      frame, lifetimes, range, overlap, direct, direct_match, direct_new, camera, epochs,
                      unowned_camera + unowned_arena + unowned_other, unowned_camera, unowned_arena, unowned_other,
                      s.direct_continuity.size(), s.object_lifetimes.size());
        Emit(line);
    }
    // Taken inside the argument list, which still zeroes the counter.
    std::snprintf(line, 256, "[quorix-interpolation-v37] frame=%llu collectible-rigid-matrices=%llu\n", frame,
                  Take(c.collectible_rigid));
    Emit(line);
    // No pass of this system counts vertex collectibles or sub-model modes; the line keeps its shape.
    std::snprintf(line, 384,
                  "[quorix-interpolation-v38] frame=%llu collectible-vertex=%llu modes=0:%llu,1:%llu,2:%llu,3:%llu,4:%llu,"
                  "5:%llu,other:%llu\n",
                  frame, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull);
    Emit(line);
    {
        // The letters hold the counters in the order the format prints them.
        const unsigned long long a = Take(c.owner_pos), b = Take(c.matrix_fallback), d = Take(c.collectible_match),
                                 e = Take(c.collectible_new), f = Take(c.collectible_conflict);
        std::snprintf(line, 320,
                      "[quorix-interpolation-v39] frame=%llu owner-pos=%llu matrix-fallback=%llu collectible-match=%llu "
                      "collectible-new=%llu collectible-conflict=%llu\n",
                      frame, a, b, d, e, f);
        Emit(line);
    }
    {
        const unsigned long long a = Take(c.token_draws), b = Take(c.mode0_matrices);
        std::snprintf(line, 256, "[quorix-interpolation-v42] frame=%llu token-draws=%llu mode0-matrices=%llu\n", frame, a, b);
        Emit(line);
    }
    {
        const unsigned long long a = Take(c.mode0), b = Take(c.scoped_submodels), d = Take(c.ambiguous_snaps);
        // invalid-rigid-snaps is printed as a literal 0; no counter is read for it.
        std::snprintf(line, 320,
                      "[quorix-interpolation-v45] frame=%llu mode0=%llu scoped-submodels=%llu ambiguous-snaps=%llu "
                      "invalid-rigid-snaps=%llu\n",
                      frame, a, b, d, 0ull);
        Emit(line);
    }
}

} // namespace quorix::presentation::detail
