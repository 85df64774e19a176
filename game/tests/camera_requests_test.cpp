// Camera requests, the frustum test and the camera geometry on console-RAM fixtures: priority
// order and head changes with their callbacks, removal by match flags, lookup, request flags,
// the frustum's distance, planes, depth and fade (with the front end's hooks), headings and the
// segment clearance test.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "mivora/overlays.h"
#include "quorix_game/camera.h"
#include "quorix_game/input.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"

namespace {
std::vector<std::string> trace;
float hook_radius = 0.0f;   // when non-zero the widescreen hook enlarges a2 to it
float hook_distance = 0.0f; // when non-zero the graphics hook replaces a3 with it
constexpr float kTwoPi = 6.2831855f;
} // namespace

// The front end's hooks: they may rewrite the radius and render-distance arguments.
QUORIX_TEST_FAKE void quorix_graphics_frustum_begin(uint8_t*, mivora_context* ctx) {
    trace.push_back("graphics hook");
    if (hook_distance != 0.0f) {
        ctx->r7 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(std::bit_cast<uint32_t>(hook_distance))));
    }
}
QUORIX_TEST_FAKE void quorix_widescreen_frustum_begin(uint8_t*, mivora_context* ctx) {
    trace.push_back("widescreen hook");
    if (hook_radius != 0.0f) {
        ctx->r6 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(std::bit_cast<uint32_t>(hook_radius))));
    }
}
QUORIX_TEST_FAKE void func_800263B4(uint8_t*, mivora_context* ctx) { trace.push_back("static body " + std::to_string(static_cast<uint32_t>(ctx->r4))); }
// The collision query: the geometry word names a hit list planted by the test at that address
// (a count, then 56-byte hits), appended at the cursor.
QUORIX_TEST_FAKE void segment_query_bounded(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t geometry = static_cast<uint32_t>(ctx->r4);
    const uint32_t cursor_word = mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 16);
    uint32_t cursor = mivora::read_u32(rdram, cursor_word);
    const uint32_t count = mivora::read_u32(rdram, geometry);
    for (uint32_t i = 0; i < count * 56; i += 4) {
        mivora::write_u32(rdram, cursor + i, mivora::read_u32(rdram, geometry + 4 + i));
    }
    cursor += count * 56;
    mivora::write_u32(rdram, cursor_word, cursor);
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
// Console RAM with the math library's constants planted: the camera code runs on the game's
// own arc tangent, angle wrap, distance and cross product.
struct ConsoleRam : quorix_test::ConsoleRam {
    ConsoleRam() { quorix_test::game_data::plant_math(*this); }
};

constexpr uint32_t kCamera = 0x8009F098;
constexpr uint32_t kHandlers = 0x80300000;   // handler objects, 0x10 apart (A, B, C)
constexpr uint32_t kTables = 0x80301000;     // their callback tables, 0x10 apart
constexpr uint32_t kCallbacks = 0x80700000;  // became, stopped, added, removed

uint32_t handler(int i) { return kHandlers + 0x10 * static_cast<uint32_t>(i); }
std::string name(uint64_t h) { return std::string(1, static_cast<char>('A' + (static_cast<uint32_t>(h) - kHandlers) / 0x10)); }

