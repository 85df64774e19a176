// Object drawing on the real memory map: the object-level test by visibility mode, the model
// draw's per-part tests, shared and own matrices, fade bytes and flags, the strip draw's
// degenerate case, the animated draw marking its parent, and the presentation hooks in order with
// the call sites and registers they read. The frustum test, the render list and the hooks are
// recorders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#define QUORIX_TEST_LINKS_SCRIPTED_LOCK
#include "world_services_fakes.h"

namespace {
// Each recorder appends one line here, in call order. Tests count lines by prefix or compare the
// whole sequence.
std::vector<std::string> trace;
// Holds the stack word at sp+20 from each render-entry call, which is the argument that carries
// the fade byte.
std::vector<uint32_t> fade_bytes;
// Returned in r2 by the fake frustum test. 0 lets an entry draw, and EntriesCulledInReach sets 2.
uint32_t frustum_result = 0;
// Differs from the 0.25 each object starts with, so a copied factor is visible in kDrawFactor.
float frustum_factor = 0.75f;
std::string hex(uint64_t v) { return world_services::hex(v); }
} // namespace

// The frustum test: answers the planted result and factor, depth 5.
extern "C" void frustum_test(uint8_t* rdram, mivora_context* ctx) {
    trace.push_back("frustum");
    // The stack arguments at sp+16 and sp+20 are out-pointers: the depth 5.0 goes through the
    // first, the factor through the second.
    mivora::write_f32(rdram, mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 16), 5.0f);
    mivora::write_f32(rdram, mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 20), frustum_factor);
    ctx->r2 = frustum_result;
}
extern "C" void add_render_entry(uint8_t* rdram, mivora_context* ctx) {
    // a0 to a2 are the display list, the matrix and the third argument, logged in hex for the
    // exact comparison in the hooks test.
    trace.push_back("entry " + hex(ctx->r4) + " " + hex(ctx->r5) + " " + hex(ctx->r6));
    fade_bytes.push_back(mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 20));
}
extern "C" void func_8007C2BC(uint8_t*, mivora_context*) { trace.push_back("secondary"); }
extern "C" void quorix_presentation_callsite(mivora_context*, uint32_t callee, uint32_t site) {
    trace.push_back("callsite " + hex(callee) + " " + hex(site));
}
extern "C" void quorix_presentation_enter_call(mivora_context*, uint32_t callee) { trace.push_back("enter " + hex(callee)); }
extern "C" void quorix_presentation_model_range_begin(uint8_t*, mivora_context* ctx) {
    // The hooks test compares these registers against the object and the model draw's own stack
    // pointer.
    trace.push_back("range begin a0 " + hex(ctx->r4) + " a3 " + hex(ctx->r7) + " s3 " + hex(ctx->r19) + " sp " + hex(ctx->r29));
}
extern "C" void quorix_presentation_model_range_end(uint8_t*, mivora_context*) { trace.push_back("range end"); }
extern "C" void quorix_presentation_shared_mode0_begin(uint8_t*, mivora_context*) { trace.push_back("mode0 begin"); }
extern "C" void quorix_presentation_shared_mode0_end() { trace.push_back("mode0 end"); }
extern "C" void quorix_presentation_zarnet_token_matrix(uint8_t*, mivora_context* ctx) {
    trace.push_back("matrix s0 " + hex(ctx->r16) + " s1 " + hex(ctx->r17) + " s3 " + hex(ctx->r19));
}
extern "C" void quorix_presentation_submodel_matrix_begin(uint8_t*, mivora_context*) { trace.push_back("submodel begin"); }
extern "C" void quorix_presentation_submodel_matrix_end(uint8_t*, mivora_context* ctx) {
    trace.push_back("submodel end " + hex(ctx->r2));
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;

// Fixed addresses for the class, the camera, the per-object entry arrays, the graphics context,
// the top of the matrix stack and the recorder functions.
constexpr uint32_t kClass = 0x80600000, kCamera = 0x80510000, kEntries = 0x80520000, kContext = 0x80530000,
                   kMatrixTop = 0x80560000, kRecorders = 0x80700000;

class Draw : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        // The recorders' state lives at namespace scope and outlives a test, so every test resets
        // it here.
        trace.clear();
        fade_bytes.clear();
        frustum_result = 0;
        frustum_factor = 0.75f;
        // These scales are 1.0, pivot factor A is -1 and fade scale is 255. These neutral values
        // keep the expected numbers below easy to work out by hand.
        for (uint32_t a : {draw_data::kScaleNumerator, draw_data::kStandardScale, draw_data::kAnimatedScale,
                           draw_data::kPivotFactorB, draw_data::kStripScale}) {
            ram.set_f32(a, 1.0f);
        }
        ram.set_f32(draw_data::kPivotFactorA, -1.0f);
        ram.set_f32(draw_data::kFadeScale, 255.0f);
        // 2^31 is the bound of the float-to-unsigned conversion that turns the scaled fade into
        // its byte.
        ram.set_f32(draw_data::kFadeUnsignedBound, 2147483648.0f);
        ram.set_f32(draw_data::kEntryMarker, -1.0f);
        ram.set_f32(draw_data::kModeZeroFactor, 0.5f);
        // Stored as a double because the strip draw reads it that way; the strip test below relies
        // on it.
        mivora::write_f64(ram, draw_data::kStripMinWidth, 1e-6);
        // Matrices are taken downward from kMatrixTop. Tests measure how many were taken by how
        // far the cursor moved: 64 bytes for one, 256 for four.
        ram.set_word(DisplayListHead::kMatrixCursor, kMatrixTop);
        ram.set_word(graphics::kCurrentContext, kContext);
        // Both 3x3 bases in the context start as identity matrices.
        for (uint32_t b : {draw_data::kBillboardBasis, draw_data::kScreenBasis}) {
            for (int i = 0; i < 3; i++) ram.set_f32(kContext + b + Mtx3f::at(i, i), 1.0f);
        }
        // The camera's masks are 0x1 and 0x2, and each entry's cell mask is 0x4, which meets
        // neither. The per-entry cell test therefore fails unless it is skipped.
        ram.set_word(kCamera + CameraRecord::kRoomMask, 0x1);
        ram.set_word(kCamera + CameraRecord::kVisibleRoomMask, 0x2);
        ram.set_f32(kCamera + CameraRecord::kForward + 4, 1.0f);
        // The draw slot is placed at func_8001E954's own address, so the animated draw can be
        // reached through the class as the game reaches it.
        ClassBuilder(ram, kClass).id(20).instance_size(0x240).slot(ObjectClass::kMessage, [](uint8_t*, mivora_context*) {}, kRecorders)
            .slot(ObjectClass::kDraw, quorix_test::place_function(function_address::func_8001E954, func_8001E954));
    }
    // An object with n entries (kind by index from `billboards`), at the origin, identity rotation.
    uint32_t object(uint32_t flags, int n, std::vector<uint8_t> billboards = {}, uint32_t parent = 0) {
        const uint32_t o = new_object(kClass, parent, 1);
        for (int i = 0; i < 3; i++) ram.set_f32(o + GameObject::kWorldRotation + Mtx3f::at(i, i), 1.0f);
        ram.set_half(o + GameObject::kScaleDivisor, 1);
        ram.set_word(o + GameObject::kFlags, flags);
        // Starting at 0.25 lets a test tell whether the frustum factor of 0.75 was written back.
        ram.set_f32(o + GameObject::kDrawFactor, 0.25f);
        // Each object gets its own 0x400-byte entry area, chosen by the low four bits of its
        // address.
        const uint32_t entries = kEntries + 0x400 * (o & 0xF);
        for (int i = 0; i < n; i++) {
            const uint32_t e = entries + DrawEntry::kSize * static_cast<uint32_t>(i);
            // Display lists 0x1000 + i show up as the first field of each "entry" trace line.
            ram.set_word(e + DrawEntry::kDisplayList, 0x1000 + static_cast<uint32_t>(i));
            ram.set_f32(e + DrawEntry::kDepthOverride, -1.0f);
            ram.set_f32(e + DrawEntry::kRenderDistance, -1.0f);
            // Entry i is offset i along y, so the entries sit at different places.
            ram.set_f32(e + DrawEntry::kOffset + 4, static_cast<float>(i));
            ram.set_byte(e + DrawEntry::kBillboard, i < static_cast<int>(billboards.size()) ? billboards[static_cast<size_t>(i)] : 0);
            ram.set_word(e + DrawEntry::kCellMask, 0x4);   // neither camera mask
        }
        ram.set_word(o + GameObject::kDrawEntries, entries);
        ram.set_word(o + GameObject::kDrawEntryCount, static_cast<uint32_t>(n));
        return o;
    }
    // Calls the model draw with the object, the camera, an optional position and extra matrix, a
    // scale of 1.0 and the fade, passing both floats as bit patterns.
    void model(uint32_t o, uint32_t position = 0, uint32_t extra = 0, float fade = 1.0f) {
        Call(ram).args({o, 0, kCamera, position, 0, extra, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(fade)})
            .run(func_8001ECEC);
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        // rfind from 0 matches only at the start, so this counts lines that begin with prefix.
        for (const auto& t : trace) n += t.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    static constexpr uint32_t mode(uint32_t visibility) { return visibility << GameObject::kVisibilityShift; }
};

