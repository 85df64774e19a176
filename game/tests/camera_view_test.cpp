// The camera's set-up, view and passes on console RAM: the reset's single request and cut, the
// first initialisation's lens and bindings, the request list's capacity, the view matrix and
// planes, the billboard bases with their fallback, the projection between the graphics-camera
// hooks, the scene light and the pass before the render list. Behaviour set-ups, the camera
// update, the room tree and the presentation hooks are recorders.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/sdk_matrix.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/display_list.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
// Names of the stubbed hooks in the order they ran; cases compare it whole or by prefix.
std::vector<std::string> trace;
std::vector<uint32_t> update_args;
// Holds the lens the begin hook read, so the end hook can restore it.
float hook_fov = 0.0f;
// Formats the low 32 bits as eight uppercase hex digits, so trace entries can be compared with
// hex(kCamera + offset).
std::string hex(uint64_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(v));
    return text;
}
} // namespace

extern "C" {
void func_8003BA40(uint8_t* rdram, mivora_context* ctx) {
    trace.push_back("update");
    update_args = {static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6),
                   static_cast<uint32_t>(ctx->r7)};
    // Reads the stack words at sp+16 through sp+40, the update's fifth to eleventh arguments,
    // after a0 to a3.
    for (uint32_t k = 16; k <= 40; k += 4) update_args.push_back(mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + k));
}
void func_800356F0(uint8_t* rdram, mivora_context* ctx) {
    trace.push_back("bind " + hex(ctx->r4));
    // Writes r5 into word 4 of the record at r4, so the init case can read each behaviour's row at
    // its slot.
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r4) + 4, static_cast<uint32_t>(ctx->r5));
}
void func_800356F8(uint8_t* rdram, mivora_context* ctx) {
    trace.push_back("mode " + hex(ctx->r4) + " " + std::to_string(ctx->r5));
    // Writes r5 into word 8 of the record at r4; the trace shows r5 in decimal.
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r4) + 8, static_cast<uint32_t>(ctx->r5));
}
void func_800362DC(uint8_t*, mivora_context* ctx) { trace.push_back("attached " + hex(ctx->r4)); }
void func_8003698C(uint8_t*, mivora_context* ctx) { trace.push_back("orbit " + hex(ctx->r4)); }
void func_8009C5C8(uint8_t* rdram, mivora_context* ctx) {
    trace.push_back("rooms " + hex(ctx->r4));
    // Writes 5 into the word at r7; the pass case then expects that 5 as widen's argument.
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r7), 0x00000005);
}
void func_8009C6D8(uint8_t* rdram, mivora_context* ctx) {
    trace.push_back("widen " + hex(ctx->r5));
    // Writes r5|0x100 into the word at r6: 5|0x100 = 0x105, the visible mask the pass case
    // expects.
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r6), static_cast<uint32_t>(ctx->r5) | 0x100);
}
// The graphics-camera hooks widen the lens for the projection and put it back.
void quorix_graphics_camera_begin(uint8_t* rdram, mivora_context* ctx) {
    trace.push_back("camera begin");
    const uint32_t camera = static_cast<uint32_t>(ctx->r4);
    // Reads and saves the float at camera+0xA0, then doubles it. The projection case builds its
    // reference with the doubled lens, 1.6.
    hook_fov = mivora::read_f32(rdram, camera + 0xA0);
    mivora::write_f32(rdram, camera + 0xA0, hook_fov * 2.0f);
}
void quorix_graphics_camera_end(uint8_t* rdram, mivora_context* ctx) {
    trace.push_back("camera end");
    // Restores the saved float, so the camera's field of view reads 0.8 again after the
    // projection.
    mivora::write_f32(rdram, static_cast<uint32_t>(ctx->r4) + 0xA0, hook_fov);
}
void quorix_presentation_camera_matrices(uint8_t*, mivora_context*) { trace.push_back("camera matrices"); }
void quorix_presentation_enter_call(mivora_context*, uint32_t) {}
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
using quorix_test::GfxCommand;

