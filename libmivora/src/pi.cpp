// Cartridge access: the loaded ROM image and the console SDK's peripheral-interface calls.
// Every transfer completes before the call returns and then posts its completion message the
// way the console's PI interrupt would, through the external-message path.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "mivora/mivora.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "mivora/save.h"
#include "tessaline/error_handling.h"
#include "tessaline/mesgqueue.h"

namespace mivora {
namespace {

// Set at game start (or by the mod loader with a patched image) before the game runs, then
// only read, so cartridge reads take no lock.
std::vector<uint8_t> rom;

// Masking with this drops the segment bits of an address and keeps the 29-bit physical part; for
// example, 0xB0001000 & 0x1FFFFFFF gives 0x10001000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
// Physical addresses at or above this are cartridge ROM. do_rom_read subtracts this value to get
// the offset into the loaded image, so 0x10001000 reads image byte 0x1000.
constexpr uint32_t kRomDomain = 0x10000000;
// Addresses from here up to the ROM domain go to the save backend, which is given the offset above
// this base.
constexpr uint32_t kSramDomain = 0x08000000;

// These are fixed RDRAM locations where the init calls build the handle records they return. Each
// call rewrites its record, so repeated inits return the same address.
constexpr uint32_t kRomHandleAddress = 0x80800000;
constexpr uint32_t kDriveHandleAddress = 0x8080005C;

// The SDK's PI I/O message record.
namespace IoMesg {
// These are the byte offsets of the fields osEPiStartDma reads from the message record whose
// address arrives in r5.
inline constexpr uint32_t kQueue = 0x04, kDramAddr = 0x08, kDevAddr = 0x0C, kSize = 0x10;
}
// The SDK's cartridge-handle record.
namespace PiHandle {
// These are byte offsets within a handle. write_handle fills them, and the EPi calls read
// kBaseAddress back to form the device address.
inline constexpr uint32_t kType = 0x04, kDomain = 0x09, kBaseAddress = 0x0C;
}

constexpr const char* kSourceFile = "libmivora/src/pi.cpp";

// This stops the program through the fatal handler when sram_allowed reports another save type, so
// save traffic never reaches the SRAM store for such a game.
void require_sram(const char* function) {
    if (!sram_allowed()) {
        tessaline::error_handling::fatal("Attempted to use SRAM saving with other save type", kSourceFile, __LINE__, function);
    }
}

void post_completion(int32_t queue) {
    tessaline::enqueue_external_message_src(queue, 0, false, tessaline::EventMessageSource::PI);
}

// Cartridge address ranges that a read past the ROM's end has already been reported for, so a
// game polling the same wrong address does not flood the log. Guarded by its mutex (DMA calls
// come from console threads, the host's reads from others).
constexpr uint32_t kWarningRangeShift = 16;
std::mutex past_end_mutex;
std::unordered_set<uint32_t> past_end_ranges_warned;

// Warnings are keyed by 64 KiB range: 0x10F00000 and 0x10F0FFFC share a key. insert's second
// member is true only the first time a key appears, so each range is reported once.
void warn_read_past_end(uint32_t physical_addr, size_t size) {
    std::lock_guard lock(past_end_mutex);
    if (past_end_ranges_warned.insert(physical_addr >> kWarningRangeShift).second) {
        std::fprintf(stderr, "[WARN] Cartridge read past the end of the ROM at 0x%08X (%zu bytes, ROM is %zu bytes); reading zeros\n",
                     physical_addr, size, rom.size());
    }
}

// The watcher of cartridge reads (a test's check), or none.
std::atomic<const RomReadObserver*> rom_read_observer{nullptr};

// Arguments arrive in 64-bit registers; only the low 32 bits carry the value.
uint32_t arg(uint64_t reg) { return static_cast<uint32_t>(reg); }
int32_t sarg(uint64_t reg) { return static_cast<int32_t>(reg); }
// Returned addresses are sign-extended the way a 32-bit value sits in a 64-bit register, so
// 0x80800000 becomes 0xFFFFFFFF80800000.
uint64_t sign_extended(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// The domain byte is always written as 0; the type and base come from the caller.
void write_handle(uint8_t* rdram, uint32_t handle, uint8_t type, uint32_t base) {
    write_u8(rdram, handle + PiHandle::kType, type);
    write_u8(rdram, handle + PiHandle::kDomain, 0);
    write_u32(rdram, handle + PiHandle::kBaseAddress, base);
}

} // namespace

void set_rom_contents(std::vector<uint8_t>&& new_rom) { rom = std::move(new_rom); }
std::span<const uint8_t> get_rom() { return rom; }
bool is_rom_loaded() { return !rom.empty(); }

// RDRAM holds each 32-bit word byte-reversed, so byte address n lives at n ^ 3. Example: a
// 0x100-byte image, offset 0xF0 and size 0x20 gives available 0x10; the last 0x10 bytes are zeroed
// and 0x10 is returned.
size_t copy_rom_to_ram(std::span<const uint8_t> image, uint8_t* rdram, int32_t rdram_address, size_t rom_offset, size_t size) {
    const size_t base = ram_offset(rdram_address);
    // A request past the image reads zeros instead of memory beyond it.
    const size_t available = rom_offset < image.size() ? std::min(size, image.size() - rom_offset) : 0;
    for (size_t i = 0; i < available; i++) {
        rdram[(base + i) ^ 3] = image[rom_offset + i];
    }
    for (size_t i = available; i < size; i++) {
        rdram[(base + i) ^ 3] = 0;
    }
    return available;
}

// The previous observer is returned so the caller can put it back afterwards.
const RomReadObserver* set_rom_read_observer(const RomReadObserver* observer) { return rom_read_observer.exchange(observer); }

void do_rom_read(uint8_t* rdram, int32_t rdram_address, uint32_t physical_addr, size_t size) {
    // The observer is loaded once, so before and after belong to the same observer even if it is
    // swapped during the copy.
    const RomReadObserver* observer = rom_read_observer.load(std::memory_order_acquire);
    const auto address = static_cast<uint32_t>(rdram_address);
    const uint32_t offset = physical_addr - kRomDomain;
    const auto bytes = static_cast<uint32_t>(size);
    if (observer != nullptr && observer->before != nullptr) observer->before(rdram, address, offset, bytes);
    // A short count means part of the request lay past the image. Zeros are already written by
    // then; the warning only reports it.
    if (copy_rom_to_ram(rom, rdram, rdram_address, offset, size) < size) {
        warn_read_past_end(physical_addr, size);
    }
    if (observer != nullptr && observer->after != nullptr) observer->after(rdram, address, offset, bytes);
}

// A PIO access moves exactly one 32-bit word.
void do_rom_pio(uint8_t* rdram, int32_t rdram_address, uint32_t physical_addr) {
    do_rom_read(rdram, rdram_address, physical_addr, 4);
}

// Direction 0 copies from the device into RDRAM; any other value writes. Ranges are tested from
// the top down, so the ROM domain takes precedence over SRAM.
void do_dma(uint8_t* rdram, int32_t queue, int32_t rdram_address, uint32_t physical_addr, uint32_t size,
            uint32_t direction) {
    if (direction == 0) {
        if (physical_addr >= kRomDomain) {
            do_rom_read(rdram, rdram_address, physical_addr, size);
        } else if (physical_addr >= kSramDomain) {
            require_sram(__func__);
            save_read(rdram, rdram_address, physical_addr - kSramDomain, size);
        } else {
            std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08X\n", physical_addr);
            // This returns before post_completion, so an unknown region queues no completion
            // message.
            return;
        }
    } else {
        if (physical_addr >= kRomDomain) {
            throw std::runtime_error("ROM DMA write unimplemented");
        } else if (physical_addr >= kSramDomain) {
            require_sram(__func__);
            save_write(rdram, rdram_address, physical_addr - kSramDomain, size);
        } else {
            std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08X\n", physical_addr);
            return;
        }
    }
    // The completion is posted only after a handled transfer.
    post_completion(queue);
}

} // namespace mivora

using namespace mivora;

extern "C" void osCartRomInit_mivora(uint8_t* rdram, mivora_context* ctx) {
    // The base 0xB0000000 masks to 0x10000000, the ROM domain, so device offsets through this
    // handle read the image from its start.
    write_handle(rdram, kRomHandleAddress, 0, 0xB0000000);
    ctx->r2 = sign_extended(kRomHandleAddress);
}

extern "C" void osDriveRomInit_mivora(uint8_t* rdram, mivora_context* ctx) {
    // This base masks to 0x06000000, which sets neither the ROM nor the SRAM bit. EPi transfers
    // through this handle with a small device address therefore take the unknown-region path.
    write_handle(rdram, kDriveHandleAddress, 1, 0xA6000000);
    ctx->r2 = sign_extended(kDriveHandleAddress);
}

extern "C" void osPiStartDma_mivora(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t direction = arg(ctx->r6);
    const uint32_t device_address = arg(ctx->r7);
    const uint32_t sp = arg(ctx->r29);
    // The fifth and later arguments follow the 16-byte argument area on the console's stack: the
    // RDRAM address is at sp+0x10, the size at sp+0x14 and the queue at sp+0x18.
    const int32_t dram = read_s32(rdram, sp + 0x10);
    const uint32_t size = read_u32(rdram, sp + 0x14);
    const int32_t queue = read_s32(rdram, sp + 0x18);

    if (direction != 0) {
        throw std::runtime_error("ROM DMA write unimplemented");
    }
    // Every read through this call is a cartridge ROM read.
    const uint32_t physical = (device_address & kPhysicalMask) | kRomDomain;
    do_rom_read(rdram, dram, physical, size);
    post_completion(queue);
    ctx->r2 = 0;
}

extern "C" void osEPiStartDma_mivora(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t handle = arg(ctx->r4);
    const uint32_t mb = arg(ctx->r5);
    const uint32_t direction = arg(ctx->r6);
    const int32_t queue = read_s32(rdram, mb + IoMesg::kQueue);
    const int32_t dram = read_s32(rdram, mb + IoMesg::kDramAddr);
    const uint32_t device_address = read_u32(rdram, mb + IoMesg::kDevAddr);
    const uint32_t size = read_u32(rdram, mb + IoMesg::kSize);
    const uint32_t base = read_u32(rdram, handle + PiHandle::kBaseAddress);
    // The base is ORed, not added. With the ROM handle, device address 0x1000 gives 0xB0001000 and
    // physical address 0x10001000.
    const uint32_t d = device_address | base;
    const uint32_t physical = d & kPhysicalMask;
    // r2 is set before any early return, so the unknown-region paths also report 0.
    ctx->r2 = 0;

    if (direction != 0) {
        // Single bits are tested here, not ranges, and the ROM bit is checked before the SRAM bit.
        if ((device_address | base) & kRomDomain) {
            throw std::runtime_error("ROM DMA write unimplemented");
        }
        if (!(d & kSramDomain)) {
            std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08X\n", physical);
            return;
        }
        // The name do_dma is passed so the fatal report matches the one do_dma gives for the same
        // case.
        require_sram("do_dma");
        save_write(rdram, dram, physical - kSramDomain, size);
    } else {
        if (d & kRomDomain) {
            do_rom_read(rdram, dram, physical, size);
        } else if (!(d & kSramDomain)) {
            std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08X\n", physical);
            return;
        } else {
            require_sram("do_dma");
            save_read(rdram, dram, physical - kSramDomain, size);
        }
    }
    post_completion(queue);
}

extern "C" void osEPiReadIo_mivora(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t handle = arg(ctx->r4);
    const uint32_t device_address = arg(ctx->r5);
    const int32_t word_address = sarg(ctx->r6);
    const uint32_t base = read_u32(rdram, handle + PiHandle::kBaseAddress);
    // Only a ROM-domain word is read. Other addresses leave RDRAM untouched and still return 0.
    const uint32_t physical = (base | device_address) & kPhysicalMask;
    if (physical >= kRomDomain) {
        do_rom_pio(rdram, word_address, physical);
    }
    ctx->r2 = 0;
}

// Status is always 0 because every transfer here finishes inside its call.
extern "C" void osPiGetStatus_mivora(uint8_t* rdram, mivora_context* ctx) { ctx->r2 = 0; }

// These are empty because no transfer is ever left in flight between calls.
extern "C" void __osPiGetAccess_mivora(uint8_t* rdram, mivora_context* ctx) {}
extern "C" void __osPiRelAccess_mivora(uint8_t* rdram, mivora_context* ctx) {}
extern "C" void osCreatePiManager_mivora(uint8_t* rdram, mivora_context* ctx) {}

extern "C" void osPiRawStartDma_mivora(uint8_t* rdram, mivora_context* ctx) {
    // Both raw-DMA entry points stop the program through the fatal handler instead of transferring
    // data.
    tessaline::error_handling::fatal("Stub `osPiRawStartDma_mivora` function called!\n"
                                     "Most likely, the console SDK function that uses it was not identified in the translated game.\n"
                                     "The application will now close.",
                                     kSourceFile, __LINE__, "osPiRawStartDma_mivora");
}

extern "C" void osEPiRawStartDma_mivora(uint8_t* rdram, mivora_context* ctx) {
    tessaline::error_handling::fatal("Stub `osEPiRawStartDma_mivora` function called!\n"
                                     "Most likely, the console SDK function that uses it was not identified in the translated game.\n"
                                     "The application will now close.",
                                     kSourceFile, __LINE__, "osEPiRawStartDma_mivora");
}
