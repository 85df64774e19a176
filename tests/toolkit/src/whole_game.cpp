#include "quorix_test/whole_game.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/data.h"
#include "quorix_game/effects.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/music.h"

namespace quorix_test {
namespace {

namespace qg = quorix::game;

constexpr uint32_t kConsoleRamSize = 0x800000;
constexpr uint32_t kRdramBase = 0x80000000u;
constexpr uint32_t kHeaderSize = kBootImageRomOffset;

// The HUD elements the code drives through their class slots by name.
constexpr uint32_t kClassDrivenElements[] = {qg::hud::kMessageBox,  qg::hud::kProgressBF0, qg::hud::kProgressC40,
                                             qg::MenuPanel::kAddress, qg::hud::kProgressD00, qg::hud::kLevelPage,
                                             qg::hud::kElementDA8,  qg::hud::kElementE00,  qg::hud::kWorldCursor,
                                             qg::hud::kProgressAE0, qg::hud::kProgressA90};

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

WholeGameImage::WholeGameImage(size_t size) : bytes_(size, kUnwrittenByte), writer_(size, 0) {
    if (size < kBootImageRomOffset + kBootImageSize) {
        throw std::invalid_argument("a whole-game image holds at least its header and the boot image");
    }
    // The console header and the boot code area before the boot image: the magic word and the
    // internal name the game registry checks, everything else zero.
    const CartridgeImage header("QUORIXVANTAGEONHULL", kHeaderSize);
    std::copy(header.bytes().begin(), header.bytes().end(), bytes_.begin());
    mark(0, kHeaderSize, "the console header");
}

uint32_t WholeGameImage::rom_offset_of(uint32_t address) {
    if (address < kBootImageAddress || address - kBootImageAddress >= kBootImageSize) {
        throw std::out_of_range("console address " + hex8(address) + " is not in the boot image");
    }
    return address - kBootImageAddress + kBootImageRomOffset;
}

void WholeGameImage::mark(uint32_t rom_offset, uint32_t size, std::string_view what) {
    if (rom_offset + static_cast<size_t>(size) > bytes_.size()) {
        throw std::out_of_range(std::string(what) + " does not fit the image");
    }
    auto name = std::find(names_.begin(), names_.end(), what);
    if (name == names_.end()) name = names_.insert(names_.end(), std::string(what));
    const uint16_t id = static_cast<uint16_t>(name - names_.begin() + 1);
    for (uint32_t i = 0; i < size; i++) {
        const uint16_t before = writer_[rom_offset + i];
        if (before != 0 && before != id) {
            throw std::logic_error(std::string(what) + " writes ROM offset " + hex8(rom_offset + i) + ", which " +
                                   names_[before - 1] + " wrote");
        }
        writer_[rom_offset + i] = id;
    }
}

WholeGameImage& WholeGameImage::game_u32(uint32_t address, uint32_t value, std::string_view what) {
    const uint32_t at = rom_offset_of(address);
    mark(at, 4, what);
    for (int i = 0; i < 4; i++) bytes_.at(at + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
    return *this;
}

WholeGameImage& WholeGameImage::game_f32(uint32_t address, float value, std::string_view what) {
    return game_u32(address, std::bit_cast<uint32_t>(value), what);
}

WholeGameImage& WholeGameImage::game_zero(uint32_t address, uint32_t size, std::string_view what) {
    const uint32_t at = rom_offset_of(address);
    if (size > 0) rom_offset_of(address + size - 1);
    mark(at, size, what);
    std::fill_n(bytes_.begin() + at, size, uint8_t{0});
    return *this;
}

WholeGameImage& WholeGameImage::unwrite(uint32_t address, uint32_t size) {
    const uint32_t at = rom_offset_of(address);
    if (size > 0) rom_offset_of(address + size - 1);
    std::fill_n(bytes_.begin() + at, size, kUnwrittenByte);
    std::fill_n(writer_.begin() + at, size, uint16_t{0});
    return *this;
}

WholeGameImage& WholeGameImage::rom_bytes(uint32_t rom_offset, const std::vector<uint8_t>& bytes, std::string_view what) {
    mark(rom_offset, static_cast<uint32_t>(bytes.size()), what);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + rom_offset);
    return *this;
}

WholeGameImage& WholeGameImage::startup_functions(const std::array<uint32_t, kStartupFunctionCount>& functions) {
    static_assert(kStartupFunctionCount == qg::startup::kFunctionCount);
    for (uint32_t i = 0; i < kStartupFunctionCount; i++) {
        game_u32(qg::startup::kFunctionList + 4 * i, functions[i], "the start-up function list");
    }
    return *this;
}

WholeGameImage& WholeGameImage::standard_startup(uint32_t filler) {
    namespace f = qg::function_address;
    return startup_functions({f::func_80061300, f::func_80046B40, filler, filler, filler, filler, filler, filler, filler});
}

WholeGameImage& WholeGameImage::frame_pacing(int32_t min_retraces, float retrace_step) {
    game_u32(qg::frame_pacing::kMinimumRetraces, static_cast<uint32_t>(min_retraces), "the minimum retraces per frame");
    return game_f32(qg::frame_pacing::kRetraceStep, retrace_step, "the time step of one retrace");
}

WholeGameImage& WholeGameImage::boot_records() {
    namespace b = qg::boot;
    constexpr uint32_t kQueueSize = 0x18; // OSMesgQueue
    game_zero(b::kPacerQueue, kQueueSize, "the boot chain's queue records");
    game_zero(b::kDmaQueue, kQueueSize, "the boot chain's queue records");
    game_zero(b::kFrameQueue, kQueueSize, "the boot chain's queue records");
    game_u32(b::kSchedulerCommandQueueWord, 0, "the scheduler's command queue word");
    return game_zero(b::kScheduler, qg::SchedulerState::kSize, "the scheduler record");
}

WholeGameImage& WholeGameImage::graphics_start() {
    game_u32(qg::world::kCurrentWorldWord, 0, "the world pointer");
    // An empty list: the end-of-list command.
    game_u32(qg::graphics::kInitialList, 0xDF000000u, "the first frame's display list");
    return game_u32(qg::graphics::kInitialList + 4, 0, "the first frame's display list");
}

WholeGameImage& WholeGameImage::button_sequences(uint32_t callback) {
    namespace bs = qg::ButtonSequence;
    for (uint32_t i = 0; i < bs::kRecordCount; i++) {
        const uint32_t record = bs::kFirstRecord + bs::kSize * i;
        game_zero(record, bs::kSize, "the button sequences");
        game_u32(record + bs::kCallback, callback, "the button sequences");
    }
    return *this;
}

WholeGameImage& WholeGameImage::hud_without_classes() {
    for (uint32_t element : kClassDrivenElements) {
        game_u32(element + qg::HudElement::kClass, 0, "the HUD elements' classes");
    }
    return game_zero(qg::hud::kUpdatedElements, 4 * qg::hud::kUpdatedElementCount, "the list of updated HUD elements");
}

WholeGameImage& WholeGameImage::empty_function_tables() {
    game_zero(qg::class_registry::kTable, qg::PropertyDescriptor::kTable - qg::class_registry::kTable,
              "the object class registry");
    game_zero(qg::EffectType::kTable, qg::EffectType::kSize * qg::EffectType::kCount, "the effect types");
    game_zero(qg::InstanceDescriptor::kAddress, qg::InstanceDescriptor::kRelease + 4, "the track-instance descriptor");
    game_zero(qg::CameraBehaviour::kFreeRow, 8 * 20, "the camera preset rows");
    game_u32(qg::timeline_data::kCameraDescriptor, 0, "the timeline camera's preset row");
    game_zero(qg::MusicLibrary::kCommandTable, 4 * qg::MusicLibrary::kCommandCount, "the song command table");
    game_zero(qg::texture_words::kHandlerTable, qg::texture_words::kRebuildListHead - qg::texture_words::kHandlerTable,
              "the texture block handlers");
    return game_u32(qg::MusicLibrary::kSchedulerHooks, 0, "the audio scheduler hooks");
}

WholeGameImage& WholeGameImage::synthetic_game(uint32_t filler) {
    return standard_startup(filler)
        .frame_pacing(2, 1.0f / 60.0f)
        .boot_records()
        .graphics_start()
        .button_sequences(filler)
        .hud_without_classes()
        .empty_function_tables();
}

bool WholeGameImage::written_rom(uint32_t rom_offset) const { return rom_offset < writer_.size() && writer_[rom_offset] != 0; }

bool WholeGameImage::written(uint32_t address) const {
    return address >= kBootImageAddress && address - kBootImageAddress < kBootImageSize && written_rom(rom_offset_of(address));
}

std::string WholeGameImage::writer_of(uint32_t address) const {
    if (!written(address)) return "";
    return names_[writer_[rom_offset_of(address)] - 1];
}

CartridgeImage WholeGameImage::cartridge() const {
    CartridgeImage image("QUORIXVANTAGEONHULL", bytes_.size());
    image.bytes() = bytes_;
    return image;
}

std::vector<uint8_t> WholeGameImage::truncated(size_t size) const {
    return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes_.size())));
}

