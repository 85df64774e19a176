// The grab beam's drawing into the frame's display list: nothing for an undrawn or culled beam,
// the end command alone in mode 0, the cones of mode 1 word by word with one render entry, the
// hull's light, unfolding, uploads and wobble, the strips from mode 2, the arc and its marker,
// the render configuration's layer rule, and the call sites given to the presentation layer. The
// visibility test, the strip and translation draws, the render list, the model draw and the
// matrices are the game's own; the attachment point's world position is a recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/grab_beam.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/display_list.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/grab_beam.h"

namespace {
// Each call-site report appends two words, the callee and then the site, so even indices hold
// callees and odd indices hold sites; tests compare whole vectors or read the first and last
// pairs.
std::vector<uint32_t> callsites;  // callee, site
// Enter, begin and end events are kept as strings in call order, so one comparison checks both
// which hooks ran and their sequence; a begin entry also carries its kind and the first argument
// register.
std::vector<std::string> hooks;
// Holds one model draw as seen on entry: the model, the position and rotation addresses, the next
// three stacked arguments, and the position and rotation floats read through those addresses, so
// the values are still there after the draw returns.
struct ModelCall {
    uint32_t model, position, rotation, extra, scale_bits, fade_bits;
    std::array<float, 3> p;
    std::array<float, 9> r;
};
// Emptied in SetUp and again before each marker case, so its size counts the model draws of one
// call.
std::vector<ModelCall> model_calls;
} // namespace

QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
// Puts 0 in r2, the result register that Call reads back as v0.
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
// Pushes the callee before the site, which keeps the pairs that the call-site checks expect.
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t callee, uint32_t site) {
    callsites.push_back(callee);
    callsites.push_back(site);
}
QUORIX_TEST_FAKE void quorix_presentation_enter_call(mivora_context*, uint32_t callee) { hooks.push_back("enter " + std::to_string(callee)); }
// r4 is the first argument register at the moment the hook runs; in the hull test it holds the
// beam record's address.
QUORIX_TEST_FAKE void quorix_presentation_direct_begin(uint8_t*, mivora_context* ctx, int32_t kind) {
    hooks.push_back("begin " + std::to_string(kind) + " " + std::to_string(static_cast<uint32_t>(ctx->r4)));
}
QUORIX_TEST_FAKE void quorix_presentation_direct_end(uint8_t*, mivora_context*, int32_t kind) { hooks.push_back("end " + std::to_string(kind)); }
QUORIX_TEST_FAKE void quorix_presentation_render_entry(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_graphics_frustum_begin(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_widescreen_frustum_begin(uint8_t*, mivora_context*) {}
// The model draw's entry hook sees its arguments as the model draw received them.
QUORIX_TEST_FAKE void quorix_presentation_model_range_begin(uint8_t* rdram, mivora_context* ctx) {
    // Under the MIPS o32 convention the first four arguments are in r4 to r7, and the caller's
    // frame keeps 16 bytes for them, so the fifth to eighth arguments are at sp + 16 to sp + 28.
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    ModelCall c{};
    c.model = static_cast<uint32_t>(ctx->r4);
    c.position = static_cast<uint32_t>(ctx->r7);
    c.rotation = mivora::read_u32(rdram, sp + 16);
    c.extra = mivora::read_u32(rdram, sp + 20);
    c.scale_bits = mivora::read_u32(rdram, sp + 24);
    c.fade_bits = mivora::read_u32(rdram, sp + 28);
    // Copies the floats now, because only the addresses travel with the call and the memory behind
    // them can change later.
    for (uint32_t k = 0; k < 3; k++) c.p[k] = mivora::read_f32(rdram, c.position + 4 * k);
    for (uint32_t k = 0; k < 9; k++) c.r[k] = mivora::read_f32(rdram, c.rotation + 4 * k);
    model_calls.push_back(c);
}
QUORIX_TEST_FAKE void quorix_presentation_model_range_end(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_presentation_shared_mode0_begin(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_presentation_shared_mode0_end() {}

// The attachment point's world position: its point carried out of its parent's frame.
QUORIX_TEST_FAKE void func_8006B430(uint8_t* rdram, mivora_context* ctx) {
    // On the caller's own stack, as a callee runs.
    const auto point = static_cast<uint32_t>(ctx->r4), out = static_cast<uint32_t>(ctx->r5);
    // The three addresses are sign-extended from 32 bits, so 0x8075xxxx sits in the 64-bit
    // register as the negative value the translated code uses; r5 is set to zero.
    ctx->r4 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(mivora::read_u32(rdram, point + quorix::game::BeamAttachment::kParent))));
    ctx->r5 = 0;
    ctx->r6 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(point + quorix::game::BeamAttachment::kPoint)));
    ctx->r7 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(out)));
    // Runs on the same context, so the callee writes the world position to out, and its return
    // value comes back through r2 as if the caller had made the call itself.
    func_8001FDB4(rdram, ctx);
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::GfxCommand;
using Vec = quorix_test::beam::Vec;
namespace G = GrabBeam;
namespace B = PhysicsBody;
namespace tb = quorix_test::beam;

