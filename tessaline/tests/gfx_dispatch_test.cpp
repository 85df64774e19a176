// Graphics tasks on the graphics thread: RSP done, the display list (from the RAM copy taken at
// submission) to the renderer, display processor done, in that order; display-list events
// around the renderer; instant presentation on the first task of the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "event_test_support.h"

namespace {

using namespace event_test;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr int32_t kQueue = static_cast<int32_t>(0x80100000);
constexpr uint32_t kTaskA = 0x80110000;
constexpr uint32_t kTaskB = 0x80110040;
constexpr uint32_t kDisplayList = 0x80120000;
// The two event messages differ, so the order they reach the one queue shows the order of the
// events.
constexpr OSMesg kSpDone = 0x5A;
constexpr OSMesg kDpDone = 0xD0;

class GraphicsDispatch : public EventThreadsTest {};

TEST_F(GraphicsDispatch, SpDoneThenDisplayListThenDpDoneOnTheGraphicsThread) {
    start_event_threads();
    ConsoleQueue queue(ram, kQueue, 8);
    osSetEventMesg(ram, OS_EVENT_SP, kQueue, kSpDone);
    osSetEventMesg(ram, OS_EVENT_DP, kQueue, kDpDone);

    // While the renderer holds the list, only the RSP-done message has been posted.
    std::vector<OSMesg> seen_in_send_dl;
    // send_dl copies the hook under the log's mutex and calls it outside it, on the graphics
    // thread. Taking the queue there shows what was posted before the renderer got the list. The
    // promise lets the test wait for that moment.
    std::promise<void> send_dl_done;
    renderer_log().on_send_dl = [&](const OSTask&, uint8_t*) {
        seen_in_send_dl = queue.take();
        send_dl_done.set_value();
    };
    tessaline::submit_rsp_task(ram, write_task(ram, kTaskA, M_GFXTASK, kDisplayList));
    ASSERT_EQ(send_dl_done.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_THAT(seen_in_send_dl, ElementsAre(kSpDone));

    std::vector<OSMesg> after;
    // DP done is posted after send_dl returns, on another thread, so the test polls. Each take
    // drains the queue, so messages are gathered across polls.
    ASSERT_TRUE(eventually([&] {
        for (OSMesg m : queue.take()) {
            after.push_back(m);
        }
        return !after.empty();
    }));
    EXPECT_THAT(after, ElementsAre(kDpDone));

    std::lock_guard lock(renderer_log().mutex);
    ASSERT_EQ(renderer_log().display_lists.size(), 1u);
    EXPECT_EQ(renderer_log().display_lists[0].thread, "Gfx Thread");
    EXPECT_EQ(renderer_log().display_lists[0].task.data_ptr, kDisplayList);
    EXPECT_EQ(renderer_log().display_lists[0].task.type, M_GFXTASK);
}

TEST_F(GraphicsDispatch, TaskQueuedBehindABusyRendererSeesRamAsItWasAtItsStart) {
    start_event_threads();
    // send_dl reads the console word at 0x80300000 from the RAM it is given. The value is 1 at A's
    // submission and 2 at B's.
    renderer_log().probe_address = 0x80300000;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The hook holds the graphics thread inside A's send_dl until release, so B is submitted and
    // waits while A is busy.
    renderer_log().on_send_dl = [released](const OSTask&, uint8_t*) { released.wait(); };

    mivora::write_u32(ram, 0x80300000, 1);
    tessaline::submit_rsp_task(ram, write_task(ram, kTaskA, M_GFXTASK, kDisplayList));
    // Waiting until A reaches the renderer makes sure the write of 2 comes after A's submission.
    ASSERT_TRUE(eventually([] { return renderer_log().count("send_dl") == 1; }));
    mivora::write_u32(ram, 0x80300000, 2);
    tessaline::submit_rsp_task(ram, write_task(ram, kTaskB, M_GFXTASK, kDisplayList + 0x100));
    // The game goes on changing its memory, task record included, while both wait.
    mivora::write_u32(ram, 0x80300000, 3);
    write_task(ram, kTaskB, M_GFXTASK, 0x80777770);
    release.set_value();

    ASSERT_TRUE(eventually([] { return renderer_log().count("send_dl") == 2; }));
    std::lock_guard lock(renderer_log().mutex);
    EXPECT_EQ(renderer_log().display_lists[0].probe_word, 1u);
    EXPECT_EQ(renderer_log().display_lists[1].probe_word, 2u);
    EXPECT_EQ(renderer_log().display_lists[1].task.data_ptr, kDisplayList + 0x100);
}

TEST_F(GraphicsDispatch, InstantPresentOnceOnTheFirstTaskAfterTheGameStarts) {
    start_event_threads();
    tessaline::submit_rsp_task(ram, write_task(ram, kTaskA, M_GFXTASK, kDisplayList));
    ASSERT_TRUE(eventually([] { return renderer_log().count("send_dl") == 1; }));
    EXPECT_EQ(renderer_log().count("enable_instant_present"), 0u);

    start_game();
    tessaline::submit_rsp_task(ram, write_task(ram, kTaskA, M_GFXTASK, kDisplayList));
    tessaline::submit_rsp_task(ram, write_task(ram, kTaskB, M_GFXTASK, kDisplayList));
    ASSERT_TRUE(eventually([] { return renderer_log().count("send_dl") == 3; }));

    std::lock_guard lock(renderer_log().mutex);
    // Only task calls are kept, so calls such as update_screen from the VI thread cannot change
    // the order compared. Instant present comes once, before the first send_dl after start_game,
    // and not for the third task.
    std::vector<std::string> task_calls;
    for (const auto& c : renderer_log().calls) {
        if (c == "send_dl" || c == "enable_instant_present") {
            task_calls.push_back(c);
        }
    }
    EXPECT_THAT(task_calls, ElementsAre("send_dl", "enable_instant_present", "send_dl", "send_dl"));
}

TEST_F(GraphicsDispatch, DisplayListEventsFireAroundTheRendererInQueueOrder) {
    start_event_threads();
    ConsoleQueue queue(ram, kQueue, 8);
    // Stage 0 is posted before the renderer and stages 1 and 2 after it. 0x200 is queued before
    // 0x150 but is expected after it, so stage order wins over queue order. 0x900 belongs to a
    // different list address.
    osExQueueDisplaylistEvent(ram, kQueue, 0x100, kDisplayList, 0);
    osExQueueDisplaylistEvent(ram, kQueue, 0x200, kDisplayList, 2);
    osExQueueDisplaylistEvent(ram, kQueue, 0x101, kDisplayList, 0);
    osExQueueDisplaylistEvent(ram, kQueue, 0x150, kDisplayList, 1);
    osExQueueDisplaylistEvent(ram, kQueue, 0x900, kDisplayList + 0x40, 0); // another list

    std::vector<OSMesg> seen_in_send_dl;
    std::promise<void> send_dl_done;
    renderer_log().on_send_dl = [&](const OSTask&, uint8_t*) {
        seen_in_send_dl = queue.take();
        send_dl_done.set_value();
    };
    tessaline::submit_rsp_task(ram, write_task(ram, kTaskA, M_GFXTASK, kDisplayList));
    ASSERT_EQ(send_dl_done.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_THAT(seen_in_send_dl, ElementsAre(0x100u, 0x101u));

    std::vector<OSMesg> after;
    ASSERT_TRUE(eventually([&] {
        for (OSMesg m : queue.take()) {
            after.push_back(m);
        }
        return after.size() >= 2;
    }));
    EXPECT_THAT(after, ElementsAre(0x150u, 0x200u));

    // Posted entries are gone: the same list again posts nothing.
    renderer_log().on_send_dl = nullptr;
    tessaline::submit_rsp_task(ram, write_task(ram, kTaskA, M_GFXTASK, kDisplayList));
    ASSERT_TRUE(eventually([] { return renderer_log().count("send_dl") == 2; }));
    // A count of 2 only shows that send_dl ran. The short sleep gives any late stage 1 or 2 post
    // time to arrive before the queue is checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_THAT(queue.take(), IsEmpty());

    // The other list's entry still waits for its own list.
    tessaline::extensions::on_displaylist_submitted(kDisplayList + 0x40);
    EXPECT_THAT(queue.take(), ElementsAre(0x900u));
}

} // namespace
