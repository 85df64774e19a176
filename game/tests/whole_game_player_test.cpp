// The player and the level's models in the whole game on its synthetic data set: the model
// builder, which the game reaches only through its class descriptors, has its place in the
// function map; level 7's floor and crate get their models built from the cartridge's blocks, and
// the player, built with its parts, stands at the level-start marker on the floor, with every
// game function real and nothing read that the data set did not write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix/generated.h"
#include "quorix_game/actors.h"
#include "quorix_game/camera.h"
#include "quorix_game/data.h"
#include "quorix_game/data_reached_functions.h"
#include "quorix_game/engine.h"
#include "quorix_game/function_tables.h"
#include "quorix_game/functions.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/player.h"
#include "quorix_game/save.h"
#include "quorix_game/vehicles.h"
#include "quorix_game/world.h"
#include "quorix_test/own_process.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_boot.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_test/whole_game_routines.h"
#include "whole_game_hooks.h"
#include "whole_game_world.h"

namespace {

namespace qg = quorix::game;
using quorix_test::WholeGameBoot;
using quorix_test::WholeGameImage;

// The start-up entry that does nothing: the sound layer's placeholder.
constexpr uint32_t kFiller = qg::function_address::func_8008FC14;
constexpr auto kBootTime = std::chrono::seconds(150);  // the checked boot is slow on a busy machine

void register_function_map() {
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
}

// The function registered at `address` in the generated section table, or none.
mivora_func_t* function_at(uint32_t address) {
    for (const SectionTableEntry& section : mivora::overlays::get_code_sections()) {
        for (size_t i = 0; i < section.num_funcs; i++) {
            if (section.ram_addr + section.funcs[i].offset == address) return section.funcs[i].func;
        }
    }
    return nullptr;
}

// The level's data set with the level requested at power-on.
WholeGameImage level_image() {
    WholeGameImage image;
    image.synthetic_game(kFiller);
    quorix_test::write_synthetic_level(image);
    quorix_test::request_level_at_power_on(image, quorix_test::kSyntheticLevelId);
    return image;
}

// The level's classes name the model builder at an address of the set's own (no function of this
// build's table) in their model-load slot; the placement the game start makes from the image puts
// it there, and the start-up check of the game's function tables finds every function the set
// names.
TEST(WholeGamePlayer, TheLevelsClassesNameTheModelBuilderWhereTheStartPlacesIt) {
    register_function_map();
    const WholeGameImage image = level_image();
    const auto ram = image.console_ram();
    namespace d = quorix_test::data_reached;
    EXPECT_EQ(function_at(d::kModelBuilder), nullptr);
    for (int32_t id : {quorix_test::kFloorClassId, quorix_test::kCrateClassId}) {
        const uint32_t descriptor = mivora::read_u32(ram.data(), qg::class_registry::kTable + 4 * static_cast<uint32_t>(id));
        ASSERT_NE(descriptor, 0u) << "class " << id;
        EXPECT_EQ(mivora::read_u32(ram.data(), descriptor + qg::ObjectClass::kModelLoad), d::kModelBuilder) << "class " << id;
    }
    const qg::DataReachedFunctions found = qg::find_data_reached_functions(ram.data(), qg::registered_function, qg::in_game_code);
    EXPECT_EQ(found.refusal, "");
    const auto placed = std::find_if(found.placements.begin(), found.placements.end(),
                                     [](const qg::DataReachedPlacement& p) { return std::string(p.name) == "build_model_gfx"; });
    ASSERT_NE(placed, found.placements.end());
    EXPECT_EQ(placed->address, d::kModelBuilder);
    EXPECT_EQ(qg::cartridge_data_problem(ram.data()), "");
}

// ---- The level booted ----

// The drawing state a vertex load meets: the last combiner, cycle type and render mode the list
// set before it (each with whether it was set at all) and the geometry mode as the list's clears
// and sets leave it.
struct DrawState {
    bool combiner_set = false, cycle_set = false, mode_set = false;
    uint64_t combiner = 0;
    uint32_t cycle = 0, mode = 0, geometry = 0;
};

// What a test looks at in one object, copied at a display list the game hands over (on the
// renderer's thread, as a renderer reads console RAM).
struct ObjectWords {
    bool found = false;
    int32_t class_id = 0;
    std::array<float, 3> position{};
    int32_t draw_entries = 0, vertex_count = 0;
    uint32_t vertex_array = 0, vertex_data = 0, first_list = 0, first_command = 0;
};
struct LevelWords {
    int lists = 0;  // lists drawn in the level
    ObjectWords player, lower_body, floor, crate, post;
    // The beacon the level's timeline moves: its local position and the first and last entries of
    // its local rotation; the post's home-marker word.
    ObjectWords beacon;
    std::array<float, 3> beacon_local{};
    float beacon_xx = 0.0f, beacon_zz = 0.0f;
    int32_t post_marker = 0;
    std::array<float, 3> first_player{};  // the player's place at the first list in the level
    float lowest_player = 1e30f;          // the player's lowest height from the tenth list on
    // At the list kPictureList in the level: whether the frame's list calls each object's model
    // list and loads its vertices, and how many commands it holds.
    bool drawn_list[3] = {}, drawn_vertices[3] = {};
    DrawState drawn_state[3];  // the state each one's vertices are loaded in
    int picture_commands = 0;
    // The camera's room masks and the floor's first draw entry's cell mask (a draw entry whose
    // cells the camera's mask does not hold is passed over).
    uint32_t camera_rooms = 0, camera_visible_rooms = 0, floor_cells = 0;
    // The camera's eye and forward direction, its near and far distances.
    std::array<float, 8> camera{};
    // Who holds control (the roster's index and the controlled actor), and the camera's first
    // request: its handler and its key (the target object).
    int32_t roster_index = 0;
    uint32_t controlled = 0, head_handler = 0, head_key = 0, player_object = 0;
    std::array<float, 3> picture_player{};  // the player's place at that list
    // At that list, for the player, the floor and the crate: the object's place, and where the
    // model-view matrix of its vertex load puts its vertices (their centre, and the greatest
    // distance between two of them), with that distance in the model's own units over its scale
    // divisor (the block's units to a world unit).
    std::array<float, 3> placed_object[3] = {}, placed_centre[3] = {};
    float placed_spread[3] = {}, model_spread[3] = {};
    // The world's time at the first list in the level and at the latest, and the player's place
    // once it has come to rest (see kSettleSeconds) and at the latest. The player is at rest from
    // `still_since`, at `still_player`, until it moves by kRestDistance or more.
    float first_time = 0.0f, settled_time = -1.0f, latest_time = 0.0f, still_since = 0.0f;
    std::array<float, 3> settled_player{}, latest_player{}, still_player{};
};
// The player has come to rest when, at least kSettleSeconds of the world's time into the level,
// its place has stayed within kRestDistance across the floor for kRestSeconds. When that happens
// depends on the machine's pace: its fall onto the floor and the bounces are stepped in frames of
// two or three retraces, as the pacer finds the game thread free, and a loaded machine's steps
// end them later in the world's time. A player that does not rest by kRestBy has failed.
constexpr float kSettleSeconds = 2.0f;
constexpr float kRestSeconds = 1.0f;
constexpr float kRestDistance = 0.00001f;
constexpr float kRestBy = 12.0f;
constexpr int kPictureList = 30;
std::mutex g_words_mutex;  // guards g_words
LevelWords g_words;

ObjectWords object_words(const uint8_t* rdram, uint32_t object) {
    ObjectWords o;
    if (object == 0) return o;
    o.found = true;
    o.class_id = mivora::read_s32(rdram, mivora::read_u32(rdram, object + qg::GameObject::kClass) + qg::ObjectClass::kClassId);
    for (uint32_t k = 0; k < 3; k++) o.position[k] = mivora::read_f32(rdram, object + qg::GameObject::kWorldPosition + 4 * k);
    o.draw_entries = mivora::read_s32(rdram, object + qg::GameObject::kDrawEntryCount);
    o.vertex_count = mivora::read_s32(rdram, object + qg::GameObject::kVertexCount);
    o.vertex_array = mivora::read_u32(rdram, object + qg::GameObject::kVertexArray);
    o.vertex_data = mivora::read_u32(rdram, object + qg::GameObject::kVertexData);
    if (o.draw_entries > 0) {
        const uint32_t entries = mivora::read_u32(rdram, object + qg::GameObject::kDrawEntries);
        o.first_list = mivora::read_u32(rdram, entries + qg::DrawEntry::kDisplayList);
        if (o.first_list != 0) o.first_command = mivora::read_u32(rdram, o.first_list);
    }
    return o;
}

using quorix_test::level_object;

// What a display list draws: the lists it calls and the vertex arrays it loads, by offset in
// console RAM, following calls and branches through the segment bases the list itself sets; the
// state at each vertex array's first load.
// A 4 x 4 matrix, row-major, applied to row vectors (v x M) as the geometry processor applies it.
using Matrix4 = std::array<double, 16>;
constexpr Matrix4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The console's fixed-point matrix at `address`: the integer halves of its sixteen 16.16
// elements in its first 32 bytes, their fractions in the next 32, both in row order.
Matrix4 fixed_matrix(const uint8_t* rdram, uint32_t address) {
    Matrix4 m{};
    for (uint32_t i = 0; i < 16; i++) {
        const uint32_t integer = mivora::read_u16(rdram, address + 2 * i), fraction = mivora::read_u16(rdram, address + 0x20 + 2 * i);
        m[i] = static_cast<int32_t>(integer << 16 | fraction) / 65536.0;
    }
    return m;
}

Matrix4 product(const Matrix4& a, const Matrix4& b) {
    Matrix4 m{};
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            for (int k = 0; k < 4; k++) m[4 * r + c] += a[4 * r + k] * b[4 * k + c];
        }
    }
    return m;
}

