// GPU memory: sub-allocation into shared blocks, counted mapping, pools with block limits, the
// memory-type search and failed creations.
#include "test_support.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace brevin::testing {
namespace {

using memory::AllocationCreateInfo;
using memory::Allocator;

// Fixture that adds the device's own allocator to DeviceTest, so a test can compare the
// allocator's statistics before and after it makes resources through the device.
class MemoryTest : public DeviceTest {
protected:
    // Reads the allocator through the device's pointer on every call, so a test that swaps that
    // pointer sees the swapped allocator here.
    Allocator& allocator() { return *vulkanDevice().allocator; }
};

// Ten thousand 256-byte upload vertex buffers must add exactly 10,000 allocations but at most 2
// device memory objects, so nearly all of them are sub-allocated from shared blocks.
TEST_F(MemoryTest, ManySmallBuffersShareAFewDeviceAllocations) {
    // Later counts are taken as differences from this snapshot, so they do not depend on what the
    // fixture's device already holds.
    const auto before = allocator().statistics();
    std::vector<std::unique_ptr<RenderBuffer>> buffers;
    buffers.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        buffers.push_back(device->createBuffer(RenderBufferDesc::UploadBuffer(256, RenderBufferUsage::VERTEX)));
        ASSERT_NE(buffers.back(), nullptr);
    }
    const auto during = allocator().statistics();
    EXPECT_EQ(during.allocationCount - before.allocationCount, 10000u);
    EXPECT_LE(during.deviceMemoryCount - before.deviceMemoryCount, 2u);

    // No two buffers overlap, and each honours the buffer's alignment.
    std::map<std::pair<VkDeviceMemory, VkDeviceSize>, VkDeviceSize> placed;
    // Placements are keyed by (memory, offset). A second buffer at the same place would overwrite
    // an entry and make the map smaller than the buffer list.
    for (const auto& buffer : buffers) {
        const auto* vk = static_cast<const VulkanBuffer*>(buffer.get());
        VkMemoryRequirements requirements{};
        vkGetBufferMemoryRequirements(vulkanDevice().handle, vk->handle, &requirements);
        EXPECT_EQ(vk->allocationInfo.offset % requirements.alignment, 0u);
        // The map sorts by memory and then by offset, so within one memory object neighbouring
        // entries are neighbours in address order.
        placed[{vk->allocationInfo.deviceMemory, vk->allocationInfo.offset}] = vk->allocationInfo.size;
    }
    ASSERT_EQ(placed.size(), buffers.size());
    // Each piece must end at or before the next one in the same memory starts. For example, offset
    // 0 with size 256 needs the next offset to be at least 256. Pairs that span two memory objects
    // are skipped.
    for (auto it = placed.begin(); std::next(it) != placed.end(); ++it) {
        auto next = std::next(it);
        if (next->first.first == it->first.first) {
            EXPECT_LE(it->first.second + it->second, next->first.second);
        }
    }

    // Every buffer holds its own bytes.
    for (size_t i = 0; i < buffers.size(); i += 97) {
        // Samples every 97th buffer: indices 0, 97, … 9991, which is 104 buffers. Each gets its
        // own index in its first word.
        auto* bytes = static_cast<uint32_t*>(buffers[i]->map());
        ASSERT_NE(bytes, nullptr);
        bytes[0] = static_cast<uint32_t>(i);
        buffers[i]->unmap();
    }
    // Reads happen only after all the writes, so a buffer that shares bytes with another would
    // show the other buffer's index.
    for (size_t i = 0; i < buffers.size(); i += 97) {
        EXPECT_EQ(*static_cast<uint32_t*>(buffers[i]->map()), i);
        buffers[i]->unmap();
    }
    // Destroying every buffer brings the allocation count back to the snapshot. One emptied block
    // may still be held, which the device-memory bound allows.
    buffers.clear();
    const auto after = allocator().statistics();
    EXPECT_EQ(after.allocationCount, before.allocationCount);
    EXPECT_LE(after.deviceMemoryCount, before.deviceMemoryCount + 1) << "at most one empty block is kept";
}

