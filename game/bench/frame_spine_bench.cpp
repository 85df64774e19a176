// The frame's hot paths: the game's heap sort of 32,768 render entries against std::sort of the
// same keys (goal: at most 3x); one whole frame of the frame driver with 400 entries from 120
// objects, 40 animated materials and a textured sky against the 33.3 ms of a 30 Hz frame (goal:
// under 5%, that is under 1.67 ms); and one build of a three-texture mip material's list
// (reported). Passes of other subsystems are empty fakes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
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
#include "quorix_test/game_data.h"
#include "quorix_test/game_graphics.h"
#include "quorix_test/game_objects.h"
#include "tessaline/ultra.h"

// Each name gets an empty body with the (rdram, context) signature, so the driver's calls into it
// return at once and change neither RAM nor registers; func_80071120 and func_8007125C are the two
// effect passes that the effect bench times for real.
#define EMPTY(name) \
    extern "C" void name(uint8_t*, mivora_context*) {}
EMPTY(func_8009A264) EMPTY(func_8007B7A0) EMPTY(func_8009099C) EMPTY(func_80071120) EMPTY(func_8008F690)
EMPTY(func_800914DC) EMPTY(func_80075ABC) EMPTY(func_8007125C) EMPTY(func_80091F54) EMPTY(func_8002526C)
EMPTY(func_80091C98) EMPTY(quorix_presentation_frame_begin) EMPTY(quorix_presentation_task_submitted)
EMPTY(quorix_presentation_render_entry) EMPTY(quorix_presentation_sky_rows) EMPTY(quorix_presentation_sky_uv)
EMPTY(quorix_presentation_sky_end) EMPTY(quorix_presentation_camera_matrices) EMPTY(quorix_graphics_camera_begin)
EMPTY(quorix_graphics_camera_end) EMPTY(func_8009C5C8) EMPTY(func_8009C6D8) EMPTY(func_8003AA04)
extern "C" void quorix_presentation_enter_call(mivora_context*, uint32_t) {}
// This hook takes only the RAM pointer, unlike the fakes above.
extern "C" void quorix_presentation_background_begin(uint8_t*) {}
// The one fake with a result: it writes 0 to r2, which callers read as the return value.
extern "C" void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// Holds the array of entry addresses that the game's sort reorders, render_list::kCapacity words
// of 4 bytes each.
constexpr uint32_t kArray = 0x80700000;

// Seed 7 and the 0 to 1000 range give the same key sequence as StdSortOfEntries. Each iteration
// rewrites the address array in entry order before the call, so every sort starts from the same
// unsorted input; that refill is timed, as the copy in StdSortOfEntries is.
void HeapSortOfEntries(benchmark::State& state) {
    ConsoleRam ram;
    const uint32_t n = render_list::kCapacity;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> key(0.0f, 1000.0f);
    std::vector<uint32_t> addresses(n);
    for (uint32_t i = 0; i < n; i++) {
        addresses[i] = render_list::kEntries + RenderEntry::kSize * i;
        ram.set_f32(addresses[i] + RenderEntry::kKey, key(random));
    }
    mivora_context ctx{};
    ctx.r29 = quorix_test::sign_extend(quorix_test::kTestStackTop);
    for (auto _ : state) {
        for (uint32_t i = 0; i < n; i++) mivora::write_u32(ram, kArray + 4 * i, addresses[i]);
        ctx.r4 = n;
        // The count goes in r4 and the sign-extended array address in r5, with r29 at the test
        // stack top.
        ctx.r5 = quorix_test::sign_extend(kArray);
        func_8008B4BC(ram, &ctx);
        benchmark::DoNotOptimize(mivora::read_u32(ram, kArray));
    }
}
BENCHMARK(HeapSortOfEntries)->Unit(benchmark::kMicrosecond);