// Class records are 0x100 apart so that none overlaps another; kFunctions is the address given to
// the message slots that resolve to quiet.
constexpr uint32_t kBaseClass = 0x80740000, kBodyBase = 0x80740100, kBodyClass = 0x80740200, kPartClass = 0x80740300,
                   kMarkerClass = 0x80740400, kFunctions = 0x80741000;
constexpr uint32_t kBeam = 0x80750000, kPointList = 0x80750800, kView = 0x80750900, kContext = 0x80751000;
// The display-list area is 0x8000 bytes. Commands grow up from kList, and the tests expect the
// matrices and vertices to be taken downward from kList + kListBytes.
constexpr uint32_t kList = 0x80500000, kListBytes = 0x8000;
// For example, a template offset of 0.5 becomes a vertex coordinate of 50.
constexpr float kVertexUnits = 100.0f;   // the engine's vertex scale here: hundredths

// A message handler that does nothing, so messages sent to bodies and parts have no effect.
void quiet(uint8_t*, mivora_context*) {}

// Reads three consecutive floats as a Vec.
Vec load(const uint8_t* rdram, uint32_t at) {
    return {mivora::read_f32(rdram, at), mivora::read_f32(rdram, at + 4), mivora::read_f32(rdram, at + 8)};
}

class BeamDrawingTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // The recorders live at namespace scope and keep their contents between tests, so each test
    // starts by emptying them.
    void SetUp() override {
        callsites.clear();
        hooks.clear();
        model_calls.clear();
        tb::plant(ram);
        ram.set_f32(0x8001B438, kVertexUnits);
        // Special draws: unit ribbon factors and colour blends.
        ram.set_f32(0x8001CAA8, 1.0f);
        ram.set_f32(0x8001CAAC, 1e-3f);
        for (uint32_t i = 0; i < 4; i++) ram.set_f32(0x8001B44C + 8 * i, 1.0f);
        // The visibility test: a fade of 1 outside the band, 5 wide.
        ram.set_f32(0x8001AE74, -1.0f);
        ram.set_f32(0x8001AE78, 5.0f);
        ram.set_f32(0x8001AE7C, 1.0f);
        ram.set_f32(0x8001AE80, 1.0f);
        // A scale numerator of 1 leaves the model draw's scale unchanged.
        ram.set_f32(draw_data::kScaleNumerator, 1.0f);
        ram.set_word(graphics::kCurrentContext, kContext);
        ram.set_f32(kView + CameraRecord::kForward, 1.0f);  // eye at the origin looking along x
        // Done before the objects are built, so a test's first draw starts with an empty list and
        // no render entries.
        reset_list();

        // The hierarchy is base, then body base, then the body class with id 20; parts (id 30) and
        // the marker (id 31) come straight from the base. Only the body and part classes fill a
        // message slot.
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        ClassBuilder(ram, kBodyClass).parent(kBodyBase).id(20).flags(ObjectClass::kFlagBody).instance_size(0x240)
            .slot(ObjectClass::kMessage, quiet, kFunctions).slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4);
        ClassBuilder(ram, kPartClass).parent(kBaseClass).id(30).instance_size(0x130).slot(ObjectClass::kMessage, quiet, kFunctions + 0x10);
        ClassBuilder(ram, kMarkerClass).parent(kBaseClass).id(31).instance_size(0x130);

        // The owner sits at (5, 0, 1), about five units from the eye, well inside the render
        // distance.
        owner = tb::new_body(*this, kBodyClass, {5, 0, 1}, 4.0f, {1, 1, 1});
        ram.set_f32(owner + GameObject::kRadius, 1.0f);
        ram.set_f32(owner + B::kBoundingRadius, 1.0f);
        attach(owner);
        // Two parts hang on the owner at y = +0.25 and -0.25. They supply the two attachment
        // points, so mode 1 draws two cones and mode 2 draws two strips.
        for (uint32_t i = 0; i < 2; i++) {
            parts[i] = new_object(kPartClass, owner, 18);
            attach(parts[i]);
            tb::write_attachment(ram, parts[i], owner, {0.5f, i == 0 ? 0.25f : -0.25f, 0.5f});
        }
        // The ball is two units along x from the owner and has a unit sphere; modes 2 and up
        // target it.
        ball = tb::new_body(*this, kBodyClass, {7, 0, 1}, 1.0f, {1, 1, 1});
        tb::make_sphere(ram, ball, 1.0f);
        attach(ball);
        marker = new_object(kMarkerClass, 0, 40);
        ram.set_half(marker + GameObject::kScaleDivisor, 1);
        // Besides the objects, the beam gets a render distance of 25, the value 3.0 and the two
        // parts.
        tb::create(ram, kBeam, owner, marker, 25.0f, 3.0f, {parts[0], parts[1]}, kPointList);
        // The owner starts out drawn, so a test that expects nothing has to clear the flag itself.
        set_drawn(owner, true);
    }
    void reset_list() {
        // Writes the area's size, the list base twice, its end and a zero, which leaves the write
        // cursor at kList.
        ram.set_words(DisplayListHead::kAreaSize, {kListBytes, kList, kList, kList + kListBytes, 0});
        // Resets the render-list cursor to the first entry, so entries() reads 0.
        ram.set_word(render_list::kCursorWord, render_list::kEntries);
    }
    void set_drawn(uint32_t object, bool on) {
        // Only the drawn bit is changed; the other flag bits stay as they were.
        const uint32_t f = ram.word(object + GameObject::kFlags);
        ram.set_word(object + GameObject::kFlags, on ? f | GameObject::kFlagDrawn : f & ~GameObject::kFlagDrawn);
    }
    void set_mode(int32_t mode, uint32_t body) { Call(ram).args({kBeam, static_cast<uint32_t>(mode), body}).run(func_80048DA4); }
    void draw() { Call(ram).args({kBeam, kView}).run(func_8004B420); }
    std::vector<GfxCommand> list() const { return quorix_test::read_display_list(ram, kList, ram.word(DisplayListHead::kWriteCursor)); }
    // Counts the render entries added since the last reset, from how far the cursor has moved.
    uint32_t entries() const { return (ram.word(render_list::kCursorWord) - render_list::kEntries) / RenderEntry::kSize; }
    uint32_t vertex_buffer() const {
        const uint32_t segment = ram.word(kBeam + G::kHullVertexBuffer);
        // The stored value is a segment address, and its low 24 bits are an offset from the
        // segment 1 base; 0x01000040 gives base + 0x40.
        return ram.word(graphics::kSegment1Base) + (segment & 0xFFFFFF);
    }
    // A vertex is 16 bytes and starts with three int16 coordinates.
    std::array<int16_t, 3> position(uint32_t vertex) const {
        return {static_cast<int16_t>(ram.half(vertex)), static_cast<int16_t>(ram.half(vertex + 2)), static_cast<int16_t>(ram.half(vertex + 4))};
    }
    void vec(uint32_t at, const Vec& v) {
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 4 * k, v[k]);
    }

    uint32_t owner = 0, ball = 0, marker = 0;
    uint32_t parts[2] = {};
};

