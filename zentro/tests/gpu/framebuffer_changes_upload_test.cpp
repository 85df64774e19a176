/*
 * Runs the framebuffer manager's RAM upload and hash tracking against a zeroed console RAM image
 * on a GPU device. The discard test reads a 16-bit framebuffer into a change record, alters its
 * RAM, and expects uploadRAM either to queue one WriteChanges operation that names a pooled change
 * or to list the framebuffer's address as discarded. The hash test expects checkRAM to report a
 * framebuffer after a write into its RAM, and to report that write only once.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gpu_test_support.h"
#include "zentro/framebuffers/framebuffer_manager.h"

namespace Zentro {
namespace {

using testing::GpuTest;

class UploadRAMTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // The shader set-up needs the device the base fixture makes, so a fatal failure there ends
        // set-up early.
        if (HasFatalFailure()) return;
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        ram.assign(kRDRAMSize, 0);
    }
    void TearDown() override {
        library.reset();
        GpuTest::TearDown();
    }
    std::unique_ptr<ShaderLibrary> library;
    std::vector<uint8_t> ram;
};

// A 16-bit 320 x 240 framebuffer whose native contents match RAM, then `changed` pixels changed
// by the CPU: a quarter of its written bytes (19,200 pixels) discards it.
TEST_F(UploadRAMTest, AQuarterOfTheWrittenBytesChangedDiscardsTheFramebuffer) {
    // 320 x 240 x 2 = 153,600 written bytes, a quarter is 38,400 bytes or 19,200 pixels; 19,199
    // stays under it and 19,200 reaches it.
    for (uint32_t changed : {19199u, 19200u}) {
        SCOPED_TRACE(changed);
        FramebufferManager manager;
        Framebuffer* fb = manager.get(0x100000, 2, 320, 240);
        fb->maxWrittenBytes = 153600;
        FramebufferChangePool pool;
        {
            RenderWorkerExecution execution(worker.get());
            // Reading all 240 rows first gives the framebuffer a native copy that matches RAM; the
            // pool is then reset so the upload draws changes from it afresh.
            ASSERT_NE(fb->readChangeFromBytes(worker.get(), pool, FramebufferType::Color, 0, ram.data() + 0x100000, 0,
                                              240, library.get()),
                      nullptr);
        }
        pool.reset();
        // Only one byte of each pixel is altered, yet modifiedBytes below is expected to be
        // changed * 2, so a pixel counts with both of its bytes.
        for (uint32_t i = 0; i < changed; i++) {
            ram[0x100000 + i * 2] = 0x55; // one byte of each of the first pixels
        }
        std::vector<FramebufferOperation> operations;
        std::vector<uint32_t> discards;
        Framebuffer* list[] = {fb};
        {
            RenderWorkerExecution execution(worker.get());
            // Run in its own execution scope so the upload's GPU work is submitted and finished
            // before the results are checked.
            manager.uploadRAM(worker.get(), list, 1, pool, ram.data(), true, operations, discards, library.get());
        }
        EXPECT_EQ(fb->modifiedBytes, changed * 2);
        if (changed == 19200) {
            EXPECT_EQ(discards, std::vector<uint32_t>{0x100000});
            EXPECT_TRUE(operations.empty());
        } else {
            EXPECT_TRUE(discards.empty());
            ASSERT_EQ(operations.size(), 1u);
            EXPECT_EQ(operations[0].type, FramebufferOperation::Type::WriteChanges);
            EXPECT_EQ(operations[0].writeChanges.address, 0x100000u);
            EXPECT_NE(pool.get(operations[0].writeChanges.changeId), nullptr);
        }
        // Zeroing the framebuffer's bytes again means the next pass starts from RAM that matches
        // its fresh read.
        std::fill(ram.begin() + 0x100000, ram.begin() + 0x100000 + 153600, 0);
    }
}

TEST_F(UploadRAMTest, HashesFindCpuWritesOnlyAfterTracking) {
    FramebufferManager manager;
    Framebuffer* fb = manager.get(0x7F8000, 2, 320, 240); // past the end of RAM: clipped
    // 0x7F8000 + 153,600 runs past the 8 MiB of RAM, so only 0x8000 bytes of the framebuffer lie
    // inside it.
    fb->maxWrittenBytes = 153600;
    fb->drawnHeight = 240;
    // Records the hashes that the checkRAM calls below compare against.
    manager.hashTracking(ram.data());
    std::vector<Framebuffer*> changed;
    manager.checkRAM(ram.data(), changed, false);
    EXPECT_TRUE(changed.empty());
    // The last byte of RAM lies inside the clipped range, so this write must be found.
    ram[kRDRAMSize - 1] = 1;
    manager.checkRAM(ram.data(), changed, true);
    EXPECT_EQ(changed.size(), 1u);
    // With no new write, a second check finds nothing, so each write is reported once.
    manager.checkRAM(ram.data(), changed, true);
    EXPECT_TRUE(changed.empty());
    FramebufferStorage storage;
    manager.storeRAM(storage, ram.data(), 0);
    ASSERT_EQ(storage.handles.size(), 1u);
    // Storage keeps only the clipped 0x8000 bytes, not the full 153,600.
    EXPECT_EQ(storage.handles[0].size, 0x8000u);
}

} // namespace
} // namespace Zentro