class CameraRequests : public ::testing::Test {
protected:
    void SetUp() override {
        trace.clear();
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kCallbacks + 0x00), [](uint8_t*, mivora_context* c) {
            trace.push_back("became " + name(c->r4) + " " + std::to_string(static_cast<int32_t>(c->r5)));
        });
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kCallbacks + 0x10), [](uint8_t*, mivora_context* c) {
            trace.push_back("stopped " + name(c->r4) + " " + std::to_string(static_cast<int32_t>(c->r5)));
        });
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kCallbacks + 0x20), [](uint8_t*, mivora_context* c) {
            trace.push_back("added " + name(c->r4) + " " + std::to_string(static_cast<int32_t>(c->r5)));
        });
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kCallbacks + 0x30), [](uint8_t*, mivora_context* c) {
            trace.push_back("removed " + name(c->r4) + " " + std::to_string(static_cast<int32_t>(c->r5)));
        });
        for (int i = 0; i < 3; i++) {
            const uint32_t table = kTables + 0x10 * static_cast<uint32_t>(i);
            ram.set_word(handler(i), table);
            for (uint32_t slot = 0; slot < 4; slot++) {
                ram.set_word(table + 4 * slot, kCallbacks + 0x10 * slot);
            }
        }
        ram.set_word(kTables + 0x20 + CameraHandler::kAdded, 0); // C has no added callback
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 12.5f);
    }
    void insert(int32_t priority, int h, uint32_t key, uint32_t value) {
        Call(ram).args({kCamera, static_cast<uint32_t>(priority), handler(h), key, value}).run(func_8003C434);
    }
    void remove(uint32_t flags, int32_t priority, uint32_t h, uint32_t key, uint32_t value) {
        Call(ram).args({kCamera, flags, static_cast<uint32_t>(priority), h, key, value}).run(func_8003C584);
    }
    // The list as "priority handler value" strings, head first.
    std::vector<std::string> list() const {
        std::vector<std::string> out;
        const int32_t n = static_cast<int32_t>(ram.word(kCamera + CameraRecord::kRequestCount));
        for (int32_t i = 0; i < n; i++) {
            const uint32_t e = kCamera + CameraRecord::kRequests + 16 * static_cast<uint32_t>(i);
            out.push_back(std::to_string(static_cast<int32_t>(ram.word(e))) + " " + name(ram.word(e + 4)) + " " +
                          std::to_string(ram.word(e + 12)));
        }
        return out;
    }
    ConsoleRam ram;
};

TEST_F(CameraRequests, InsertKeepsPriorityOrderAndOnlyANewHeadChangesHeads) {
    insert(5, 0, 1, 10);
    EXPECT_EQ(trace, (std::vector<std::string>{"added A 10", "became A 10"}));
    trace.clear();
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 20.0f);
    insert(9, 1, 2, 20);
    EXPECT_EQ(trace, (std::vector<std::string>{"added B 20", "stopped A 10", "became B 20"}));
    EXPECT_FLOAT_EQ(ram.f32(kCamera + CameraRecord::kHeadChangeTime), 20.0f);
    trace.clear();
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 30.0f);
    insert(5, 2, 3, 30); // after the earlier request of its priority; no callback of C's for adding
    EXPECT_TRUE(trace.empty());
    EXPECT_FLOAT_EQ(ram.f32(kCamera + CameraRecord::kHeadChangeTime), 20.0f);
    EXPECT_EQ(list(), (std::vector<std::string>{"9 B 20", "5 A 10", "5 C 30"}));
}

TEST_F(CameraRequests, RemovingEverythingTellsEachHandlerAndTheFormerHead) {
    insert(5, 0, 1, 10);
    insert(9, 1, 2, 20);
    insert(5, 2, 3, 30);
    trace.clear();
    remove(0, 0, 0, 0, 0);
    EXPECT_EQ(trace, (std::vector<std::string>{"removed B 20", "removed A 10", "removed C 30", "stopped B 0"}));
    EXPECT_TRUE(list().empty());
}

TEST_F(CameraRequests, RemovalMatchesTheSelectedFieldsAndKeepsTheOrder) {
    insert(9, 1, 2, 20);
    insert(5, 0, 1, 10);
    insert(5, 2, 1, 30);
    insert(3, 0, 4, 40);
    trace.clear();
    remove(camera_match::kHandler | camera_match::kKey, 0, handler(0), 1, 0); // A's key-1 request
    EXPECT_EQ(trace, (std::vector<std::string>{"removed A 10"}));
    EXPECT_EQ(list(), (std::vector<std::string>{"9 B 20", "5 C 30", "3 A 40"}));
    trace.clear();
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 40.0f);
    remove(camera_match::kPriority, 9, 0, 0, 0); // the head: the next request takes over
    EXPECT_EQ(trace, (std::vector<std::string>{"removed B 20", "stopped B 0", "became C 30"}));
    EXPECT_FLOAT_EQ(ram.f32(kCamera + CameraRecord::kHeadChangeTime), 40.0f);
    trace.clear();
    remove(camera_match::kValue, 0, 0, 0, 99); // nothing matches
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(list().size(), 2u);
    ram.set_word(kCamera + CameraRecord::kRequestCount, static_cast<uint32_t>(-2));
    remove(0, 0, 0, 0, 0);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRequestCount), 0u);
}

