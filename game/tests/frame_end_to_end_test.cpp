// The frame end to end: a synthetic cartridge with two texture blocks (one compressed), a static
// and a scrolling material and a two-submodel model, read through the real cartridge DMA; a world
// with a sky slot and three objects whose models the real builder made, driven by the real frame
// driver for four frames. Frame 4's list is compared word by word from the preamble to its end,
// with the scrolling material's segment-1 list rebuilt from the animation. Passes of other
// subsystems (activation, prompt, music, timelines, effects, solver, sounds, camera tick, HUD,
// room tree) and the presentation hooks are recorders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mivora/rom.h"
#include "quorix_game/camera.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/display_list.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_graphics.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/game_streams.h"
#include "tessaline/ultra.h"

namespace {
// Each recorder appends its own name here; the tests clear it just before the frame they inspect
// and then count entries, such as how often func_8009A264 ran.
std::vector<std::string> trace;
}
// Defines a stub under the exact name and signature of a game function. The stub only records that
// it was called.
#define RECORDER(name) \
    extern "C" void name(uint8_t*, mivora_context*) { trace.push_back(#name); }
RECORDER(func_8009A264)
RECORDER(func_8007B7A0)
RECORDER(func_8009099C)
RECORDER(func_80071120)
RECORDER(func_8008F690)
RECORDER(func_800914DC)
RECORDER(func_80075ABC)
RECORDER(func_8007125C)
RECORDER(func_80091F54)
RECORDER(func_8002526C)
RECORDER(func_80091C98)
RECORDER(quorix_presentation_frame_begin)
RECORDER(quorix_presentation_task_submitted)
RECORDER(quorix_presentation_render_entry)
RECORDER(quorix_presentation_sky_rows)
RECORDER(quorix_presentation_sky_uv)
RECORDER(quorix_presentation_sky_end)
RECORDER(quorix_presentation_camera_matrices)
RECORDER(quorix_graphics_camera_begin)
RECORDER(quorix_graphics_camera_end)
extern "C" void quorix_presentation_enter_call(mivora_context*, uint32_t) {}
// Takes no context and does nothing, so the frame gets through the background step without side
// effects.
extern "C" void quorix_presentation_background_begin(uint8_t*) {}
// Leaves 0 in r2, the result register, so every caller sees a zero result.
extern "C" void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
// Writes 1 to the word whose address the caller passed in r7.
extern "C" void func_8009C5C8(uint8_t* rdram, mivora_context* ctx) { mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r7), 1); }
// Stores the value passed in r5 at the address passed in r6.
extern "C" void func_8009C6D8(uint8_t* rdram, mivora_context* ctx) {
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r6), static_cast<uint32_t>(ctx->r5));
}
// The camera tick ends a cut, as the camera's own tick does.
extern "C" void func_8003AA04(uint8_t* rdram, mivora_context* ctx) {
    // Recording the call lets a test see that the camera tick ran within the frame.
    trace.push_back("func_8003AA04");
    // r4 holds the camera record's address. Clearing its request flag means a cut set by a test
    // lasts for only one frame.
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r4) + quorix::game::CameraRecord::kRequestFlag, 0);
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
using quorix_test::GfxCommand;
using quorix_test::MaterialHeader;
using quorix_test::ModelBlock;
using quorix_test::TextureHeader;

// These are offsets into the cartridge image. cart() turns them into the addresses that the
// texture table and dma_read take.
constexpr uint32_t kTextureAreaRom = 0xB0460, kTableRom = 0x90000, kMaterialsRom = 0xC0000, kModelRom = 0xC1000;
// Segment 1 is the base for the scrolling material's rebuilt list. The scratch area is where
// reference() lets command writers run.
constexpr uint32_t kLevelTable = 0x80420000, kSegment1 = 0x80440000, kScratch = 0x80450000;
// These are RAM addresses where the class's slot functions are placed, and where their entries are
// kept.
constexpr uint32_t kClass = 0x80430000, kDrawAt = 0x80410000, kMaterialAt = 0x80410010, kMessageAt = 0x80410020;
// The model block is DMA'd here once. Each object's draw entries go at kSubmodels plus 0x100 times
// its id.
constexpr uint32_t kModelBlock = 0x80460000, kSubmodels = 0x80470000;
constexpr uint32_t kCommandQueue = 0x80017E90;
// For example, cart(kTableRom) = 0xB0000000 + 0x90000 = 0xB0090000.
uint32_t cart(uint32_t rom) { return 0xB0000000u + rom; }

