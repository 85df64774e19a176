// The display-list state's RAM check with a real framebuffer worker: framebuffers the game drew
// and the CPU then changed in console RAM are found at the start of a list, read on the GPU and
// handed to the next framebuffer pair, whose operations bring the render target in line with
// RAM; too many changed bytes discard the framebuffer instead.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu_test_support.h"
#include "zentro/state/state.h"

namespace Zentro {
namespace {

using testing::GpuTest;
using Reason = FramebufferPair::FlushReason;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
constexpr uint32_t kBytes = kWidth * kHeight * 2; // a 16-bit colour image

// The 8 MiB image followed by a page no one may touch, so a read past the image faults.
class GuardedRAM {
public:
    GuardedRAM() {
        page = size_t(sysconf(_SC_PAGESIZE));
        void* mapping = mmap(nullptr, State::kRDRAMSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = mapping == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapping);
        if (base != nullptr) {
            mprotect(base + State::kRDRAMSize, page, PROT_NONE);
        }
    }
    ~GuardedRAM() {
        if (base != nullptr) {
            munmap(base, State::kRDRAMSize + page);
        }
    }
    GuardedRAM(const GuardedRAM&) = delete;
    GuardedRAM& operator=(const GuardedRAM&) = delete;
    uint8_t* data() const { return base; }

    // 16-bit pixels in console order, as the CPU stores them.
    void setPixel(uint32_t address, uint16_t pixel) {
        base[address ^ 3U] = uint8_t(pixel >> 8);
        base[(address + 1) ^ 3U] = uint8_t(pixel);
    }
    uint16_t pixel(uint32_t address) const {
        return uint16_t((base[address ^ 3U] << 8) | base[(address + 1) ^ 3U]);
    }

private:
    uint8_t* base = nullptr;
    size_t page = 0;
};

// An RGBA16 pixel as the render target holds it (8-bit channels, 5-bit ones widened).
std::vector<uint8_t> widened(uint16_t pixel) {
    auto widen5 = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
    return {widen5((pixel >> 11) & 31U), widen5((pixel >> 6) & 31U), widen5((pixel >> 1) & 31U),
            uint8_t((pixel & 1U) != 0 ? 255 : 0)};
}

class RAMCheckTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        ASSERT_TRUE(library->setupMultisamplingShaders(renderInterface.get(), device.get(), brevin::RenderMultisampling()));
        ASSERT_NE(ram.data(), nullptr);
    }
    void TearDown() override {
        renderTargets.reset();
        renderSide.reset();
        state.reset();
        queue.reset(); // its change pool holds textures of the device
        library.reset();
        GpuTest::TearDown();
    }

    // A fresh State over the RAM, with this test's worker as its framebuffer worker, that has
    // run its first list's check, as the interpreter does before anything is drawn.
    void startState() {
        renderTargets = std::make_unique<RenderTargetManager>();
        renderSide = std::make_unique<FramebufferManager>();
        queue = std::make_unique<WorkloadQueue>();
        state = std::make_unique<State>(ram.data(), &miIntr, nullptr);
        State::External external;
        external.workloadQueue = queue.get();
        external.emulatorConfig = &emulator;
        external.enhancementConfig = &enhancement;
        external.framebufferWorker = worker.get();
        external.shaderLibrary = library.get();
        state->setup(external);
        state->rdp->setScissor(0, 0, 0, 1280, 960);
        state->checkRDRAM();
    }

    // One pair that fills the colour image at `address`, submitted.
    void drawPair(uint32_t address) {
        state->rdp->setColorImage(0, 2, kWidth, address);
        state->rdp->fillRect(0, 0, kWidth * 4, kHeight * 4);
        state->flush();
        state->submitFramebufferPair(Reason::AllDisplayListsProcessed);
    }

