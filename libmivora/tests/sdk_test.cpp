// The console SDK replacements: argument unpacking by the calling convention, result widths,
// the display-processor status and the RSP constant tables.
#include <gtest/gtest.h>

#include "mivora/rsp.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "tessaline/callbacks.h"
#include "tessaline/rsp.h"
#include "tessaline/ultra.h"

extern "C" {
// Declared with C linkage so these names bind to the replacement functions as defined; each takes
// the shape that Call::run invokes with the console RAM and a register context.
mivora_func_t osGetTime_mivora, osSetTime_mivora, osSetTimer_mivora, osDpGetStatus_mivora, osDpSetStatus_mivora,
    osVirtualToPhysical_mivora, osCreateMesgQueue_mivora, osSendMesg_mivora, osRecvMesg_mivora, osAiSetFrequency_mivora,
    osSpTaskYielded_mivora, __osSetFpcCsr_mivora, osGetCount_mivora, osYieldThread_mivora, osContInit_mivora,
    osContGetReadData_mivora;
}

namespace {

using quorix_test::Call;
using quorix_test::ConsoleRam;

TEST(SdkReplacements, TimeComesBackSplitIntoSignExtendedHalves) {
    ConsoleRam ram;
    // The 64-bit time arrives as two argument words, high then low, so the clock is set to
    // 0x0000000180000000; osGetTime hands it back with the high half in r2 and the low half in r3,
    // each sign-extended, which turns 0x80000000 into 0xFFFFFFFF80000000.
    Call(ram).args({0x00000001, 0x80000000}).run(osSetTime_mivora);
    Call time(ram);
    time.run(osGetTime_mivora);
    EXPECT_EQ(time.ctx.r2, 1u);
    // A few ticks pass between the two calls; the low word stays just above 0x80000000.
    EXPECT_EQ(time.ctx.r3 & 0xFFFFFFFFFF000000ull, 0xFFFFFFFF80000000ull);
}

TEST(SdkReplacements, TimerIntervalComesFromTheCallersStack) {
    ConsoleRam ram;
    constexpr uint32_t kTimer = 0x80300000;
    Call timer(ram);
    // The 64-bit countdown sits in the a2/a3 pair (high 0, low 1000), leaving a1 unused. Offsets 0
    // to 15 of the caller's outgoing area mirror a0 to a3, so the remaining arguments start at 16:
    // interval high and low words, then mq at 24 and msg at 28.
    timer.args({kTimer, 0, 0, 1000}).stack_word(16, 0x00000002).stack_word(20, 0x00000010);
    timer.stack_word(24, 0x80300100).stack_word(28, 0x55);
    timer.run(osSetTimer_mivora);
    EXPECT_EQ(timer.v0(), 0);
    const OSTimer* record = mivora::host_ptr<OSTimer>(ram, kTimer);
    EXPECT_EQ(record->interval, 0x0000000200000010ull);
    // The queue pointer is stored as a signed 32-bit console address, so the comparison casts the
    // expected value the same way.
    EXPECT_EQ(record->mq, static_cast<int32_t>(0x80300100));
    EXPECT_EQ(record->msg, 0x55u);
}

TEST(SdkReplacements, DisplayProcessorStatusPairsClearAndSet) {
    ConsoleRam ram;
    Call get(ram);
    get.run(osDpGetStatus_mivora);
    EXPECT_EQ(get.v0u(), 0x80u);

    // Each status bit has a pair of flag bits, clear then set: flags 0x1/0x2 act on 0x1, 0x4/0x8
    // on 0x2, and 0x10/0x20 on 0x4. For example, 0x28 sets 0x2 and 0x4, taking 0x81 to 0x87.
    struct Step {
        uint32_t flags;
        uint32_t status_after;
    } steps[] = {
        {0x2, 0x81},   // set 0x1
        {0x3, 0x81},   // both bits of a pair: unchanged
        {0x28, 0x87},  // set 0x2 and 0x4
        {0x15, 0x80},  // clear all three
        {0x0, 0x80},
    };
    for (const Step& s : steps) {
        // Every step shares the same RAM, so the status carries over and each expected value
        // depends on the steps before it.
        Call(ram).args({s.flags}).run(osDpSetStatus_mivora);
        Call after(ram);
        after.run(osDpGetStatus_mivora);
        EXPECT_EQ(after.v0u(), s.status_after) << std::hex << s.flags;
    }
}

TEST(SdkReplacements, ResultsAreWidenedByTheirConsoleType) {
    ConsoleRam ram;
    Call phys(ram);
    phys.args({0xA4000000}).run(osVirtualToPhysical_mivora);
    EXPECT_EQ(phys.ctx.r2, 0x04000000u);

    Call freq(ram);
    freq.args({0x8000BB80}).run(osAiSetFrequency_mivora);
    // Sign-extending this result would have given 0xFFFFFFFF8000BB80.
    EXPECT_EQ(freq.ctx.r2, 0x8000BB80u) << "an unsigned result is zero-extended";

    Call yielded(ram);
    // r2 is preset so the test can tell that the replacement really wrote its zero result.
    yielded.ctx.r2 = 9;
    yielded.args({0x80300000}).run(osSpTaskYielded_mivora);
    EXPECT_EQ(yielded.ctx.r2, 0u);

    Call csr(ram);
    csr.ctx.r2 = 9;
    csr.run(__osSetFpcCsr_mivora);
    EXPECT_EQ(csr.ctx.r2, 0u);

    Call nothing(ram);
    nothing.ctx.r2 = 1234;
    nothing.run(osYieldThread_mivora);
    EXPECT_EQ(nothing.ctx.r2, 1234u) << "a replacement without a result leaves v0 alone";
}

TEST(SdkReplacements, MessagesTravelThroughTheWrappers) {
    ConsoleRam ram;
    constexpr uint32_t kQueue = 0x80300000;
    constexpr uint32_t kSlots = 0x80300020;
    Call(ram).args({kQueue, kSlots, 1}).run(osCreateMesgQueue_mivora);
    // Off the console threads a send is posted for delivery, so read the queue record directly
    // after handing the message over the way the next receive would.
    Call send(ram);
    // The last argument 0 asks for a non-blocking send; the receives below use the same 0, so the
    // second one fails on the empty queue instead of waiting.
    send.args({kQueue, 0xCAFE, 0}).run(osSendMesg_mivora);
    EXPECT_EQ(send.v0(), 0);
    Call recv(ram);
    recv.args({kQueue, 0x80300040, 0}).run(osRecvMesg_mivora);
    EXPECT_EQ(recv.v0(), 0);
    EXPECT_EQ(ram.word(0x80300040), 0xCAFEu);
    Call empty(ram);
    empty.args({kQueue, 0x80300040, 0}).run(osRecvMesg_mivora);
    EXPECT_EQ(empty.ctx.r2, 0xFFFFFFFFFFFFFFFFull) << "-1 sign-extended";
}

// Only controller 0 reports as present; x=1.0 and y=-1.0 must show up with opposite signs in the
// packed stick bytes.
bool only_controller_zero(int controller, uint16_t* buttons, float* x, float* y) {
    if (controller != 0) {
        return false;
    }
    *buttons = 0x9001;
    *x = 1.0f;
    *y = -1.0f;
    return true;
}

TEST(SdkReplacements, PadRecordsOfAbsentControllersAreLeftAlone) {
    ConsoleRam ram;
    tessaline::input::set_callbacks({nullptr, only_controller_zero, nullptr, nullptr});
    constexpr uint32_t kPresence = 0x80300000;
    constexpr uint32_t kStatus = 0x80300010;
    constexpr uint32_t kPads = 0x80300040;
    // A sentinel byte, so the check below can tell that osContInit wrote the presence mask.
    ram.set_byte(kPresence, 0xEE);
    Call init(ram);
    init.args({0x80300100, kPresence, kStatus}).run(osContInit_mivora);
    EXPECT_EQ(init.v0(), 0);
    EXPECT_NE(ram.byte(kPresence), 0xEE) << "the presence bits are stored at a1";

    // Fills four 6-byte pad records with 0xEE. Record 0 must be overwritten with the buttons, the
    // stick bytes and a zero error byte, while record 1 (bytes 6 to 11) must keep its sentinel
    // because controller 1 is absent.
    ram.set_words(kPads, {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE});
    Call(ram).args({kPads}).run(osContGetReadData_mivora);
    EXPECT_EQ(ram.half(kPads), 0x9001);
    EXPECT_GT(static_cast<int8_t>(ram.byte(kPads + 2)), 0);
    EXPECT_LT(static_cast<int8_t>(ram.byte(kPads + 3)), 0);
    EXPECT_EQ(ram.byte(kPads + 4), 0);
    EXPECT_EQ(ram.bytes(kPads + 6, 6), std::vector<uint8_t>(6, 0xEE));
}

TEST(RspConstants, TablesMatchTheMicrocodesExpectations) {
    // The tables are filled by constants_init, so it must run before they are read; the checks
    // cover both ends of the reciprocal table.
    mivora::rsp::constants_init();
    EXPECT_EQ(rspReciprocals[0], 0xFFFF);
    EXPECT_EQ(rspReciprocals[1], 0xFF00);
    EXPECT_EQ(rspReciprocals[511], 0x0040);
    EXPECT_EQ(rspInverseSquareRoots[0], 0x6A09);
    EXPECT_EQ(rspInverseSquareRoots[1], 0xFFFF);
}

// Set only by finishing_microcode; the test checks them to prove the microcode ran once and
// received the task's ucode address.
int microcode_calls = 0;
uint32_t microcode_address = 0;
// A return of 1 makes run_task report success; failing_microcode's 3 is reported as an unexpected
// exit reason.
int finishing_microcode(uint8_t*, uint32_t ucode) {
    microcode_calls++;
    microcode_address = ucode;
    return 1;
}
int failing_microcode(uint8_t*, uint32_t) { return 3; }

// A null result for any other type (for example 7) makes run_task report that no microcode is
// registered.
mivora::rsp::microcode_t pick_microcode(const OSTask* task) {
    switch (task->type) {
    case 2: return finishing_microcode;
    case 3: return failing_microcode;
    default: return nullptr;
    }
}

TEST(RspTasks, TaskRecordAndDataAreLoadedBeforeTheMicrocodeRuns) {
    ConsoleRam ram;
    mivora::rsp::set_callbacks({pick_microcode});
    constexpr uint32_t kTask = 0x80300000;
    OSTask* task = mivora::host_ptr<OSTask>(ram, kTask);
    task->type = 2;
    task->ucode = 0x80001560;
    task->ucode_data = 0x80310004;  // masked down to 0x80310000
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ram.set_bytes(0x80310000, data);

    EXPECT_TRUE(mivora::rsp::run_task(ram, task));
    EXPECT_EQ(microcode_calls, 1);
    EXPECT_EQ(microcode_address, 0x80001560u);
    for (size_t i = 0; i < data.size(); i++) {
        // The data is loaded with each byte's address XOR 3 inside its 32-bit word, so data[0]
        // lands at dmem[3] and data[4] at dmem[7].
        EXPECT_EQ(dmem[i ^ 3], data[i]) << i;
    }
    uint32_t type_in_dmem;
    // The task record is copied into DMEM at 0xFC0 before the microcode runs; its first word, the
    // type, reads back as 2.
    std::memcpy(&type_in_dmem, dmem + 0xFC0, 4);
    EXPECT_EQ(type_in_dmem, 2u);
}

TEST(RspTasks, MissingOrFailingMicrocodeIsReported) {
    ConsoleRam ram;
    mivora::rsp::set_callbacks({pick_microcode});
    OSTask* task = mivora::host_ptr<OSTask>(ram, 0x80300000);
    task->ucode_data = 0x80310000;

    // Both failures write to stderr and return false, so the output is captured to check each
    // message.
    testing::internal::CaptureStderr();
    task->type = 7;
    EXPECT_FALSE(mivora::rsp::run_task(ram, task));
    task->type = 3;
    EXPECT_FALSE(mivora::rsp::run_task(ram, task));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("No registered RSP ucode for 7 (returned `nullptr`)"), std::string::npos);
    EXPECT_NE(err.find("RSP ucode 3 exited unexpectedly. exit_reason: 3"), std::string::npos);
}

} // namespace