TEST_F(BeamDrawingTest, AnUndrawnOrCulledBeamAppendsNothing) {
    set_drawn(owner, false);
    draw();
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(entries(), 0u);
    // Drawn but beyond the 25-unit render distance.
    set_drawn(owner, true);
    // Forty units out, the owner lies beyond the 25-unit distance given to tb::create.
    vec(owner + GameObject::kWorldPosition, {40, 0, 1});
    draw();
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(callsites.empty());
}

TEST_F(BeamDrawingTest, ModeZeroWithoutAnArcAppendsOnlyTheEndCommand) {
    // A configuration other than zero, which lets the test see that drawing clears it.
    ram.set_word(DisplayListHead::kRenderStateCache, 0x12010101);
    draw();
    EXPECT_EQ(quorix_test::display_list_diff({{0xDF000000, 0}}, list()), "");
    EXPECT_EQ(ram.word(DisplayListHead::kRenderStateCache), 0u) << "reset to {0, 0, 0, 0} and left";
    EXPECT_EQ(entries(), 0u);
    EXPECT_TRUE(callsites.empty());
}

TEST_F(BeamDrawingTest, ModeOneDrawsAConeAtEachPointAndOneRenderEntry) {
    set_mode(1, 0);
    draw();
    const std::vector<GfxCommand> commands = list();
    // Per cone: its translation, six set-up words, three triangle pairs, the pop.
    ASSERT_EQ(commands.size(), 2u * 11 + 1);
    // Space is taken downward from here, 64 bytes of matrix below 96 bytes of vertices (6 × 16)
    // per cone. Cone 0 has its vertices at top - 96 and its matrix at top - 160; cone 1 has them
    // at top - 256 and top - 320.
    const uint32_t top = kList + kListBytes;
    for (uint32_t c = 0; c < 2; c++) {
        const uint32_t vertices = top - 96 - (96 + 64) * c, matrix = vertices - 64;
        std::vector<GfxCommand> expected = {{0xDA380002, matrix},     {0xE7000000, 0}, {0xD9FFFFFF, 0x00200004}, {0xD9FDF9FF, 0},
                                            {0xFCFFFFFF, 0xFFFE7838}, {0xD7000000, 0}, {0x0100600C, vertices}};
        for (uint32_t m = 0; m < 6; m += 2) {
            // Each index lands in its own byte, doubled: the triangle {0, 1, 2} packs to 0x204.
            auto packed = [](const std::array<int32_t, 3>& t) {
                return static_cast<uint32_t>(t[0]) << 17 | static_cast<uint32_t>(t[1]) << 9 | static_cast<uint32_t>(t[2]) << 1;
            };
            expected.push_back({0x06000000 | packed(tb::kConeTriangles[m]), packed(tb::kConeTriangles[m + 1])});
        }
        expected.push_back({0xD8380002, 0x40});
        // Cone c fills commands 11c to 11c + 10.
        const std::vector<GfxCommand> cone(commands.begin() + 11 * c, commands.begin() + 11 * (c + 1));
        EXPECT_EQ(quorix_test::display_list_diff(expected, cone), "") << c;
        // The vertices relative to the first: the template stretched to the cone's length and
        // radii, hung on the part; near ring and far ring colours.
        const Vec q0 = {tb::kConeTemplate[0][0] * tb::kConeLength, tb::kConeTemplate[0][1] * tb::kStripWidth,
                        tb::kConeTemplate[0][2] * tb::kStripWidth};
        for (uint32_t j = 0; j < 6; j++) {
            // Vertices 0 to 2 form the near ring at the strip width, and vertices 3 to 5 form the
            // far ring at the far radius; the colour words tell the two rings apart.
            const float s = j < 3 ? tb::kStripWidth : tb::kConeFarRadius;
            const Vec q = {tb::kConeTemplate[j][0] * tb::kConeLength, tb::kConeTemplate[j][1] * s, tb::kConeTemplate[j][2] * s};
            const uint32_t v = vertices + 16 * j;
            for (uint32_t k = 0; k < 3; k++) {
                // Truncated after the point went through the world frame and back: within a unit.
                EXPECT_NEAR(static_cast<int16_t>(ram.half(v + 2 * k)), (q[k] - q0[k]) * kVertexUnits, 1.01f) << c << " " << j << " " << k;
            }
            EXPECT_EQ(ram.word(v + 12), j < 3 ? 0xFFFF8080u : 0xFFFF8000u);
        }
    }
    EXPECT_EQ(commands.back(), (GfxCommand{0xDF000000, 0}));
    ASSERT_EQ(entries(), 1u);
    EXPECT_EQ(ram.word(render_list::kEntries + RenderEntry::kDisplayList), kList);
    // The entry's mode is the configuration that a request for (0x22, 1, 1) leaves, as the
    // layer-rule test shows.
    EXPECT_EQ(ram.word(render_list::kEntries + RenderEntry::kMode), 0x22010104u);
    EXPECT_EQ(ram.byte(render_list::kEntries + RenderEntry::kAlpha), 255);
    EXPECT_EQ(callsites, (std::vector<uint32_t>{function_address::load_translation_mtx, 0x8004AEC4, function_address::load_translation_mtx,
                                                0x8004AEC4, function_address::add_render_entry, 0x8004B890}));
}