    // What a render-to-RAM frame leaves: the drawn pixels in RAM, the same pixels as the native
    // contents the next read compares with, in the render target, and as the RAM hash.
    void renderToRAM(uint32_t address, bool keepNative) {
        const uint32_t inside = std::min(kBytes, State::kRDRAMSize - address);
        for (uint32_t offset = 0; offset < inside; offset += 2) {
            ram.setPixel(address + offset, uint16_t(0x1234 + offset * 0x9E37U));
        }
        Framebuffer* drawn = renderSide->get(address, 2, kWidth, kHeight);
        drawn->lastWriteType = FramebufferType::Color;
        RenderTarget* target = renderTargets->get(RenderTargetKey(address, kWidth, 2, FramebufferType::Color));
        target->resize(worker.get(), kWidth, kHeight);
        FramebufferChangePool pool;
        {
            RenderWorkerExecution execution(worker.get());
            target->clearColorTarget(worker.get());
            Framebuffer* tracked = state->framebufferManager.find(address);
            ASSERT_NE(tracked, nullptr);
            FramebufferChange* change = keepNative
                                            ? tracked->readChangeFromBytes(worker.get(), pool, FramebufferType::Color, 0,
                                                                           ram.data() + address, 0, kHeight, library.get())
                                            : drawn->readChangeFromBytes(worker.get(), pool, FramebufferType::Color, 0,
                                                                         ram.data() + address, 0, kHeight, library.get());
            ASSERT_NE(change, nullptr);
            target->copyFromChanges(worker.get(), change, kWidth, kHeight, 0, library.get());
        }
        state->framebufferManager.hashTracking(ram.data());
        state->ramCheckPending = true; // the full synchronisation of a render-to-RAM frame asks for a check
    }

    // The next pair, which takes the operations the check left pending, drawn on the render side.
    FramebufferPair& performNextPair(uint32_t address) {
        drawPair(address);
        Workload& work = queue->writeWorkload();
        FramebufferPair& pair = work.fbPairs[work.fbPairCount - 1];
        {
            RenderWorkerExecution execution(worker.get());
            renderSide->performOperations(worker.get(), work.fbChangePool, nullptr, library.get(), nullptr,
                                          pair.startFbOperations, *renderTargets, {1.0f, 1.0f}, work.fbPairCount - 1, 0,
                                          nullptr);
        }
        return pair;
    }

    // Every pixel of the render target against RAM; pixels past the image read as zero.
    void expectTargetMatchesRAM(uint32_t address) {
        RenderTarget* target = renderTargets->get(RenderTargetKey(address, kWidth, 2, FramebufferType::Color));
        const std::vector<uint8_t> pixels = readTexture(target->texture.get(), kWidth, kHeight);
        uint32_t mismatches = 0;
        for (uint32_t i = 0; i < kWidth * kHeight; i++) {
            const uint32_t a = address + i * 2;
            const uint16_t expected = a < State::kRDRAMSize ? ram.pixel(a) : 0;
            if (std::memcmp(pixels.data() + i * 4, widened(expected).data(), 4) != 0 && mismatches++ < 4) {
                ADD_FAILURE() << "pixel " << i << " (" << i % kWidth << ", " << i / kWidth << ") is not RAM's 0x"
                              << std::hex << expected;
            }
        }
        EXPECT_EQ(mismatches, 0U);
    }

    GuardedRAM ram;
    uint32_t miIntr = 0;
    EmulatorConfiguration emulator;
    EnhancementConfiguration enhancement;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<WorkloadQueue> queue;
    std::unique_ptr<State> state;
    std::unique_ptr<FramebufferManager> renderSide;
    std::unique_ptr<RenderTargetManager> renderTargets;
};