// Four threads each create 500 upload buffers of 64 to 160 bytes (64 + 16 × (i % 7)). Each thread
// writes only its own slot of `failures`.
TEST_F(MemoryTest, ResourcesAreMadeAndFreedFromSeveralThreads) {
    const auto before = allocator().statistics();
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value so that each thread keeps its own index. Everything else is
        // shared by reference.
        threads.emplace_back([&, t] {
            std::vector<std::unique_ptr<RenderBuffer>> kept;
            for (int i = 0; i < 500; ++i) {
                auto buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(64 + 16 * (i % 7)));
                // A null buffer and a failed map both count as one failure. `continue` then skips
                // the write and the keep.
                auto* bytes = buffer ? static_cast<uint32_t*>(buffer->map()) : nullptr;
                if (bytes == nullptr) {
                    ++failures[t];
                    continue;
                }
                bytes[0] = uint32_t(t * 1000 + i);
                buffer->unmap();
                // Even-numbered buffers are kept. Odd ones are destroyed at the end of the
                // iteration, so frees mix with the other threads' allocations.
                if (i % 2 == 0) {
                    kept.push_back(std::move(buffer));
                }
            }
            // When no creation failed, kept[k] is buffer i = 2k, so it must still hold t × 1000 +
            // 2k. For example, thread 2 with k = 3 expects 2006.
            for (size_t k = 0; k < kept.size(); ++k) {
                if (*static_cast<uint32_t*>(kept[k]->map()) != uint32_t(t * 1000 + 2 * k)) {
                    ++failures[t];
                }
                kept[k]->unmap();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Comparing the whole vector shows which thread failed.
    EXPECT_EQ(failures, (std::vector<int>{0, 0, 0, 0}));
    // By now every thread has joined and destroyed its kept buffers, so no allocation may remain.
    EXPECT_EQ(allocator().statistics().allocationCount, before.allocationCount);
}

// Mapping is counted: a second map returns the same pointer and raises the count. Each unmap
// lowers it, and an unmap at zero leaves it at zero.
TEST_F(MemoryTest, MappingCountsNest) {
    auto buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(64));
    ASSERT_NE(buffer, nullptr);
    auto* vk = static_cast<VulkanBuffer*>(buffer.get());
    void* first = buffer->map();
    void* second = buffer->map();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(allocator().mapCount(vk->allocation), 2u);
    buffer->unmap();
    EXPECT_EQ(allocator().mapCount(vk->allocation), 1u) << "still mapped after one unmap";
    // With the count still at 1, the pointer from the first map may still be written.
    std::memset(first, 0x5A, 64);  // still valid
    buffer->unmap();
    EXPECT_EQ(allocator().mapCount(vk->allocation), 0u);
    buffer->unmap();  // unbalanced: ignored
    EXPECT_EQ(allocator().mapCount(vk->allocation), 0u);
    // A fresh mapping sees the byte written before the final unmap, so the memory kept its
    // contents across the unmap.
    EXPECT_EQ(static_cast<uint8_t*>(buffer->map())[63], 0x5A);
    buffer->unmap();
}

// A pool limited to exactly one upload block: two buffers share it, a third that does not fit
// fails instead of growing the pool, and freed space is used again.
TEST_F(MemoryTest, PoolsAllocateFromTheirOwnBlocksWithinTheirLimits) {
    RenderPoolDesc poolDesc;
    poolDesc.memoryKind = RenderMemoryKind::UPLOAD;
    poolDesc.minBlockCount = 1;
    poolDesc.maxBlockCount = 1;
    auto pool = device->createPool(poolDesc);
    ASSERT_NE(pool, nullptr);
    auto* vkPool = static_cast<VulkanPool*>(pool.get());
    // minBlockCount makes the pool create its block at once, before any buffer is placed in it.
    EXPECT_EQ(allocator().poolStatistics(vkPool->handle).blockCount, 1u) << "the minimum block exists at once";

    // The buffer sizes below are derived from this block size.
    const VkDeviceSize blockSize = allocator().blockSizeFor(0);
    const auto before = allocator().statistics();
    // Two pieces of half a block less 4096 bytes take blockSize − 8192 together. A third piece of
    // half a block cannot fit in what is left.
    auto a = pool->createBuffer(RenderBufferDesc::UploadBuffer(blockSize / 2 - 4096));
    auto b = pool->createBuffer(RenderBufferDesc::UploadBuffer(blockSize / 2 - 4096));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<VulkanBuffer*>(a.get())->pool, vkPool);
    EXPECT_EQ(allocator().poolStatistics(vkPool->handle).allocationCount, 2u);
    // The device memory count is unchanged because the pool's block existed before either buffer
    // was made.
    EXPECT_EQ(allocator().statistics().deviceMemoryCount, before.deviceMemoryCount) << "no memory outside the pool";
    // Both buffers lie in the same memory object, the pool's only block.
    EXPECT_EQ(static_cast<VulkanBuffer*>(a.get())->allocationInfo.deviceMemory,
              static_cast<VulkanBuffer*>(b.get())->allocationInfo.deviceMemory);

    // A third does not fit in the one block the pool may have: no object, and the error line.
    std::unique_ptr<RenderBuffer> c;
    // The failed creation returns null and prints one line with the error code in hex, which
    // captureStderr collects.
    const std::string printed =
        captureStderr([&] { c = pool->createBuffer(RenderBufferDesc::UploadBuffer(blockSize / 2)); });
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(printed, "vmaCreateBuffer failed with error code 0xFFFFFFFE.\n");
    // The failure did not add a block beyond maxBlockCount.
    EXPECT_EQ(allocator().poolStatistics(vkPool->handle).blockCount, 1u);

    // Freed space is reused.
    a.reset();
    // A quarter block fits in the space freed by `a`, which is nearly half a block.
    auto d = pool->createBuffer(RenderBufferDesc::UploadBuffer(blockSize / 4));
    EXPECT_NE(d, nullptr);

    // Textures in a pool too.
    auto texture = pool->createTexture(RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_NE(texture, nullptr);
    // The texture lands in the same block as `b`, so the pool places images as well as buffers.
    EXPECT_EQ(static_cast<VulkanTexture*>(texture.get())->allocationInfo.deviceMemory,
              static_cast<VulkanBuffer*>(b.get())->allocationInfo.deviceMemory);
}

// A zero-width texture, a zero-size buffer and zero bytes of shader code: each returns null and
// prints the failing Vulkan call with its error code.
TEST_F(MemoryTest, FailedCreationsReportTheirErrorAndGiveNoObject) {
    std::unique_ptr<RenderTexture> texture;
    std::string printed = captureStderr([&] {
        texture = device->createTexture(RenderTextureDesc::Texture2D(0, 16, 1, RenderFormat::R8G8B8A8_UNORM));
    });
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(printed, "vmaCreateImage failed with error code 0xFFFFFFFD.\n");

    std::unique_ptr<RenderBuffer> buffer;
    printed = captureStderr([&] { buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(0)); });
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(printed, "vmaCreateBuffer failed with error code 0xFFFFFFFD.\n");

    std::unique_ptr<RenderShader> shader;
    const uint32_t notSpirv = 0;
    // The code pointer is valid but the size is 0.
    printed = captureStderr([&] { shader = device->createShader(&notSpirv, 0, "main", RenderShaderFormat::SPIRV); });
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(printed, "vkCreateShaderModule failed with error code 0xFFFFFFFD.\n");
}