TEST_F(Draw, HiddenObjectsNeverDraw) {
    for (uint32_t m = 0; m < 4; m++) {
        trace.clear();
        // Each visibility mode is paired with the hidden flag, all high bits set, and an object
        // cell mask of 0x2 that meets the camera's visible-room mask. Even so, nothing may draw or
        // set a draw flag.
        const uint32_t o = object(GameObject::kFlagHidden | mode(m) | 0xFF000000, 2);
        ram.set_word(o + GameObject::kCellMask, 0x2);
        EXPECT_EQ(Call(ram).args({o, kCamera}).run(func_8001E824).v0u(), 0u) << m;
        Call(ram).args({o, kCamera}).run(func_800261D0);
        EXPECT_EQ(count("entry"), 0u) << m;
        EXPECT_EQ(ram.word(o + GameObject::kFlags) & (GameObject::kFlagDrawn | GameObject::kFlagCulledInReach), 0u) << m;
    }
}

TEST_F(Draw, ModeOneTestsEachEntryAndAPositionSkipsOnlyTheCellTest) {
    const uint32_t o = object(mode(1), 2);
    EXPECT_EQ(Call(ram).args({o, kCamera}).run(func_8001E824).v0u(), 1u);
    // Mode 1 passes the object test but leaves the flags word exactly as written.
    EXPECT_EQ(ram.word(o + GameObject::kFlags), mode(1));   // no flag written by the object test
    model(o);
    EXPECT_EQ(count("frustum"), 0u);   // both entries failed the cell test
    EXPECT_EQ(count("entry"), 0u);
    const uint32_t position = 0x80540000;
    // With a position the cell test is skipped, so both entries reach the frustum test, draw, and
    // copy its factor into the object.
    model(o, position);
    EXPECT_EQ(count("frustum"), 2u);
    EXPECT_EQ(count("entry"), 2u);
    EXPECT_EQ(ram.f32(o + GameObject::kDrawFactor), frustum_factor);
}

