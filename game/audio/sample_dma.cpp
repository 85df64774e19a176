// The music library's sample DMA cache: compressed samples stay on the cartridge, and the
// synthesizer's decoder asks for bytes by device address. Each miss copies a whole buffer from
// the cartridge; a buffer lives two audio frames after its fill, and the audio thread collects
// the completions and ages the buffers once per frame. Also the second PI handle, through which
// sample addresses that begin with 0xFF are read.
#include "quorix_game/audio.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

namespace B = SampleDmaBuffer;

// The cache's state words.
constexpr uint32_t kInUseHead = 0x800BFFD0;
constexpr uint32_t kFreeHead = 0x800BFFD4;
constexpr uint32_t kRecords = 0x800BFFD8;
constexpr uint32_t kRequests = 0x800BFFDC;
constexpr uint32_t kMessages = 0x800BFFE0;
constexpr uint32_t kBufferLength = 0x800BFFE4;
constexpr uint32_t kRequestCount = 0x800BFFE8;
constexpr uint32_t kCompletionQueue = 0x800BFFF0;
constexpr uint32_t kCartridgeHandle = 0x800C0008;
constexpr uint32_t kSecondHandleWord = 0x800C000C;
constexpr uint32_t kSecondHandle = 0x800C0020;
// The console OS's list of PI handles.
constexpr uint32_t kPiHandleListHead = 0x800187BC;

constexpr uint32_t kSecondHandleBase = 0xA6000000;
constexpr uint32_t kSecondHandleOffset = 0x140000;
constexpr uint32_t kEmpty = 0xFFFFFFFF;
constexpr uint32_t kRequestSize = 24;
constexpr uint32_t kAudioMusicHeap = AudioHeap::kMusicHeap;

// The set-up and DMA routines as the synthesizer calls them.
constexpr uint32_t kDmaNewAddress = 0x80014360, kDmaProcessAddress = 0x8001436C;

uint32_t heap_alloc(uint8_t* rdram, mivora_context* ctx, uint32_t bytes) {
    return call_with_stack(rdram, ctx, alHeapDBAlloc, {0, 0, kAudioMusicHeap, 1, bytes});
}

// Where the device bytes of a sample address lie, and through which handle.
struct DeviceAddress {
    uint32_t address;
    bool second_handle;
};
DeviceAddress device_address(uint32_t address) {
    if ((address >> 24) == WaveRecord::kSecondHandleTag) {
        return {(address & 0xFFFFFF) + kSecondHandleOffset, true};
    }
    return {address, false};
}

void unlink_in_use(uint8_t* rdram, uint32_t record) {
    const uint32_t prev = read_u32(rdram, record + B::kPrev);
    const uint32_t next = read_u32(rdram, record + B::kNext);
    if (prev != 0) {
        write_u32(rdram, prev + B::kNext, next);
    } else {
        write_u32(rdram, kInUseHead, next);
    }
    if (next != 0) {
        write_u32(rdram, next + B::kPrev, prev);
    }
}

// Inserts record after `after` (at the head when 0) in the in-use list.
void insert_in_use(uint8_t* rdram, uint32_t record, uint32_t after) {
    const uint32_t next = after != 0 ? read_u32(rdram, after + B::kNext) : read_u32(rdram, kInUseHead);
    write_u32(rdram, record + B::kPrev, after);
    write_u32(rdram, record + B::kNext, next);
    if (after != 0) {
        write_u32(rdram, after + B::kNext, record);
    } else {
        write_u32(rdram, kInUseHead, record);
    }
    if (next != 0) {
        write_u32(rdram, next + B::kPrev, record);
    }
}

// The in-use record after which one starting at `start` belongs (0: at the head).
uint32_t sorted_place(const uint8_t* rdram, uint32_t start) {
    uint32_t last = 0;
    for (uint32_t r = read_u32(rdram, kInUseHead); r != 0 && read_u32(rdram, r + B::kStart) <= start;
         r = read_u32(rdram, r + B::kNext)) {
        last = r;
    }
    return last;
}

