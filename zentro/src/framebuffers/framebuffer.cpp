/*
 * Moves framebuffer rows between the emulated RAM image and each framebuffer's native render
 * target, and keeps per-framebuffer write and dither bookkeeping. RAM holds 32-bit words in
 * console byte order, so whole words are byte-swapped on the way in and out, and the copies are
 * clipped with clipToRDRAM to the end of the image. The two readChange methods take a
 * FramebufferChange from the pool, stage the source bytes through copyRAMToNativeAndChanges, and
 * hand the change back only when copyFromRAM reports a non-zero count.
 */
#include "zentro/framebuffers/framebuffer.h"

#include <algorithm>
#include <cstring>

namespace Zentro {

namespace {

uint32_t swapWord(uint32_t v) { return __builtin_bswap32(v); }

} // namespace

// Returns how many of size bytes starting at address lie inside RAM: an address at or past the end
// gives 0, and kRDRAMSize - 6 with size 16 gives 6.
uint32_t clipToRDRAM(uint32_t address, uint64_t size) {
    if (address >= kRDRAMSize) {
        return 0;
    }
    return uint32_t(std::min<uint64_t>(size, kRDRAMSize - address));
}

void Framebuffer::discardLastWrite() {
    lastWriteType = Type::None;
    lastWriteRect.reset();
}

bool Framebuffer::isLastWriteDifferent(Type type) const {
    return lastWriteType != Type::None && lastWriteType != type;
}

void Framebuffer::clearChanged() {
    widthChanged = false;
    sizChanged = false;
    overwritten = false;
}

void Framebuffer::addDitherPatterns(const uint32_t counts[4]) {
    for (int i = 0; i < 4; i++) {
        ditherPatterns[i] += counts[i];
    }
}

// Ties keep the lower index, so counts {5, 9, 9, 2} give 1, and all-zero counts give 0.
uint32_t Framebuffer::bestDitherPattern() const {
    uint32_t best = 0;
    for (uint32_t i = 1; i < 4; i++) {
        if (ditherPatterns[i] > ditherPatterns[best]) {
            best = i;
        }
    }
    return best;
}

bool Framebuffer::copyRenderTargetToNative(RenderWorker* worker, RenderTarget* target, uint32_t rowWidth,
                                           uint32_t rowStart, uint32_t rowEnd, uint8_t fmt,
                                           const ShaderLibrary* library) {
    // Mended: the write-back used to dither every pixel of its rows with the framebuffer's most
    // used pattern, which changed pixels no command drew and the pixels of fill-mode fills.
    constexpr uint32_t kNoDither = 3;
    return nativeTarget.copyToNative(worker, target, rowWidth, rowStart, rowEnd, siz, fmt, kNoDither, 0, library);
}

void Framebuffer::copyNativeToRAM(uint8_t* ram, uint32_t rowWidth, uint32_t rowStart, uint32_t rowEnd) {
    const uint32_t r = imageRowBytes(rowWidth);
    const uint64_t destinationOffset = uint64_t(rowStart) * r;
    uint8_t* destination = ram + destinationOffset;
    // copied covers every row asked for, while n below is how many of those bytes fit before the
    // end of RAM; the 64-bit sum is capped at kRDRAMSize before narrowing, so it cannot wrap to a
    // small address.
    const uint64_t copied = uint64_t(rowEnd - rowStart) * r;
    // Mended: a framebuffer near the end of RAM never writes past the image.
    const uint32_t n = clipToRDRAM(uint32_t(std::min<uint64_t>(addressStart + destinationOffset, kRDRAMSize)), copied);
    if (n == 0 || rowEnd <= rowStart) {
        return;
    }
    // The staging buffer is per thread and kept between calls, and it holds every requested row
    // even when fewer bytes reach RAM.
    thread_local std::vector<uint8_t> rows;
    rows.resize(copied);
    nativeTarget.copyToRAM(rowStart, rowEnd, rowWidth, siz, rows.data());
    // With n = 10, two words are swapped and bytes 8 and 9 follow unswapped.
    if (n >= 4) {
        const uint32_t words = n / 4;
        for (uint32_t i = 0; i < words; i++) {
            uint32_t word;
            std::memcpy(&word, rows.data() + i * 4, 4);
            word = swapWord(word);
            std::memcpy(destination + i * 4, &word, 4);
        }
        // Trailing bytes of a partial word stay in console order.
        std::memcpy(destination + words * 4, rows.data() + words * 4, n - words * 4);
    } else {
        // The copied bytes are console bytes 0, 1 and 2 of the word (most significant first);
        // the word's other bytes keep their contents.
        uint32_t word;
        std::memcpy(&word, destination, 4);
        // With n = 2, shifts 24 and 16 replace the two high-order bytes of the host-order word.
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t shift = 24 - 8 * i;
            word = (word & ~(0xFFu << shift)) | (uint32_t(rows[i]) << shift);
        }
        std::memcpy(destination, &word, 4);
    }
}

