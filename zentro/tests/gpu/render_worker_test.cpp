/*
 * Tests of RenderWorker and RenderWorkerExecution, in two kinds. In the first kind, a logging
 * device wraps the real device and hands out a queue, a list and a fence that write their
 * creation, release, begin, end, submission and waits into a shared Log, so each test compares the
 * whole event sequence with an expected one. In the second kind, the real device runs each test: a
 * copy pair is an upload buffer holding one word and a read-back buffer holding its complement,
 * and the copy is recorded into a worker's list inside an execution scope. The read-back is
 * checked after the scope ends, so a copy that had not finished by then shows up as wrong words.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gpu_test_support.h"

namespace Zentro {
namespace {

using testing::GpuTest;
using testing::RefusingDevice;

// ---- A device whose queue, list and fence only write what happens to them into a log, so the
// order of creation, submission and release can be read back.

struct Log {
    // Events keep the order of their add calls; tests compare the whole vector for equality, so an
    // extra, missing or reordered event fails.
    std::vector<std::string> events;
    void add(std::string event) { events.push_back(std::move(event)); }
};

// Logs only its construction and destruction, so the log shows when a worker makes and drops its
// fence; it holds no GPU state of its own.
class LoggingFence : public brevin::RenderCommandFence {
public:
    explicit LoggingFence(Log* log) : log(log) { log->add("create fence"); }
    ~LoggingFence() override { log->add("release fence"); }

private:
    Log* log;
};

// Only begin, end and barriers write to the log; every other override does nothing, so a test's
// recording is seen only through a barrier call.
class LoggingList : public brevin::RenderCommandList {
public:
    explicit LoggingList(Log* log) : log(log) { log->add("create list"); }
    ~LoggingList() override { log->add("release list"); }
    void begin() override { log->add("begin"); }
    void end() override { log->add("end"); }
    // Logs "record" whatever the arguments, so a barrier call with zero barriers is enough to mark
    // recording between "begin" and the scope's end.
    void barriers(uint32_t, const brevin::RenderBufferBarrier*, uint32_t, const brevin::RenderTextureBarrier*, uint32_t) override { log->add("record"); }
    void dispatch(uint32_t, uint32_t, uint32_t) override {}
    void traceRays(uint32_t, uint32_t, uint32_t, brevin::RenderBufferReference, const brevin::RenderShaderBindingGroupsInfo&) override {}
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override {}
    void setPipeline(const brevin::RenderPipeline*) override {}
    void setComputePipelineLayout(const brevin::RenderPipelineLayout*) override {}
    void setComputePushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setComputeDescriptorSet(brevin::RenderDescriptorSet*, uint32_t) override {}
    void setGraphicsPipelineLayout(const brevin::RenderPipelineLayout*) override {}
    void setGraphicsPushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setGraphicsDescriptorSet(brevin::RenderDescriptorSet*, uint32_t) override {}
    void setGraphicsRootDescriptor(brevin::RenderBufferReference, uint32_t) override {}
    void setRaytracingPipelineLayout(const brevin::RenderPipelineLayout*) override {}
    void setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setRaytracingDescriptorSet(brevin::RenderDescriptorSet*, uint32_t) override {}
    void setIndexBuffer(const brevin::RenderIndexBufferView*) override {}
    void setVertexBuffers(uint32_t, const brevin::RenderVertexBufferView*, uint32_t, const brevin::RenderInputSlot*) override {}
    void setViewports(const brevin::RenderViewport*, uint32_t) override {}
    void setScissors(const brevin::RenderRect*, uint32_t) override {}
    void setFramebuffer(const brevin::RenderFramebuffer*) override {}
    void setDepthBias(float, float, float) override {}
    void clearColor(uint32_t, brevin::RenderColor, const brevin::RenderRect*, uint32_t) override {}
    void clearDepthStencil(bool, bool, float, uint32_t, const brevin::RenderRect*, uint32_t) override {}
    void copyBufferRegion(brevin::RenderBufferReference, brevin::RenderBufferReference, uint64_t) override {}
    void copyTextureRegion(const brevin::RenderTextureCopyLocation&, const brevin::RenderTextureCopyLocation&, uint32_t, uint32_t, uint32_t, const brevin::RenderBox*) override {}
    void copyBuffer(const brevin::RenderBuffer*, const brevin::RenderBuffer*) override {}
    void copyTexture(const brevin::RenderTexture*, const brevin::RenderTexture*) override {}
    void resolveTexture(const brevin::RenderTexture*, const brevin::RenderTexture*) override {}
    void resolveTextureRegion(const brevin::RenderTexture*, uint32_t, uint32_t, const brevin::RenderTexture*, const brevin::RenderRect*, brevin::RenderResolveMode) override {}
    void buildBottomLevelAS(const brevin::RenderAccelerationStructure*, brevin::RenderBufferReference, const brevin::RenderBottomLevelASBuildInfo&) override {}
    void buildTopLevelAS(const brevin::RenderAccelerationStructure*, brevin::RenderBufferReference, brevin::RenderBufferReference, const brevin::RenderTopLevelASBuildInfo&) override {}
    void setName(const std::string&) override {}
    void resetQueryPool(const brevin::RenderQueryPool*, uint32_t, uint32_t) override {}
    void writeTimestamp(const brevin::RenderQueryPool*, uint32_t) override {}
    void discardTexture(const brevin::RenderTexture*) override {}

private:
    Log* log;
};

class LoggingQueue : public brevin::RenderCommandQueue {
public:
    LoggingQueue(Log* log, brevin::RenderCommandListType type) : log(log), type(type) { log->add("create queue"); }
    ~LoggingQueue() override { log->add("release queue"); }
    // throwOnList is copied from the device when the queue is made, so a test must set it on the
    // device before constructing the worker.
    std::unique_ptr<brevin::RenderCommandList> createCommandList() override {
        if (throwOnList) {
            throw std::runtime_error("no list");
        }
        auto list = std::make_unique<LoggingList>(log);
        // Remembers the newest list so that executeCommandLists can tell whether the submitted
        // list is the one this queue created.
        lastList = list.get();
        return list;
    }
    std::unique_ptr<brevin::RenderSwapChain> createSwapChain(const brevin::RenderSwapChainDesc&) override { return nullptr; }
    bool executeCommandLists(const brevin::RenderCommandList* const* lists, uint32_t listCount,
                             brevin::RenderCommandSemaphore* const*, uint32_t waitCount,
                             brevin::RenderCommandSemaphore* const*, uint32_t signalCount,
                             brevin::RenderCommandFence* fence) override {
        // True only for exactly one list that is the last one created; two lists, or any other
        // single list, log "(another list)".
        const bool onlyOurList = listCount == 1 && lists[0] == lastList;
        log->add("execute lists=" + std::to_string(listCount) + (onlyOurList ? " (its list)" : " (another list)") +
                 " waits=" + std::to_string(waitCount) + " signals=" + std::to_string(signalCount) +
                 (fence == nullptr ? " no fence" : " fence"));
        // Kept so that waitForCommandFence can check that the wait uses the same fence the
        // submission signalled.
        submittedFence = fence;
        // Returning false models a refused submission; the device's acceptSubmissions flag sets
        // this when the queue is created.
        return acceptSubmissions;
    }
    bool waitForCommandFence(brevin::RenderCommandFence* fence) override {
        log->add(fence != nullptr && fence == submittedFence ? "wait on the submitted fence" : "wait on another fence");
        return true;
    }
    void waitForIdle() override { log->add("wait for idle"); }

    Log* log;
    brevin::RenderCommandListType type;
    bool throwOnList = false;
    bool acceptSubmissions = true;
    const brevin::RenderCommandList* lastList = nullptr;
    brevin::RenderCommandFence* submittedFence = nullptr;
};

// Overrides only queue and fence creation; every other device call goes through RefusingDevice,
// which is given the real device.
class LoggingDevice : public RefusingDevice {
public:
    LoggingDevice(brevin::RenderDevice* real, Log* log) : RefusingDevice(real), log(log) {}
    std::unique_ptr<brevin::RenderCommandQueue> createCommandQueue(brevin::RenderCommandListType type) override {
        auto queue = std::make_unique<LoggingQueue>(log, type);
        // The flags are copied at creation, so changing them on the device later does not reach a
        // queue that already exists.
        queue->throwOnList = throwOnList;
        queue->acceptSubmissions = acceptSubmissions;
        // Lets a test check that the worker holds the very queue, and through it the list, that
        // this device made.
        lastQueue = queue.get();
        return queue;
    }
    std::unique_ptr<brevin::RenderCommandFence> createCommandFence() override {
        if (throwOnFence) {
            throw std::runtime_error("no fence");
        }
        return std::make_unique<LoggingFence>(log);
    }

    Log* log;
    bool throwOnList = false;
    bool throwOnFence = false;
    bool acceptSubmissions = true;
    LoggingQueue* lastQueue = nullptr;
};

class RenderWorkerTest : public GpuTest {
protected:
    // An upload buffer holding `value` in every word and a read-back buffer filled with a
    // different word, so a copy that did not run, or ran after the wait, is seen.
    struct CopyPair {
        std::unique_ptr<brevin::RenderBuffer> upload;
        std::unique_ptr<brevin::RenderBuffer> readback;
    };
    // Uses words * 4 bytes, e.g. 65536 words give 262144 bytes; if either buffer cannot be
    // created, a failed expectation is recorded and the pair is returned with a null member, which
    // callers catch by asserting on readback.
    CopyPair makeCopyPair(uint32_t value, uint32_t words) {
        CopyPair pair;
        const uint64_t bytes = uint64_t(words) * 4;
        pair.upload = device->createBuffer(brevin::RenderBufferDesc::UploadBuffer(bytes));
        pair.readback = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(bytes));
        EXPECT_NE(pair.upload, nullptr);
        EXPECT_NE(pair.readback, nullptr);
        if (pair.upload == nullptr || pair.readback == nullptr) {
            return pair;
        }
        std::vector<uint32_t> fill(words, value);
        std::memcpy(pair.upload->map(), fill.data(), bytes);
        const brevin::RenderRange written{0, bytes};
        pair.upload->unmap(0, &written);
        // The read-back starts as the complement of value, e.g. 0xDDDDDDDD for 0x22222222, so
        // every word the copy did not reach counts as wrong.
        fill.assign(words, ~value);
        std::memcpy(pair.readback->map(), fill.data(), bytes);
        pair.readback->unmap(0, &written);
        return pair;
    }
    // Only records the copy into the worker's list; the caller must be inside an execution scope
    // or between begin and end calls on the list.
    static void recordCopy(RenderWorker* w, const CopyPair& pair, uint64_t bytes) {
        brevin::RenderCommandList* list = w->commandList.get();
        const brevin::RenderBufferBarrier toCopy[] = {{pair.upload.get(), 1}, {pair.readback.get(), 2}};
        list->barriers(brevin::RenderBarrierStage::COPY, toCopy, 2, nullptr, 0);
        // The read-back buffer is passed first, and the tests expect it to end up holding the
        // upload's word, so the first argument is the destination.
        list->copyBufferRegion({pair.readback.get(), 0}, {pair.upload.get(), 0}, bytes);
        const brevin::RenderBufferBarrier toHost{pair.readback.get(), 1};
        // Moves the read-back to stage NONE after the copy, before the CPU maps it in wrongWords.
        list->barriers(brevin::RenderBarrierStage::NONE, &toHost, 1, nullptr, 0);
    }
    // Number of words of the read-back buffer that differ from `value`.
    static uint32_t wrongWords(const CopyPair& pair, uint32_t value, uint32_t words) {
        const brevin::RenderRange range{0, uint64_t(words) * 4};
        // Maps only the bytes of the given word count; the count of mismatches is the result, so 0
        // means every word arrived.
        const auto* mapped = static_cast<const uint32_t*>(pair.readback->map(0, &range));
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < words; i++) {
            wrong += mapped[i] != value ? 1 : 0;
        }
        pair.readback->unmap(0);
        return wrong;
    }
};

TEST_F(RenderWorkerTest, WorkerMakesQueueListAndFenceInOrderAndReleasesThemInReverse) {
    Log log;
    LoggingDevice logging(device.get(), &log);
    {
        RenderWorker w(&logging, "Texture Copy", brevin::RenderCommandListType::COPY);
        EXPECT_EQ(w.device, &logging);
        EXPECT_EQ(w.name, "Texture Copy");
        ASSERT_NE(logging.lastQueue, nullptr);
        EXPECT_EQ(logging.lastQueue->type, brevin::RenderCommandListType::COPY);
        EXPECT_EQ(w.commandQueue.get(), logging.lastQueue);
        EXPECT_EQ(w.commandList.get(), logging.lastQueue->lastList);
        // A marker between the construction events and the destruction events, so the expected
        // vector shows which events come before the worker's scope closes.
        log.add("in use");
    }
    // Creation runs queue, list, fence, and release runs in exactly the reverse order.
    const std::vector<std::string> expected = {"create queue", "create list", "create fence", "in use",
                                               "release fence", "release list", "release queue"};
    EXPECT_EQ(log.events, expected);
}

TEST_F(RenderWorkerTest, FailedConstructionReleasesWhatItAlreadyMade) {
    struct Case {
        const char* name;
        bool throwOnList;
        bool throwOnFence;
        std::vector<std::string> expected;
    };
    // When the list is refused no fence is ever made and the queue is released; when the fence is
    // refused the list and the queue are both released, list first.
    const Case cases[] = {
        {"list refused", true, false, {"create queue", "release queue"}},
        {"fence refused", false, true, {"create queue", "create list", "release list", "release queue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        LoggingDevice logging(device.get(), &log);
        logging.throwOnList = c.throwOnList;
        logging.throwOnFence = c.throwOnFence;
        // The temporary worker is built and destroyed inside the check; the runtime_error thrown
        // by the logging queue or device must reach the caller as that type.
        EXPECT_THROW(RenderWorker(&logging, "Framebuffer Graphics", brevin::RenderCommandListType::GRAPHICS),
                     std::runtime_error);
        EXPECT_EQ(log.events, c.expected);
    }
}

TEST_F(RenderWorkerTest, AnExecutionBeginsEndsThenSubmitsItsOneListWithoutSemaphoresAndWaits) {
    struct Case {
        const char* name;
        bool recordSomething;
    };
    const Case cases[] = {{"empty scope", false}, {"scope that records", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        LoggingDevice logging(device.get(), &log);
        RenderWorker w(&logging, "Present Graphics", brevin::RenderCommandListType::GRAPHICS);
        // Drops the construction events so that only what the execution scope does is compared.
        log.events.clear();
        {
            RenderWorkerExecution execution(&w);
            EXPECT_EQ(execution.worker, &w);
            if (c.recordSomething) {
                w.commandList->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, nullptr, 0);
            }
            log.add("scope ends");
        }
        std::vector<std::string> expected = {"begin"};
        if (c.recordSomething) {
            expected.push_back("record");
        }
        // After the scope body comes end, then one submission of the worker's own list with no
        // waits or signals but with a fence, then a wait on that same fence.
        expected.insert(expected.end(), {"scope ends", "end", "execute lists=1 (its list) waits=0 signals=0 fence",
                                         "wait on the submitted fence"});
        EXPECT_EQ(log.events, expected);
    }
}

TEST_F(RenderWorkerTest, ARefusedSubmissionIsReportedWithTheWorkersName) {
    Log log;
    LoggingDevice logging(device.get(), &log);
    logging.acceptSubmissions = false;
    RenderWorker w(&logging, "Workload Graphics", brevin::RenderCommandListType::GRAPHICS);
    // The execution is both made and destroyed inside the lambda, so the refused submission's
    // report lands in the captured stderr text.
    const std::string printed = brevin::testing::captureStderr([&] { RenderWorkerExecution execution(&w); });
    EXPECT_NE(printed.find("[zentro]"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Workload Graphics"), std::string::npos) << printed;
    // A second search that starts after the first occurrence must find nothing, so the worker's
    // name is printed exactly once.
    EXPECT_EQ(printed.find("Workload Graphics", printed.find("Workload Graphics") + 1), std::string::npos)
        << "one line per refused submission: " << printed;
}

// On the real device: what a scope records has run and is visible to the CPU when the scope
// ends, on a worker of every queue type.
TEST_F(RenderWorkerTest, WhatAScopeRecordsHasRunWhenItEnds) {
    // Each queue type is run on the real device, so begin, submit and wait are checked on
    // graphics, compute and copy queues alike.
    const brevin::RenderCommandListType types[] = {brevin::RenderCommandListType::GRAPHICS,
                                                   brevin::RenderCommandListType::COMPUTE,
                                                   brevin::RenderCommandListType::COPY};
    constexpr uint32_t kWords = 64 * 1024;
    for (const auto type : types) {
        SCOPED_TRACE(static_cast<int>(type));
        RenderWorker w(device.get(), "Typed Worker", type);
        ASSERT_NE(w.commandQueue, nullptr);
        ASSERT_NE(w.commandList, nullptr);
        ASSERT_NE(w.commandFence, nullptr);
        // Adding the type's integer value gives each queue type a different expected word.
        const uint32_t value = 0xC0DE0000u + static_cast<uint32_t>(type);
        CopyPair pair = makeCopyPair(value, kWords);
        ASSERT_NE(pair.readback, nullptr);
        {
            RenderWorkerExecution execution(&w);
            recordCopy(&w, pair, uint64_t(kWords) * 4);
        }
        // Checked right after the scope with no extra wait, so the scope's end itself must have
        // waited for the copy.
        EXPECT_EQ(wrongWords(pair, value, kWords), 0u);
    }
}

// The one list and fence serve submission after submission: each scope begins the list afresh
// (nothing of the previous recording runs again) and waits for its own submission.
TEST_F(RenderWorkerTest, TheListAndFenceAreReusedForEverySubmission) {
    constexpr uint32_t kWords = 4096;
    constexpr uint32_t kRounds = 40;
    std::vector<CopyPair> pairs;
    for (uint32_t round = 0; round < kRounds; round++) {
        // Round r expects r * 7 + 1, e.g. 1 for round 0 and 8 for round 1, so every round's word
        // is different.
        pairs.push_back(makeCopyPair(round * 7 + 1, kWords));
        ASSERT_NE(pairs.back().readback, nullptr);
    }
    for (uint32_t round = 0; round < kRounds; round++) {
        {
            RenderWorkerExecution execution(worker.get());
            recordCopy(worker.get(), pairs[round], uint64_t(kWords) * 4);
        }
        EXPECT_EQ(wrongWords(pairs[round], round * 7 + 1, kWords), 0u) << "round " << round;
        // A later round's buffer untouched so far shows the earlier list was not replayed.
        if (round + 1 < kRounds) {
            // (round + 1) * 7 + 1 is round * 7 + 8, the next pair's word; its read-back must still
            // hold the complement that makeCopyPair wrote.
            EXPECT_EQ(wrongWords(pairs[round + 1], ~(round * 7 + 1 + 7), kWords), 0u) << "round " << round;
        }
    }
}

// The present thread submits the worker's list itself with semaphores and then waits through the
// worker; an ordinary scope on the same worker follows.
TEST_F(RenderWorkerTest, AHandMadeSubmissionWithSemaphoresIsWaitedForThroughTheWorker) {
    constexpr uint32_t kWords = 1024;
    auto semaphore = device->createCommandSemaphore();
    ASSERT_NE(semaphore, nullptr);
    CopyPair first = makeCopyPair(0x11111111u, kWords);
    CopyPair second = makeCopyPair(0x22222222u, kWords);
    ASSERT_NE(second.readback, nullptr);

    // Begins and ends the list by hand instead of through an execution scope, as the present
    // thread does.
    worker->commandList->begin();
    recordCopy(worker.get(), first, uint64_t(kWords) * 4);
    worker->commandList->end();
    const brevin::RenderCommandList* lists[] = {worker->commandList.get()};
    brevin::RenderCommandSemaphore* signal[] = {semaphore.get()};
    // The first submission signals the semaphore and uses the worker's fence, so worker->wait
    // covers it.
    ASSERT_TRUE(worker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, signal, 1, worker->commandFence.get()));
    worker->wait();
    EXPECT_EQ(wrongWords(first, 0x11111111u, kWords), 0u);

    worker->commandList->begin();
    recordCopy(worker.get(), second, uint64_t(kWords) * 4);
    worker->commandList->end();
    // The second submission waits on the semaphore the first one signalled and signals nothing, so
    // each signal is paired with exactly one wait.
    ASSERT_TRUE(worker->commandQueue->executeCommandLists(lists, 1, signal, 1, nullptr, 0, worker->commandFence.get()));
    worker->wait();
    EXPECT_EQ(wrongWords(second, 0x22222222u, kWords), 0u);

    { RenderWorkerExecution execution(worker.get()); }
}

// Workers of one queue family share the device's queue; each belongs to its own thread, and
// their submissions may meet at the queue (the device layer orders them).
TEST_F(RenderWorkerTest, WorkersOnSeparateThreadsSubmitConcurrently) {
    constexpr uint32_t kThreads = 3;
    constexpr uint32_t kRounds = 60;
    constexpr uint32_t kWords = 2048;
    // All workers and buffers are made on the main thread before any thread starts; each thread
    // then touches only its own worker and its own row of pairs.
    std::vector<std::unique_ptr<RenderWorker>> workers;
    std::vector<std::vector<CopyPair>> pairs(kThreads);
    for (uint32_t t = 0; t < kThreads; t++) {
        // Each thread gets its own RenderWorker, and so its own list and fence.
        workers.push_back(std::make_unique<RenderWorker>(device.get(), "Thread Worker", brevin::RenderCommandListType::GRAPHICS));
        for (uint32_t round = 0; round < kRounds; round++) {
            pairs[t].push_back(makeCopyPair(t * 1000 + round, kWords));
            ASSERT_NE(pairs[t].back().readback, nullptr);
        }
    }
    // One counter per thread, so no two threads write the same slot; the counters are read only
    // after join.
    std::vector<uint32_t> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; t++) {
        // t is captured by value, so each thread keeps its own index; everything else is captured
        // by reference.
        threads.emplace_back([&, t] {
            for (uint32_t round = 0; round < kRounds; round++) {
                {
                    RenderWorkerExecution execution(workers[t].get());
                    recordCopy(workers[t].get(), pairs[t][round], uint64_t(kWords) * 4);
                }
                // t * 1000 + round is distinct across all threads and rounds because round stays
                // below 1000 (at most 59 here).
                wrong[t] += wrongWords(pairs[t][round], t * 1000 + round, kWords);
            }
        });
    }
    // Joining every thread before reading wrong makes each thread's writes to its counter visible
    // here.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (uint32_t t = 0; t < kThreads; t++) {
        EXPECT_EQ(wrong[t], 0u) << "thread " << t;
    }
}

} // namespace
} // namespace Zentro