// Up to a quarter of the written bytes changed by the CPU are uploaded; from a quarter on, or with
// no earlier read of the framebuffer to compare with (every pixel then counts as changed), it is
// discarded. A framebuffer that ends past the 8 MiB image is hashed, stored and read only as far
// as the image goes.
TEST_F(RAMCheckTest, CPUChangesToADrawnFramebufferAreUploadedOrDiscarded) {
    struct Case {
        const char* name;
        uint32_t address;
        bool earlierRead;
        uint32_t firstChangedByte; // the CPU changes pixels from here on
        uint32_t changedPixels;
        bool uploaded;
    };
    const uint32_t quarter = kBytes / 4 / 2; // pixels
    const Case cases[] = {
        {"a few pixels", 0x100000, true, 600, 100, true},
        {"one pixel short of a quarter", 0x100000, true, 0, quarter - 1, true},
        {"a quarter", 0x100000, true, 0, quarter, false},
        {"no earlier read", 0x100000, false, 600, 1, false},
        {"the last pixel inside the image", State::kRDRAMSize - kBytes / 2, true, kBytes / 2 - 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startState();
        drawPair(c.address);
        renderToRAM(c.address, c.earlierRead);
        if (HasFatalFailure()) return;
        Framebuffer* fb = state->framebufferManager.find(c.address);
        ASSERT_NE(fb, nullptr);
        for (uint32_t i = 0; i < c.changedPixels; i++) {
            const uint32_t a = c.address + c.firstChangedByte + i * 2;
            ram.setPixel(a, uint16_t(~ram.pixel(a)));
        }

        state->checkRDRAM();
        EXPECT_FALSE(state->ramCheckPending);
        ASSERT_EQ(state->ramCheckList.size(), 1U);
        EXPECT_EQ(state->ramCheckList[0]->addressStart, c.address);
        // The workload keeps the RAM of the framebuffer as the check saw it, clipped to the image.
        Workload& work = queue->writeWorkload();
        const FramebufferStorage::Handle* stored = work.fbStorage.get(work.currentFramebufferPairIndex(), c.address);
        ASSERT_NE(stored, nullptr);
        const uint32_t inside = std::min(kBytes, State::kRDRAMSize - c.address);
        ASSERT_EQ(stored->size, inside);
        EXPECT_EQ(std::memcmp(work.fbStorage.getRDRAM(stored), ram.data() + c.address, inside), 0);

        if (c.uploaded) {
            EXPECT_EQ(fb->modifiedBytes, c.changedPixels * 2);
            ASSERT_EQ(state->pendingFramebufferOperations.size(), 1U);
            const FramebufferOperation operation = state->pendingFramebufferOperations[0];
            EXPECT_EQ(operation.type, FramebufferOperation::Type::WriteChanges);
            EXPECT_EQ(operation.writeChanges.address, c.address);
            EXPECT_NE(work.fbChangePool.get(operation.writeChanges.changeId), nullptr);
            EXPECT_TRUE(state->pendingFramebufferDiscards.empty());
            EXPECT_EQ(state->framebufferManager.find(c.address), fb);

            const FramebufferPair& next = performNextPair(c.address);
            ASSERT_EQ(next.startFbOperations.size(), 1U);
            EXPECT_EQ(next.startFbOperations[0].writeChanges.changeId, operation.writeChanges.changeId);
            EXPECT_FALSE(state->hasFramebufferOperationsPending());
            expectTargetMatchesRAM(c.address);
        } else {
            EXPECT_TRUE(state->pendingFramebufferOperations.empty());
            EXPECT_EQ(state->pendingFramebufferDiscards, std::vector<uint32_t>{c.address});
            EXPECT_EQ(state->framebufferManager.find(c.address), nullptr);
            const FramebufferPair& next = performNextPair(c.address);
            EXPECT_EQ(next.framebufferDiscards, std::vector<uint32_t>{c.address});
            EXPECT_TRUE(next.startFbOperations.empty());
        }
        std::memset(ram.data() + c.address, 0, std::min(kBytes, State::kRDRAMSize - c.address));
    }
}

// A framebuffer whose RAM the CPU left alone is neither listed nor read again, and the operations
// of an earlier check, already taken by a pair, are not made again.
TEST_F(RAMCheckTest, AnUnchangedFramebufferIsNotUploadedAgain) {
    startState();
    drawPair(0x100000);
    renderToRAM(0x100000, true);
    if (HasFatalFailure()) return;
    ram.setPixel(0x100000 + 64, 0xF801);
    state->checkRDRAM();
    ASSERT_EQ(state->pendingFramebufferOperations.size(), 1U);
    performNextPair(0x100000);
    expectTargetMatchesRAM(0x100000);
    Framebuffer* fb = state->framebufferManager.find(0x100000);
    ASSERT_NE(fb, nullptr);
    const uint32_t modified = fb->modifiedBytes;

    state->ramCheckPending = true; // the next render-to-RAM frame, with no CPU write since
    state->checkRDRAM();
    EXPECT_TRUE(state->ramCheckList.empty());
    EXPECT_FALSE(state->hasFramebufferOperationsPending());
    EXPECT_EQ(fb->modifiedBytes, modified);
    const FramebufferPair& next = performNextPair(0x100000);
    EXPECT_TRUE(next.startFbOperations.empty());
    EXPECT_TRUE(next.framebufferDiscards.empty());

    // Without a pending check a CPU write waits for the next one.
    ram.setPixel(0x100000 + 128, 0x07C1);
    state->checkRDRAM();
    EXPECT_FALSE(state->hasFramebufferOperationsPending());
    state->ramCheckPending = true;
    state->checkRDRAM();
    ASSERT_EQ(state->ramCheckList.size(), 1U);
    ASSERT_EQ(state->pendingFramebufferOperations.size(), 1U);
    performNextPair(0x100000);
    expectTargetMatchesRAM(0x100000);
}

} // namespace
} // namespace Zentro