std::array<double, 3> transformed(const std::array<double, 3>& v, const Matrix4& m) {
    std::array<double, 4> out{};
    for (int c = 0; c < 4; c++) out[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + m[12 + c];
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

struct ListWalk {
    std::set<uint32_t> called, vertices;
    std::map<uint32_t, DrawState> state_at;
    std::map<uint32_t, Matrix4> modelview_at;  // the model-view matrix at each vertex array's first load
    int commands = 0;
};

// The other-mode commands of the cycle type (two bits at bit 20) and of the render mode.
constexpr uint32_t kSetCycleType = 0xE3000A01, kSetRenderMode = 0xE200001C;

ListWalk walk_list(const uint8_t* rdram, uint32_t start) {
    constexpr uint32_t kRamMask = 0x7FFFFF;
    constexpr int kMostCommands = 200000, kDeepestCall = 18;
    ListWalk walk;
    uint32_t segments[16] = {};
    const auto offset = [&](uint32_t address) { return (segments[address >> 24 & 0xF] + (address & 0xFFFFFF)) & kRamMask; };
    std::vector<uint32_t> returns;
    DrawState state;
    // The model-view matrix and its stack (the matrix command's push bit is stored inverted).
    constexpr uint32_t kMatrixPush = 0x1, kMatrixLoad = 0x2, kMatrixProjection = 0x4;
    Matrix4 modelview = kIdentity;
    std::vector<Matrix4> pushed;
    uint32_t at = start & kRamMask;
    while (walk.commands++ < kMostCommands) {
        const uint32_t w0 = mivora::read_u32(rdram, 0x80000000u | at), w1 = mivora::read_u32(rdram, 0x80000000u | (at + 4));
            at = (at + 8) & kRamMask;
        switch (w0 >> 24) {
        case 0x01:
            walk.vertices.insert(offset(w1));
            walk.state_at.emplace(offset(w1), state);
            walk.modelview_at.emplace(offset(w1), modelview);
            break;
        case 0xDA:
            if (const uint32_t params = (w0 & 0xFF) ^ kMatrixPush; (params & kMatrixProjection) == 0) {
                if (params & kMatrixPush) pushed.push_back(modelview);
                const Matrix4 m = fixed_matrix(rdram, 0x80000000u | offset(w1));
                modelview = (params & kMatrixLoad) ? m : product(m, modelview);
            }
            break;
        case 0xD8:
            for (uint32_t n = w1 / 64; n > 0 && !pushed.empty(); n--) {
                modelview = pushed.back();
                pushed.pop_back();
            }
            break;
        case 0xFC:
            state.combiner_set = true;
            state.combiner = uint64_t{w0} << 32 | w1;
            break;
        case 0xE3:
            if (w0 == kSetCycleType) {
                state.cycle_set = true;
                state.cycle = w1;
            }
            break;
        case 0xE2:
            if (w0 == kSetRenderMode) {
                state.mode_set = true;
                state.mode = w1;
            }
            break;
        case 0xD9: state.geometry = (state.geometry & (w0 & 0xFFFFFF)) | w1; break;
        case 0xDB:
            if ((w0 >> 16 & 0xFF) == 0x06) segments[(w0 & 0xFFFF) / 4 & 0xF] = w1 & kRamMask;
            break;
        case 0xDE:
            walk.called.insert(offset(w1));
            if ((w0 >> 16 & 0xFF) == 0) {
                if (returns.size() >= kDeepestCall) return walk;
                returns.push_back(at);
            }
            at = offset(w1);
            break;
        case 0xDF:
            if (returns.empty()) return walk;
            at = returns.back();
            returns.pop_back();
            break;
        default: break;
        }
    }
    return walk;
}

void take_level_words(const uint8_t* rdram) {
    if (mivora::read_s32(rdram, qg::progress::kCurrentLevel) != quorix_test::kSyntheticLevelId) return;
    const uint32_t player_object = mivora::read_u32(rdram, qg::menu_words::kPlayerObject);
    const ObjectWords player = object_words(rdram, player_object);
    const ObjectWords lower_body =
        object_words(rdram, player_object != 0 ? mivora::read_u32(rdram, player_object + qg::Player::kLowerBody) : 0);
    const ObjectWords floor = object_words(rdram, level_object(rdram, quorix_test::kFloorId));
    const ObjectWords crate = object_words(rdram, level_object(rdram, quorix_test::kCrateId));
    const uint32_t post_object = level_object(rdram, quorix_test::kPostId), beacon_object = level_object(rdram, quorix_test::kBeaconId);
    std::lock_guard lock(g_words_mutex);
    LevelWords& w = g_words;
    w.post = object_words(rdram, post_object);
    if (post_object != 0) w.post_marker = mivora::read_s32(rdram, post_object + qg::RollingCreature::kHomeMarkerId);
    w.beacon = object_words(rdram, beacon_object);
    if (beacon_object != 0) {
        for (uint32_t k = 0; k < 3; k++) w.beacon_local[k] = mivora::read_f32(rdram, beacon_object + qg::GameObject::kLocalPosition + 4 * k);
        w.beacon_xx = mivora::read_f32(rdram, beacon_object + qg::GameObject::kLocalRotation);
        w.beacon_zz = mivora::read_f32(rdram, beacon_object + qg::GameObject::kLocalRotation + 32);
    }
    w.lists++;
    const uint32_t world = mivora::read_u32(rdram, qg::world::kCurrentWorldWord);
    const float time = world != 0 ? mivora::read_f32(rdram, world + qg::GameWorld::kLastStepTime) : 0.0f;
    if (w.lists == 1) {
        w.first_player = player.position;
        w.first_time = time;
    }
    if (player.found && std::hypot(player.position[0] - w.still_player[0], player.position[1] - w.still_player[1]) >= kRestDistance) {
        w.still_player = player.position;
        w.still_since = time;
    }
    if (w.settled_time < 0.0f && player.found && time >= w.first_time + kSettleSeconds && time >= w.still_since + kRestSeconds) {
        w.settled_time = time;
        w.settled_player = w.still_player;
    }
    w.latest_time = time;
    w.latest_player = player.position;
    if (w.lists >= 10 && player.found) w.lowest_player = std::min(w.lowest_player, player.position[2]);
    w.player = player;
    w.lower_body = lower_body;
    w.floor = floor;
    w.crate = crate;
}

// The frame's own list at kPictureList in the level: what it draws of the player, the floor and
// the crate.
void take_picture(const uint8_t* rdram, uint32_t list) {
    if (mivora::read_s32(rdram, qg::progress::kCurrentLevel) != quorix_test::kSyntheticLevelId) return;
    {
        std::lock_guard lock(g_words_mutex);
        if (g_words.lists != kPictureList) return;
    }
    const ListWalk walk = walk_list(rdram, list);
    const ObjectWords objects[3] = {object_words(rdram, mivora::read_u32(rdram, qg::menu_words::kPlayerObject)),
                                    object_words(rdram, level_object(rdram, quorix_test::kFloorId)),
                                    object_words(rdram, level_object(rdram, quorix_test::kCrateId))};
    const uint32_t floor = level_object(rdram, quorix_test::kFloorId);
    std::lock_guard lock(g_words_mutex);
    g_words.picture_commands = walk.commands;
    for (uint32_t k = 0; k < 6; k++) g_words.camera[k] = mivora::read_f32(rdram, qg::CameraRecord::kAddress + 4 * k);
    g_words.camera[6] = mivora::read_f32(rdram, qg::CameraRecord::kAddress + qg::CameraRecord::kNear);
    g_words.camera[7] = mivora::read_f32(rdram, qg::CameraRecord::kAddress + qg::CameraRecord::kFar);
    g_words.roster_index = mivora::read_s32(rdram, qg::ActorRoster::kIndex);
    g_words.controlled = g_words.roster_index >= 0
                             ? mivora::read_u32(rdram, qg::ActorRoster::kActors + 4 * static_cast<uint32_t>(g_words.roster_index))
                             : 0;
    const uint32_t head = qg::CameraRecord::kAddress + qg::CameraRecord::kRequests;
    g_words.head_handler = mivora::read_u32(rdram, head + qg::CameraRequest::kHandler);
    g_words.head_key = mivora::read_u32(rdram, head + qg::CameraRequest::kKey);
    g_words.player_object = mivora::read_u32(rdram, qg::menu_words::kPlayerObject);
    g_words.picture_player = objects[0].position;
    g_words.camera_rooms = mivora::read_u32(rdram, qg::CameraRecord::kAddress + qg::CameraRecord::kRoomMask);
    g_words.camera_visible_rooms = mivora::read_u32(rdram, qg::CameraRecord::kAddress + qg::CameraRecord::kVisibleRoomMask);
    if (floor != 0 && mivora::read_s32(rdram, floor + qg::GameObject::kDrawEntryCount) > 0) {
        g_words.floor_cells = mivora::read_u32(rdram, mivora::read_u32(rdram, floor + qg::GameObject::kDrawEntries) + qg::DrawEntry::kCellMask);
    }
    for (int i = 0; i < 3; i++) {
        g_words.drawn_list[i] = objects[i].first_list != 0 && walk.called.contains(objects[i].first_list & 0x7FFFFF);
        g_words.drawn_vertices[i] = objects[i].vertex_array != 0 && walk.vertices.contains(objects[i].vertex_array & 0x7FFFFF);
        if (g_words.drawn_vertices[i]) g_words.drawn_state[i] = walk.state_at.at(objects[i].vertex_array & 0x7FFFFF);
    }
    const uint32_t addresses[3] = {mivora::read_u32(rdram, qg::menu_words::kPlayerObject), floor,
                                   level_object(rdram, quorix_test::kCrateId)};
    for (int i = 0; i < 3; i++) {
        if (!g_words.drawn_vertices[i]) continue;
        const Matrix4& modelview = walk.modelview_at.at(objects[i].vertex_array & 0x7FFFFF);
        std::vector<std::array<double, 3>> model, placed;
        for (int32_t v = 0; v < objects[i].vertex_count; v++) {
            const uint32_t vertex = objects[i].vertex_array + 16 * static_cast<uint32_t>(v);
            model.push_back({double(mivora::read_s16(rdram, vertex)), double(mivora::read_s16(rdram, vertex + 2)),
                             double(mivora::read_s16(rdram, vertex + 4))});
            placed.push_back(transformed(model.back(), modelview));
        }
        const auto spread = [](const std::vector<std::array<double, 3>>& points) {
            double most = 0.0;
            for (const auto& a : points) {
                for (const auto& b : points) most = std::max(most, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
            }
            return most;
        };
        std::array<double, 3> centre{};
        for (const auto& p : placed) {
            for (int k = 0; k < 3; k++) centre[k] += p[k] / static_cast<double>(placed.size());
        }
        const double divisor = mivora::read_u16(rdram, addresses[i] + qg::GameObject::kScaleDivisor);
        g_words.placed_object[i] = objects[i].position;
        for (int k = 0; k < 3; k++) g_words.placed_centre[i][k] = static_cast<float>(centre[k]);
        g_words.placed_spread[i] = static_cast<float>(spread(placed));
        g_words.model_spread[i] = static_cast<float>(spread(model) / divisor);
    }
}

LevelWords latest() {
    std::lock_guard lock(g_words_mutex);
    return g_words;
}

std::string describe(const ObjectWords& o) {
    char text[200];
    std::snprintf(text, sizeof text, "class %d at (%g, %g, %g), %d draw entries (list 0x%08X, first word 0x%08X), %d vertices",
                  o.class_id, o.position[0], o.position[1], o.position[2], o.draw_entries, o.first_list, o.first_command,
                  o.vertex_count);
    return text;
}

// Boots the level and runs until `lists` lists are drawn in it; the unwritten reads.
std::vector<quorix_test::UnwrittenRead> run_level(int lists) {
    const WholeGameImage image = level_image();
    WholeGameBoot boot(image, {take_level_words, take_picture});
    register_function_map();
    boot.start();
    boot.wait_until([&](const uint8_t*) { return latest().lists >= lists; }, kBootTime);
    return boot.stop();
}

// Level 7 loaded from the cartridge: the floor's and the crate's class descriptors name the model
// builder, so their models are built from their blocks (vertices, a display list, a draw entry
// whose list starts with the call of its material's list); the player, built with its parts, is placed by the
// level start at the start marker, and after two seconds of the world's steps it stands on the
// floor (its lower body resting on the floor's top, the player never below it).
TEST(WholeGamePlayerBoot, ThePlayerStandsAtTheStartMarkerOnTheFloorAndTheModelsAreBuilt) {
    quorix_test::run_in_own_process([] {
        constexpr int kLists = 60;
        const auto reads = run_level(kLists);
        const LevelWords w = latest();
        ASSERT_GE(w.lists, kLists) << quorix_test::describe_unwritten_reads(reads);
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);

        for (const ObjectWords* o : {&w.floor, &w.crate}) {
            ASSERT_TRUE(o->found);
            EXPECT_EQ(o->draw_entries, 1) << describe(*o);
            EXPECT_EQ(o->vertex_count, 8) << describe(*o);
            EXPECT_NE(o->vertex_array, 0u) << describe(*o);
            EXPECT_EQ(o->first_command >> 24, 0xDEu) << "the list calls its material's list first: " << describe(*o);
        }
        EXPECT_EQ(w.floor.class_id, quorix_test::kFloorClassId);
        EXPECT_EQ(w.crate.class_id, quorix_test::kCrateClassId);

        // Placed at the marker: the level start puts the player at the marker's point (the marker
        // asks for its exact point), so the first frame finds it there.
        ASSERT_TRUE(w.player.found) << "no player in the level";
        const auto& marker = quorix_test::kSyntheticStartPoint;
        EXPECT_NEAR(w.first_player[0], marker[0], 0.05f) << "at the first frame in the level";
        EXPECT_NEAR(w.first_player[1], marker[1], 0.05f) << "at the first frame in the level";
        EXPECT_NEAR(w.first_player[2], marker[2], 0.05f) << "at the first frame in the level";
        // Two seconds on it stands near where it was placed (its balance moves it a little): its
        // lower body rests on the floor's top within its contact's give, and the player never sank
        // to the floor.
        ASSERT_TRUE(w.lower_body.found) << "the player has no lower body";
        EXPECT_NEAR(w.lower_body.position[2], quorix_test::kPlayerLowerBodyRadius, 0.08f) << describe(w.lower_body);
        EXPECT_NEAR(w.player.position[0], marker[0], 0.5f) << describe(w.player);
        EXPECT_NEAR(w.player.position[1], marker[1], 0.5f) << describe(w.player);
        EXPECT_GT(w.lowest_player, 0.0f) << "the player sank to the floor: " << describe(w.player);

        // The post, of the rolling creature's load: its model built from its block, no home
        // marker. The beacon: the level's timeline, started by itself at the level's set-up, has
        // snapped it to its target through its class's stock setters (position and rotation), and
        // the transform hook they call brought its world position along.
        ASSERT_TRUE(w.post.found && w.beacon.found);
        EXPECT_EQ(w.post.class_id, quorix_test::kPostClassId);
        EXPECT_EQ(w.post.vertex_count, 8) << describe(w.post);
        EXPECT_EQ(w.post_marker, -1);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(w.beacon_local[k], quorix_test::kBeaconTarget[k], 1e-5f) << k;
            EXPECT_NEAR(w.beacon.position[k], quorix_test::kBeaconTarget[k], 1e-5f) << k;
        }
        EXPECT_NEAR(w.beacon_xx, std::cos(quorix_test::kBeaconTurn), 1e-5f);
        EXPECT_NEAR(w.beacon_zz, 1.0f, 1e-5f);
    });
}

// The level's picture, as the display list a level frame hands the renderer: walking it from the
// task's pointer through its calls, it calls the model lists of the floor, the crate and the
// player's body and loads each one's vertices. The camera sees them on the game's own path: the
// level change hands control to the player, whose control notice puts the orbit camera's request
// first; the orbit camera keeps the eye on its starting zoom row around the player's ground point
// and looks at it.
TEST(WholeGamePlayerBoot, ALevelFramesListDrawsTheFloorTheCrateAndThePlayer) {
    quorix_test::run_in_own_process([] {
        const auto reads = run_level(kPictureList + 1);
        const LevelWords w = latest();
        ASSERT_GT(w.lists, kPictureList) << quorix_test::describe_unwritten_reads(reads);
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);

        // The player holds control and the camera's first request is the orbit camera's, for it.
        ASSERT_NE(w.player_object, 0u);
        EXPECT_GE(w.roster_index, 0) << "nobody holds control";
        EXPECT_EQ(w.controlled, w.player_object);
        EXPECT_EQ(w.head_handler, qg::camera_handlers::kControl);
        EXPECT_EQ(w.head_key, w.player_object);
        // The eye on the starting zoom row around the player's ground point (the floor's top), the
        // forward row aimed at that point.
        const std::array<float, 3> ground{w.picture_player[0], w.picture_player[1], 0.0f};
        const float d[3] = {ground[0] - w.camera[0], ground[1] - w.camera[1], ground[2] - w.camera[2]};
        const float horizontal = std::sqrt(d[0] * d[0] + d[1] * d[1]), length = std::sqrt(horizontal * horizontal + d[2] * d[2]);
        EXPECT_NEAR(horizontal, quorix_test::kCameraStartDistance, 0.25f) << "eye (" << w.camera[0] << ", " << w.camera[1] << ", " << w.camera[2] << ")";
        EXPECT_NEAR(-d[2], quorix_test::kCameraStartHeight, 0.25f) << "eye (" << w.camera[0] << ", " << w.camera[1] << ", " << w.camera[2] << ")";
        float aim = 0.0f;
        for (int k = 0; k < 3; k++) aim += w.camera[3 + k] * d[k] / length;
        EXPECT_GT(aim, 0.999f) << "forward (" << w.camera[3] << ", " << w.camera[4] << ", " << w.camera[5] << ")";

        const char* names[3] = {"the player", "the floor", "the crate"};
        for (int i = 0; i < 3; i++) {
            EXPECT_TRUE(w.drawn_list[i]) << names[i] << "'s model list is not called by the frame's list of "
                                         << w.picture_commands << " commands; camera rooms 0x" << std::hex
                                         << w.camera_rooms << ", visible 0x" << w.camera_visible_rooms
                                         << ", the floor's cells 0x" << w.floor_cells << std::dec << "; camera eye ("
                                         << w.camera[0] << ", " << w.camera[1] << ", " << w.camera[2] << ") forward ("
                                         << w.camera[3] << ", " << w.camera[4] << ", " << w.camera[5] << "), near "
                                         << w.camera[6] << ", far " << w.camera[7];
            EXPECT_TRUE(w.drawn_vertices[i]) << names[i] << "'s vertices are not loaded";
        }
        // Each model's vertices are loaded in its material's state, not the fill cycle of the frame's
        // clear: the player's plain colour's combiner (the shade through both cycles), the floor's
        // and the crate's textured materials' (the set's first descriptor: the texel, opaque,
        // then the pass-through second cycle), the two-cycle type with the z-buffered opaque
        // surface behind a pass-through first cycle, and shaded, z-buffered geometry.
        constexpr uint64_t kShadeCombiner = 0xFCFFFFFFFF0E783Full, kTexelCombiner = 0xFCFFFFFFFFFCFC38ull;
        const uint64_t combiners[3] = {kShadeCombiner, kTexelCombiner, kTexelCombiner};
        constexpr uint32_t kTwoCycle = 0x00100000, kPassThenOpaqueSurface = 0x0C080000 | 0x00112078;
        constexpr uint32_t kZBuffer = 0x1, kShade = 0x4;
        for (int i = 0; i < 3; i++) {
            const DrawState& s = w.drawn_state[i];
            EXPECT_TRUE(s.combiner_set && s.combiner == combiners[i])
                << names[i] << ": combiner set " << s.combiner_set << ", 0x" << std::hex << s.combiner;
            EXPECT_TRUE(s.cycle_set && s.cycle == kTwoCycle) << names[i] << ": cycle type set " << s.cycle_set << ", 0x"
                                                            << std::hex << s.cycle;
            EXPECT_TRUE(s.mode_set && s.mode == kPassThenOpaqueSurface)
                << names[i] << ": render mode set " << s.mode_set << ", 0x" << std::hex << s.mode;
            EXPECT_EQ(s.geometry & (kZBuffer | kShade), kZBuffer | kShade) << names[i] << ": geometry 0x" << std::hex << s.geometry;
        }
        std::printf("camera at list %d: eye (%g, %g, %g) forward (%g, %g, %g); the player at (%g, %g, %g)\n", kPictureList,
                    w.camera[0], w.camera[1], w.camera[2], w.camera[3], w.camera[4], w.camera[5], w.picture_player[0],
                    w.picture_player[1], w.picture_player[2]);
    });
}

