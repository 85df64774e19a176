// The presentation layer on synthetic console RAM: identity hashing, frame matching across game
// frames, snapping of contradictory identities, the queue of submitted frames, the graphics
// thread's task scope and the trace switch. Every case runs in its own process.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <unistd.h>
#include <vector>

#include "presentation_fresh.h"
#include "presentation_private.h"
#include "quorix/presentation.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/scratch_folders.h"
#include "zentro/interpreter/presentation.h"

namespace {

using namespace quorix::presentation;
using quorix_test::ConsoleRam;

constexpr uint32_t kContext = 0x80200000;
constexpr uint32_t kDisplayList = 0x80300000;
constexpr uint32_t kArenaSize = 0x10000;
constexpr uint32_t kStack = 0x807F0000;
constexpr uint32_t kEntryList = 0x80400000; // an entry's display list outside the arena
constexpr uint32_t kSite = 0x8003386C;

uint64_t sx(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// A console matrix: identity rotation and the given translation.
void PutMatrix(ConsoleRam& ram, uint32_t address, float x, float y, float z) {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    for (uint32_t i = 0; i < 16; i++) {
        const int32_t fixed = static_cast<int32_t>(std::lround(m[i] * 65536.0f));
        ram.set_half(address + 2 * i, static_cast<uint16_t>(static_cast<uint32_t>(fixed) >> 16));
        ram.set_half(address + 32 + 2 * i, static_cast<uint16_t>(fixed & 0xFFFF));
    }
}

class Presentation : public ::testing::Test {
protected:
    void SetUp() override {
        quorix_test::FreshPresentationState();
        ram.set_word(0x800A5DBC, kContext);
        ram.set_word(kContext + 0x14, kDisplayList);
        ram.set_word(kContext + 0x8, kDisplayList);
        ram.set_word(kContext + 0x4, kArenaSize);
    }

    void AddEntry(uint32_t display_list, uint32_t primary, uint32_t secondary = 0, uint8_t layer = 1) {
        quorix_presentation_callsite(&ctx, 0x8008B24C, kSite);
        quorix_presentation_enter_call(&ctx, 0x8008B24C);
        ctx.r4 = sx(display_list);
        ctx.r5 = sx(primary);
        ctx.r6 = sx(secondary);
        ctx.r29 = sx(kStack);
        ram.set_word(kStack + 0x14, layer);
        quorix_presentation_render_entry(ram, &ctx);
    }

    // Submits the frame and opens its task scope; returns the bindings of `matrices`.
    std::vector<MatrixBinding> Submit(const std::vector<uint32_t>& matrices) {
        quorix_presentation_task_submitted(ram, &ctx);
        TaskIdentityScope scope(ram, kDisplayList);
        std::vector<MatrixBinding> out;
        for (uint32_t m : matrices) {
            MatrixBinding b;
            b.id = 0xFFFFFFFF;
            EXPECT_TRUE(matrix_binding(m, b));
            out.push_back(b);
        }
        return out;
    }

    ConsoleRam ram;
    mivora_context ctx{};
};

TEST(PresentationHashing, MixAndIdentities) {
    // SplitMix64 from state 0: the state advances by the golden gamma and the finaliser gives the output.
    EXPECT_EQ(Mix64(0x9E3779B97F4A7C15ull), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(Mix64(0x9E3779B97F4A7C15ull * 2), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(MixCombine(5, 3), Mix64(6));
    const struct {
        uint64_t hash;
        uint32_t identity;
    } cases[] = {{0x0, 0x51A7C3D9u},
                 {0x1234567800000000ull, 0x51A7C3D9u},
                 {0xFFFFFFFFull, 0xFFFFFFFFu ^ 0x51A7C3D9u},
                 {0xABCDEF0100000007ull, 7u},
                 {0xFFFFFFFEull, 0xFFFFFFFEu}};
    for (const auto& c : cases) EXPECT_EQ(IdentityFromHash(c.hash), c.identity) << std::hex << c.hash;
    EXPECT_EQ(Seed("MODELRNG"), 0x4D4F44454C524E47ull);
}

TEST(PresentationRigidity, ScaledRotationsPassShearAndProjectionFail) {
    const float scaled[16] = {2, 0, 0, 0, 0, 0, 3, 0, 0, -1, 0, 0, 5, 6, 7, 1};
    const float sheared[16] = {1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float projective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 1};
    const float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_TRUE(SupportsRigidInterpolation(scaled));
    EXPECT_TRUE(SupportsWheelDecomposition(scaled));
    EXPECT_FALSE(SupportsRigidInterpolation(sheared));
    EXPECT_TRUE(SupportsWheelDecomposition(sheared));
    EXPECT_FALSE(SupportsRigidInterpolation(projective));
    EXPECT_FALSE(SupportsWheelDecomposition(projective));
    EXPECT_FALSE(SupportsRigidInterpolation(flat));
    EXPECT_FALSE(SupportsWheelDecomposition(flat));
}

TEST_F(Presentation, MatrixReadersDecodeFixedPoint) {
    PutMatrix(ram, 0x80100000, -3.25f, 100.5f, 0.0f);
    float m[16];
    ReadGuestMatrix(ram, 0x80100000, m);
    EXPECT_FLOAT_EQ(m[0], 1.0f);
    EXPECT_FLOAT_EQ(m[12], -3.25f);
    EXPECT_FLOAT_EQ(m[13], 100.5f);
    float t[3];
    EXPECT_TRUE(ReadMtxTranslation(ram, 0x80100000, t));
    EXPECT_FLOAT_EQ(t[0], -3.25f);
}

TEST_F(Presentation, StillObjectKeepsItsIdentity) {
    std::vector<uint32_t> ids;
    for (int frame = 0; frame < 3; frame++) {
        const uint32_t matrix = 0x80100000 + 0x40 * (frame % 2); // a new address every frame
        quorix_presentation_frame_begin(ram, &ctx);
        PutMatrix(ram, matrix, 10, 0, 0);
        AddEntry(kEntryList, matrix);
        ids.push_back(Submit({matrix})[0].id);
    }
    EXPECT_NE(ids[0], 0u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[1], ids[2]);
}

// Two identical objects from one call site: clear nearest pairs keep their identities, close
// pairs with large moves are ambiguous and start anew.
TEST_F(Presentation, TwoIdenticalObjectsMatchOnlyWhenUnambiguous) {
    const struct {
        float spacing, step;
        bool keep;
    } cases[] = {{10, 1, true}, {2, 30, false}};
    for (const auto& c : cases) {
        reset_history();
        std::vector<MatrixBinding> previous;
        for (int frame = 0; frame < 2; frame++) {
            const uint32_t a = 0x80100000 + 0x80 * frame, b = a + 0x40;
            quorix_presentation_frame_begin(ram, &ctx);
            PutMatrix(ram, a, c.step * frame, 0, 0);
            PutMatrix(ram, b, c.spacing + c.step * frame, 0, 0);
            AddEntry(kEntryList, a);
            AddEntry(kEntryList, b);
            std::vector<MatrixBinding> now = Submit({a, b});
            ASSERT_NE(now[0].id, 0u);
            ASSERT_NE(now[1].id, now[0].id);
            if (frame == 1) {
                EXPECT_EQ(now[0].id == previous[0].id, c.keep) << c.spacing;
                EXPECT_EQ(now[1].id == previous[1].id, c.keep) << c.spacing;
                EXPECT_NE(now[0].id, previous[1].id);
            }
            previous = now;
        }
    }
}

TEST_F(Presentation, EntriesKeyByArenaOffsetAndLayer) {
    // Same offset in the arena at another address matches; layer 255 does not match layer 1.
    const uint32_t m = 0x80100000;
    PutMatrix(ram, m, 0, 0, 0);
    quorix_presentation_frame_begin(ram, &ctx);
    AddEntry(kDisplayList + 0x100, m);
    const uint32_t first = Submit({m})[0].id;
    ram.set_word(kContext + 0x8, kDisplayList + 0x4000);
    ram.set_word(kContext + 0x14, kDisplayList + 0x4000);
    quorix_presentation_frame_begin(ram, &ctx);
    AddEntry(kDisplayList + 0x4100, m);
    quorix_presentation_task_submitted(ram, &ctx);
    {
        TaskIdentityScope scope(ram, kDisplayList + 0x4000);
        MatrixBinding b;
        ASSERT_TRUE(matrix_binding(m, b));
        EXPECT_EQ(b.id, first);
        EXPECT_EQ(b.dynamic_vertex, 1); // in the arena: vertices and texture coordinates follow
    }
    quorix_presentation_frame_begin(ram, &ctx);
    AddEntry(kDisplayList + 0x4100, m, 0, 255);
    quorix_presentation_task_submitted(ram, &ctx);
    TaskIdentityScope scope(ram, kDisplayList + 0x4000);
    MatrixBinding b;
    ASSERT_TRUE(matrix_binding(m, b));
    EXPECT_NE(b.id, first);
}

TEST_F(Presentation, EntryWithoutAnnouncedCallSiteRecordsNothing) {
    quorix_presentation_frame_begin(ram, &ctx);
    quorix_presentation_enter_call(&ctx, 0x8008B24C);
    ctx.r4 = sx(kEntryList);
    ctx.r5 = sx(0x80100000);
    ctx.r29 = sx(kStack);
    quorix_presentation_render_entry(ram, &ctx);
    EXPECT_EQ(Submit({0x80100000})[0].id, 0u); // unowned: snapped
    EXPECT_EQ(quorix::presentation::detail::counters().entries.load(), 0u);
}

// The same (object, sub-model) captured twice in a frame gives one key twice: its matrix snaps
// although it would otherwise have an identity.
TEST_F(Presentation, RepeatedSpecificKeySnaps) {
    constexpr uint32_t kObject = 0x80110000, kTable = 0x80120000, kMatrix = 0x80130000;
    ram.set_word(kObject + 0x0, 0x80090000);
    ram.set_word(kObject + 0xF4, kTable);
    ram.set_word(kObject + 0xF8, 2);
    ram.set_word(kTable + 40, 0x06001000);
    PutMatrix(ram, kMatrix, 1, 2, 3);
    PutMatrix(ram, kMatrix + 0x40, 1, 2, 3);
    auto capture = [&](uint32_t matrix) {
        ctx.r4 = sx(kObject);
        ctx.r5 = sx(kTable + 40);
        quorix_presentation_submodel_matrix_begin(ram, &ctx);
        ctx.r2 = sx(matrix);
        quorix_presentation_submodel_matrix_end(ram, &ctx);
    };
    quorix_presentation_frame_begin(ram, &ctx);
    capture(kMatrix + 0x40);
    const MatrixBinding single = Submit({kMatrix + 0x40})[0];
    EXPECT_NE(single.id, 0u);
    EXPECT_EQ(single.rigid, 1);

    quorix_presentation_frame_begin(ram, &ctx);
    capture(kMatrix);
    capture(kMatrix);
    EXPECT_EQ(Submit({kMatrix})[0].id, 0u);
    EXPECT_EQ(quorix::presentation::detail::counters().ambiguous_snaps.load(), 2u);
}

TEST_F(Presentation, FullQueueIsDroppedWithTheHistory) {
    const uint32_t m = 0x80100000;
    PutMatrix(ram, m, 0, 0, 0);
    uint32_t first = 0;
    for (int frame = 0; frame < 8; frame++) {
        quorix_presentation_frame_begin(ram, &ctx);
        AddEntry(kEntryList, m);
        quorix_presentation_task_submitted(ram, &ctx);
        if (frame == 0) first = quorix::presentation::detail::state().tracks.front().id;
    }
    EXPECT_EQ(pending_frames(), 8u);
    EXPECT_EQ(quorix::presentation::detail::state().tracks.front().id, first); // still matched
    quorix_presentation_frame_begin(ram, &ctx);
    AddEntry(kEntryList, m);
    quorix_presentation_task_submitted(ram, &ctx);
    EXPECT_EQ(pending_frames(), 1u);
    quorix_presentation_frame_begin(ram, &ctx);
    AddEntry(kEntryList, m);
    quorix_presentation_task_submitted(ram, &ctx);
    ASSERT_EQ(quorix::presentation::detail::state().tracks.size(), 1u);
    EXPECT_NE(quorix::presentation::detail::state().tracks.front().id, first); // the history restarted
}

TEST_F(Presentation, TwoEmptyFramesResetTheHistory) {
    const uint32_t m = 0x80100000;
    PutMatrix(ram, m, 0, 0, 0);
    auto frame_with_entry = [&] {
        quorix_presentation_frame_begin(ram, &ctx);
        AddEntry(kEntryList, m);
        return Submit({m})[0].id;
    };
    auto empty_frame = [&] {
        quorix_presentation_frame_begin(ram, &ctx);
        Submit({});
    };
    const uint32_t first = frame_with_entry();
    EXPECT_EQ(frame_with_entry(), first);
    empty_frame();
    empty_frame();
    EXPECT_NE(frame_with_entry(), first);
}

TEST_F(Presentation, TaskScopeSnapsUnownedMatricesAndClassifiesThem) {
    quorix_presentation_frame_begin(ram, &ctx);
    quorix_presentation_task_submitted(ram, &ctx);
    auto& c = quorix::presentation::detail::counters();
    {
        TaskIdentityScope scope(ram, kDisplayList);
        EXPECT_EQ(c.task_match.load(), 1u);
        MatrixBinding b;
        b.id = 7;
        ASSERT_TRUE(matrix_binding(kContext + 0x58, b));
        EXPECT_EQ(b.id, 0u);
        EXPECT_EQ(c.unowned_camera.load(), 1u);
        ASSERT_TRUE(matrix_binding(kDisplayList + 0x40, b));
        EXPECT_EQ(c.unowned_arena.load(), 1u);
        ASSERT_TRUE(matrix_binding(0x80500000, b));
        EXPECT_EQ(c.unowned_other.load(), 1u);
        QuorixMatrixBinding packed;
        EXPECT_TRUE(quorix_presentation_matrix_binding(0x80500000, &packed));
        EXPECT_FALSE(quorix_presentation_matrix_binding(0x80500000, nullptr));
    }
    MatrixBinding b;
    EXPECT_FALSE(matrix_binding(kContext + 0x58, b)); // outside a scope, nothing is counted
    EXPECT_EQ(c.unowned_snap.load(), 4u);
    // No frame waiting: a miss, and the scope snaps everything.
    TaskIdentityScope scope(ram, kDisplayList);
    EXPECT_EQ(c.task_miss.load(), 1u);
}

TEST_F(Presentation, MismatchedTaskDropsQueueAndHistory) {
    quorix_presentation_frame_begin(ram, &ctx);
    quorix_presentation_task_submitted(ram, &ctx);
    quorix_presentation_frame_begin(ram, &ctx);
    quorix_presentation_task_submitted(ram, &ctx);
    ASSERT_EQ(pending_frames(), 2u);
    {
        TaskIdentityScope scope(ram, kDisplayList + 0x8000);
    }
    EXPECT_EQ(pending_frames(), 0u);
    EXPECT_EQ(coverage_stats().sidecar_mismatches, 1u);
    // A task whose context cannot be read matches on the display list alone.
    quorix_presentation_frame_begin(ram, &ctx);
    quorix_presentation_task_submitted(ram, &ctx);
    TaskIdentityScope scope(nullptr, kDisplayList);
    EXPECT_EQ(pending_frames(), 0u);
    EXPECT_EQ(coverage_stats().task_matches, 1u);
}

TEST_F(Presentation, BackgroundIdentityOfACallIntoAnEarlierRange) {
    // Two background ranges: [0x300100, 0x300200) and [0x300400, 0x300480).
    quorix_presentation_frame_begin(ram, &ctx);
    for (auto [begin, end] : {std::pair{0x80300100u, 0x80300200u}, std::pair{0x80300400u, 0x80300480u}}) {
        ram.set_word(0x800A5DB0, begin);
        quorix_presentation_background_begin(ram);
        ram.set_word(0x800A5DB0, end);
        quorix_presentation_background_end(ram);
    }
    quorix_presentation_task_submitted(ram, &ctx);
    TaskIdentityScope scope(ram, kDisplayList);
    uint32_t id = 0;
    ASSERT_TRUE(quorix_presentation_background_display_list(0x300410, 0x80300100, &id));
    uint64_t h = Mix64(Seed("QUORIXSK") ^ ((1ull << 32) | 0x10));
    h = MixCombine(h, 0x80000000ull | (0ull << 21) | 0);
    EXPECT_EQ(id, IdentityFromHash(Mix64(h)));
    EXPECT_FALSE(quorix_presentation_background_display_list(0x300300, 0x80300100, &id)); // outside both
    uint32_t current = 0, previous = 0;
    EXPECT_FALSE(quorix_presentation_sky_rectangle(0x300410, &current, &previous)); // not a sky range
}

TEST(PresentationTrace, EnvironmentSwitch) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"00", true}, {"1", true}, {"yes", true}};
    for (const auto& c : cases) {
        if (c.value) {
            setenv("QUORIX_INTERPOLATION_TRACE", c.value, 1);
        } else {
            unsetenv("QUORIX_INTERPOLATION_TRACE");
        }
        EXPECT_EQ(TracingEnabled(), c.on) << (c.value ? c.value : "(unset)");
    }
    unsetenv("QUORIX_INTERPOLATION_TRACE");
}

TEST_F(Presentation, TraceSummaryEvery120Frames) {
    // The switch and the working folder are the process's: both go back as they were.
    struct Restore {
        std::filesystem::path folder = std::filesystem::current_path();
        ~Restore() {
            unsetenv("QUORIX_INTERPOLATION_TRACE");
            std::filesystem::current_path(folder);
        }
    } restore;
    setenv("QUORIX_INTERPOLATION_TRACE", "1", 1);
    const std::filesystem::path folder = quorix_test::ScratchFolder("quorix-presentation-trace-");
    ASSERT_EQ(chdir(folder.c_str()), 0);
    testing::internal::CaptureStderr();
    for (int frame = 1; frame <= 240; frame++) {
        quorix_presentation_frame_begin(ram, &ctx);
        AddEntry(kEntryList, 0x80100000);
        quorix_presentation_task_submitted(ram, &ctx);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[quorix-presentation] frame=120 entries=119 "), std::string::npos) << err.substr(0, 400);
    EXPECT_NE(err.find("[quorix-presentation] frame=240 entries=120 "), std::string::npos);
    EXPECT_NE(err.find("[quorix-interpolation-v45] frame=240 "), std::string::npos);
    FILE* log = std::fopen("Quorix-M-interpolation-coverage.log", "r");
    ASSERT_NE(log, nullptr);
    std::fclose(log);
}

} // namespace

// ---- capture hooks: model draws, mode-0 scopes, tokens, direct, camera and sky ----
namespace {

using quorix::presentation::detail::counters;
using quorix::presentation::detail::state;

constexpr uint32_t kModelDraw = 0x8001ECEC;
constexpr uint32_t kMatrixCursor = 0x800A5DB4;
constexpr uint32_t kWriteCursor = 0x800A5DB0;
constexpr uint32_t kObject = 0x80110000;
constexpr uint32_t kTable = 0x80120000;
constexpr uint32_t kClass = 0x80090000;
constexpr uint32_t kCursorTop = 0x80180000;
constexpr uint32_t kDrawSite = 0x80041234;    // a model draw announced from an ordinary caller
constexpr uint32_t kEntryMatrix = 0x80170000; // keeps frames from counting as empty

// A frame of the game being built: a cursor that starts at the top each frame (a little lower
// every other frame, so nothing depends on addresses staying put), one render entry, and the
// hooks of a model draw, a mode-0 scope and the direct matrix functions.
class Capture : public Presentation {
protected:
    void SetUp() override {
        Presentation::SetUp();
        PlaceObject(kObject, kTable, 2, kClass);
        PutMatrix(ram, kEntryMatrix, 0, 0, 0);
        ctx.r29 = sx(kStack);
    }

