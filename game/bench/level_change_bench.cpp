// A level change building a synthetic level of 600 model objects (100 bodies with five model
// objects under each), each with its compressed model
// turned into a display list by the standard model-load slot and a collision mesh with its
// working copy and face tree, read from a synthetic cartridge through the real cartridge DMA
// (goal: under 250 ms a change). Each iteration leaves for a small level and comes back, so the
// old world's teardown is part of the measured change; the small level's change is measured on
// its own as the baseline. The player, actor roster, rumble, save, music and camera reset are
// test recorders (later issues or other subsystems).
#include <benchmark/benchmark.h>

#include <vector>

#include "mivora/rom.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/levels.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/save.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_graphics.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/game_streams.h"
#include "tessaline/ultra.h"

namespace {
uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
constexpr uint32_t kLevelIds[] = {0, 20, 21};  // common block, the large level, the small level
}

#define EMPTY(name) extern "C" void name(uint8_t*, mivora_context*) {}
EMPTY(func_80091070) EMPTY(func_800914A8) EMPTY(func_8009099C) EMPTY(func_80074C88) EMPTY(func_80074A80)
EMPTY(func_80039D98) EMPTY(func_80042474) EMPTY(func_80043EF0) EMPTY(func_80061ED0) EMPTY(func_800750A4)
EMPTY(func_80052374) EMPTY(func_8006C870) EMPTY(func_8006CAF8) EMPTY(func_8006CA6C) EMPTY(func_8009E5EC)
EMPTY(func_8007F368) EMPTY(func_80091C98)
extern "C" void func_8009DF9C(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
extern "C" void func_800423B4(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix_test::sign_extend(static_cast<uint32_t>(-1)); }
// Makes the index current, as the progress code does, with the id from the level table.
extern "C" void func_80042188(uint8_t* rdram, mivora_context* ctx) {
    using namespace quorix::game;
    const uint32_t table = mivora::read_u32(rdram, game_tables::kLevelTable);
    mivora::write_u32(rdram, progress::kLastLevelIndex, r(ctx->r4));
    mivora::write_u32(rdram, progress::kCurrentLevel, mivora::read_u32(rdram, table + LevelTableEntry::kSize * r(ctx->r4)));
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

constexpr uint32_t kModelClass = 0x80330000, kPlainClass = 0x80330100, kMessageClass = 0x80330200, kBodyClass = 0x80330300;
constexpr int32_t kModelClassId = 44, kPlainClassId = 45, kBodyClassId = 46;
constexpr size_t kBlocksRom = 0x200000;
constexpr int kObjects = 600;

void nothing(uint8_t*, mivora_context*) {}
void zero(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }

// The synthetic cartridge and console RAM of the three levels.
class Levels {
public:
    Levels() : image("QUORIXVANTAGEONHULL", 0x800000) {
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        for (uint32_t w : {LevelRequest::kKind, LevelRequest::kLevel, LevelRequest::kEntrance, LevelRequest::kExtra,
                           progress::kLastLevelIndex, progress::kCurrentLevel}) {
            ram.set_word(w, 0xFFFFFFFF);
        }
        quorix_test::LzScheme{}.place(ram, LzParams::kTable);
        using quorix_test::place_function;
        quorix_test::ClassBuilder(ram, kModelClass).id(kModelClassId).instance_size(0x300)
            .slot(ObjectClass::kConstruct, func_8001DFD0, 0x8001DFD0)
            .slot(ObjectClass::kLoad, func_800875E8, 0x800875E8)
            .slot(ObjectClass::kModelLoad, build_model_gfx, 0x80700000)
            .slot(ObjectClass::kMaterialCommand, func_80086310, 0x80086310)
            .slot(ObjectClass::kMessage, nothing, 0x80700020);
        quorix_test::ClassBuilder(ram, kBodyClass).id(kBodyClassId).flags(ObjectClass::kFlagBody).instance_size(0x400)
            .slot(ObjectClass::kConstruct, func_8007F580, 0x8007F580)
            .slot(ObjectClass::kLoad, func_800875E8, 0x800875E8)
            .slot(ObjectClass::kModelLoad, build_model_gfx, 0x80700000)
            .slot(ObjectClass::kMaterialCommand, func_80086310, 0x80086310)
            .slot(ObjectClass::kMessage, nothing, 0x80700020)
            .slot(ObjectClass::kPairExclusion, zero, 0x80700024)
            .slot(ObjectClass::kPostUpdate, zero, 0x80700024);
        quorix_test::ClassBuilder(ram, kPlainClass).id(kPlainClassId).instance_size(0x240)
            .slot(ObjectClass::kConstruct, func_8001DFD0, 0x8001DFD0)
            .slot(ObjectClass::kLoad, func_80087554, 0x80087554)
            .slot(ObjectClass::kMessage, nothing, 0x80700020);
        ram.set_word(class_registry::kTable + 4 * kModelClassId, kModelClass);
        ram.set_word(class_registry::kTable + 4 * kPlainClassId, kPlainClass);
        ram.set_word(class_registry::kTable + 4 * kBodyClassId, kBodyClass);
        ram.set_word(kMessageClass + HudElement::kSlotClose, place_function(0x80700010, nothing));
        ram.set_word(hud::kMessageBox, kMessageClass);
        ram.set_word(hud::kElementDA8, kMessageClass);
        ram.set_word(kMessageClass + HudElement::kSlotSetState, place_function(0x80700014, nothing));
        build_cartridge();
        Call(ram).run(func_800856AC);
    }

    // Changes to the level with the given id; returns the number of objects of its world.
    uint32_t change(int32_t id) {
        Call(ram).args({0, static_cast<uint32_t>(id), 0, 0}).run(func_80095440);
        Call(ram).run(func_800954FC);
        const uint32_t world = ram.word(world::kCurrentWorldWord);
        return ram.word(world + GameWorld::kObjects + ListRecord::kCount);
    }

    // Every object of the large level has its display list and its mesh's faces.
    bool built_models() const {
        const uint32_t world = ram.word(world::kCurrentWorldWord);
        const uint32_t array = ram.word(world + GameWorld::kObjects + ListRecord::kArray);
        int models = 0;
        for (uint32_t i = 0; i < ram.word(world + GameWorld::kObjects + ListRecord::kCount); i++) {
            const uint32_t o = ram.word(array + 4 * i);
            if (ram.word(o + GameObject::kDrawEntryCount) > 0 && ram.word(o + ObjectRecord::kMesh + CollisionMesh::kFaceCount) == 2) {
                models++;
            }
        }
        return models == kObjects;
    }

    ConsoleRam ram;

private:
    void build_cartridge() {
        quorix_test::ModelBlock model;
        model.radius(3.0f).position(0, 0, 0).position(10, 0, 0).position(0, 10, 0).position(10, 10, 0);
        for (uint16_t v = 0; v < 4; v++) model.vertex(v, 0, 0xFFFF, static_cast<uint8_t>(60 * v), 90, 200);
        model.commands(16).submodel(3.0f, 0, 0, 0, 1).material(0).vertices(4, 0);
        model.triangles({quorix_test::ModelBlock::triangle(0, 1, 2), quorix_test::ModelBlock::triangle(2, 1, 3)}).end();

        std::vector<uint8_t> blocks[3];
        // The common block: objects 83 and 161 (the sky, naming texture slot 0).
        blocks[0] = quorix_test::level_block_header(2);
        for (uint32_t id : {83u, 161u}) {
            const auto o = quorix_test::level_object_chunk(
                kPlainClassId, id, quorix_test::PropertyChunk().word(1, 0).bytes());
            blocks[0].insert(blocks[0].end(), o.begin(), o.end());
        }
        // The large level: 600 model objects, each with a two-face mesh: 100 bodies in a grid
        // (the root-object list holds 512 at most), each with five model objects under it.
        const auto record = [&](uint32_t children, float x, float y) {
            quorix_test::ModelObjectRecord r;
            r.children = children;
            r.position = {x, y, 0.0f};
            r.model = model.bytes();
            r.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}};
            r.faces = {{0, 1, 2}, {2, 1, 3}};
            r.radius = 8.0f;
            return r.bytes();
        };
        blocks[1] = quorix_test::level_block_header(kObjects / 6);
        for (int i = 0; i < kObjects / 6; i++) {
            const auto o = quorix_test::level_object_chunk(kBodyClassId, 1000 + static_cast<uint32_t>(i),
                                                           record(5, static_cast<float>(i % 10) * 40.0f, static_cast<float>(i / 10) * 40.0f));
            blocks[1].insert(blocks[1].end(), o.begin(), o.end());
            for (int c = 0; c < 5; c++) {
                const auto child = quorix_test::level_object_chunk(kModelClassId, 2000 + static_cast<uint32_t>(6 * i + c),
                                                                   record(0, static_cast<float>(c) * 5.0f, 2.0f));
                blocks[1].insert(blocks[1].end(), child.begin(), child.end());
            }
        }
        // The small level: one plain object.
        blocks[2] = quorix_test::level_block_header(1);
        const auto o = quorix_test::level_object_chunk(kPlainClassId, 5, quorix_test::PropertyChunk().bytes());
        blocks[2].insert(blocks[2].end(), o.begin(), o.end());

        quorix_test::GameDataHeaderWriter header;
        header.texture_slots = {0x80336699};  // a plain colour
        size_t at = kBlocksRom;
        for (int i = 0; i < 3; i++) {
            image.put_bytes(at, blocks[i]);
            header.levels.push_back({kLevelIds[i], static_cast<uint32_t>(at - quorix_test::kGameDataRomOffset)});
            at = (at + blocks[i].size() + 0xFFF) & ~size_t{0xFFF};
        }
        image.put_bytes(quorix_test::kGameDataHeaderRomOffset, header.bytes());
        quorix_test::place_property_descriptor(ram, 1, 2, level_start::kSkyTextureSlot);
        mivora::set_rom_contents(std::vector<uint8_t>(image.bytes()));
    }

    quorix_test::CartridgeImage image;
};

// Leaves for the small level (not timed) and changes back to the 600-object level (timed).
void LevelChange600Objects(benchmark::State& state) {
    Levels levels;
    if (levels.change(kLevelIds[1]) < kObjects || !levels.built_models()) {
        state.SkipWithError("the level did not load its 600 objects with models and meshes");
        return;
    }
    uint64_t built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        levels.change(kLevelIds[2]);
        state.ResumeTiming();
        built += levels.change(kLevelIds[1]);
    }
    // Objects of the world after each change (the common block's two included).
    state.counters["objects"] = benchmark::Counter(static_cast<double>(built), benchmark::Counter::kAvgIterations);
}
BENCHMARK(LevelChange600Objects)->Unit(benchmark::kMillisecond);

// Baseline: the same change to the one-object level, from the large one.
void LevelChangeOneObject(benchmark::State& state) {
    Levels levels;
    for (auto _ : state) {
        state.PauseTiming();
        levels.change(kLevelIds[1]);
        state.ResumeTiming();
        benchmark::DoNotOptimize(levels.change(kLevelIds[2]));
    }
}
BENCHMARK(LevelChangeOneObject)->Unit(benchmark::kMillisecond);

} // namespace