TEST_F(MemoryTest, TexturesAndViewsCoverWhatTheyDescribe) {
    // A cube-compatible 16×16 texture with 5 mip levels and 12 layers, which is two cubes' worth
    // of faces.
    RenderTextureDesc cubeDesc = RenderTextureDesc::Texture2D(16, 16, 5, RenderFormat::R8G8B8A8_UNORM,
                                                              RenderTextureUsage::CUBE_COMPATIBLE);
    cubeDesc.arrayLayers = 12;
    auto cube = device->createTexture(cubeDesc);
    ASSERT_NE(cube, nullptr);
    auto* vkCube = static_cast<VulkanTexture*>(cube.get());
    EXPECT_EQ(vkCube->imageSubresourceRange.layerCount, 12u);
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.viewType = RenderViewType::VIEW_CUBE;
    viewDesc.firstMipLevel = 2;
    // Created before arrayLayerCount is set, so it uses the view description's default layer
    // count, starting at mip 2.
    auto cubeArray = cube->createTextureView(viewDesc);
    ASSERT_NE(cubeArray, nullptr);
    // Six layers, one cube's faces.
    viewDesc.arrayLayerCount = 6;
    auto single = cube->createTextureView(viewDesc);
    ASSERT_NE(single, nullptr);

    auto depth = device->createTexture(RenderTextureDesc::DepthTarget(16, 16, RenderFormat::D32_SFLOAT));
    ASSERT_NE(depth, nullptr);
    // A depth-only format gives only the depth aspect.
    EXPECT_EQ(static_cast<VulkanTexture*>(depth.get())->imageSubresourceRange.aspectMask,
              VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));

    // Buffer usage translation.
    auto storage = device->createBuffer(
        RenderBufferDesc::DefaultBuffer(256, RenderBufferUsage::STORAGE | RenderBufferUsage::TEXEL));
    ASSERT_NE(storage, nullptr);
    const VkBufferUsageFlags storageUsage = static_cast<VulkanBuffer*>(storage.get())->usageFlags;
    EXPECT_TRUE(storageUsage & VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT);
    EXPECT_TRUE(storageUsage & VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT);
    auto vertex = device->createBuffer(RenderBufferDesc::DefaultBuffer(256, RenderBufferUsage::VERTEX));
    const VkBufferUsageFlags vertexUsage = static_cast<VulkanBuffer*>(vertex.get())->usageFlags;
    // A default vertex buffer gets exactly vertex usage plus transfer source and destination, and
    // nothing else.
    EXPECT_EQ(vertexUsage, VkBufferUsageFlags(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                              VK_BUFFER_USAGE_TRANSFER_DST_BIT));
    auto view = storage->createBufferFormattedView(RenderFormat::R32_UINT);
    EXPECT_NE(view, nullptr);
}