// With every buffer in use, the game returned the first in-use record, which did not hold the
// bytes, so a voice played unrelated memory. This build refills the in-use buffer with the
// fewest frames to live (the first of equals) instead.
uint32_t reclaim_in_use(uint8_t* rdram) {
    uint32_t pick = 0;
    for (uint32_t r = read_u32(rdram, kInUseHead); r != 0; r = read_u32(rdram, r + B::kNext)) {
        if (pick == 0 || read_s32(rdram, r + B::kLifetime) < read_s32(rdram, pick + B::kLifetime)) {
            pick = r;
        }
    }
    if (pick != 0) {
        unlink_in_use(rdram, pick);
    }
    return pick;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Sets the cache up with `count` buffers of `length` bytes from the music library's heap and
// returns the DMA set-up routine for the synthesizer.
GAME_FUNCTION_UNPLACED(__MusIntDmaInit) {
    const auto count = static_cast<int32_t>(a0(ctx));
    const uint32_t length = a1(ctx);

    write_u32(rdram, kCartridgeHandle, call(rdram, ctx, osCartRomInit_mivora));
    write_u32(rdram, kSecondHandleWord, call(rdram, ctx, osDriveRomInit));
    const auto n = static_cast<uint32_t>(count);
    write_u32(rdram, kRequests, heap_alloc(rdram, ctx, 2 * n * kRequestSize));
    write_u32(rdram, kMessages, heap_alloc(rdram, ctx, 2 * n * 4));
    const uint32_t records = heap_alloc(rdram, ctx, n * B::kSize);
    write_u32(rdram, kRecords, records);
    for (uint32_t b = 0; b < n * B::kSize; b++) {
        write_u8(rdram, records + b, 0);
    }
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t record = records + B::kSize * i;
        if (i + 1 < n) {
            write_u32(rdram, record + B::kNext, record + B::kSize);
            write_u32(rdram, record + B::kSize + B::kPrev, record);
        }
        write_u32(rdram, record + B::kStart, kEmpty);
        write_u32(rdram, record + B::kBuffer, heap_alloc(rdram, ctx, length));
    }
    write_u32(rdram, kInUseHead, 0);
    write_u32(rdram, kFreeHead, records);
    write_u32(rdram, kBufferLength, length);
    write_s32(rdram, kRequestCount, 0);
    call(rdram, ctx, osCreateMesgQueue_mivora, {kCompletionQueue, read_u32(rdram, kMessages), 2 * n});
    set_v0(ctx, kDmaNewAddress);
}

// The synthesizer's DMA set-up: every voice gets the same DMA routine; the state is not used.
GAME_FUNCTION(0x80014360, __CallBackDmaNew_00014F60) {
    set_v0(ctx, kDmaProcessAddress);
}

// The DMA routine: the physical address where `length` bytes of the sample at `address` are.
GAME_FUNCTION(0x8001436C, __CallBackDmaProcess_00014F6C) {
    const uint32_t address = a0(ctx);
    const uint32_t length = a1(ctx);

    const uint32_t record = call(rdram, ctx, __MusIntDmaSample_00014FDC, {address, length});
    uint32_t where = address;
    if (record != 0) {
        where = read_u32(rdram, record + B::kBuffer) + (device_address(address).address - read_u32(rdram, record + B::kStart));
    }
    set_v0(ctx, call(rdram, ctx, osVirtualToPhysical_mivora, {where}));
}

