// The host side of non-graphics RSP tasks: the microcode chosen by the front end runs on the
// SP task thread against dmem, which only that thread touches.
#include "mivora/rsp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mivora/rdram.h"
#include "tessaline/rsp.h"

extern "C" {
uint8_t dmem[0x1000];
uint16_t rspReciprocals[512];
uint16_t rspInverseSquareRoots[512];
}

namespace mivora::rsp {
namespace {

callbacks_t callbacks{};

constexpr uint32_t kTaskRecordOffset = 0xFC0;
constexpr uint32_t kTaskDataBytes = 0xF80;

} // namespace

void set_callbacks(const callbacks_t& cb) { callbacks = cb; }

void constants_init() {
    rspReciprocals[0] = 0xFFFF;
    for (uint64_t k = 1; k < 512; k++) {
        rspReciprocals[k] = static_cast<uint16_t>((((1ull << 34) / (512 + k)) + 1) >> 8);
    }
    for (uint64_t i = 0; i < 512; i++) {
        const uint64_t x = (512 + i) >> (i & 1);
        const uint64_t limit = (1ull << 44) - 1;
        // The largest b (at least 0x20000) with b * b * x <= limit: start near the root and
        // settle on the exact integer.
        uint64_t b = std::max<uint64_t>(0x20000, static_cast<uint64_t>(std::sqrt(static_cast<double>(limit / x))));
        while (b > 0x20000 && b * b * x > limit) {
            b--;
        }
        while ((b + 1) * (b + 1) * x <= limit) {
            b++;
        }
        rspInverseSquareRoots[i] = static_cast<uint16_t>(b >> 1);
    }
}

bool run_task(uint8_t* rdram, const OSTask* task) {
    const microcode_t ucode = callbacks.get_rsp_microcode ? callbacks.get_rsp_microcode(task) : nullptr;
    if (ucode == nullptr) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", task->type);
        return false;
    }
    // The task record sits at the end of dmem as the boot microcode leaves it.
    std::memcpy(dmem + kTaskRecordOffset, task, sizeof(OSTask));
    const size_t data = (task->ucode_data & 0xFFFFF8u);
    for (size_t i = 0; i < kTaskDataBytes; i++) {
        dmem[i ^ 3] = rdram[(data + i) ^ 3];
    }
    const int reason = ucode(rdram, task->ucode);
    if (reason == kExitReasonTaskDone) {
        return true;
    }
    std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", task->type, reason);
    return false;
}

} // namespace mivora::rsp
