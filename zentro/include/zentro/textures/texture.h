// One GPU texture of the texture cache: a TMEM upload (raw bytes and, when decoded, its RGBA
// image) or a replacement image from a texture pack.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <brevin/brevin.h>

#include "zentro/base/draw_call.h"

namespace Zentro {

// Owned by the texture map (TMEM uploads) or by the replacement map (replacement images).
struct Texture {
    uint64_t creationFrame = 0;
    // The usable image: the decoded RGBA texture, or a replacement image; empty for raw TMEM.
    std::unique_ptr<brevin::RenderTexture> texture;
    // The raw TMEM bytes, one per texel. Declared after `texture`, so it is released first.
    std::unique_ptr<brevin::RenderTexture> tmem;
    brevin::RenderFormat format = brevin::RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    LoadTile loadTile;
    uint32_t mipmaps = 0;    // mip levels of a replacement image; 0 for TMEM textures
    uint64_t memorySize = 0; // bytes, counted by the replacement pool
    std::vector<uint8_t> bytesTMEM;
    bool decodeTMEM = false;
};

// A pack's low-resolution stand-in for a streamed replacement, keyed by the full image's path.
struct LowMipCacheTexture {
    std::unique_ptr<Texture> texture;
    bool shaderReady = false; // false until first moved to the shader-read layout
};

} // namespace Zentro
