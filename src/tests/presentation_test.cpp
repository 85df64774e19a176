// The presentation layer on synthetic console RAM: identity hashing, frame matching across game
// frames, snapping of contradictory identities, the queue of submitted frames, the graphics
// thread's task scope and the trace switch. Every case runs in its own process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "presentation_private.h"
#include "quorix/presentation.h"
#include "quorix_test/console_ram.h"
#include "zentro/zentro_presentation.h"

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
}

TEST_F(Presentation, TraceSummaryEvery120Frames) {
    setenv("QUORIX_INTERPOLATION_TRACE", "1", 1);
    char folder[] = "/tmp/presentation-trace-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(chdir(folder), 0);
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
