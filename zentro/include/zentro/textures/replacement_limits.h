// How large a texture pack's images may be. A pack's files come from anywhere, and a few hundred
// bytes of PNG header can declare an image of a gibibyte; these bounds are checked against what a
// file's header says before any of its pixels are decoded.
#pragma once

#include <cstdint>

namespace Zentro {

// The longest side of a replacement image, low-mip substitutes included. The game draws at
// 320 x 240 from textures a few hundred texels wide at most; a 4096-texel replacement is more
// than twelve times the width of the whole screen, so a larger side is a mistake or a hostile
// file, never an image a pack needs.
constexpr uint32_t kMaxReplacementImageSide = 4096;

// The most one replacement image may hold while it is decoded and staged for the GPU. A 4096 x
// 4096 PNG decodes to 64 MiB of 8-bit RGBA, but while it decodes the decoder keeps a copy of the
// compressed data (in a buffer grown by doubling) beside the unpacked rows, which for 16-bit
// channels comes to up to six times those 64 MiB. This bound lets every 4096 x 4096 file through
// but the pathological ones (16-bit channels interlaced, or data that does not compress at all).
// A DDS file is held to the same bound for its upload, its mips and row padding included.
constexpr uint64_t kMaxReplacementDecodeBytes = 384ull << 20;

// What the stream threads' decodes may hold at once, all threads together: one decode of the
// largest kind, or several smaller ones side by side. Without it each stream thread could hold
// its own largest image at the same moment.
constexpr uint64_t kReplacementDecodeBudgetBytes = kMaxReplacementDecodeBytes;
// Any one image the bounds let through fits the budget on its own.
static_assert(kReplacementDecodeBudgetBytes >= kMaxReplacementDecodeBytes);

} // namespace Zentro
