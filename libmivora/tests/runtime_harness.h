// What the tests that run the runtime for real share: the fixture game's native functions, a
// renderer that draws nothing but asks for the game on its first screen update, and a fixture
// that owns a config folder and runs mivora::start on a worker the way the front end does.
// Each test program is one source file, so this header is included once per program.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "mivora/game_registry.h"
#include "mivora/runtime.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "tessaline/renderer_context.h"
#include "tessaline/runtime_state.h"

// The fixture game section (ROM 0x1000, RAM 0x80000400) holds at +0x40, +0x60 and +0x80 small
// MIPS functions; these native functions stand in for their ahead-of-time translation, and the
// mod loader patches them in place.
extern "C" __attribute__((noinline, aligned(16))) void game_hooked(uint8_t*, mivora_context* ctx) {
    uint64_t v = ctx->r4;
    asm volatile("" : "+r"(v));
    v = quorix_test::sign_extend(static_cast<uint32_t>(v) + 1);
    asm volatile("" : "+r"(v));
    ctx->r2 = v;
}
extern "C" __attribute__((noinline, aligned(16))) void game_add_one(uint8_t*, mivora_context* ctx) {
    uint64_t v = ctx->r4;
    asm volatile("" : "+r"(v));
    v = quorix_test::sign_extend(static_cast<uint32_t>(v) + 1);
    asm volatile("" : "+r"(v));
    ctx->r2 = v;
}
extern "C" __attribute__((noinline, aligned(16))) void game_scale(uint8_t*, mivora_context* ctx) {
    uint64_t v = ctx->r4;
    asm volatile("" : "+r"(v));
    v = quorix_test::sign_extend(static_cast<uint32_t>(v) * 2);
    asm volatile("" : "+r"(v));
    ctx->r2 = v;
}

namespace runtime_harness {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const std::u8string kGameId = u8"quorix.xbqa.us";
constexpr uint32_t kEntryAddress = 0x80000400;

// Set by a test to have the renderer's next screen update start kGameId.
inline std::atomic<bool> start_requested{false};

// A renderer that draws nothing; its first screen update asks for the game, as the front
// end's does.
class QuietRenderer : public tessaline::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const tessaline::renderer::GraphicsConfig&, const tessaline::renderer::GraphicsConfig&) override {
        return false;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask*, uint8_t*) override {}
    void update_screen() override {
        if (start_requested.exchange(false)) {
            mivora::start_game(kGameId);
        }
    }
    void shutdown() override {}
    uint32_t get_display_framerate() override { return 60; }
    float get_resolution_scale() override { return 1.0f; }
};

inline std::unique_ptr<tessaline::renderer::RendererContext> make_renderer(uint8_t*, SDL_Window*, bool) {
    return std::make_unique<QuietRenderer>();
}

// Polls `cond` every millisecond until it holds or `timeout` has passed.
inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return cond();
}

// A fresh config folder per case, the cartridge stored in it, and the runtime run on a worker.
class RuntimeHarness : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(dir); }

    // Makes the config folder (`pattern` ends in "XXXXXX") and registers it with the runtime.
    void make_config_dir(const std::string& pattern) {
        std::string templ = (fs::temp_directory_path() / pattern).string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        mivora::register_config_path(dir);
    }

    // The fixture game as registered: this cartridge, entered at kEntryAddress.
    mivora::GameEntry fixture_game(mivora_func_t* entrypoint, const std::string& mod_game_id) const {
        mivora::GameEntry entry;
        entry.rom_hash = image.digest();
        entry.internal_name = "QUORIXVANTAGEONHULL";
        entry.game_id = kGameId;
        entry.mod_game_id = mod_game_id;
        entry.save_type = mivora::SaveType::Eep4k;
        entry.reserved_flag = true;
        entry.entrypoint_address = kEntryAddress;
        entry.entrypoint = entrypoint;
        return entry;
    }

    // The quiet renderer, and runtime messages sent to `message_box`.
    void use_quiet_renderer(void (*message_box)(const char*)) {
        configuration.renderer_callbacks.create_render_context = make_renderer;
        configuration.error_handling_callbacks.message_box = message_box;
    }

    // Runs mivora::start on a worker, as the front end does.
    void start_worker() {
        worker = std::async(std::launch::async, [this] { mivora::start(configuration); });
    }
    // Quits and expects start to return once everything is joined.
    void quit_and_join() {
        tessaline::quit();
        ASSERT_EQ(worker.wait_for(20s), std::future_status::ready) << "mivora::start did not return after quit";
        worker.get();
    }

    fs::path dir;
    quorix_test::CartridgeImage image;
    mivora::Configuration configuration;
    std::future<void> worker;
};

} // namespace runtime_harness
