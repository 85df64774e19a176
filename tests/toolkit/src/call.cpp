/*
 * Calls a recompiled function with a prepared register context. The constructor zeroes the context
 * and sets r29 to the stack top. a and args place arguments in r4 to r7, then on the stack. run
 * passes the RDRAM base and the context to the function.
 */
#include "quorix_test/call.h"

#include <cstring>
#include <stdexcept>

namespace quorix_test {

Call::Call(uint8_t* rdram_base, uint32_t stack_top) : rdram(rdram_base) {
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.f_odd = &ctx.f0.u32h;
    ctx.r29 = sign_extend(stack_top);
}

Call& Call::a(int index, uint32_t value) {
    switch (index) {
    case 0: ctx.r4 = sign_extend(value); break;
    case 1: ctx.r5 = sign_extend(value); break;
    case 2: ctx.r6 = sign_extend(value); break;
    case 3: ctx.r7 = sign_extend(value); break;
    // Arguments from index 4 on go at sp + 16 + 4 * (index - 4), so index 5 lands at sp + 20.
    default: stack_word(16 + 4 * static_cast<uint32_t>(index - 4), value); break;
    }
    return *this;
}

Call& Call::args(std::initializer_list<uint32_t> words) {
    int i = 0;
    for (uint32_t w : words) {
        a(i++, w);
    }
    return *this;
}

Call& Call::stack_word(uint32_t offset, uint32_t value) {
    // Stack words are stored straight into RDRAM relative to the current r29, so r29 must already
    // hold the stack top.
    mivora::write_u32(rdram, sp() + offset, value);
    return *this;
}

Call& Call::run(mivora_func_t* func) {
    if (func == nullptr) {
        throw std::invalid_argument("Call::run given no function");
    }
    func(rdram, &ctx);
    return *this;
}

} // namespace quorix_test