std::vector<uint8_t> WholeGameImage::console_ram() const {
    std::vector<uint8_t> ram(kConsoleRamSize, 0);
    // Console RAM holds each big-endian word in host order (a word at a 4-aligned address reads
    // as one host word); bytes therefore sit at address ^ 3.
    for (uint32_t i = 0; i < kBootImageSize; i++) {
        ram[(kBootImageAddress - kRdramBase + i) ^ 3] = bytes_[kBootImageRomOffset + i];
    }
    return ram;
}

// ---- the check of unwritten reads ----
namespace {

constexpr size_t kPage = 4096;
constexpr size_t kMostReads = 4096;

// The one check running (the signal handler reaches it through these).
uint8_t* g_ram = nullptr;
size_t g_ram_size = 0;
uint32_t g_reads[kMostReads];
std::atomic<size_t> g_read_count{0};
struct sigaction g_previous;

void on_fault(int signal, siginfo_t* info, void* context) {
    auto* at = static_cast<uint8_t*>(info->si_addr);
    if (g_ram != nullptr && at >= g_ram && at < g_ram + g_ram_size) {
        const size_t offset = static_cast<size_t>(at - g_ram);
        const size_t n = g_read_count.load();
        // Host order keeps each word whole, so the console address of the byte is offset ^ 3 for
        // a byte read, and the word's own address for a word read: name the word.
        if (n < kMostReads) g_reads[n] = kRdramBase + static_cast<uint32_t>(offset & ~size_t{3});
        g_read_count.store(n + 1);
        // Readable from now on: the read retries, and the page's later reads pass.
        mprotect(g_ram + offset / kPage * kPage, kPage, PROT_READ | PROT_WRITE);
        return;
    }
    // Not ours: the previous handler's business (or the default crash).
    sigaction(signal, &g_previous, nullptr);
    (void)context;
}

} // namespace

