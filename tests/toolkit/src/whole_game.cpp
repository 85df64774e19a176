#include "quorix_test/whole_game.h"

#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <ucontext.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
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
#include "quorix_test/whole_game_routines.h"
#include "x86_memory_access.h"
#include "mivora/rom.h"
#include "mivora/rsp.h"
#include "tessaline/rsp.h"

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

WholeGameImage& WholeGameImage::unwrite_rom(uint32_t rom_offset, uint32_t size) {
    if (rom_offset + static_cast<size_t>(size) > bytes_.size()) throw std::out_of_range("the range is not in the image");
    std::fill_n(bytes_.begin() + rom_offset, size, kUnwrittenByte);
    std::fill_n(writer_.begin() + rom_offset, size, uint16_t{0});
    return *this;
}

WholeGameImage& WholeGameImage::rom_bytes(uint32_t rom_offset, const std::vector<uint8_t>& bytes, std::string_view what) {
    mark(rom_offset, static_cast<uint32_t>(bytes.size()), what);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + rom_offset);
    return *this;
}

WholeGameImage& WholeGameImage::game_bytes(uint32_t address, const std::vector<uint8_t>& bytes, std::string_view what) {
    if (bytes.empty()) return *this;
    const uint32_t at = rom_offset_of(address);
    rom_offset_of(address + static_cast<uint32_t>(bytes.size()) - 1);
    return rom_bytes(at, bytes, what);
}

WholeGameImage& WholeGameImage::from_console(std::string_view what, const std::function<void(ConsoleRam& ram)>& writer) {
    // Two runs on RAM filled with two different values: a byte the writer wrote differs from the
    // fill in at least one of them.
    constexpr uint8_t kFills[2] = {0xA5, 0x5A};
    ConsoleRam first, second;
    ConsoleRam* rams[2] = {&first, &second};
    for (int k = 0; k < 2; k++) {
        std::memset(rams[k]->rdram(), kFills[k], kConsoleRamSize);
        writer(*rams[k]);
    }
    std::vector<uint8_t> taken;
    uint32_t run_start = 0;
    auto flush = [&](uint32_t end_address) {
        if (!taken.empty()) game_bytes(run_start, taken, what);
        taken.clear();
        run_start = end_address;
    };
    for (uint32_t offset = 0; offset < kConsoleRamSize; offset++) {
        const uint32_t address = kRdramBase + offset;
        // Console RAM holds bytes at address ^ 3.
        const uint8_t a = first.rdram()[offset ^ 3], b = second.rdram()[offset ^ 3];
        const bool wrote = a != kFills[0] || b != kFills[1];
        const bool in_image = address >= kBootImageAddress && address - kBootImageAddress < kBootImageSize;
        if (wrote && !in_image) {
            throw std::logic_error(std::string(what) + " writes console RAM at " + hex8(address) +
                                   ", outside the boot image the cartridge carries");
        }
        if (!wrote) {
            flush(address + 1);
            continue;
        }
        if (taken.empty()) run_start = address;
        taken.push_back(a != kFills[0] ? a : b);
    }
    flush(0);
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
    static_assert(data_reached::kControllerSetUpIndex == 2);
    return startup_functions({f::func_80061300, f::func_80046B40, data_reached::kControllerSetUp, f::func_80075040, f::func_8007A158,
                              f::func_8007F1D0, f::func_8008FA88, f::func_800856AC, filler});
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
    // The display processor's set-up: the scissor on the 320 x 240 screen, then the end of the
    // list. The scissor holds for every later task; without one the display processor keeps
    // its reset extent of 2048 lines, and a triangle reaching past the screen's bottom is drawn
    // (and its colour and depth written back to console RAM) far past the buffers, over the
    // audio heap and the game's pool.
    const uint32_t words[] = {0xE7000000u, 0,                         // pipe sync
                              0xED000000u, 320u << 14 | 240u << 2,    // scissor 0,0 - 320,240
                              0xDF000000u, 0};                        // end of list
    for (uint32_t i = 0; i < sizeof words / sizeof words[0]; i++) {
        game_u32(qg::graphics::kInitialList + 4 * i, words[i], "the first frame's display list");
    }
    game_u32(qg::graphics::kSegment1Base, 0, "the segment-1 words");
    game_u32(qg::graphics::kSegment1BytesUsed, 0, "the segment-1 words");
    return game_u32(qg::boot::kFirstSwapWord, 1, "the first-swap word");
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
    for (uint16_t i = 0; i < qg::PropertyDescriptor::kCount; i++) property_descriptor(i, 0, 0, 0, "the property descriptors");
    game_zero(qg::EffectType::kTable, qg::EffectType::kSize * qg::EffectType::kCount, "the effect types");
    game_zero(qg::InstanceDescriptor::kAddress, qg::InstanceDescriptor::kRelease + 4, "the track-instance descriptor");
    game_zero(qg::CameraBehaviour::kFreeRow, 8 * 20, "the camera preset rows");
    // (The song command table comes with the music, write_song_command_table.)
    return game_u32(qg::timeline_data::kCameraDescriptor, 0, "the timeline camera's preset row");
}

WholeGameImage& WholeGameImage::texture_handlers() {
    static_assert(qg::texture_words::kHandlerCount == 2);
    constexpr const char* kWhat = "the texture block handlers";
    game_u32(qg::texture_words::kHandlerTable + 4 * data_reached::kDecompressHandler, data_reached::kTextureDecompress, kWhat);
    return game_u32(qg::texture_words::kHandlerTable + 4 * data_reached::kCopyHandler, data_reached::kTextureCopy, kWhat);
}

