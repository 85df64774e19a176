// The texture manager: hashing and queueing TMEM textures once per hash, and texture dumps.
#include "zentro/rdp/texture_manager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "zentro/state/state.h"
#include "zentro/textures/texture_cache.h"
#include "zentro/textures/tmem_hasher.h"

namespace Zentro {

namespace {

using json = nlohmann::json;

// Keys come out in alphabetical order (the json object is an ordered map by key).
json tileJson(const LoadTile& t) {
    // Each field is widened to unsigned so the JSON holds plain unsigned integers whatever the
    // field's own type.
    return json{{"cms", unsigned(t.cms)},       {"cmt", unsigned(t.cmt)},       {"fmt", unsigned(t.fmt)},
                {"line", unsigned(t.line)},     {"lrs", unsigned(t.lrs)},       {"lrt", unsigned(t.lrt)},
                {"masks", unsigned(t.masks)},   {"maskt", unsigned(t.maskt)},   {"palette", unsigned(t.palette)},
                {"shifts", unsigned(t.shifts)}, {"shiftt", unsigned(t.shiftt)}, {"siz", unsigned(t.siz)},
                {"tmem", unsigned(t.tmem)},     {"uls", unsigned(t.uls)},       {"ult", unsigned(t.ult)}};
}

json textureJson(const LoadTexture& t) {
    return json{{"address", unsigned(t.address)}, {"fmt", unsigned(t.fmt)}, {"siz", unsigned(t.siz)},
                {"width", unsigned(t.width)}};
}

// Any value outside the three listed cases falls through to "Tile".
const char* loadTypeName(LoadOperation::Type type) {
    switch (type) {
    case LoadOperation::Type::Tile: return "Tile";
    case LoadOperation::Type::Block: return "Block";
    case LoadOperation::Type::TLUT: return "TLUT";
    }
    return "Tile";
}

json loadJson(const LoadOperation& op) {
    return json{{"texture", textureJson(op.texture)}, {"tile", tileJson(op.tile)}, {"type", loadTypeName(op.type)}};
}

// Only the two listed TLUT values get a name; any other value, 0 included, is reported as "None".
const char* tlutName(uint32_t tlut) {
    switch (tlut) {
    case 0x8000: return "RGBA16";
    case 0xC000: return "IA16";
    default: return "None";
    }
}

// Files that cannot be opened are skipped; write errors are ignored (a dump is a convenience).
void writeBytes(const std::filesystem::path& path, const void* bytes, size_t size) {
    // trunc makes a repeated dump replace the old file instead of appending to it.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) {
        file.write(static_cast<const char*>(bytes), std::streamsize(size));
    }
}

void writeJson(const std::filesystem::path& path, const json& value) {
    std::ofstream file(path, std::ios::trunc);
    if (file) {
        file << value.dump(4) << "\n";
    }
}

// Writes `size` bytes of RAM from `position`, cut at the end of the State's image.
void writeRAM(const std::filesystem::path& path, const State* state, uint64_t position, uint64_t size) {
    // For example, position 0x7FFF00 with size 0x200 and rdramSize 0x800000 gives end 0x800000 and
    // count 0x100. When position is at or past the end, count is 0 and an empty file is still
    // created.
    const uint64_t end = std::min<uint64_t>(position + size, state->rdramSize);
    const uint64_t count = position < end ? end - position : 0;
    writeBytes(path, count > 0 ? state->RDRAM + position : nullptr, size_t(count));
}

// Gives bytes per image row as texels shifted by siz, then halved. For example, width 320 with siz
// 2 gives (320<<2)>>1 = 640 bytes, and siz 0 gives 160.
uint32_t imageStride(const LoadTexture& image) { return (uint32_t(image.width) << (image.siz & 3u)) >> 1; }

} // namespace

