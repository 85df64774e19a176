// Event registrations and the video-interface state as console threads see them, without the
// event threads running.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "event_test_support.h"

namespace {

using namespace event_test;
using testing::ElementsAre;
using testing::IsEmpty;

// Two queue records in console RAM, 0x100 bytes apart; each ConsoleQueue puts its message buffer
// 0x20 bytes past its record.
constexpr int32_t kQueueA = static_cast<int32_t>(0x80100000);
constexpr int32_t kQueueB = static_cast<int32_t>(0x80100100);

class EventRegistrations : public testing::Test {
protected:
    // The registrations are the runtime's, process-wide: a case's registrations end with it, so
    // the next case starts with none, as a game does.
    void TearDown() override {
        // Registering queue 0 turns an event off (shown at 636), so clearing these four events
        // leaves the next case with no registration for any event these cases use.
        for (int32_t event : {OS_EVENT_SP, OS_EVENT_SI, OS_EVENT_AI, OS_EVENT_DP}) osSetEventMesg(ram, event, 0, 0);
    }
    quorix_test::ConsoleRam ram;
};

TEST_F(EventRegistrations, CompletionRoutinesPostTheLatestRegistration) {
    ConsoleQueue a(ram, kQueueA, 8);
    ConsoleQueue b(ram, kQueueB, 8);
    sp_complete();
    dp_complete();
    tessaline::send_si_message();
    EXPECT_THAT(a.take(), IsEmpty()) << "nothing registered yet";

    // SP and DP both post to queue A, so A's order (1, then 2) follows the order in which the
    // completion routines run.
    osSetEventMesg(ram, OS_EVENT_SP, kQueueA, 1);
    osSetEventMesg(ram, OS_EVENT_DP, kQueueA, 2);
    osSetEventMesg(ram, OS_EVENT_SI, kQueueB, 3);
    sp_complete();
    dp_complete();
    tessaline::send_si_message();
    EXPECT_THAT(a.take(), ElementsAre(1u, 2u));
    EXPECT_THAT(b.take(), ElementsAre(3u));

    // A later registration replaces the earlier one; queue 0 turns the event off.
    osSetEventMesg(ram, OS_EVENT_SP, kQueueB, 4);
    // DP is now off and SP has moved to B, so A gets nothing and B gets only SP's new message 4.
    osSetEventMesg(ram, OS_EVENT_DP, 0, 5);
    sp_complete();
    dp_complete();
    EXPECT_THAT(a.take(), IsEmpty());
    EXPECT_THAT(b.take(), ElementsAre(4u));
}

TEST_F(EventRegistrations, UnknownEventNumbersChangeNothing) {
    ConsoleQueue a(ram, kQueueA, 8);
    ConsoleQueue b(ram, kQueueB, 8);
    osSetEventMesg(ram, OS_EVENT_SP, kQueueA, 1);
    // Each unknown number gets its own message, 0x70 + event (7 gives 0x77, -1 gives 0x6F), so
    // anything reaching B would show which number got through. SP's earlier registration on A must
    // also survive these calls.
    for (int32_t event : {0, 3, 7, 8, 10, 14, -1}) {
        osSetEventMesg(ram, event, kQueueB, 0x70 + event);
    }
    sp_complete();
    dp_complete();
    tessaline::send_si_message();
    EXPECT_THAT(a.take(), ElementsAre(1u));
    EXPECT_THAT(b.take(), IsEmpty());
}

TEST_F(EventRegistrations, FramebufferSettersChangeOnlyTheNextState) {
    // With no event threads there is no retrace, so swapping sets only the next framebuffer and
    // the current one stays 0.
    osViSwapBuffer(ram, static_cast<int32_t>(0x80400000));
    EXPECT_EQ(osViGetNextFramebuffer(), static_cast<int32_t>(0x80400000));
    EXPECT_EQ(osViGetCurrentFramebuffer(), 0);
    set_dummy_vi(true);
    EXPECT_EQ(osViGetNextFramebuffer(), static_cast<int32_t>(0x80725800));
    // Turning the dummy VI off leaves the next framebuffer at 0x80700000, not at the 0x80400000
    // swapped in before.
    set_dummy_vi(false);
    EXPECT_EQ(osViGetNextFramebuffer(), static_cast<int32_t>(0x80700000));
    EXPECT_EQ(osViGetCurrentFramebuffer(), 0);
}

TEST_F(EventRegistrations, DisplayListEventsOfOneStagePostInQueueOrderOnce) {
    ConsoleQueue a(ram, kQueueA, 8);
    constexpr uint32_t kList = 0x80120000;
    // Stage 1 holds 10 and 11 and stage 2 holds 20. A parse at kList + 8 matches nothing. Parsing
    // kList posts stage 1 in queue order and removes those entries, so a second parse posts
    // nothing. Completion then posts stage 2.
    osExQueueDisplaylistEvent(ram, kQueueA, 10, kList, 1);
    osExQueueDisplaylistEvent(ram, kQueueA, 20, kList, 2);
    osExQueueDisplaylistEvent(ram, kQueueA, 11, kList, 1);
    tessaline::extensions::on_displaylist_parsed(kList + 8);
    EXPECT_THAT(a.take(), IsEmpty());
    tessaline::extensions::on_displaylist_parsed(kList);
    EXPECT_THAT(a.take(), ElementsAre(10u, 11u));
    tessaline::extensions::on_displaylist_parsed(kList);
    EXPECT_THAT(a.take(), IsEmpty());
    tessaline::extensions::on_displaylist_completed(kList);
    EXPECT_THAT(a.take(), ElementsAre(20u));
}

} // namespace