WholeGameImage& WholeGameImage::property_descriptor(uint16_t index, uint32_t kind, uint32_t offset, uint32_t handler,
                                                    std::string_view what) {
    namespace P = qg::PropertyDescriptor;
    if (index >= P::kCount) throw std::out_of_range("property descriptor " + std::to_string(index) + " is past the table");
    const uint32_t at = P::kTable + P::kSize * index;
    unwrite(at, P::kSize);
    game_u32(at + P::kKind, kind, what);
    game_u32(at + P::kOffset, offset, what);
    return game_u32(at + P::kHandler, handler, what);
}

WholeGameImage& WholeGameImage::synthetic_game(uint32_t filler) {
    return standard_startup(filler)
        .frame_pacing(2, 1.0f / 60.0f)
        .boot_records()
        .graphics_start()
        .button_sequences(filler)
        .hud()
        .video_mode()
        .power_on_state()
        .math_constants()
        .camera()
        .sound()
        .game_data_header()
        .empty_function_tables()
        .texture_handlers()
        .controller_data();
}

bool WholeGameImage::written_rom(uint32_t rom_offset) const { return rom_offset < writer_.size() && writer_[rom_offset] != 0; }

bool WholeGameImage::written(uint32_t address) const {
    return address >= kBootImageAddress && address - kBootImageAddress < kBootImageSize && written_rom(rom_offset_of(address));
}

std::string WholeGameImage::writer_of(uint32_t address) const {
    if (!written(address)) return "";
    return names_[writer_[rom_offset_of(address)] - 1];
}

std::string WholeGameImage::writer_of_rom(uint32_t rom_offset) const {
    return written_rom(rom_offset) ? names_[writer_[rom_offset] - 1] : "";
}

