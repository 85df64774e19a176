// End to end: a synthetic level holds a 6 x 4 track puzzle with its grid origin, its two mount
// parts, 20 piece templates (each with its path child, some with keys), the train with its two
// parts and three sequence markers, loaded from the cartridge by the game's own level loader and
// set up by the level set-up; level flag 6 is set. The puzzle is the controlled actor while a
// script lays a 12-piece loop through its control input; then a planted player mode 3 starts the
// train with a stand-in player riding it. 600 world steps of 1/30 s through the game's world
// step. Checked: the chain, the cursor and the closed flag after each lay, the start ramp's
// distances, the stop at the first step within the tolerance of the stop point, the markers due
// in order with their counts and the texts the message box loads for them, the train's sounds
// on the world's emitter list, stage 4 at the end; the world's pools back after teardown. The
// sound layer (with the world step's sound tick) and the message box are the game's, over the
// recorded music library; the controllable actor's parent slots and mounting are recorders; the
// other passes of subsystems outside this one are empty.
#include <algorithm>
#include <cmath>

#include "lower_object_fakes.h"
#include "mivora/rom.h"
#include "puzzle_world.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/hud.h"
#include "quorix_game/menu.h"
#include "quorix_game/node_pool.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/game_bodies.h"
#include "quorix_test/game_streams.h"
#include "tessaline/ultra.h"

#define EMPTY(name) \
    extern "C" void name(uint8_t*, mivora_context*) {}
EMPTY(func_80071120) EMPTY(func_800914DC) EMPTY(func_8003AA04)
EMPTY(func_800750A4) EMPTY(func_80052374) EMPTY(reset_texture_table)

namespace {

using namespace puzzle_test;
namespace Mount = quorix::game::neighbour::PlayerModeRecord;
using quorix_test::lower::Point;

constexpr float kDt = 1.0f / 30.0f;
constexpr uint32_t kBlockRom = 0x60000;
constexpr int32_t kPieceClassId = 50, kPuzzleClassId = 51, kTrainClassId = 52, kPartClassId = 53, kAnchorClassId = 31;
// Where the three markers stand: route distances passed in order between departure and the stop.
constexpr float kMarkerDistances[3] = {10.0f, 18.0f, 26.0f};
constexpr float kStop = 30.0f;

std::vector<uint8_t> chunk_of(int32_t class_id, int32_t id, const std::vector<uint8_t>& record) {
    return quorix_test::level_object_chunk(static_cast<uint32_t>(class_id), static_cast<uint32_t>(id), record);
}
std::vector<uint8_t> model(uint32_t children, Point position = {0, 0, 0}) {
    quorix_test::ModelObjectRecord r;
    r.children = children;
    r.position = position;
    return r.bytes();
}
void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }

class PuzzleLevel : public PuzzleWorld {
protected:
    void SetUp() override {
        PuzzleWorld::SetUp();
        osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        plant_physics();
        ram.set_f32(train_data::kStopDistance, kStop);
        // The loader's slots: bodies read model-object records with children; the origin a point,
        // keys a point and a rotation, paths their points.
        const uint32_t nothing_at = function(nothing);
        // (Slots added to the fixture's classes word by word: a class builder would start afresh.)
        for (uint32_t c : {template_class, puzzle_class, train_class, marker_class, part_class}) {
            ram.set_word(c + ObjectClass::kLoad, quorix_test::place_function(function_address::func_800875E8, func_800875E8));
            ram.set_word(c + ObjectClass::kModelLoad, nothing_at);
        }
        ram.set_word(key_class + ObjectClass::kConstruct, quorix_test::place_function(function_address::func_80050868, func_80050868));
        ram.set_word(key_class + ObjectClass::kLoad, quorix_test::place_function(function_address::func_80087D4C, func_80087D4C));
        ram.set_word(plain_class + ObjectClass::kConstruct, quorix_test::place_function(function_address::func_80050868, func_80050868));
        ram.set_word(plain_class + ObjectClass::kLoad, quorix_test::place_function(function_address::func_80087BF8, func_80087BF8));
        anchor_class = quorix_test::ClassBuilder(ram, class_at(16)).parent(kAnyObject).id(kAnchorClassId).instance_size(0x130)
                           .slot(ObjectClass::kConstruct, func_80050868, function_address::func_80050868)
                           .slot(ObjectClass::kLoad, func_80087E88, function_address::func_80087E88)
                           .slot(ObjectClass::kMessage, nothing, nothing_at)
                           .slot(ObjectClass::kPostUpdate, func_800508A4, function_address::func_800508A4)
                           .address();
        const std::pair<int32_t, uint32_t> registry[] = {{kPieceClassId, template_class}, {kPuzzleClassId, puzzle_class},
                                                         {kTrainClassId, train_class}, {P::kMarkerClass, marker_class},
                                                         {kPartClassId, part_class},   {P::kKeyClass, key_class},
                                                         {30, plain_class},            {kAnchorClassId, anchor_class}};
        for (const auto& [id, c] : registry) ram.set_word(class_registry::kTable + 4 * static_cast<uint32_t>(id), c);
    }

