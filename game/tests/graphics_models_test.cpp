// The model display-list builder on console RAM: a model block written by the toolkit becomes
// vertices, one display list compared word by word and submodels with their modes and spheres;
// material commands come from the standard material slot; kept arrays go to the object's model
// storage; malformed blocks and overlong lists are refused or cut at their bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorix_game/display_list.h"
#include "quorix_game/graphics.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/vector_math.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/display_list.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_graphics.h"
#include "quorix_test/game_objects.h"

// The object code's model storage: made zeroed on first use (outside the builder under test).
extern "C" void alloc_vertex_data_storage(uint8_t* rdram, mivora_context* ctx) {
    using namespace quorix::game;
    // The object address arrives in r4, the first argument register.
    const uint32_t object = static_cast<uint32_t>(ctx->r4);
    // Storage is made only while the object's vertex-data word is zero, so a second call for the
    // same object allocates nothing; a build with flags 0 never reaches this, and the word stays
    // zero.
    if (read_u32(rdram, object + GameObject::kVertexData) == 0) {
        // main_alloc_bzero is called with ModelStorage::kSize and its result is stored in the
        // object, which is where the storage test finds the kept arrays.
        write_u32(rdram, object + GameObject::kVertexData, call(rdram, ctx, main_alloc_bzero, {ModelStorage::kSize}));
    }
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
using quorix_test::GfxCommand;
using quorix_test::ModelBlock;

// Fixed console addresses for the class, the object, its draw-entry array and the block that run
// writes, spaced 0x1000 or more apart.
constexpr uint32_t kClass = 0x80450000, kObject = 0x80451000, kSubmodels = 0x80452000, kBlock = 0x80470000;
// The level table that texture_words::kLevelTable will point at, and the material records its
// entries name, 0x40 bytes apart.
constexpr uint32_t kLevelTable = 0x80453000, kRecords = 0x80454000;
// Address under which func_80086310 is registered as the class's material-command slot.
constexpr uint32_t kMaterialSlot = 0x80410100;

class Models : public ::testing::Test {
protected:
    void SetUp() override {
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        // Two different negative defaults let the tests tell them apart: build_model_gfx leaves -1
        // in a submodel's render distance and its unset depth override, while create_submodel
        // leaves -2.
        ram.set_f32(model_data::kNoOverride, -1.0f);
        ram.set_f32(model_data::kNoOverrideStandAlone, -2.0f);
        // The builder reaches material commands through this slot, so func_80086310 turns material
        // indices into branches to the table's lists.
        quorix_test::ClassBuilder(ram, kClass).slot(ObjectClass::kMaterialCommand, func_80086310, kMaterialSlot);
        ram.set_word(kObject + GameObject::kClass, kClass);
        // The array that the builder fills with submodels.
        ram.set_word(kObject + GameObject::kDrawEntries, kSubmodels);
        // The top byte 0x5A becomes the first submodel's layer, and the builder adds 0x1000 to
        // this word (0x5A001000 afterwards).
        ram.set_word(kObject + GameObject::kFlags, 0x5A000000);
        // Slots 0-2: loaded records with the modes below and lists already built.
        const uint32_t modes[3] = {0x11010101, 0x11020101, 0x22010404};
        ram.set_word(texture_words::kLevelTable, kLevelTable);
        // Each 16-byte table entry holds the record address, the count 9 and a ready list at
        // 0x80500000 + 0x100 * i, so a material change appears as a branch to that list
        // (0x80500100 for slot 1).
        for (uint32_t i = 0; i < 3; i++) {
            // The record's mode word is what a submodel takes as its render flags when that
            // material is chosen.
            ram.set_word(kRecords + 0x40 * i + MaterialRecord::kMode, modes[i]);
            ram.set_words(kLevelTable + 16 * i, {kRecords + 0x40 * i, 9, 0x80500000 + 0x100 * i, 0});
        }
    }
    // Writes the block at kBlock and calls build_model_gfx with the object, the block's byte size,
    // its address and the flags word.
    uint32_t run(const ModelBlock& block, uint32_t flags) {
        const auto bytes = block.bytes();
        ram.set_bytes(kBlock, bytes);
        Call(ram).args({kObject, static_cast<uint32_t>(bytes.size()), kBlock, flags}).run(build_model_gfx);
        return static_cast<uint32_t>(bytes.size());
    }
    // Address of draw entry i, entries being DrawEntry::kSize bytes apart from kSubmodels.
    uint32_t submodel(int32_t i) const { return kSubmodels + DrawEntry::kSize * static_cast<uint32_t>(i); }
    // One block covering every part the first test checks: three positions, two coordinates, one
    // colour, three vertices, a name, two submodels and both triangle forms.
    static ModelBlock sample(const std::string& name) {
        ModelBlock b;
        // 0x1234 becomes the object's scale divisor and 9.5 its radius.
        b.header_word(0x1234).radius(9.5f);
        b.position(1, 2, 3).position(4, 5, 6).position(-7, 8, -9);
        b.coordinate(10, 20).coordinate(30, 40);
        b.colour(0x11, 0x22, 0x33);
        // Traced against the expected vertices: vertex 0 takes position 0 (1, 2, 3), coordinate 1
        // (30, 40) and colour 0 with alpha 0x80, giving 0x11223380; vertex 1 passes 0xFFFF for
        // coordinate and colour, so s and t are 0 and its own 0x10, 0x20, 0x30 give 0x102030FF
        // with colour index 0xFFFF.
        b.vertex(0, 1, 0, 0x80).vertex(1, 0xFFFF, 0xFFFF, 0x10, 0x20, 0x30).vertex(2, 0, 0, 0xFF);
        // The declared command count; 16 leaves room for the twelve commands the first test
        // expects, whereas the overlong test declares 2 to cut its list.
        b.commands(16);
        b.op(1);
        // The name goes in byte by byte and is closed by the zero byte on the next line, so any
        // length can be written.
        for (char c : name) b.u8(static_cast<uint8_t>(c));
        b.u8(0);
        // The sphere is radius 5 with offset (1, 2, 3) and cell mask 3, checked on both submodels;
        // op 2 followed by 7.5 is the first submodel's depth override.
        b.submodel(5.0f, 1.0f, 2.0f, 3.0f, 0x3).op(2).f32(7.5f).op(14).op(200);
        b.material(0).vertices(3, 0).triangles({ModelBlock::triangle(0, 1, 2)}).op(5);
        b.material(1).material(2).vertices(4, 0);
        b.triangles({0x0C41, ModelBlock::triangle(0, 1, 2), ModelBlock::triangle(2, 1, 0)});
        // The byte 0x77 after op 12 shows up as the second submodel's layer, and the byte 3 after
        // op 4 as its billboard value.
        b.op(6).op(10).u16(0xFFFF).op(11).op(12).u8(0x77).op(4).u8(3).end();
        return b;
    }
    // Each test gets a new fixture and so a new ConsoleRam.
    ConsoleRam ram;
};

TEST_F(Models, ABlockBecomesVerticesAListAndSubmodels) {
    // The second heap's top before the build; it must come back unchanged, so the builder leaves
    // that heap as it found it.
    const uint32_t top = ram.word(HeapState::kSecondTop);
    run(sample(std::string(300, 'n')), 0);  // a name longer than the game's buffer is consumed whole
    EXPECT_EQ(ram.word(HeapState::kSecondTop), top);
    EXPECT_EQ(ram.half(kObject + GameObject::kScaleDivisor), 0x1234);
    EXPECT_EQ(ram.f32(kObject + GameObject::kRadius), 9.5f);
    EXPECT_EQ(ram.word(kObject + GameObject::kVertexCount), 3u);
    const uint32_t v = ram.word(kObject + GameObject::kVertexArray);
    // Each vertex is 16 bytes: three signed coordinates, a colour index, s and t, then a packed
    // RGBA word.
    struct Vertex { int16_t x, y, z; uint16_t colour_index; int16_t s, t; uint32_t rgba; };
    const Vertex expected_vertices[3] = {{1, 2, 3, 0, 30, 40, 0x11223380},
                                         {4, 5, 6, 0xFFFF, 0, 0, 0x102030FF},
                                         {-7, 8, -9, 0, 10, 20, 0x112233FF}};
    for (uint32_t i = 0; i < 3; i++) {
        const Vertex& e = expected_vertices[i];
        const uint32_t a = v + 16 * i;
        EXPECT_EQ(static_cast<int16_t>(ram.half(a)), e.x) << i;
        EXPECT_EQ(static_cast<int16_t>(ram.half(a + 2)), e.y) << i;
        EXPECT_EQ(static_cast<int16_t>(ram.half(a + 4)), e.z) << i;
        EXPECT_EQ(ram.half(a + 6), e.colour_index) << i;
        EXPECT_EQ(static_cast<int16_t>(ram.half(a + 8)), e.s) << i;
        EXPECT_EQ(static_cast<int16_t>(ram.half(a + 10)), e.t) << i;
        EXPECT_EQ(ram.word(a + 12), e.rgba) << i;
    }
    // The list is found through the object's instance display-list word.
    const uint32_t list = ram.word(kObject + GameObject::kInstanceDisplayList);
    const std::vector<GfxCommand> expected{
        {0xDE000000, 0x80500000},  // material 0: the first change only gives the submodel its mode
        {0x01003006, v},
        {0x05000204, 0},
        {0xD9FFFFFF, 0x00020000},
        {0xDE000000, 0x80500100},  // same cycle form and layer: the mode is replaced
        {0xDF000000, 0},           // layer 4: a new submodel
        {0xDE000000, 0x80500200},
        {0x01004008, v + 48},
        {0x05020406, 0},           // 0x0C41: slots 1, 2, 3
        {0x06000204, 0x00040200},
        {0xD9FDFFFF, 0},
        {0xDF000000, 0}};
    // 8 * 12 bytes covers exactly the twelve expected commands.
    EXPECT_EQ(quorix_test::display_list_diff(expected, quorix_test::read_display_list(ram, list, list + 8 * 12)), "");

    ASSERT_EQ(ram.word(kObject + GameObject::kDrawEntryCount), 2u);
    const uint32_t s0 = submodel(0), s1 = submodel(1);
    EXPECT_EQ(ram.word(s0 + DrawEntry::kDisplayList), list);
    // Material 1's mode, the one left after the replacement shown in the expected list.
    EXPECT_EQ(ram.word(s0 + DrawEntry::kRenderFlags), 0x11020101u);
    // The 7.5 written after op 2.
    EXPECT_EQ(ram.f32(s0 + DrawEntry::kDepthOverride), 7.5f);
    // -1 is the kNoOverride value planted in SetUp.
    EXPECT_EQ(ram.f32(s0 + DrawEntry::kRenderDistance), -1.0f);
    // The object flags' top byte, 0x5A.
    EXPECT_EQ(ram.byte(s0 + DrawEntry::kLayer), 0x5A);
    // Six 8-byte commands precede the second submodel's list (two branches, the load, the
    // triangle, the D9 command and the DF end), so it starts at list + 48.
    EXPECT_EQ(ram.word(s1 + DrawEntry::kDisplayList), list + 48);
    // Material 2's mode; the depth override of the first submodel does not carry over, so the
    // second has -1.
    EXPECT_EQ(ram.word(s1 + DrawEntry::kRenderFlags), 0x22010404u);
    EXPECT_EQ(ram.f32(s1 + DrawEntry::kDepthOverride), -1.0f);
    // Both submodels share the sphere from the block's submodel record; offset + 4 is its y, 2.0.
    for (uint32_t s : {s0, s1}) {
        EXPECT_EQ(ram.f32(s + DrawEntry::kRadius), 5.0f);
        EXPECT_EQ(ram.f32(s + DrawEntry::kOffset + 4), 2.0f);
        EXPECT_EQ(ram.word(s + DrawEntry::kCellMask), 3u);
    }
    EXPECT_EQ(ram.byte(s1 + DrawEntry::kBillboard), 3);
    EXPECT_EQ(ram.byte(s1 + DrawEntry::kMarked), 1);
    EXPECT_EQ(ram.byte(s1 + DrawEntry::kLayer), 0x77);
    // The builder adds 0x1000 to the object flags and keeps the other bits.
    EXPECT_EQ(ram.word(kObject + GameObject::kFlags), 0x5A001000u);
    // Flags 0 keep no arrays, so no storage is made and the word stays zero.
    EXPECT_EQ(ram.word(kObject + GameObject::kVertexData), 0u);  // nothing kept
}

TEST_F(Models, KeptArraysGoToTheModelStorage) {
    // Flags 0x17 keep the arrays, so the object gets model storage.
    run(sample("body"), 0x17);
    const uint32_t storage = ram.word(kObject + GameObject::kVertexData);
    ASSERT_NE(storage, 0u);
    EXPECT_EQ(ram.word(storage + ModelStorage::kPositionCount), 3u);
    // Positions are kept as 6-byte triples: position 2 starts at byte 12 and its z at 16, which is
    // -9.
    EXPECT_EQ(static_cast<int16_t>(ram.half(ram.word(storage + ModelStorage::kPositions) + 16)), -9);
    EXPECT_EQ(ram.word(storage + ModelStorage::kCoordinateCount), 2u);
    // Coordinates are kept 4 bytes each: coordinate 1's t sits at byte 6 and is 40.
    EXPECT_EQ(ram.half(ram.word(storage + ModelStorage::kCoordinates) + 6), 40);
    EXPECT_EQ(ram.word(storage + ModelStorage::kColourCount), 1u);
    // Colours are kept 3 bytes each; byte 2 of colour 0 is its third component, 0x33.
    EXPECT_EQ(ram.byte(ram.word(storage + ModelStorage::kColours) + 2), 0x33);
    const uint32_t positions = ram.word(storage + ModelStorage::kPositionIndex);
    const uint32_t coordinates = ram.word(storage + ModelStorage::kCoordinateIndex);
    // The coordinate indices passed in sample's vertex calls; 0xFFFF is the one that gave vertex 1
    // an s and t of 0.
    const uint16_t expected_coordinates[3] = {1, 0xFFFF, 0};
    for (uint32_t i = 0; i < 3; i++) {
        // Position indices are 0, 1, 2 because each vertex used its own position.
        EXPECT_EQ(ram.half(positions + 2 * i), i);
        EXPECT_EQ(ram.half(coordinates + 2 * i), expected_coordinates[i]);
        EXPECT_EQ(ram.byte(ram.word(storage + ModelStorage::kVertexBytes) + i), 0);
    }
}

TEST_F(Models, MalformedAndOverlongBlocksStopAtTheirBounds) {
    // A submodel field before the first submodel: the block is refused.
    const uint32_t top = ram.word(HeapState::kSecondTop);
    ModelBlock early;
    // op 2 is the depth-override field, which needs an open submodel; none has been opened here.
    early.position(0, 0, 0).vertex(0, 0, 0xFFFF, 1, 2, 3).commands(4).op(2).f32(1.0f).end();
    testing::internal::CaptureStderr();
    run(early, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
    // A refused block leaves no list in the object.
    EXPECT_EQ(ram.word(kObject + GameObject::kInstanceDisplayList), 0u);
    EXPECT_EQ(ram.word(HeapState::kSecondTop), top);

    // Two declared commands: the rest are dropped and the memory after the list is untouched.
    ModelBlock overlong;
    // Only two commands are declared, though the ops below would give more.
    overlong.position(0, 0, 0).vertex(0, 0, 0xFFFF, 1, 2, 3).commands(2);
    overlong.submodel(1.0f, 0, 0, 0, 1).vertices(1, 0).op(5).op(6).material(0).end();
    // The vertex array is expected at the main heap's current address, with the list after it.
    const uint32_t next = ram.word(HeapState::kMainCurrent);
    // A new frame lets the "is full" message be logged again; the scene tests show it is logged
    // once per frame.
    begin_display_list_frame();
    testing::internal::CaptureStderr();
    run(overlong, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is full"), std::string::npos);
    const uint32_t list = ram.word(kObject + GameObject::kInstanceDisplayList);
    const uint32_t v = ram.word(kObject + GameObject::kVertexArray);
    EXPECT_EQ(v, next);
    // The vertex load and the op 5 command fill both slots; op 6, the material change and the end
    // are dropped.
    EXPECT_EQ(quorix_test::display_list_diff({{0x01001002, v}, {0xD9FFFFFF, 0x00020000}},
                                             quorix_test::read_display_list(ram, list, list + 16)),
              "");
    // The main heap advances only to the end of the two-command list, so the memory after it stays
    // untouched.
    EXPECT_EQ(ram.word(HeapState::kMainCurrent), list + 16);
}

TEST_F(Models, TheMaterialSlotBuildsOnFirstUseAndIndexMinusOneIsANoOp) {
    // Entry 3's first word is a colour and its count and list are zero, so func_80086310 must
    // build the list before branching to it.
    ram.set_words(kLevelTable + 48, {0x00336699, 0, 0, 0});  // a colour slot not built yet
    const uint32_t command = 0x80460000;
    // Arguments are the object, material index 3 and the address to write the command to.
    Call(ram).args({kObject, 3, command}).run(func_80086310);
    const uint32_t built = ram.word(kLevelTable + 48 + TextureTableEntry::kDisplayList);
    EXPECT_NE(built, 0u);
    EXPECT_EQ(ram.word(kLevelTable + 48 + TextureTableEntry::kCommandCount), 9u);
    EXPECT_EQ(quorix_test::read_display_list(ram, command, command + 8)[0], (GfxCommand{0xDE000000, built}));
    // Filler so that the zeros written by the next call can be seen.
    ram.set_words(command, {0xDEADBEEF, 0xDEADBEEF});
    // Index -1 (0xFFFFFFFF) writes two zero words instead of a branch.
    Call(ram).args({kObject, 0xFFFFFFFF, command}).run(func_80086310);
    EXPECT_EQ(ram.word(command), 0u);
    EXPECT_EQ(ram.word(command + 4), 0u);
}

TEST_F(Models, CreateSubmodelTakesTheCursorAndTheStandAloneDefaults) {
    const uint32_t head = 0x80461000;
    // A list head of 64 and three addresses; create_submodel takes the third word, 0x80462010, as
    // the submodel's list.
    ram.set_words(head, {64, 0x80462000, 0x80462010, 0x80462040});
    ram.set_f32(kObject + GameObject::kRadius, 4.0f);
    Call(ram).args({kObject, head, 0x11010101}).run(create_submodel);
    EXPECT_EQ(ram.word(kObject + GameObject::kDrawEntryCount), 1u);
    EXPECT_EQ(ram.word(submodel(0) + DrawEntry::kDisplayList), 0x80462010u);
    EXPECT_EQ(ram.word(submodel(0) + DrawEntry::kRenderFlags), 0x11010101u);
    // -2, the stand-alone default, not the builder's -1.
    EXPECT_EQ(ram.f32(submodel(0) + DrawEntry::kDepthOverride), -2.0f);
    // The radius is copied from the object, 4.0.
    EXPECT_EQ(ram.f32(submodel(0) + DrawEntry::kRadius), 4.0f);
    EXPECT_EQ(ram.word(submodel(0) + DrawEntry::kCellMask), model_data::kDefaultCameraMask);
    // The offset's first word matches the zero vector's.
    EXPECT_EQ(ram.word(submodel(0) + DrawEntry::kOffset), ram.word(math_data::kZeroVector));
}

} // namespace
