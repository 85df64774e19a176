// Records of framebuffer work: the rectangle a texture load was served from, and the operations
// the interpreter attaches to framebuffer pairs and presents for the GPU to carry out.
#pragma once

#include <cstdint>

#include "hlslpp/hlslpp.h"

namespace Zentro {

// A rectangle of a framebuffer from which a texture load was served. Its 32 bytes are hashed,
// so it is always built from a zero-filled record and its layout never changes.
struct FramebufferTile {
    uint32_t address = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t padding[2]{};
    uint32_t left = 0;   // pixel columns and rows of the framebuffer; right and bottom exclusive
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t lineWidth = 0;
    uint32_t ditherPattern = 0;

    bool valid() const { return top < bottom && left < right; }
    uint64_t hash() const;
};
static_assert(sizeof(FramebufferTile) == 32);

// A tagged record: `type` selects which body is meaningful (the bodies share storage).
struct FramebufferOperation {
    enum class Type : uint32_t { None = 0, WriteChanges = 1, CopyTile = 2, ReinterpretTile = 3 };

    // Draw the RAM change `changeId` over the render target of the framebuffer at `address`.
    struct WriteChanges {
        uint32_t address;
        uint64_t changeId;
    };
    // Copy `tile` of the framebuffer at `address` from its render target into tile copy `id`.
    struct CopyTile {
        uint32_t address;
        uint64_t id;
        FramebufferTile tile;
    };
    // Convert tile copy `srcId` into tile copy `dstId` as a texture of another format.
    struct ReinterpretTile {
        uint64_t srcId;
        uint8_t srcSiz;
        uint8_t srcFmt;
        uint64_t dstId;
        uint8_t dstSiz;
        uint8_t dstFmt;
        bool ulScaleX;
        hlslpp::uint2 texelShift;
        hlslpp::uint2 texelMask;
        uint64_t tlutHash; // 0: no palette
        uint32_t tlutType; // RDP TLUT mode bits: 0x8000 RGBA16, 0xC000 IA16
    };

    Type type = Type::None;
    union {
        WriteChanges writeChanges;
        CopyTile copyTile;
        ReinterpretTile reinterpretTile;
    };

    FramebufferOperation() : writeChanges{0, 0} {}
};

} // namespace Zentro
