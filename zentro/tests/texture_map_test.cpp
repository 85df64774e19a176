// The texture cache's slot map: slots, versions, the access list and eviction by lifetime.
#include <gtest/gtest.h>

#include <vector>

#include "zentro/zentro_texture_cache.h"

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

} // namespace
