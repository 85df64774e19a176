// GPU memory sub-allocation for the Vulkan back end. Resources are placed inside large device
// memory blocks (respecting each resource's alignment and the device's bufferImageGranularity
// between linear and optimally tiled resources), so thousands of small buffers share a handful
// of vkAllocateMemory calls. A block's free space is indexed by size class (two levels, as in
// TLSF), so allocating and freeing take a few steps however fragmented the block is. Pools keep
// one class of resources in blocks of their own, with minimum and maximum block counts. Mapping is counted per allocation and per block. Every
// operation locks the allocator's mutex, so it may be called from any thread.
//
// Errors are returned as VkResult; callers print them as "vmaX failed with error code 0x%X.\n"
// lines after the function they stand for (vmaCreateBuffer, vmaMapMemory, ...).
#pragma once

#include <volk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace brevin::memory {

namespace AllocationCreateFlag {
enum : uint32_t {
    DEDICATED_MEMORY = 0x1,              // a device memory object of its own
    HOST_ACCESS_SEQUENTIAL_WRITE = 0x2,  // the host writes it front to back (upload)
    HOST_ACCESS_RANDOM = 0x4,            // the host reads it (readback)
};
}

enum class MemoryUsage : uint32_t {
    UNKNOWN = 0,  // only the required and preferred property flags count
    AUTO = 1,     // the host-access flags also steer the memory-type search
};

class Pool;
struct Allocation;

struct AllocationCreateInfo {
    uint32_t flags = 0;
    MemoryUsage usage = MemoryUsage::UNKNOWN;
    VkMemoryPropertyFlags requiredFlags = 0;
    VkMemoryPropertyFlags preferredFlags = 0;
    Pool* pool = nullptr;  // take the memory from this pool's blocks
};

struct AllocationInfo {
    uint32_t memoryType = 0;
    VkDeviceMemory deviceMemory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
};

struct AllocatorCreateInfo {
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkInstance instance = VK_NULL_HANDLE;
    uint32_t vulkanApiVersion = VK_API_VERSION_1_2;
    bool bufferDeviceAddress = false;  // every allocation may back buffers with device addresses
    VkDeviceSize preferredBlockSize = 0;  // 0: chosen from the heap sizes
    VkDeviceSize minBufferImageGranularity = 0;  // raises the device's granularity (tests, debugging)
    // Treat host-visible memory as not coherent, with at least this atom size (tests, debugging):
    // the flushes and invalidations non-coherent memory needs then run on any device.
    bool treatHostMemoryAsNonCoherent = false;
    VkDeviceSize minNonCoherentAtomSize = 0;
};

struct PoolCreateInfo {
    uint32_t memoryTypeIndex = 0;
    bool linearAlgorithm = false;  // allocate only after the last live allocation of a block
    VkDeviceSize blockSize = 0;    // 0: the allocator's block size for that memory type
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;    // 0: no limit
};

struct Statistics {
    uint32_t deviceMemoryCount = 0;  // live vkAllocateMemory objects (blocks and dedicated)
    uint32_t blockCount = 0;
    uint32_t dedicatedCount = 0;
    uint64_t allocationCount = 0;
    VkDeviceSize allocationBytes = 0;
    uint64_t flushCount = 0;       // vkFlushMappedMemoryRanges calls made for non-coherent memory
    uint64_t invalidateCount = 0;  // vkInvalidateMappedMemoryRanges calls
};

// The range of a memory object to flush or invalidate for `size` bytes at `offset` inside it:
// widened outwards to multiples of the atom size and cut at the memory's end, as Vulkan requires
// for non-coherent memory.
struct MappedRange {
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
};
MappedRange nonCoherentRange(VkDeviceSize offset, VkDeviceSize size, VkDeviceSize atomSize, VkDeviceSize memorySize);

struct PoolStatistics {
    uint32_t blockCount = 0;
    uint64_t allocationCount = 0;
};

class BlockList;

class Allocator {
public:
    static VkResult create(const AllocatorCreateInfo& info, std::unique_ptr<Allocator>& allocator);
    ~Allocator();