    // The physics constants of a world without losses, as the world step reads them.
    void plant_physics() { quorix_test::plant_body_integration(ram); }

    // The level block: the puzzle and its subtree, depth first.
    std::vector<uint8_t> level_block() {
        std::vector<uint8_t> objects;
        int32_t count = 0;
        auto object = [&](int32_t class_id, int32_t id, const std::vector<uint8_t>& record) {
            append(objects, chunk_of(class_id, id, record));
            count++;
        };
        const uint32_t children = 1 + 2 + 20 + 1 + 3;
        object(kPuzzleClassId, 100, model(children));
        object(kAnchorClassId, P::kOriginId, quorix_test::lower::point_record({0, 0, 0}));
        object(kPartClassId, P::kMountPartAId, model(0));
        object(kPartClassId, P::kMountPartBId, model(0));
        for (int32_t i = 0; i < 20; i++) {
            const int32_t id = P::kFirstTemplateId + i;
            const auto points = waypoints(i);
            // The straights carry a key at their middle waypoint; the turns none.
            const int32_t keys = i == kStraight ? 1 : 0;
            object(kPieceClassId, id, model(static_cast<uint32_t>(1 + keys)));
            std::vector<Point> path;
            for (const auto& p : points) path.push_back({p[0], p[1], p[2]});
            object(30, id + 20, quorix_test::lower::path_record(0, path));
            for (int32_t k = 0; k < keys; k++) object(P::kKeyClass, 900 + k, quorix_test::lower::key_record(path[1], {0, 0, 0}));
        }
        object(kTrainClassId, P::kTrainId, model(2));
        object(kPartClassId, P::kTrainPartA, model(0));
        object(kPartClassId, P::kTrainPartB, model(0));
        for (int32_t m = 0; m < 3; m++) object(P::kMarkerClass, 300 + m, model(0, {-50, -50, 0}));
        auto block = quorix_test::level_block_header(1);
        append(block, objects);
        (void)count;
        return block;
    }

    void load_level() {
        quorix_test::CartridgeImage image;
        image.put_bytes(kBlockRom, level_block());
        lower_texts().put(image);
        mivora::set_rom_contents(std::vector<uint8_t>(image.bytes()));
        Call(ram).args({world, 0xB0000000 + kBlockRom, 0}).run(func_800882B8);
        Call(ram).args({world}).run(func_80088150);
        puzzle = Call(ram).args({world, 100}).run(func_8008BE8C).v0u();
        ASSERT_NE(puzzle, 0u);
        train = ram.word(puzzle + P::kTrain);
        for (uint32_t m = ram.word(puzzle + P::kMarkers); m != 0; m = ram.word(m + Marker::kNext)) markers.push_back(m);
    }

