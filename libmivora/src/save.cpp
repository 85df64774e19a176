// The save buffer and the saving thread.
//
// Ownership: console threads (one at a time) change the buffer through the save_* copies and
// write the file before the copy returns; the saving thread tries a failed write again, and
// writes what changed before saving started. `buffer_mutex` guards the buffer for every copy;
// `file_mutex` serialises writes of the save file and guards the path, so a console thread, the
// saving thread, a save-file switch and the fatal-exit flush never write the side file at the
// same time.
#include "mivora/save.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "mivora/files.h"
#include "mivora/game_registry.h"
#include "mivora/mods.h"
#include "mivora/rdram.h"
#include "signalstack/signal_stack.h"
#include "tessaline/error_handling.h"
#include "tessaline/runtime_state.h"
#include "tessaline/semaphore.h"
#include "tessaline/threads.h"

namespace mivora {
namespace {

constexpr int kWritesBeforeForcedFlush = 129;
constexpr auto kQuietWindow = std::chrono::milliseconds(10);
// A write that failed (a full disk, a folder made unwritable) is tried again this often by the
// saving thread, so the changes reach the disk once the cause goes away even if the game never
// writes again.
constexpr auto kRetryInterval = std::chrono::milliseconds(250);

struct SaveContext {
    std::vector<uint8_t> buffer;
    std::thread saving_thread;
    std::filesystem::path save_file_path;
    tessaline::Semaphore write_semaphore{0};
    tessaline::Semaphore swap_request{0};
    tessaline::Semaphore swap_ack{0};
    std::mutex buffer_mutex;
    std::mutex file_mutex;
    // Counts buffer changes; `written_generation` is the count the file last received. A
    // difference means changes that are not on disk yet.
    std::atomic<uint64_t> change_generation{0};
    std::atomic<uint64_t> written_generation{0};
    std::atomic<bool> thread_running{false};
    // Set by init_saving: from then on the file exists and every change is written at once.
    std::atomic<bool> started{false};
    // Set by a failed file write, cleared by the next good one; the message is shown once per
    // run of failures. Written under file_mutex.
    bool write_failing = false;
    std::chrono::steady_clock::time_point last_failure{};
};

SaveContext save_context;
std::atomic<SaveType> save_type{SaveType::None};

// Keeps a copy inside the buffer: a request past its end (a stray block number from a mod, or
// any access before a game with a save starts) is cut short instead of corrupting the heap.
// Caller holds buffer_mutex.
uint32_t clipped_count(uint32_t offset, uint32_t count) {
    const size_t size = save_context.buffer.size();
    if (offset >= size) {
        return 0;
    }
    return static_cast<uint32_t>(std::min<size_t>(count, size - offset));
}

bool has_unwritten_changes();
void update_save_file();

// A change of the buffer reaches the disk before the console call that made it returns. (The
// console's own EEPROM takes milliseconds per block too; a write that returned and was then lost
// to a killed program would leave the slot's data and its check block from two different
// saves.) Before saving has started there is no file yet: the saving thread writes the change
// once it runs. False when the file could not be written.
bool commit_change() {
    save_context.change_generation.fetch_add(1, std::memory_order_acq_rel);
    if (!save_context.started.load()) {
        save_context.write_semaphore.signal();
        return true;
    }
    std::lock_guard lock(save_context.file_mutex);
    if (has_unwritten_changes()) {
        update_save_file();
    }
    return !has_unwritten_changes();
}

// Caller holds file_mutex.
void set_save_file_path(const std::u8string& subfolder, const std::u8string& name) {
    std::filesystem::path path = mods::profile_save_directory();
    if (!subfolder.empty()) {
        path /= subfolder;
    }
    path /= name + u8".bin";
    save_context.save_file_path = std::move(path);
}

uint64_t file_size_or_zero(const std::filesystem::path& path) {
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// Caller holds file_mutex. A short file fills the start of the buffer; without file and
// backup the save is empty (all zeros). A file shorter than the save (cut short by a full disk
// or a damaged folder) gives way to a backup that holds more of it.
void read_save_file() {
    const std::filesystem::path& path = save_context.save_file_path;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ifstream in = open_input_file_with_backup(path, std::ios::binary);
    const uint64_t size = file_size_or_zero(path);
    if (in.is_open() && size < save_context.buffer.size() &&
        file_size_or_zero(backup_file_path(path)) > size) {
        if (std::ifstream backup = open_input_backup_file(path, std::ios::binary); backup.is_open()) {
            in = std::move(backup);
        }
    }
    std::lock_guard lock(save_context.buffer_mutex);
    if (in.is_open()) {
        in.read(reinterpret_cast<char*>(save_context.buffer.data()), static_cast<std::streamsize>(save_context.buffer.size()));
    } else {
        std::fill(save_context.buffer.begin(), save_context.buffer.end(), 0);
    }
    // What was just read is what the file holds.
    save_context.written_generation.store(save_context.change_generation.load());
}

// Caller holds file_mutex. The buffer is snapshotted under its mutex and written without it,
// so EEPROM calls never wait on the disk.
void update_save_file() {
    std::vector<uint8_t> snapshot;
    uint64_t generation;
    {
        std::lock_guard lock(save_context.buffer_mutex);
        snapshot = save_context.buffer;
        generation = save_context.change_generation.load();
    }
    const bool ok = write_file_with_backup(
        save_context.save_file_path,
        std::string_view(reinterpret_cast<const char*>(snapshot.data()), snapshot.size()));
    if (ok) {
        save_context.written_generation.store(generation);
        save_context.write_failing = false;
        return;
    }
    save_context.last_failure = std::chrono::steady_clock::now();
    if (!save_context.write_failing) {
        save_context.write_failing = true;
        tessaline::error_handling::message_box(
            "Failed to write to the save file. Check your file permissions and whether the save folder has been "
            "moved to Dropbox or similar, as this can cause issues.");
    }
}

bool has_unwritten_changes() {
    return save_context.change_generation.load() != save_context.written_generation.load();
}

void flush_unwritten_changes() {
    std::lock_guard lock(save_context.file_mutex);
    if (has_unwritten_changes()) {
        update_save_file();
    }
}

// The saving thread's retry of a failed write, once the retry interval has passed.
void retry_failed_write() {
    std::lock_guard lock(save_context.file_mutex);
    if (save_context.write_failing && has_unwritten_changes() &&
        std::chrono::steady_clock::now() - save_context.last_failure >= kRetryInterval) {
        update_save_file();
    }
}

void saving_thread_func() {
    quorix::signal_stack::prepare_this_thread();
    tessaline::set_native_thread_name("Saving Thread");
    while (!tessaline::is_exited()) {
        int countdown = kWritesBeforeForcedFlush;
        bool dirty = false;
        while (save_context.write_semaphore.wait_for(kQuietWindow)) {
            if (--countdown == 0) {
                break;
            }
            dirty = true;
        }
        if (dirty) {
            flush_unwritten_changes();
        } else {
            retry_failed_write();
        }
        if (save_context.swap_request.try_wait()) {
            save_context.swap_ack.signal();
        }
    }
    // A change that came in after the last cycle's window still reaches the file.
    flush_unwritten_changes();
    save_context.thread_running.store(false);
}

} // namespace

SaveType get_save_type() { return save_type.load(); }
void set_save_type(SaveType type) { save_type.store(type); }

bool eeprom_allowed() {
    const SaveType t = get_save_type();
    return t == SaveType::Eep4k || t == SaveType::Eep16k || t == SaveType::AllSaves;
}
bool sram_allowed() {
    const SaveType t = get_save_type();
    return t == SaveType::Sram || t == SaveType::AllSaves;
}
bool flashram_allowed() {
    const SaveType t = get_save_type();
    return t == SaveType::Flashram || t == SaveType::AllSaves;
}

bool save_write(uint8_t* rdram, int32_t rdram_address, uint32_t offset, uint32_t count) {
    {
        std::lock_guard lock(save_context.buffer_mutex);
        const uint32_t n = clipped_count(offset, count);
        if (n != 0) {
            copy_from_console(rdram, static_cast<uint32_t>(rdram_address), std::span(save_context.buffer.data() + offset, n));
        }
    }
    return commit_change();
}

bool save_write_ptr(const void* in, uint32_t offset, uint32_t count) {
    {
        std::lock_guard lock(save_context.buffer_mutex);
        if (const uint32_t n = clipped_count(offset, count); n != 0) {
            std::memcpy(save_context.buffer.data() + offset, in, n);
        }
    }
    return commit_change();
}

void save_read(uint8_t* rdram, int32_t rdram_address, uint32_t offset, uint32_t count) {
    std::lock_guard lock(save_context.buffer_mutex);
    const uint32_t n = clipped_count(offset, count);
    if (n != 0) {
        copy_to_console(rdram, static_cast<uint32_t>(rdram_address), std::span<const uint8_t>(save_context.buffer.data() + offset, n));
    }
}

bool save_clear(uint32_t start, uint32_t size, char value) {
    {
        std::lock_guard lock(save_context.buffer_mutex);
        if (const uint32_t n = clipped_count(start, size); n != 0) {
            std::memset(save_context.buffer.data() + start, value, n);
        }
    }
    return commit_change();
}

} // namespace mivora

namespace tessaline {

void init_saving(uint8_t* rdram) {
    using namespace mivora;
    {
        std::lock_guard lock(save_context.file_mutex);
        set_save_file_path(u8"", current_game_id());
        {
            std::lock_guard buffer_lock(save_context.buffer_mutex);
            save_context.buffer.resize(get_save_size(get_save_type()), 0);
        }
        read_save_file();
    }
    static std::once_flag hook_once;
    std::call_once(hook_once, [] {
        // A fatal exit ends the process without joining threads: put pending changes on disk.
        error_handling::add_exit_hook([] { flush_unwritten_changes(); });
    });
    save_context.started.store(true);
    save_context.thread_running.store(true);
    save_context.saving_thread = std::thread(saving_thread_func);
}

void change_save_file(const std::u8string& subfolder, const std::u8string& name) {
    using namespace mivora;
    save_context.swap_request.signal();
    // The saving thread acknowledges after its current cycle has written pending changes. It
    // ends after quit, so the wait gives up then rather than hang the console thread.
    while (!save_context.swap_ack.wait_for(std::chrono::milliseconds(50))) {
        if (!save_context.thread_running.load()) {
            save_context.swap_request.try_wait();
            break;
        }
    }
    std::lock_guard lock(save_context.file_mutex);
    if (has_unwritten_changes()) {
        update_save_file();
    }
    set_save_file_path(subfolder, name);
    read_save_file();
}

std::filesystem::path get_save_file_path() {
    std::lock_guard lock(mivora::save_context.file_mutex);
    return mivora::save_context.save_file_path;
}

void join_saving_thread() {
    if (mivora::save_context.saving_thread.joinable()) {
        mivora::save_context.saving_thread.join();
    }
}

} // namespace tessaline
