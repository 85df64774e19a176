// The console SDK's EEPROM calls, served from the save buffer. The message queue argument (a0)
// is the SI queue the console would wait on; every call here completes before it returns (a
// write with the save file on disk), so it is unused.
#include "mivora/mivora.h"
#include "mivora/save.h"
#include "tessaline/error_handling.h"

namespace {

constexpr uint32_t kEepromBlockSize = 8;
// The SDK's answer when the EEPROM does not respond: what a write that did not reach the save
// file reports to the game (which then keeps the blocks as unsaved and writes them again).
constexpr uint64_t kNoResponse = 8;

void require_eeprom(const char* function) {
    if (!mivora::eeprom_allowed()) {
        tessaline::error_handling::fatal("Attempted to use EEPROM saving with other save type", "libmivora/src/eep.cpp", __LINE__,
                                         function);
    }
}

uint32_t arg(uint64_t reg) { return static_cast<uint32_t>(reg); }

} // namespace

extern "C" void osEepromProbe_mivora(uint8_t* rdram, mivora_context* ctx) {
    switch (mivora::get_save_type()) {
    case mivora::SaveType::Eep4k: ctx->r2 = 1; break;
    case mivora::SaveType::Eep16k:
    case mivora::SaveType::AllSaves: ctx->r2 = 2; break;
    default: ctx->r2 = 0; break;
    }
}

extern "C" void osEepromWrite_mivora(uint8_t* rdram, mivora_context* ctx) {
    require_eeprom(__func__);
    const uint32_t block = arg(ctx->r5) & 0xFF;
    const bool saved = mivora::save_write(rdram, static_cast<int32_t>(arg(ctx->r6)), block * kEepromBlockSize, kEepromBlockSize);
    ctx->r2 = saved ? 0 : kNoResponse;
}

extern "C" void osEepromLongWrite_mivora(uint8_t* rdram, mivora_context* ctx) {
    require_eeprom(__func__);
    const uint32_t block = arg(ctx->r5) & 0xFF;
    const bool saved = mivora::save_write(rdram, static_cast<int32_t>(arg(ctx->r6)), block * kEepromBlockSize, arg(ctx->r7));
    ctx->r2 = saved ? 0 : kNoResponse;
}

extern "C" void osEepromRead_mivora(uint8_t* rdram, mivora_context* ctx) {
    require_eeprom(__func__);
    const uint32_t block = arg(ctx->r5) & 0xFF;
    mivora::save_read(rdram, static_cast<int32_t>(arg(ctx->r6)), block * kEepromBlockSize, kEepromBlockSize);
    ctx->r2 = 0;
}

extern "C" void osEepromLongRead_mivora(uint8_t* rdram, mivora_context* ctx) {
    require_eeprom(__func__);
    const uint32_t block = arg(ctx->r5) & 0xFF;
    mivora::save_read(rdram, static_cast<int32_t>(arg(ctx->r6)), block * kEepromBlockSize, arg(ctx->r7));
    ctx->r2 = 0;
}