constexpr uint32_t kCamera = CameraRecord::kAddress;
constexpr uint32_t kList = 0x80500000;
constexpr uint32_t kWorld = 0x80480000, kLevelData = 0x80490000;

class CameraView : public ::testing::Test {
protected:
    void SetUp() override {
        trace.clear();
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        // Sets up an 0x8000-byte display list area starting at kList; main_list decodes from kList
        // up to the write cursor.
        ram.set_words(DisplayListHead::kAreaSize, {0x8000, kList, kList, kList + 0x8000});
        ram.set_word(graphics::kCurrentContext, GraphicsContext::kContext0);
        // Initialisation derives its lens values from these: half-FOV tangent tan(0.8×0.5) =
        // tan(0.4), aspect tangent t×1.25, and near clearance sqrt(2 + 1.5625)×t×2 + 0.125.
        ram.set_f32(camera_data::kInitialFov, 0.8f);
        ram.set_f32(camera_data::kHalfFovFactor, 0.5f);
        ram.set_f32(camera_data::kInitialNear, 2.0f);
        ram.set_f32(camera_data::kInitialFar, 1000.0f);
        ram.set_f32(camera_data::kInitialAspect, 1.25f);
        ram.set_f32(camera_data::kClearanceMargin, 0.125f);
        // The reset weight 0.75 and the callback weight 0.25 differ, so the weights show which
        // routine wrote them last.
        ram.set_f32(camera_data::kResetWeight, 0.75f);
        ram.set_f32(camera_data::kCallbackWeight, 0.25f);
        // Converts radians to degrees; the reference projection passes 1.6×57.29578.
        ram.set_f32(camera_data::kFovDegrees, 57.29578f);
        // The projection multiplies near and far by 10, so the reference uses 20 and 1000 for the
        // camera's 2 and 100.
        ram.set_f32(camera_data::kDepthScale, 10.0f);
        ram.set_f32(camera_data::kPerspectiveScale, 1.0f);
        ram.set_f32(camera_data::kLightDirectionScale, 100.0f);
        ram.set_f32(camera_data::kViewTranslationScale, 1.0f);
        ram.set_f32(camera_data::kPlaneForwardScale, 1.0f);
        ram.set_f32(camera_data::kWorldToViewMinDepth, 0.001f);
        ram.set_f32(camera_data::kViewToWorldMinDepth, 0.001f);
        // Fallback billboard row (0,1,0), used when the forward vector has no horizontal part.
        ram.set_f32(camera_data::kBillboardFallback, 0.0f);
        ram.set_f32(camera_data::kBillboardFallback + 4, 1.0f);
        ram.set_f32(camera_data::kBillboardFallback + 8, 0.0f);
        // Default orientation: forward +x, left +y, up +z.
        orient({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    }
    void orient(std::array<float, 3> forward, std::array<float, 3> left, std::array<float, 3> up) {
        for (uint32_t i = 0; i < 3; i++) {
            ram.set_f32(kCamera + CameraRecord::kForward + 4 * i, forward[i]);
            ram.set_f32(kCamera + CameraRecord::kLeft + 4 * i, left[i]);
            ram.set_f32(kCamera + CameraRecord::kUp + 4 * i, up[i]);
        }
    }
    std::vector<GfxCommand> main_list() const {
        return quorix_test::read_display_list(ram, kList, ram.word(DisplayListHead::kWriteCursor));
    }
    ConsoleRam ram;
};

TEST_F(CameraView, InitialisationBindsTheBehavioursAndTheResetLeavesOneFreeRequestAndACut) {
    Call(ram).args({kCamera}).run(func_80039C34);
    EXPECT_EQ(ram.f32(kCamera + CameraRecord::kFieldOfView), 0.8f);
    EXPECT_EQ(ram.f32(kCamera + CameraRecord::kAspect), 1.25f);
    const float t = ram.f32(kCamera + CameraRecord::kHalfFovTangent);
    EXPECT_NEAR(t, std::tan(0.4f), 1e-5f);
    EXPECT_EQ(ram.f32(kCamera + CameraRecord::kAspectTangent), t * 1.25f);
    // Worked value: sqrt(2 + 1.5625) ≈ 1.887, then times t, times 2, plus the 0.125 margin.
    EXPECT_EQ(ram.f32(kCamera + CameraRecord::kNearClearance), std::sqrt(2.0f + 1.25f * 1.25f) * t * 2.0f + 0.125f);
    EXPECT_EQ(ram.f32(kCamera + CameraRecord::kViewMatrix + 60), 1.0f);
    // Pairs each behaviour slot offset with the row that the bind stub wrote at that slot.
    const std::vector<std::pair<uint32_t, uint32_t>> rows{
        {CameraBehaviour::kFree, CameraBehaviour::kFreeRow},       {CameraBehaviour::kFirstPerson, CameraBehaviour::kFirstPersonRow},
        {CameraBehaviour::kRow70, CameraBehaviour::kRow70Row},     {CameraBehaviour::kAttached, CameraBehaviour::kAttachedRow},
        {CameraBehaviour::kRegion, CameraBehaviour::kRegionRow},   {CameraBehaviour::kRow84, CameraBehaviour::kRow84Row},
        {CameraBehaviour::kOrbit, CameraBehaviour::kOrbitRow}};
    for (const auto& [offset, row] : rows) {
        EXPECT_EQ(ram.word(kCamera + offset), row) << std::hex << offset;
    }
    // Expected order: the binds, with the attached and orbit set-ups interleaved at their slots,
    // then one update, then mode 0 on the behaviour at 0x25C.
    const std::vector<std::string> expected{
        "bind " + hex(kCamera + 0x25C), "bind " + hex(kCamera + 0x274), "bind " + hex(kCamera + 0x27C),
        "attached " + hex(kCamera + 0x28C), "bind " + hex(kCamera + 0x2C4), "bind " + hex(kCamera + 0x2DC),
        "orbit " + hex(kCamera + 0x318), "update", "mode " + hex(kCamera + 0x25C) + " 0"};
    // Only the first nine entries are compared; anything traced after them is not checked.
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 9), expected);
    // Placed unsmoothed at the start point.
    EXPECT_EQ(update_args, (std::vector<uint32_t>{kCamera, 0, camera_data::kResetEye, camera_data::kResetTarget, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRequestCount), 1u);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRequests + CameraRequest::kPriority), 0u);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRequests + CameraRequest::kHandler), kCamera + CameraBehaviour::kFree);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRequestFlag), 1u);
    // The reset writes the reset weight 0.75; func_80039360 then writes the callback weight 0.25.
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(ram.f32(kCamera + camera_data::kWeights + 4 * i), 0.75f);
    Call(ram).args({kCamera}).run(func_80039360);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(ram.f32(kCamera + camera_data::kWeights + 4 * i), 0.25f);
    // A reset without placing does not move the camera and empties the list down to one.
    trace.clear();
    ram.set_word(kCamera + CameraRecord::kRequestCount, 5);
    // With a second argument of 0, no update is traced, and the count of 5 drops to 1.
    Call(ram).args({kCamera, 0}).run(func_80039D98);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRequestCount), 1u);
    EXPECT_EQ(trace.front(), "mode " + hex(kCamera + 0x25C) + " 0");
}

