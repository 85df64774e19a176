// Scripted play of the whole game on its synthetic data set, by controller 1 through the runtime's
// controller interface: from the title through the menu into level 7, where the player walks
// where the stick points, jumps, grabs the crate and throws it, presses the switch and collects
// the token, then quits from the pause menu, which saves the token's progress to the save file a
// second start continues from; every step is the game's own state in console RAM, with every game
// function real and nothing read that the data set did not write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

#include "game_test_support.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix/generated.h"
#include "quorix_game/actors.h"
#include "quorix_game/camera.h"
#include "quorix_game/collectibles.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/player.h"
#include "quorix_game/props.h"
#include "quorix_game/save.h"
#include "quorix_game/world.h"
#include "quorix_test/own_process.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_boot.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_test/whole_game_menu.h"
#include "quorix_test/whole_game_menu_drive.h"
#include "whole_game_hooks.h"
#include "whole_game_world.h"

namespace {

namespace qg = quorix::game;
using quorix_test::WholeGameBoot;
using quorix_test::WholeGameImage;
using Vec = std::array<float, 3>;

constexpr uint32_t kFiller = qg::function_address::func_8008FC14;
// The most a step waits for what it watches; it goes on as soon as that holds. The check of
// unwritten reads takes a fault for every access to the pages cartridge reads left holes in, so
// on a loaded machine the game's lists come slower than its own pace.
constexpr auto kStepTime = std::chrono::seconds(180);

void register_function_map() {
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
}

WholeGameImage play_image() {
    WholeGameImage image;
    image.synthetic_game(kFiller);
    quorix_test::write_synthetic_level(image);
    quorix_test::write_menu(image);
    return image;
}

// ---- What the test looks at in the level, copied at each display list ----

struct Play {
    int lists = 0;  // lists drawn in level 7
    float time = 0.0f;
    int32_t roster_index = -2, roster_count = -1;
    uint32_t player = 0, controlled = 0;
    Vec position{}, velocity{}, lower{}, upper{}, facing{};
    float target_heading = 0.0f, heading = 0.0f, speed = 0.0f;
    int32_t drive = 0;
    int32_t state = -1, supported = 0, carry = -1;
    uint32_t carried = 0;
    Vec crate{}, crate_velocity{}, aim{}, launch{};
    float power = 0.0f;
    uint32_t crate_flags = 0;
    int32_t switch_state = -9;
    int32_t token_state = -9;
    bool token_found = false;
    Vec camera_forward{};
    uint64_t collected_low = 0;  // collectibles 0-63 of the current record
    int32_t group_value = 0;
};

std::string describe(const Play& p) {
    char text[900];
    std::snprintf(text, sizeof text,
                  "list %d t %.2f: roster %d of %d, player (%.2f %.2f %.2f) v (%.2f %.2f %.2f) lower (%.2f %.2f %.2f) upper "
                  "(%.2f %.2f %.2f) facing (%.2f %.2f %.2f) heading %.2f target %.2f speed %.2f drive %d state %d supported %d carry %d "
                  "(0x%X) aim (%.2f %.2f) power %.2f launch (%.2f %.2f %.2f), crate (%.2f %.2f %.2f) v (%.2f %.2f %.2f), switch %d, "
                  "token %d, camera forward (%.2f %.2f %.2f), collected 0x%llX",
                  p.lists, p.time, p.roster_index, p.roster_count, p.position[0], p.position[1], p.position[2], p.velocity[0],
                  p.velocity[1], p.velocity[2], p.lower[0], p.lower[1], p.lower[2], p.upper[0], p.upper[1], p.upper[2],
                  p.facing[0], p.facing[1], p.facing[2], p.heading, p.target_heading, p.speed, p.drive, p.state, p.supported,
                  p.carry, p.carried, p.aim[0], p.aim[1], p.power, p.launch[0], p.launch[1], p.launch[2],
                  p.crate[0], p.crate[1], p.crate[2], p.crate_velocity[0], p.crate_velocity[1], p.crate_velocity[2],
                  p.switch_state, p.token_state, p.camera_forward[0], p.camera_forward[1], p.camera_forward[2],
                  static_cast<unsigned long long>(p.collected_low));
    return text;
}

Vec vec_at(const uint8_t* rdram, uint32_t at) {
    return {mivora::read_f32(rdram, at), mivora::read_f32(rdram, at + 4), mivora::read_f32(rdram, at + 8)};
}

using quorix_test::level_object;

class PlayWatch {
public:
    void take(const uint8_t* rdram) {
        if (mivora::read_s32(rdram, qg::progress::kCurrentLevel) != quorix_test::kSyntheticLevelId) return;
        Play p;
        p.time = mivora::read_f32(rdram, qg::FrameClock::kAddress + qg::FrameClock::kGameTime);
        p.roster_index = mivora::read_s32(rdram, qg::ActorRoster::kIndex);
        p.roster_count = mivora::read_s32(rdram, qg::ActorRoster::kCount);
        if (p.roster_index >= 0) {
            p.controlled = mivora::read_u32(rdram, qg::ActorRoster::kActors + 4 * static_cast<uint32_t>(p.roster_index));
        }
        p.player = mivora::read_u32(rdram, qg::menu_words::kPlayerObject);
        if (p.player != 0) {
            p.position = vec_at(rdram, p.player + qg::GameObject::kWorldPosition);
            p.velocity = vec_at(rdram, p.player + qg::GameObject::kVelocity);
            const uint32_t lower = mivora::read_u32(rdram, p.player + qg::Player::kLowerBody);
            if (lower != 0) p.lower = vec_at(rdram, lower + qg::GameObject::kWorldPosition);
            const uint32_t upper = mivora::read_u32(rdram, p.player + qg::Player::kUpperBody);
            if (upper != 0) p.upper = vec_at(rdram, upper + qg::GameObject::kWorldPosition);
            p.facing = vec_at(rdram, p.player + qg::GameObject::kWorldRotation);
            p.target_heading = mivora::read_f32(rdram, p.player + qg::Player::kTargetHeading);
            p.heading = mivora::read_f32(rdram, p.player + qg::Player::kHeading);
            p.speed = mivora::read_f32(rdram, p.player + qg::Player::kRequestedSpeed);
            p.drive = mivora::read_s32(rdram, p.player + qg::Player::kDriveMode);
            p.state = mivora::read_s32(rdram, p.player + qg::Player::kState);
            p.supported = mivora::read_s32(rdram, p.player + qg::Player::kSupported);
            p.carry = mivora::read_s32(rdram, p.player + qg::Player::kCarryMode);
            p.carried = mivora::read_u32(rdram, p.player + qg::Player::kCarried);
            p.aim = vec_at(rdram, p.player + qg::Player::kAimVector);
            p.launch = vec_at(rdram, p.player + qg::Player::kLaunchVector);
            p.power = mivora::read_f32(rdram, p.player + qg::Player::kThrowPower);
        }
        if (const uint32_t crate = level_object(rdram, quorix_test::kCrateId); crate != 0) {
            p.crate = vec_at(rdram, crate + qg::GameObject::kWorldPosition);
            p.crate_velocity = vec_at(rdram, crate + qg::GameObject::kVelocity);
            p.crate_flags = mivora::read_u32(rdram, crate + qg::GameObject::kFlags);
        }
        if (const uint32_t plate = level_object(rdram, quorix_test::kSwitchId); plate != 0) {
            p.switch_state = mivora::read_s32(rdram, plate + qg::Switch::kState);
        }
        if (const uint32_t token = level_object(rdram, quorix_test::kTokenId); token != 0) {
            p.token_found = true;
            p.token_state = mivora::read_s32(rdram, token + qg::CollectibleToken::kState);
        }
        p.camera_forward = vec_at(rdram, qg::CameraRecord::kAddress + qg::CameraRecord::kForward);
        const uint32_t record = mivora::read_u32(rdram, qg::progress::kCurrentRecordWord);
        p.collected_low = static_cast<uint64_t>(mivora::read_u32(rdram, record + qg::LevelProgress::kLow)) << 32 |
                          mivora::read_u32(rdram, record + qg::LevelProgress::kLow + 4);
        p.group_value = mivora::read_s32(rdram, qg::progress::kGroupValue);
        std::lock_guard lock(mutex_);
        p.lists = latest_.lists + 1;
        samples_.push_back(p);
        latest_ = p;
    }
    Play latest() const {
        std::lock_guard lock(mutex_);
        return latest_;
    }
    // The samples from list `from` on.
    std::vector<Play> since(int from) const {
        std::lock_guard lock(mutex_);
        std::vector<Play> out;
        for (const Play& p : samples_) {
            if (p.lists >= from) out.push_back(p);
        }
        return out;
    }
    std::string history() const {
        std::lock_guard lock(mutex_);
        std::string text = "the level every 15 lists:\n";
        for (const Play& p : samples_) {
            if (p.lists % 15 == 1) text += describe(p) + "\n";
        }
        return text + "latest: " + describe(latest_) + "\n";
    }

private:
    mutable std::mutex mutex_;  // guards latest_ and samples_
    Play latest_;
    std::vector<Play> samples_;  // one per list in the level
};

quorix_test::MenuWatch g_menu;
PlayWatch g_play;

void take_lists(const uint8_t* rdram) {
    g_menu.take(rdram);
    g_play.take(rdram);
}

std::string history() { return g_menu.history() + g_play.history(); }

Play wait_for(WholeGameBoot& boot, const std::function<bool(const Play&)>& holds, std::chrono::milliseconds timeout = kStepTime) {
    boot.wait_until([&](const uint8_t*) { return holds(g_play.latest()); }, timeout);
    return g_play.latest();
}

// The next `lists` lists from now.
Play after_lists(WholeGameBoot& boot, int lists) {
    const int until = g_play.latest().lists + lists;
    return wait_for(boot, [&](const Play& p) { return p.lists >= until; });
}

// Every list's view from list `from` to list `to`, one line each.
std::string lists_between(int from, int to) {
    std::string text = "the level's lists " + std::to_string(from) + " to " + std::to_string(to) + ":\n";
    for (const Play& p : g_play.since(from)) {
        if (p.lists > to) break;
        text += describe(p) + "\n";
    }
    return text;
}

float heading_of(float x, float y) { return std::atan2(y, x); }
float wrap(float angle) {
    while (angle > std::numbers::pi_v<float>) angle -= 2 * std::numbers::pi_v<float>;
    while (angle < -std::numbers::pi_v<float>) angle += 2 * std::numbers::pi_v<float>;
    return angle;
}

// The stick that walks the player along the world heading `heading`: the game takes the stick's
// direction relative to the camera's forward row (up is forward, right is a quarter turn
// clockwise), so the stick's own angle is the heading less the camera's.
quorix_test::ControllerInput stick_towards(float heading, const Play& p, uint16_t buttons = 0) {
    const float own = wrap(heading - heading_of(p.camera_forward[0], p.camera_forward[1]));
    return {buttons, -std::sin(own), std::cos(own)};
}

// Boots the game and goes by controller from the title through the file select into level 7,
// until the player stands there with the controller live.
void reach_level(WholeGameBoot& boot) {
    quorix_test::reach_press_start(boot, g_menu);
    quorix_test::reach_file_select(boot, g_menu);
    const quorix_test::MenuView level = quorix_test::reach_first_level(boot, g_menu);
    ASSERT_EQ(level.level, quorix_test::kSyntheticLevelId) << history();
    // Two seconds in the level: the player has come to stand on the floor.
    const Play standing = wait_for(boot, [](const Play& p) { return p.lists >= 60; });
    ASSERT_GE(standing.lists, 60) << history();
    ASSERT_NE(standing.player, 0u) << history();
}

// The controller walks the player: it is the controlled actor, and the stick held for 30 lists in
// each of four directions moves it along that direction as the camera sees it (the stick's up is
// the camera's forward).
TEST(WholeGamePlay, TheStickWalksThePlayerWhereItPoints) {
    quorix_test::run_in_own_process([] {
        const WholeGameImage image = play_image();
        WholeGameBoot boot(image, {take_lists, {}});
        register_function_map();
        boot.start();
        reach_level(boot);
        if (::testing::Test::HasFatalFailure()) return;
        const Play start = g_play.latest();
        EXPECT_EQ(start.controlled, start.player) << "the player is not under control: " << history();
        struct Case {
            const char* name;
            float x, y;
        };
        for (const Case& c : {Case{"up", 0.0f, 1.0f}, Case{"right", 1.0f, 0.0f}, Case{"down", 0.0f, -1.0f},
                              Case{"left", -1.0f, 0.0f}}) {
            const Play before = g_play.latest();
            boot.set_controller({0, c.x, c.y});
            const Play walked = after_lists(boot, 30);
            boot.set_controller({});
            after_lists(boot, 20);
            const float dx = walked.position[0] - before.position[0], dy = walked.position[1] - before.position[1];
            EXPECT_GT(std::hypot(dx, dy), 0.5f) << c.name << ": " << history();
            const float want = wrap(heading_of(before.camera_forward[0], before.camera_forward[1]) + std::atan2(-c.x, c.y));
            EXPECT_LT(std::abs(wrap(heading_of(dx, dy) - want)), 0.5f)
                << c.name << ": walked (" << dx << ", " << dy << "), wanted heading " << want << "; " << history();
        }
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

// ---- The scripted play ----

constexpr uint16_t kJump = static_cast<uint16_t>(qg::PlayerButton::kJump), kReach = static_cast<uint16_t>(qg::PlayerButton::kReach);

float distance_xy(const Vec& a, float x, float y) { return std::hypot(a[0] - x, a[1] - y); }
float distance(const Vec& a, const Vec& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Steers the player with the stick (holding `buttons`) until it is within `near` of (x, y) on the
// floor or `done` holds, for at most `most_lists` lists; then lets the stick go (the buttons stay
// held). The last view.
Play walk_to(WholeGameBoot& boot, float x, float y, float near, uint16_t buttons = 0,
             const std::function<bool(const Play&)>& done = nullptr, int most_lists = 900) {
    Play p = g_play.latest();
    const int until = p.lists + most_lists;
    while (p.lists < until && distance_xy(p.position, x, y) >= near && !(done && done(p))) {
        boot.set_controller(stick_towards(std::atan2(y - p.position[1], x - p.position[0]), p, buttons));
        p = after_lists(boot, 1);
    }
    boot.set_controller({buttons, 0.0f, 0.0f});
    return p;
}

// A jump: A pressed on the floor puts the player in the jump state with an upward velocity; it
// leaves the floor, comes down and stands on the floor again.
void jump(WholeGameBoot& boot) {
    const Play before = after_lists(boot, 15);
    ASSERT_EQ(before.state, qg::PlayerState::kGround) << history();
    boot.set_controller({kJump, 0.0f, 0.0f});
    const Play took_off = wait_for(boot, [](const Play& p) { return p.state == qg::PlayerState::kJump; });
    ASSERT_EQ(took_off.state, qg::PlayerState::kJump) << history();
    after_lists(boot, 8);
    boot.set_controller({});
    const Play landed = wait_for(boot, [&](const Play& p) {
        return p.lists > took_off.lists + 10 && p.state == qg::PlayerState::kGround && p.supported == 1;
    });
    ASSERT_EQ(landed.state, qg::PlayerState::kGround) << history();
    float peak = before.position[2];
    bool fell = false;
    for (const Play& p : g_play.since(took_off.lists)) {
        if (p.lists > landed.lists) break;
        peak = std::max(peak, p.position[2]);
        fell = fell || p.state == qg::PlayerState::kFalling;
    }
    EXPECT_GT(peak - before.position[2], 0.5f) << "the player did not leave the floor: " << history();
    EXPECT_TRUE(fell) << "no fall between the jump and the landing: " << history();
    // Back on the floor: its lower body comes to rest on the floor's top again (after a bounce,
    // if any; the player's own centre bobs on it as it stands).
    const auto down = [&](const Play& p) {
        return p.lists > landed.lists && p.state == qg::PlayerState::kGround &&
               p.lower[2] < quorix_test::kPlayerLowerBodyRadius + 0.15f;
    };
    const Play standing = wait_for(boot, down, std::chrono::seconds(10));
    EXPECT_TRUE(down(standing)) << "the player is not back on the floor: " << lists_between(before.lists, standing.lists);
}

// The crate: B held while the player walks to it reaches for it (carry mode 1) and grabs it
// once it is near (carry mode 3, the crate held); B again on the floor aims with the stick
// pushing the aim out, and letting B go throws it: it leaves the player and comes to rest on the
// floor, no longer held.
void grab_and_throw_the_crate(WholeGameBoot& boot) {
    const Play before = g_play.latest();
    ASSERT_EQ(before.carry, qg::CarryMode::kEmpty) << history();
    const auto holding = [](const Play& p) { return p.carry == qg::CarryMode::kCarrying || p.carry == qg::CarryMode::kHolding; };
    Play p = walk_to(boot, before.crate[0], before.crate[1], 0.0f, kReach, holding, 600);
    p = wait_for(boot, holding, std::chrono::seconds(20));
    ASSERT_TRUE(holding(p)) << "the crate was not grabbed: " << history();
    EXPECT_NE(p.carried, 0u) << history();
    boot.set_controller({});
    const Play carried = after_lists(boot, 20);
    ASSERT_EQ(carried.carry, qg::CarryMode::kCarrying) << history();
    EXPECT_GT(carried.crate[2], before.crate[2] - 0.05f) << "the held crate sank: " << history();

    // Aim across the floor's widest free stretch, away from the level's other objects (towards
    // -y), and throw.
    boot.set_controller(stick_towards(-std::numbers::pi_v<float> / 2, carried, kReach));
    const Play aiming = wait_for(boot, [](const Play& q) { return q.carry == qg::CarryMode::kAiming; });
    ASSERT_EQ(aiming.carry, qg::CarryMode::kAiming) << history();
    // Held long enough for the aim to reach its full length, well beyond the held crate.
    after_lists(boot, 45);
    boot.set_controller({});
    const Play thrown = wait_for(boot, [](const Play& q) { return q.carry == qg::CarryMode::kThrown || q.carry == qg::CarryMode::kEmpty; });
    ASSERT_NE(thrown.carry, qg::CarryMode::kAiming) << history();
    const auto at_rest = [](const Vec& v) { return std::hypot(v[0], v[1], v[2]) < 0.1f; };
    // Landed: slow, and still slow and in the same place 15 lists later. A tumbling crate is slow
    // for a moment while it tips over an edge, half a unit above the floor.
    Play landed;
    for (int look = 0; look < 8; look++) {
        const Play slow = wait_for(boot, [&](const Play& q) {
            return q.carry == qg::CarryMode::kEmpty && q.lists > thrown.lists + 30 && at_rest(q.crate_velocity);
        });
        landed = after_lists(boot, 15);
        if (at_rest(landed.crate_velocity) && distance(landed.crate, slow.crate) < 0.02f) break;
    }
    EXPECT_EQ(landed.carried, 0u) << history();
    EXPECT_GT(distance(landed.crate, landed.position), distance(thrown.crate, thrown.position) + 1.0f)
        << "the crate did not leave the player: " << lists_between(aiming.lists - 5, landed.lists);
    EXPECT_NEAR(landed.crate[2], quorix_test::kCrateHalf, 0.1f) << "the crate is not on the floor: " << history();
}

// The switch: the player walks onto its plate; the switch, up while nothing pressed it, is pressed
// and activates (latched).
void press_the_switch(WholeGameBoot& boot) {
    const Play before = g_play.latest();
    EXPECT_EQ(before.switch_state, qg::Switch::kUp) << history();
    const auto latched = [](const Play& p) { return p.switch_state == qg::Switch::kLatched; };
    walk_to(boot, quorix_test::kSwitchPoint[0], quorix_test::kSwitchPoint[1], 0.3f, 0, latched);
    const Play pressed = wait_for(boot, latched, std::chrono::seconds(20));
    boot.set_controller({});
    EXPECT_EQ(pressed.switch_state, qg::Switch::kLatched) << "the switch did not activate: " << history();
}

// The token: the player walks to it; it is collected (its number's bit in the level's progress
// record, the group's value counts it) and leaves the world.
void collect_the_token(WholeGameBoot& boot) {
    const Play before = g_play.latest();
    ASSERT_TRUE(before.token_found) << history();
    EXPECT_EQ(before.collected_low & 1u, 0u) << history();
    const auto collected = [](const Play& p) { return (p.collected_low & 1u) != 0; };
    walk_to(boot, quorix_test::kTokenPoint[0], quorix_test::kTokenPoint[1], 0.2f, 0, collected);
    const Play got = wait_for(boot, collected, std::chrono::seconds(20));
    boot.set_controller({});
    ASSERT_TRUE(collected(got)) << "the token was not collected: " << history();
    EXPECT_EQ(got.group_value, before.group_value + qg::progress::collectible_value(0)) << history();
    const Play after = after_lists(boot, 10);
    EXPECT_TRUE(!after.token_found || after.token_state != 0) << "the token is still in the world: " << history();
}

// From the first screen into level 7, then the stick, A and B play the level: a jump, the crate
// grabbed and thrown, the switch pressed, the token collected.
TEST(WholeGamePlay, TheControllerJumpsThrowsTheCratePressesTheSwitchAndCollectsTheToken) {
    quorix_test::run_in_own_process([] {
        const WholeGameImage image = play_image();
        WholeGameBoot boot(image, {take_lists, {}});
        register_function_map();
        boot.start();
        for (const auto& step : {reach_level, jump, grab_and_throw_the_crate, press_the_switch, collect_the_token}) {
            step(boot);
            if (::testing::Test::HasFatalFailure()) break;
        }
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

// ---- The save ----

constexpr uint16_t kStart = quorix_test::kButtonStart, kA = quorix_test::kButtonA;
// The pause menu's item that quits (its image index 35 is the third of the pause page's items).
constexpr int32_t kQuitItem = 2;
// Collectible 0 of group 0 in a slot's data blocks: the lowest bit of the record's first u64.
constexpr uint32_t kTokenByte = qg::LevelProgress::kLow + 7;
constexpr uint8_t kTokenBit = 0x01;

bool token_saved(const std::vector<uint8_t>& file) {
    const size_t at = qg::eeprom::kBlockBytes * qg::eeprom::data_block(0) + kTokenByte;
    return file.size() == 512 && (file[at] & kTokenBit) != 0;
}

// The game's own way to save from a level: START opens the pause menu, the stick moves its cursor
// to the quit item, A asks and A again saves and goes back to the title.
quorix_test::MenuView quit_and_save(WholeGameBoot& boot) {
    const auto& watch = g_menu;
    using quorix_test::MenuView;
    const MenuView paused = quorix_test::press(boot, watch, kStart, [](const MenuView& m) {
        return m.page == qg::MenuPanel::kPause && (m.panel_state == 1 || m.panel_state == 2);
    });
    EXPECT_EQ(paused.page, qg::MenuPanel::kPause) << history();
    // The stick down for one frame a step: held until the test saw the cursor move, the menu's
    // repeat (a third of a second of the console's clock) could move it on first.
    for (int step = 0; step < 3 && watch.latest().cursor != kQuitItem; step++) {
        const int32_t was = watch.latest().cursor;
        boot.tap_controller({0, 0.0f, -1.0f});
        quorix_test::wait_for(boot, watch, [&](const MenuView& m) { return m.cursor != was; }, std::chrono::seconds(10));
        after_lists(boot, 5);
    }
    EXPECT_EQ(watch.latest().cursor, kQuitItem) << history();
    const MenuView asked = quorix_test::press(boot, watch, kA, [](const MenuView& m) { return m.page == qg::MenuPanel::kQuitConfirm; });
    EXPECT_EQ(asked.page, qg::MenuPanel::kQuitConfirm) << history();
    after_lists(boot, 5);
    return quorix_test::press(boot, watch, kA, [](const MenuView& m) { return m.level == quorix_test::kFirstIntroLevel; });
}

// The token's progress on disk: after collecting it the player quits from the pause menu, which
// saves; the save file's slot holds the token's bit (and equals the slot image the game saved),
// the game is back at the title. A second start from that file loads the slot with the bit set
// on the file select and continues in level 7, where the token, collected before, is not in play.
TEST(WholeGamePlay, TheTokensProgressReachesTheSaveFileAndASecondStartContinuesFromIt) {
    const std::filesystem::path kept =
        std::filesystem::temp_directory_path() / ("quorix-play-save-" + std::to_string(::getpid()) + ".bin");
    quorix_test::run_in_own_process([&] {
        const WholeGameImage image = play_image();
        WholeGameBoot boot(image, {take_lists, {}});
        register_function_map();
        boot.start();
        for (const auto& step : {reach_level, collect_the_token}) {
            step(boot);
            if (::testing::Test::HasFatalFailure()) return;
        }
        const quorix_test::MenuView title = quit_and_save(boot);
        EXPECT_EQ(title.level, quorix_test::kFirstIntroLevel) << "not back at the title: " << history();
        const std::vector<uint8_t> file = quorix_test::wait_for_save(boot, token_saved);
        ASSERT_TRUE(token_saved(file)) << "the save file does not hold the token's bit: " << history();
        const size_t data = qg::eeprom::kBlockBytes * qg::eeprom::data_block(0);
        EXPECT_TRUE(std::equal(title.slot_image.begin(), title.slot_image.end(), file.begin() + static_cast<long>(data)))
            << "the slot's blocks on disk are not the game's slot image";
        std::ofstream(kept, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
    const std::vector<uint8_t> first = quorix_test::read_file(kept);
    std::filesystem::remove(kept);
    ASSERT_TRUE(token_saved(first)) << "the first run left no save with the token";
    quorix_test::run_in_own_process([&] {
        const WholeGameImage image = play_image();
        WholeGameBoot boot(image, {take_lists, {}});
        std::filesystem::create_directories(quorix_test::save_file(boot).parent_path());
        std::ofstream(quorix_test::save_file(boot), std::ios::binary)
            .write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(first.size()));
        register_function_map();
        boot.start();
        quorix_test::reach_press_start(boot, g_menu);
        const quorix_test::MenuView select = quorix_test::reach_file_select(boot, g_menu);
        EXPECT_NE(select.slot_image[kTokenByte] & kTokenBit, 0) << "the file select did not load the token's bit: " << history();
        const quorix_test::MenuView level = quorix_test::reach_first_level(boot, g_menu);
        ASSERT_EQ(level.level, quorix_test::kSyntheticLevelId) << history();
        const Play playing = wait_for(boot, [](const Play& p) { return p.lists >= 30; });
        EXPECT_NE(playing.collected_low & 1u, 0u) << "level 7's record lost the token: " << history();
        EXPECT_TRUE(!playing.token_found || playing.token_state != 0) << "the collected token is in play again: " << history();
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

} // namespace
