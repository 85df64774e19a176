// Microcode identification: the database of known microcode builds keyed by the XXH3-64 digests
// of their text and data segment prefixes, and one command table per microcode family, built
// the first time the family is identified.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zentro/interpreter/display_list.h"

namespace Zentro {

enum class GBIUCode : uint32_t {
    Unsupported = 0,
    RDP = 1,
    F3D = 2,
    F3DGOLDEN = 3,
    F3DPD = 4,
    F3DWAVE = 5,
    F3DEX = 6,
    F3DEX2 = 7,
    F3DZEX2 = 8,
    S2DEX = 9,
    S2DEX2 = 10,
    L3DEX2 = 11,
    Count = 12
};

// Keys of the microcode-dependent constants the geometry processor reads, named after the
// console SDK constant whose value each holds.
enum class F3DENUM : uint32_t {
    G_MTX_MODELVIEW = 0,
    G_MTX_PROJECTION = 1,
    G_MTX_MUL = 2,
    G_MTX_LOAD = 3,
    G_MTX_NOPUSH = 4,
    G_MTX_PUSH = 5,
    G_TEXTURE_ENABLE = 6,
    G_SHADING_SMOOTH = 7,
    G_CULL_FRONT = 8,
    G_CULL_BACK = 9,
    G_CULL_BOTH = 10,
};

struct GBIFlags {
    uint8_t lxVariant = 0;
    uint8_t noN = 0; // no near clipping
    uint8_t rejVariant = 0;
    uint8_t hVariant = 0;
};

// One family's command table. `ucode` 0 also means "not set up yet".
struct GBI {
    uint32_t ucode = 0;
    GBIResetFunction resetFunction = nullptr;
    GBIResetFunction resetFromLoadFunction = nullptr;
    GBIFunction map[256]{};
    std::unordered_map<F3DENUM, uint32_t> constants;
    GBIFlags flags;
    uint8_t pointLighting = 0;
};

// One known microcode build.
struct GBIInstance {
    std::string_view recordName;
    std::string_view name;
    GBIUCode ucode = GBIUCode::Unsupported;
    GBIFlags flags;
    uint8_t pointLighting = 0;
};

// One database entry: the digest of the first `size` bytes of a segment as it lies in console
// RAM (host word order), and the builds whose segment starts with those bytes.
struct GBISegment {
    uint32_t size = 0;
    uint64_t hash = 0;
    std::vector<const GBIInstance*> instances;
};

enum class GBISegmentKind { Text, Data };

// The built-in build record named `recordName` (for example "F3DEX2_FIFO_2_08"), or null.
const GBIInstance* findGBIInstance(std::string_view recordName);

// The database's segments, sorted by size (ties in any order).
const std::vector<GBISegment>& gbiSegments(GBISegmentKind kind);

// Adds a segment to the database, kept sorted. The real microcode bytes come from the
// cartridge, so rows beyond the built-in ones are registered by whoever knows them (the tests
// register the digests of their synthetic segments). Call before identification starts.
void registerGBISegment(GBISegmentKind kind, uint32_t size, uint64_t hash,
                        std::vector<const GBIInstance*> instances);

// Process-wide: set once both segment tables have been sorted.
extern bool textAndDataSegmentsSorted;

class GBIManager {
public:
    GBIManager();
    ~GBIManager();
    GBIManager(const GBIManager&) = delete;
    GBIManager& operator=(const GBIManager&) = delete;

    // The table of the microcode whose (masked, physical) segments start at the two addresses,
    // or null with a message on standard error. A build of family Unsupported counts as failed:
    // its table has no end-of-list command, so a walk with it would never stop.
    GBI* getGBIForUCode(const uint8_t* rdram, uint32_t textAddress, uint32_t dataAddress);
    // The table of raw raster-processor streams, set up on first use.
    GBI* getGBIForRDP();
    // The handler of the extended opcode.
    GBIFunction getExtendedFunction() const;
    // Diagnostic printout for a microcode without a match: the build name found in the data
    // segment and, for known layouts, its segment sizes. Reads only the data segment.
    static void deduceGBIInformation(const uint8_t* rdram, uint32_t textAddress, uint32_t dataAddress);

    // How many identifications hashed segments (for callers that cache by address pair).
    uint64_t identificationCount() const { return identifications; }
    GBI& table(GBIUCode ucode) { return gbiCache[static_cast<uint32_t>(ucode)]; }

private:
    GBI gbiCache[static_cast<uint32_t>(GBIUCode::Count)];
    uint64_t identifications = 0;
};

} // namespace Zentro