TEST_F(BeamDrawingTest, TheHullUnfoldsFromTheBeamsSideAndWobblesAfterwards) {
    // Without attachment points the frame's first axis is straight down.
    tb::create(ram, kBeam + 0x200, owner, marker, 25.0f, 3.0f, {}, kPointList);
    Call(ram).args({kBeam + 0x200, 2, ball}).run(func_80048DA4);
    const uint32_t beam = kBeam + 0x200;
    const uint32_t buffer = ram.word(graphics::kSegment1Base) + (ram.word(beam + G::kHullVertexBuffer) & 0xFFFFFF);
    // Saved so that setting game time to this plus the unfold time gives full progress.
    const float rebuilt = ram.f32(beam + G::kRebuildTime);
    auto hull = [&] { Call(ram).args({beam, kView, ball + GameObject::kWorldPosition, ball + GameObject::kWorldRotation}).run(func_8004A4F0); };
    hull();
    EXPECT_EQ(ram.word(beam + G::kUploads), 1u);
    EXPECT_EQ(ram.word(beam + G::kFullFrames), 0u);
    const int32_t n = static_cast<int32_t>(ram.word(beam + G::kHullVertexCount));
    for (int32_t i = 0; i < n; i++) {
        // Progress 0: every vertex on the first axis at its radius (1), in sixteenths.
        const std::array<int16_t, 3> p = position(buffer + 16u * static_cast<uint32_t>(i));
        EXPECT_EQ(p[0], 0) << i;
        EXPECT_EQ(p[1], 0) << i;
        EXPECT_NEAR(p[2], -16, 1) << i;
    }
    // The model matrix then the wobble scale, the configuration, the call of the hull's list.
    const std::vector<GfxCommand> commands = list();
    // The two matrices are taken downward from the top: the model matrix at top - 128 and the
    // wobble scale at top - 64.
    const uint32_t matrices = kList + kListBytes - 128;
    EXPECT_EQ(quorix_test::display_list_diff({{0xDA380003, matrices}, {0xDA380001, matrices + 64}, {0xDE000000, ram.word(beam + G::kHullDisplayList)}},
                                             commands),
              "");
    EXPECT_EQ(ram.word(DisplayListHead::kRenderStateCache), 0x22010104u);
    EXPECT_EQ(hooks, (std::vector<std::string>{"enter " + std::to_string(function_address::func_8004A4F0), "begin 2 " + std::to_string(beam), "end 2"}));
    // The light record: the hull colour (FF FF 80) through 0.5 and 1, the view's forward x 100.
    const uint32_t light = ram.word(graphics::kSegment1Base) + (ram.word(beam + G::kHullLight) & 0xFFFFFF);
    const std::vector<uint8_t> bytes = ram.bytes(light, 24);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{127, 127, 64, 0, 127, 127, 64, 0, 255, 255, 128, 0, 255, 255, 128, 0, 100, 0, 0, 0, 0, 0, 0, 0}));

    // Full progress on two frames, then the buffer is left alone.
    ram.set_f32(beam_data::kGameTime, rebuilt + tb::kUnfoldTime);
    hull();
    hull();
    // After three calls there are two uploads and two full frames, which is the count at which the
    // buffer stops being rewritten.
    EXPECT_EQ(ram.word(beam + G::kUploads), 2u);
    EXPECT_EQ(ram.word(beam + G::kFullFrames), 2u);
    const std::vector<Vec> ico = tb::sphere_template();
    for (uint32_t i = 0; i < 12; i++) {
        const std::array<int16_t, 3> p = position(buffer + 16 * i);
        for (uint32_t k = 0; k < 3; k++) EXPECT_NEAR(p[k], ico[i][k] * tb::kVertexScale, 1.0f) << i << " " << k;
    }
    // A sentinel word: if it survives the next call, that call did not rewrite the buffer.
    ram.set_word(buffer, 0x12345678);
    hull();
    EXPECT_EQ(ram.word(buffer), 0x12345678u);
}