// The objects' draw: one entry per submodel, keyed by the object's id, with its own matrix.
void draw(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t object = static_cast<uint32_t>(ctx->r4);
    // The count and entries come from build_model_gfx, with one entry per submodel.
    const int32_t count = read_s32(rdram, object + GameObject::kDrawEntryCount);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t part = read_u32(rdram, object + GameObject::kDrawEntries) + DrawEntry::kSize * static_cast<uint32_t>(i);
        // Passes the submodel's list, the matrix at object+0x200, the id as a float key and the
        // entry's flags. For id 2 the key is f32_bits(2.0f) = 0x40000000. The expected list in the
        // first test shows entries drawn grouped by submodel.
        call_with_stack(rdram, ctx, add_render_entry,
                        {read_u32(rdram, part + DrawEntry::kDisplayList), object + 0x200, 0,
                         f32_bits(static_cast<float>(read_s32(rdram, object + GameObject::kId))),
                         read_u32(rdram, part + DrawEntry::kRenderFlags), 0xFF});
    }
}
// Used as the message slot, so messages sent to these objects have no effect.
void ignore(uint8_t*, mivora_context*) {}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears calls left by a previous test, since trace is shared by the whole process.
        trace.clear();
        quorix_test::game_data::plant_all(fixture.ram);
        ConsoleRam& r = ram();
        // The DMA queue has to exist before adjust_texture_table and dma_read run further down.
        osCreateMesgQueue(r, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        r.set_word(kLevelRequestWord, 0xFFFFFFFF);
        r.set_word(graphics::kFramebuffer0Word, memory_map::kFramebuffer0);
        r.set_word(graphics::kFramebuffer1Word, memory_map::kFramebuffer1);
        r.set_word(graphics::kDepthBufferWord, memory_map::kDepthBuffer);
        r.set_word(boot::kSchedulerCommandQueueWord, kCommandQueue);
        // The scheduler's command queue gets fixed contents, and its address is stored in the word
        // above.
        r.set_words(kCommandQueue, {0, 0, 0, 0, 8, 0x80017EA8});
        plant_constants();
        // Installs the ROM image, which every cartridge read below depends on.
        build_cartridge();

        // Level data: the texture address table, the level texture table, segment 1.
        r.set_word(texture_words::kAddressCount, 2);
        r.set_word(texture_words::kAddressTableRom, cart(kTableRom));
        // Runs on the two-entry address table at kTableRom, which build_cartridge filled with the
        // offsets 0x100 and 0x800.
        Call(r).run(adjust_texture_table);
        r.set_word(texture_words::kLevelTable, kLevelTable);
        r.set_word(texture_words::kLevelTableCount, 3);
        // Three 16-byte entries. The first points at the static material record and the second at
        // the scrolling one at +0x40. The third holds the colour 0x00336699, and the frame draws
        // it as the sky rectangle (0x33, 0x66, 0x99).
        r.set_words(kLevelTable, {cart(kMaterialsRom), 0, 0, 0, cart(kMaterialsRom + 0x40), 0, 0, 0, 0x00336699, 0, 0, 0});
        // With 24 bytes already used, the scrolling list is placed at segment-1 offset 24. That
        // gives the 0x01000018 and kSegment1 + 24 checked in the first test.
        r.set_word(graphics::kSegment1BytesUsed, 24);
        const uint32_t world = fixture.world;
        r.set_word(world + world::kSegmentPerContext, kSegment1);
        // Both contexts get the same segment base, so it does not matter which context frame 4
        // lands on.
        r.set_word(world + world::kSegmentPerContext + 4, kSegment1);
        // Index 2 selects the third level-table entry, which holds the colour.
        r.set_word(world + GameWorld::kSkyIndex, 2);
        // This word reappears unchanged as the second word of the DC08090A command in the expected
        // list.
        r.set_word(world + GameWorld::kLightRecord, 0x01000000);
        r.set_word(world + GameWorld::kRoomTree, 0);

        // Three objects with the model block built into each.
        quorix_test::ClassBuilder(r, kClass).id(9).instance_size(0x300)
            .slot(ObjectClass::kDraw, draw, kDrawAt)
            .slot(ObjectClass::kMaterialCommand, func_80086310, kMaterialAt)
            .slot(ObjectClass::kMessage, ignore, kMessageAt);
        // Read once. Each object builds its own display lists from this shared block.
        Call(r).args({cart(kModelRom), kModelBlock, model_bytes}).run(dma_read);
        for (int32_t id = 1; id <= 3; id++) {
            const uint32_t object = fixture.new_object(kClass, 0, id);
            // For example, the entries for id 2 start at 0x80470200, so no two objects' entries
            // overlap.
            r.set_word(object + GameObject::kDrawEntries, kSubmodels + 0x100 * static_cast<uint32_t>(id));
            Call(r).args({object, model_bytes, kModelBlock, 0}).run(build_model_gfx);
            fixture.attach(object);
            objects.push_back(object);
        }
        Call(r).run(reset_texture_table);
        // Runs after every object is attached, which is the state the frame driver then starts
        // from.
        Call(r).run(func_80046B40);
        // The clock must be marked running, or frame() would not advance game time.
        write_s32(r, FrameClock::kAddress + FrameClock::kRunning, 1);
    }
    void plant_constants() {
        ConsoleRam& r = ram();
        // The same scheme parameters encode the packed texture block in build_cartridge. If the
        // two differ, decompression no longer matches.
        quorix_test::LzScheme{3, 4, 0x0F}.place(r, LzParams::kTable);
        // Handler slot 0 copies and slot 1 decompresses. Each is placed as a callable function at
        // its own address.
        r.set_word(texture_words::kHandlerTable, quorix_test::place_function(0x80410100, texture_handler_copy));
        r.set_word(texture_words::kHandlerTable + 4, quorix_test::place_function(0x80410108, texture_handler_decompress));
        // Fills 21*8 bytes in a fixed pattern; for example byte 5 is 35 & 0x1F = 3. The rebuilt
        // segment-1 list and the references are deterministic as a result.
        for (uint32_t i = 0; i < 21 * 8; i++) r.set_byte(material_data::kCombiners + i, static_cast<uint8_t>(i * 7 & 0x1F));
        r.set_f32(material_data::kTileScale1, 1.0f / 1024.0f);
        r.set_f32(material_data::kTileScale2, 4.0f);
        r.set_f32(material_data::kScrollModulusS, 1.0f);
        r.set_f32(material_data::kScrollModulusT, 1.0f);
        r.set_f32(material_data::kTextureScale, 1.0f / 1024.0f);
        for (int i = 0; i < 4; i++) {
            // With scale 0.5 and modulus 1, a scroll offset is frac(0.5 * t), which is the value
            // the first test expects.
            r.set_f32(material_data::kScrollScale[i], 0.5f);
            r.set_f32(material_data::kScrollModulus[i], 1.0f);
        }
        r.set_f32(model_data::kNoOverride, -1.0f);
        r.set_f32(frame_data::kUpdateMinStep, 0.001f);
        // 57.29578 is degrees per radian. The first test hands guPerspective 0.8 * 57.29578 to
        // match the camera's field of view.
        r.set_f32(camera_data::kFovDegrees, 57.29578f);
        r.set_f32(camera_data::kDepthScale, 1.0f);
        r.set_f32(camera_data::kPerspectiveScale, 1.0f);
        r.set_f32(camera_data::kLightDirectionScale, 100.0f);
        const uint32_t camera = CameraRecord::kAddress;
        const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (uint32_t row = 0; row < 3; row++)
            for (uint32_t k = 0; k < 3; k++) r.set_f32(camera + CameraRecord::kForward + 12 * row + 4 * k, axes[row][k]);
        r.set_f32(camera + CameraRecord::kFieldOfView, 0.8f);
        r.set_f32(camera + CameraRecord::kAspect, 1.25f);
        r.set_f32(camera + CameraRecord::kNear, 2.0f);
        r.set_f32(camera + CameraRecord::kFar, 500.0f);
        // Only the third component, at +8, is set, so the light direction is along that axis.
        r.set_f32(camera_data::kLightDirection + 8, 1.0f);
    }
    void build_cartridge() {
        const TextureHeader h{32, 16, 2, 0, 64, 1024, 0};
        std::vector<uint8_t> plain(1024), packed(1024);
        for (size_t i = 0; i < plain.size(); i++) {
            plain[i] = static_cast<uint8_t>(i * 13);
            // Every run of 64 bytes holds one value, for example bytes 64..127 are all 3, so the
            // LZ encoder has repeats to work with.
            packed[i] = static_cast<uint8_t>((i / 64) * 3);
        }
        image.put_bytes(kTextureAreaRom + 0x100, quorix_test::texture_block(h, 0, 0, plain));
        image.put_bytes(kTextureAreaRom + 0x800,
                        quorix_test::texture_block(h, 1, 0, quorix_test::lz_encode(packed, quorix_test::LzScheme{3, 4, 0x0F})));
        image.put_u32(kTableRom, 0x100).put_u32(kTableRom + 4, 0x800);
        // The second record differs in its mode and in scroll_s0 = 1. That makes it the scrolling
        // material whose list is rebuilt every frame.
        image.put_bytes(kMaterialsRom, quorix_test::material_record({.mode = 0x11010101, .scale_s = 1024, .scale_t = 1024}, {0}));
        image.put_bytes(kMaterialsRom + 0x40, quorix_test::material_record(
                                                  {.mode = 0x21010406, .scale_s = 1024, .scale_t = 1024, .scroll_s0 = 1}, {1}));
        ModelBlock model;
        model.radius(3.0f).position(0, 0, 0).position(10, 0, 0).position(0, 10, 0);
        model.vertex(0, 0, 0xFFFF, 255, 0, 0).vertex(1, 0, 0xFFFF, 0, 255, 0).vertex(2, 0, 0xFFFF, 0, 0, 255).commands(16);
        // Two submodels use materials 0 and 1 over the same three vertices, wound in opposite
        // orders.
        model.submodel(3.0f, 0, 0, 0, 1).material(0).vertices(3, 0).triangles({ModelBlock::triangle(0, 1, 2)});
        model.material(1).vertices(3, 0).triangles({ModelBlock::triangle(2, 1, 0)}).end();
        const auto bytes = model.bytes();
        // Kept for dma_read and build_model_gfx in SetUp, which both need the block's length.
        model_bytes = static_cast<uint32_t>(bytes.size());
        image.put_bytes(kModelRom, bytes);
        // Copies the finished image so that cartridge DMA reads see it.
        mivora::set_rom_contents(std::vector<uint8_t>(image.bytes()));
    }
    ConsoleRam& ram() { return fixture.ram; }
    // One frame as the game thread runs it: context switch, clock, frame driver.
    void frame() {
        // The order matches the game thread: context switch first, then the clock step with
        // argument 2, then the frame driver on the current world.
        Call(ram()).run(func_80046CBC);
        Call(ram()).args({FrameClock::kAddress, 2}).run(func_80037E60);
        Call(ram()).args({world::kCurrentWorldWord}).run(func_8007F22C);
    }
    // What a command writer appends for these arguments, written on a scratch area (the head,
    // the render-state cache and the context's list start put back).
    std::vector<GfxCommand> reference(mivora_func_t* f, std::initializer_list<uint32_t> args) {
        ConsoleRam& r = ram();
        const uint32_t context = r.word(graphics::kCurrentContext);
        // Saves the 20-byte head area and the context's list start, because running the writer
        // moves both.
        const auto saved = r.bytes(DisplayListHead::kAreaSize, 20);
        const uint32_t list_start = r.word(context + GraphicsContext::kListStart);
        r.set_word(DisplayListHead::kWriteCursor, kScratch);
        // Matrices go 0x1000 past the commands so the two cannot overwrite each other inside the
        // scratch area.
        r.set_word(DisplayListHead::kMatrixCursor, kScratch + 0x1000);
        Call(r).args(args).run(f);
        auto out = quorix_test::read_display_list(r, kScratch, r.word(DisplayListHead::kWriteCursor));
        // Restoring the state leaves the real frame's list and cursors as they were before the
        // reference was taken.
        r.set_bytes(DisplayListHead::kAreaSize, saved);
        r.set_word(context + GraphicsContext::kListStart, list_start);
        return out;
    }

    quorix_test::WorldFixture fixture;
    quorix_test::CartridgeImage image;
    uint32_t model_bytes = 0;
    std::vector<uint32_t> objects;
};