    void PlaceObject(uint32_t object, uint32_t table, uint32_t count, uint32_t klass) {
        ram.set_word(object + 0x0, klass);
        ram.set_word(object + 0xF4, table);
        ram.set_word(object + 0xF8, count);
        for (uint32_t i = 0; i < count; i++) ram.set_word(table + 40 * i, 0x06001000 + 0x100 * i);
        SetRequested(object, 0, 0, 0);
        ram.set_f32(object + 0x6C, 5);
        ram.set_f32(object + 0x70, 6);
        ram.set_f32(object + 0x74, 7);
    }
    void SetRequested(uint32_t object, float x, float y, float z) {
        ram.set_f32(object + 0x3C, x);
        ram.set_f32(object + 0x40, y);
        ram.set_f32(object + 0x44, z);
    }

    void BeginFrame() {
        quorix_presentation_frame_begin(ram, &ctx);
        cursor = kCursorTop - 0x1000 * (frames++ % 2);
        ram.set_word(kMatrixCursor, cursor);
        AddEntry(kEntryList, kEntryMatrix);
    }
    // Takes one matrix from the cursor, as the game does for every matrix it builds.
    uint32_t Take(float x = 0) {
        cursor -= 64;
        PutMatrix(ram, cursor, x, 0, 0);
        ram.set_word(kMatrixCursor, cursor);
        return cursor;
    }
    void Announce(uint32_t callee, uint32_t site) {
        quorix_presentation_callsite(&ctx, callee, site);
        quorix_presentation_enter_call(&ctx, callee);
    }
    void SubModel(uint32_t object, uint32_t record, uint32_t matrix) {
        ctx.r4 = sx(object);
        ctx.r5 = sx(record);
        quorix_presentation_submodel_matrix_begin(ram, &ctx);
        ctx.r2 = sx(matrix);
        quorix_presentation_submodel_matrix_end(ram, &ctx);
    }
    // The model draw of `object` from `site`: opens its range, takes `matrices` matrices, the
    // first of them through sub-model 0, and closes the range. Returns the matrices taken.
    std::vector<uint32_t> ModelDraw(uint32_t object, uint32_t matrices, uint32_t site = kDrawSite) {
        Announce(kModelDraw, site);
        ctx.r4 = sx(object);
        quorix_presentation_model_range_begin(ram, &ctx);
        std::vector<uint32_t> taken;
        for (uint32_t i = 0; i < matrices; i++) taken.push_back(Take());
        if (!taken.empty()) SubModel(object, mivora::read_u32(ram, object + 0xF4), taken[0]);
        quorix_presentation_model_range_end(ram, &ctx);
        return taken;
    }
    std::vector<uint32_t> Ids(const std::vector<uint32_t>& matrices) {
        std::vector<uint32_t> ids;
        for (const MatrixBinding& b : Submit(matrices)) ids.push_back(b.id);
        return ids;
    }