TEST_F(BeamDrawingTest, AStillHullIsUploadedTwiceAtTheStillProgressWithoutWobble) {
    set_mode(2, ball);
    ram.set_word(kBeam + G::kStill, 1);
    const uint32_t buffer = vertex_buffer();
    auto hull = [&] {
        // Resetting each frame makes list().size() count only that frame's commands, here the
        // model matrix and the call.
        reset_list();
        Call(ram).args({kBeam, kView, ball + GameObject::kWorldPosition, ball + GameObject::kWorldRotation}).run(func_8004A4F0);
    };
    for (uint32_t frame = 1; frame <= 3; frame++) {
        ram.set_word(buffer, 0x12345678);
        hull();
        // Frames 1 and 2 upload, and frame 3 leaves the sentinel in place.
        EXPECT_EQ(ram.word(kBeam + G::kUploads), std::min(frame, 2u)) << frame;
        EXPECT_EQ(ram.word(buffer) == 0x12345678u, frame == 3) << frame;
        EXPECT_EQ(list().size(), 2u) << "no wobble";
    }
}

TEST_F(BeamDrawingTest, FromModeTwoEachPointDrawsAWavyStripToTheBody) {
    set_mode(2, ball);
    ram.set_word(kBeam + G::kStill, 1);
    draw();
    // Each strip's ten points start at the point and end at the body.
    const std::vector<GfxCommand> commands = list();
    int strips = 0;
    // Each strip opens with one translation matrix command, so the count equals the number of
    // attachment points.
    for (const GfxCommand& c : commands) strips += c.w0 == 0xDA380002 ? 1 : 0;
    EXPECT_EQ(strips, 2);
    // The first pair is the hull draw's call site, and the last pair is the render entry's.
    EXPECT_EQ(callsites[0], function_address::func_8004A4F0);
    EXPECT_EQ(callsites[1], 0x8004B67C);
    EXPECT_EQ(callsites[callsites.size() - 2], function_address::add_render_entry);
    EXPECT_EQ(callsites.back(), 0x8004B890u);
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(commands.back(), (GfxCommand{0xDF000000, 0}));
}

