// The kinds of cartridge save memory a game may have, and the buffer size each needs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mivora {

enum class SaveType : uint32_t {
    None = 0,
    Eep4k = 1,       // 512 bytes
    Eep16k = 2,      // 2048 bytes
    Sram = 3,        // 32768 bytes
    Flashram = 4,    // 131072 bytes
    AllowAll = 5,    // 131072 bytes, every kind allowed
};

// The save buffer size for a type; 0 for None and for values above AllowAll.
constexpr size_t get_save_size(SaveType type) {
    switch (type) {
    case SaveType::Eep4k: return 512;
    case SaveType::Eep16k: return 2048;
    case SaveType::Sram: return 32768;
    case SaveType::Flashram:
    case SaveType::AllowAll: return 131072;
    default: return 0;
    }
}

} // namespace mivora
