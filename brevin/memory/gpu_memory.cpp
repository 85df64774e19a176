/*
 * Sub-allocates Vulkan device memory. For each memory type a BlockList keeps large VkDeviceMemory
 * blocks, each cut into address-ordered Chunks, and SizeClasses indexes the free chunks so a good
 * fit is found in a few bit scans. A Pool owns its own BlockList with its own block size,
 * block-count limits and optional end-only placement. Allocator picks a memory type by flag cost,
 * and sends large or flagged requests to a VkDeviceMemory of their own and the rest to a block
 * list. It creates and binds buffers and images, counts mappings per block or per dedicated
 * allocation, and rounds flushes and invalidations to the non-coherent atom. Public entry points
 * lock mutex_, and the Locked helpers expect it already held.
 */
#include "gpu_memory.h"

#include <algorithm>
#include <bit>

namespace brevin::memory {

namespace {

// Works for any alignment, not only powers of two, because it divides. With 0 or 1 the value is
// returned as is. Example: value 300 and alignment 256 give (300 + 255) / 256 * 256 = 512.
VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment) {
    if (alignment <= 1) {
        return value;
    }
    return (value + alignment - 1) / alignment * alignment;
}

// Two resources closer than bufferImageGranularity must not mix linear and optimal tiling on one
// "page" of that size.
bool onSamePage(VkDeviceSize lastByteOfFirst, VkDeviceSize firstByteOfSecond, VkDeviceSize granularity) {
    // Compares page indexes. Example: with granularity 1024, last byte 1023 is on page 0 and first
    // byte 1024 is on page 1, so the result is false. The granularity must not be 0, and callers
    // test that it is above 1 first.
    return (lastByteOfFirst / granularity) == (firstByteOfSecond / granularity);
}

}  // namespace

// One stretch of a block, free or holding one allocation. The chunks of a block tile it in
// address order; two free chunks are never neighbours (freeing merges them).
struct Chunk {
    // Byte offset from the start of the block's VkDeviceMemory.
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    // Address neighbours, null at the two ends of the block. Walking back from Block::tail reaches
    // every chunk, which the Block destructor relies on.
    Chunk* previousPhysical = nullptr;
    Chunk* nextPhysical = nullptr;
    // Set only while the chunk sits in a SizeClasses list, and cleared when it is removed.
    Chunk* previousFree = nullptr;  // in its size class's list, while free
    Chunk* nextFree = nullptr;
    bool free = true;
    // Written when the chunk is placed. fitInChunk reads it only from neighbours that are in use,
    // so the stale value a free chunk keeps is never read.
    bool linear = false;  // the resource it holds is a buffer or a linear image
};

// The free chunks of a block in segregated size classes (two-level, as in TLSF): a class is found
// from a size with two bit scans, so finding a chunk and freeing one (with its merges) take the
// same few steps however many gaps fragmentation leaves.
class SizeClasses {
public:
    // Sixteen subclasses per power of two. Level 0 holds sizes below 16, one size per class.
    // Levels 1 to 60 cover bit positions 4 to 63, which is where the count of 61 comes from.
    static constexpr uint32_t SecondLevelBits = 4;
    static constexpr uint32_t SecondLevels = 1u << SecondLevelBits;
    static constexpr uint32_t FirstLevels = 64 - SecondLevelBits + 1;

    // The class holding chunks of exactly this size.
    static void classOf(VkDeviceSize size, uint32_t& first, uint32_t& second) {
        // Example: size 100 has its top bit at position 6, so first = 6 - 4 + 1 = 3 and second =
        // (100 >> 2) & 15 = 9. Class (3,9) holds the sizes 100 to 103, and size 16 lands in class
        // (1,0).
        if (size < SecondLevels) {
            first = 0;
            second = static_cast<uint32_t>(size);
            return;
        }
        const uint32_t top = 63u - static_cast<uint32_t>(std::countl_zero(size));
        first = top - SecondLevelBits + 1;
        second = static_cast<uint32_t>(size >> (top - SecondLevelBits)) & (SecondLevels - 1);
    }

    // Pushes onto the head of the class list in constant time and sets the bitmap bits that
    // firstFrom scans.
    void insert(Chunk* chunk) {
        uint32_t first = 0, second = 0;
        classOf(chunk->size, first, second);
        Chunk*& head = heads_[first][second];
        chunk->previousFree = nullptr;
        chunk->nextFree = head;
        if (head != nullptr) {
            head->previousFree = chunk;
        }
        head = chunk;
        firstLevelMap_ |= uint64_t(1) << first;
        secondLevelMaps_[first] |= 1u << second;
    }

    // The class is worked out again from chunk->size, so a chunk must be removed before its size
    // changes. free, place and splitFront callers keep this order. The bitmap bits are cleared
    // only when the class list becomes empty.
    void remove(Chunk* chunk) {
        uint32_t first = 0, second = 0;
        classOf(chunk->size, first, second);
        if (chunk->previousFree != nullptr) {
            chunk->previousFree->nextFree = chunk->nextFree;
        } else {
            heads_[first][second] = chunk->nextFree;
        }
        if (chunk->nextFree != nullptr) {
            chunk->nextFree->previousFree = chunk->previousFree;
        }
        chunk->previousFree = chunk->nextFree = nullptr;
        if (heads_[first][second] == nullptr) {
            secondLevelMaps_[first] &= ~(1u << second);
            if (secondLevelMaps_[first] == 0) {
                firstLevelMap_ &= ~(uint64_t(1) << first);
            }
        }
    }