TEST_F(CameraRequests, LookupNeedsAllFourFieldsEqual) {
    insert(5, 0, 1, 10);
    const struct {
        int32_t priority;
        int h;
        uint32_t key, value;
        int32_t found;
    } cases[] = {{5, 0, 1, 10, 1}, {4, 0, 1, 10, 0}, {5, 1, 1, 10, 0}, {5, 0, 2, 10, 0}, {5, 0, 1, 11, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Call(ram).args({kCamera, static_cast<uint32_t>(c.priority), handler(c.h), c.key, c.value}).run(func_8003C3C8).v0(),
                  c.found);
    }
}

TEST_F(CameraRequests, RequestFlagsNameTheSource) {
    EXPECT_EQ(Call(ram).args({kCamera, 0}).run(func_8003CA8C).v0(), 1);
    EXPECT_EQ(ram.word(kCamera + 0xD8), 1u);
    EXPECT_EQ(ram.word(kCamera + 0xDC), 0u);
    ram.set_word(0x80302000, 0xABCD);
    Call(ram).args({kCamera, 0x80302000}).run(func_8003CA8C);
    EXPECT_EQ(ram.word(kCamera + 0xDC), 1u);
    EXPECT_EQ(ram.word(kCamera + 0xE0), 0xABCDu);
}

// A camera at the origin looking along +y, with side planes x = +-y and z = +-y (normals
// pointing out); no-limit distance -1, fade band 10, inner-edge value 1, outside-band value 1.
class Frustum : public ::testing::Test {
protected:
    void SetUp() override {
        trace.clear();
        hook_radius = hook_distance = 0.0f;
        const float s = 0.70710677f;
        set_vec(kCamera + CameraRecord::kForward, 0, 1, 0);
        set_vec(kCamera + 0x70, -s, -s, 0); // left
        set_vec(kCamera + 0x7C, s, -s, 0);  // right
        set_vec(kCamera + 0x88, 0, -s, s);  // top
        set_vec(kCamera + 0x94, 0, -s, -s); // bottom
        ram.set_f32(0x8001AE74, -1.0f);
        ram.set_f32(0x8001AE78, 10.0f);
        ram.set_f32(0x8001AE7C, 1.0f);
        ram.set_f32(0x8001AE80, 1.0f);
    }
    void set_vec(uint32_t a, float x, float y, float z) {
        ram.set_f32(a, x);
        ram.set_f32(a + 4, y);
        ram.set_f32(a + 8, z);
    }
    Call test(float x, float y, float z, float radius, float distance) {
        set_vec(kPosition, x, y, z);
        ram.set_f32(kDepth, -7.0f);
        ram.set_f32(kFade, -7.0f);
        Call c(ram);
        c.args({kCamera, kPosition, std::bit_cast<uint32_t>(radius), std::bit_cast<uint32_t>(distance), kDepth, kFade}).run(frustum_test);
        return c;
    }
    static constexpr uint32_t kPosition = 0x80310000, kDepth = 0x80310010, kFade = 0x80310014;
    ConsoleRam ram;
};

TEST_F(Frustum, DistancePlanesDepthAndFade) {
    const struct {
        float x, y, z, radius, distance;
        int32_t result, plane;
        float depth, fade;
    } cases[] = {
        {0, 50, 0, 1, 100, 0, 0, 50, 1},           // inside, before the band
        {0, 100, 0, 1, 100, 0, 0, 100, 0},         // exactly at the distance: kept, faded out
        {0, 95, 0, 1, 100, 0, 0, 95, 1 - (9025.0f - 8100.0f) / (10000.0f - 8100.0f)},
        {0, 100.5f, 0, 1, 100, 1, 0, -7, -7},      // beyond
        {0, 500, 0, 1, -1, 0, 0, 500, 1},          // no limit
        {-20, 10, 0, 1, 100, 2, -1, -7, -7},       // outside the left plane
        {20, 10, 0, 1, 100, 2, 0, -7, -7},         // right
        {0, 10, 20, 1, 100, 2, 1, -7, -7},         // top
        {0, 10, -20, 1, 100, 2, 2, -7, -7},        // bottom (tested first)
    };
    for (const auto& c : cases) {
        const Call r = test(c.x, c.y, c.z, c.radius, c.distance);
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        EXPECT_EQ(r.v0(), c.result);
        if (c.result == 2) {
            EXPECT_EQ(static_cast<int32_t>(r.ctx.r5), c.plane);
        }
        EXPECT_FLOAT_EQ(ram.f32(kDepth), c.depth);
        EXPECT_FLOAT_EQ(ram.f32(kFade), c.fade);
    }
}