std::vector<UnwrittenRead> unwritten_reads(const WholeGameImage& image, const std::function<void(uint8_t* rdram)>& code) {
    const std::vector<uint8_t> placed = image.console_ram();
    void* memory = mmap(nullptr, placed.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error("no memory for the console RAM of the check");
    auto* ram = static_cast<uint8_t*>(memory);
    std::memcpy(ram, placed.data(), placed.size());

    // Pages wholly inside the boot image that no writer touched.
    const size_t first = (kBootImageAddress - kRdramBase + kPage - 1) / kPage;
    const size_t end = (kBootImageAddress - kRdramBase + kBootImageSize) / kPage;
    for (size_t page = first; page < end; page++) {
        bool touched = false;
        for (size_t i = 0; i < kPage && !touched; i++) {
            touched = image.written(static_cast<uint32_t>(kRdramBase + page * kPage + i));
        }
        if (!touched) mprotect(ram + page * kPage, kPage, PROT_NONE);
    }

    g_ram = ram;
    g_ram_size = placed.size();
    g_read_count.store(0);
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &g_previous);
    try {
        code(ram);
    } catch (...) {
        sigaction(SIGSEGV, &g_previous, nullptr);
        g_ram = nullptr;
        munmap(memory, placed.size());
        throw;
    }
    sigaction(SIGSEGV, &g_previous, nullptr);
    g_ram = nullptr;
    munmap(memory, placed.size());

    std::vector<UnwrittenRead> reads;
    const size_t n = std::min(g_read_count.load(), kMostReads);
    for (size_t i = 0; i < n; i++) reads.push_back(UnwrittenRead{g_reads[i]});
    return reads;
}

std::string describe_unwritten_reads(const std::vector<UnwrittenRead>& reads) {
    std::string text;
    for (const UnwrittenRead& read : reads) {
        text += "the data set writes nothing at " + hex8(read.address) + " (read on this path)\n";
    }
    return text;
}

} // namespace quorix_test