// Own allocator with a 4096-byte granularity page. The steps trace where each buffer (linear) or
// image (optimal) is placed.
TEST_F(MemoryTest, LinearAndOptimalResourcesKeepTheGranularityApart) {
    memory::AllocatorCreateInfo info;
    info.physicalDevice = vulkanDevice().physicalDevice;
    info.device = vulkanDevice().handle;
    info.minBufferImageGranularity = 4096;
    std::unique_ptr<Allocator> own;
    ASSERT_EQ(Allocator::create(info, own), VK_SUCCESS);
    AllocationCreateInfo create;
    create.usage = memory::MemoryUsage::AUTO;
    // memoryTypeBits of 1 allows only memory type 0.
    const VkMemoryRequirements small{100, 16, 1};
    const VkMemoryRequirements large{4000, 16, 1};
    struct Step {
        const VkMemoryRequirements* requirements;
        bool linear;
        VkDeviceSize expectedOffset;
        const char* why;
    };
    // Trace: the first buffer takes bytes 0–99. The image avoids page 0 and starts at 4096. The
    // next buffer starts at 100 rounded up to 16, which is 112. The 4000-byte buffer would cross
    // into the image's page at 4096, so it starts at 8192. The second image starts at the first
    // image's end, 4196, rounded up to 4208.
    const Step steps[] = {
        {&small, true, 0, "first buffer"},
        {&small, false, 4096, "an image never shares a granularity page with a buffer"},
        {&small, true, 112, "a buffer fills the gap after the first buffer"},
        {&large, true, 8192, "a buffer after the image starts on the next page"},
        {&small, false, 4208, "an image skips the gap next to buffers and packs after the image"},
    };
    std::vector<memory::Allocation*> allocations;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    for (const Step& step : steps) {
        memory::Allocation* allocation = nullptr;
        memory::AllocationInfo placed;
        ASSERT_EQ(own->allocateMemory(*step.requirements, create, step.linear, false, &allocation, &placed),
                  VK_SUCCESS);
        allocations.push_back(allocation);
        EXPECT_EQ(placed.offset, step.expectedOffset) << step.why;
        // The first placement fixes the memory object, and every later one must share it.
        if (memory == VK_NULL_HANDLE) {
            memory = placed.deviceMemory;
        }
        EXPECT_EQ(placed.deviceMemory, memory);
    }
    EXPECT_EQ(own->statistics().deviceMemoryCount, 1u);
    for (auto* allocation : allocations) {
        own->freeMemory(allocation);
    }
    EXPECT_EQ(own->statistics().allocationCount, 0u);
}

// A linear pool with one 64 KiB block: a freed hole at the front is not reused, but a freed tail
// is.
TEST_F(MemoryTest, LinearPoolsOnlyAllocatePastTheLastAllocation) {
    memory::Pool* pool = nullptr;
    memory::PoolCreateInfo poolInfo;
    poolInfo.linearAlgorithm = true;
    poolInfo.blockSize = 1 << 16;
    poolInfo.maxBlockCount = 1;
    ASSERT_EQ(allocator().createPool(poolInfo, &pool), VK_SUCCESS);
    AllocationCreateInfo create;
    create.pool = pool;
    // 1 << 14 is 16384, so four of these fill the 65536-byte block exactly.
    const VkMemoryRequirements quarter{1 << 14, 256, 1};
    memory::Allocation* parts[4] = {};
    memory::AllocationInfo infos[4];
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(allocator().allocateMemory(quarter, create, true, false, &parts[i], &infos[i]), VK_SUCCESS);
        // Pieces are placed back to back, for example i = 3 at 49152.
        EXPECT_EQ(infos[i].offset, VkDeviceSize(i) << 14);
    }
    allocator().freeMemory(parts[0]);
    memory::Allocation* again = nullptr;
    memory::AllocationInfo againInfo;
    EXPECT_EQ(allocator().allocateMemory(quarter, create, true, false, &again, &againInfo),
              VK_ERROR_OUT_OF_DEVICE_MEMORY) << "the hole at the front is not reused";
    allocator().freeMemory(parts[3]);
    ASSERT_EQ(allocator().allocateMemory(quarter, create, true, false, &again, &againInfo), VK_SUCCESS);
    // 3 << 14 is 49152, the slot freed from parts[3].
    EXPECT_EQ(againInfo.offset, 3u << 14) << "the freed tail is";
    for (auto* allocation : {parts[1], parts[2], again}) {
        allocator().freeMemory(allocation);
    }
    allocator().destroyPool(pool);
}

