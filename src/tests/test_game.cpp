#include "test_game.h"

#include <xxhash.h>

#include <brevin/brevin.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "mivora/game_registry.h"
#include "mivora/mivora.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "mivora/runtime.h"
#include "mods/library.h"
#include "presentation_private.h"
#include "quorix/game_registration.h"
#include "quorix/graphics.h"
#include "quorix/presentation.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/display_list_writer.h"
#include "quorix_test/x11_window.h"
#include "renderer_context.h"
#include "tessaline/events.h"
#include "tessaline/renderer_context.h"
#include "tessaline/rsp.h"
#include "tessaline/ultra.h"
#include "zentro/application/application.h"
#include "zentro/application/render_hooks.h"
#include "zentro/interpreter/gbi.h"
#include "zentro/render/present_queue.h"

extern "C" void pause_self(uint8_t* rdram);

namespace quorix_test::game {
namespace {

namespace fs = std::filesystem;
namespace dl = quorix_test::dl;
using Clock = std::chrono::steady_clock;

// Where the game keeps things in console RAM (console addresses; the display list and the
// renderer take the physical ones).
constexpr uint32_t kCodeRam = 0x80000400;        // where boot puts the first MiB of the cartridge
constexpr uint32_t kIdleEntry = 0x80000500;
constexpr uint32_t kMainEntry = 0x80000600;
constexpr uint32_t kFramebuffers[2] = {0x80200000, 0x80240000};
constexpr uint32_t kMicrocodeText = 0x80300000, kMicrocodeData = 0x80302000;
constexpr uint32_t kDisplayLists[2] = {0x80310000, 0x80311000};
constexpr uint32_t kModelMatrices[2] = {0x80320000, 0x80320100};
constexpr uint32_t kProjection = 0x80320200;
constexpr uint32_t kViewport = 0x80320300;
constexpr uint32_t kVertices = 0x80320400;
constexpr uint32_t kObjectList = 0x80312000;
constexpr uint32_t kTask = 0x80330000;
constexpr uint32_t kGraphicsContext = 0x80334000, kHookStack = 0x80334100;
constexpr uint32_t kQueue = 0x80331000, kQueueSlots = 0x80331020, kMessage = 0x80331060;
constexpr uint32_t kViModeRecord = 0x80331100;
constexpr uint32_t kIdleThread = 0x80332000, kMainThread = 0x80332100;
constexpr uint32_t kIdleStackTop = 0x80338000, kMainStackTop = 0x80340000;
constexpr int32_t kQueueCapacity = 8;
constexpr OSMesg kRetraceMessage = 1, kDoneMessage = 2;

constexpr const char* kMicrocode = "F3DEX2_FIFO_2_08";
constexpr uint32_t kMicrocodeTextSize = 0x1000, kMicrocodeDataSize = 0x800;

// Where the game's own render-entry call sits (any address: it names the call site).
constexpr uint32_t kRenderEntrySite = 0x80000640;

constexpr uint16_t kBackground = 0x0015; // dark blue, 5-5-5-1
constexpr uint32_t kObjectColour = 0xF04020FF;

// The SDK's low-resolution NTSC mode: 320 x 240, 16-bit, one line of origin offset.
constexpr OSViMode kViMode = {
    .type = 2,
    .control = 0x311E,
    .width = 320,
    .burst = 0x03E52239,
    .v_sync = 525,
    .h_sync = 0x0C15,
    .leap = 0x0C150C15,
    .h_start = 0x006C02EC,
    .x_scale = 0x200,
    .v_current = 0,
    .fields = {{0x280, 0x400, 0x002501FF, 0x000E0204, 2}, {0x280, 0x400, 0x002501FF, 0x000E0204, 2}},
};

constexpr uint32_t physical(uint32_t address) { return address & 0x1FFFFFFF; }
constexpr int32_t console(uint32_t address) { return static_cast<int32_t>(address); }

Progress g_progress;
bool g_perspective = false; // set before the runtime starts, read by the game thread

// ---- the game ----

// Deterministic bytes for the two microcode segments; their digests are registered as the
// microcode's, since the renderer identifies microcode by the bytes the cartridge brings.
void plant_microcode(uint8_t* rdram) {
    const uint64_t key = XXH3_64bits(kMicrocode, std::strlen(kMicrocode));
    for (uint32_t i = 0; i < kMicrocodeTextSize; i += 4) {
        mivora::write_u32(rdram, kMicrocodeText + i, uint32_t(key) ^ (i * 2654435761U));
        if (i < kMicrocodeDataSize) mivora::write_u32(rdram, kMicrocodeData + i, uint32_t(key >> 32) ^ (i * 40503U));
    }
}

void register_microcode() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::vector<uint8_t> rdram(0x400000);
    plant_microcode(rdram.data());
    const Zentro::GBIInstance* build = Zentro::findGBIInstance(kMicrocode);
    Zentro::registerGBISegment(Zentro::GBISegmentKind::Text, kMicrocodeTextSize,
                               XXH3_64bits(rdram.data() + physical(kMicrocodeText), kMicrocodeTextSize), {build});
    Zentro::registerGBISegment(Zentro::GBISegmentKind::Data, kMicrocodeDataSize,
                               XXH3_64bits(rdram.data() + physical(kMicrocodeData), kMicrocodeDataSize), {build});
}

void place_halves(uint8_t* rdram, uint32_t address, std::initializer_list<int16_t> halves) {
    for (int16_t h : halves) {
        mivora::write_u16(rdram, address, uint16_t(h));
        address += 2;
    }
}

// The scene's fixed data: an orthographic projection of the 320 x 240 screen (y down), the
// full-screen viewport and the square's four corners.
void place_scene(uint8_t* rdram) {
    const float orthographic[4][4] = {
        {2.0f / 320.0f, 0, 0, 0}, {0, -2.0f / 240.0f, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
    // Near 1, far 1000, a vertical field of view whose half-height at depth 240 is 120 units and
    // a 4:3 aspect: the plane at depth 240 fills the screen as the orthographic view does.
    constexpr float kNear = 1.0f, kFar = 1000.0f;
    const float perspective[4][4] = {{240.0f / 160.0f, 0, 0, 0},
                                     {0, 240.0f / 120.0f, 0, 0},
                                     {0, 0, (kNear + kFar) / (kNear - kFar), -1},
                                     {0, 0, 2.0f * kNear * kFar / (kNear - kFar), 0}};
    if (g_perspective) {
        dl::placeFixedMatrix(rdram, physical(kProjection), perspective);
    } else {
        dl::placeFixedMatrix(rdram, physical(kProjection), orthographic);
    }
    place_halves(rdram, kViewport, {640, 480, 511, 0, 640, 480, 511, 0});
    const int16_t size = int16_t(kObjectSize);
    const int16_t corners[4][2] = {{0, 0}, {size, 0}, {size, size}, {0, size}};
    for (uint32_t i = 0; i < 4; i++) {
        const uint32_t vertex = kVertices + 16 * i;
        place_halves(rdram, vertex, {corners[i][0], corners[i][1], 0, 0, 0, 0});
        mivora::write_u32(rdram, vertex + 12, kObjectColour);
    }
}

// The square's own display list: its corners and two triangles.
void place_object_list(uint8_t* rdram) {
    namespace ex2 = dl::f3dex2;
    dl::Writer w(rdram, physical(kObjectList));
    w.put({ex2::vtx(physical(kVertices), 4, 0), ex2::tri2(0, 1, 2, 0, 2, 3), ex2::endDl()});
}

// The graphics context the game's presentation hooks read: the frame's display list and the
// arena it is built in.
void place_graphics_context(uint8_t* rdram, uint32_t display_list) {
    using namespace quorix::presentation::detail;
    mivora::write_u32(rdram, kGraphicsContextPointer, kGraphicsContext);
    mivora::write_u32(rdram, kGraphicsContext + GraphicsContext::kDisplayListStart, display_list);
    mivora::write_u32(rdram, kGraphicsContext + GraphicsContext::kArenaStart, kDisplayLists[0]);
    mivora::write_u32(rdram, kGraphicsContext + GraphicsContext::kArenaSize, kDisplayLists[1] + 0x1000 - kDisplayLists[0]);
}

// The game's render-entry call for the square, announced to the presentation layer as the
// translated game announces it: the entry's display list, its matrix and its layer (1).
void add_render_entry(uint8_t* rdram, uint32_t matrix) {
    using namespace quorix::presentation::detail;
    mivora_context ctx{};
    quorix_presentation_callsite(&ctx, kAddRenderEntry, kRenderEntrySite);
    quorix_presentation_enter_call(&ctx, kAddRenderEntry);
    ctx.r4 = uint64_t(int64_t(console(kObjectList)));
    ctx.r5 = uint64_t(int64_t(console(matrix)));
    ctx.r6 = 0;
    ctx.r29 = uint64_t(int64_t(console(kHookStack)));
    mivora::write_u32(rdram, kHookStack + 0x14, 1);
    quorix_presentation_render_entry(rdram, &ctx);
}

// Frame n's display list into buffer n & 1: clear the framebuffer in fill mode, then the square
// through the projection and a model matrix that places it, shaded in its vertex colour. The
// presentation layer sees the frame begin, the square's render entry and the submission.
uint32_t build_frame(uint8_t* rdram, uint32_t frame) {
    const uint32_t buffer = frame & 1;
    mivora_context hooks{};
    quorix_presentation_frame_begin(rdram, &hooks);
    const float left = float(object_left(frame)), top = float(kObjectTop);
    const float flat[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {left, top, 0, 1}};
    // Under the perspective projection: screen units about the screen's centre, y up, at depth 240.
    const float deep[4][4] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {left - 160.0f, 120.0f - top, -240.0f, 1}};
    if (g_perspective) {
        dl::placeFixedMatrix(rdram, physical(kModelMatrices[buffer]), deep);
    } else {
        dl::placeFixedMatrix(rdram, physical(kModelMatrices[buffer]), flat);
    }
    add_render_entry(rdram, kModelMatrices[buffer]);

    using namespace dl::rdpcmd;
    namespace ex2 = dl::f3dex2;
    const uint32_t fb = physical(kFramebuffers[buffer]);
    const uint32_t fill = uint32_t(kBackground) << 16 | kBackground;
    dl::Writer w(rdram, physical(kDisplayLists[buffer]));
    w.put({ex2::segment(0, 0), setScissor(0, 0, 0, 320 << 2, 240 << 2), setColorImage(0, 2, 320, fb),
           setOtherMode(0x300000, 0), setFillColor(fill), fillRect(0, 0, 319 << 2, 239 << 2), pipeSync(),
           // One cycle, the shade colour straight through, an opaque surface.
           setOtherMode(0x000000, 0x0F0A4000), setCombine(0xFFFFFF, 0xFFFE793C),
           ex2::geometryMode(0xFFFFFF, 0x4 | 0x200000), ex2::mtx(physical(kProjection), 0x4 | 0x2),
           ex2::mtx(physical(kModelMatrices[buffer]), 0x2), ex2::viewport(physical(kViewport)),
           ex2::dl(physical(kObjectList)), dl::op(0xE9), ex2::endDl()});

    OSTask* task = mivora::host_ptr<OSTask>(rdram, kTask);
    std::memset(task, 0, sizeof(OSTask));
    task->type = M_GFXTASK;
    task->ucode = kMicrocodeText;
    task->ucode_size = kMicrocodeTextSize;
    task->ucode_data = kMicrocodeData;
    task->ucode_data_size = kMicrocodeDataSize;
    task->data_ptr = kDisplayLists[buffer];
    task->data_size = w.size();
    place_graphics_context(rdram, kDisplayLists[buffer]);
    quorix_presentation_task_submitted(rdram, &hooks);
    return kFramebuffers[buffer];
}

OSMesg receive(uint8_t* rdram) {
    osRecvMesg(rdram, console(kQueue), console(kMessage), OS_MESG_BLOCK);
    return mivora::read_u32(rdram, kMessage);
}

// The game thread: one frame every second retrace, as a 30 Hz game on the SDK runs.
void game_main(uint8_t* rdram, mivora_context*) {
    osCreateMesgQueue(rdram, console(kQueue), console(kQueueSlots), kQueueCapacity);
    *mivora::host_ptr<OSViMode>(rdram, kViModeRecord) = kViMode;
    osViSetMode(rdram, console(kViModeRecord));
    osViSetEvent(rdram, console(kQueue), kRetraceMessage, 1);
    osSetEventMesg(rdram, OS_EVENT_DP, console(kQueue), kDoneMessage);
    plant_microcode(rdram);
    place_scene(rdram);
    place_object_list(rdram);
    uint32_t retraces = 0;
    for (uint32_t frame = 0;; frame++) {
        const uint32_t framebuffer = build_frame(rdram, frame);
        tessaline::submit_rsp_task(rdram, console(kTask));
        g_progress.submitted++;
        while (true) {
            const OSMesg message = receive(rdram);
            if (message == kRetraceMessage) retraces++;
            if (message == kDoneMessage) break;
        }
        g_progress.completed++;
        while (retraces < 2) {
            if (receive(rdram) == kRetraceMessage) retraces++;
        }
        retraces = 0;
        osViSwapBuffer(rdram, console(framebuffer));
        g_progress.swapped++;
    }
}

// The idle thread: starts the game thread, then runs only when every other thread waits.
void game_idle(uint8_t* rdram, mivora_context*) {
    osCreateThread(rdram, console(kMainThread), 3, console(kMainEntry), 0, console(kMainStackTop), 10);
    osStartThread(rdram, console(kMainThread));
    osSetThreadPri(rdram, 0, 0);
    pause_self(rdram);
}

void game_entry(uint8_t* rdram, mivora_context*) {
    osCreateThread(rdram, console(kIdleThread), 1, console(kIdleEntry), 0, console(kIdleStackTop), 20);
    osStartThread(rdram, console(kIdleThread));
}

// The game's one code section: the two thread entries, at the start of the cartridge's code.
FuncEntry g_functions[] = {{game_idle, kIdleEntry - kCodeRam, 0}, {game_main, kMainEntry - kCodeRam, 0}};
SectionTableEntry g_sections[] = {{0x1000, kCodeRam, 0x1000, g_functions, 2, nullptr, 0, 0}};
const int32_t g_overlay_index[] = {0};
const mivora::overlays::overlay_section_table_data_t g_section_table{g_sections, 1, 1};
const mivora::overlays::overlays_by_index_t g_overlay_table{g_overlay_index, 1};

// ---- the session ----

} // namespace

Progress& progress() { return g_progress; }

void locate_object(Screenshot& shot) {
    shot.left = shot.right = shot.top = shot.bottom = -1;
    for (uint32_t y = 0; y < shot.height; y++) {
        for (uint32_t x = 0; x < shot.width; x++) {
            const uint8_t* p = &shot.bgra[(size_t(y) * shot.width + x) * 4];
            if (!(p[2] > 160 && p[0] < 140)) continue; // the square's orange, not the blue around it
            if (shot.left < 0 || int(x) < shot.left) shot.left = int(x);
            if (int(x) > shot.right) shot.right = int(x);
            if (shot.top < 0) shot.top = int(y);
            shot.bottom = int(y);
        }
    }
}

// Present-thread state of the session: what is being captured and what was shown.
struct Session::Hooks {
    std::mutex mutex;
    std::vector<Presented> presented;
    std::vector<Screenshot> screenshots;
    std::atomic<uint32_t> capture_first{1}, capture_last{0}, capture_period{0};
    std::atomic<quorix::renderer::ZentroContext*> context{nullptr};
    // Present thread only.
    std::unique_ptr<brevin::RenderBuffer> readback;
    uint64_t readback_size = 0;
    bool copied = false;
    uint32_t width = 0, height = 0;
};

namespace {
Session::Hooks* g_hooks = nullptr;

bool capturing() {
    uint32_t swapped = g_progress.swapped.load();
    if (const uint32_t period = g_hooks->capture_period.load(); period != 0) swapped %= period;
    return swapped >= g_hooks->capture_first.load() && swapped <= g_hooks->capture_last.load();
}

// The renderer context the program makes, with the session's present-thread hooks. The present
// thread reads them only for a present, and none is queued before this returns.
std::unique_ptr<tessaline::renderer::RendererContext> make_context(uint8_t* rdram, SDL_Window* window, bool developer) {
    auto context = std::make_unique<quorix::renderer::ZentroContext>(rdram, window, developer);
    Zentro::Application* app = context->application();
    if (app != nullptr && app->presentQueue != nullptr) {
        Zentro::PresentQueue* queue = app->presentQueue.get();
        brevin::RenderDevice* device = app->device.get();
        brevin::RenderSwapChain* swapChain = app->swapChain.get();
        queue->ext.shownHook = [queue, device, swapChain](brevin::RenderCommandList* list, brevin::RenderFramebuffer* framebuffer) {
            Session::Hooks& hooks = *g_hooks;
            hooks.copied = false;
            if (!capturing()) return;
            uint32_t index = 0;
            while (index < swapChain->getTextureCount() && queue->swapChainFramebuffer(index) != framebuffer) index++;
            if (index == swapChain->getTextureCount()) return;
            brevin::RenderTexture* image = swapChain->getTexture(index);
            hooks.width = swapChain->getWidth();
            hooks.height = swapChain->getHeight();
            const uint64_t size = uint64_t(hooks.width) * hooks.height * 4;
            if (hooks.readback == nullptr || hooks.readback_size != size) {
                hooks.readback = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(size));
                hooks.readback_size = size;
            }
            const brevin::RenderTextureBarrier toCopy{image, brevin::RenderTextureLayout::COPY_SOURCE};
            list->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list->copyTextureRegion(brevin::RenderTextureCopyLocation::PlacedFootprint(hooks.readback.get(), hooks.width,
                                                                                       hooks.height, 1, hooks.width),
                                    brevin::RenderTextureCopyLocation::Subresource(image));
            const brevin::RenderBufferBarrier toHost{hooks.readback.get(), 1};
            list->barriers(brevin::RenderBarrierStage::NONE, &toHost, 1, nullptr, 0);
            const brevin::RenderTextureBarrier toWrite{image, brevin::RenderTextureLayout::COLOR_WRITE};
            list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
            list->setFramebuffer(framebuffer);
            hooks.copied = true;
        };
        // The present thread waits for each frame's commands before it presents it, so the
        // copy is complete here.
        queue->ext.presentedHook = [](bool interpolated) {
            Session::Hooks& hooks = *g_hooks;
            Presented shown{Clock::now(), interpolated, g_progress.swapped.load()};
            Screenshot shot;
            if (hooks.copied) {
                hooks.copied = false;
                shot.interpolated = interpolated;
                shot.width = hooks.width;
                shot.height = hooks.height;
                const brevin::RenderRange range{0, hooks.readback_size};
                const auto* bytes = static_cast<const uint8_t*>(hooks.readback->map(0, &range));
                if (bytes != nullptr) {
                    shot.bgra.assign(bytes, bytes + hooks.readback_size);
                    hooks.readback->unmap(0);
                    locate_object(shot);
                }
            }
            std::lock_guard lock(hooks.mutex);
            hooks.presented.push_back(shown);
            if (!shot.bgra.empty()) hooks.screenshots.push_back(std::move(shot));
        };
        // Called right after the hook above for the same frame.
        queue->ext.presentTimingHook = [](const Zentro::PresentTiming& timing) {
            std::lock_guard lock(g_hooks->mutex);
            if (!g_hooks->presented.empty()) g_hooks->presented.back().timing = timing;
        };
    }
    g_hooks->context.store(context.get());
    return context;
}

// The renderer's shutdown hook, after the present thread has ended and before the device goes:
// the copy buffer is the device's.
void release_capture_buffer() {
    if (g_hooks != nullptr) g_hooks->readback.reset();
}

} // namespace