TEST_F(BeamDrawingTest, TheArcIsTheStripTheRibbonDrawOfItsPointsGives) {
    vec(ram.word(kBeam + G::kArcPoints), {5, 0, 1});
    vec(ram.word(kBeam + G::kArcPoints) + 12, {6, 0, 2});
    vec(ram.word(kBeam + G::kArcPoints) + 24, {7, 0, 1});
    ram.set_word(kBeam + G::kArcPointCount, 3);
    Call(ram).args({kBeam, kView}).run(func_80049934);
    const std::vector<GfxCommand> arc = list();
    // Keeps the top 0x200 bytes as well, so the matrices and vertices are compared along with the
    // commands.
    const std::vector<uint8_t> area = ram.bytes(kList + kListBytes - 0x200, 0x200);
    reset_list();
    // The same three points drawn directly by the ribbon draw, with width 0.3 and the arc's
    // colours; matching output shows the arc adds nothing to it.
    Call(ram).args({kView, 3, ram.word(kBeam + G::kArcPoints), f32_bits(0.3f), tb::kArcStartColour, f32_bits(tb::kArcOnlyEndWidth),
                    tb::kArcEndColour})
        .run(func_8006F4A4);
    EXPECT_EQ(quorix_test::display_list_diff(list(), arc), "");
    EXPECT_EQ(ram.bytes(kList + kListBytes - 0x200, 0x200), area);
    EXPECT_FALSE(arc.empty());
}