void StdSortOfEntries(benchmark::State& state) {
    const uint32_t n = render_list::kCapacity;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> key(0.0f, 1000.0f);
    std::vector<float> keys(n);
    for (float& k : keys) k = key(random);
    std::vector<uint32_t> order(n), initial(n);
    for (uint32_t i = 0; i < n; i++) initial[i] = i;
    for (auto _ : state) {
        // Restoring the identity order each pass mirrors the address refill of the heap sort
        // bench, so both timings include a reset.
        order = initial;
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(StdSortOfEntries)->Unit(benchmark::kMicrosecond);

// ---- A scene ----

constexpr uint32_t kTextureAreaRom = 0xB0460, kTableRom = 0x90000, kMaterialsRom = 0xC0000;
constexpr uint32_t kLevelTable = 0x80420000, kSegment1 = 0x80440000, kCommandQueue = 0x80017E90;
constexpr uint32_t kClass = 0x80430000, kMatrix = 0x80431000;
constexpr uint32_t kMaterials = 40, kObjects = 120;
// Maps a ROM offset to the address form used for cartridge reads, e.g. cart(0x90000) = 0xB0090000.
uint32_t cart(uint32_t rom) { return 0xB0000000u + rom; }

// Each object queues 3 or 4 entries (400 in all) calling the material lists.
void draw(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t object = static_cast<uint32_t>(ctx->r4);
    const int32_t id = read_s32(rdram, object + GameObject::kId);
    // Ids 0 to 79 queue 3 parts and ids 80 to 119 queue 4: 80 × 3 + 40 × 4 = 400 entries.
    const int32_t parts = id < 80 ? 3 : 4;
    for (int32_t i = 0; i < parts; i++) {
        const uint32_t slot = kLevelTable + TextureTableEntry::kSize * static_cast<uint32_t>((id + i) % kMaterials);
        // E.g. id 5, part 1: (5 + 1) % 3 = 0 picks 0x21010406 and material slot 6; id 5, part 0
        // picks 0x11010101 and slot 5.
        const uint32_t mode = (id + i) % 3 == 0 ? 0x21010406 : 0x11010101;
        // The matrix is one of 8 blocks of 64 bytes from kMatrix, chosen by id % 8, and the key is
        // (id × 7 + i) % 50 as a float, so id 5, part 1 gets 36.0.
        call_with_stack(rdram, ctx, add_render_entry,
                        {read_u32(rdram, slot + TextureTableEntry::kDisplayList), kMatrix + 64 * static_cast<uint32_t>(id % 8), 0,
                         f32_bits(static_cast<float>((id * 7 + i) % 50)), mode, 0xFF});
    }
}
void ignore(uint8_t*, mivora_context*) {}

// fixture is constructed before this body runs, although it is declared below, so its RAM and
// world are ready here.
struct Scene {
    Scene() {
        ConsoleRam& r = fixture.ram;
        osCreateMesgQueue(r, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        r.set_word(kLevelRequestWord, 0xFFFFFFFF);
        r.set_word(graphics::kFramebuffer0Word, memory_map::kFramebuffer0);
        r.set_word(graphics::kFramebuffer1Word, memory_map::kFramebuffer1);
        r.set_word(graphics::kDepthBufferWord, memory_map::kDepthBuffer);
        r.set_word(boot::kSchedulerCommandQueueWord, kCommandQueue);
        // The sixth word is kCommandQueue + 0x18, the first byte after these six words.
        r.set_words(kCommandQueue, {0, 0, 0, 0, 8, 0x80017EA8});
        r.set_word(texture_words::kHandlerTable, quorix_test::place_function(0x80410100, texture_handler_copy));
        r.set_f32(material_data::kTileScale1, 1.0f / 1024.0f);
        r.set_f32(material_data::kTileScale2, 4.0f);
        r.set_f32(material_data::kScrollModulusS, 1.0f);
        r.set_f32(material_data::kScrollModulusT, 1.0f);
        r.set_f32(material_data::kTextureScale, 1.0f / 1024.0f);
        for (int i = 0; i < 4; i++) {
            r.set_f32(material_data::kScrollScale[i], 0.5f);
            r.set_f32(material_data::kScrollModulus[i], 1.0f);
        }
        r.set_f32(material_data::kFrameScale, 1.0f);
        r.set_f32(frame_data::kUpdateMinStep, 0.001f);
        r.set_f32(sky_data::kPitchRowsScale, 100.0f);
        const uint32_t camera = CameraRecord::kAddress;
        r.set_f32(camera + CameraRecord::kForward, 1.0f);
        r.set_f32(camera + CameraRecord::kLeft + 4, 1.0f);
        r.set_f32(camera + CameraRecord::kUp + 8, 1.0f);
        r.set_f32(camera + CameraRecord::kFieldOfView, 0.8f);
        r.set_f32(camera + CameraRecord::kAspect, 1.25f);
        r.set_f32(camera + CameraRecord::kNear, 2.0f);
        r.set_f32(camera + CameraRecord::kFar, 500.0f);
        r.set_f32(camera_data::kFovDegrees, 57.29578f);
        r.set_f32(camera_data::kDepthScale, 1.0f);
        r.set_f32(camera_data::kPerspectiveScale, 1.0f);

        // Two textures (a 2-frame animation) and a tall sky texture; 40 animated materials.
        quorix_test::CartridgeImage image;
        // In each header the fifth value is the first times the third (32 × 2 = 64, 320 × 2 = 640)
        // and the sixth is the fifth times the second (64 × 16 = 1024, 640 × 480), matching the
        // pixel byte counts written below.
        const quorix_test::TextureHeader small{32, 16, 2, 0, 64, 1024, 0}, sky{320, 480, 2, 0, 640, 640 * 480, 0};
        image.put_bytes(kTextureAreaRom + 0x100, quorix_test::texture_block(small, 0, 0, std::vector<uint8_t>(1024, 1)));
        image.put_bytes(kTextureAreaRom + 0x600, quorix_test::texture_block(small, 0, 0, std::vector<uint8_t>(1024, 2)));
        image.put_bytes(kTextureAreaRom + 0x1000, quorix_test::texture_block(sky, 0, 0, std::vector<uint8_t>(640 * 480, 3)));
        // The table holds the three blocks' offsets relative to kTextureAreaRom, in order: the two
        // animation frames, then the sky.
        image.put_u32(kTableRom, 0x100).put_u32(kTableRom + 4, 0x600).put_u32(kTableRom + 8, 0x1000);
        // The animated record uses textures 0 and 1; the record at +0x100 uses only texture 2, the
        // sky.
        image.put_bytes(kMaterialsRom, quorix_test::material_record(
                                           {.mode = 0x11010101, .scale_s = 1024, .scale_t = 1024, .frame_speed = 3, .scroll_s0 = 1, .scroll_t0 = 2},
                                           {0, 1}));
        image.put_bytes(kMaterialsRom + 0x100, quorix_test::material_record({.mode = 0x11010101}, {2}));
        mivora::set_rom_contents(std::vector<uint8_t>(image.bytes()));
        r.set_word(texture_words::kAddressCount, 3);
        r.set_word(texture_words::kAddressTableRom, cart(kTableRom));
        Call(r).run(adjust_texture_table);
        r.set_word(texture_words::kLevelTable, kLevelTable);
        // 41 entries: the 40 animated materials at indices 0 to 39 and the sky record at index 40,
        // the index written to kSkyIndex below.
        r.set_word(texture_words::kLevelTableCount, kMaterials + 1);
        r.set_word(graphics::kSegment1BytesUsed, 24);
        // All 40 entries, 16 bytes apart, point at the same ROM record, and each is prepared by
        // its own call before the sky entry is written.
        for (uint32_t i = 0; i < kMaterials; i++) {
            r.set_words(kLevelTable + 16 * i, {cart(kMaterialsRom), 0, 0, 0});
            Call(r).args({kLevelTable + 16 * i, 0}).run(func_800922C4);
        }
        r.set_words(kLevelTable + 16 * kMaterials, {cart(kMaterialsRom + 0x100), 0, 0, 0});
        const uint32_t world = fixture.world;
        r.set_word(world + world::kSegmentPerContext, kSegment1);
        r.set_word(world + world::kSegmentPerContext + 4, kSegment1);
        r.set_word(world + GameWorld::kSkyIndex, kMaterials);
        r.set_word(world + GameWorld::kLightRecord, 0x01000000);
        quorix_test::ClassBuilder(r, kClass).id(9).instance_size(0x200)
            .slot(ObjectClass::kDraw, draw, 0x80410000).slot(ObjectClass::kMessage, ignore, 0x80410010);
        // Ids 0 to 119 in order; draw derives each object's part count, materials, matrix and key
        // from its id.
        for (uint32_t id = 0; id < kObjects; id++) {
            fixture.attach(fixture.new_object(kClass, 0, static_cast<int32_t>(id)));
        }
        Call(r).run(func_80046B40);
        write_s32(r, FrameClock::kAddress + FrameClock::kRunning, 1);
    }
    // One frame is these three calls in this order, the second given FrameClock and 2, the third
    // the address of the current-world word.
    void frame() {
        Call(fixture.ram).run(func_80046CBC);
        Call(fixture.ram).args({FrameClock::kAddress, 2}).run(func_80037E60);
        Call(fixture.ram).args({world::kCurrentWorldWord}).run(func_8007F22C);
    }
    quorix_test::WorldFixture fixture;
};

void OneFrameOfTheDriver(benchmark::State& state) {
    Scene scene;
    // An untimed frame runs first, so the timed ones do not include the first pass through the
    // driver.
    scene.frame();
    double seconds = 0.0;
    for (auto _ : state) {
        // Each frame is timed with steady_clock around frame() alone, and percent_of_33ms is built
        // from that sum.
        const auto start = std::chrono::steady_clock::now();
        scene.frame();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The frame's list: entries and material commands actually written.
    const ConsoleRam& r = scene.fixture.ram;
    const uint32_t task = r.word(graphics::kCurrentContext) + GraphicsContext::kTask + SchedulerTask::kTask;
    // The task's data size in bytes over 8 bytes per command; e.g. 4000 bytes reads as 500
    // commands.
    state.counters["list_commands"] = static_cast<double>(r.word(task + OSTaskRecord::kDataSize) / 8);
    // Mean seconds per frame as a percentage of 33.3 ms: a mean of 0.5 ms reports about 1.5, and
    // the 5% goal is 1.665 ms.
    state.counters["percent_of_33ms"] = 100.0 * seconds / static_cast<double>(state.iterations()) / 33.3e-3;
}
BENCHMARK(OneFrameOfTheDriver)->Unit(benchmark::kMicrosecond);

void MipMaterialList(benchmark::State& state) {
    ConsoleRam ram;
    Call(ram).run(func_80061300);
    quorix_test::game_data::plant_all(ram);
    const uint32_t material = 0x80420000, textures = 0x80420100, instance = 0x80420200, head = 0x80420300, buffer = 0x80421000;
    ram.set_half(material + MaterialRecord::kFlags, MaterialRecord::kFlagMipChain);
    ram.set_byte(material + MaterialRecord::kTextureCount, 3);
    ram.set_word(material + MaterialRecord::kTextures, textures);
    // Three levels, halving each side: 32, 16, 8; row bytes 16, 8, 4; pixel bytes 512, 128, 32,
    // each the row bytes times the height.
    for (uint32_t k = 0; k < 3; k++) {
        const uint32_t t = 0x80422000 + 0x100 * k;
        ram.set_word(textures + 4 * k, t);
        ram.set_half(t + TextureRecord::kWidth, static_cast<uint16_t>(32 >> k));
        ram.set_half(t + TextureRecord::kHeight, static_cast<uint16_t>(32 >> k));
        ram.set_byte(t + TextureRecord::kFormat, TextureRecord::kFormatIndexed);
        ram.set_half(t + TextureRecord::kRowBytes, static_cast<uint16_t>(16 >> k));
        ram.set_word(t + TextureRecord::kPixelBytes, 512u >> (2 * k));
    }
    ram.set_word(instance, material);
    for (auto _ : state) {
        // Rewritten each pass: the first word is 1024 and the fourth is buffer + 1024, the second
        // and third both buffer, so every build starts from the same words.
        ram.set_words(head, {1024, buffer, buffer, buffer + 1024});
        Call(ram).args({head, instance}).run(func_800926B8);
        benchmark::DoNotOptimize(ram.word(head + 8));
    }
}
BENCHMARK(MipMaterialList)->Unit(benchmark::kNanosecond);

} // namespace

// Supplies main, which runs every benchmark registered in the program.
BENCHMARK_MAIN();