TEST_F(Frustum, ASphereTouchingAPlaneCountsAsInside) {
    // Normal . d for (-10, 10, 0) against the left plane is exactly 0 (the radius).
    set_vec(kCamera + 0x70, -1, -1, 0);
    EXPECT_EQ(test(-10, 10, 0, 0, 100).v0(), 0);
    EXPECT_EQ(test(-10.001f, 10, 0, 0, 100).v0(), 2);
}

TEST_F(Frustum, PlaneProductsAreRoundedBeforeTheyAreAdded) {
    // (1 + 2^-12)^2 rounds to 1 + 2^-11 as a product of its own; fused into the sum it would
    // keep its 2^-24 and make the sphere poke out of the plane by that much.
    const float e = 1.0f + 0x1p-12f;
    for (uint32_t plane : {0x70u, 0x7Cu, 0x88u}) {
        set_vec(kCamera + plane, 0, 0, 0);
    }
    set_vec(kCamera + 0x94, e, 1, 0);
    EXPECT_EQ(test(e, -1, 0, 0x1p-11f, -1).v0(), 0);
    EXPECT_EQ(test(e, -1, 0, 0x1p-11f - 0x1p-35f, -1).v0(), 2);
}

TEST_F(Frustum, TheHooksRunFirstAndTheirArgumentsAreUsed) {
    EXPECT_EQ(test(0, 200, 0, 1, 100).v0(), 1);
    EXPECT_EQ(trace, (std::vector<std::string>{"graphics hook", "widescreen hook"}));
    hook_distance = 1000.0f;
    EXPECT_EQ(test(0, 200, 0, 1, 100).v0(), 0);
    EXPECT_EQ(test(-20, 10, 0, 1, 100).v0(), 2);
    hook_radius = 10.0f;
    EXPECT_EQ(test(-20, 10, 0, 1, 100).v0(), 0);
}

TEST(CameraGeometry, HeadingsDistancesAndPitch) {
    ConsoleRam ram;
    const uint32_t a = 0x80300000, b = 0x80300010, out = 0x80300020;
    auto set_vec = [&](uint32_t at, float x, float y, float z) {
        ram.set_f32(at, x);
        ram.set_f32(at + 4, y);
        ram.set_f32(at + 8, z);
    };
    set_vec(a, 4, 3, 12);
    set_vec(b, 1, -1, 0);
    for (uint32_t i = 0; i < 4; i++) {
        ram.set_f32(out + 4 * i, -9.0f);
    }
    Call(ram).args({a, b, out, out + 4, out + 8}).run(func_8003C8EC);
    EXPECT_NEAR(ram.f32(out), std::atan2(4.0f, 3.0f), 2e-6f);
    EXPECT_FLOAT_EQ(ram.f32(out + 4), 5.0f);
    EXPECT_FLOAT_EQ(ram.f32(out + 8), 12.0f);
    Call(ram).args({a, b, out, out + 4, out + 8}).run(func_8003C9A4);
    EXPECT_NEAR(ram.f32(out + 4), std::atan2(12.0f, 5.0f), 2e-6f);
    EXPECT_FLOAT_EQ(ram.f32(out + 8), 13.0f);
    // Null outputs are skipped.
    ram.set_f32(out, -9.0f);
    Call(ram).args({a, b, 0, 0, out}).run(func_8003C8EC);
    EXPECT_FLOAT_EQ(ram.f32(out), 12.0f);

    // A stick pushed up (0, 1) with the camera looking along +y gives the camera's heading plus
    // atan(-0, 1) = 0; pushed right (1, 0) turns a quarter the other way, wrapped.
    set_vec(kCamera + CameraRecord::kForward, 0, 1, 0);
    ram.set_f32(a, 0);
    ram.set_f32(a + 4, 1);
    Call(ram).args({kCamera, a, out}).run(func_8003C364);
    EXPECT_NEAR(ram.f32(out), 1.5707964f, 2e-6f);
    ram.set_f32(a, 1);
    ram.set_f32(a + 4, 0);
    set_vec(kCamera + CameraRecord::kForward, -1, -0.0001f, 0); // heading near -pi
    Call(ram).args({kCamera, a, out}).run(func_8003C364);
    const float expected = std::atan2(-1.0f, 0.0f) + std::atan2(-0.0001f, -1.0f) + kTwoPi;
    EXPECT_NEAR(ram.f32(out), expected, 1e-5f);
}

