// GameWorld, the per-level container of objects, bodies, pair bookkeeping and node pools, and
// the small records it owns: group slots, pair records, sweep endpoints, deferred calls and
// listener nodes. The current world is the word world::kCurrentWorldWord (engine.h).
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"
#include "quorix_game/node_pool.h"

namespace quorix::game {

namespace GameWorld {
inline constexpr uint32_t kLastStepTime = 0x00;
// The four membership lists, each {count, capacity, array} (ListRecord offsets).
inline constexpr uint32_t kRootObjects = 0x04, kRootBodies = 0x10, kObjects = 0x1C, kBodies = 0x28;
inline constexpr uint32_t kIterationCursor = 0x34, kNextInstance = 0x38, kGravity = 0x3C;
inline constexpr uint32_t kSweepLists = 0x48, kPairMatrix = 0x4C, kGroupSlots = 0x50, kFreeSlots = 0x54,
                          kUsedSlots = 0x58;
// The eight node pools, in the order the world creates them.
inline constexpr uint32_t kPairPool = 0x5C, kContactPool = 0x68, kNodes16Pool = 0x74, kNodes20Pool = 0x80,
                          kEffectPool = 0x8C, kTimelinePool = 0xA0, kAnimationPool = 0xAC, kEmitterPool = 0xB8;
inline constexpr uint32_t kEffectHead = 0x98, kEffectTail = 0x9C;
inline constexpr uint32_t kLightRecord = 0xC4, kSkyIndex = 0x130, kRoomTree = 0x144;
// The two per-level buffers the level set-up allocates.
inline constexpr uint32_t kLevelBufferA = 0x128, kLevelBufferB = 0x12C;
inline constexpr uint32_t kFixedObjects = 0xC8, kAnimationObjects = 0x11C, kCarryOverMode = 0x134,
                          kCarryOverCount = 0x138, kCarryOverValues = 0x13C, kCarryOverBlock = 0x140;
inline constexpr uint32_t kDeferredCalls = 0x148, kTimelineHead = 0x14C, kTimelineTail = 0x150,
                          kTimelineCursor = 0x154;
inline constexpr uint32_t kSize = 0x15C;
inline constexpr int32_t kRootObjectCapacity = 512, kRootBodyCapacity = 160, kObjectCapacity = 640,
                         kBodyCapacity = 256;
// The object hierarchy array is a fixed 2,560 bytes (640 words) whatever the capacity word says.
inline constexpr uint32_t kObjectArrayBytes = 2560;
// Bytes of the three sweep lists per body of capacity (3 axes x 2 endpoints x 12 bytes).
inline constexpr uint32_t kSweepBytesPerBody = 72;
// A subtree joins or leaves the lists through two local arrays of this many entries.
inline constexpr int32_t kSubtreeLimit = 256;

struct PoolSpec {
    uint32_t offset, node_size;
    int32_t count;
    const char* name;
};
inline constexpr PoolSpec kPools[] = {
    {kPairPool, 16, 1024, "pair-record pool"},      {kContactPool, 180, 256, "contact-record pool"},
    {kNodes16Pool, 16, 128, "16-byte node pool"},   {kNodes20Pool, 20, 128, "20-byte node pool"},
    {kEffectPool, 168, 128, "effect pool"},         {kTimelinePool, 68, 64, "timeline pool"},
    {kAnimationPool, 132, 140, "animation-state pool"}, {kEmitterPool, 64, 60, "sound-emitter pool"},
};
} // namespace GameWorld

// A membership list inside the world: {count, capacity, array}; the array keeps a null word
// after its last entry.
namespace ListRecord {
inline constexpr uint32_t kCount = 0x0, kCapacity = 0x4, kArray = 0x8;
}

// One per root body; a root body and every body below it share it (PhysicsBody::kGroupSlot).
namespace BodyGroupSlot {
inline constexpr uint32_t kPairs = 0x0, kBody = 0x4, kNext = 0x8, kPrevious = 0xC, kSize = 16;
}

// One on each body's list per active pair.
namespace PairRecord {
inline constexpr uint32_t kContact = 0x0, kNext = 0x4, kTwin = 0x8, kOther = 0xC;
}

// Pair matrix cell bits: overlap on x, y, z; permitted; active.
namespace PairCell {
inline constexpr uint8_t kOverlapX = 1, kOverlapY = 2, kOverlapZ = 4, kPermitted = 8, kConditions = 0x0F,
                         kActive = 0x80;
}

// One bounding-interval endpoint of a sweep list.
namespace SweepEndpoint {
inline constexpr uint32_t kKind = 0x0, kBody = 0x4, kCoordinate = 0x8, kSize = 12;
inline constexpr uint32_t kLower = 0, kUpper = 1;
}

namespace DeferredCall {
inline constexpr uint32_t kFunction = 0x00, kFirst = 0x04, kSecond = 0x08, kThird = 0x0C, kNext = 0x10, kSize = 20;
}

namespace ListenerNode {
inline constexpr uint32_t kCallback = 0x00, kReceiver = 0x04, kNext = 0x10, kSize = 20;
}

// General 16-byte nodes chain through +0x0C.
namespace Node16 {
inline constexpr uint32_t kNext = 0x0C, kSize = 16;
}

// Game data and words of other subsystems the world's code reads or clears.
namespace world_data {
inline constexpr uint32_t kTimeStepPerRetrace = 0x8001ABB0;   // f32, the clock's step
inline constexpr uint32_t kGravity = 0x8001D720, kGravityAlternative = 0x8001D724;  // f32
inline constexpr uint32_t kRosterCount = 0x800AB6C4;          // controllable actors
inline constexpr uint32_t kActorList = 0x800AC360, kActorListCompanion = 0x800AC364;
inline constexpr uint32_t kSegmentedObjects = 0x800A5F58;
inline constexpr uint32_t kCameraSearchObjects = 0x800AF71C;
inline constexpr uint32_t kMusicSceneState = 0x800AF4E0;
// Contact records of one pair value chain through this word (the contact solver's record).
inline constexpr uint32_t kContactChainLink = 0xB0;
} // namespace world_data

// Ends through the fatal path naming the list when an insertion would pass its capacity - 1
// entries (the game wrote past the array).
void fail_list_overflow(const char* list, int32_t count, int32_t capacity);

} // namespace quorix::game

