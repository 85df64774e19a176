/*
 * Tracks display-list processing state: draw-call resets, framebuffer-pair submission, guarded
 * access to the RDRAM image, the display-list return stack and interrupt signalling. RAM changes
 * found by checkRDRAM go into the pending operation and discard lists. submitFramebufferPair moves
 * those lists into the current pair through flushFramebufferOperations, then records which
 * framebuffers the pair's drawing wrote. Reads, writes and pointers past rdramSize are counted in
 * outOfImageCount and reported on stderr instead of touching memory outside the image.
 */
#include "zentro/state/state.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "zentro/framebuffers/framebuffer.h"
#include "zentro/framebuffers/render_target.h"
#include "zentro/render/framebuffer_renderer.h"
#include "zentro/render/rsp_processor.h"

#include "zentro/interpreter/interpreter.h"

namespace Zentro {

State::State(uint8_t* rdram, uint32_t* miIntr, void (*checkInterruptsFunction)())
    : RDRAM(rdram), MI_INTR_REG(miIntr), checkInterrupts(checkInterruptsFunction) {
    // Both are built before reset(), which calls rsp->reset() and rdp->reset().
    rsp = std::make_unique<RSP>(this);
    rdp = std::make_unique<RDP>(this);
    reset();
}



void State::reset() {
    // Forces the next checkRDRAM to compare framebuffers against RAM again.
    ramCheckPending = true;
    currentListAddress = 0;
    currentListCounter = 0;
    callBackgroundFlags.clear();
    backgroundActive = false;
    returnStackOverflow = false;
    rsp->reset();
    rdp->reset();
    lightProcessing = false;
    loadOperationsSeen = 0;
    spriteId = 0;
    resetDrawCall();
}

void State::resetDrawCall() {
    // The key, convert, sky identity, vertex-test index and extra parameters keep their values.
    DrawCall fresh;
    std::memcpy(fresh.key, drawCall.key, sizeof(fresh.key));
    std::memcpy(fresh.convert, drawCall.convert, sizeof(fresh.convert));
    std::memcpy(fresh.skyIdentity, drawCall.skyIdentity, sizeof(fresh.skyIdentity));
    fresh.vertexTestZIndex = drawCall.vertexTestZIndex;
    fresh.extraParams = drawCall.extraParams;
    drawCall = fresh;
    drawStatus = DrawStatus(DrawStatus::kAll);
}

// With no configuration attached, a default-constructed static is returned, so callers always get
// a reference.
const EmulatorConfiguration& State::emulatorConfig() const {
    static const EmulatorConfiguration defaults;
    return ext.emulatorConfig != nullptr ? *ext.emulatorConfig : defaults;
}

const EnhancementConfiguration& State::enhancementConfig() const {
    static const EnhancementConfiguration defaults;
    return ext.enhancementConfig != nullptr ? *ext.enhancementConfig : defaults;
}

// Appends the pending operations and discards in their original order, then empties the pending
// lists so none is applied to two pairs.
void State::flushFramebufferOperations(FramebufferPair& pair) {
    pair.startFbOperations.insert(pair.startFbOperations.end(), pendingFramebufferOperations.begin(),
                                  pendingFramebufferOperations.end());
    pair.framebufferDiscards.insert(pair.framebufferDiscards.end(), pendingFramebufferDiscards.begin(),
                                    pendingFramebufferDiscards.end());
    pendingFramebufferOperations.clear();
    pendingFramebufferDiscards.clear();
}

namespace {

// Whole pixels covering an edge: rounded up from 10.2 fixed point.
uint32_t roundedUp(int32_t edge) { return edge <= 0 ? 0U : uint32_t((edge + 3) >> 2); }

// Marks RAM the pair's rendering overwrites.
void writeBookkeeping(FramebufferManager& manager, Framebuffer* framebuffer, uint32_t address, uint32_t width,
                      uint8_t siz, uint8_t fmt, uint64_t timestamp) {
    // Bytes written, taken as (width << siz) / 2 per row times the framebuffer height. With width
    // 320, siz 2 and height 240 that is 640 × 240 = 153600 bytes.
    const uint32_t size = ((width << siz) >> 1) * framebuffer->height;
    // Subtracts without wrapping: a write larger than modifiedBytes leaves it at zero.
    framebuffer->modifiedBytes = framebuffer->modifiedBytes > size ? framebuffer->modifiedBytes - size : 0;
    framebuffer->maxWrittenBytes = std::max(framebuffer->maxWrittenBytes, size);
    framebuffer->lastWriteFmt = fmt;
    framebuffer->lastWriteTimestamp = timestamp;
    manager.changeRAM(framebuffer, address, address + size);
}

uint8_t takeChange(Framebuffer* framebuffer) {
    // Reads and clears the three change flags together, returning 1 if any was set.
    const uint8_t changed = framebuffer->widthChanged ? 1 : framebuffer->sizChanged ? 1 : framebuffer->overwritten ? 1 : 0;
    framebuffer->widthChanged = framebuffer->sizChanged = framebuffer->overwritten = false;
    return changed;
}

} // namespace

// Returns the number of pairs submitted so far. It returns 0 with no workload, and it returns the
// unchanged count once every pair has been submitted.
uint32_t State::submitFramebufferPair(FramebufferPair::FlushReason reason) {
    Workload* work = workload();
    if (work == nullptr || work->fbPairSubmitted >= work->fbPairCount) {
        return work == nullptr ? 0 : work->fbPairSubmitted;
    }
    const uint32_t index = work->currentFramebufferPairIndex();
    FramebufferPair& pair = work->fbPairs[index];
    pair.submissionReason = reason;
    flushFramebufferOperations(pair);

    if (!pair.drawColorRect.isEmpty()) {
        const uint32_t height = roundedUp(pair.drawColorRect.lry);
        // A draw covering one row or less keeps only the covered width. If lry is 4 (one row) and
        // lrx is 40, width is min(10, colorWidth); if lry is 960, height is 240 and width is the
        // full colorWidth.
        const uint32_t width =
            height <= 1 ? std::min<uint32_t>(roundedUp(pair.drawColorRect.lrx), pair.colorWidth) : pair.colorWidth;
        Framebuffer* color = framebufferManager.get(pair.colorAddress, pair.colorSiz, width, height);
        pair.colorChanged = takeChange(color);
        for (int i = 0; i < 4; ++i) {
            color->ditherPatterns[i] += pair.ditherCounts[i];
        }
        Framebuffer* depth = nullptr;
        uint32_t depthWidth = 0;
        if (pair.depthRead || pair.depthWrite) {
            if (!pair.drawDepthRect.isNull()) {
                depthWidth = height <= 1 ? std::min<uint32_t>(roundedUp(pair.drawDepthRect.lrx), pair.colorWidth)
                                         : pair.colorWidth;
            }
            // Depth is always looked up as a 16-bit buffer with the color width, even when
            // depthWidth stays 0.
            depth = framebufferManager.get(pair.depthAddress, 2, pair.colorWidth, height);
            pair.depthChanged = takeChange(depth);
            if (index > 0) {
                FramebufferPair& previous = work->fbPairs[index - 1];
                // A 16-bit fill-only previous pair that targeted this depth address gets bit 0 of
                // its depthClearFlags set.
                if (previous.fillOnly && previous.colorAddress == pair.depthAddress && previous.colorSiz == 2) {
                    previous.depthClearFlags |= 1U;
                }
            }
        }
        pair.framebufferChanged = pair.colorChanged != 0 || pair.depthChanged != 0;
        // Color and depth share one write timestamp.
        const uint64_t timestamp = framebufferManager.nextWriteTimestamp();
        writeBookkeeping(framebufferManager, color, pair.colorAddress, width, pair.colorSiz, pair.colorFmt, timestamp);
        // depthWidth is 0 when the depth draw rectangle is null, so no depth RAM is marked.
        if (pair.depthWrite && depthWidth != 0) {
            writeBookkeeping(framebufferManager, depth, pair.depthAddress, depthWidth, 2, 5, timestamp);
        }
        if (pair.framebufferChanged) {
            framebufferManager.synchronizeRegionsTMEM();
        }
    }
    pair.displayListAddress = currentListAddress;
    pair.displayListSequence = currentListCounter;
    // Both images are flagged as changed, so the RDP looks at them again for the next pair.
    rdp->colorImageChanged = true;
    rdp->depthImageChanged = true;
    return ++work->fbPairSubmitted;
}

void State::setN64DitheringEnabled(bool enabled) {
    if (extended.n64DitheringEnabled != enabled) {
        extended.n64DitheringEnabled = enabled;
        updateDrawStatusAttribute(DrawAttribute::OtherMode);
    }
}

void State::setRDRAM(uint8_t* rdram, uint32_t size) {
    RDRAM = rdram;
    rdramSize = size;
}

bool State::inImage(const void* pointer, uint64_t size) const {
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    const auto base = reinterpret_cast<uintptr_t>(RDRAM);
    // The whole range [pointer, pointer + size) must lie inside the image.
    return address >= base && address - base + size <= rdramSize;
}

// Returns a pointer into RDRAM, or zeroed scratch of at least 8 bytes when the range leaves the
// image.
uint8_t* State::fromRDRAM(uint32_t offset, uint32_t size) {
    if (inImage(offset, size)) {
        return RDRAM + offset;
    }
    // Past the image: hand out zeroed scratch, so a read sees zeros and a write is lost.
    ++outOfImageCount;
    std::fprintf(stderr, "Display list reached console memory at 0x%08X (%u bytes) past the %u-byte image.\n", offset,
                 size, rdramSize);
    scratch.assign(std::max<uint32_t>(size, 8), 0);
    return scratch.data();
}

void State::readRDRAM(uint32_t offset, void* destination, uint32_t size) {
    auto* out = static_cast<uint8_t*>(destination);
    // Copies the part inside the image and zero-fills the rest. With rdramSize 0x800000, offset
    // 0x7FFFFC and size 8, four bytes are copied and four are zeroed.
    const uint64_t available = offset < rdramSize ? std::min<uint64_t>(size, rdramSize - offset) : 0;
    if (available > 0) {
        std::memcpy(out, RDRAM + offset, available);
    }
    if (available < size) {
        ++outOfImageCount;
        std::fprintf(stderr, "Display list read console memory at 0x%08X (%u bytes) past the %u-byte image.\n", offset,
                     size, rdramSize);
        std::memset(out + available, 0, size - available);
    }
}

bool State::dumpRDRAM(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const size_t size = std::min<size_t>(0x7FFFFF, rdramSize);
    const bool written = std::fwrite(RDRAM, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

void State::writeRDRAM(uint32_t offset, const void* source, uint32_t size) {
    // Only the bytes inside the image are written; the rest are dropped and counted.
    const uint64_t available = offset < rdramSize ? std::min<uint64_t>(size, rdramSize - offset) : 0;
    if (available > 0) {
        std::memcpy(RDRAM + offset, source, available);
    }
    if (available < size) {
        ++outOfImageCount;
        std::fprintf(stderr, "Display list wrote console memory at 0x%08X (%u bytes) past the %u-byte image.\n", offset,
                     size, rdramSize);
    }
}

// Runs once per reset. It snapshots RAM for the current pair, collects framebuffers whose RAM no
// longer matches, and uploads those into the pending lists. It then applies the discards and
// clears the flag.
void State::checkRDRAM() {
    Workload* work = workload();
    if (!ramCheckPending || work == nullptr) {
        return;
    }
    framebufferManager.storeRAM(work->fbStorage, RDRAM, work->currentFramebufferPairIndex());
    framebufferManager.checkRAM(RDRAM, ramCheckList, true);
    if (!ramCheckList.empty() && ext.framebufferWorker != nullptr) {
        // The execution object wraps the upload on the framebuffer worker, which is skipped when
        // no worker is attached.
        RenderWorkerExecution execution(ext.framebufferWorker);
        framebufferManager.uploadRAM(ext.framebufferWorker, ramCheckList.data(), ramCheckList.size(), work->fbChangePool,
                                     RDRAM, true, pendingFramebufferOperations, pendingFramebufferDiscards,
                                     ext.shaderLibrary);
    }
    framebufferManager.performDiscards(pendingFramebufferDiscards);
    ramCheckPending = false;
}

// The counter gives each list a sequence number, which submitFramebufferPair stores next to the
// list address.
void State::listProcessBegin(uint32_t dlAddress) {
    displayListTimer.start();
    currentListAddress = dlAddress;
    ++currentListCounter;
}

bool State::pushReturnAddress(DisplayList* dl) {
    // At kMaxReturnAddresses the push is refused and returnStackOverflow stays set until reset or
    // clearReturnAddresses.
    if (returnAddresses.size() >= kMaxReturnAddresses) {
        returnStackOverflow = true;
        return false;
    }
    returnAddresses.push_back(dl);
    return true;
}

// An empty stack yields nullptr instead of failing.
DisplayList* State::popReturnAddress() {
    if (returnAddresses.empty()) {
        return nullptr;
    }
    DisplayList* dl = returnAddresses.back();
    returnAddresses.pop_back();
    return dl;
}

void State::clearReturnAddresses() {
    returnAddresses.clear();
    callBackgroundFlags.clear();
    backgroundActive = false;
    returnStackOverflow = false;
}

// ORs in bit 0x20 so other pending bits survive, then runs the interrupt check only if one was
// supplied; spInterrupt does the same with bit 0x01.
void State::dpInterrupt() {
    *MI_INTR_REG |= 0x20U;
    if (checkInterrupts != nullptr) {
        checkInterrupts();
    }
}

void State::spInterrupt() {
    *MI_INTR_REG |= 0x01U;
    if (checkInterrupts != nullptr) {
        checkInterrupts();
    }
}

void State::setTexcoordWrapPoint(int16_t s, int16_t t) {
    // Inputs are in quarter units: s = 1024 gives 256.0. The last two components are zeroed.
    extended.texcoordWrapPoint[0] = float(s) / 4.0f;
    extended.texcoordWrapPoint[1] = float(t) / 4.0f;
    extended.texcoordWrapPoint[2] = 0.0f;
    extended.texcoordWrapPoint[3] = 0.0f;
}

// Without an interpreter the opcode is not recorded; disableExtendedGBI stores 0.
void State::enableExtendedGBI(uint8_t opcode) {
    if (ext.interpreter != nullptr) {
        ext.interpreter->extendedOpcode = opcode;
    }
}

void State::disableExtendedGBI() {
    if (ext.interpreter != nullptr) {
        ext.interpreter->extendedOpcode = 0;
    }
}

// Resets the extended settings here and in the RSP and RDP.
void State::clearExtended() {
    extended = ExtendedSettings{};
    rsp->clearExtended();
    rdp->clearExtended();
}

} // namespace Zentro