// Hashes the TMEM contents with the tile, size, TLUT mode and kHashVersion. It queues a GPU upload
// only the first time uploadedHashes sees that hash. When a dump directory is set it calls
// dumpTexture on every call, and dumpTexture keeps its own record of which hashes it has written.
// The hash is returned whether or not anything was queued.
uint64_t TextureManager::uploadTexture(State* state, const LoadTile& tile, TextureCache* cache, uint64_t creationFrame,
                                       uint16_t width, uint16_t height, uint32_t tlut) {
    const uint8_t* tmem = state->rdp->TMEM;
    const uint64_t hash = TMEMHasher::hash(tmem, tile, width, height, tlut, kHashVersion);
    if (uploadedHashes.insert(hash).second) {
        cache->queueGPUUploadTMEM(hash, creationFrame, tmem, int32_t(RDP::kTMEMSize), width, height, tlut, tile, true);
    }
    if (!state->textureDumpDirectory.empty()) {
        dumpTexture(hash, state, tile, width, height, tlut);
    }
    return hash;
}

// Hashes the raw TMEM byte range [offset, offset+size), clamped to kTMEMSize, instead of going
// through TMEMHasher. The queued upload carries TLUT 0 and a default LoadTile, so the cache gets
// the whole TMEM image with no tile description.
uint64_t TextureManager::uploadTMEM(State* state, const LoadTile& tile, TextureCache* cache, uint64_t creationFrame,
                                    uint16_t offset, uint16_t size, uint16_t width, uint16_t height, uint32_t tlut) {
    const uint8_t* tmem = state->rdp->TMEM;
    const uint32_t begin = std::min<uint32_t>(offset, RDP::kTMEMSize);
    const uint32_t end = std::min<uint32_t>(uint32_t(offset) + size, RDP::kTMEMSize);
    XXH3_state_t hashState;
    XXH3_64bits_reset(&hashState);
    XXH3_64bits_update(&hashState, tmem + begin, end - begin);
    // offset and size are appended low byte first, so identical bytes loaded at another offset or
    // with another requested size hash differently. The requested size is used even when the byte
    // range was clamped.
    const uint8_t trailer[4] = {uint8_t(offset), uint8_t(offset >> 8), uint8_t(size), uint8_t(size >> 8)};
    XXH3_64bits_update(&hashState, trailer, sizeof(trailer));
    const uint64_t hash = XXH3_64bits_digest(&hashState);
    if (uploadedHashes.insert(hash).second) {
        cache->queueGPUUploadTMEM(hash, creationFrame, tmem, int32_t(RDP::kTMEMSize), width, height, 0, LoadTile{},
                                  false);
    }
    // Dumps happen only for sizes from 1 to 4096 in both directions; uploads are queued
    // regardless.
    if (!state->textureDumpDirectory.empty() && width >= 1 && width <= 4096 && height >= 1 && height <= 4096) {
        dumpTexture(hash, state, tile, width, height, tlut);
    }
    return hash;
}

// The caller supplies the hash; the cache is given no data pointer and a size of 0.
void TextureManager::uploadEmpty(State*, TextureCache* cache, uint64_t creationFrame, uint16_t width, uint16_t height,
                                 uint64_t hash) {
    if (uploadedHashes.insert(hash).second) {
        cache->queueGPUUploadTMEM(hash, creationFrame, nullptr, 0, width, height, 0, LoadTile{}, false);
    }
}

// Erasing a hash lets the next upload with that hash be queued again. dumpedHashes is left alone,
// so no second dump follows.
void TextureManager::removeHashes(const std::vector<uint64_t>& hashes) {
    for (uint64_t hash : hashes) {
        uploadedHashes.erase(hash);
    }
}