TEST_F(CameraView, ANinthRequestIsRefused) {
    const uint32_t handler = 0x80470000;  // a handler with no callbacks
    ram.set_word(handler, 0x80470100);
    // Eight requests each pass i as both the second and fifth arguments; this fills the list.
    for (uint32_t i = 0; i < 8; i++) {
        Call(ram).args({kCamera, i, handler, 0, i}).run(func_8003C434);
    }
    // Snapshot of the free behaviour's word, used to prove the refused ninth request changed
    // nothing.
    const uint32_t free_word = ram.word(kCamera + CameraBehaviour::kFree);
    // The refusal is reported on stderr, which is captured to look for "refused".
    testing::internal::CaptureStderr();
    Call(ram).args({kCamera, 9, handler, 0, 9}).run(func_8003C434);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRequestCount), 8u);
    EXPECT_EQ(ram.word(kCamera + CameraBehaviour::kFree), free_word);
    // The list's first entry holds 7, the value from the last accepted call, not the first.
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRequests + CameraRequest::kValue), 7u);
}

TEST_F(CameraView, TheViewMatrixAndPlanesFollowPositionAndOrientation) {
    ram.set_f32(kCamera + CameraRecord::kEye, 1.0f);
    ram.set_f32(kCamera + CameraRecord::kEye + 4, 2.0f);
    ram.set_f32(kCamera + CameraRecord::kEye + 8, 3.0f);
    // Both tangents are 1, which makes the frustum 90 degrees and its plane normals 45-degree
    // vectors.
    ram.set_f32(kCamera + CameraRecord::kAspectTangent, 1.0f);
    ram.set_f32(kCamera + CameraRecord::kHalfFovTangent, 1.0f);
    ram.set_f32(kCamera + CameraRecord::kViewMatrix + 60, 1.0f);
    Call(ram).args({kCamera}).run(func_8003B388);
    // forward x, left y, up z: [i][0] = -left, [i][1] = up, [i][2] = -forward.
    const float expected_rows[3][3] = {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}};
    for (uint32_t i = 0; i < 3; i++)
        for (uint32_t j = 0; j < 3; j++)
            EXPECT_EQ(ram.f32(kCamera + CameraRecord::kViewMatrix + 16 * i + 4 * j), expected_rows[i][j]) << i << j;
    // Translation: -(p x M3) = -(-2, 3, -1).
    EXPECT_EQ(ram.f32(kCamera + CameraRecord::kViewTranslation), 2.0f);
    EXPECT_EQ(ram.f32(kCamera + CameraRecord::kViewTranslation + 4), -3.0f);
    EXPECT_EQ(ram.f32(kCamera + CameraRecord::kViewTranslation + 8), 1.0f);
    // 90-degree frustum: left = up x n(f + l), right = n(f - l) x up, top = n(f + up) x left,
    // bottom = left x n(f - up), each at 45 degrees.
    const float h = std::sqrt(0.5f);
    struct Plane { uint32_t offset; float x, y, z; };
    const Plane planes[] = {{CameraRecord::kLeftPlane, -h, h, 0},
                            {CameraRecord::kRightPlane, -h, -h, 0},
                            {CameraRecord::kTopPlane, -h, 0, h},
                            {CameraRecord::kBottomPlane, -h, 0, -h}};
    for (const Plane& p : planes) {
        EXPECT_NEAR(ram.f32(kCamera + p.offset), p.x, 1e-6f) << std::hex << p.offset;
        EXPECT_NEAR(ram.f32(kCamera + p.offset + 4), p.y, 1e-6f) << std::hex << p.offset;
        EXPECT_NEAR(ram.f32(kCamera + p.offset + 8), p.z, 1e-6f) << std::hex << p.offset;
    }
    // World to view and back.
    const uint32_t point = 0x80470000, view = 0x80470010, back = 0x80470020;
    ram.set_f32(point, 11.0f);
    ram.set_f32(point + 4, 7.0f);
    ram.set_f32(point + 8, 5.0f);
    // Relative to the eye, (11,7,5) becomes (10,5,2): depth 10, left 5, up 2. The view point is
    // then -5/10 = -0.5, 2/10 = 0.2 and depth 10.
    Call(ram).args({kCamera, point, view}).run(func_8003B068);
    EXPECT_FLOAT_EQ(ram.f32(view), -0.5f);   // 5 left over a depth of 10
    EXPECT_FLOAT_EQ(ram.f32(view + 4), 0.2f);
    EXPECT_FLOAT_EQ(ram.f32(view + 8), 10.0f);
    Call(ram).args({kCamera, view, back}).run(func_8003AF94);
    for (uint32_t k = 0; k < 3; k++) EXPECT_NEAR(ram.f32(back + 4 * k), ram.f32(point + 4 * k), 1e-5f);
    // Behind the camera: no division.
    ram.set_f32(point, -9.0f);
    // The relative depth is -10, below the 0.001 minimum, so the left offset is negated without
    // division, giving -5.
    Call(ram).args({kCamera, point, view}).run(func_8003B068);
    EXPECT_FLOAT_EQ(ram.f32(view), -5.0f);
    EXPECT_FLOAT_EQ(ram.f32(view + 8), -10.0f);
}

