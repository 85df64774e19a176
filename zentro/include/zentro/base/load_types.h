// The texture-load records of the display-list state, with their JSON objects (used by texture
// dumps). Reading keeps a missing key at 0 and stores the low bits that fit each field.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace Zentro {

struct LoadTile {
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t line = 0; // row length in 64-bit TMEM words
    uint16_t tmem = 0; // start in 64-bit TMEM words
    uint8_t palette = 0;
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;

    bool operator==(const LoadTile&) const = default;
};

struct LoadTexture {
    uint32_t address = 0;
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0;

    bool operator==(const LoadTexture&) const = default;
};

void to_json(nlohmann::json& j, const LoadTile& v);
void from_json(const nlohmann::json& j, LoadTile& v);
void to_json(nlohmann::json& j, const LoadTexture& v);
void from_json(const nlohmann::json& j, LoadTexture& v);

} // namespace Zentro