    // The head of the first non-empty class at or after (first, second), or null.
    Chunk* firstFrom(uint32_t& first, uint32_t& second) const {
        if (first >= FirstLevels) {
            return nullptr;
        }
        // Bits below `second` are masked off. A `second` of 16 or more leaves nothing at this
        // level and moves on to the next one.
        uint32_t seconds = second < SecondLevels ? secondLevelMaps_[first] & (~0u << second) : 0;
        if (seconds == 0) {
            // The test before the shift avoids shifting a 64-bit value by 64. Only valid levels
            // ever have their bit set, so `first` never goes out of range.
            const uint64_t firsts = first + 1 < 64 ? firstLevelMap_ & (~uint64_t(0) << (first + 1)) : 0;
            if (firsts == 0) {
                return nullptr;
            }
            // Reports the class it found back through first and second, so place can go on from
            // there after a miss.
            first = static_cast<uint32_t>(std::countr_zero(firsts));
            seconds = secondLevelMaps_[first];
        }
        second = static_cast<uint32_t>(std::countr_zero(seconds));
        return heads_[first][second];
    }

    // A free chunk of at least `size` bytes: the first of the smallest class whose every chunk is
    // that large. Null when there is none.
    Chunk* anyAtLeast(VkDeviceSize size) const {
        // Example: a request for 101 bytes has a step of 4 and is raised to 104, which is class
        // (3,10), holding 104 to 107. That skips class (3,9), which may hold a chunk of 100. A
        // request for 100 is raised to 103, still class (3,9), whose chunks are all at least 100.
        uint32_t first = 0, second = 0;
        if (size >= SecondLevels) {
            // Round up to the next class boundary, so that every chunk of the class found fits.
            const uint32_t top = 63u - static_cast<uint32_t>(std::countl_zero(size));
            const VkDeviceSize step = VkDeviceSize(1) << (top - SecondLevelBits);
            // A size so close to the top that rounding would wrap around returns null.
            if (size > ~VkDeviceSize(0) - step) {
                return nullptr;
            }
            size += step - 1;
        }
        classOf(size, first, second);
        return firstFrom(first, second);
    }

    bool empty() const { return firstLevelMap_ == 0; }

private:
    uint64_t firstLevelMap_ = 0;
    uint32_t secondLevelMaps_[FirstLevels] = {};
    Chunk* heads_[FirstLevels][SecondLevels] = {};
};

// One VkDeviceMemory of the list's block size. BlockList frees the memory, while the destructor
// deletes only the chunks. mapped is the single whole-block mapping that all its allocations share
// while mapCount is above 0. usedCount counts the chunks in use.
struct Block {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    uint32_t mapCount = 0;
    void* mapped = nullptr;
    Chunk* tail = nullptr;  // the chunk that ends the block
    uint64_t usedCount = 0;
    SizeClasses freeChunks;

    ~Block() {
        while (tail != nullptr) {
            Chunk* previous = tail->previousPhysical;
            delete tail;
            tail = previous;
        }
    }
};

// Block, list and chunk are set only for a sub-allocation. memory is either the block's memory
// object or a VkDeviceMemory of its own, and offset is relative to that memory (0 when dedicated).
// mapCount counts this allocation's open maps, and dedicatedMapped is used only when there is no
// block.
struct Allocation {
    Block* block = nullptr;  // null for a dedicated allocation
    BlockList* list = nullptr;
    Chunk* chunk = nullptr;  // its chunk of the block
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;
    uint32_t mapCount = 0;
    void* dedicatedMapped = nullptr;
};

class BlockList {
public:
    // All blocks are blockSize bytes of one memory type. minBlocks are kept at all times, a
    // maxBlocks of 0 sets no limit, and a linear list places only at the free end of a block.
    BlockList(Allocator* allocator, uint32_t memoryType, VkDeviceSize blockSize, uint32_t minBlocks,
              uint32_t maxBlocks, bool linear)
        : allocator_(allocator), memoryType_(memoryType), blockSize_(blockSize), minBlocks_(minBlocks),
          maxBlocks_(maxBlocks), linear_(linear) {}

    // Blocks still mapped are unmapped before their memory is freed, and the Block destructors
    // then delete the chunks.
    ~BlockList() {
        for (auto& block : blocks_) {
            if (block->mapCount > 0) {
                vkUnmapMemory(allocator_->device_, block->memory);
            }
            allocator_->freeDeviceMemory(block->memory);
        }
    }

    // Stops at the first failure; blocks already made stay in the list.
    VkResult createMinimumBlocks() {
        while (blocks_.size() < minBlocks_) {
            if (VkResult result = addBlock(); result != VK_SUCCESS) {
                return result;
            }
        }
        return VK_SUCCESS;
    }