Session::Session(const SessionOptions& options) {
    // The runtime runs once per process: its exit, once asked for, stays asked for, and the game
    // starts once. A second session would show no frame while its counters still held the first
    // one's, so it says so at once instead.
    static std::atomic<bool> ran{false};
    if (ran.exchange(true)) {
        throw std::runtime_error("the runtime already ran in this process; it runs once per process, so each case that "
                                 "starts it runs in a process of its own");
    }
    g_hooks = new Hooks(); // read by the present thread until the process ends
    Zentro::SetRenderHooks(nullptr, nullptr, release_capture_buffer);
    folder_ = fs::temp_directory_path() / ("quorix-test-game-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    setenv("HOME", folder_.c_str(), 1); // the overlay's font lookup: never the real home
    quorix::mods::library().open(folder_, "1.0.1");
    register_microcode();

    quorix_test::CartridgeImage image;
    image.write(folder_ / "game.z64");
    mivora::register_config_path(folder_);
    mivora::overlays::register_overlays(g_section_table, g_overlay_table);
    mivora::GameEntry entry;
    entry.rom_hash = image.digest();
    entry.internal_name = "QUORIXVANTAGEONHULL";
    entry.game_id = quorix::kGameId;
    entry.save_type = mivora::SaveType::Eep4k;
    entry.entrypoint_address = uint64_t(int64_t(int32_t(kCodeRam)));
    entry.entrypoint = game_entry;
    mivora::register_game(entry);
    std::string error;
    quorix::select_rom(folder_ / "game.z64", error);

    tessaline::renderer::GraphicsConfig config = tessaline::renderer::copy_graphics_config();
    config.resolution = options.resolution;
    config.aspect_ratio = options.aspect_ratio;
    config.refresh_rate = 2;
    config.refresh_manual = options.refresh_target;
    config.developer_mode = options.developer_mode;
    g_perspective = options.perspective;
    tessaline::renderer::set_graphics_config(config);
    quorix::graphics::Settings settings = quorix::graphics::settings();
    settings.aspect_preset = options.aspect_preset;
    quorix::graphics::set_settings(settings, false);

    std::string failure = quorix_test::start_x11_video();
    if (failure.empty()) {
        failure = quorix_test::create_window("quorix test game", options.window_width, options.window_height,
                                             SDL_WINDOW_VULKAN, window_);
    }
    // Without a window the runtime would make none and the session would wait for frames that
    // never come: say why at once.
    if (!failure.empty()) throw std::runtime_error(failure);
}

Session::~Session() {
    stop();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
    fs::remove_all(folder_);
}

void Session::start() {
    mivora::Configuration configuration;
    configuration.window = window_;
    configuration.renderer_callbacks.create_render_context = make_context;
    configuration.message_queue_control = {true, true, true, false, false, false, true};
    stopped_ = false;
    runtime_ = std::async(std::launch::async, [configuration] { mivora::start(configuration); });
}

bool Session::wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool Session::stop() {
    if (stopped_) return true;
    stopped_ = true;
    tessaline::quit();
    const bool ended = runtime_.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (ended) runtime_.get();
    g_hooks->context.store(nullptr);
    return ended;
}

void Session::capture_game_frames(uint32_t first, uint32_t last, uint32_t period) {
    g_hooks->capture_period.store(period);
    g_hooks->capture_first.store(first);
    g_hooks->capture_last.store(last);
}

std::vector<Screenshot> Session::screenshots() {
    std::lock_guard lock(g_hooks->mutex);
    return g_hooks->screenshots;
}

void Session::clear_screenshots() {
    std::lock_guard lock(g_hooks->mutex);
    g_hooks->screenshots.clear();
}

quorix::renderer::ZentroContext* Session::context() { return g_hooks->context.load(); }

std::vector<Presented> Session::presented() {
    std::lock_guard lock(g_hooks->mutex);
    return g_hooks->presented;
}

} // namespace quorix_test::game
