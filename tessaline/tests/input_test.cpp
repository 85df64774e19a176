// Controllers and the Rumble Pak through the front end's input callbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "event_test_support.h"
#include "tessaline/input.h"

namespace {

using namespace event_test;
using testing::ElementsAre;
using testing::IsEmpty;

// Base of the four controller status records in console RAM; each port takes 4 bytes, with the
// type half-word at +0, the status byte at +2 and the error byte at +3, so port 2 starts at +8.
constexpr uint32_t kStatusArray = 0x80100400;
// Console calls take addresses as signed 32-bit words, so the queue address is cast once here and
// passed as it is.
constexpr int32_t kSiQueue = static_cast<int32_t>(0x80100000);
// Rumble Pak record: the tests read the status word at +0, the queue word at +4, the channel word
// at +8 and a byte at +0x65.
constexpr uint32_t kPak = 0x80100800;

// The front end's answers, per port.
struct FakeDevices {
    // Per-port {device, pak} pair returned by the device callback; {1, 1} is the case the tests
    // treat as a controller with a Rumble Pak.
    tessaline::input::connected_device_info_t info[4] = {};
    // Only gates the read callback: an absent port makes it return false without touching the
    // outputs.
    bool present[4] = {};
    // Buttons and both axes are shared by every present port.
    uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
    // Counts calls to the poll callback.
    int polls = 0;
    // Every rumble call in order, as (controller, on), so tests can check sequences and that
    // nothing was sent.
    std::vector<std::pair<int, bool>> rumble;
};

// Global because the callbacks are captureless lambdas; SetUp replaces it with a fresh value
// before each test.
FakeDevices devices;

// Builds the callback set positionally: poll, read, rumble, device info, all reading or writing
// the global devices.
tessaline::input::callbacks_t fake_input() {
    return {
        [] { devices.polls++; },
        [](int controller, uint16_t* buttons, float* x, float* y) {
            if (!devices.present[controller]) {
                return false;
            }
            *buttons = devices.buttons;
            *x = devices.x;
            *y = devices.y;
            return true;
        },
        [](int controller, bool on) { devices.rumble.emplace_back(controller, on); },
        [](int controller) { return devices.info[controller]; },
    };
}

class Controllers : public testing::Test {
protected:
    // Resets the fake state before installing the callbacks, so counts and the rumble log from
    // earlier tests never leak in.
    void SetUp() override {
        devices = FakeDevices{};
        tessaline::input::set_callbacks(fake_input());
    }
    // Reads each field at the 4-byte stride of the status records.
    uint16_t type(int port) { return ram.half(kStatusArray + port * 4); }
    uint8_t status(int port) { return ram.byte(kStatusArray + port * 4 + 2); }
    uint8_t error(int port) { return ram.byte(kStatusArray + port * 4 + 3); }