// The cache record that holds, or from now on will hold, `length` bytes at `address`; 0 when
// the library uses sample addresses as they are.
GAME_FUNCTION(0x800143DC, __MusIntDmaSample_00014FDC) {
    const uint32_t address = a0(ctx);
    const uint32_t length = a1(ctx);

    const DeviceAddress device = device_address(address);
    if (!device.second_handle && (read_u32(rdram, kMusicConfigFlagsWord) & 1) != 0) {
        set_v0(ctx, 0);
        return;
    }
    const uint32_t a = device.address;
    const uint32_t buffer_length = read_u32(rdram, kBufferLength);
    uint32_t last = 0;
    for (uint32_t r = read_u32(rdram, kInUseHead); r != 0 && read_u32(rdram, r + B::kStart) <= a;
         r = read_u32(rdram, r + B::kNext)) {
        // A hit keeps its frames to live.
        if (read_u32(rdram, r + B::kStart) + buffer_length >= a + length) {
            set_v0(ctx, r);
            return;
        }
        last = r;
    }
    uint32_t record = read_u32(rdram, kFreeHead);
    if (record != 0) {
        write_u32(rdram, kFreeHead, read_u32(rdram, record + B::kNext));
        insert_in_use(rdram, record, last);
    } else {
        record = reclaim_in_use(rdram);
        if (record == 0) {
            set_v0(ctx, 0);
            return;
        }
        insert_in_use(rdram, record, sorted_place(rdram, a & ~1u));
    }
    write_s32(rdram, record + B::kLifetime, B::kFramesAfterFill);
    write_u32(rdram, record + B::kStart, a & ~1u);

    const int32_t count = read_s32(rdram, kRequestCount);
    const uint32_t request = read_u32(rdram, kRequests) + kRequestSize * static_cast<uint32_t>(count);
    write_s32(rdram, kRequestCount, count + 1);
    write_u8(rdram, request + 0x02, 0);
    write_u32(rdram, request + 0x04, kCompletionQueue);
    write_u32(rdram, request + 0x08, read_u32(rdram, record + B::kBuffer));
    write_u32(rdram, request + 0x0C, read_u32(rdram, record + B::kStart));
    write_u32(rdram, request + 0x10, buffer_length);
    const uint32_t handle = read_u32(rdram, device.second_handle ? kSecondHandleWord : kCartridgeHandle);
    call(rdram, ctx, osEPiStartDma_mivora, {handle, request, 0});
    set_v0(ctx, record);
}

// Once per frame, before synthesis: takes the completions of the frame before and ages the
// buffers; one filled in frame f is free again at the start of frame f + 2.
GAME_FUNCTION_UNPLACED(__MusIntDmaProcess) {
    if (const int32_t count = read_s32(rdram, kRequestCount); count != 0) {
        StackFrame frame(rdram, ctx, 0x20);
        for (int32_t i = 0; i < count; i++) {
            call(rdram, ctx, osRecvMesg_mivora, {kCompletionQueue, frame.at(0x18), 0});
        }
        write_s32(rdram, kRequestCount, 0);
    }
    for (uint32_t r = read_u32(rdram, kInUseHead); r != 0;) {
        const uint32_t next = read_u32(rdram, r + B::kNext);
        const int32_t lifetime = read_s32(rdram, r + B::kLifetime);
        if (lifetime == 1) {
            write_s32(rdram, r + B::kLifetime, 0);
            unlink_in_use(rdram, r);
            write_u32(rdram, r + B::kPrev, 0);
            write_u32(rdram, r + B::kNext, read_u32(rdram, kFreeHead));
            write_u32(rdram, kFreeHead, r);
        } else {
            write_s32(rdram, r + B::kLifetime, lifetime - 1);
        }
        r = next;
    }
}

// The second PI handle, set up once and linked at the head of the console's PI handle list.
GAME_FUNCTION_UNPLACED(osDriveRomInit) {
    if (read_u32(rdram, kSecondHandle + 0x0C) == kSecondHandleBase) {
        set_v0(ctx, kSecondHandle);
        return;
    }
    write_u8(rdram, kSecondHandle + 0x04, 1);
    write_u8(rdram, kSecondHandle + 0x05, 64);
    write_u8(rdram, kSecondHandle + 0x06, 7);
    write_u8(rdram, kSecondHandle + 0x07, 2);
    write_u8(rdram, kSecondHandle + 0x08, 7);
    write_u8(rdram, kSecondHandle + 0x09, 0);
    write_u32(rdram, kSecondHandle + 0x0C, kSecondHandleBase);
    write_u32(rdram, kSecondHandle + 0x10, 0);
    for (uint32_t b = 0; b < 96; b++) {
        write_u8(rdram, kSecondHandle + 0x14 + b, 0);
    }
    const uint32_t mask = call(rdram, ctx, __osDisableInt_mivora);
    write_u32(rdram, kSecondHandle + 0x00, read_u32(rdram, kPiHandleListHead));
    write_u32(rdram, kPiHandleListHead, kSecondHandle);
    call(rdram, ctx, __osRestoreInt_mivora, {mask});
    set_v0(ctx, kSecondHandle);
}