uint32_t Framebuffer::copyRAMToNativeAndChanges(RenderWorker* worker, FramebufferChange* change, const uint8_t* src,
                                                uint32_t rowStart, uint32_t rowCount, uint8_t fmt, bool fullRead,
                                                const ShaderLibrary* library) {
    // The staging buffer only grows, so it may be longer than n; only its first n bytes are filled
    // below.
    const uint32_t n = NativeTarget::getNativeSize(width, rowCount, siz);
    if (nativeStaging.size() < n) {
        nativeStaging.resize(n);
    }
    // Mended: only the bytes inside the RAM image are read; the rest stage as zero.
    const uint64_t firstByte = uint64_t(addressStart) + uint64_t(rowStart) * imageRowBytes(width);
    // The readable count is measured from the RAM address of row rowStart, while src itself is
    // read from its first byte.
    const uint32_t readable = clipToRDRAM(uint32_t(std::min<uint64_t>(firstByte, kRDRAMSize)), n);
    const uint32_t words = readable / 4;
    for (uint32_t i = 0; i < words; i++) {
        uint32_t word;
        std::memcpy(&word, src + i * 4, 4);
        word = swapWord(word);
        std::memcpy(nativeStaging.data() + i * 4, &word, 4);
    }
    // With readable = 10, eight bytes are swapped and everything from byte 8 on, including the
    // partial word, is zeroed.
    std::fill(nativeStaging.begin() + words * 4, nativeStaging.begin() + n, 0);
    return nativeTarget.copyFromRAM(worker, change, width, rowCount, rowStart, siz, fmt, nativeStaging.data(), fullRead,
                                    library);
}

FramebufferChange* Framebuffer::readChangeFromStorage(RenderWorker* worker, const FramebufferStorage& storage,
                                                      FramebufferChangePool& pool, Type type, uint8_t fmt,
                                                      uint32_t pairIndex, uint32_t rowStart, uint32_t rowCount,
                                                      const ShaderLibrary* library) {
    // Snapshots are looked up by pair index and by the RAM address of the first requested row; no
    // snapshot gives null.
    const FramebufferStorage::Handle* handle = storage.get(pairIndex, addressStart + rowStart * imageRowBytes(width));
    if (handle == nullptr) {
        return nullptr;
    }
    const auto changeType = type == Type::Depth ? FramebufferChange::Type::Depth : FramebufferChange::Type::Color;
    FramebufferChange* change = pool.use(worker, changeType, width, rowCount, library->usesHDR);
    if (change == nullptr) {
        return nullptr;
    }
    // A snapshot shorter than the rows asked for is read as far as it goes.
    const uint32_t n = NativeTarget::getNativeSize(width, rowCount, siz);
    // Kept per thread between calls and used only when the snapshot is shorter than n, in which
    // case the snapshot's bytes are copied and the rest is zero.
    thread_local std::vector<uint8_t> padded;
    const uint8_t* bytes = storage.getRDRAM(handle);
    if (handle->size < n) {
        padded.assign(n, 0);
        std::memcpy(padded.data(), bytes, handle->size);
        bytes = padded.data();
    }
    const uint32_t count = copyRAMToNativeAndChanges(worker, change, bytes, rowStart, rowCount, fmt, true, library);
    return count > 0 ? change : nullptr;
}

FramebufferChange* Framebuffer::readChangeFromBytes(RenderWorker* worker, FramebufferChangePool& pool, Type type,
                                                    uint8_t fmt, const uint8_t* src, uint32_t rowStart,
                                                    uint32_t rowCount, const ShaderLibrary* library) {
    const auto changeType = type == Type::Depth ? FramebufferChange::Type::Depth : FramebufferChange::Type::Color;
    FramebufferChange* change = pool.use(worker, changeType, width, rowCount, library->usesHDR);
    if (change == nullptr) {
        return nullptr;
    }
    const uint32_t count = copyRAMToNativeAndChanges(worker, change, src, rowStart, rowCount, fmt, true, library);
    return count > 0 ? change : nullptr;
}

} // namespace Zentro