    const VkPhysicalDeviceMemoryProperties& memoryProperties() const { return memoryProperties_; }

    // The best memory type among typeBits for the settings; VK_ERROR_FEATURE_NOT_PRESENT when none
    // has the required properties.
    VkResult findMemoryTypeIndex(uint32_t memoryTypeBits, const AllocationCreateInfo& info,
                                 uint32_t* memoryTypeIndex) const;
    // The search itself, over any memory properties.
    static VkResult chooseMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t memoryTypeBits,
                                     const AllocationCreateInfo& info, uint32_t* memoryTypeIndex);

    VkResult createBuffer(const VkBufferCreateInfo& bufferInfo, const AllocationCreateInfo& info, VkBuffer* buffer,
                          Allocation** allocation, AllocationInfo* allocationInfo);
    VkResult createBufferWithAlignment(const VkBufferCreateInfo& bufferInfo, const AllocationCreateInfo& info,
                                       VkDeviceSize minAlignment, VkBuffer* buffer, Allocation** allocation,
                                       AllocationInfo* allocationInfo);
    VkResult createImage(const VkImageCreateInfo& imageInfo, const AllocationCreateInfo& info, VkImage* image,
                         Allocation** allocation, AllocationInfo* allocationInfo);
    void destroyBuffer(VkBuffer buffer, Allocation* allocation);
    void destroyImage(VkImage image, Allocation* allocation);

    // Raw memory for callers that bind it themselves. linearResource: buffers and linear images.
    VkResult allocateMemory(const VkMemoryRequirements& requirements, const AllocationCreateInfo& info,
                            bool linearResource, bool preferDedicated, Allocation** allocation,
                            AllocationInfo* allocationInfo);
    void freeMemory(Allocation* allocation);

    // Counted: the block is mapped once and unmapped when its last mapping is released.
    VkResult mapMemory(Allocation* allocation, void** data);
    void unmapMemory(Allocation* allocation);
    uint32_t mapCount(const Allocation* allocation) const;
    // Make host writes of [offset, offset + size) of a mapped allocation visible to the device, and
    // device writes visible to the host. Nothing to do for coherent memory; size VK_WHOLE_SIZE runs
    // to the allocation's end.
    VkResult flushAllocation(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size);
    VkResult invalidateAllocation(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size);
    bool isCoherent(const Allocation* allocation) const;

    VkResult createPool(const PoolCreateInfo& info, Pool** pool);
    void destroyPool(Pool* pool);

    Statistics statistics() const;
    PoolStatistics poolStatistics(const Pool* pool) const;
    VkDeviceSize blockSizeFor(uint32_t memoryType) const;
    VkDeviceSize bufferImageGranularity() const { return granularity_; }

private:
    friend class BlockList;
    Allocator() = default;
    VkResult allocateLocked(const VkMemoryRequirements& requirements, const AllocationCreateInfo& info,
                            bool linearResource, bool dedicated, Allocation** allocation);
    VkResult allocateDeviceMemory(uint32_t memoryType, VkDeviceSize size, VkDeviceMemory* memory);
    void freeDeviceMemory(VkDeviceMemory memory);
    static void fill(const Allocation* allocation, AllocationInfo* allocationInfo);

    VkDevice device_ = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memoryProperties_{};
    VkDeviceSize granularity_ = 1;
    VkDeviceSize nonCoherentAtomSize_ = 1;
    bool treatHostMemoryAsNonCoherent_ = false;
    uint64_t flushCount_ = 0;
    uint64_t invalidateCount_ = 0;
    // Flush or invalidate (by `flush`) one allocation range; mutex_ held.
    VkResult syncMappedLocked(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size, bool flush);
    VkDeviceSize preferredBlockSize_ = 0;
    bool bufferDeviceAddress_ = false;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<BlockList>> defaultLists_;  // one per memory type
    std::vector<Pool*> pools_;
    uint32_t deviceMemoryCount_ = 0;
    uint32_t dedicatedCount_ = 0;
    uint64_t allocationCount_ = 0;
    VkDeviceSize allocationBytes_ = 0;
};

}  // namespace brevin::memory