TEST_F(CameraView, BillboardBasesAndTheirFallbackLookingStraightUp) {
    // Row 0 is (-0.6,-0.8,0), and up × row 0 = (0.8,-0.6,0), which gives the row 1 values checked
    // below.
    orient({0.6f, 0.8f, 0.0f}, {-0.8f, 0.6f, 0.0f}, {0, 0, 1});
    const uint32_t context = GraphicsContext::kContext0;
    Call(ram).args({kCamera, 0}).run(func_8003ADFC);
    EXPECT_FLOAT_EQ(ram.f32(context + 0xD8), -0.6f);
    EXPECT_FLOAT_EQ(ram.f32(context + 0xD8 + 4), -0.8f);
    // Row 1 = up x h.
    EXPECT_FLOAT_EQ(ram.f32(context + 0xD8 + 12), 0.8f);
    EXPECT_FLOAT_EQ(ram.f32(context + 0xD8 + 16), -0.6f);
    EXPECT_EQ(ram.f32(context + 0xD8 + 32), ram.f32(kReferenceAxisA + 8));
    EXPECT_FLOAT_EQ(ram.f32(context + 0xFC + 12), 0.8f);  // -left
    // Forward straight up has no horizontal component, so row 0 takes the fallback table.
    orient({0, 0, 1}, {0, 1, 0}, {-1, 0, 0});
    Call(ram).args({kCamera, 0}).run(func_8003ADFC);
    for (uint32_t k = 0; k < 3; k++)
        EXPECT_EQ(ram.f32(context + 0xD8 + 4 * k), ram.f32(camera_data::kBillboardFallback + 4 * k)) << k;
    EXPECT_EQ(ram.f32(context + 0xFC + 8), -1.0f);
}