// ---- World container ----
DECLARE_GAME_FUNCTION(func_8008AC50);   // -> v0 a new world from the main pool
DECLARE_GAME_FUNCTION(func_8008AC88);   // a0 zeroed world: lists, slots, pools, gravity
DECLARE_GAME_FUNCTION(func_8008AE1C);   // a0 world or 0: level teardown
DECLARE_GAME_FUNCTION(func_8008BE58);   // a0 world, a1 g bits: gravity (0, 0, g)
DECLARE_GAME_FUNCTION(func_8008D0F8);   // a0 world: builds the group-slot list
// ---- Membership ----
DECLARE_GAME_FUNCTION(func_8008C148);   // a0 world, a1 object: adds it and its subtree
DECLARE_GAME_FUNCTION(func_8008C590);   // a0 world, a1 object: removes it and its subtree
DECLARE_GAME_FUNCTION(func_8008BFC4);   // a0 object, a1 all, a2 all count, a3 bodies, sp+16 body count
DECLARE_GAME_FUNCTION(func_8008CA1C);   // a0 world, a1 object, a2 class id -> v0 next in tree order
DECLARE_GAME_FUNCTION(func_8008C0AC);   // a0 world, a1 object, a2 has parent, a3 tight -> v0 1 when full
DECLARE_GAME_FUNCTION(func_8008BE8C);   // a0 world, a1 id -> v0 first object with the id
DECLARE_GAME_FUNCTION(func_8008BF70);   // a0 world, a1 id, a2 which list -> v0 body
DECLARE_GAME_FUNCTION(func_8008BED0);   // a0 world, a1 id (-1 any), a2 class id -> v0 object
DECLARE_GAME_FUNCTION(func_8008CB60);   // a0 world, a1 index address: registers the cursor
DECLARE_GAME_FUNCTION(func_8008CB68);   // a0 world: clears the cursor
DECLARE_GAME_FUNCTION(func_8008CB70);   // a0 value, a1 count address, a2 array
DECLARE_GAME_FUNCTION(func_8008D1AC);   // a0 world, a1 body -> v0 group slot
DECLARE_GAME_FUNCTION(func_8008D20C);   // a0 world, a1 slot
DECLARE_GAME_FUNCTION(func_8008D0BC);   // a0 node, a1 head address -> v0 old next
DECLARE_GAME_FUNCTION(func_8008D18C);   // a0 node, a1 head address -> v0 old head
DECLARE_GAME_FUNCTION(func_800830C0);   // a0 body -> v0 1 when in a body hierarchy list
// ---- Deferred calls and node lists ----
DECLARE_GAME_FUNCTION(func_8008CCE8);   // a0 world, a1 function, a2 first, a3 second, sp+16 third
DECLARE_GAME_FUNCTION(func_8008CE0C);   // a0 world: runs the queue until empty
DECLARE_GAME_FUNCTION(func_8008CD78);   // a0 world, a1 first argument: cancels matching calls
DECLARE_GAME_FUNCTION(func_8008CC64);   // a0 world -> v0 cleared 20-byte node
DECLARE_GAME_FUNCTION(func_8008CCA0);   // a0 world, a1 chain of 20-byte nodes to give back
DECLARE_GAME_FUNCTION(func_8008CBE0);   // a0 world -> v0 cleared 16-byte node
DECLARE_GAME_FUNCTION(func_8008CC1C);   // a0 world, a1 chain of 16-byte nodes to give back
// ---- Body pair bookkeeping ----
DECLARE_GAME_FUNCTION(func_80026978);   // a0 world, a1 body: appends its six endpoints
DECLARE_GAME_FUNCTION(func_80026A08);   // a0 world, a1 body: removes its endpoints
DECLARE_GAME_FUNCTION(func_80026720);   // a0 world, a1 slot A, a2 slot B, a3 set bits, sp+16 clear bits
DECLARE_GAME_FUNCTION(func_800268B0);   // a0 world, a1 slot X, a2 slot Y -> v0 new record
DECLARE_GAME_FUNCTION(func_80026900);   // a0 world, a1 list head address, a2 slot Y -> v0 record or 0
DECLARE_GAME_FUNCTION(func_8002693C);   // a0 body A, a1 body B -> v0 contact value
DECLARE_GAME_FUNCTION(func_80026B58);   // a0 world: sorts the sweep lists, reports overlap changes
DECLARE_GAME_FUNCTION(func_80026DD0);   // a0 world: refreshes contact values
DECLARE_GAME_FUNCTION(func_80026FB4);   // a0 world, a1 body: permission against every used slot
DECLARE_GAME_FUNCTION(func_80026D78);   // a0 ignored, a1 object, a2 bits to clear in the root's state
// ---- Clock ----
DECLARE_GAME_FUNCTION(func_80037E60);   // a0 clock, a1 retraces
DECLARE_GAME_FUNCTION(func_80037EC0);   // a0 clock, a1 time bits
DECLARE_GAME_FUNCTION(func_80037EC8);   // a0 clock, a1 running

// ---- Services of other subsystems that the world's code calls ----
DECLARE_GAME_FUNCTION(func_80082414);   // a0 body: clears the geometry-current bit in its body subtree
DECLARE_GAME_FUNCTION(func_800816A4);   // a0 body: copies current into previous positions
DECLARE_GAME_FUNCTION(func_80081634);   // a0 body: drops its group's contact records
DECLARE_GAME_FUNCTION(func_80052E3C);   // a0 world, a1 contact chain: gives it back
DECLARE_GAME_FUNCTION(func_80052D0C);   // a0 world, a1 count, a2 contact array: updates in place
DECLARE_GAME_FUNCTION(func_80054F20);   // a0 world, a1 two bodies -> v0 new contact value
DECLARE_GAME_FUNCTION(func_8006C870);   // a0 roster index (-1 none)
DECLARE_GAME_FUNCTION(func_80021110);   // clears the scripted-lock holders
DECLARE_GAME_FUNCTION(func_80091070);   // a0 world: stops the level's sound
DECLARE_GAME_FUNCTION(func_800942E0);   // gives loaded textures back their ROM references
DECLARE_GAME_FUNCTION(func_80091C98);   // a0 unused: resets the music channel entries