TEST_F(MemoryTest, RandomAllocationsNeverOverlapAndFreeingAllMergesEveryGap) {
    // Sizes from 1 byte to 64 KiB, alignments from 1 to 4 KiB, buffers and images mixed, freed in a
    // random order: every live placement stays aligned, inside its block, apart from the others
    // and off its other-tiling neighbours' granularity pages.
    memory::AllocatorCreateInfo info;
    info.physicalDevice = vulkanDevice().physicalDevice;
    info.device = vulkanDevice().handle;
    // With 4 MiB blocks, each piece of at most 64 KiB fits in a block.
    info.preferredBlockSize = 4 << 20;
    info.minBufferImageGranularity = 1024;
    std::unique_ptr<Allocator> own;
    ASSERT_EQ(Allocator::create(info, own), VK_SUCCESS);
    AllocationCreateInfo create;
    create.usage = memory::MemoryUsage::AUTO;
    struct Live {
        memory::Allocation* allocation;
        memory::AllocationInfo placed;
        bool linear;
    };
    std::vector<Live> live;
    uint64_t seed = 12345;
    // A linear congruential step with a fixed seed, so every run gets the same sequence. It
    // returns bits 33–63, a 31-bit value.
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(seed >> 33);
    };
    // A fatal assertion inside this void lambda returns only from the lambda. The test is still
    // marked failed.
    auto check = [&] {
        std::map<std::pair<VkDeviceMemory, VkDeviceSize>, const Live*> byPlace;
        for (const Live& item : live) {
            byPlace[{item.placed.deviceMemory, item.placed.offset}] = &item;
        }
        // Two live pieces at the same (memory, offset) would collapse into one key and make the
        // map smaller.
        ASSERT_EQ(byPlace.size(), live.size());
        for (auto it = byPlace.begin(); it != byPlace.end() && std::next(it) != byPlace.end(); ++it) {
            const Live& a = *it->second;
            const Live& b = *std::next(it)->second;
            if (a.placed.deviceMemory != b.placed.deviceMemory) {
                continue;
            }
            ASSERT_LE(a.placed.offset + a.placed.size, b.placed.offset);
            if (a.linear != b.linear) {
                // Compares the page of a's last byte with the page of b's first byte. For example,
                // a ending at 2047 (page 1) and b starting at 2048 (page 2) passes, while b at
                // 2000 would fail. Only neighbours are checked.
                ASSERT_NE((a.placed.offset + a.placed.size - 1) / 1024, b.placed.offset / 1024);
            }
        }
    };
    for (int round = 0; round < 4000; ++round) {
        // Allocates when nothing is live, and otherwise about two rounds in three, so the live set
        // tends to grow.
        if (live.empty() || next() % 3 != 0) {
            // Sizes from 1 to 65536 bytes.
            const VkDeviceSize size = 1 + next() % (64 << 10);
            // Alignments from 1 << 0 to 1 << 12, that is 1 to 4096.
            const VkDeviceSize alignment = VkDeviceSize(1) << (next() % 13);
            const bool linear = next() % 2 == 0;
            Live item{nullptr, {}, linear};
            ASSERT_EQ(own->allocateMemory({size, alignment, ~0u}, create, linear, false, &item.allocation, &item.placed),
                      VK_SUCCESS);
            ASSERT_EQ(item.placed.offset % alignment, 0u);
            ASSERT_LE(item.placed.offset + size, VkDeviceSize(4 << 20));
            live.push_back(item);
        } else {
            const size_t index = next() % live.size();
            own->freeMemory(live[index].allocation);
            // Moves the last entry into the freed slot and pops the back, since order in `live`
            // does not matter.
            live[index] = live.back();
            live.pop_back();
        }
        // Checks at rounds 499, 999, … 3999, and once more after the loop.
        if (round % 500 == 499) {
            check();
        }
    }
    check();
    for (const Live& item : live) {
        own->freeMemory(item.allocation);
    }
    EXPECT_EQ(own->statistics().allocationCount, 0u);
    EXPECT_EQ(own->statistics().blockCount, 1u) << "one empty block is kept";
    memory::Allocation* whole = nullptr;
    memory::AllocationInfo wholeInfo;
    // A 2 MiB piece, half the block, placed at offset 0 in the same single block.
    ASSERT_EQ(own->allocateMemory({VkDeviceSize(2) << 20, 1, ~0u}, create, true, false, &whole, &wholeInfo),
              VK_SUCCESS);
    EXPECT_EQ(wholeInfo.offset, 0u) << "every gap merged back into one";
    EXPECT_EQ(own->statistics().blockCount, 1u) << "in the kept block";
    own->freeMemory(whole);
}

