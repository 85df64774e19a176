// Sub-allocation under fragmentation: allocating after every other one of 20,000 allocations was
// freed, against allocating the same pieces into fresh blocks. The goal is at most 3 times the
// fresh-block cost, however many gaps the block holds.
#include <benchmark/benchmark.h>
#include <brevin_vulkan.h>

#include <vector>

namespace {

using namespace brevin;

constexpr int Live = 20000;
constexpr int Batch = 1000;
constexpr VkDeviceSize Unit = 256;

struct Device {
    std::unique_ptr<RenderInterface> renderInterface = CreateVulkanInterface(nullptr);
    std::unique_ptr<RenderDevice> device = renderInterface ? renderInterface->createDevice("") : nullptr;

    std::unique_ptr<memory::Allocator> allocator() const {
        const auto* vk = static_cast<const VulkanDevice*>(device.get());
        memory::AllocatorCreateInfo info;
        info.physicalDevice = vk->physicalDevice;
        info.device = vk->handle;
        info.preferredBlockSize = 64ull << 20;
        std::unique_ptr<memory::Allocator> result;
        memory::Allocator::create(info, result);
        return result;
    }
};

Device& sharedDevice() {
    static Device device;
    return device;
}

memory::AllocationCreateInfo deviceMemory() {
    memory::AllocationCreateInfo create;
    create.usage = memory::MemoryUsage::AUTO;
    return create;
}

// The baseline: a batch of pieces into an allocator whose block is empty.
void BM_AllocateIntoFreshBlocks(benchmark::State& state) {
    Device& device = sharedDevice();
    if (!device.device) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    auto allocator = device.allocator();
    const VkMemoryRequirements piece{VkDeviceSize(state.range(0)), Unit, ~0u};
    const memory::AllocationCreateInfo create = deviceMemory();
    std::vector<memory::Allocation*> batch(Batch);
    // Keep the block alive between batches, so the baseline measures placement, not vkAllocateMemory.
    memory::Allocation* keeper = nullptr;
    allocator->allocateMemory({Unit, Unit, ~0u}, create, true, false, &keeper, nullptr);
    for (auto _ : state) {
        for (auto*& allocation : batch) {
            allocator->allocateMemory(piece, create, true, false, &allocation, nullptr);
        }
        state.PauseTiming();
        for (auto* allocation : batch) {
            allocator->freeMemory(allocation);
        }
        state.ResumeTiming();
    }
    allocator->freeMemory(keeper);
    state.SetItemsProcessed(state.iterations() * Batch);
}

// A block holding 20,000 pieces with every other one freed: 10,000 gaps of one piece each. A
// piece of the gaps' size fills gaps; a larger one must find room past all of them.
void BM_AllocateAfterFreeingEveryOtherOf20000(benchmark::State& state) {
    Device& device = sharedDevice();
    if (!device.device) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    auto allocator = device.allocator();
    const memory::AllocationCreateInfo create = deviceMemory();
    std::vector<memory::Allocation*> live(state.range(1));
    for (auto*& allocation : live) {
        allocator->allocateMemory({Unit, Unit, ~0u}, create, true, false, &allocation, nullptr);
    }
    for (size_t i = 0; i < live.size(); i += 2) {
        allocator->freeMemory(live[i]);
        live[i] = nullptr;
    }
    const VkMemoryRequirements piece{VkDeviceSize(state.range(0)), Unit, ~0u};
    std::vector<memory::Allocation*> batch(Batch);
    for (auto _ : state) {
        for (auto*& allocation : batch) {
            allocator->allocateMemory(piece, create, true, false, &allocation, nullptr);
        }
        state.PauseTiming();
        for (auto* allocation : batch) {
            allocator->freeMemory(allocation);
        }
        state.ResumeTiming();
    }
    for (auto* allocation : live) {
        allocator->freeMemory(allocation);
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}

BENCHMARK(BM_AllocateIntoFreshBlocks)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);
// The second argument is the number of pieces before every other one is freed: 20,000 is the
// case to meet; 200,000 shows how the cost grows with ten times the gaps.
BENCHMARK(BM_AllocateAfterFreeingEveryOtherOf20000)
    ->Args({256, Live})
    ->Args({512, Live})
    ->Args({512, 10 * Live})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