void TextureManager::dumpTexture(uint64_t hash, State* state, const LoadTile& tile, uint16_t width, uint16_t height,
                                 uint32_t tlut) {
    // Each hash is dumped at most once for the life of this manager.
    if (!dumpedHashes.insert(hash).second) {
        return;
    }
    char name[64];
    // The base name is 16 hex digits of the hash plus ".v" and kHashVersion, for example
    // "0000000000001a2b.v" followed by the version. Every file below appends its suffix to this
    // base.
    std::snprintf(name, sizeof(name), "%016" PRIx64 ".v%u", hash, kHashVersion);
    const std::filesystem::path base = state->textureDumpDirectory / name;
    auto file = [&](const char* suffix) {
        std::filesystem::path path = base;
        path += suffix;
        return path;
    };
    const RDP& rdp = *state->rdp;
    writeBytes(file(".tmem"), rdp.TMEM, RDP::kTMEMSize);

    // The load that filled the tile's first word. Positions are console RAM offsets computed in
    // 32-bit arithmetic, as the loads themselves compute them.
    const LoadOperation& load = rdp.loadOperations[tile.tmem & 511u];
    const LoadTile& t = load.tile;
    const LoadTexture& image = load.texture;
    const uint32_t siz = image.siz & 3u;
    uint32_t stride = imageStride(image);
    uint32_t position = image.address;
    uint32_t length = 0;
    switch (load.type) {
    case LoadOperation::Type::Tile:
        // ult and uls are in quarter texels. For example, address A, stride 640, ult 8, uls 16 and
        // siz 2 give A + 2*640 + ((4<<2)>>1) = A + 1288. With lrt 36, the length is 640 * (9-2+1)
        // = 5120.
        position = image.address + (t.ult / 4u) * stride + (((t.uls / 4u) << siz) >> 1);
        length = stride * (uint32_t(t.lrt / 4u) - uint32_t(t.ult / 4u) + 1);
        break;
    case LoadOperation::Type::Block:
        // A block's ult is a whole row index; uls is in quarter texels as for tiles.
        position = image.address + uint32_t(t.ult) * stride + (((t.uls / 4u) << siz) >> 1);
        // The texel span is turned into 8-byte words using the load tile's siz. For example, lrs
        // 2047, uls 0 and siz 2 give (2047>>2)+1 = 512 words, which is 4096 bytes.
        length = ((uint32_t(t.lrs - t.uls) >> (4u - (t.siz & 3u))) + 1) * 8;
        // The stride is widened to the sampled tile's line, counted in 8-byte words, so the dump
        // spans rows as the tile reads them.
        stride = std::max<uint32_t>(stride, uint32_t(tile.line) * 8);
        break;
    case LoadOperation::Type::TLUT:
        // A TLUT load keeps the image address and a length of 0, so the size comes from the row
        // width times height alone.
        break;
    }
    // Gives bytes per sampled row; for example, width 32 with tile.siz 2 gives 64.
    const uint32_t sampledRow = (uint32_t(width) << (tile.siz & 3u)) >> 1;
    // For example, sampledRow 64, stride 640, height 32 and length 5120 give max(640*32, 5120) =
    // 20480 bytes. A result of 0 skips both rice files.
    const uint64_t byteCount = std::max<uint64_t>(uint64_t(std::max(sampledRow, stride)) * height, length);
    if (byteCount != 0) {
        writeRAM(file(".rice.rdram"), state, position, byteCount);
        writeJson(file(".rice.json"), loadJson(load));
    }

    if (tlut != 0) {
        // Palette loads are looked up from word 256 on. A 4-bit tile (siz 0) picks a 16-word bank
        // by palette, so palette 3 gives word 304; every other size uses word 256.
        const uint32_t paletteWord = 256 + (tile.siz == 0 ? (tile.palette & 15u) * 16 : 0);
        const LoadOperation& paletteLoad = rdp.loadOperations[paletteWord];
        const LoadTile& t2 = paletteLoad.tile;
        const LoadTexture& image2 = paletteLoad.texture;
        const uint32_t stride2 = imageStride(image2);
        const uint32_t position2 = image2.address + (t2.ult / 4u) * stride2 + (((t2.uls / 4u) << (image2.siz & 3u)) >> 1);
        // Counts whole rows from ult up to lrt at stride2, plus 8 bytes per column of the last
        // row. For example, ult = lrt, uls 0 and lrs 60 give (15-0+1)*8 = 128.
        const uint32_t length2 = (uint32_t(t2.lrt / 4u) - uint32_t(t2.ult / 4u)) * stride2 +
                                 (uint32_t(t2.lrs / 4u) - uint32_t(t2.uls / 4u) + 1) * 8;
        if (length2 != 0) {
            writeRAM(file(".rice.palette.rdram"), state, position2, length2);
        }
        // The palette's JSON is written even when its RAM span is empty.
        writeJson(file(".rice.palette.json"), loadJson(paletteLoad));
    }

    writeJson(file(".tile.json"),
              json{{"height", unsigned(height)}, {"tile", tileJson(tile)}, {"tlut", tlutName(tlut)},
                   {"width", unsigned(width)}});
}

} // namespace Zentro