TEST_F(EndToEnd, FourFramesOfASceneWordByWord) {
    ConsoleRam& r = ram();
    // Three frames first, so that frame 4 is a steady-state frame. t3 is needed because frame 4
    // builds its scroll from the time frame 3 reached.
    for (int i = 0; i < 3; i++) frame();
    const float t3 = r.f32(FrameClock::kAddress + FrameClock::kGameTime);
    trace.clear();
    frame();
    const float t4 = r.f32(FrameClock::kAddress + FrameClock::kGameTime);
    // Clearing trace before frame 4 means this count covers only that frame.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "func_8009A264"), 1);
    EXPECT_EQ(r.f32(fixture.world + GameWorld::kLastStepTime), t4);

    const uint32_t context = r.word(graphics::kCurrentContext);
    const uint32_t task = context + GraphicsContext::kTask + SchedulerTask::kTask;
    const uint32_t start = r.word(task + OSTaskRecord::kDataPtr);
    // The submitted task's data pointer and size bound exactly the list frame 4 handed over.
    const auto list = quorix_test::read_display_list(r, start, start + r.word(task + OSTaskRecord::kDataSize));

    std::vector<GfxCommand> expected = reference(func_80046D58, {});
    // The physical address is the kSEG0 address with its top three bits masked.
    EXPECT_EQ(expected.at(1), (GfxCommand{0xDB060004, kSegment1 & 0x1FFFFFFF}));
    const auto append = [&](const std::vector<GfxCommand>& more) { expected.insert(expected.end(), more.begin(), more.end()); };
    // Projection (the normalisation from a reference perspective of the same lens) and light.
    const uint32_t reference_matrix = 0x80451000, reference_norm = 0x80451100;
    // The arguments are fovy in degrees, aspect, near, far and scale, with the same values as the
    // camera record. Only the normalisation half written at reference_norm is used.
    Call(r).args({reference_matrix, reference_norm, f32_bits(0.8f * 57.29578f), f32_bits(1.25f), f32_bits(2.0f), f32_bits(500.0f),
                  f32_bits(1.0f)}).run(guPerspective);
    append({{0xDB0E0000, r.half(reference_norm)}, {0xDA380007, context + 0x18}, {0xDA380005, context + 0x58},
            {0xDA380003, context + 0x98}, {0xDB020000, 0x18}, {0xDC08060A, 0x01000008}, {0xDC08090A, 0x01000000}});
    append(reference(clear_depth_buffer, {}));
    append({{0xE7000000, 0}, {0xFA000000, 0xFF}});
    // The rectangle is filled with the sky colour from the third level-table entry.
    append(reference(draw_rectangle, {0x33, 0x66, 0x99, 255, 18, 14, 301, 225}));
    const auto part = [&](uint32_t object, uint32_t i) {
        // Reads the display list of submodel i of the given object.
        return r.word(r.word(object + GameObject::kDrawEntries) + DrawEntry::kSize * i + DrawEntry::kDisplayList);
    };
    const uint32_t o1 = objects[0], o2 = objects[1], o3 = objects[2];
    // Submodel 0 is drawn for objects 1, 2, 3, then submodel 1 for 3, 2, 1. Only the first entry
    // of each group carries the material setup. Object 3's second entry follows its first, so no
    // new matrix command comes before it.
    append({{0xDA380003, o1 + 0x200}, {0xE7000000, 0}, {0xE3000A01, 0}, {0xE200001C, 0x00442078 | 0x00112078},
            {0xDE000000, part(o1, 0)},
            {0xDA380003, o2 + 0x200}, {0xDE000000, part(o2, 0)},
            {0xDA380003, o3 + 0x200}, {0xDE000000, part(o3, 0)},
            {0xE7000000, 0}, {0xE200001C, 0x004049D8 | 0x001049D8}, {0xDE000000, part(o3, 1)},
            {0xDA380003, o2 + 0x200}, {0xDE000000, part(o2, 1)},
            {0xDA380003, o1 + 0x200}, {0xDE000000, part(o1, 1)},
            {0xE9000000, 0}, {0xDF000000, 0}});
    // An empty string means the two lists agree word by word.
    EXPECT_EQ(quorix_test::display_list_diff(expected, list), "");

    // The model's list calls the static material's copy and the scrolling one's segment-1 list.
    const uint32_t model_list = r.word(o1 + GameObject::kInstanceDisplayList);
    EXPECT_EQ(r.word(model_list), 0xDE000000u);
    EXPECT_EQ(r.word(model_list + 4), r.word(kLevelTable + TextureTableEntry::kDisplayList));
    // 0x01000018 is segment 1 at offset 24, as set up by the 24 bytes used in SetUp.
    EXPECT_EQ(r.word(kLevelTable + 16 + TextureTableEntry::kDisplayList), 0x01000018u);

    // Frame 4 rebuilt the scrolling list with the scroll frame 3 reached, then moved it on.
    const uint32_t state = r.word(kLevelTable + 16 + TextureTableEntry::kScrollState);
    const auto fmod1 = [](float v) { return v - std::floor(v); };
    // The state already holds frame 4's advance, frac(0.5 * t4).
    EXPECT_FLOAT_EQ(r.f32(state + MaterialScrollState::kScrollS0), fmod1(0.5f * t4));
    const auto scrolled = quorix_test::read_display_list(r, kSegment1 + 24, kSegment1 + 24 + 21 * 8);
    // The list itself was built from frame 3's offset. For example, frac(0.5 * t3) = 0.25 gives
    // uls = 2 + 32 = 34, with lrs = 158 and lrt = 62, each shifted by 12.
    const uint32_t uls = 2 + static_cast<uint32_t>(128.0f * fmod1(0.5f * t3));
    EXPECT_EQ(scrolled.at(8), (GfxCommand{0xF2000000 | uls << 12 | 2, (uls + 124) << 12 | (2 + 60)}));
    EXPECT_EQ(scrolled.back(), (GfxCommand{0xDF000000, 0}));
}

TEST_F(EndToEnd, ACutFrameStepsTheWorldTwice) {
    frame();
    trace.clear();
    // Setting the request flag makes this frame a cut; func_8003AA04 clears it during the frame.
    ram().set_word(CameraRecord::kAddress + CameraRecord::kRequestFlag, 1);
    const float before = ram().f32(FrameClock::kAddress + FrameClock::kGameTime);
    frame();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "func_8009A264"), 2);
    const float after = ram().f32(FrameClock::kAddress + FrameClock::kGameTime);
    // The two steps together move game time by four time steps, and the last step time follows the
    // clock.
    EXPECT_EQ(after, before + 4 * quorix_test::game_data::kTimeStep);
    EXPECT_EQ(ram().f32(fixture.world + GameWorld::kLastStepTime), after);
}

} // namespace
