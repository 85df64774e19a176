// Non-graphics tasks: run on the RSP task thread through the RSP callback set, read from console
// RAM when they run, followed by their RSP-done message; a task that cannot run ends the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "event_test_support.h"

namespace {

using namespace event_test;
using testing::ElementsAre;
using testing::IsEmpty;

// The queue address is kept as an int32_t, the form ConsoleQueue and osSetEventMesg take here, so
// 0x80100000 is a negative value.
constexpr int32_t kQueue = static_cast<int32_t>(0x80100000);
constexpr uint32_t kTaskA = 0x80110000;
constexpr uint32_t kTaskB = 0x80110040;
// The SP event is set to post exactly this value, so any other message in the queue fails the
// ElementsAre checks.
constexpr OSMesg kSpDone = 0x5A;

class RspTasks : public EventThreadsTest {};

TEST_F(RspTasks, AudioTaskRunsOnTheTaskThreadAndItsRspDoneFollowsTheRun) {
    start_event_threads();
    ConsoleQueue queue(ram, kQueue, 8);
    osSetEventMesg(ram, OS_EVENT_SP, kQueue, kSpDone);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The run callback blocks the task thread until release is set, so the test can inspect the
    // queue while the task is still running.
    callback_log().on_run_task = [released](const OSTask&) { released.wait(); };
    tessaline::submit_rsp_task(ram, write_task(ram, kTaskA, M_AUDTASK, 0x80120000));
    // One recorded task type shows that the task thread has entered run_task and is now held in
    // the callback.
    ASSERT_TRUE(eventually([] {
        std::lock_guard lock(callback_log().mutex); // the task thread appends under it
        return callback_log().task_types.size() == 1;
    }));
    // This pause gives an early RSP-done message time to arrive, so an empty take means none was
    // sent before the run ended.
    std::this_thread::sleep_for(30ms);
    EXPECT_THAT(queue.take(), IsEmpty()) << "RSP done before the task finished running";
    release.set_value();

    std::vector<OSMesg> seen;
    // Each take drains the queue, so messages are collected across polls until one has come.
    ASSERT_TRUE(eventually([&] {
        for (OSMesg m : queue.take()) {
            seen.push_back(m);
        }
        return !seen.empty();
    }));
    EXPECT_THAT(seen, ElementsAre(kSpDone));
    std::lock_guard lock(callback_log().mutex);
    EXPECT_EQ(callback_log().rsp_calls.back(), "run_task on SP Task Thread");
    // The renderer never sees a non-graphics task.
    EXPECT_EQ(renderer_log().count("send_dl"), 0u);
}

// Submits two tasks while the first is held in its run, then checks that each gives one run and
// one RSP-done message, and that the second run reads the record as it stands when it runs.
TEST_F(RspTasks, EachStartRunsTheTaskOnceAndTheRecordIsReadWhenItRuns) {
    start_event_threads();
    ConsoleQueue queue(ram, kQueue, 8);
    osSetEventMesg(ram, OS_EVENT_SP, kQueue, kSpDone);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    callback_log().on_run_task = [released](const OSTask&) { released.wait(); };
    tessaline::submit_rsp_task(ram, write_task(ram, kTaskA, M_AUDTASK, 0x80120000));
    ASSERT_TRUE(eventually([] {
        std::lock_guard lock(callback_log().mutex); // the task thread appends under it
        return callback_log().task_types.size() == 1;
    }));
    // Queued by address: a change to the record before it runs is what runs.
    tessaline::submit_rsp_task(ram, write_task(ram, kTaskB, 3, 0x80120000));
    // This rewrites kTaskB's type from 3 to 7 while the first task still holds the thread, so the
    // logged 7 proves the record is read when the task runs, not when it is submitted.
    write_task(ram, kTaskB, 7, 0x80120000);
    release.set_value();

    std::vector<OSMesg> seen;
    ASSERT_TRUE(eventually([&] {
        for (OSMesg m : queue.take()) {
            seen.push_back(m);
        }
        return seen.size() >= 2;
    }));
    // After the two expected messages, a further pause and an empty take show that no start ran
    // twice.
    std::this_thread::sleep_for(20ms);
    EXPECT_THAT(queue.take(), IsEmpty());
    EXPECT_THAT(seen, ElementsAre(kSpDone, kSpDone));
    std::lock_guard lock(callback_log().mutex);
    EXPECT_THAT(callback_log().task_types, ElementsAre(M_AUDTASK, 7u));
}

TEST_F(RspTasks, GraphicsStartCallbackThenRspInitRunOnceOnTheGraphicsThread) {
    start_event_threads();
    std::lock_guard lock(callback_log().mutex);
    EXPECT_THAT(callback_log().rsp_calls, ElementsAre("gfx_init on Gfx Thread", "init on Gfx Thread"));
}

TEST_F(RspTasks, TaskThatCannotRunEndsTheProcess) {
    // The threadsafe style re-runs the test binary in the child, which suits code that starts
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With run_task failing, the task thread must end the child with status 1 and this message;
    // the long sleep keeps the child alive until it does.
    EXPECT_EXIT(
        {
            start_event_threads();
            callback_log().run_task_result = false;
            tessaline::submit_rsp_task(ram, write_task(ram, kTaskA, M_AUDTASK, 0x80120000));
            std::this_thread::sleep_for(5s);
        },
        testing::ExitedWithCode(1), "Failed to execute task type: 2\nExiting with exit status '1'");
}

} // namespace