// The level's picture at its world size: the model-view matrix each model's vertices are loaded
// under (the frame's list walked with its matrix loads, multiplications and pops) carries the
// vertices of the player, the floor and the crate, given in their model block's units (the
// block's scale divisor to a world unit), to their size in the world, centred where the objects
// stand. (A part's display matrix scales its rotation by the draw's scale, the divisor already
// in it, so the fixed-point factor of that rotation is the plain 16.16 one.)
TEST(WholeGamePlayerBoot, ALevelFramesMatricesPlaceTheModelsAtTheirWorldSize) {
    quorix_test::run_in_own_process([] {
        const auto reads = run_level(kPictureList + 1);
        const LevelWords w = latest();
        ASSERT_GT(w.lists, kPictureList) << quorix_test::describe_unwritten_reads(reads);
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
        const char* names[3] = {"the player", "the floor", "the crate"};
        for (int i = 0; i < 3; i++) {
            ASSERT_TRUE(w.drawn_vertices[i]) << names[i] << "'s vertices are not loaded";
            ASSERT_GT(w.model_spread[i], 0.0f) << names[i];
            // The fixed-point rotation keeps 16 fraction bits: a part in hundredths loses under 0.1%.
            EXPECT_NEAR(w.placed_spread[i] / w.model_spread[i], 1.0f, 0.01f)
                << names[i] << ": " << w.placed_spread[i] << " units across in the world, " << w.model_spread[i]
                << " in its model";
            // The object's place is read when the frame's task reaches the graphics side, a moment
            // after the game built its list; the player still settles onto the floor in these
            // frames, so under load the game may have moved it by a few hundredths since.
            const float near = i == 0 ? 0.1f : 0.02f;
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(w.placed_centre[i][k], w.placed_object[i][k], near) << names[i] << ", axis " << k;
            }
        }
    });
}