TEST_F(CameraView, TheProjectionIsWrittenBetweenTheCameraHooks) {
    ram.set_f32(kCamera + CameraRecord::kFieldOfView, 0.8f);
    ram.set_f32(kCamera + CameraRecord::kAspect, 1.25f);
    ram.set_f32(kCamera + CameraRecord::kNear, 2.0f);
    ram.set_f32(kCamera + CameraRecord::kFar, 100.0f);
    Call(ram).args({kCamera}).run(func_8003ACD4);
    EXPECT_EQ(trace, (std::vector<std::string>{"camera begin", "camera matrices", "camera end"}));
    EXPECT_EQ(ram.f32(kCamera + CameraRecord::kFieldOfView), 0.8f);
    // The reference projection from the values the begin hook left (its doubled lens).
    const uint32_t reference = 0x80470000, norm = 0x80470100;
    // The reference uses the hook's doubled lens in degrees, aspect 1.25, near and far ×10 (20 and
    // 1000) and scale 1; guPerspective writes its matrix and the norm half-word.
    Call(ram).args({reference, norm, std::bit_cast<uint32_t>(1.6f * 57.29578f), std::bit_cast<uint32_t>(1.25f),
                    std::bit_cast<uint32_t>(20.0f), std::bit_cast<uint32_t>(1000.0f), std::bit_cast<uint32_t>(1.0f)})
        .run(guPerspective);
    const uint32_t context = GraphicsContext::kContext0;
    // The projection at context+0x18 must match the reference byte for byte.
    EXPECT_EQ(ram.bytes(context + 0x18, 64), ram.bytes(reference, 64));
    // The first command carries the norm half-word from the reference call; the other three point
    // at the three matrices at 0x18, 0x58 and 0x98 in the context.
    const std::vector<GfxCommand> expected{{0xDB0E0000, ram.half(norm)},
                                           {0xDA380007, context + 0x18},
                                           {0xDA380005, context + 0x58},
                                           {0xDA380003, context + 0x98}};
    EXPECT_EQ(quorix_test::display_list_diff(expected, main_list()), "");
    EXPECT_EQ(ram.word(context + 0x98), 0x00010000u);  // identity model matrix
}