    uint32_t cursor = kCursorTop;
    int frames = 0;
};

// An object's range identities live as long as its lifetime token: drawn again in the next
// frame, unchanged and near, it keeps them; anything that says it is another object, a skipped
// frame or a history reset gives new ones.
TEST_F(Capture, ModelRangeIdentitiesFollowTheObjectLifetime) {
    const struct {
        const char* name;
        std::function<void()> change; // between the middle and the last frame
        bool skip_middle;                     // the middle frame does not draw the object
        bool keep;
    } cases[] = {
        {"unchanged", [] {}, false, true},
        {"moved 100", [this] { SetRequested(kObject, 100, 0, 0); }, false, true},
        {"moved 400", [this] { SetRequested(kObject, 400, 0, 0); }, false, false},
        {"position lost", [this] { SetRequested(kObject, NAN, 0, 0); }, false, false},
        {"other class", [this] { ram.set_word(kObject, kClass + 0x100); }, false, false},
        {"other table", [this] { PlaceObject(kObject, kTable + 0x400, 2, kClass); }, false, false},
        {"other count", [this] { ram.set_word(kObject + 0xF8, 1); }, false, false},
        {"history reset", [] { reset_history(); }, false, false},
        {"skipped a frame", [] {}, true, false},
    };
    for (const auto& c : cases) {
        reset_history();
        PlaceObject(kObject, kTable, 2, kClass);
        std::vector<uint32_t> first, middle, last;
        BeginFrame();
        first = Ids(ModelDraw(kObject, 3));
        const uint32_t token = state().object_lifetimes.at(kObject & 0x7FFFFF).token;
        BeginFrame();
        if (c.skip_middle) {
            Ids({});
        } else {
            middle = Ids(ModelDraw(kObject, 3));
        }
        c.change();
        BeginFrame();
        last = Ids(ModelDraw(kObject, 3));
        EXPECT_EQ(state().object_lifetimes.at(kObject & 0x7FFFFF).token == token, c.keep) << c.name;
        ASSERT_EQ(first.size(), 3u);
        // The first matrix is the sub-model's own (keyed by the sub-model); the two below it
        // carry the range's identities, one per position in the draw.
        EXPECT_NE(first[1], 0u) << c.name;
        EXPECT_NE(first[1], first[2]) << c.name;
        if (!middle.empty()) EXPECT_EQ(middle[1], first[1]) << c.name;
        EXPECT_EQ(last[1] == first[1], c.keep) << c.name;
        EXPECT_EQ(last[2] == first[2], c.keep) << c.name;
    }
}

TEST_F(Capture, ModelRangeIdentitiesDifferByCallSite) {
    BeginFrame();
    const std::vector<uint32_t> a = ModelDraw(kObject, 2, kDrawSite);
    const std::vector<uint32_t> b = ModelDraw(kObject, 2, kDrawSite + 8);
    const std::vector<uint32_t> ids = Ids({a[1], b[1]});
    EXPECT_NE(ids[0], 0u);
    EXPECT_NE(ids[1], 0u);
    EXPECT_NE(ids[0], ids[1]);
}

// What a closed range records, by how the cursor moved and which samples it holds.
TEST_F(Capture, ModelRangeRecordsOnlySoundDraws) {
    const struct {
        const char* name;
        uint32_t matrices;
        uint32_t cursor_shift; // added to the cursor before closing
        bool announced;
        uint32_t submodel_owner; // 0: no sub-model sample in the draw
        size_t samples;
    } cases[] = {
        {"one", 1, 0, true, kObject, 1},
        {"256", 256, 0, true, kObject, 256},
        {"none taken", 0, 0, true, kObject, 0},
        {"257", 257, 0, true, kObject, 0},
        {"cursor off by 16", 2, 16, true, kObject, 0},
        {"not announced", 2, 0, false, kObject, 0},
        {"sub-model of another object", 2, 0, true, kObject + 0x1000, 0},
        {"no sub-model", 2, 0, true, 0, 0},
    };
    PlaceObject(kObject + 0x1000, kTable + 0x400, 2, kClass);
    for (const auto& c : cases) {
        BeginFrame();
        Announce(kModelDraw, c.announced ? kDrawSite : 0);
        ctx.r4 = sx(kObject);
        quorix_presentation_model_range_begin(ram, &ctx);
        std::vector<uint32_t> taken;
        for (uint32_t i = 0; i < c.matrices; i++) taken.push_back(Take());
        constexpr uint32_t kAbove = 0x801B0000; // a matrix taken before the draw
        PutMatrix(ram, kAbove, 0, 0, 0);
        const uint32_t submodel_matrix = taken.empty() ? kAbove : taken[0];
        if (c.submodel_owner != 0) {
            SubModel(c.submodel_owner, mivora::read_u32(ram, c.submodel_owner + 0xF4), submodel_matrix);
        }
        ram.set_word(kMatrixCursor, cursor + c.cursor_shift);
        quorix_presentation_model_range_end(ram, &ctx);
        EXPECT_EQ(state().model_range_samples.size(), c.samples) << c.name;
        if (c.samples > 0) {
            EXPECT_EQ(state().model_range_samples.front().address, taken.front()) << c.name; // from the top down
            EXPECT_EQ(state().model_range_samples.back().address, taken.back()) << c.name;
        }
    }
}

// Sixteen model draws nest; a 17th is counted but not captured, and its close leaves the 16th
// open. A frame begin drops whatever is still open.
TEST_F(Capture, NestedModelRangesBeyondSixteenAreAbsorbed) {
    BeginFrame();
    for (int i = 0; i < 15; i++) quorix_presentation_model_range_begin(nullptr, nullptr); // open, capturing nothing
    Announce(kModelDraw, kDrawSite);
    ctx.r4 = sx(kObject);
    quorix_presentation_model_range_begin(ram, &ctx); // the 16th
    const uint32_t first = Take();
    SubModel(kObject, kTable, first);
    Take();
    Announce(kModelDraw, kDrawSite);
    quorix_presentation_model_range_begin(ram, &ctx); // the 17th: not captured
    Take();
    quorix_presentation_model_range_end(ram, &ctx);
    EXPECT_TRUE(state().model_range_samples.empty());
    quorix_presentation_model_range_end(ram, &ctx); // closes the 16th
    EXPECT_EQ(state().model_range_samples.size(), 3u);
    for (int i = 0; i < 15; i++) quorix_presentation_model_range_end(ram, &ctx);
    quorix_presentation_model_range_end(ram, &ctx); // unbalanced: absorbed
    EXPECT_EQ(state().model_range_samples.size(), 3u);

    BeginFrame();
    Announce(kModelDraw, kDrawSite);
    quorix_presentation_model_range_begin(ram, &ctx);
    SubModel(kObject, kTable, Take());
    BeginFrame(); // the open range does not outlive its frame
    quorix_presentation_model_range_end(ram, &ctx);
    EXPECT_TRUE(state().model_range_samples.empty());
}

// ---- mode-0 scopes and tokens ----

constexpr uint32_t kRecord = 0x80130000;       // a sub-model record of mode 0
constexpr uint32_t kRecordMode1 = 0x80130040;  // one of mode 1
constexpr uint32_t kSource = 0x80140000;       // a position some callers hand over
constexpr uint32_t kToken = 0x80150000;
constexpr uint32_t kPlayerRecord = 0x80160000; // the player draw's record

class Mode0 : public Capture {
protected:
    void SetUp() override {
        Capture::SetUp();
        ram.set_byte(kRecord + 0x20, 0);
        ram.set_byte(kRecordMode1 + 0x20, 1);
        for (uint32_t i = 0; i < 3; i++) ram.set_f32(kSource + 4 * i, 100.0f + i);
        for (uint32_t i = 0; i < 3; i++) ram.set_f32(kPlayerRecord + 0x6C + 4 * i, 200.0f + i);
    }
    // The model draw's entry: announced from `site`, or (0) entered without an announcement.
    void Begin(uint32_t object, uint32_t site) {
        if (site != 0) {
            Announce(kModelDraw, site);
        } else {
            quorix_presentation_enter_call(&ctx, kModelDraw);
        }
        ctx.r4 = sx(object);
        quorix_presentation_shared_mode0_begin(ram, &ctx);
    }
    void Matrix(uint32_t object, uint32_t record, uint32_t matrix) {
        ctx.r16 = sx(record);
        ctx.r17 = sx(matrix);
        ctx.r19 = sx(object);
        quorix_presentation_zarnet_token_matrix(ram, &ctx);
    }
    void TokenBegin(uint32_t token) {
        ctx.r16 = sx(token);
        quorix_presentation_zarnet_token_draw_begin(ram, &ctx);
    }
    const auto& Samples() { return state().specific_samples; }
};

TEST_F(Mode0, OnlyTheFirstMode0MatrixOfTheScopedObjectIsSampled) {
    BeginFrame();
    const uint32_t a = Take(), b = Take();
    const struct {
        const char* name;
        std::function<void()> draw;
        uint32_t sampled; // 0: none
    } cases[] = {
        {"first", [&] { Matrix(kObject, kRecord, a); Matrix(kObject, kRecord, b); }, a},
        {"mode 1 skipped", [&] { Matrix(kObject, kRecordMode1, a); Matrix(kObject, kRecord, b); }, b},
        {"other object", [&] { Matrix(kObject + 0x1000, kRecord, a); }, 0},
        {"after the end", [&] { quorix_presentation_shared_mode0_end(); Matrix(kObject, kRecord, a); }, 0},
    };
    for (const auto& c : cases) {
        state().specific_samples.clear();
        Begin(kObject, kDrawSite);
        c.draw();
        quorix_presentation_shared_mode0_end();
        ASSERT_EQ(Samples().size(), c.sampled != 0 ? 1u : 0u) << c.name;
        if (c.sampled != 0) EXPECT_EQ(Samples()[0].address, c.sampled) << c.name;
    }
    // A draw whose call was not announced opens no scope.
    state().specific_samples.clear();
    Begin(kObject, 0);
    Matrix(kObject, kRecord, a);
    EXPECT_TRUE(Samples().empty());
}

// Who owns the mode-0 matrix and which position it carries, by the call site of the draw.
TEST_F(Mode0, OwnerAndPositionFollowTheCallSite) {
    const uint32_t current = (kObject + 0x6C) & 0x7FFFFF;
    const struct {
        const char* name;
        uint32_t site, a3, s1, s2, s3, sp;
        bool sampled;
        uint32_t owner;
        float x;
        uint8_t rigid;
    } cases[] = {
        {"ordinary, far from the stack", kDrawSite, 0, 0, 0, 0, kStack, true, current, 5, 1},
        {"ordinary, source near the stack", kDrawSite, 0, 0, 0, 0, kObject + 0x1000, true, kObject & 0x7FFFFF, 5, 1},
        {"position handed in a3", kDrawSite, kSource, 0, 0, 0, kStack, true, kSource & 0x7FFFFF, 100, 1},
        {"a3 outside RAM", kDrawSite, 0x00400000, 0, 0, 0, kStack, false, 0, 0, 0},
        {"known: default source", 0x8007C298, 0, 0, 0, 0, kStack, true, current, 5, 0},
        {"known: s1", 0x8007C3CC, 0, kSource, 0, 0, kStack, true, kSource & 0x7FFFFF, 100, 0},
        {"known: s1 again", 0x8007C504, 0, kSource, 0, 0, kStack, true, kSource & 0x7FFFFF, 100, 0},
        {"known: s2", 0x8007C654, 0, 0, kSource, 0, kStack, true, kSource & 0x7FFFFF, 100, 0},
        {"known: s3's position", 0x8007CA04, 0, 0, 0, kPlayerRecord, kStack, true, (kPlayerRecord + 0x6C) & 0x7FFFFF, 200, 0},
        {"known source outside RAM", 0x8007C3CC, 0, 0x807FFFF8, 0, 0, kStack, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        BeginFrame();
        const uint32_t m = Take(-50);
        ctx.r7 = sx(c.a3);
        ctx.r17 = sx(c.s1);
        ctx.r18 = sx(c.s2);
        ctx.r19 = sx(c.s3);
        ctx.r29 = sx(c.sp);
        Begin(kObject, c.site);
        Matrix(kObject, kRecord, m);
        quorix_presentation_shared_mode0_end();
        ctx.r7 = 0;
        ctx.r29 = sx(kStack);
        ASSERT_EQ(Samples().size(), c.sampled ? 1u : 0u) << c.name;
        if (!c.sampled) continue;
        EXPECT_EQ(Samples()[0].owner, c.owner) << c.name;
        EXPECT_EQ(Samples()[0].position.x, c.x) << c.name;
        EXPECT_EQ(Samples()[0].rigid, c.rigid) << c.name;
        EXPECT_EQ(Samples()[0].mode, 0) << c.name;
    }
}

// The player's draw marks its own model's matrix as a wheel: decomposable though sheared.
TEST_F(Mode0, PlayerDrawOfItsModelIsAWheel) {
    const struct {
        uint32_t model; // the word at +0x268 of the player's record
        uint8_t rigid, shape;
    } cases[] = {{kObject, 1, 1}, {kObject + 0x1000, 0, 0}};
    for (const auto& c : cases) {
        BeginFrame();
        const uint32_t m = Take();
        ram.set_half(m + 2 * 4, 0); // a sheared matrix: row 1 = (0.5, 1, 0)
        ram.set_half(m + 32 + 2 * 4, 0x8000);
        ram.set_word(kPlayerRecord + 0x268, c.model);
        ctx.r19 = sx(kPlayerRecord);
        Begin(kObject, 0x800589EC);
        Matrix(kObject, kRecord, m);
        quorix_presentation_shared_mode0_end();
        ASSERT_EQ(Samples().size(), 1u);
        EXPECT_EQ(Samples()[0].rigid, c.rigid);
        EXPECT_EQ(Samples()[0].shape, c.shape);
    }
}

// A sub-model matrix inside a mode-0 scope of its own object is keyed by the scope and takes its
// position; inside the scope of another object it is keyed by the object alone.
TEST_F(Mode0, SubModelsAreScopedOnlyByTheirOwnObject) {
    PlaceObject(kObject + 0x1000, kTable + 0x400, 2, kClass);
    struct SpecificKey {
        uint64_t key = 0;
        float x = 0;
    };
    auto key = [&](uint32_t scope_object) {
        BeginFrame();
        ctx.r17 = sx(kSource);
        if (scope_object != 0) Begin(scope_object, 0x8007C3CC);
        SubModel(kObject, kTable + 40, Take());
        quorix_presentation_shared_mode0_end();
        EXPECT_EQ(Samples().size(), 1u);
        return Samples().empty() ? SpecificKey{} : SpecificKey{Samples()[0].key, Samples()[0].position.x};
    };
    const SpecificKey alone = key(0);
    const SpecificKey other = key(kObject + 0x1000);
    const uint64_t scoped_before = counters().scoped_submodels.load();
    const SpecificKey own = key(kObject);
    EXPECT_EQ(other.key, alone.key);
    EXPECT_EQ(other.x, alone.x);
    EXPECT_NE(own.key, alone.key);
    EXPECT_EQ(own.x, 100.0f); // the scope's known source
    EXPECT_EQ(counters().scoped_submodels.load(), scoped_before + 1);
}

// A collectible token draw owns the mode-0 matrix of the model it draws: two tokens sharing one
// model object keep their own identities whichever is drawn first.
TEST_F(Mode0, TokensOwnTheirMode0Matrices) {
    const uint32_t token_b = kToken + 0x100;
    for (uint32_t t : {kToken, token_b}) {
        for (uint32_t i = 0; i < 3; i++) ram.set_f32(t + 0x30 + 4 * i, t == kToken ? 10.0f : 2000.0f);
    }
    auto draw = [&](uint32_t token) {
        TokenBegin(token);
        Begin(kObject, 0x8006BE94);
        const uint32_t m = Take();
        Matrix(kObject, kRecord, m);
        quorix_presentation_shared_mode0_end();
        quorix_presentation_zarnet_token_draw_end();
        return m;
    };
    BeginFrame();
    const uint32_t a1 = draw(kToken);
    // The token's key as the scope builds it: the token, the object, the far default source
    // and the site, seeded with "ZARNETM0"; the position is the token's.
    uint64_t scope_key = Mix64(kToken & 0x7FFFFF);
    scope_key = MixCombine(scope_key, static_cast<uint64_t>(kObject & 0x7FFFFF) << 1);
    scope_key = MixCombine(scope_key, static_cast<uint64_t>((kObject + 0x6C) & 0x7FFFFF) << 21);
    scope_key = MixCombine(scope_key, static_cast<uint64_t>(0x8006BE94u) << 37);
    ASSERT_EQ(Samples().size(), 1u);
    EXPECT_EQ(Samples()[0].key, Mix64(Seed("ZARNETM0") ^ scope_key));
    EXPECT_EQ(Samples()[0].owner, kToken & 0x7FFFFF);
    EXPECT_EQ(Samples()[0].position.x, 10.0f);
    const uint32_t b1 = draw(token_b);
    const std::vector<uint32_t> first = Ids({a1, b1});
    BeginFrame();
    const uint32_t b2 = draw(token_b);
    const uint32_t a2 = draw(kToken);
    const std::vector<uint32_t> second = Ids({a2, b2});
    EXPECT_NE(first[0], 0u);
    EXPECT_NE(first[0], first[1]);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[1], first[1]);

    // Once the token draw ended, the same model is the object's own mode-0 draw again.
    BeginFrame();
    Begin(kObject, 0x8006BE94);
    Matrix(kObject, kRecord, Take());
    quorix_presentation_shared_mode0_end();
    ASSERT_EQ(Samples().size(), 1u);
    EXPECT_EQ(Samples()[0].owner, (kObject + 0x6C) & 0x7FFFFF);
    EXPECT_EQ(Samples()[0].position.x, 5.0f);
}

// ---- direct matrices ----

// A direct draw records its 1 to 8 matrices from the top of the cursor down; anything else,
// or a call that was not announced, records none.
TEST_F(Capture, DirectMatricesFromTheTopDown) {
    const struct {
        const char* name;
        int32_t kind;
        uint32_t callee;
        int32_t bytes; // how far the cursor moved down
        size_t samples;
    } cases[] = {
        {"one", 1, 0x800476CC, 64, 1},
        {"three", 1, 0x800476CC, 192, 3},
        {"eight", 2, 0x8004A4F0, 512, 8},
        {"nine", 1, 0x800476CC, 576, 0},
        {"none", 1, 0x800476CC, 0, 0},
        {"half a matrix", 1, 0x800476CC, 96, 0},
        {"cursor moved up", 1, 0x800476CC, -64, 0},
        {"other callee", 1, 0x8004A4F0, 64, 0},
        {"unknown kind", 3, 0x800476CC, 64, 0},
    };
    for (const auto& c : cases) {
        BeginFrame();
        Announce(c.callee, kDrawSite);
        ctx.r4 = sx(kObject);
        quorix_presentation_direct_begin(ram, &ctx, c.kind);
        const uint32_t top = cursor;
        for (int32_t i = 0; i < c.bytes / 64; i++) Take(10.0f * i);
        ram.set_word(kMatrixCursor, top - c.bytes);
        quorix_presentation_direct_end(ram, &ctx, c.kind);
        const auto& samples = state().direct_samples;
        ASSERT_EQ(samples.size(), c.samples) << c.name;
        for (uint32_t i = 0; i < samples.size(); i++) {
            EXPECT_EQ(samples[i].ordinal, i) << c.name;
            EXPECT_EQ(samples[i].address, top - 64 * (i + 1)) << c.name;
            EXPECT_EQ(samples[i].kind, static_cast<uint32_t>(c.kind)) << c.name;
            EXPECT_EQ(samples[i].position.x, 10.0f * i) << c.name;
        }
    }
}

// Direct matrices keep their identities from frame to frame; the part drawn by kind 2 and the
// kind tell them apart, and the two kinds nest without disturbing each other.
TEST_F(Capture, DirectMatrixIdentities) {
    auto direct = [&](int32_t kind, uint32_t part) {
        Announce(kind == 1 ? 0x800476CC : 0x8004A4F0, kDrawSite);
        ctx.r4 = sx(part);
        quorix_presentation_direct_begin(ram, &ctx, kind);
        const uint32_t m = Take();
        quorix_presentation_direct_end(ram, &ctx, kind);
        return m;
    };
    std::vector<uint32_t> previous;
    for (int frame = 0; frame < 2; frame++) {
        BeginFrame();
        const uint32_t part_a = direct(2, kObject);
        const uint32_t part_b = direct(2, kObject + 0x100);
        // Kind 1 opened around a kind-2 draw: each closes its own slot.
        Announce(0x800476CC, kDrawSite);
        quorix_presentation_direct_begin(ram, &ctx, 1);
        const uint32_t outer = Take();
        const uint32_t inner = direct(2, kObject + 0x200);
        quorix_presentation_direct_end(ram, &ctx, 1);
        ASSERT_EQ(state().direct_samples.size(), 5u); // a, b, inner, then outer's two
        const std::vector<uint32_t> ids = Ids({part_a, part_b, outer, inner});
        EXPECT_NE(ids[0], 0u);
        EXPECT_NE(ids[0], ids[1]);
        EXPECT_NE(ids[2], ids[3]);
        if (frame == 1) EXPECT_EQ(ids, previous);
        previous = ids;
    }
}

// ---- camera ----

// One epoch per continuous run of camera builds on one record: a cut, another record or a frame
// without a build starts the next.
TEST_F(Capture, CameraEpochs) {
    constexpr uint32_t kCamera = 0x80190000;
    const struct {
        uint32_t record; // 0: no camera build this frame
        int32_t cut;
        bool same_epoch; // as the last frame with a build
    } builds[] = {
        {kCamera, 0, false}, {kCamera, 0, true}, {kCamera, 1, false}, {kCamera, 0, true},
        {0, 0, false},       {kCamera, 0, false}, {kCamera + 0x200, 0, false}, {kCamera, 0, false},
    };
    uint32_t last = 0;
    for (size_t i = 0; i < std::size(builds); i++) {
        BeginFrame();
        if (builds[i].record == 0) {
            EXPECT_EQ(state().recording_camera_token, 0u);
            continue;
        }
        ctx.r4 = sx(builds[i].record);
        quorix_presentation_camera_source(ram, &ctx, builds[i].cut);
        const uint32_t token = state().recording_camera_token;
        EXPECT_NE(token, 0u) << i;
        EXPECT_EQ(token == last, builds[i].same_epoch) << i;
        // A second build in the same frame stays in the epoch even with a cut.
        quorix_presentation_camera_source(ram, &ctx, 1);
        EXPECT_EQ(state().recording_camera_token, token) << i;
        last = token;
    }
    // A record outside RAM ends the recording.
    ctx.r4 = sx(0x807FFF60);
    quorix_presentation_camera_source(ram, &ctx, 0);
    EXPECT_EQ(state().recording_camera_token, 0u);
}

TEST_F(Capture, CameraMatricesCarryTheirEpoch) {
    constexpr uint32_t kCamera = 0x80190000;
    const uint32_t matrices[3] = {kContext + 0x18, kContext + 0x58, kContext + 0x98};
    for (uint32_t m : matrices) PutMatrix(ram, m, 0, 0, 0);
    auto frame = [&](bool build, int32_t cut) {
        BeginFrame();
        if (build) {
            ctx.r4 = sx(kCamera);
            quorix_presentation_camera_source(ram, &ctx, cut);
        }
        quorix_presentation_camera_matrices(ram, &ctx);
        return Ids({matrices[0], matrices[1], matrices[2]});
    };
    const std::vector<uint32_t> first = frame(true, 0);
    const uint32_t token = state().camera_continuity.token;
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(first[i], IdentityFromHash(Mix64((static_cast<uint64_t>(token) << 32) | (113 + i)))) << i;
    }
    EXPECT_EQ(frame(true, 0), first);
    EXPECT_NE(frame(true, 1)[0], first[0]);
    // Without a camera build in the frame the matrices stay unowned (snapped).
    EXPECT_EQ(frame(false, 0), (std::vector<uint32_t>{0, 0, 0}));
    // A context pointer that leaves no room for the matrices records none.
    BeginFrame();
    ctx.r4 = sx(kCamera);
    quorix_presentation_camera_source(ram, &ctx, 0);
    ram.set_word(0x800A5DBC, 0x807FFFF0);
    quorix_presentation_camera_matrices(ram, &ctx);
    EXPECT_TRUE(state().camera_samples.empty());
    ram.set_word(0x800A5DBC, kContext);
}

// ---- background and sky ----

TEST_F(Capture, BackgroundRangesOfSoundLength) {
    const struct {
        uint32_t start, end;
        bool recorded;
    } cases[] = {
        {0x80300100, 0x80300200, true},
        {0x80300100, 0x80380100, true},  // 0x80000 bytes
        {0x80300100, 0x80380104, false}, // longer
        {0x80300100, 0x80300100, false}, // empty
        {0x80300200, 0x80300100, false}, // backwards
        {0x80300100, 0x807FFFFC, false}, // the cursor leaves RAM
    };
    for (const auto& c : cases) {
        BeginFrame();
        ram.set_word(kWriteCursor, c.start);
        quorix_presentation_background_begin(ram);
        ram.set_word(kWriteCursor, c.end);
        quorix_presentation_background_end(ram);
        ASSERT_EQ(state().background_ranges.size(), c.recorded ? 1u : 0u) << std::hex << c.end;
        if (c.recorded) {
            EXPECT_EQ(state().background_ranges[0].start, c.start & 0x7FFFFF);
            EXPECT_EQ(state().background_ranges[0].end, c.end & 0x7FFFFF);
        }
    }
    // Closing twice records once.
    BeginFrame();
    ram.set_word(kWriteCursor, 0x80300100);
    quorix_presentation_background_begin(ram);
    ram.set_word(kWriteCursor, 0x80300200);
    quorix_presentation_background_end(ram);
    ram.set_word(kWriteCursor, 0x80300300);
    quorix_presentation_background_end(ram);
    EXPECT_EQ(state().background_ranges.size(), 1u);
}

constexpr uint32_t kSkyDescriptor = 0x801A0000;
constexpr uint32_t kSkyCamera = 0x801A0100;
constexpr uint32_t kSkyList = 0x80300100;

struct SkyCall {
    uint32_t load_row;    // t1 after the rows hook
    uint32_t v0;          // after the coordinate hook
    float current, previous; // the sky rectangle's offsets
};

class Sky : public Capture {
protected:
    void SetUp() override {
        Capture::SetUp();
        Descriptor(480, 0x0A000000);
        ram.set_f32(kSkyCamera + 0xA0, 1.0f);
    }
    void Descriptor(uint16_t height, uint32_t texture) {
        ram.set_half(kSkyDescriptor + 2, height);
        ram.set_word(kSkyDescriptor + 16, texture);
    }
    // One frame drawing the sky as the game's routine does: background begin, the rows hook
    // (pitch offset `pitch` in f0, `rows` covered on screen), the coordinate hook, the display
    // list written, sky end; then the frame is submitted and the rectangle asked for.
    SkyCall Frame(float pitch, uint32_t rows = 240, uint32_t camera = 0) {
        BeginFrame();
        ram.set_word(kWriteCursor, kSkyList);
        quorix_presentation_background_begin(ram);
        ctx.r19 = sx(kSkyDescriptor);
        ctx.r20 = rows;
        ctx.r16 = sx(camera);
        ctx.f0.fl = pitch;
        ctx.r9 = 0x7777;
        quorix_presentation_sky_rows(ram, &ctx);
        SkyCall call{static_cast<uint32_t>(ctx.r9), 0, NAN, NAN};
        ctx.r2 = sx(0x00100200);
        quorix_presentation_sky_uv(ram, &ctx);
        call.v0 = static_cast<uint32_t>(ctx.r2);
        ram.set_word(kWriteCursor, kSkyList + 0x40);
        quorix_presentation_sky_end(ram, &ctx);
        quorix_presentation_task_submitted(ram, &ctx);
        TaskIdentityScope scope(ram, kDisplayList);
        uint32_t current = 0, previous = 0;
        if (quorix_presentation_sky_rectangle(kSkyList + 0x10, &current, &previous)) {
            call.current = std::bit_cast<float>(current);
            call.previous = std::bit_cast<float>(previous);
        }
        return call;
    }
};

// The load row and texture coordinate for a still sky, and what the camera's angles do to the
// pitch offset, including the clamp at |t| > 1.4.
TEST_F(Sky, RowsFromThePitchOffset) {
    const float c = quorix::graphics::effective_fov_radians(1.0f);
    auto through_camera = [&](float b) {
        const double t = static_cast<double>(b) * 1.0 / 240.0;
        const double r = t < -1.4 ? -623.2724609375 : t > 1.4 ? 623.2724609375 : 107.5 * std::tan(t);
        return r / std::tan(c / 2.0);
    };
    const struct {
        const char* name;
        uint16_t height;
        float pitch;
        bool camera;
        double offset; // the pitch offset after the camera's correction
    } cases[] = {
        {"level", 480, 0.0f, false, 0.0},
        {"no camera keeps the game's offset", 480, 30.0f, false, 30.0},
        {"t = 0.5", 480, 120.0f, true, through_camera(120.0f)},
        {"t = 1.5 takes the bound", 4000, 360.0f, true, 623.2724609375 / std::tan(c / 2.0)},
        {"t = -1.5 takes the bound", 4000, -360.0f, true, -623.2724609375 / std::tan(c / 2.0)},
        {"high above the image clamps to row 0", 480, 500.0f, false, 500.0},
    };
    uint32_t texture = 0x0A000000;
    for (const auto& k : cases) {
        Descriptor(k.height, texture++); // a new sky each time
        const SkyCall call = Frame(k.pitch, 240, k.camera ? kSkyCamera : 0);
        const double g = std::clamp(k.height / 2 - 120.0 - k.offset, 0.0, k.height - 241.0);
        const int32_t f = static_cast<int32_t>(g);
        EXPECT_NEAR(state().sky.row, g, 0.01) << k.name;
        // A new sky: the load row sits two rows above the integer row when there is room.
        const int32_t lo = static_cast<int32_t>(std::floor(g));
        int32_t u = std::max(static_cast<int32_t>(std::ceil(g)) - 240 + 212, 0);
        if (lo - 2 >= u) u = std::min(lo - 2, std::max(std::min(lo, k.height - 240), u));
        EXPECT_EQ(static_cast<int32_t>(call.load_row), u) << k.name;
        EXPECT_EQ(call.v0, 0x00100200u + static_cast<uint32_t>((f - u) << 5)) << k.name;
        EXPECT_NEAR(call.current, g - f, 0.001) << k.name;
        EXPECT_NEAR(call.previous, g - f, 0.001) << k.name;
    }
    // The bound is not the tangent.
    EXPECT_GT(std::fabs(107.5 * std::tan(1.5) - 623.2724609375), 100.0);
}

// A sky that moves from one frame to the next keeps the previous row, and loads rows covering
// both; a jump larger than the rows covered - 216, another texture or a frame without sky
// starts from the current row alone.
TEST_F(Sky, ContinuesFromThePreviousFrame) {
    const SkyCall first = Frame(0.0f); // row 120
    EXPECT_EQ(first.load_row, 118u);
    EXPECT_EQ(state().previous_sky.row, 120.0f);

    const SkyCall moved = Frame(10.5f); // row 109.5 after 120
    EXPECT_NEAR(moved.current, 109.5f - 109, 0.001);
    EXPECT_NEAR(moved.previous, 120.0f - 109, 0.001);
    // Rows from floor(109.5) - 2 = 107 cover both 109.5 and 120 on 240 lines.
    EXPECT_EQ(moved.load_row, 107u);
    EXPECT_EQ(moved.v0, 0x00100200u + ((109 - 107) << 5));

    const SkyCall jumped = Frame(10.5f + 25.0f); // 25 rows on a 240-row screen: more than 24
    EXPECT_NEAR(jumped.previous, jumped.current, 0.001);

    Descriptor(480, 0x0B000000);
    const SkyCall other_texture = Frame(30.0f);
    EXPECT_NEAR(other_texture.previous, other_texture.current, 0.001);

    BeginFrame();
    Ids({});
    const SkyCall after_gap = Frame(35.0f); // 5 rows from the last sky, but a frame went by
    EXPECT_NEAR(state().sky.row, 85.0f, 0.001);
    EXPECT_NEAR(after_gap.previous, after_gap.current, 0.001);
}

// Unsound sky arguments leave the game's registers as they were and record no sky.
TEST_F(Sky, UnsoundArgumentsChangeNothing) {
    const struct {
        const char* name;
        uint32_t descriptor, rows;
        uint16_t height;
    } cases[] = {
        {"descriptor outside RAM", 0x807FFFF0, 240, 480},
        {"too few rows", kSkyDescriptor, 239, 480},
        {"too many rows", kSkyDescriptor, 4097, 480},
        {"image no taller than the screen", kSkyDescriptor, 240, 240},
    };
    for (const auto& c : cases) {
        BeginFrame();
        Descriptor(c.height, 0x0A000000);
        ctx.r19 = sx(c.descriptor);
        ctx.r20 = c.rows;
        ctx.r16 = 0;
        ctx.f0.fl = 0;
        ctx.r9 = 0x7777;
        quorix_presentation_sky_rows(ram, &ctx);
        EXPECT_EQ(ctx.r9, 0x7777u) << c.name;
        ctx.r2 = sx(0x00100200);
        quorix_presentation_sky_uv(ram, &ctx);
        EXPECT_EQ(ctx.r2, 0x00100200u) << c.name;
        EXPECT_EQ(state().sky.valid, 0) << c.name;
    }
}

} // namespace