// The offset is rounded down to the atom and the end rounded up, then clipped at the memory's
// size. For example, 4000+50 with atom 256 in 4090 bytes gives 3840 to 4090, size 250.
TEST(NonCoherentRange, WidensToAtomsAndStopsAtTheMemorysEnd) {
    struct Case {
        VkDeviceSize offset, size, atom, memorySize;
        VkDeviceSize expectedOffset, expectedSize;
    };
    const Case cases[] = {
        {0, 256, 256, 4096, 0, 256},        // already whole atoms
        {100, 10, 64, 4096, 64, 64},        // both ends widened
        {100, 100, 64, 4096, 64, 192},      // 100..200 -> 64..256
        {4000, 96, 256, 4096, 3840, 256},   // the end is the memory's end
        {4000, 50, 256, 4090, 3840, 250},   // a memory size that is no multiple of the atom
        {128, 0, 64, 4096, 128, 0},         // nothing
        {10, 20, 1, 4096, 10, 20},          // atom 1: unchanged
    };
    for (const Case& c : cases) {
        const memory::MappedRange range = memory::nonCoherentRange(c.offset, c.size, c.atom, c.memorySize);
        EXPECT_EQ(range.offset, c.expectedOffset) << c.offset << "+" << c.size << " atom " << c.atom;
        EXPECT_EQ(range.size, c.expectedSize) << c.offset << "+" << c.size << " atom " << c.atom;
        EXPECT_EQ(range.offset % c.atom, 0u);
        // Only a range clipped at the memory's end may have a size that is not a whole number of
        // atoms.
        EXPECT_TRUE(range.size % c.atom == 0 || range.offset + range.size == c.memorySize);
    }
}

// In each pass, each of five 100-byte allocations gets two counted flushes and one counted
// invalidation when non-coherent: 10 and 5. With coherent memory, nothing is counted.
TEST_F(MemoryTest, NonCoherentMemoryIsFlushedAndInvalidatedInAtoms) {
    // Host memory taken for non-coherent with a 256-byte atom: small allocations sit at offsets
    // inside atoms, and every flush and invalidation must still be a valid range (the validation
    // layer checks each against the device's real atom and the mapping).
    for (bool nonCoherent : {true, false}) {
        memory::AllocatorCreateInfo info;
        info.physicalDevice = vulkanDevice().physicalDevice;
        info.device = vulkanDevice().handle;
        info.treatHostMemoryAsNonCoherent = nonCoherent;
        info.minNonCoherentAtomSize = 256;
        info.preferredBlockSize = 1 << 16;
        std::unique_ptr<Allocator> own;
        ASSERT_EQ(Allocator::create(info, own), VK_SUCCESS);
        AllocationCreateInfo create;
        create.usage = memory::MemoryUsage::AUTO;
        create.flags = memory::AllocationCreateFlag::HOST_ACCESS_SEQUENTIAL_WRITE;
        // Alignment 4 lets the small pieces start inside 256-byte atoms.
        const VkMemoryRequirements small{100, 4, ~0u};
        std::vector<memory::Allocation*> allocations(5);
        for (auto*& allocation : allocations) {
            ASSERT_EQ(own->allocateMemory(small, create, true, false, &allocation, nullptr), VK_SUCCESS);
        }
        EXPECT_EQ(own->isCoherent(allocations[0]), !nonCoherent);
        for (auto* allocation : allocations) {
            void* data = nullptr;
            ASSERT_EQ(own->mapMemory(allocation, &data), VK_SUCCESS);
            std::memset(data, 0x5A, 100);
            EXPECT_EQ(own->flushAllocation(allocation, 0, VK_WHOLE_SIZE), VK_SUCCESS);
            EXPECT_EQ(own->flushAllocation(allocation, 30, 7), VK_SUCCESS);
            EXPECT_EQ(own->invalidateAllocation(allocation, 0, 100), VK_SUCCESS);
            // Offset 100 equals the allocation's size, so the range is empty and no flush is
            // counted.
            EXPECT_EQ(own->flushAllocation(allocation, 100, 10), VK_SUCCESS) << "past the end: nothing";
            own->unmapMemory(allocation);
            // After unmapping, the flush does nothing and is not counted.
            EXPECT_EQ(own->flushAllocation(allocation, 0, 100), VK_SUCCESS) << "unmapped: nothing";
        }
        const auto stats = own->statistics();
        EXPECT_EQ(stats.flushCount, nonCoherent ? 10u : 0u);
        EXPECT_EQ(stats.invalidateCount, nonCoherent ? 5u : 0u);
        for (auto* allocation : allocations) {
            own->freeMemory(allocation);
        }
    }
}

