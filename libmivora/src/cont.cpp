// Native replacements of the console SDK's controller and Rumble Pak calls.
#include "console_args.h"
#include "tessaline/input.h"

using namespace mivora::args;

namespace {

// The SDK's pad record: buttons (u16) at +0, stick x at +2, stick y at +3, error at +4.
namespace ContPad {
// Records are kSize bytes apart, so the record for port 2 begins 12 bytes after the array address
// in a0.
inline constexpr uint32_t kButton = 0, kStickX = 2, kStickY = 3, kErrno = 4, kSize = 6;
}

// Marks a port that osContGetReadData did not fill.
constexpr uint8_t kNotFilled = 0xFF;

} // namespace

extern "C" {

void osContInit_mivora(uint8_t* rdram, mivora_context* ctx) {
    uint8_t bit_pattern = 0;
    // The host call fills a local byte, which is then copied to the console byte at a1; v0 gets
    // the result sign-extended.
    const int32_t result = osContInit(rdram, s(a0(ctx)), &bit_pattern, s(a2(ctx)));
    mivora::write_u8(rdram, a1(ctx), bit_pattern);
    return_s32(ctx, result);
}
void osContStartReadData_mivora(uint8_t* rdram, mivora_context* ctx) {
    return_s32(ctx, osContStartReadData(rdram, s(a0(ctx))));
}
void osContGetReadData_mivora(uint8_t* rdram, mivora_context* ctx) {
    // Every slot is preset with err_no = kNotFilled, so a port the host call leaves alone fails
    // the test below and the game's record for it stays as it was.
    OSContPad pads[MAXCONTROLLERS];
    for (OSContPad& pad : pads) {
        pad = OSContPad{0, 0, 0, kNotFilled};
    }
    osContGetReadData(pads);
    const uint32_t records = a0(ctx);
    for (int i = 0; i < MAXCONTROLLERS; i++) {
        // A port with any nonzero error, from the host or from the preset, is skipped entirely,
        // including its error byte.
        if (pads[i].err_no != 0) {
            continue;
        }
        const uint32_t record = records + ContPad::kSize * i;
        mivora::write_u16(rdram, record + ContPad::kButton, pads[i].button);
        // The cast keeps the two's-complement byte, so a stick x of -5 is stored as 0xFB.
        mivora::write_u8(rdram, record + ContPad::kStickX, static_cast<uint8_t>(pads[i].stick_x));
        mivora::write_u8(rdram, record + ContPad::kStickY, static_cast<uint8_t>(pads[i].stick_y));
        // Filled ports get their error byte cleared.
        mivora::write_u8(rdram, record + ContPad::kErrno, 0);
    }
}
void osContStartQuery_mivora(uint8_t* rdram, mivora_context* ctx) { return_s32(ctx, osContStartQuery(rdram, s(a0(ctx)))); }
// No result is written, so v0 keeps whatever it held.
void osContGetQuery_mivora(uint8_t* rdram, mivora_context* ctx) { osContGetQuery(rdram, s(a0(ctx))); }
void osContReset_mivora(uint8_t* rdram, mivora_context* ctx) { return_s32(ctx, osContReset(rdram, s(a0(ctx)), s(a1(ctx)))); }
// Only the low 8 bits of a0 reach the host call.
void osContSetCh_mivora(uint8_t* rdram, mivora_context* ctx) { return_s32(ctx, osContSetCh(static_cast<uint8_t>(a0(ctx)))); }

void osMotorInit_mivora(uint8_t* rdram, mivora_context* ctx) {
    return_s32(ctx, osMotorInit(rdram, s(a0(ctx)), s(a1(ctx)), s(a2(ctx))));
}
void osMotorStart_mivora(uint8_t* rdram, mivora_context* ctx) { return_s32(ctx, osMotorStart(rdram, s(a0(ctx)))); }
void osMotorStop_mivora(uint8_t* rdram, mivora_context* ctx) { return_s32(ctx, osMotorStop(rdram, s(a0(ctx)))); }
void __osMotorAccess_mivora(uint8_t* rdram, mivora_context* ctx) {
    return_s32(ctx, __osMotorAccess(rdram, s(a0(ctx)), s(a1(ctx))));
}

void mivora_measure_latency(uint8_t* rdram, mivora_context* ctx) { tessaline::measure_input_latency(); }
// Does nothing; its arguments are ignored.
void mivora_set_current_frame_poll_id(uint8_t* rdram, mivora_context* ctx) {}

} // extern "C"