TEST_F(Draw, EntriesCulledInReachMarkCulledAndKeepTheFactor) {
    // The cell-mask bit on the object and 0x2 on each entry let all three entries reach the
    // frustum test. Result 2 then rejects each one: the object gets only the culled-in-reach flag
    // and keeps its 0.25 factor.
    const uint32_t o = object(mode(1) | (1u << GameObject::kCellMaskShift), 3);
    for (int i = 0; i < 3; i++) ram.set_word(ram.word(o + GameObject::kDrawEntries) + DrawEntry::kSize * i + DrawEntry::kCellMask, 0x2);
    frustum_result = 2;
    model(o);
    EXPECT_EQ(count("frustum"), 3u);
    EXPECT_EQ(count("entry"), 0u);
    EXPECT_EQ(ram.word(o + GameObject::kFlags) & (GameObject::kFlagDrawn | GameObject::kFlagCulledInReach),
              GameObject::kFlagCulledInReach);
    EXPECT_EQ(ram.f32(o + GameObject::kDrawFactor), 0.25f);
}

TEST_F(Draw, PlainEntriesShareAMatrixBillboardsAndExtraTakeTheirOwn) {
    // Entries 0 and 1 billboards (kinds 1 and 2), 2 to 4 plain, plus an extra matrix.
    const uint32_t o = object(mode(0), 5, {1, 2});
    const uint32_t extra = 0x80540100;
    for (int i = 0; i < 3; i++) ram.set_f32(extra + Mtx3f::at(i, i), 2.0f);
    model(o, 0, extra);
    EXPECT_EQ(count("entry"), 5u);
    // 256 bytes is four 64-byte matrices: one shared by the three plain entries, one for each of
    // the two billboards, and one for the extra.
    EXPECT_EQ(ram.word(DisplayListHead::kMatrixCursor), kMatrixTop - 256);
    EXPECT_EQ(count("submodel begin"), 2u);
}