TEST_F(MemoryTest, BuffersFlushWhatTheHostWroteAndInvalidateWhatItReads) {
    // The device's buffers on an allocator that takes host memory for non-coherent, swapped in
    // while no resource of the device's own allocator could be freed through it.
    ASSERT_EQ(vulkanDevice().nullBuffer, nullptr) << "the device holds a buffer of its own allocator";
    memory::AllocatorCreateInfo info;
    info.physicalDevice = vulkanDevice().physicalDevice;
    info.device = vulkanDevice().handle;
    info.treatHostMemoryAsNonCoherent = true;
    info.minNonCoherentAtomSize = 256;
    std::unique_ptr<Allocator> nonCoherent;
    ASSERT_EQ(Allocator::create(info, nonCoherent), VK_SUCCESS);
    // Swaps the allocator in. The inner scope destroys both buffers before the swap back, so they
    // are freed by the allocator that made them.
    std::swap(vulkanDevice().allocator, nonCoherent);
    {
        auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(1000));
        auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(1000));
        ASSERT_TRUE(upload && readback);
        struct Step {
            const char* what;
            std::function<void()> run;
            uint64_t flushes, invalidations;  // totals after the step
        };
        const RenderRange written{900, 1000};
        const RenderRange nothing{0, 0};
        const RenderRange someRead{10, 20};
        // Counts are running totals on the fresh allocator. Each map or unmap may add at most one
        // flush or invalidation, depending on the buffer's kind and the range given.
        const Step steps[] = {
            {"an upload buffer is not invalidated by map", [&] { static_cast<uint8_t*>(upload->map())[999] = 7; },
             0, 0},
            {"the written range is flushed", [&] { upload->unmap(0, &written); }, 1, 0},
            {"an empty read range invalidates nothing", [&] { upload->map(0, &nothing); }, 1, 0},
            {"an empty written range flushes nothing", [&] { upload->unmap(0, &nothing); }, 1, 0},
            {"a read range given is invalidated", [&] { upload->map(0, &someRead); }, 1, 1},
            {"no written range flushes the whole buffer", [&] { upload->unmap(); }, 2, 1},
            {"a readback buffer is invalidated whole", [&] { readback->map(); }, 2, 2},
            {"and flushes nothing it did not write", [&] { readback->unmap(0, &nothing); }, 2, 2},
        };
        for (const Step& step : steps) {
            step.run();
            // Statistics come from the swapped-in allocator through the fixture.
            const auto stats = allocator().statistics();
            EXPECT_EQ(stats.flushCount, step.flushes) << step.what;
            EXPECT_EQ(stats.invalidateCount, step.invalidations) << step.what;
        }
        // Mapping the upload buffer again invalidates nothing, and the byte written in the first
        // step is still there.
        EXPECT_EQ(static_cast<const uint8_t*>(upload->map())[999], 7);
        // An empty written range, so this unmap flushes nothing.
        upload->unmap(0, &nothing);
    }
    std::swap(vulkanDevice().allocator, nonCoherent);
}

