// The texture cache's slot map: slots, versions, the access list and eviction by lifetime.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <xxhash.h>

#include "zentro/textures/texture_cache.h"

namespace {

using namespace Zentro;

Texture* makeTexture(uint32_t width, uint32_t height) {
    auto* texture = new Texture();
    texture->width = width;
    texture->height = height;
    return texture;
}

TEST(TextureMap, EvictsAfterTheSlotsLifetimeBoundedBy8And128Frames) {
    struct Case {
        const char* name;
        uint64_t created, lastUse, notYet, evictedAt;
    };
    const Case cases[] = {
        {"used in one frame only lives 8 more", 100, 100, 107, 108},
        {"a long-used texture lives at most 128 more", 0, 200, 327, 328},
        {"used for 20 frames lives 20 more", 50, 70, 89, 90},
    };
    for (const Case& c : cases) {
        TextureMap map;
        map.add(0xAA, c.created, makeTexture(4, 4));
        map.use(0, c.lastUse);
        std::vector<uint64_t> evicted;
        EXPECT_FALSE(map.evict(c.notYet, evicted)) << c.name;
        EXPECT_TRUE(evicted.empty()) << c.name;
        EXPECT_TRUE(map.evict(c.evictedAt, evicted)) << c.name;
        EXPECT_EQ(evicted, std::vector<uint64_t>{0xAA}) << c.name;
        uint32_t index = 7;
        EXPECT_FALSE(map.find(0xAA, index)) << c.name;
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(map.get(0), nullptr);
        EXPECT_EQ(map.hashes[0], 0u);
        EXPECT_EQ(map.evictedTextures.size(), 1u) << c.name;
    }
}

TEST(TextureMap, EvictionStopsAtTheFirstSlotUsedThisFrame) {
    TextureMap map;
    map.add(1, 0, makeTexture(1, 1));
    map.add(2, 0, makeTexture(1, 1));
    map.add(3, 0, makeTexture(1, 1));
    // Slot 0 used now, then slot 1: the list from the back is 2 (old), 0 (now), 1 (now).
    map.use(0, 20);
    map.use(1, 20);
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(map.evict(20, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{3});
    // An old entry in front of one used this frame is not reached.
    TextureMap blocked;
    blocked.add(1, 0, makeTexture(1, 1));
    blocked.add(2, 0, makeTexture(1, 1));
    blocked.use(0, 30);
    blocked.use(1, 5); // front, but old
    evicted.clear();
    EXPECT_FALSE(blocked.evict(30, evicted));
    EXPECT_TRUE(evicted.empty());
}

TEST(TextureMap, FreedSlotsAreReusedMostRecentFirstAndVersionsCount) {
    TextureMap map;
    for (uint64_t hash = 1; hash <= 3; hash++) map.add(hash, 0, makeTexture(8, 4));
    EXPECT_EQ(map.getMaxIndex(), 3u);
    EXPECT_EQ(map.globalVersion, 3u);
    EXPECT_EQ(map.cachedTextureDimensions[1].x, 8.0f);
    EXPECT_EQ(map.cachedTextureDimensions[1].y, 4.0f);
    EXPECT_EQ(map.cachedTextureDimensions[1].z, 1.0f);
    // Use slot 1 late so it survives; 0 and 2 go (2 first from the back, then 0).
    map.use(1, 5);
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(map.evict(10, evicted));
    EXPECT_EQ(evicted.size(), 2u);
    const uint32_t lastFreed = map.freeSpaces.back();
    map.add(9, 10, makeTexture(2, 2));
    uint32_t index = 0;
    ASSERT_TRUE(map.find(9, index));
    EXPECT_EQ(index, lastFreed);
    EXPECT_EQ(map.versions[index], 2u);
    EXPECT_EQ(map.getMaxIndex(), 3u);
    EXPECT_EQ(map.globalVersion, 4u);
    map.destroyEvicted();
    EXPECT_TRUE(map.evictedTextures.empty());
}

// The raster pass binds every slot plus one in a texture set of at most 8,192 textures, so the
// map never holds more than 8,191 slots: at the bound the least recently used slot is evicted
// first and reused, and the next eviction pass reports its hash.
TEST(TextureMap, AtTheSlotBoundTheLeastRecentlyUsedSlotIsEvictedFirst) {
    TextureMap map;
    for (uint64_t hash = 1; hash <= TextureMap::kMaxSlots; hash++) {
        map.add(hash, hash, makeTexture(1, 1));
    }
    map.use(0, 9000); // hash 1 is now the most recently used; hash 2 the least
    map.add(0xBEEF, 9001, makeTexture(2, 2));
    EXPECT_EQ(map.getMaxIndex(), TextureMap::kMaxSlots);
    uint32_t index = 0;
    EXPECT_FALSE(map.find(2, index));
    ASSERT_TRUE(map.find(0xBEEF, index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(map.find(1, index));
    EXPECT_EQ(map.evictedTextures.size(), 1u);
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(map.evict(9001, evicted));
    ASSERT_FALSE(evicted.empty());
    EXPECT_EQ(evicted[0], 2u);
}

// A replacement a slot shows is referenced in the replacement map; only released textures are
// evicted from the pool, the longest released first, down to the limit.
TEST(TextureMap, ReplacementsAreCountedWhileSlotsShowThemAndEvictedOnceReleased) {
    TextureMap map;
    ReplacementMap& pool = map.replacementMap;
    map.add(0xA, 10, makeTexture(16, 8));
    map.add(0xB, 10, makeTexture(16, 8));
    Texture* big = makeTexture(64, 16);
    big->memorySize = 4096;
    big->mipmaps = 3;
    Texture* small = makeTexture(32, 16);
    small->memorySize = 1024;
    Texture* preloaded = makeTexture(16, 16);
    preloaded->memorySize = 512;
    EXPECT_EQ(pool.addLoadedTexture(big, 0, "big.dds", true), big);
    EXPECT_EQ(pool.addLoadedTexture(small, 0, "small.png", true), small);
    EXPECT_EQ(pool.addLoadedTexture(preloaded, 1, "small.png", false), preloaded); // another pack's file
    EXPECT_EQ(pool.getFromRelativePath(1, "small.png"), preloaded);
    EXPECT_EQ(pool.cachedBytes, 5120u);
    EXPECT_EQ(pool.usedBytes, 0u);
    // The same file again keeps the resident texture.
    Texture* twice = makeTexture(32, 16);
    EXPECT_EQ(pool.addLoadedTexture(twice, 0, "small.png", true), small);
    EXPECT_EQ(pool.cachedBytes, 5120u);

    const uint32_t versionBefore = map.versions[0];
    map.replace(0xA, big, true, true);
    map.replace(0xB, big, false, true);
    EXPECT_EQ(pool.usedBytes, 4096u);
    EXPECT_EQ(map.textureScales[0].x, 4.0f);
    EXPECT_EQ(map.textureScales[0].y, 2.0f);
    EXPECT_EQ(map.cachedReplacementDimensions[0].z, 3.0f);
    EXPECT_EQ(map.versions[0], versionBefore + 1);
    // The same replacement again only sets the shift.
    map.replace(0xA, big, false, true);
    EXPECT_EQ(map.versions[0], versionBefore + 1);
    EXPECT_FALSE(map.textureReplacementShiftedByHalf[0]);
    map.replace(0xC, small, false, true); // absent hash: nothing
    map.replace(0xA, preloaded, false, true); // not counted; releases one reference of big
    EXPECT_EQ(pool.usedBytes, 4096u);

    // At the limit nothing goes; below it, the released small one (never shown) goes first.
    std::vector<std::unique_ptr<Texture>> evicted;
    pool.maxBytes = 5120;
    pool.evict(evicted);
    EXPECT_TRUE(evicted.empty());
    pool.maxBytes = 0;
    pool.evict(evicted);
    ASSERT_EQ(evicted.size(), 1u);
    EXPECT_EQ(evicted[0].get(), small);
    EXPECT_EQ(pool.getFromRelativePath(0, "small.png"), nullptr);
    EXPECT_EQ(pool.cachedBytes, 4096u);

    // The slot showing big is evicted: the reference goes and the pool can drop it.
    map.use(0, 30);
    std::vector<uint64_t> hashes;
    EXPECT_TRUE(map.evict(30, hashes));
    EXPECT_EQ(hashes, std::vector<uint64_t>{0xB});
    EXPECT_EQ(pool.usedBytes, 0u);
    pool.evict(evicted);
    ASSERT_EQ(evicted.size(), 2u);
    EXPECT_EQ(evicted[1].get(), big);
    EXPECT_EQ(pool.cachedBytes, 0u);
    EXPECT_EQ(pool.getFromRelativePath(1, "small.png"), preloaded); // never evicted

    // Unloading the packs drops every slot's replacement with a new version.
    const uint32_t global = map.globalVersion;
    map.clearReplacements();
    EXPECT_EQ(map.replacementTextures[0], nullptr);
    EXPECT_EQ(map.globalVersion, global + 1);
    pool.clear(evicted);
    EXPECT_EQ(evicted.size(), 3u);
    EXPECT_TRUE(pool.loadedTextures.empty());
}

TEST(ReplacementMap, PathKeysHashThePackIndexThenThePath) {
    const std::string path = "textures/wall.png";
    std::vector<uint8_t> key = {1, 0, 0, 0};
    key.insert(key.end(), path.begin(), path.end());
    EXPECT_EQ(ReplacementMap::hashFromRelativePath(1, path), XXH3_64bits(key.data(), key.size()));
    EXPECT_NE(ReplacementMap::hashFromRelativePath(0, path), ReplacementMap::hashFromRelativePath(1, path));
}

} // namespace