    // Fresh console RAM per test, so untouched status bytes start from the fixture's initial
    // contents.
    quorix_test::ConsoleRam ram;
};

TEST_F(Controllers, InitFindsOneControllerWithARumblePak) {
    devices.info[0] = {1, 1};
    // Preset to 0xFF so the test shows init overwrites the whole pattern, clearing bits for ports
    // with no device.
    uint8_t pattern = 0xFF;
    EXPECT_EQ(osContInit(ram, kSiQueue, &pattern, kStatusArray), 0);
    EXPECT_EQ(pattern, 0x01);
    EXPECT_EQ(type(0), 5);
    EXPECT_EQ(status(0), 1);
    EXPECT_EQ(error(0), 0);
    for (int port = 1; port < 4; port++) {
        // Ports whose device is {0, 0} report error 8, no response.
        EXPECT_EQ(error(port), 8) << port;
    }
    // After init all four ports are served.
    EXPECT_EQ(tessaline::get_max_controllers(), 4);
}

TEST_F(Controllers, DetectionReportsEachPortAsTheDeviceCallbackSays) {
    devices.info[0] = {1, 0};
    devices.info[1] = {3, 2}; // another device with another accessory
    devices.info[2] = {0, 1};
    devices.info[3] = {1, 1};
    // A port with no device keeps its type and status.
    ram.set_half(kStatusArray + 8, 0x1234);
    ram.set_byte(kStatusArray + 10, 0x56);
    uint8_t pattern = 0;
    osContInit(ram, kSiQueue, &pattern, kStatusArray);
    // 0x0B sets bits 0, 1 and 3: every port with a nonzero device, skipping port 2 whose device is
    // 0.
    EXPECT_EQ(pattern, 0x0B);
    EXPECT_EQ(type(0), 5);
    EXPECT_EQ(status(0), 0);
    // Device 3 still counts as present but gets type 0; only device 1 got type 5 here.
    EXPECT_EQ(type(1), 0);
    EXPECT_EQ(status(1), 1);
    EXPECT_EQ(error(1), 0);
    EXPECT_EQ(type(2), 0x1234);
    EXPECT_EQ(status(2), 0x56);
    EXPECT_EQ(error(2), 8);
    EXPECT_EQ(type(3), 5);

    // The query reads the same way, without a bit pattern.
    devices.info[0] = {0, 0};
    osContGetQuery(ram, static_cast<int32_t>(kStatusArray));
    // Device 0 on port 0 now turns into error 8 without a pattern to write.
    EXPECT_EQ(error(0), 8);
}

TEST_F(Controllers, WithoutDeviceCallbackEveryPortGivesNoResponse) {
    // With no callbacks at all, init clears the pattern and marks every port as not responding.
    tessaline::input::set_callbacks({});
    uint8_t pattern = 0xFF;
    osContInit(ram, kSiQueue, &pattern, kStatusArray);
    EXPECT_EQ(pattern, 0);
    for (int port = 0; port < 4; port++) {
        EXPECT_EQ(error(port), 8) << port;
    }
}

TEST_F(Controllers, SetChannelsServesAtMostFourPorts) {
    devices.present[0] = devices.present[1] = devices.present[2] = devices.present[3] = true;
    struct Case {
        uint8_t channels;
        int served;
    };
    // Channel counts above four are clamped to 4, and 0 serves no port.
    for (const Case c : {Case{9, 4}, Case{2, 2}, Case{4, 4}, Case{0, 0}}) {
        EXPECT_EQ(osContSetCh(c.channels), 0);
        EXPECT_EQ(tessaline::get_max_controllers(), c.served);
        OSContPad pads[4];
        for (auto& pad : pads) {
            // Sentinel err_no 0x77 shows which pads the read left untouched: only ports below the
            // served count are written.
            pad = {0xEEEE, 0, 0, 0x77};
        }
        osContGetReadData(pads);
        for (int port = 0; port < 4; port++) {
            EXPECT_EQ(pads[port].err_no, port < c.served ? 0 : 0x77) << int(c.channels) << " port " << port;
        }
    }
}

struct StickCase {
    float axis;
    int8_t expected;
};
// Lets gtest name the NaN and infinity cases readably.
void PrintTo(const StickCase& c, std::ostream* os) { *os << "axis " << c.axis; }

class StickReading : public Controllers, public testing::WithParamInterface<StickCase> {};

// The axis is scaled by 127 and truncated toward zero: 0.5 gives 63.5, read as 63; -0.5 gives -63.
TEST_P(StickReading, AxisBecomesASignedByteTruncatedTowardZero) {
    devices.present[0] = true;
    devices.buttons = 0x8001;
    devices.x = GetParam().axis;
    // The y axis gets the negated value so both signs are checked in one case.
    devices.y = -GetParam().axis;
    osContSetCh(1);
    OSContPad pad{};
    osContGetReadData(&pad);
    EXPECT_EQ(pad.err_no, 0);
    EXPECT_EQ(pad.button, 0x8001);
    EXPECT_EQ(pad.stick_x, GetParam().expected);
    EXPECT_EQ(pad.stick_y, std::isnan(GetParam().axis) ? 0 : -GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Axes, StickReading,
    testing::Values(StickCase{-1.0f, -127}, StickCase{0.5f, 63}, StickCase{-0.5f, -63}, StickCase{1.0f, 127},
                    StickCase{0.0f, 0},
                    // Out of range: clamped rather than wrapped in the low byte (1.5 x 127 = 190
                    // would read as -66, the stick flipping to the other side).
                    StickCase{1.5f, 127}, StickCase{-3.0f, -127}, StickCase{std::numeric_limits<float>::infinity(), 127},
                    StickCase{std::numeric_limits<float>::quiet_NaN(), 0}));

// Port 0 is present, ports 1 to 3 are not, and each absent served port is marked 8.
TEST_F(Controllers, ReadMarksAbsentControllersAndEveryPortWithoutInputCallback) {
    devices.present[0] = true;
    osContSetCh(4);
    OSContPad pads[4] = {};
    osContGetReadData(pads);
    EXPECT_EQ(pads[0].err_no, 0);
    EXPECT_EQ(pads[1].err_no, 8);
    EXPECT_EQ(pads[3].err_no, 8);

    tessaline::input::set_callbacks({});
    // Clears port 0 back to err_no 0 so the following check proves the read writes 8 itself when
    // the callbacks are gone.
    pads[0] = {};
    osContGetReadData(pads);
    for (const auto& pad : pads) {
        EXPECT_EQ(pad.err_no, 8);
    }
}

TEST_F(Controllers, StartingAReadPollsAndPostsTheControllerMessageAtOnce) {
    ConsoleQueue queue(ram, kSiQueue, 8);
    // Registers 0x51 as the SI event message on the queue, which the start calls then post
    // straight away.
    osSetEventMesg(ram, OS_EVENT_SI, kSiQueue, 0x51);
    EXPECT_EQ(osContStartReadData(ram, kSiQueue), 0);
    EXPECT_EQ(devices.polls, 1);
    EXPECT_THAT(queue.take(), ElementsAre(0x51u));
    EXPECT_EQ(osContStartQuery(ram, kSiQueue), 0);
    // Starting a query posts the message but does not poll the front end.
    EXPECT_EQ(devices.polls, 1);
    EXPECT_THAT(queue.take(), ElementsAre(0x51u));
    EXPECT_EQ(osContReset(ram, kSiQueue, kStatusArray), 0);
    // Reset posts nothing to the SI queue.
    EXPECT_THAT(queue.take(), IsEmpty());
}

struct MotorInitCase {
    tessaline::input::connected_device_info_t info;
    int32_t result;
    uint32_t status;
};
void PrintTo(const MotorInitCase& c, std::ostream* os) { *os << "device " << c.info.device << " pak " << c.info.pak; }

class RumblePakInit : public Controllers, public testing::WithParamInterface<MotorInitCase> {};

TEST_P(RumblePakInit, ResultAndRecordFollowTheDevice) {
    devices.info[1] = GetParam().info;
    // Status word preset to all ones so the test shows init writes it on every result, success or
    // not.
    ram.set_word(kPak, 0xFFFFFFFF);
    EXPECT_EQ(osMotorInit(ram, kSiQueue, kPak, 1), GetParam().result);
    EXPECT_EQ(ram.word(kPak), GetParam().status);
    EXPECT_EQ(ram.word(kPak + 4), static_cast<uint32_t>(kSiQueue));
    EXPECT_EQ(ram.word(kPak + 8), 1u);
    // The queue and channel words and the byte at +0x65 are written even when the result is a
    // failure.
    EXPECT_EQ(ram.byte(kPak + 0x65), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Devices, RumblePakInit,
                         testing::Values(MotorInitCase{{1, 1}, 0, 8}, MotorInitCase{{1, 0}, 1, 0},
                                         MotorInitCase{{1, 2}, 11, 0}, MotorInitCase{{0, 1}, 4, 0},
                                         MotorInitCase{{2, 1}, 4, 0}));

TEST_F(Controllers, RumbleNeedsAnInitialisedPak) {
    // A zero status word counts as not initialised: start, stop and direct access all return 5 and
    // send no rumble call.
    ram.set_word(kPak, 0);
    EXPECT_EQ(osMotorStart(ram, kPak), 5);
    EXPECT_EQ(osMotorStop(ram, kPak), 5);
    EXPECT_EQ(__osMotorAccess(ram, kPak, 1), 5);
    EXPECT_THAT(devices.rumble, IsEmpty());

    devices.info[2] = {1, 1};
    ASSERT_EQ(osMotorInit(ram, kSiQueue, kPak, 2), 0);
    EXPECT_EQ(osMotorStart(ram, kPak), 0);
    EXPECT_EQ(osMotorStop(ram, kPak), 0);
    // Any nonzero access value switches the motor on, and 0 switches it off.
    EXPECT_EQ(__osMotorAccess(ram, kPak, 7), 0);
    EXPECT_EQ(__osMotorAccess(ram, kPak, 0), 0);
    EXPECT_THAT(devices.rumble, ElementsAre(std::pair{2, true}, std::pair{2, false}, std::pair{2, true},
                                            std::pair{2, false}));
}

TEST_F(Controllers, MotorInitWithoutDeviceCallbackFails) {
    tessaline::input::set_callbacks({});
    // Without a device callback init reports 4, and the pak stays unusable for start.
    EXPECT_EQ(osMotorInit(ram, kSiQueue, kPak, 0), 4);
    EXPECT_EQ(osMotorStart(ram, kPak), 5);
}

} // namespace