    // A request larger than a block fails at once. Otherwise the first existing block, in creation
    // order, that can place it wins. Only when none can is a new block added, if the maximum
    // allows it.
    VkResult allocate(VkDeviceSize size, VkDeviceSize alignment, bool linearResource, Allocation* allocation) {
        if (size > blockSize_) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        for (auto& block : blocks_) {
            if (place(*block, size, alignment, linearResource, allocation)) {
                return VK_SUCCESS;
            }
        }
        if (maxBlocks_ != 0 && blocks_.size() >= maxBlocks_) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        if (VkResult result = addBlock(); result != VK_SUCCESS) {
            return result;
        }
        return place(*blocks_.back(), size, alignment, linearResource, allocation) ? VK_SUCCESS
                                                                                   : VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }

    // A null block or chunk, or a chunk already free, is ignored, so freeing the same Allocation
    // twice does nothing here.
    void free(Allocation* allocation) {
        Block* block = allocation->block;
        Chunk* chunk = allocation->chunk;
        if (block == nullptr || chunk == nullptr || chunk->free) {
            return;
        }
        chunk->free = true;
        --block->usedCount;
        // Merge with free neighbours, so that free chunks never touch.
        if (Chunk* next = chunk->nextPhysical; next != nullptr && next->free) {
            block->freeChunks.remove(next);
            absorbNext(*block, chunk);
        }
        if (Chunk* previous = chunk->previousPhysical; previous != nullptr && previous->free) {
            block->freeChunks.remove(previous);
            absorbNext(*block, previous);
            chunk = previous;
        }
        block->freeChunks.insert(chunk);
        // Runs after every free, so a block that has just emptied can be released at once.
        releaseEmptyBlocks();
    }

    uint32_t blockCount() const { return static_cast<uint32_t>(blocks_.size()); }
    // Sums the in-use chunks of every block.
    uint64_t allocationCount() const {
        uint64_t count = 0;
        for (const auto& block : blocks_) {
            count += block->usedCount;
        }
        return count;
    }
    uint32_t memoryType() const { return memoryType_; }

private:
    // The new block starts as one free chunk covering all of it from offset 0. On failure the
    // Block is deleted by its unique_ptr and never joins the list.
    VkResult addBlock() {
        auto block = std::make_unique<Block>();
        if (VkResult result = allocator_->allocateDeviceMemory(memoryType_, blockSize_, &block->memory);
            result != VK_SUCCESS) {
            return result;
        }
        block->size = blockSize_;
        auto* whole = new Chunk;
        whole->size = blockSize_;
        block->tail = whole;
        block->freeChunks.insert(whole);
        blocks_.push_back(std::move(block));
        return VK_SUCCESS;
    }

    // `chunk` takes over the chunk after it (which must be out of the free lists).
    static void absorbNext(Block& block, Chunk* chunk) {
        Chunk* next = chunk->nextPhysical;
        chunk->size += next->size;
        chunk->nextPhysical = next->nextPhysical;
        if (next->nextPhysical != nullptr) {
            next->nextPhysical->previousPhysical = chunk;
        } else {
            block.tail = chunk;
        }
        delete next;
    }

    // Cuts `size` bytes off the front of `chunk` into a new chunk before it; returns the new one.
    static Chunk* splitFront(Block& block, Chunk* chunk, VkDeviceSize size) {
        auto* front = new Chunk;
        front->offset = chunk->offset;
        front->size = size;
        front->previousPhysical = chunk->previousPhysical;
        front->nextPhysical = chunk;
        if (chunk->previousPhysical != nullptr) {
            chunk->previousPhysical->nextPhysical = front;
        }
        chunk->previousPhysical = front;
        chunk->offset += size;
        chunk->size -= size;
        return front;
    }

