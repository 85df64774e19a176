/*
 * Holds the console-side state the display list code shares: a pointer to the RAM image and its
 * size, the MI interrupt register with an optional check callback, and the owned RSP and RDP. RAM
 * access goes through bounds-checked helpers that copy, zero-fill or hand out scratch memory past
 * the image, counting and logging each such access. Nested display lists use a capped
 * return-address stack whose overflow flag is cleared together with the stack. Extended settings
 * and the interpreter's extended opcode are changed only through setters.
 */
#include "zentro/zentro_state.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "zentro/zentro_interpreter.h"

namespace Zentro {

State::State(uint8_t* rdram, uint32_t* miIntr, void (*checkInterruptsFunction)())
    : RDRAM(rdram), MI_INTR_REG(miIntr), checkInterrupts(checkInterruptsFunction) {
    // rsp and rdp must exist before reset, which resets both.
    rsp = std::make_unique<RSP>(this);
    rdp = std::make_unique<RDP>(this);
    reset();
}

State::~State() = default;

void State::setup(const External& external) { ext = external; }

void State::reset() {
    currentListAddress = 0;
    currentListCounter = 0;
    callBackgroundFlags.clear();
    backgroundActive = false;
    returnStackOverflow = false;
    rsp->reset();
    rdp->reset();
    drawStatus = DrawStatus(DrawStatus::kAll);
}

// Only an actual change updates the other-mode draw attribute.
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
    // The subtraction runs only after address >= base, so it cannot wrap; e.g. with base 0x1000
    // and a 0x1000-byte image, 0x10 bytes at 0x1FF0 give 0xFF0 + 0x10 = 0x1000, still inside.
    return address >= base && address - base + size <= rdramSize;
}

uint8_t* State::fromRDRAM(uint32_t offset, uint32_t size) {
    if (inImage(offset, size)) {
        return RDRAM + offset;
    }
    // Past the image: hand out zeroed scratch, so a read sees zeros and a write is lost.
    ++outOfImageCount;
    std::fprintf(stderr, "Display list reached console memory at 0x%08X (%u bytes) past the %u-byte image.\n", offset,
                 size, rdramSize);
    // scratch holds at least 8 bytes, and every out-of-image call reassigns it, so a pointer from
    // an earlier such call may no longer be valid.
    scratch.assign(std::max<uint32_t>(size, 8), 0);
    return scratch.data();
}

void State::readRDRAM(uint32_t offset, void* destination, uint32_t size) {
    auto* out = static_cast<uint8_t*>(destination);
    // The in-image part is computed in 64 bits; with rdramSize 0x800000, offset 0x7FFFFC and size
    // 8 copy 4 bytes and zero the other 4, and an offset at or past the end copies nothing.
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

void State::writeRDRAM(uint32_t offset, const void* source, uint32_t size) {
    const uint64_t available = offset < rdramSize ? std::min<uint64_t>(size, rdramSize - offset) : 0;
    if (available > 0) {
        std::memcpy(RDRAM + offset, source, available);
    }
    // Bytes past the image are dropped; only the count and the log record them.
    if (available < size) {
        ++outOfImageCount;
        std::fprintf(stderr, "Display list wrote console memory at 0x%08X (%u bytes) past the %u-byte image.\n", offset,
                     size, rdramSize);
    }
}

void State::listProcessBegin(uint32_t dlAddress) {
    currentListAddress = dlAddress;
    ++currentListCounter;
}

bool State::pushReturnAddress(DisplayList* dl) {
    // At the cap nothing is pushed, and returnStackOverflow stays set until clearReturnAddresses
    // or reset clears it.
    if (returnAddresses.size() >= kMaxReturnAddresses) {
        returnStackOverflow = true;
        return false;
    }
    returnAddresses.push_back(dl);
    return true;
}

DisplayList* State::popReturnAddress() {
    // An empty stack yields nullptr.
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

// ORs the DP bit into the register, keeping bits already set, then lets the host react through
// checkInterrupts when one was given; spInterrupt does the same with the SP bit.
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

// Each coordinate is divided by 4, e.g. s = 100 gives 25.0; the last two components are always
// zero.
void State::setTexcoordWrapPoint(int16_t s, int16_t t) {
    extended.texcoordWrapPoint[0] = float(s) / 4.0f;
    extended.texcoordWrapPoint[1] = float(t) / 4.0f;
    extended.texcoordWrapPoint[2] = 0.0f;
    extended.texcoordWrapPoint[3] = 0.0f;
}

// Without an interpreter the call has no effect; 0 is the opcode that disableExtendedGBI stores.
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

// Restores default extended settings both here and in the RSP.
void State::clearExtended() {
    extended = ExtendedSettings{};
    rsp->clearExtended();
}

} // namespace Zentro