TEST_F(BeamDrawingTest, TheMarkerStandsOnTheHitSurfaceFacingAwayFromTheOwner) {
    const uint32_t points = ram.word(kBeam + G::kArcPoints);
    struct Case {
        Vec end, normal;
        Vec p, a, b;
    };
    // The owner at (5, 0, 1). Ending ahead on the floor: b runs along the floor away from the
    // owner. Ending on a wall that faces the owner head-on: n x d vanishes, so d is lifted first.
    const Case cases[] = {
        {{8, 0, 0}, {0, 0, 1}, {8, 0, 0.1f}, {0, 1, 0}, {1, 0, 0}},
        {{8, 0, 1}, {-1, 0, 0}, {7.9f, 0, 1}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        model_calls.clear();
        callsites.clear();
        // A non-zero hit body is what makes the marker get drawn.
        ram.set_word(kBeam + G::kArcHitBody, ball);
        vec(kBeam + G::kArcHitNormal, c.normal);
        vec(points, {5, 0, 1});
        vec(points + 12, c.end);
        // A two-point arc, so its second point is the end where the marker stands.
        ram.set_word(kBeam + G::kArcPointCount, 2);
        // The fade of 0.5 reaches the model draw unchanged, as fade_bits shows.
        Call(ram).args({kBeam, kView, f32_bits(0.5f)}).run(func_800499B0);
        ASSERT_EQ(model_calls.size(), 1u);
        const ModelCall& m = model_calls[0];
        EXPECT_EQ(m.model, marker);
        for (uint32_t k = 0; k < 3; k++) {
            EXPECT_NEAR(m.p[k], c.p[k], 1e-5f) << k;
            // The rotation's rows: b, a, n.
            EXPECT_NEAR(m.r[k], c.b[k], 1e-5f) << k;
            EXPECT_NEAR(m.r[3 + k], c.a[k], 1e-5f) << k;
            EXPECT_NEAR(m.r[6 + k], c.normal[k], 1e-5f) << k;
        }
        // The extra argument is always zero here.
        EXPECT_EQ(m.extra, 0u);
        EXPECT_EQ(m.scale_bits, f32_bits(tb::kMarkerScale));
        EXPECT_EQ(m.fade_bits, f32_bits(0.5f));
        EXPECT_EQ(callsites, (std::vector<uint32_t>{function_address::func_8001ECEC, 0x80049B6C}));
    }
    // No hit: no marker.
    model_calls.clear();
    // With no hit body, the same call makes no model draw.
    ram.set_word(kBeam + G::kArcHitBody, 0);
    Call(ram).args({kBeam, kView, f32_bits(0.5f)}).run(func_800499B0);
    EXPECT_TRUE(model_calls.empty());
}

TEST_F(BeamDrawingTest, ConfigurationRequestsFollowTheLayerRule) {
    // The layer a configuration's bytes give.
    struct Layer {
        uint32_t mode, b1, b2, layer;
    };
    const Layer layers[] = {{0x12, 1, 5, 7}, {0x22, 2, 3, 5}, {0x12, 1, 4, 6}, {0x22, 1, 1, 4}, {0x21, 2, 2, 4}, {0x12, 1, 2, 3},
                            {0x12, 2, 1, 2}, {0x12, 1, 1, 1}, {0x11, 0, 0, 0}, {0x32, 2, 2, 3}};
    for (const Layer& l : layers) {
        // The word is built as mode << 24 | b1 << 16 | b2 << 8, with a low byte of zero; for
        // example (0x12, 1, 5) gives 0x12010500, layer 7.
        EXPECT_EQ(render_mode::layer_of(l.mode << 24 | l.b1 << 16 | l.b2 << 8), l.layer) << std::hex << l.mode << " " << l.b1 << " " << l.b2;
    }
    // A request keeps a current configuration with the same low nibble and layer.
    struct Request {
        uint32_t current, after;
    };
    // Zero and 0x12010101 (low nibble 1) are replaced by 0x22010104, while 0x12030204 and
    // 0x32000004 are kept.
    const Request requests[] = {{0, 0x22010104}, {0x22010104, 0x22010104}, {0x12030204, 0x12030204}, {0x12010101, 0x22010104},
                                {0x21010104, 0x22010104}, {0x32000004, 0x32000004}};
    for (const Request& r : requests) {
        ram.set_word(DisplayListHead::kRenderStateCache, r.current);
        request_beam_configuration(ram, 0x22, 1, 1);
        EXPECT_EQ(ram.word(DisplayListHead::kRenderStateCache), r.after) << std::hex << r.current;
    }
}

TEST_F(BeamDrawingTest, WavesDisplacePointsAlongTheirOffsets) {
    const uint32_t waves = 0x80752000, origin = 0x80752100, pts = 0x80752200;
    // A single wave along x, with no time term and an amplitude of 0.5.
    vec(waves, {1, 0, 0});
    ram.set_f32(waves + BeamWave::kSpatial, 1.0f);
    ram.set_f32(waves + BeamWave::kTimeFactor, 0.0f);
    ram.set_f32(waves + BeamWave::kAmplitude, 0.5f);
    vec(origin, {1, 1, 1});
    vec(pts, {1, 1, 1});
    // This point is offset from the origin by pi/2 along x, so the sine term is 1.
    vec(pts + 12, {1 + quorix_test::game_data::kHalfPi, 1, 1});
    // The arguments are the wave count 1, the waves, the origin, the point count 2 and the points.
    Call(ram).args({1, waves, origin, 2, pts}).run(func_80049BA8);
    EXPECT_EQ(load(ram, pts), (Vec{1, 1, 1})) << "at the origin nothing moves";
    const Vec moved = load(ram, pts + 12);
    // 1 + 1.5708 × 1.5 gives about 3.356.
    EXPECT_NEAR(moved[0], 1 + quorix_test::game_data::kHalfPi * 1.5f, 1e-4f) << "offset x (1 + 0.5 sin(pi/2))";
    EXPECT_EQ(moved[1], 1.0f);
}

} // namespace