std::span<const uint8_t> WholeGameImage::bytes() const { return bytes_; }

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
//
// Byte by byte: every page of console RAM that holds a byte neither the data set nor the run
// has written is unreadable (at the start the boot image's unwritten bytes; later also the
// bytes cartridge reads bring from cartridge bytes no writer wrote). An access there faults, and
// the handler notes a read of such a byte. Then the access runs one of two ways:
// - Most accesses (a load, a store, arithmetic with one memory operand through base, index and
//   displacement) run in a second view of console RAM: the same memory mapped again at another
//   address, never protected. The handler decodes the instruction, moves its address register by
//   the views' distance and resumes at a copy of the instruction followed by the move undone and
//   a jump back; a store makes the bytes it stores the run's. The page stays shut, so no other
//   thread's access there goes unchecked, and the access costs one fault and no system call.
// - Any other (string and vector copies of the C library, an address the register move cannot
//   shift) opens the page and single-steps the one instruction (the trap flag); when the page's
//   last user is done it closes the page again, compares it with its bytes from before it opened
//   and takes the bytes that changed as written by the run. Another thread that touches the page
//   while it is open goes unchecked (a missed read, never a false one); a write there of the
//   marker's own value cannot be told from none.
// A page stays open once every byte is written.
//
// The handlers run on whichever host thread faults (console threads, the runtime's timer, audio
// and renderer threads, the test's own), and the runtime's fault handler in front of this one
// lets faults nest. So the handlers never touch console RAM themselves (they read it through
// the process's memory file, which ignores the pages' protection and cannot fault), keep each
// thread's step in that thread's own state, take the books' lock only where the thread cannot
// already hold it, and allocate nothing.
namespace {

constexpr size_t kPage = 4096;
constexpr size_t kMostReads = 4096;
constexpr size_t kImageOffset = kBootImageAddress - kRdramBase;
constexpr size_t kImageEnd = kImageOffset + kBootImageSize;
constexpr size_t kBssOffset = qg::kGameImageEnd - kRdramBase;
// All of console RAM is checked: the boot image from the start, and whatever the cartridge
// reads bring in from bytes no writer wrote, wherever they land (level blocks, banks, the song).
constexpr size_t kImagePages = kConsoleRamSize / kPage;
constexpr uint32_t kNoOrigin = kNotFromCartridge;

// The one check running (the signal handlers reach it through these).
uint8_t* g_ram = nullptr;
// The books as large as console RAM are zero until touched (zeroed_area), so the stretches of
// console RAM a run never reaches cost it nothing.
uint8_t* g_open = nullptr;             // per host byte of console RAM: 1 while nobody wrote it
// Per page, once a cartridge read brought it a byte no writer wrote: per host byte, the
// cartridge offset it came from (kNoOrigin for the others).
std::vector<std::unique_ptr<uint32_t[]>> g_origin_pages;
std::vector<uint32_t> g_open_in_page;  // per page from console RAM's start: bytes still open
uint8_t* g_reported = nullptr;         // per word of console RAM: its read was reported
std::vector<uint32_t> g_faults_in_page; // per page: accesses checked so far
std::vector<uint32_t> g_page_users;     // per page: threads inside a step through it (open meanwhile)
// A page checked this often is left open from then on (the run's hot state, queue records and
// the like, would otherwise cost a trap per access); each such page is named by left_open().
constexpr uint32_t kMostChecksPerPage = 16384;
uint32_t g_reads[kMostReads];
uint32_t g_read_origins[kMostReads];
std::atomic<size_t> g_read_count{0};
struct sigaction g_previous_segv, g_previous_trap;
// Guards the check's books (open bytes, page users, reads); held for the bookkeeping only, never
// across a step.
std::atomic_flag g_step_lock = ATOMIC_FLAG_INIT;
// QUORIX_TRACE_UNWRITTEN_READS set: each reported read prints its host call stack (for the data
// set's author; not signal safe, so never on by default).
bool g_trace_reads = false;

// The pages this thread's one instruction opened (a copy may touch two), each as it was before.
// (One instruction touches at most four pages: source and target, each across a page end.)
constexpr size_t kMostStepPages = 4;
thread_local size_t t_pages[kMostStepPages];
thread_local size_t t_page_count = 0;
// Set while this thread runs one of the check's handlers: a fault then is the check's own fault,
// never a step (the books' lock may be this thread's).
thread_local bool t_in_handler = false;
// The process's memory file: the handlers read console RAM through it, whatever the protection.
// It is the memory of the process that opened it, even in a forked child (a scenario run in a
// process of its own after checks in its parent): a child opens its own (g_memory_file_owner).
int g_memory_file = -1;
pid_t g_memory_file_owner = -1;
// The console RAM the last check ran on, kept after it ends: a thread whose access faulted just
// before the end finds its page open once the handler runs.
std::atomic<uint8_t*> g_last_ram{nullptr};
// The pages the renderer's copy of console RAM holds open (under the books' lock), oldest
// first from g_copy_first.
constexpr size_t kMostCopyPages = 16;
size_t g_copy_pages[kMostCopyPages];
size_t g_copy_first = 0;
size_t g_copy_count = 0;
// A page as it is now, for the comparisons under the books' lock.
uint8_t g_page_now[kPage];
void* t_pages_dummy_frames[1];
// Per page, its bytes from when it last opened (taken while still shut). While a page is shut
// nothing writes it unseen, so whatever differs when it shuts again is what the run wrote while
// it was open, by any thread (the stepping one or others in between).
uint8_t* g_baseline = nullptr;

// The second view of console RAM (make_view): the same memory as g_view_of, never protected, and
// the copies of the instructions that run in it, one per instruction address (under the books'
// lock; reset at each start of the check, when the view moves).
uint8_t* g_view = nullptr;
uint8_t* g_view_of = nullptr;
// The console RAM being mapped again: a thread that writes there meanwhile waits in the handler.
std::atomic<uint8_t*> g_remapping{nullptr};
struct Rebased {
    uintptr_t rip = 0;
    uint8_t* code = nullptr; // nullptr: the instruction is single-stepped
    detail::MemoryAccess access;
    int8_t reg = -1;
};
constexpr size_t kRebasedSlots = 8192; // open addressing by instruction address
Rebased g_rebased[kRebasedSlots];
constexpr size_t kRebasedCodeBytes = size_t{1} << 20;
uint8_t* g_rebased_code = nullptr;
size_t g_rebased_code_used = 0;
// Accesses checked each way since the check started (for the benchmark's report).
std::atomic<uint64_t> g_in_view{0}, g_stepped{0};

// A console-RAM-sized book, all zero: mapped once, and handed back to the kernel's zero pages at
// each start of the check rather than cleared byte by byte.
uint8_t* zeroed_area(uint8_t*& area, size_t size) {
    if (area == nullptr) {
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::runtime_error("no memory for the books of the check of unwritten reads");
        area = static_cast<uint8_t*>(memory);
    } else {
        madvise(area, size, MADV_DONTNEED);
    }
    return area;
}

uint32_t origin_of(size_t host) {
    const auto& page = g_origin_pages[host / kPage];
    return page ? page[host % kPage] : kNoOrigin;
}

#if defined(__x86_64__)
bool is_write(const ucontext_t* uc) { return (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0; }
void set_trap_flag(ucontext_t* uc, bool on) {
    constexpr greg_t kTrapFlag = 0x100;
    if (on) uc->uc_mcontext.gregs[REG_EFL] |= kTrapFlag;
    else uc->uc_mcontext.gregs[REG_EFL] &= ~kTrapFlag;
}
#else
#error "the check of unwritten reads single-steps with the x86-64 trap flag"
#endif

bool open_byte(size_t host) {
    return host < kConsoleRamSize && g_open[host] != 0;
}

void protect(size_t page, bool readable) {
    mprotect(g_ram + page * kPage, kPage, readable ? PROT_READ | PROT_WRITE : PROT_NONE);
}

// Reads one page of console RAM without touching it (a shut page, or one shut by another thread
// meanwhile, reads all the same). False when it could not be read (the RAM is gone).
bool read_page(size_t page, uint8_t* into) {
    const auto at = reinterpret_cast<uintptr_t>(g_ram + page * kPage);
    size_t done = 0;
    while (done < kPage) {
        const ssize_t n = pread(g_memory_file, into + done, kPage - done, static_cast<off_t>(at + done));
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Marks this thread as inside the check's handler and keeps the interrupted code's errno.
struct HandlerScope {
    int saved_errno = errno;
    HandlerScope() { t_in_handler = true; }
    ~HandlerScope() {
        t_in_handler = false;
        errno = saved_errno;
    }
};

void chain(int signal, siginfo_t* info, void* context, const struct sigaction& previous) {
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler == SIG_IGN) return;
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != nullptr) {
        previous.sa_handler(signal);
        return;
    }
    // The default end: the signal again with the default action.
    sigaction(signal, &previous, nullptr);
}

// The runtime hands the renderer a copy of the whole of console RAM with every graphics task, and
// copies an audio task's microcode and data at the sizes the task states (beyond the data the
// game keeps there): those copies are no reads of the game's. A read is a copy's when the copying
// instruction runs on behalf of the task submission or the task run (its caller within their
// first bytes of code); the verdict is kept per instruction address. A routine of a shared
// library (the C library's memcpy) copies for the submission and for other callers alike (the
// audio microcode's transfers): its verdict that a read is no copy is not kept, or the next
// submission's copy through the same instruction would be stepped through page by page.
constexpr size_t kVerdictSlots = 8192; // open addressing by instruction address
constexpr uintptr_t kSubmissionCodeBytes = 0x200;
uintptr_t g_verdict_rip[kVerdictSlots];
bool g_verdict_copy[kVerdictSlots];
const void* g_own_code_base = nullptr; // the load address of the program holding this check

bool own_code(uintptr_t rip) {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(rip), &info) != 0 && info.dli_fbase == g_own_code_base;
}

bool renderer_copy(uintptr_t rip) {
    size_t slot = (rip * 0x9E3779B97F4A7C15ull) >> 51;
    for (size_t probe = 0; probe < kVerdictSlots; probe++, slot = (slot + 1) % kVerdictSlots) {
        if (g_verdict_rip[slot] == rip) return g_verdict_copy[slot];
        if (g_verdict_rip[slot] == 0) break;
    }
    const uintptr_t copiers[] = {reinterpret_cast<uintptr_t>(&tessaline::submit_rsp_task),
                                 reinterpret_cast<uintptr_t>(&mivora::rsp::run_task)};
    void* frames[8];
    const int count = backtrace(frames, 8);
    bool copy = false;
    for (int i = 0; i < count && !copy; i++) {
        const auto at = reinterpret_cast<uintptr_t>(frames[i]);
        for (uintptr_t copier : copiers) copy = copy || (at >= copier && at < copier + kSubmissionCodeBytes);
    }
    if (g_verdict_rip[slot] == 0 && (copy || own_code(rip))) {
        g_verdict_rip[slot] = rip;
        g_verdict_copy[slot] = copy;
    }
    return copy;
}

// A fault outside the check's pages ends the run; a pointer made of marker bytes is the usual
// cause, so the reads of unwritten bytes so far go to stderr first.
void report_before_crash(const void* at) {
    char text[96];
    int n = std::snprintf(text, sizeof text, "fault at host address %p; the unwritten reads before it:\n", at);
    (void)!write(2, text, static_cast<size_t>(n));
    const size_t count = std::min(g_read_count.load(), kMostReads);
    for (size_t i = 0; i < count; i++) {
        n = g_read_origins[i] == kNoOrigin
                ? std::snprintf(text, sizeof text, "  0x%08X\n", g_reads[i])
                : std::snprintf(text, sizeof text, "  0x%08X (cartridge offset 0x%08X)\n", g_reads[i], g_read_origins[i]);
        (void)!write(2, text, static_cast<size_t>(n));
    }
    void* frames[32];
    backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
}

// A thread that touches the checked console RAM after the runtime released it (a console
// thread still running after the run's end) can go on with nothing: the run is over, so the
// thread sleeps until the process ends, saying so on stderr, rather than ending the process
// before the test reports. (Never under the books' lock.)
[[noreturn]] void park_after_release() {
    static const char kText[] = "a thread touched console RAM after the runtime released it; it sleeps until the process ends\n";
    (void)!write(2, kText, sizeof kText - 1);
    for (;;) pause();
}

struct BookLock {
    BookLock() {
        while (g_step_lock.test_and_set(std::memory_order_acquire)) sched_yield();
    }
    ~BookLock() { g_step_lock.clear(std::memory_order_release); }
};

// The cartridge offset of the word's first console byte a DMA brought from an unwritten
// cartridge byte, or kNoOrigin.
uint32_t word_origin(size_t host) {
    const size_t word = host & ~size_t{3};
    for (size_t k = 0; k < 4; k++) {
        const size_t byte = word + (k ^ 3);
        if (open_byte(byte) && origin_of(byte) != kNoOrigin) return origin_of(byte);
    }
    return kNoOrigin;
}

void note_read(size_t host) {
    // Host order keeps each word whole: the word's console address is the host offset's word.
    const size_t word = host / 4;
    if (g_reported[word] != 0) return;
    g_reported[word] = 1;
    const uint32_t origin = word_origin(host);
    const size_t n = g_read_count.fetch_add(1);
    if (n < kMostReads) {
        g_reads[n] = kRdramBase + static_cast<uint32_t>(host & ~size_t{3});
        g_read_origins[n] = origin;
    }
    if (g_trace_reads) {
        char text[96];
        const uint32_t address = kRdramBase + static_cast<uint32_t>(host & ~size_t{3});
        const int length = origin == kNoOrigin
                               ? std::snprintf(text, sizeof text, "unwritten read at 0x%08X by:\n", address)
                               : std::snprintf(text, sizeof text, "unwritten read at 0x%08X (cartridge offset 0x%08X) by:\n",
                                               address, origin);
        (void)!write(2, text, static_cast<size_t>(length));
        void* frames[12];
        backtrace_symbols_fd(frames, backtrace(frames, 12), 2);
    }
}

// The bytes of a page that differ from its baseline (and that nobody had written) become the
// run's. Under the books' lock.
void take_writes(size_t page) {
    if (!read_page(page, g_page_now)) return;
    const uint8_t* before = &g_baseline[page * kPage];
    for (size_t i = 0; i < kPage; i++) {
        const size_t host = page * kPage + i;
        if (g_page_now[i] != before[i] && open_byte(host)) {
            g_open[host] = 0;
            g_open_in_page[page]--;
        }
    }
}

// One user fewer of a page; the last closes it while it holds a byte nobody wrote (unless it was
// checked often enough already). Under the books' lock.
void close_after_use(size_t page, bool checked = true) {
    if (g_page_users[page] == 0) return; // never below none: a wrapped count would keep it shut for good
    if (--g_page_users[page] == 0 && g_open_in_page[page] != 0 && (g_faults_in_page[page] += checked) < kMostChecksPerPage) {
        // Shut first, then compared: a write by another thread up to the shutting is seen.
        protect(page, false);
        take_writes(page);
        // Every byte now written: the page stays open from now on.
        if (g_open_in_page[page] == 0) protect(page, true);
    }
}

// One user more of a page; the first opens it, its baseline taken while it is still shut.
// False when the page cannot be read (the RAM is gone). Under the books' lock.
bool open_for_use(size_t page) {
    if (g_page_users[page] == 0 && !read_page(page, &g_baseline[page * kPage])) return false;
    g_page_users[page]++;
    return true;
}

// The copy lets go of its oldest page. Under the books' lock.
void end_oldest_copy_use() {
    const size_t slot = g_copy_first;
    close_after_use(g_copy_pages[slot], false);
    g_copy_first = (g_copy_first + 1) % kMostCopyPages;
    g_copy_count--;
}

// The general registers by encoding number, as the machine context holds them.
constexpr int kContextRegister[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                                      REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

// The instruction at `rip` as it runs in the view: decoded and copied on first sight, nullptr
// when it is single-stepped instead. Under the books' lock.
const Rebased* rebased(uintptr_t rip) {
    size_t slot = (rip * 0x9E3779B97F4A7C15ull) >> 51;
    for (size_t probe = 0; probe < kRebasedSlots; probe++, slot = (slot + 1) % kRebasedSlots) {
        Rebased& entry = g_rebased[slot];
        if (entry.rip == rip) return entry.code != nullptr ? &entry : nullptr;
        if (entry.rip != 0) continue;
        entry.rip = rip;
        const auto* code = reinterpret_cast<const uint8_t*>(rip);
        if (!detail::decode_memory_access(code, entry.access)) return nullptr;
        bool restore = true;
        entry.reg = static_cast<int8_t>(detail::rebasable_register(entry.access, restore));
        if (entry.reg < 0 || g_rebased_code_used + detail::kMostRebasedBytes > kRebasedCodeBytes) return nullptr;
        const auto delta = static_cast<int32_t>(g_view - g_view_of);
        uint8_t* out = g_rebased_code + g_rebased_code_used;
        g_rebased_code_used +=
            detail::emit_rebased(out, code, entry.access, entry.reg, restore, delta, rip + entry.access.length);
        entry.code = out;
        return &entry;
    }
    return nullptr;
}

// The bytes a store in the view wrote become the run's; a page with none left open stays open.
// Under the books' lock.
void take_store(size_t first, size_t size) {
    for (size_t host = first; host < first + size; host++) {
        if (!open_byte(host)) continue;
        g_open[host] = 0;
        const size_t page = host / kPage;
        if (--g_open_in_page[page] == 0 && g_page_users[page] == 0) protect(page, true);
    }
}

// The C library's memset stores with `rep stosb`: one instruction for the whole stretch, which
// the check does in the view at once (the bytes stored become the run's) rather than step it
// byte by byte. True when it did. Under the books' lock.
bool store_string_in_view(greg_t* regs, uint8_t* at) {
    const auto* code = reinterpret_cast<const uint8_t*>(regs[REG_RIP]);
    constexpr greg_t kDirectionFlag = 0x400;
    if (code[0] != 0xF3 || code[1] != 0xAA || (regs[REG_EFL] & kDirectionFlag) != 0) return false;
    const auto ram = reinterpret_cast<uintptr_t>(g_ram);
    const auto first = static_cast<uintptr_t>(regs[REG_RDI]);
    const auto count = static_cast<uintptr_t>(regs[REG_RCX]);
    const auto fault = reinterpret_cast<uintptr_t>(at);
    if (first < ram || first - ram > kConsoleRamSize || count > kConsoleRamSize - (first - ram) || fault < first ||
        fault - first >= count) {
        return false;
    }
    std::memset(g_view + (first - ram), static_cast<int>(regs[REG_RAX] & 0xFF), count);
    take_store(first - ram, count);
    const size_t page = (fault - ram) / kPage;
    if (++g_faults_in_page[page] >= kMostChecksPerPage && g_page_users[page] == 0) protect(page, true);
    regs[REG_RDI] += static_cast<greg_t>(count);
    regs[REG_RCX] = 0;
    regs[REG_RIP] += 2;
    g_in_view.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Runs the faulting access in the view when its instruction can (see above): notes a read of an
// unwritten byte as a step would, takes a store's bytes, and resumes the thread at the
// instruction's copy with its address register moved into the view. False when the access is
// to be single-stepped. Under the books' lock.
bool run_in_view(ucontext_t* uc, uint8_t* at, bool write_access) {
    if (g_view == nullptr || g_view_of != g_ram) return false;
    greg_t* const regs = uc->uc_mcontext.gregs;
    if (write_access && store_string_in_view(regs, at)) return true;
    const Rebased* entry = rebased(static_cast<uintptr_t>(regs[REG_RIP]));
    if (entry == nullptr) return false;
    const detail::MemoryAccess& access = entry->access;
    // The operand's address from the registers; the fault must lie in it, or the decoding was
    // wrong and the access is stepped.
    uintptr_t address = static_cast<uintptr_t>(static_cast<int64_t>(access.displacement));
    if (access.base >= 0) address += static_cast<uintptr_t>(regs[kContextRegister[access.base]]);
    if (access.index >= 0) address += static_cast<uintptr_t>(regs[kContextRegister[access.index]]) * access.scale;
    const auto ram = reinterpret_cast<uintptr_t>(g_ram);
    const auto fault = reinterpret_cast<uintptr_t>(at);
    if (access.writes != write_access || fault < address || fault - address >= access.size || address < ram ||
        address - ram > kConsoleRamSize - access.size) {
        return false;
    }
    const size_t host = fault - ram;
    const size_t page = host / kPage;
    if (!write_access && open_byte(host)) note_read(host);
    if (write_access) take_store(address - ram, access.size);
    // Counted as a step's check of the page is; past the most, the page stays open.
    if (++g_faults_in_page[page] >= kMostChecksPerPage && g_page_users[page] == 0) protect(page, true);
    regs[kContextRegister[entry->reg]] += g_view - g_view_of;
    regs[REG_RIP] = reinterpret_cast<greg_t>(entry->code);
    g_in_view.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void on_fault(int signal, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    auto* at = static_cast<uint8_t*>(info->si_addr);
    if (uint8_t* remapping = g_remapping.load(); remapping != nullptr && at >= remapping && at < remapping + kConsoleRamSize) {
        // A write while the check maps console RAM again: it retries once the new mapping holds.
        while (g_remapping.load() != nullptr) sched_yield();
        return;
    }
    uint8_t* const ram = g_ram;
    uint8_t* const last = g_last_ram.load();
    if (!t_in_handler && ram == nullptr && last != nullptr && at >= last && at < last + kImagePages * kPage) {
        // The check ended between the access and this handler: every page is open again, and the
        // access retries (while the RAM is still there to read).
        const int saved_errno = errno;
        uint8_t probe;
        const bool mapped = pread(g_memory_file, &probe, 1, static_cast<off_t>(reinterpret_cast<uintptr_t>(at))) == 1;
        errno = saved_errno;
        if (mapped) return;
        park_after_release();
    }
    if (t_in_handler || ram == nullptr || at < ram || at >= ram + kImagePages * kPage) {
        // Not the check's page, or a fault inside the check's own handler: never stepped (the
        // lock may be this thread's), the run ends with what it read so far.
        report_before_crash(at);
        chain(signal, info, context, g_previous_segv);
        return;
    }
    HandlerScope scope;
    const bool write_access = is_write(uc);
    const uintptr_t rip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    size_t page;
    bool released = false;
    {
        BookLock lock;
        if (g_ram != ram) return; // disarmed meanwhile: every page is open, the access retries
        const size_t host = static_cast<size_t>(at - g_ram);
        page = host / kPage;
        for (size_t k = 0; k < t_page_count; k++) {
            if (t_pages[k] == page) {
                // This thread's step already holds the page (it is one of its users), yet the
                // page was shut: open it again for the step, counting no second use.
                protect(page, true);
                set_trap_flag(uc, true);
                return;
            }
        }
        if (t_page_count == kMostStepPages) {
            // More pages than one instruction can touch: the step went wrong; the access is
            // let through unchecked rather than the run ended (a missed read, never a false one).
            protect(page, true);
            g_faults_in_page[page] = kMostChecksPerPage; // left open from now on
            return;
        }
        if (write_access && host >= kBssOffset && host < kImageEnd) {
            // The game's BSS is the run's own state, cleared before use: a write makes the
            // page's BSS bytes the run's (not what a cartridge read brought there).
            for (size_t i = 0; i < kPage; i++) {
                const size_t byte = page * kPage + i;
                if (byte >= kBssOffset && byte < kImageEnd && open_byte(byte) && origin_of(byte) == kNoOrigin) {
                    g_open[byte] = 0;
                    g_open_in_page[page]--;
                }
            }
            if (g_open_in_page[page] == 0) {
                if (g_page_users[page] == 0) protect(page, true);
                return;
            }
        }
        if (!write_access && renderer_copy(rip)) {
            // The copy reads all of console RAM in a few interleaved streams: the pages it is in
            // stay open (the oldest closing as it moves on) rather than a trap for every stretch.
            if (g_copy_count == kMostCopyPages) end_oldest_copy_use();
            const size_t slot = (g_copy_first + g_copy_count) % kMostCopyPages;
            if (!open_for_use(page)) return;
            protect(page, true);
            g_copy_pages[slot] = page;
            g_copy_count++;
            return;
        }
        if (t_page_count == 0 && info->si_code == SEGV_ACCERR && run_in_view(uc, at, write_access)) return;
        if (!write_access && open_byte(host)) note_read(host);
        // Opened whatever the count says: the access faulted, so the page may be shut now, and a
        // step through a shut page would fault again and again.
        released = !open_for_use(page);
        if (!released) protect(page, true);
    }
    if (released) park_after_release();
    t_pages[t_page_count++] = page;
    g_stepped.fetch_add(1, std::memory_order_relaxed);
    set_trap_flag(uc, true);
}

void on_step(int signal, siginfo_t* info, void* context) {
    if (t_page_count == 0) {
        chain(signal, info, context, g_previous_trap);
        return;
    }
    set_trap_flag(static_cast<ucontext_t*>(context), false);
    if (t_in_handler) return; // a step inside the check's own handler: never one of its steps
    HandlerScope scope;
    const size_t count = t_page_count;
    t_page_count = 0;
    BookLock lock;
    if (g_ram == nullptr) return; // disarmed during the step: nothing to close
    for (size_t k = 0; k < count; k++) close_after_use(t_pages[k]);
}

void install(int signal, void (*handler)(int, siginfo_t*, void*), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, previous);
}

void install_unless_current(int signal, void (*handler)(int, siginfo_t*, void*), struct sigaction* previous) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == handler) return;
    install(signal, handler, previous);
}

// ---- cartridge reads ----
//
// The runtime tells the check of each cartridge read into console RAM. Before the bytes land,
// the destination's pages open for the copy (one use each, as a step's), so the copy itself is
// neither stepped byte by byte nor taken for a read; after, each destination byte is open again
// when its cartridge byte was written by no writer (it remembers that cartridge offset, so a
// later read names it), and the run's otherwise, and the pages close. A read past the image's end
// brings zeros no writer wrote: those bytes are open too.

// Per cartridge byte: 1 when a writer of the image wrote it (taken when the check starts, so a
// late read on a runtime thread never reaches the image).
std::vector<uint8_t> g_cartridge_written;

// The destination's pages as host offsets, or false when the read is not into the checked RAM.
bool dma_pages(uint8_t* rdram, uint32_t address, uint32_t size, size_t& first, size_t& end) {
    const size_t base = address & 0x1FFFFFFFu;
    if (rdram != g_ram || size == 0 || base >= kConsoleRamSize) return false;
    first = base;
    end = std::min<size_t>(base + size, kConsoleRamSize);
    return true;
}

void before_cartridge_read(uint8_t* rdram, uint32_t address, uint32_t, uint32_t size) {
    BookLock lock;
    size_t first = 0, end = 0;
    if (!dma_pages(rdram, address, size, first, end)) return;
    for (size_t page = first / kPage; page <= (end - 1) / kPage; page++) {
        if (open_for_use(page)) protect(page, true);
    }
}

void after_cartridge_read(uint8_t* rdram, uint32_t address, uint32_t rom_offset, uint32_t size) {
    BookLock lock;
    size_t first = 0, end = 0;
    if (!dma_pages(rdram, address, size, first, end)) return;
    for (size_t at = first; at < end; at++) {
        const size_t host = at ^ 3;
        const size_t rom = rom_offset + (at - first);
        const bool unwritten = rom >= g_cartridge_written.size() || g_cartridge_written[rom] == 0;
        const uint32_t origin = unwritten ? static_cast<uint32_t>(rom) : kNoOrigin;
        const size_t page = host / kPage;
        if (unwritten && origin_of(host) != origin) g_reported[host / 4] = 0; // new bytes: a read of them is new
        if (unwritten && g_open[host] == 0) g_open_in_page[page]++;
        if (!unwritten && g_open[host] != 0) g_open_in_page[page]--;
        g_open[host] = unwritten ? 1 : 0;
        auto& origins = g_origin_pages[page];
        if (unwritten && !origins) {
            origins = std::make_unique<uint32_t[]>(kPage);
            std::fill_n(origins.get(), kPage, kNoOrigin);
        }
        if (origins) origins[host % kPage] = origin;
    }
    // What the copy wrote is no write of the run's: the comparison when the pages shut starts
    // from it (read through the memory file, which no page's protection can fault).
    const auto from = reinterpret_cast<uintptr_t>(g_ram + first);
    size_t done = 0;
    while (done < end - first) {
        const ssize_t n = pread(g_memory_file, &g_baseline[first + done], end - first - done, static_cast<off_t>(from + done));
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    for (size_t page = first / kPage; page <= (end - 1) / kPage; page++) close_after_use(page, false);
}

const mivora::RomReadObserver kCartridgeReads{before_cartridge_read, after_cartridge_read};

// Maps console RAM again as a file's memory, and the same file a second time near it (the view,
// at most 2 GiB away, so that an instruction's copy can undo its register's move with a 32-bit
// displacement), with the bytes it holds. A thread writing there meanwhile waits in the fault
// handler. Without a view (no room near the RAM, no memory file) every access is stepped.
void make_view(uint8_t* ram) {
    if (g_view != nullptr) munmap(g_view, kConsoleRamSize); // the last check's, on a RAM that may be gone
    g_view = g_view_of = nullptr;
    for (size_t slot = 0; slot < kRebasedSlots; slot++) g_rebased[slot] = Rebased{};
    g_rebased_code_used = 0;
    if (g_rebased_code == nullptr) {
        void* code = mmap(nullptr, kRebasedCodeBytes, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (code == MAP_FAILED) return;
        g_rebased_code = static_cast<uint8_t*>(code);
    }
    const int file = memfd_create("console RAM", MFD_CLOEXEC);
    if (file < 0) return;
    uint8_t* view = nullptr;
    if (ftruncate(file, static_cast<off_t>(kConsoleRamSize)) == 0) {
        for (size_t k = 1; k <= 64 && view == nullptr; k++) {
            const auto want = reinterpret_cast<uintptr_t>(ram) - k * kConsoleRamSize;
            if (want > reinterpret_cast<uintptr_t>(ram)) break; // below address zero
            void* at = mmap(reinterpret_cast<void*>(want), kConsoleRamSize, PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_FIXED_NOREPLACE, file, 0);
            if (at == MAP_FAILED) continue;
            if (reinterpret_cast<uintptr_t>(at) != want) {
                munmap(at, kConsoleRamSize);
                continue;
            }
            view = static_cast<uint8_t*>(at);
        }
    }
    if (view != nullptr) {
        g_remapping = ram;
        mprotect(ram, kConsoleRamSize, PROT_READ);
        std::memcpy(view, ram, kConsoleRamSize);
        if (mmap(ram, kConsoleRamSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file, 0) == MAP_FAILED) {
            mprotect(ram, kConsoleRamSize, PROT_READ | PROT_WRITE);
            munmap(view, kConsoleRamSize);
            view = nullptr;
        }
        g_remapping = nullptr;
    }
    close(file);
    g_view = view;
    g_view_of = view != nullptr ? ram : nullptr;
}

// Makes the boot image's pages that hold a byte no writer wrote unreadable and starts recording.
// When the runtime's loaded cartridge is this image, its reads into console RAM are followed too.
void arm(const WholeGameImage& image, uint8_t* ram) {
    if (g_ram != nullptr) throw std::logic_error("only one check of unwritten reads may run at a time");
    if (reinterpret_cast<uintptr_t>(ram) % kPage != 0) throw std::invalid_argument("console RAM is not page aligned");
    zeroed_area(g_open, kConsoleRamSize);
    g_origin_pages.clear();
    g_origin_pages.resize(kImagePages);
    g_open_in_page.assign(kImagePages, 0);
    zeroed_area(g_reported, kConsoleRamSize / 4);
    g_faults_in_page.assign(kImagePages, 0);
    g_page_users.assign(kImagePages, 0);
    zeroed_area(g_baseline, kImagePages * kPage);
    for (size_t i = 0; i < kBootImageSize; i++) {
        const size_t host = kImageOffset + i;
        if (!image.written(kRdramBase + static_cast<uint32_t>(host ^ 3))) {
            g_open[host] = 1;
            g_open_in_page[host / kPage]++;
        }
    }
    const std::span<const uint8_t> cartridge = image.bytes();
    const std::span<const uint8_t> loaded = mivora::get_rom();
    const bool follow_cartridge = std::equal(loaded.begin(), loaded.end(), cartridge.begin(), cartridge.end());
    g_cartridge_written.assign(cartridge.size(), 0);
    for (size_t rom = 0; rom < cartridge.size(); rom++) g_cartridge_written[rom] = image.written_rom(static_cast<uint32_t>(rom));
    g_read_count.store(0);
    g_copy_first = g_copy_count = 0;
    if (g_memory_file >= 0 && g_memory_file_owner != getpid()) {
        close(g_memory_file);
        g_memory_file = -1;
    }
    if (g_memory_file < 0) {
        g_memory_file = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        g_memory_file_owner = getpid();
    }
    if (g_memory_file < 0) throw std::runtime_error("the check of unwritten reads cannot read the process's memory file");
    g_trace_reads = std::getenv("QUORIX_TRACE_UNWRITTEN_READS") != nullptr;
    backtrace(t_pages_dummy_frames, 1); // loads the unwinder before any handler needs it
    Dl_info own{};
    if (dladdr(reinterpret_cast<void*>(&renderer_copy), &own) != 0) g_own_code_base = own.dli_fbase;
    // Installed unless they are still the ones in place: a handler set since (the runtime's
    // fault handler, which a run started in a forked child after checks in its parent sets over
    // the inherited ones) would otherwise take the check's faults for the program's.
    install_unless_current(SIGSEGV, on_fault, &g_previous_segv);
    install_unless_current(SIGTRAP, on_step, &g_previous_trap);
    make_view(ram);
    g_in_view.store(0);
    g_stepped.store(0);
    g_ram = ram;
    g_last_ram = ram;
    for (size_t page = 0; page < kImagePages; page++) {
        if (g_open_in_page[page] != 0) protect(page, false);
    }
    if (follow_cartridge) mivora::set_rom_read_observer(&kCartridgeReads);
}

// Opens every page and stops checking. The fault handler stays, passing every fault on, and the
// step handler stays for a thread still inside its one step (its trap flag is set).
void disarm() {
    if (g_ram == nullptr) return;
    mivora::set_rom_read_observer(nullptr);
    BookLock lock;
    mprotect(g_ram, kImagePages * kPage, PROT_READ | PROT_WRITE);
    g_ram = nullptr;
}

std::vector<uint32_t> pages_left_open() {
    std::vector<uint32_t> pages;
    for (size_t page = 0; page < g_faults_in_page.size(); page++) {
        if (g_faults_in_page[page] >= kMostChecksPerPage) pages.push_back(kRdramBase + static_cast<uint32_t>(page * kPage));
    }
    return pages;
}

UnwrittenReadCheckCounts counts() { return {g_in_view.load(), g_stepped.load()}; }

std::vector<UnwrittenRead> recorded() {
    std::vector<UnwrittenRead> reads;
    const size_t n = std::min(g_read_count.load(), kMostReads);
    for (size_t i = 0; i < n; i++) reads.push_back(UnwrittenRead{g_reads[i], g_read_origins[i]});
    return reads;
}

} // namespace

std::vector<UnwrittenRead> unwritten_reads(const WholeGameImage& image, const std::function<void(uint8_t* rdram)>& code) {
    const std::vector<uint8_t> placed = image.console_ram();
    void* memory = mmap(nullptr, placed.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error("no memory for the console RAM of the check");
    auto* ram = static_cast<uint8_t*>(memory);
    std::memcpy(ram, placed.data(), placed.size());
    arm(image, ram);
    try {
        code(ram);
    } catch (...) {
        disarm();
        munmap(memory, placed.size());
        throw;
    }
    disarm();
    munmap(memory, placed.size());
    return recorded();
}

UnwrittenReadGuard::UnwrittenReadGuard(const WholeGameImage& image, uint8_t* rdram) : rdram_(rdram) {
    arm(image, rdram);
}

UnwrittenReadGuard::~UnwrittenReadGuard() { disarm(); }

std::vector<UnwrittenRead> UnwrittenReadGuard::reads() const { return recorded(); }

std::vector<uint32_t> UnwrittenReadGuard::left_open() const { return pages_left_open(); }

UnwrittenReadCheckCounts unwritten_read_check_counts() { return counts(); }

void UnwrittenReadGuard::resume_after_copy() {
    BookLock lock;
    if (g_ram == nullptr) return;
    while (g_copy_count != 0) end_oldest_copy_use();
}

std::string describe_unwritten_reads(const std::vector<UnwrittenRead>& reads) {
    std::string text;
    for (const UnwrittenRead& read : reads) {
        if (read.from_cartridge()) {
            text += "the data set writes nothing at cartridge offset " + hex8(read.cartridge_offset) + " (read at " +
                    hex8(read.address) + ", where a cartridge read put it, on this path)\n";
        } else {
            text += "the data set writes nothing at " + hex8(read.address) + " (read on this path)\n";
        }
    }
    return text;
}

} // namespace quorix_test
