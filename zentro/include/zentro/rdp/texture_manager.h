// The display-list state's gate between the emulated TMEM and the texture cache. At the frame's
// end, once the loads a draw depends on are replayed, it hashes TMEM for each tile and queues an
// upload only the first time a hash is seen; it forgets hashes the cache evicted, so they are
// uploaded again when next used. While the developer window's texture dumping is on, it writes
// each new texture's TMEM and the RAM it was loaded from, with JSON records of the loads, for
// texture-pack authors. Graphics thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "zentro/base/draw_call.h"

namespace Zentro {

struct State;
class TextureCache;

class TextureManager {
public:
    // The TMEM hash version of new textures; also part of the dump file names.
    static constexpr uint32_t kHashVersion = 5;

    // The texture of a tile that samples TMEM normally, decoded by the cache from a copy of TMEM.
    // `tlut` is the TLUT mode (other-mode high word & 0xC000); width and height the sampled size.
    uint64_t uploadTexture(State* state, const LoadTile& tile, TextureCache* cache, uint64_t creationFrame,
                           uint16_t width, uint16_t height, uint32_t tlut);
    // A raw range of TMEM as one undecoded texture (all of TMEM for raw-TMEM tiles, a palette
    // for reinterpretations). The hash covers the range's bytes, then offset and size; a range
    // past the end of TMEM is cut at its end.
    uint64_t uploadTMEM(State* state, const LoadTile& tile, TextureCache* cache, uint64_t creationFrame,
                        uint16_t offset, uint16_t size, uint16_t width, uint16_t height, uint32_t tlut);
    // Registers a known hash (a replacement hash the background commands set) with no texels,
    // so the cache's replacement texture stands for it.
    void uploadEmpty(State* state, TextureCache* cache, uint64_t creationFrame, uint16_t width, uint16_t height,
                     uint64_t hash);
    void removeHashes(const std::vector<uint64_t>& hashes);
    // Writes the dump files of a hash once (a failed dump is not retried). Reads of RAM stay
    // inside the State's RAM image; a range past its end gives a shorter file.
    void dumpTexture(uint64_t hash, State* state, const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut);

    std::set<uint64_t> uploadedHashes;
    std::set<uint64_t> dumpedHashes;
};

} // namespace Zentro