    int free_nodes(uint32_t pool) const {
        int n = 0;
        for (uint32_t node = ram.word(world + pool + NodePool::kFreeHead); node != 0; node = ram.word(node)) n++;
        return n;
    }
    std::vector<int> pool_counts() const {
        std::vector<int> out;
        for (const auto& p : GameWorld::kPools) out.push_back(free_nodes(p.offset));
        return out;
    }
    // The route point at a distance.
    Vec route_point(float d) {
        Call(ram).args({route(), std::bit_cast<uint32_t>(d), kScratch + 0x100, 0}).run(func_8005163C);
        return vec(kScratch + 0x100);
    }
    void world_step() {
        now += kDt;
        set_time(now);
        Call(ram).args({world, std::bit_cast<uint32_t>(now)}).run(func_80099F18);
    }

    uint32_t anchor_class = 0;
    float now = 0.0f;
};

TEST_F(PuzzleLevel, ALoopIsLaidAndTheTrainRidesPastTheMarkersInOrder) {
    set_flag(6);
    const std::vector<int> pools_before = pool_counts();
    const uint32_t depth_before = ram.word(HeapState::kSavedDepth);
    load_level();
    ASSERT_EQ(stage(), 3);
    ASSERT_EQ(markers.size(), 3u);
    ASSERT_EQ(chain().size(), 2u);
    EXPECT_EQ(s32(puzzle_data::kLargestWaypoints), 5);
    EXPECT_EQ(s32(ram.word(ram.word(puzzle + P::kTemplates) + 4 * kStraight) + Piece::kKeyCount), 1);
    set_time(now);
    ram.set_f32(world + GameWorld::kLastStepTime, now);

    // The stand-in player and the markers on the route.
    const uint32_t player = body(part_class, 0, 1);
    ram.set_word(player + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
    ram.set_word(menu_words::kPlayerObject, player);

    // Laying: the puzzle is the controlled actor; the live controller steps once, rests once.
    lower_fakes::actor = puzzle;
    const int32_t loop[12] = {0, 1, 1, 2, 2, 2, 2, 2, 3, 3, 0, 0};
    const std::pair<int32_t, int32_t> cells[12] = {{4, 0}, {5, 0}, {5, 1}, {5, 2}, {4, 2}, {3, 2},
                                                   {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}, {1, 0}};
    int step = 0;
    for (int32_t lay = 0; lay < 12; lay++) {
        for (int32_t e : {loop[lay], -1}) {
            const auto s = e < 0 ? std::array<float, 2>{0, 0} : stick_for(e);
            quorix_test::lower::write_controller(ram, input::kLiveController, s[0], s[1], 0, 0);
            world_step();
            step++;
        }
        SCOPED_TRACE(lay);
        ASSERT_EQ(chain().size(), static_cast<size_t>(3 + lay));
        EXPECT_EQ(chain().back(), cells[lay]);
        const int32_t dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
        EXPECT_EQ(s32(puzzle + P::kColumn), cells[lay].first + dx[loop[lay]]);
        EXPECT_EQ(s32(puzzle + P::kRow), cells[lay].second + dy[loop[lay]]);
        EXPECT_EQ(closed(), lay == 11 ? 1 : 0);
    }
    const float total = ram.f32(route() + TrackPath::kTotal);
    EXPECT_NEAR(total, 10 * kCell + 4 * 8 * 2.0f * std::sin(std::numbers::pi_v<float> / 16), 1e-3f);
    EXPECT_EQ(ram.f32(train + T::kDistance), 2.0f) << "each rebuild puts the train back at 2.0";
    EXPECT_EQ(s32(train + T::kState), T::kWaiting);
    for (size_t m = 0; m < 3; m++) place(markers[m], route_point(kMarkerDistances[m]));

    // Riding: control back to the player, the rider on.
    lower_fakes::actor = 0;
    quorix_test::lower::write_controller(ram, input::kLiveController, 0, 0, 0, 0);
    take_text();
    set_s32(train + T::kMount + Mount::kMode, Mount::kModeSeated);
    const float top = 3.0f, ramp = 1.0f;
    float t0 = -1.0f, previous = ram.f32(train + T::kDistance);
    int first_stop_step = -1, first_within_step = -1;
    float stopped_at = 0.0f, first_t0 = -1.0f, ramp_sum = 0.0f;
    int ramp_steps = 0;
    bool wrapped = false;
    std::vector<int32_t> due_order, asked;
    std::vector<uint32_t> emitters_while_running;
    for (; step < 600; step++) {
        const int32_t before_state = s32(train + T::kState);
        place(player, route_point(ram.f32(train + T::kDistance)));
        world_step();
        if (const int32_t text = take_text(); text >= 0) asked.push_back(text);
        if (emitters_while_running.empty()) emitters_while_running = emitter_effects();
        const int32_t state = s32(train + T::kState);
        const float d = ram.f32(train + T::kDistance);
        if (before_state == T::kWaiting && state == T::kRunning) {
            t0 = ram.f32(train + T::kStateTime);
            EXPECT_EQ(d, previous) << "a step that changes the state does not move";
        } else if (state == T::kRunning && before_state == T::kRunning && now - kDt - t0 < ramp - 1e-4f && t0 >= 0) {
            // The ramp: v = 2 R (t - t0) at the update's game time.
            EXPECT_NEAR(d - previous, 2 * top * (now - t0) * kDt, 1e-4f) << step;
            if (t0 == first_t0 || first_t0 < 0) {
                first_t0 = t0;
                ramp_steps++;
                ramp_sum += d - previous;
            }
        }
        if (state == T::kRunning && first_within_step < 0 && t0 >= 0 && now - t0 > ramp + kDt && std::fabs(d - kStop) < 0.05f) {
            first_within_step = step;
        }
        if (state == T::kStopped && first_stop_step < 0) {
            first_stop_step = step;
            stopped_at = d;
        }
        if (d < previous) wrapped = true;
        const int32_t due = s32(puzzle + P::kDue);
        if (due_order.empty() || due_order.back() != due) due_order.push_back(due);
        previous = d;
    }
    EXPECT_FALSE(wrapped) << "the first lap ends at the stop point";
    // The first departure's ramp: its steps add up to R T^2 less the last step's share.
    EXPECT_GE(ramp_steps, 28);
    EXPECT_NEAR(ramp_sum, top * ramp * ramp, 2 * top * ramp * kDt);
    ASSERT_GE(first_stop_step, 0);
    EXPECT_EQ(first_stop_step, first_within_step + 1) << "the update after the one that came within the tolerance stops";
    EXPECT_LT(std::fabs(stopped_at - kStop), 0.05f);
    EXPECT_LE(stopped_at, kStop) << "never past the stop point";
    EXPECT_EQ(s32(train + T::kState), T::kRunning) << "off again after R seconds with the rider on";
    EXPECT_EQ(asked, (std::vector<int32_t>{117, 118, 118}));
    // The departure's two sounds followed the train; each stop let them go, and the sound tick took
    // them off the list.
    EXPECT_EQ(emitters_while_running, (std::vector<uint32_t>{T::kRunEffect, T::kStartEffect}));
    EXPECT_EQ(due_order, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(stage(), 4);
    for (uint32_t m : markers) EXPECT_NE(ram.word(m + GameObject::kFlags) & GameObject::kFlagHidden, 0u);
    EXPECT_EQ(s32(train + T::kFinishPending), 0) << "the stage-4 stop event ran once";
    const std::vector<uint32_t> played = sounds();
    EXPECT_EQ(std::count(played.begin(), played.end(), 18u), 3);
    EXPECT_EQ(std::count(played.begin(), played.end(), 19u), 0);

    // Teardown: every object leaves the world; the pools are whole again.
    for (;;) {
        const int32_t n = static_cast<int32_t>(ram.word(world + GameWorld::kRootObjects + ListRecord::kCount));
        if (n == 0) break;
        detach(ram.word(ram.word(world + GameWorld::kRootObjects + ListRecord::kArray) + 4u * static_cast<uint32_t>(n - 1)));
    }
    // The running train's two sounds follow a body that left the world: the next sound tick lets
    // them go.
    EXPECT_EQ(emitter_effects().size(), 2u);
    sound_tick();
    EXPECT_TRUE(emitter_effects().empty());
    EXPECT_EQ(pool_counts(), pools_before);
    EXPECT_EQ(ram.word(HeapState::kSavedDepth), depth_before);
}

} // namespace