    // Keeps one empty block beyond the minimum so that a steady alloc/free pattern does not
    // allocate and free device memory every time.
    void releaseEmptyBlocks() {
        // The first empty block in vector order is kept. A later empty block is freed only while
        // the list holds more than its minimum and the block has no open map.
        bool keptOne = false;
        for (size_t i = 0; i < blocks_.size();) {
            Block& block = *blocks_[i];
            if (block.usedCount == 0) {
                if (!keptOne) {
                    keptOne = true;
                } else if (blocks_.size() > minBlocks_ && block.mapCount == 0) {
                    allocator_->freeDeviceMemory(block.memory);
                    // `continue` skips the increment, because the erase has moved the next block
                    // to index i.
                    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
            }
            ++i;
        }
    }

    // Where a resource would start inside the free chunk, or false when it does not fit there
    // (alignment, and the granularity page it must not share with a neighbour of the other
    // tiling; a free chunk's neighbours are always in use).
    bool fitInChunk(const Chunk& chunk, VkDeviceSize size, VkDeviceSize alignment, bool linearResource,
                    VkDeviceSize* placedStart) const {
        // Example: granularity 1024, with a previous chunk of the other tiling whose last byte is
        // 999 and this chunk starting at 1000. Alignment 16 gives a start of 1008, on the same
        // page 0, so the start is moved to 1024. Alignment 256 already gives 1024.
        const VkDeviceSize granularity = allocator_->granularity_;
        VkDeviceSize start = alignUp(chunk.offset, alignment);
        const Chunk* previous = chunk.previousPhysical;
        if (granularity > 1 && previous != nullptr && previous->linear != linearResource &&
            onSamePage(previous->offset + previous->size - 1, start, granularity)) {
            start = alignUp(start, granularity);
        }
        const VkDeviceSize chunkEnd = chunk.offset + chunk.size;
        // start < chunk.offset catches a start that wrapped around while being aligned.
        if (start < chunk.offset || start + size > chunkEnd) {
            return false;
        }
        const Chunk* next = chunk.nextPhysical;
        // A clash with the next neighbour cannot be cured by moving the start forward, so the
        // chunk is rejected instead.
        if (granularity > 1 && next != nullptr && next->linear != linearResource &&
            onSamePage(start + size - 1, next->offset, granularity)) {
            return false;
        }
        *placedStart = start;
        return true;
    }

    bool place(Block& block, VkDeviceSize size, VkDeviceSize alignment, bool linearResource,
               Allocation* allocation) {
        if (block.freeChunks.empty()) {
            return false;
        }
        VkDeviceSize start = 0;
        Chunk* chosen = nullptr;
        // Because no free chunk sits between allocations, the block fills from front to back until
        // the allocations near its end are freed and the tail grows back.
        if (linear_) {
            // Only the free chunk at the end of the block, past the last live allocation.
            if (block.tail->free && fitInChunk(*block.tail, size, alignment, linearResource, &start)) {
                chosen = block.tail;
            }
        } else {
            // Good fit: the chunks of the smallest classes that may hold `size` come first. Padding
            // for alignment or granularity can make them too small, so after a few tries the search
            // goes to a class whose every chunk fits even with the largest padding.
            uint32_t first = 0, second = 0;
            // The search starts at the exact class of `size`, which may also hold slightly smaller
            // chunks. For a 102-byte request, class (3,9) may hold a 100-byte chunk, and
            // fitInChunk rejects it.
            SizeClasses::classOf(size, first, second);
            uint32_t tries = 0;
            // tries counts only rejected candidates, so at most 8 fitInChunk calls are made before
            // the fallback.
            for (Chunk* candidate = block.freeChunks.firstFrom(first, second); candidate != nullptr && tries < 8;) {
                if (fitInChunk(*candidate, size, alignment, linearResource, &start)) {
                    chosen = candidate;
                    break;
                }
                ++tries;
                if (candidate->nextFree != nullptr) {
                    candidate = candidate->nextFree;
                } else if (++second < SizeClasses::SecondLevels) {
                    candidate = block.freeChunks.firstFrom(first, second);
                } else {
                    ++first;
                    second = 0;
                    candidate = block.freeChunks.firstFrom(first, second);
                }
            }
            if (chosen == nullptr) {
                const VkDeviceSize granularity = allocator_->granularity_;
                const VkDeviceSize padding =
                    (alignment > 1 ? alignment - 1 : 0) + (granularity > 1 ? 2 * granularity : 0);
                Chunk* roomy = block.freeChunks.anyAtLeast(size + padding);
                if (roomy != nullptr && fitInChunk(*roomy, size, alignment, linearResource, &start)) {
                    chosen = roomy;
                }
            }
        }
        if (chosen == nullptr) {
            return false;
        }
        block.freeChunks.remove(chosen);
        // Padding in front stays free as a chunk of its own; what is left behind too.
        if (start > chosen->offset) {
            // The padding chunk lies between the in-use previous neighbour and the new allocation,
            // so free chunks still never touch.
            block.freeChunks.insert(splitFront(block, chosen, start - chosen->offset));
        }
        // Example: a chosen chunk at 0 of size 4096, with start 256 and size 1000, ends up as free
        // 0..256, used 256..1256 and free 1256..4096, and the last piece keeps the original Chunk.
        if (chosen->size > size) {
            Chunk* used = splitFront(block, chosen, size);
            block.freeChunks.insert(chosen);
            chosen = used;
        }
        chosen->free = false;
        chosen->linear = linearResource;
        ++block.usedCount;
        allocation->block = &block;
        allocation->list = this;
        allocation->chunk = chosen;
        allocation->memory = block.memory;
        // After the splits, start is the used chunk's offset.
        allocation->offset = start;
        allocation->size = size;
        allocation->memoryType = memoryType_;
        return true;
    }

    Allocator* allocator_;
    uint32_t memoryType_;
    VkDeviceSize blockSize_;
    uint32_t minBlocks_;
    uint32_t maxBlocks_;
    bool linear_;
    std::vector<std::unique_ptr<Block>> blocks_;
};

// Owns one BlockList. Deleting the pool runs its destructor, which frees the pool's blocks.
class Pool {
public:
    std::unique_ptr<BlockList> list;
};

VkResult Allocator::create(const AllocatorCreateInfo& info, std::unique_ptr<Allocator>& allocator) {
    std::unique_ptr<Allocator> result(new Allocator());
    result->device_ = info.device;
    result->bufferDeviceAddress_ = info.bufferDeviceAddress;
    vkGetPhysicalDeviceMemoryProperties(info.physicalDevice, &result->memoryProperties_);
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(info.physicalDevice, &properties);
    // Taking the largest of 1, the device limit and the caller's minimum means the settings can
    // only raise these values, and they are never 0 when later divided by.
    result->granularity_ = std::max<VkDeviceSize>(
        {1, properties.limits.bufferImageGranularity, info.minBufferImageGranularity});
    result->nonCoherentAtomSize_ =
        std::max<VkDeviceSize>({1, properties.limits.nonCoherentAtomSize, info.minNonCoherentAtomSize});
    result->treatHostMemoryAsNonCoherent_ = info.treatHostMemoryAsNonCoherent;
    result->preferredBlockSize_ = info.preferredBlockSize;
    // One default list per memory type, with no minimum, no limit and good-fit placement. No block
    // is made until the first allocation needs one.
    for (uint32_t type = 0; type < result->memoryProperties_.memoryTypeCount; ++type) {
        result->defaultLists_.push_back(
            std::make_unique<BlockList>(result.get(), type, result->blockSizeFor(type), 0, 0, false));
    }
    allocator = std::move(result);
    return VK_SUCCESS;
}

Allocator::~Allocator() {
    // Frees the default lists' blocks explicitly in the destructor body, through freeDeviceMemory,
    // while every member of this allocator is still alive.
    defaultLists_.clear();
}

VkDeviceSize Allocator::blockSizeFor(uint32_t memoryType) const {
    // A non-zero preferred size applies to every memory type alike.
    if (preferredBlockSize_ != 0) {
        return preferredBlockSize_;
    }
    const uint32_t heap = memoryProperties_.memoryTypes[memoryType].heapIndex;
    const VkDeviceSize heapSize = memoryProperties_.memoryHeaps[heap].size;
    // Small heaps (such as a 256 MiB host-visible window into video memory) get an eighth each.
    constexpr VkDeviceSize largeBlock = 64ull << 20;
    if (heapSize <= (1ull << 30)) {
        // Example: a 256 MiB heap gives 32 MiB blocks. A 4 MiB heap would give 512 KiB, which the
        // 1 MiB floor raises to 1 MiB.
        return alignUp(std::max<VkDeviceSize>(heapSize / 8, 1ull << 20), 32);
    }
    return largeBlock;
}

VkResult Allocator::findMemoryTypeIndex(uint32_t memoryTypeBits, const AllocationCreateInfo& info,
                                        uint32_t* memoryTypeIndex) const {
    return chooseMemoryType(memoryProperties_, memoryTypeBits, info, memoryTypeIndex);
}

VkResult Allocator::chooseMemoryType(const VkPhysicalDeviceMemoryProperties& memoryProperties,
                                     uint32_t memoryTypeBits, const AllocationCreateInfo& info,
                                     uint32_t* memoryTypeIndex) {
    VkMemoryPropertyFlags required = info.requiredFlags;
    VkMemoryPropertyFlags preferred = info.preferredFlags;
    VkMemoryPropertyFlags notPreferred = 0;
    // Only AUTO usage adds flags. Any other usage relies on the caller's required and preferred
    // flags alone.
    if (info.usage == MemoryUsage::AUTO) {
        const bool sequentialWrite = info.flags & AllocationCreateFlag::HOST_ACCESS_SEQUENTIAL_WRITE;
        const bool random = info.flags & AllocationCreateFlag::HOST_ACCESS_RANDOM;
        if (sequentialWrite || random) {
            required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
            if (random) {
                preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
            } else if (!(required & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) {
                notPreferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
            }
        } else {
            preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
            notPreferred |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        }
    }
    uint32_t bestCost = UINT32_MAX;
    uint32_t best = UINT32_MAX;
    for (uint32_t type = 0; type < memoryProperties.memoryTypeCount; ++type) {
        if (!(memoryTypeBits & (1u << type))) {
            continue;
        }
        const VkMemoryPropertyFlags flags = memoryProperties.memoryTypes[type].propertyFlags;
        if ((flags & required) != required) {
            continue;
        }
        // Cost counts the preferred bits a type lacks plus the unwanted bits it has. Example: for
        // sequential writes, a HOST_VISIBLE|HOST_COHERENT type costs 0 and a
        // HOST_VISIBLE|HOST_CACHED type costs 1. A tie keeps the lower index, because the test is
        // a strict less-than.
        const uint32_t cost = std::popcount(preferred & ~flags) + std::popcount(notPreferred & flags);
        if (cost < bestCost) {
            bestCost = cost;
            best = type;
        }
    }
    if (best == UINT32_MAX) {
        // Returned when no type in memoryTypeBits has all the required bits.
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    *memoryTypeIndex = best;
    return VK_SUCCESS;
}

VkResult Allocator::allocateDeviceMemory(uint32_t memoryType, VkDeviceSize size, VkDeviceMemory* memory) {
    VkMemoryAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocateInfo.allocationSize = size;
    allocateInfo.memoryTypeIndex = memoryType;
    VkMemoryAllocateFlagsInfo flagsInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    // flagsInfo is chained only when device addresses are enabled, and it lives on the stack just
    // for this call.
    if (bufferDeviceAddress_) {
        flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        allocateInfo.pNext = &flagsInfo;
    }
    VkResult result = vkAllocateMemory(device_, &allocateInfo, nullptr, memory);
    if (result == VK_SUCCESS) {
        // Only successful allocations are counted, which keeps the decrement in freeDeviceMemory
        // balanced.
        ++deviceMemoryCount_;
    }
    return result;
}

void Allocator::freeDeviceMemory(VkDeviceMemory memory) {
    vkFreeMemory(device_, memory, nullptr);
    --deviceMemoryCount_;
}

VkResult Allocator::allocateLocked(const VkMemoryRequirements& requirements, const AllocationCreateInfo& info,
                                   bool linearResource, bool dedicated, Allocation** allocation) {
    // The unique_ptr deletes the Allocation on every early return. It is released to the caller
    // only on success.
    auto result = std::make_unique<Allocation>();
    if (info.pool != nullptr) {
        BlockList& list = *info.pool->list;
        // A pool's memory type must be one the resource accepts. A pool never makes a dedicated
        // allocation.
        if (!(requirements.memoryTypeBits & (1u << list.memoryType()))) {
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
        if (VkResult status = list.allocate(requirements.size, requirements.alignment, linearResource, result.get());
            status != VK_SUCCESS) {
            return status;
        }
    } else {
        uint32_t memoryType = 0;
        if (VkResult status = findMemoryTypeIndex(requirements.memoryTypeBits, info, &memoryType);
            status != VK_SUCCESS) {
            return status;
        }
        BlockList& list = *defaultLists_[memoryType];
        // Resources of more than half a block get their own memory: they would waste most of a block.
        if (!dedicated && requirements.size > blockSizeFor(memoryType) / 2) {
            dedicated = true;
        }
        if (dedicated) {
            if (VkResult status = allocateDeviceMemory(memoryType, requirements.size, &result->memory);
                status != VK_SUCCESS) {
                return status;
            }
            result->size = requirements.size;
            result->memoryType = memoryType;
            ++dedicatedCount_;
        } else if (VkResult status =
                       list.allocate(requirements.size, requirements.alignment, linearResource, result.get());
                   status != VK_SUCCESS) {
            return status;
        }
    }
    // The counters change only after success, so a failed request leaves the statistics as they
    // were.
    ++allocationCount_;
    allocationBytes_ += result->size;
    *allocation = result.release();
    return VK_SUCCESS;
}

void Allocator::fill(const Allocation* allocation, AllocationInfo* allocationInfo) {
    // A null info pointer is allowed and simply gets nothing written.
    if (allocationInfo == nullptr) {
        return;
    }
    allocationInfo->memoryType = allocation->memoryType;
    allocationInfo->deviceMemory = allocation->memory;
    allocationInfo->offset = allocation->offset;
    allocationInfo->size = allocation->size;
}

VkResult Allocator::allocateMemory(const VkMemoryRequirements& requirements, const AllocationCreateInfo& info,
                                   bool linearResource, bool preferDedicated, Allocation** allocation,
                                   AllocationInfo* allocationInfo) {
    std::lock_guard lock(mutex_);
    const bool dedicated = preferDedicated || (info.flags & AllocationCreateFlag::DEDICATED_MEMORY);
    // A dedicated request is dropped for pool allocations, which always come from the pool's
    // blocks. The lock covers the whole allocation.
    VkResult result = allocateLocked(requirements, info, linearResource, dedicated && info.pool == nullptr, allocation);
    if (result == VK_SUCCESS) {
        fill(*allocation, allocationInfo);
    }
    return result;
}

void Allocator::freeMemory(Allocation* allocation) {
    if (allocation == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    --allocationCount_;
    allocationBytes_ -= allocation->size;
    if (allocation->block != nullptr) {
        // A mapping left open is released with the allocation.
        if (allocation->mapCount > 0) {
            allocation->block->mapCount -= allocation->mapCount;
            if (allocation->block->mapCount == 0) {
                vkUnmapMemory(device_, allocation->block->memory);
                allocation->block->mapped = nullptr;
            }
        }
        allocation->list->free(allocation);
    } else {
        if (allocation->mapCount > 0) {
            vkUnmapMemory(device_, allocation->memory);
        }
        // A dedicated allocation gives back its VkDeviceMemory at once.
        freeDeviceMemory(allocation->memory);
        --dedicatedCount_;
    }
    delete allocation;
}

VkResult Allocator::createBuffer(const VkBufferCreateInfo& bufferInfo, const AllocationCreateInfo& info,
                                 VkBuffer* buffer, Allocation** allocation, AllocationInfo* allocationInfo) {
    return createBufferWithAlignment(bufferInfo, info, 1, buffer, allocation, allocationInfo);
}

VkResult Allocator::createBufferWithAlignment(const VkBufferCreateInfo& bufferInfo, const AllocationCreateInfo& info,
                                              VkDeviceSize minAlignment, VkBuffer* buffer, Allocation** allocation,
                                              AllocationInfo* allocationInfo) {
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    // A zero size is rejected before any Vulkan object is made, and both outputs stay null.
    if (bufferInfo.size == 0) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    VkResult result = vkCreateBuffer(device_, &bufferInfo, nullptr, buffer);
    if (result != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        return result;
    }
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device_, *buffer, &requirements);
    // Buffers are always placed as linear resources, with the alignment raised to at least
    // minAlignment.
    requirements.alignment = std::max(requirements.alignment, std::max<VkDeviceSize>(minAlignment, 1));
    result = allocateMemory(requirements, info, true, false, allocation, allocationInfo);
    if (result == VK_SUCCESS) {
        // Binding uses the block's memory object, which another thread may be mapping: Vulkan
        // wants such uses of one VkDeviceMemory serialised.
        std::unique_lock lock(mutex_);
        result = vkBindBufferMemory(device_, *buffer, (*allocation)->memory, (*allocation)->offset);
        // The lock is dropped before freeMemory, which locks mutex_ itself.
        lock.unlock();
        if (result != VK_SUCCESS) {
            freeMemory(*allocation);
            *allocation = nullptr;
        }
    }
    // On any failure the buffer is destroyed, so the caller gets null handles and nothing to clean
    // up.
    if (result != VK_SUCCESS) {
        vkDestroyBuffer(device_, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
    }
    return result;
}

VkResult Allocator::createImage(const VkImageCreateInfo& imageInfo, const AllocationCreateInfo& info, VkImage* image,
                                Allocation** allocation, AllocationInfo* allocationInfo) {
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    // Any zero extent, mip count or layer count is rejected before vkCreateImage.
    if (imageInfo.extent.width == 0 || imageInfo.extent.height == 0 || imageInfo.extent.depth == 0 ||
        imageInfo.mipLevels == 0 || imageInfo.arrayLayers == 0) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    VkResult result = vkCreateImage(device_, &imageInfo, nullptr, image);
    if (result != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return result;
    }
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device_, *image, &requirements);
    // Only LINEAR-tiled images count as linear. Optimal images are kept a granularity page away
    // from buffers and linear images.
    const bool linear = imageInfo.tiling == VK_IMAGE_TILING_LINEAR;
    result = allocateMemory(requirements, info, linear, false, allocation, allocationInfo);
    if (result == VK_SUCCESS) {
        std::unique_lock lock(mutex_);
        result = vkBindImageMemory(device_, *image, (*allocation)->memory, (*allocation)->offset);
        lock.unlock();
        if (result != VK_SUCCESS) {
            freeMemory(*allocation);
            *allocation = nullptr;
        }
    }
    if (result != VK_SUCCESS) {
        vkDestroyImage(device_, *image, nullptr);
        *image = VK_NULL_HANDLE;
    }
    return result;
}

void Allocator::destroyBuffer(VkBuffer buffer, Allocation* allocation) {
    // The resource is destroyed before its memory is freed. A null handle is skipped, and a null
    // allocation makes freeMemory do nothing.
    if (buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(device_, buffer, nullptr);
    }
    freeMemory(allocation);
}

void Allocator::destroyImage(VkImage image, Allocation* allocation) {
    if (image != VK_NULL_HANDLE) {
        vkDestroyImage(device_, image, nullptr);
    }
    freeMemory(allocation);
}

VkResult Allocator::mapMemory(Allocation* allocation, void** data) {
    *data = nullptr;
    std::lock_guard lock(mutex_);
    // Memory that is not host-visible cannot be mapped and returns VK_ERROR_MEMORY_MAP_FAILED with
    // *data null.
    if (!(memoryProperties_.memoryTypes[allocation->memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    if (allocation->block != nullptr) {
        Block& block = *allocation->block;
        // A block is mapped once, whole, and shared. Example: an allocation at offset 4096 in a
        // block mapped at P gets P + 4096. Every successful map must be matched by unmapMemory, or
        // it is released by freeMemory.
        if (block.mapCount == 0) {
            if (VkResult result = vkMapMemory(device_, block.memory, 0, VK_WHOLE_SIZE, 0, &block.mapped);
                result != VK_SUCCESS) {
                return result;
            }
        }
        ++block.mapCount;
        ++allocation->mapCount;
        *data = static_cast<uint8_t*>(block.mapped) + allocation->offset;
        return VK_SUCCESS;
    }
    // A dedicated allocation is mapped on its first map and later calls reuse that pointer.
    if (allocation->mapCount == 0) {
        if (VkResult result = vkMapMemory(device_, allocation->memory, 0, VK_WHOLE_SIZE, 0, &allocation->dedicatedMapped);
            result != VK_SUCCESS) {
            return result;
        }
    }
    ++allocation->mapCount;
    *data = allocation->dedicatedMapped;
    return VK_SUCCESS;
}

void Allocator::unmapMemory(Allocation* allocation) {
    std::lock_guard lock(mutex_);
    if (allocation->mapCount == 0) {
        return;  // unbalanced unmap: nothing is mapped
    }
    --allocation->mapCount;
    if (allocation->block != nullptr) {
        Block& block = *allocation->block;
        // The block stays mapped until the last open map of any of its allocations is closed.
        if (--block.mapCount == 0) {
            vkUnmapMemory(device_, block.memory);
            block.mapped = nullptr;
        }
    } else if (allocation->mapCount == 0) {
        vkUnmapMemory(device_, allocation->memory);
        allocation->dedicatedMapped = nullptr;
    }
}

// Rounds the start down and the end up to the atom, and clamps both to the memory size. Example:
// atom 64, offset 100, size 10 gives 64..128. For offset 4090, size 6 and memory size 4096 it
// gives 4032..4096.
MappedRange nonCoherentRange(VkDeviceSize offset, VkDeviceSize size, VkDeviceSize atomSize, VkDeviceSize memorySize) {
    const VkDeviceSize atom = std::max<VkDeviceSize>(atomSize, 1);
    MappedRange range;
    range.offset = std::min(offset / atom * atom, memorySize);
    const VkDeviceSize end = std::min(alignUp(std::min(offset + size, memorySize), atom), memorySize);
    range.size = end > range.offset ? end - range.offset : 0;
    return range;
}

bool Allocator::isCoherent(const Allocation* allocation) const {
    const VkMemoryPropertyFlags flags = memoryProperties_.memoryTypes[allocation->memoryType].propertyFlags;
    if (!(flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
        // Memory that is neither host-visible nor mapped needs no flush. The treat-as-non-coherent
        // setting forces flushes even on coherent types.
        return true;  // never mapped: nothing to make visible
    }
    return !treatHostMemoryAsNonCoherent_ && (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
}

VkResult Allocator::syncMappedLocked(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size, bool flush) {
    // Unmapped memory has nothing to flush (and Vulkan forbids the call on it).
    if (isCoherent(allocation) || allocation->mapCount == 0 || offset >= allocation->size) {
        return VK_SUCCESS;
    }
    // The offset is relative to the allocation, and the size is clamped to what is left of it, so
    // a size of VK_WHOLE_SIZE covers the rest.
    const VkDeviceSize bytes = std::min(size, allocation->size - offset);
    if (bytes == 0) {
        return VK_SUCCESS;
    }
    const VkDeviceSize memorySize = allocation->block != nullptr ? allocation->block->size : allocation->size;
    // Converts to an offset in the memory object. Example: with an allocation at 1000, offset 10,
    // size 20 and atom 256, the range becomes 768..1280, which is 512 bytes.
    const MappedRange range = nonCoherentRange(allocation->offset + offset, bytes, nonCoherentAtomSize_, memorySize);
    VkMappedMemoryRange mapped{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    mapped.memory = allocation->memory;
    mapped.offset = range.offset;
    mapped.size = range.size;
    if (flush) {
        // The counters record each Vulkan call actually made, not each request.
        ++flushCount_;
        return vkFlushMappedMemoryRanges(device_, 1, &mapped);
    }
    ++invalidateCount_;
    return vkInvalidateMappedMemoryRanges(device_, 1, &mapped);
}

VkResult Allocator::flushAllocation(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size) {
    std::lock_guard lock(mutex_);
    return syncMappedLocked(allocation, offset, size, true);
}

VkResult Allocator::invalidateAllocation(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size) {
    std::lock_guard lock(mutex_);
    return syncMappedLocked(allocation, offset, size, false);
}

// The allocation's own open maps, not the block's total.
uint32_t Allocator::mapCount(const Allocation* allocation) const {
    std::lock_guard lock(mutex_);
    return allocation->mapCount;
}

VkResult Allocator::createPool(const PoolCreateInfo& info, Pool** pool) {
    *pool = nullptr;
    // Checked before locking: the memory type must exist, and a non-zero maximum must not be below
    // the minimum.
    if (info.memoryTypeIndex >= memoryProperties_.memoryTypeCount ||
        (info.maxBlockCount != 0 && info.minBlockCount > info.maxBlockCount)) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    std::lock_guard lock(mutex_);
    auto result = std::make_unique<Pool>();
    const VkDeviceSize blockSize = info.blockSize != 0 ? info.blockSize : blockSizeFor(info.memoryTypeIndex);
    result->list = std::make_unique<BlockList>(this, info.memoryTypeIndex, blockSize, info.minBlockCount,
                                               info.maxBlockCount, info.linearAlgorithm);
    // On failure the unique_ptr deletes the pool, and its BlockList frees any blocks already made.
    if (VkResult status = result->list->createMinimumBlocks(); status != VK_SUCCESS) {
        return status;
    }
    // The allocator keeps a raw pointer to the pool, while the caller owns it and must hand it
    // back to destroyPool.
    pools_.push_back(result.get());
    *pool = result.release();
    return VK_SUCCESS;
}

void Allocator::destroyPool(Pool* pool) {
    if (pool == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Removes the pool from the registry, then deletes it, which frees all of its blocks.
    pools_.erase(std::remove(pools_.begin(), pools_.end(), pool), pools_.end());
    delete pool;
}

Statistics Allocator::statistics() const {
    std::lock_guard lock(mutex_);
    Statistics stats;
    stats.deviceMemoryCount = deviceMemoryCount_;
    stats.dedicatedCount = dedicatedCount_;
    // Every VkDeviceMemory that is not dedicated is a block, whether it belongs to a default list
    // or a pool.
    stats.blockCount = deviceMemoryCount_ - dedicatedCount_;
    stats.allocationCount = allocationCount_;
    stats.allocationBytes = allocationBytes_;
    stats.flushCount = flushCount_;
    stats.invalidateCount = invalidateCount_;
    return stats;
}

PoolStatistics Allocator::poolStatistics(const Pool* pool) const {
    std::lock_guard lock(mutex_);
    // The pool's current block count and the live allocations across its blocks.
    return {pool->list->blockCount(), pool->list->allocationCount()};
}

}  // namespace brevin::memory