TEST_F(CameraView, TheSceneLightNeedsLevelDataAndTurnsWithTheCamera) {
    ram.set_word(world::kCurrentWorldWord, kWorld);
    ram.set_word(kWorld + GameWorld::kLightRecord, 0x01000040);
    ram.set_f32(camera_data::kLightDirection, 0.0f);
    ram.set_f32(camera_data::kLightDirection + 4, 0.0f);
    ram.set_f32(camera_data::kLightDirection + 8, 2.0f);  // along the camera's up
    ram.set_word(material_data::kLight2Colour, 0x10203000);
    ram.set_word(material_data::kLight1Colour, 0x40506000);
    orient({0, 1, 0}, {-1, 0, 0}, {0, 0.6f, 0.8f});
    Call(ram).args({kCamera}).run(func_8003B144);
    // Nothing is emitted while the segment 1 base word is unset.
    EXPECT_TRUE(main_list().empty());  // segment 1 unset
    ram.set_word(graphics::kSegment1Base, kLevelData);
    Call(ram).args({kCamera}).run(func_8003B144);
    EXPECT_EQ(quorix_test::display_list_diff({{0xDB020000, 0x18}, {0xDC08060A, 0x01000048}, {0xDC08090A, 0x01000040}},
                                             main_list()),
              "");
    // The light record word's offset 0x40 resolves against the segment 1 base, so the light lands
    // at kLevelData + 0x40.
    const uint32_t r = kLevelData + 0x40;
    EXPECT_EQ(ram.word(r), 0x10203000u);
    EXPECT_EQ(ram.word(r + 4), 0x10203000u);
    EXPECT_EQ(ram.word(r + 8), 0x40506000u);
    EXPECT_EQ(ram.word(r + 12), 0x40506000u);
    // The direction follows the camera's up (0,0.6,0.8) scaled by 100, giving bytes 0, 60 and 80;
    // the length of the (0,0,2) input plays no part.
    EXPECT_EQ(static_cast<int8_t>(ram.byte(r + 16)), 0);
    EXPECT_EQ(static_cast<int8_t>(ram.byte(r + 17)), 60);
    EXPECT_EQ(static_cast<int8_t>(ram.byte(r + 18)), 80);
}

TEST_F(CameraView, ThePassBeforeTheRenderListKeepsLastFramesBitAndTheRoomMasks) {
    // Bit 30 is set in the flags. The pass moves it into bit 31 and clears bit 30, so the second
    // pass, with bit 30 clear, also clears bit 31.
    ram.set_word(kCamera + CameraRecord::kSceneFlags, 0x40112233);
    ram.set_word(kCamera + CameraRecord::kRoomMask, 0x11);
    ram.set_word(kCamera + CameraRecord::kVisibleRoomMask, 0x22);
    Call(ram).args({kCamera}).run(func_8003B298);  // no world: masks kept
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kSceneFlags), 0x80112233u);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRoomMask), 0x11u);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kVisibleRoomMask), 0x22u);
    Call(ram).args({kCamera}).run(func_8003B298);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kSceneFlags), 0x00112233u);
    ram.set_word(world::kCurrentWorldWord, kWorld);
    ram.set_word(kWorld + GameWorld::kRoomTree, 0x80471000);
    trace.clear();
    // With a world and a room tree, the rooms routine gets the tree and its result 5 is widened to
    // 0x105.
    Call(ram).args({kCamera}).run(func_8003B298);
    EXPECT_EQ(trace, (std::vector<std::string>{"rooms 80471000", "widen 00000005"}));
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kVisibleRoomMask), 0x105u);
    ram.set_word(world::kCurrentWorldWord, 0);
    ram.set_word(kCamera + CameraRecord::kRoomMask, 0x40000000);
    // With no world and a room mask of 0x40000000, both masks become 0x7FFFFFFF, whereas the
    // earlier 0x11/0x22 were kept.
    Call(ram).args({kCamera}).run(func_8003B298);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRoomMask), 0x7FFFFFFFu);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kVisibleRoomMask), 0x7FFFFFFFu);
}

} // namespace
