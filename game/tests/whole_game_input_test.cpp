// Controllers in the whole game on its synthetic data set: the controller set-up runs from the
// game's start-up list through the function map, makes the serial queue and enables input, and a
// controller state the runtime's controller interface answers reaches the game's controller
// record, with every game function real and nothing read that the data set did not write.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "game_test_support.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix/generated.h"
#include "quorix_game/engine.h"
#include "quorix_game/function_tables.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_test/own_process.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_boot.h"
#include "tessaline/ultra.h"

namespace {

namespace qg = quorix::game;
using quorix_test::ControllerInput;
using quorix_test::WholeGameBoot;
using quorix_test::WholeGameImage;

// The start-up entry that does nothing: the sound layer's placeholder.
constexpr uint32_t kFiller = qg::function_address::func_8008FC14;
constexpr auto kBootTime = std::chrono::seconds(60);
// Input mode with only the enabled bit: the camera, the player and the HUD all read the live record.
constexpr uint32_t kAllReadInput = 7;

void register_function_map() {
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
}

// The set-up is one of the start-up list's entries, and the function map the start-up calls
// through finds it at the address the list names.
TEST(WholeGameInput, TheStartUpListNamesTheControllerSetUpAndTheFunctionMapFindsIt) {
    register_function_map();
    WholeGameImage image;
    image.synthetic_game(kFiller);
    const auto ram = image.console_ram();
    int entries = 0;
    for (uint32_t i = 0; i < qg::startup::kFunctionCount; i++) {
        const uint32_t address = mivora::read_u32(ram.data(), qg::startup::kFunctionList + 4 * i);
        if (address == qg::function_address::setup_si_mesg_queue) entries++;
    }
    EXPECT_EQ(entries, 1);
    mivora_func_t* found = nullptr;
    for (const SectionTableEntry& section : mivora::overlays::get_code_sections()) {
        for (size_t i = 0; i < section.num_funcs; i++) {
            if (section.ram_addr + section.funcs[i].offset == qg::function_address::setup_si_mesg_queue) found = section.funcs[i].func;
        }
    }
    EXPECT_EQ(found, &setup_si_mesg_queue);
    EXPECT_EQ(qg::cartridge_data_problem(ram.data()), "");
}

std::string input_words(const uint8_t* rdram) {
    const uint32_t c = qg::input::kLiveController;
    char text[200];
    std::snprintf(text, sizeof text, "lock flags 0x%X, mode %u, presence 0x%02X, held 0x%04X, pressed 0x%04X, released 0x%04X, stick (%g, %g)",
                  mivora::read_u32(rdram, qg::input::kInputLockFlags), mivora::read_u32(rdram, qg::input::kInputModeWord),
                  mivora::read_u8(rdram, qg::input::kPresenceByte), mivora::read_u16(rdram, c + qg::ControllerState::kHeld),
                  mivora::read_u16(rdram, c + qg::ControllerState::kPressed), mivora::read_u16(rdram, c + qg::ControllerState::kReleased),
                  mivora::read_f32(rdram, c + qg::ControllerState::kStickX), mivora::read_f32(rdram, c + qg::ControllerState::kStickY));
    return text;
}

// Power-on with controller 1 plugged in: by the first frame the start-up list has run the
// set-up, so the serial queue exists (one slot, its buffer, registered for the serial
// interface's completions), controller 1 is present, input is enabled (lock bit 0x1) and every
// consumer reads the live record.
TEST(WholeGameInputBoot, TheControllerSetUpRunsFromTheStartUpList) {
    quorix_test::run_in_own_process([] {
        WholeGameImage image;
        image.synthetic_game(kFiller);
        WholeGameBoot boot(image);
        register_function_map();
        boot.start();
        ASSERT_TRUE(boot.wait_until([&](const uint8_t*) { return boot.lists() >= 3; }, kBootTime));
        const uint8_t* rdram = boot.rdram();
        const uint32_t queue = qg::input::kSiQueue;
        EXPECT_EQ(mivora::read_s32(rdram, queue + OSMesgQueueOffsets::kCapacity), 1);
        EXPECT_EQ(mivora::read_u32(rdram, queue + OSMesgQueueOffsets::kSlots), qg::input::kSiQueueBuffer);
        EXPECT_EQ(mivora::read_u32(rdram, qg::input::kInputLockFlags) & qg::input::kInputEnabled, qg::input::kInputEnabled)
            << input_words(rdram);
        EXPECT_EQ(mivora::read_u32(rdram, qg::input::kInputModeWord), kAllReadInput) << input_words(rdram);
        EXPECT_EQ(mivora::read_u8(rdram, qg::menu_words::kControllerPresence) & 1, 1) << input_words(rdram);
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

// A state of controller 1 given to the runtime's controller interface, as the front end feeds
// it, reaches the game's controller record through its per-frame read: the buttons are held and
// pressed, the stick points where it was pushed; letting go releases them. (L and the C buttons:
// nothing on the title page consumes them.)
TEST(WholeGameInputBoot, AControllerStateReachesTheGamesControllerRecord) {
    quorix_test::run_in_own_process([] {
        WholeGameImage image;
        image.synthetic_game(kFiller);
        WholeGameBoot boot(image);
        register_function_map();
        boot.start();
        ASSERT_TRUE(boot.wait_until([&](const uint8_t*) { return boot.lists() >= 3; }, kBootTime));
        const uint32_t c = qg::input::kLiveController;
        constexpr uint16_t kButtons = 0x0020 | 0x0008; // L, C-up
        boot.set_controller({kButtons, 1.0f, 0.0f});
        const bool held = boot.wait_until(
            [&](const uint8_t* rdram) {
                return mivora::read_u16(rdram, c + qg::ControllerState::kHeld) == kButtons &&
                       mivora::read_f32(rdram, c + qg::ControllerState::kStickX) > 0.0f;
            },
            kBootTime);
        EXPECT_TRUE(held) << input_words(boot.rdram());
        const uint8_t* rdram = boot.rdram();
        EXPECT_GT(mivora::read_f32(rdram, c + qg::ControllerState::kMagnitude), 0.0f) << input_words(rdram);
        EXPECT_EQ(mivora::read_f32(rdram, c + qg::ControllerState::kStickY), 0.0f) << input_words(rdram);

        boot.set_controller({});
        const bool released = boot.wait_until(
            [&](const uint8_t* r) {
                return mivora::read_u16(r, c + qg::ControllerState::kHeld) == 0 &&
                       mivora::read_u16(r, c + qg::ControllerState::kReleased) == kButtons;
            },
            kBootTime);
        EXPECT_TRUE(released) << input_words(boot.rdram());
        EXPECT_EQ(mivora::read_f32(boot.rdram(), c + qg::ControllerState::kStickX), 0.0f) << input_words(boot.rdram());
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

// Without controller 1 the set-up still enables input, but reports the port absent; the reads
// find no answer on port 0, so the game's record keeps its neutral state whatever the runtime
// would have offered.
TEST(WholeGameInputBoot, WithoutControllerOneTheRecordStaysNeutral) {
    quorix_test::run_in_own_process([] {
        WholeGameImage image;
        image.synthetic_game(kFiller);
        WholeGameBoot boot(image);
        boot.set_connected(false);
        boot.set_controller({0x1000, 1.0f, 1.0f});
        register_function_map();
        boot.start();
        ASSERT_TRUE(boot.wait_until([&](const uint8_t*) { return boot.lists() >= 10; }, kBootTime));
        const uint8_t* rdram = boot.rdram();
        const uint32_t c = qg::input::kLiveController;
        EXPECT_EQ(mivora::read_u8(rdram, qg::menu_words::kControllerPresence) & 1, 0) << input_words(rdram);
        EXPECT_EQ(mivora::read_u32(rdram, qg::input::kInputLockFlags) & qg::input::kInputEnabled, qg::input::kInputEnabled)
            << input_words(rdram);
        EXPECT_EQ(mivora::read_u16(rdram, c + qg::ControllerState::kHeld), 0) << input_words(rdram);
        EXPECT_EQ(mivora::read_u16(rdram, c + qg::ControllerState::kPressed), 0) << input_words(rdram);
        EXPECT_EQ(mivora::read_f32(rdram, c + qg::ControllerState::kStickX), 0.0f) << input_words(rdram);
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

} // namespace

// The front end's presentation and camera-mod hooks change nothing the game reads. The frame's
// start is where the check closes its pages again after a renderer's copy.
QUORIX_TEST_FAKE void quorix_presentation_frame_begin(uint8_t*, mivora_context*) { WholeGameBoot::frame_begin(); }
#define QUORIX_NO_HOOK(name) QUORIX_TEST_FAKE void name(uint8_t*, mivora_context*) {}
QUORIX_NO_HOOK(quorix_presentation_task_submitted)
QUORIX_NO_HOOK(quorix_presentation_render_entry) QUORIX_NO_HOOK(quorix_presentation_sky_end)
QUORIX_NO_HOOK(quorix_presentation_sky_rows) QUORIX_NO_HOOK(quorix_presentation_sky_uv)
QUORIX_NO_HOOK(quorix_presentation_camera_matrices) QUORIX_NO_HOOK(quorix_graphics_camera_begin)
QUORIX_NO_HOOK(quorix_graphics_camera_end) QUORIX_NO_HOOK(quorix_mod_camera_smoothing_begin)
QUORIX_NO_HOOK(quorix_mod_camera_smoothing_finish) QUORIX_NO_HOOK(quorix_mod_camera_tick)
QUORIX_NO_HOOK(quorix_mod_camera_update) QUORIX_NO_HOOK(quorix_presentation_model_range_begin)
QUORIX_NO_HOOK(quorix_presentation_model_range_end) QUORIX_NO_HOOK(quorix_presentation_shared_mode0_begin)
QUORIX_NO_HOOK(quorix_presentation_submodel_matrix_begin) QUORIX_NO_HOOK(quorix_presentation_submodel_matrix_end)
QUORIX_NO_HOOK(quorix_presentation_zarnet_token_matrix) QUORIX_NO_HOOK(quorix_graphics_frustum_begin)
QUORIX_NO_HOOK(quorix_widescreen_frustum_begin) QUORIX_NO_HOOK(quorix_mod_camera_candidates_begin)
QUORIX_NO_HOOK(quorix_mod_camera_candidates_exhausted) QUORIX_NO_HOOK(quorix_mod_camera_candidates_finish)
QUORIX_NO_HOOK(quorix_mod_camera_prepare) QUORIX_NO_HOOK(quorix_mod_camera_volume_check)
QUORIX_NO_HOOK(quorix_mod_camera_volume_update)
QUORIX_TEST_FAKE bool quorix_mod_camera_retry(uint8_t*, mivora_context*) { return false; }
QUORIX_TEST_FAKE void quorix_presentation_background_begin(uint8_t*) {}
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t, uint32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_direct_begin(uint8_t*, mivora_context*, int32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_direct_end(uint8_t*, mivora_context*, int32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_enter_call(mivora_context*, uint32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_shared_mode0_end() {}