TEST_F(Draw, FadeByteFollowsTheUnsignedConversion) {
    for (const float fade : {1.0f, 0.0f, 0.5f}) {
        fade_bytes.clear();
        const uint32_t o = object(mode(0), 1);
        model(o, 0, 0, fade);
        ASSERT_EQ(fade_bytes.size(), 1u);
        // The expected byte is fade * 255 truncated, low eight bits: 1.0 gives 255, 0.0 gives 0,
        // and 0.5 gives 127.
        EXPECT_EQ(fade_bytes[0], static_cast<uint32_t>(static_cast<int>(fade * 255.0f)) & 0xFF) << fade;
    }
}

TEST_F(Draw, StripWithItsEndsInLineWithTheEyeDrawsNothing) {
    const uint32_t o = object(mode(0), 1);
    const uint32_t start = 0x80540200, end = 0x80540210;
    ram.set_f32(start + 4, 1.0f);
    // Start (0,1,0) and end (0,3,0) lie on one line with the eye at the origin, so the strip draws
    // nothing.
    ram.set_f32(end + 4, 3.0f);   // eye at the origin, both on the y axis
    Call(ram).args({o, 0, kCamera, start, end, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(1.0f)}).run(func_8001F128);
    EXPECT_EQ(count("entry"), 0u);
    ram.set_f32(end, 2.0f);   // off the line: drawn
    Call(ram).args({o, 0, kCamera, start, end, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(1.0f)}).run(func_8001F128);
    EXPECT_EQ(count("entry"), 1u);
}

TEST_F(Draw, AnimatedDrawOfAChildMarksItsParent) {
    const uint32_t parent = object(mode(0), 0);
    // The parent's flags are cleared so that the drawn flag seen afterwards can only come from the
    // child's draw.
    ram.set_word(parent + GameObject::kFlags, 0);
    const uint32_t child = object(mode(0), 1, {}, parent);
    // The animated draw writes through the render-list cursor, so the cursor must point at
    // writable memory.
    ram.set_word(render_list::kCursorWord, 0x80600000);
    Call(ram).args({child, kCamera}).run(func_8001E954);
    // The child's draw sets the parent's drawn flag and copies the child's draw factor into the
    // parent.
    EXPECT_EQ(ram.word(parent + GameObject::kFlags) & GameObject::kFlagDrawn, GameObject::kFlagDrawn);
    EXPECT_EQ(ram.f32(parent + GameObject::kDrawFactor), ram.f32(child + GameObject::kDrawFactor));
}

TEST_F(Draw, HooksComeInOrderWithTheirSitesAndRegisters) {
    const uint32_t o = object(mode(0), 1);
    Call c(ram);
    c.args({o, kCamera}).run(func_800261D0);
    // The model draw's stack pointer is 32 bytes below the caller's, and the range-begin hook must
    // report it.
    const uint32_t sp_in_model = c.sp() - 32;   // the standard draw's eight-word call frame
    // The first matrix taken is 64 bytes below the top; the token-matrix hook and the entry line
    // both report it.
    const uint32_t matrix = kMatrixTop - 64;
    const uint32_t e = ram.word(o + GameObject::kDrawEntries);
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "callsite 8001ECEC 80026240", "enter 8001ECEC",
                         "range begin a0 " + hex(o) + " a3 00000000 s3 " + hex(o) + " sp " + hex(sp_in_model), "mode0 begin",
                         "matrix s0 " + hex(e) + " s1 " + hex(matrix) + " s3 " + hex(o), "callsite 8008B24C 8001F084",
                         "entry 00001000 " + hex(matrix) + " 00000000", "range end", "mode0 end"}));
}

} // namespace