// Standing still: once the player has come to rest on the floor, left alone (the stick at rest,
// no button) for ten seconds of the world's time it stays where it stands, its place moving by
// under 0.01 units across the floor. (A standing player balances on its lower body; a balance that
// does not come to rest would walk it off in time, or never rest.)
TEST(WholeGamePlayerBoot, AStandingPlayerStaysWhereItStandsForTenSeconds) {
    quorix_test::run_in_own_process([] {
        constexpr float kStandSeconds = 10.0f;
        const WholeGameImage image = level_image();
        WholeGameBoot boot(image, {take_level_words});
        // A run that only watches the player (the other cases check what the level reads).
        WholeGameBoot::RunHooks hooks;
        hooks.check_unwritten_reads = false;
        boot.set_run_hooks(hooks);
        register_function_map();
        boot.start();
        boot.wait_until([](const uint8_t*) {
            const LevelWords w = latest();
            if (w.settled_time < 0.0f) return w.lists > 0 && w.latest_time >= w.first_time + kRestBy;
            return w.latest_time >= w.settled_time + kStandSeconds;
        }, kBootTime + std::chrono::seconds(60));
        boot.stop();
        const LevelWords w = latest();
        ASSERT_GE(w.settled_time, 0.0f) << "the player did not come to rest in " << w.latest_time - w.first_time
                                        << " s of the world's time, at (" << w.latest_player[0] << ", " << w.latest_player[1]
                                        << "), " << w.lists << " lists in the level";
        ASSERT_GE(w.latest_time, w.settled_time + kStandSeconds) << "only " << w.latest_time - w.settled_time << " s stood";
        const float dx = w.latest_player[0] - w.settled_player[0], dy = w.latest_player[1] - w.settled_player[1];
        EXPECT_LT(std::hypot(dx, dy), 0.01f) << "the player moved by (" << dx << ", " << dy << ") in "
                                              << w.latest_time - w.settled_time << " s, from (" << w.settled_player[0] << ", "
                                              << w.settled_player[1] << ")";
    });
}

} // namespace