TEST(CameraGeometry, SegmentClearanceTakesTheSmallestUsableHit) {
    ConsoleRam ram;
    ram.set_f32(0x8001AE84, 2.0f);  // nothing hit
    ram.set_f32(0x8001AE88, 0.01f); // minimum first-hit length
    const uint32_t objects = 0x80300000;
    // Three objects, each with geometry at 0x8031k000: hit lists {0.6}, {short kind-0 hit 0.1, 0.4},
    // {short kind-0 hit 0.05 alone}.
    auto hit = [&](uint32_t at, float length, uint32_t kind, float parameter) {
        for (uint32_t i = 0; i < 56; i += 4) ram.set_word(at + i, 0);
        ram.set_f32(at + 0x0C, length);
        ram.set_word(at + 0x18, kind);
        ram.set_f32(at + 0x20, parameter);
    };
    const uint32_t geometry[] = {0x80310000, 0x80311000, 0x80312000};
    ram.set_word(geometry[0], 1);
    hit(geometry[0] + 4, 1.0f, 0, 0.6f);
    ram.set_word(geometry[1], 2);
    hit(geometry[1] + 4, 0.001f, 0, 0.1f);
    hit(geometry[1] + 4 + 56, 1.0f, 0, 0.4f);
    ram.set_word(geometry[2], 1);
    hit(geometry[2] + 4, 0.001f, 0, 0.05f);
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t object = 0x80320000 + 0x1000 * i;
        ram.set_word(object + 0x180, geometry[i]);
        ram.set_word(objects + 4 * i, object);
    }
    EXPECT_FLOAT_EQ(Call(ram).args({0x80330000, 0x80330010, 3, objects}).run(func_8003CAAC).f0(), 0.4f);
    EXPECT_FLOAT_EQ(Call(ram).args({0x80330000, 0x80330010, 1, objects}).run(func_8003CAAC).f0(), 0.6f);
    EXPECT_FLOAT_EQ(Call(ram).args({0x80330000, 0x80330010, 0, objects}).run(func_8003CAAC).f0(), 2.0f);
    // A short first hit of another kind counts.
    ram.set_word(geometry[2] + 4 + 0x18, 1);
    EXPECT_FLOAT_EQ(Call(ram).args({0x80330000, 0x80330010, 3, objects}).run(func_8003CAAC).f0(), 0.05f);
}

TEST(CameraGeometry, ObjectRoutinesSetAndApplyThePushStrength) {
    ConsoleRam ram;
    trace.clear();
    const uint32_t object = 0x80300000, record = 0x80301000;
    ram.set_f32(0x8001AE90, 3.0f);  // push strength
    ram.set_f32(0x8001AE94, 0.5f);  // minimum cross-product length
    Call(ram).args({object}).run(func_8003CBD0);
    EXPECT_EQ(trace, (std::vector<std::string>{"static body " + std::to_string(object)}));
    EXPECT_FLOAT_EQ(ram.f32(object + 0x230), 3.0f);

    auto set_vec = [&](uint32_t at, float x, float y, float z) {
        ram.set_f32(at, x);
        ram.set_f32(at + 4, y);
        ram.set_f32(at + 8, z);
    };
    set_vec(object + 0x24, 2, 0, 0);
    set_vec(record + 0x64, 0, 1, 0); // cross product (0, 0, 2)
    set_vec(record + 0x18, 1, 1, 1);
    set_vec(record + 0x48, 1, 1, 1);
    Call(ram).args({object, record, 0}).run(func_8003CC04);
    EXPECT_FLOAT_EQ(ram.f32(record + 0x20), 1.0f - 3.0f);
    Call(ram).args({object, record, 1}).run(func_8003CC04); // the other side is pushed the other way
    EXPECT_FLOAT_EQ(ram.f32(record + 0x50), 1.0f + 3.0f);
    EXPECT_FLOAT_EQ(ram.f32(record + 0x48), 1.0f);
    set_vec(object + 0x24, 0.2f, 0, 0); // too short a cross product: nothing
    Call(ram).args({object, record, 0}).run(func_8003CC04);
    EXPECT_FLOAT_EQ(ram.f32(record + 0x20), -2.0f);
}

} // namespace