// 2000 pieces of 256 bytes fill 512,000 bytes of a 1 MiB block. Freeing the even ones leaves 1000
// one-piece holes between live pieces.
TEST_F(MemoryTest, FreedGapsAreReusedBestFitFirst) {
    memory::AllocatorCreateInfo info;
    info.physicalDevice = vulkanDevice().physicalDevice;
    info.device = vulkanDevice().handle;
    info.preferredBlockSize = 1 << 20;
    std::unique_ptr<Allocator> own;
    ASSERT_EQ(Allocator::create(info, own), VK_SUCCESS);
    AllocationCreateInfo create;
    create.usage = memory::MemoryUsage::AUTO;
    const VkMemoryRequirements unit{256, 256, ~0u};
    std::vector<memory::Allocation*> allocations(2000);
    std::vector<memory::AllocationInfo> infos(2000);
    for (size_t i = 0; i < allocations.size(); ++i) {
        ASSERT_EQ(own->allocateMemory(unit, create, true, false, &allocations[i], &infos[i]), VK_SUCCESS);
    }
    std::set<VkDeviceSize> holes;
    for (size_t i = 0; i < allocations.size(); i += 2) {
        holes.insert(infos[i].offset);
        own->freeMemory(allocations[i]);
        allocations[i] = nullptr;
    }
    // A 512-byte piece fits no 256-byte hole: it goes to the block's free end.
    const VkMemoryRequirements pair{512, 256, ~0u};
    memory::Allocation* large = nullptr;
    memory::AllocationInfo largeInfo;
    ASSERT_EQ(own->allocateMemory(pair, create, true, false, &large, &largeInfo), VK_SUCCESS);
    // Every hole is flanked by live pieces, so the 512-byte piece goes past them at 2000 × 256 =
    // 512000.
    EXPECT_EQ(largeInfo.offset, 2000u * 256);
    // Pieces of the holes' size fill the holes, each exactly once, before anything else.
    std::set<VkDeviceSize> filled;
    for (size_t i = 0; i < allocations.size(); i += 2) {
        memory::AllocationInfo placed;
        ASSERT_EQ(own->allocateMemory(unit, create, true, false, &allocations[i], &placed), VK_SUCCESS);
        // Each placement must be one of the recorded holes. Equal sets after 1000 placements into
        // 1000 holes mean each hole is used exactly once.
        EXPECT_TRUE(holes.count(placed.offset)) << placed.offset;
        filled.insert(placed.offset);
    }
    EXPECT_EQ(filled, holes);
    EXPECT_EQ(own->statistics().blockCount, 1u);
    // A 200-byte piece with 256 alignment takes the free end's first aligned place.
    memory::Allocation* odd = nullptr;
    memory::AllocationInfo oddInfo;
    ASSERT_EQ(own->allocateMemory({200, 256, ~0u}, create, true, false, &odd, &oddInfo), VK_SUCCESS);
    // The free end starts at 512000 + 512 = 512512, which is already 256-aligned.
    EXPECT_EQ(oddInfo.offset, 2000u * 256 + 512);
    own->freeMemory(odd);
    own->freeMemory(large);
    for (auto* allocation : allocations) {
        own->freeMemory(allocation);
    }
    EXPECT_EQ(own->statistics().allocationCount, 0u);
    // Everything merged back: one allocation as large as the block fits again.
    memory::Allocation* whole = nullptr;
    memory::AllocationInfo wholeInfo;
    // 1 << 19 is 524288 bytes, more than the 512712 bytes that were used, and it is placed at
    // offset 0.
    ASSERT_EQ(own->allocateMemory({VkDeviceSize(1) << 19, 256, ~0u}, create, true, false, &whole, &wholeInfo),
              VK_SUCCESS);
    EXPECT_EQ(wholeInfo.offset, 0u);
    own->freeMemory(whole);
}

// Four synthetic memory types: device-local, host coherent, host coherent and cached, and
// device-local with host-visible. Each case gives the flags and the allowed type bits that must
// pick one index.
TEST(MemoryTypeSearch, PrefersTheRightKindOfMemory) {
    VkPhysicalDeviceMemoryProperties properties{};
    properties.memoryTypeCount = 4;
    properties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    properties.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    properties.memoryTypes[2].propertyFlags =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    properties.memoryTypes[3].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    struct Case {
        const char* what;
        uint32_t flags;
        VkMemoryPropertyFlags required;
        uint32_t typeBits;
        uint32_t expected;
    };
    using namespace memory::AllocationCreateFlag;
    // 0xF allows all four types. 0x6 allows only types 1 and 2, so device memory falls back to
    // type 1.
    const Case cases[] = {
        {"device memory", 0, 0, 0xF, 0},
        {"upload: host-visible, uncached", HOST_ACCESS_SEQUENTIAL_WRITE, 0, 0xF, 1},
        {"readback: cached", HOST_ACCESS_RANDOM, 0, 0xF, 2},
        {"device upload: required device-local and host-visible", HOST_ACCESS_SEQUENTIAL_WRITE,
         VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 0xF, 3},
        {"only what the resource allows", 0, 0, 0x6, 1},
    };
    for (const Case& c : cases) {
        AllocationCreateInfo info;
        info.usage = memory::MemoryUsage::AUTO;
        info.flags = c.flags;
        info.requiredFlags = c.required;
        // Starts as 99, so a search that never writes the index cannot pass by chance.
        uint32_t type = 99;
        EXPECT_EQ(Allocator::chooseMemoryType(properties, c.typeBits, info, &type), VK_SUCCESS) << c.what;
        EXPECT_EQ(type, c.expected) << c.what;
    }
    AllocationCreateInfo impossible;
    impossible.requiredFlags = VK_MEMORY_PROPERTY_PROTECTED_BIT;
    uint32_t type = 0;
    // No type has the protected bit, so the required flags cannot be met and the search reports an
    // error.
    EXPECT_EQ(Allocator::chooseMemoryType(properties, 0xF, impossible, &type), VK_ERROR_FEATURE_NOT_PRESENT);
}

}  // namespace
}  // namespace brevin::testing
