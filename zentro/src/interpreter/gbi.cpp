/*
 * Identifies which microcode a task runs by digesting its text and data segments in RAM, then
 * hands out a command table for that microcode's family. Size-sorted segment lists map a digest of
 * the first N bytes to the builds that share it. scan walks one list with a single streaming
 * digest, and getGBIForUCode keeps the build named by both the text match and the data match.
 * Per-family tables are built on first use, first by the shared RDP set-up and then by the
 * family's own set-up, and are tagged with the build's flags on every identification. The lists
 * must be sorted before scanning; the first GBIManager sorts them and registerGBISegment keeps
 * them sorted.
 */
#include "zentro/interpreter/gbi.h"

#include "zentro/interpreter/gbi_families.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace Zentro {

// Set by the first GBIManager so that later managers skip re-sorting. After that,
// registerGBISegment keeps both lists sorted on its own.
bool textAndDataSegmentsSorted = false;

namespace {

// Every known build, in declaration order.
const GBIInstance kInstances[] = {
    {"F3D_SDK_E", "2.0D, 04-01-96 (F3D SDK 2.0E)", GBIUCode::F3D, {0, 0, 0, 0}, 0},
    {"F3D_FIFO_SDK_E", "2.0D, 04-01-96 (F3D.fifo SDK 2.0E)", GBIUCode::F3D, {0, 0, 0, 0}, 0},
    {"F3D_NON_SDK_E", "2.0D, 04-01-96 (F3D.NoN SDK 2.0E)", GBIUCode::F3D, {0, 1, 0, 0}, 0},
    {"F3D_NON_SDK_UNKNOWN_D", "2.0D, 04-01-96 (F3D.NoN SDK Unknown)", GBIUCode::Unsupported, {0, 1, 0, 0}, 0},
    {"F3D_NON_SDK_UNKNOWN_G", "2.0G, 09-30-96 (F3D.NoN SDK Unknown)", GBIUCode::F3D, {0, 1, 0, 0}, 0},
    {"F3D_NON_FIFO_SDK_E", "2.0D, 04-01-96 (F3D.NoN.fifo SDK 2.0E)", GBIUCode::F3D, {0, 1, 0, 0}, 0},
    {"F3D_BC", "2.0D, 04-01-96 (F3D Blast Corps)", GBIUCode::F3D, {0, 0, 0, 0}, 0},
    {"F3D_SM64", "2.0D, 04-01-96 (F3D.fifo SM64)", GBIUCode::F3D, {0, 0, 0, 0}, 0},
    {"F3D_OTHER_2_0D", "2.0D, 04-01-96 (F3D Other Title)", GBIUCode::F3D, {0, 0, 0, 0}, 0},
    {"F3D_PD", "SW Version: Unknown (PD)", GBIUCode::F3DPD, {0, 0, 0, 0}, 0},
    {"F3D_GOLDEN", "SW Version: 2.0G, 09-30-96 (GE007)", GBIUCode::F3DGOLDEN, {0, 0, 0, 0}, 0},
    {"F3D_WAVE", "SW Version: 2.0D, 04-01-96 (Wave Race)", GBIUCode::F3DWAVE, {0, 0, 0, 0}, 0},
    {"F3DEX_0_95", "F3DEX 0.95", GBIUCode::F3DEX, {0, 0, 0, 0}, 0},
    {"F3DLX_0_95", "F3DLX 0.95", GBIUCode::F3DEX, {1, 0, 0, 0}, 0},
    {"F3DEX_0_96", "F3DEX 0.96", GBIUCode::F3DEX, {0, 0, 0, 0}, 0},
    {"F3DEX_1_00", "F3DEX 1.00", GBIUCode::F3DEX, {0, 0, 0, 0}, 0},
    {"F3DLP_0_96_REJ", "F3DLP 0.96.Rej", GBIUCode::F3DEX, {1, 0, 1, 0}, 0},
    {"F3DEX_1_21", "F3DEX 1.21", GBIUCode::F3DEX, {0, 0, 0, 0}, 0},
    {"F3DEX_1_23_A", "F3DEX 1.23 (Variant)", GBIUCode::F3DEX, {0, 0, 0, 0}, 0},
    {"F3DEX_1_21_A", "F3DEX 1.21 (Variant)", GBIUCode::F3DEX, {0, 0, 0, 0}, 0},
    {"F3DLX_1_21", "F3DLX 1.21", GBIUCode::F3DEX, {1, 0, 0, 0}, 0},
    {"F3DLX_1_23_A", "F3DLX 1.23 (Variant)", GBIUCode::F3DEX, {1, 0, 0, 0}, 0},
    {"F3DLX_1_21_REJ", "F3DLX 1.21.Rej", GBIUCode::F3DEX, {1, 0, 1, 0}, 0},
    {"F3DLP_1_21_REJ", "F3DLP 1.21.Rej", GBIUCode::F3DEX, {1, 0, 1, 0}, 0},
    {"F3DLX_1_22", "F3DLX 1.22", GBIUCode::F3DEX, {1, 0, 0, 0}, 0},
    {"F3DEX_1_23", "F3DEX 1.23", GBIUCode::F3DEX, {0, 0, 0, 0}, 0},
    {"F3DLX_1_23", "F3DLX 1.23", GBIUCode::F3DEX, {1, 0, 0, 0}, 0},
    {"F3DLX_1_23_REJ", "F3DLX 1.23.Rej", GBIUCode::F3DEX, {1, 0, 1, 0}, 0},
    {"F3DLX_1_23_REJ_A", "F3DLX 1.23.Rej (Variant)", GBIUCode::F3DEX, {1, 0, 1, 0}, 0},
    {"F3DLP_1_23_REJ", "F3DLP 1.23.Rej", GBIUCode::F3DEX, {1, 0, 1, 0}, 0},
    {"F3DTEXA_1_23", "F3DTEX/A 1.23", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"F3DEX_NON_0_96", "F3DEX.NoN 0.96", GBIUCode::F3DEX, {0, 1, 0, 0}, 0},
    {"F3DEX_NON_1_00", "F3DEX.NoN 1.00", GBIUCode::F3DEX, {0, 1, 0, 0}, 0},
    {"F3DLX_NON_1_00", "F3DLX.NoN 1.00", GBIUCode::F3DEX, {1, 1, 0, 0}, 0},
    {"F3DEX_NON_1_21_A", "F3DEX.NoN 1.21 (Variant)", GBIUCode::F3DEX, {0, 1, 0, 0}, 0},
    {"F3DLX_NON_1_21", "F3DLX.NoN 1.21", GBIUCode::F3DEX, {1, 1, 0, 0}, 0},
    {"F3DLX_NON_1_23_A", "F3DLX.NoN 1.23 (Variant)", GBIUCode::F3DEX, {1, 1, 0, 0}, 0},
    {"F3DEX_NON_1_22_A", "F3DEX.NoN 1.22 (Variant)", GBIUCode::F3DEX, {0, 1, 0, 0}, 0},
    {"F3DEX_NON_1_23", "F3DEX.NoN 1.23", GBIUCode::F3DEX, {0, 1, 0, 0}, 0},
    {"F3DLX_NON_1_23", "F3DLX.NoN 1.23", GBIUCode::F3DEX, {1, 1, 0, 0}, 0},
    {"F3DEX2_FIFO_2_03", "F3DEX2.fifo 2.03", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0},
    {"F3DLX2_FIFO_2_03_REJ", "F3DLX2.fifo 2.03.Rej", GBIUCode::F3DEX2, {1, 0, 1, 0}, 0},
    {"F3DFLX2_FIFO_2_03F_REJ", "F3DFLX2.fifo 2.03F.ReJ", GBIUCode::Unsupported, {1, 0, 1, 0}, 0},
    {"F3DEX2_FIFO_2_04", "F3DEX2.fifo 2.04", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0},
    {"F3DEX2_FIFO_2_04H", "F3DEX2.fifo 2.04H", GBIUCode::F3DEX2, {0, 0, 0, 1}, 0},
    {"F3DEX2_FIFO_2_05", "F3DEX2.fifo 2.05", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0},
    {"F3DEX2_FIFO_2_05_REJ", "F3DEX2.fifo 2.05.Rej", GBIUCode::F3DEX2, {0, 0, 1, 0}, 0},
    {"F3DEX2_FIFO_2_06_REJ", "F3DEX2.fifo 2.06.Rej", GBIUCode::F3DEX2, {0, 0, 1, 0}, 0},
    {"F3DLX2_FIFO_2_05_REJ", "F3DLX2.fifo 2.05.Rej", GBIUCode::F3DEX2, {1, 0, 1, 0}, 0},
    {"F3DLX2_FIFO_2_06_REJ", "F3DLX2.fifo 2.06.Rej", GBIUCode::F3DEX2, {1, 0, 1, 0}, 0},
    {"F3DAM2_FIFO_2_05", "F3DAM2.fifo 2.05", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"F3DEX2_FIFO_2_06", "F3DEX2.fifo 2.06", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0},
    {"F3DEX2_FIFO_2_07", "F3DEX2.fifo 2.07", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0},
    {"F3DEX2_FIFO_2_08", "F3DEX2.fifo 2.08", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0},
    {"F3DEX2_FIFO_2_08_REJ", "F3DEX2.fifo 2.08.Rej", GBIUCode::F3DEX2, {0, 0, 1, 0}, 0},
    {"F3DLX2_FIFO_2_08_REJ", "F3DLX2.fifo 2.08.Rej", GBIUCode::F3DEX2, {1, 0, 1, 0}, 0},
    {"F3DEX2_FIFO_2_08_CRUISN", "F3DEX2.fifo 2.08 (Cruis'n Exotica)", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"F3DEX2_FIFO_2_08_PL", "F3DEX2.fifo 2.08 (POSLIGHT)", GBIUCode::F3DEX2, {0, 0, 0, 0}, 1},
    {"F3DEX2_XBUS_2_05", "F3DEX2.xbus 2.05", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0},
    {"F3DEX2_XBUS_2_07", "F3DEX2.xbus 2.07", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0},
    {"F3DLX2_XBUS_2_07_REJ", "F3DLX2.xbus 2.07.Rej", GBIUCode::F3DEX2, {1, 0, 1, 0}, 0},
    {"F3DEX2_XBUS_2_08", "F3DEX2.xbus 2.08", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0},
    {"F3DLX2_XBUS_2_08_REJ", "F3DLX2.xbus 2.08.Rej", GBIUCode::F3DEX2, {1, 0, 1, 0}, 0},
    {"F3DEX2_NON_FIFO_2_03", "F3DEX2.NoN.fifo 2.03", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0},
    {"F3DEX2_NON_FIFO_2_04", "F3DEX2.NoN.fifo 2.04", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0},
    {"F3DEX2_NON_FIFO_2_05", "F3DEX2.NoN.fifo 2.05", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0},
    {"F3DEX2_NON_FIFO_ACCLAIM", "F3DEX2.NoN.fifo 2.05 (Acclaim)", GBIUCode::Unsupported, {0, 1, 0, 0}, 0},
    {"F3DEX2_NON_FIFO_2_06", "F3DEX2.NoN.fifo 2.06", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0},
    {"F3DEX2_NON_FIFO_2_07", "F3DEX2.NoN.fifo 2.07", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0},
    {"F3DEX2_NON_FIFO_2_08", "F3DEX2.NoN.fifo 2.08", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0},
    {"F3DEX2_NON_FIFO_2_08H", "F3DEX2.NoN.fifo 2.08H", GBIUCode::F3DEX2, {0, 1, 0, 1}, 0},
    {"F3DEX2_NON_XBUS_2_06", "F3DEX2.NoN.xbus 2.06", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0},
    {"F3DEX2_NON_XBUS_2_08", "F3DEX2.NoN.xbus 2.08", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0},
    {"F3DZEX2_NON_FIFO_2_06H", "F3DZEX2.NoN.fifo 2.06H", GBIUCode::F3DZEX2, {0, 1, 0, 0}, 0},
    {"F3DZEX2_NON_FIFO_2_08I", "F3DZEX2.NoN.fifo 2.08I", GBIUCode::F3DZEX2, {0, 1, 0, 0}, 1},
    {"F3DZEX2_NON_FIFO_2_08J", "F3DZEX2.NoN.fifo 2.08J", GBIUCode::F3DZEX2, {0, 1, 0, 0}, 1},
    {"S2D", "2.0H, 02-12-97 (S2D)", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"S2D_A", "2.0H, 02-12-97 (S2D Variant)", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"S2D_FIFO", "2.0H, 02-12-97 (S2D.fifo)", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"S2D_FIFO_A", "2.0H, 02-12-97 (S2D.fifo Variant)", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"S2DEX_1_03", "S2DEX 1.03", GBIUCode::S2DEX, {0, 0, 0, 0}, 0},
    {"S2DEX_1_05", "S2DEX 1.05", GBIUCode::S2DEX, {0, 0, 0, 0}, 0},
    {"S2DEX_1_06", "S2DEX 1.06", GBIUCode::S2DEX, {0, 0, 0, 0}, 0},
    {"S2DEX_1_07", "S2DEX 1.07", GBIUCode::S2DEX, {0, 0, 0, 0}, 0},
    {"S2DEX2_FIFO_2_04", "S2DEX2.fifo 2.04", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0},
    {"S2DEX2_FIFO_2_05_SAFE", "S2DEX2.fifo 2.05 [Safe]", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0},
    {"S2DEX2_FIFO_2_08", "S2DEX2.fifo 2.08", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0},
    {"S2DEX2_XBUS_2_06", "S2DEX2.xbus 2.06", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0},
    {"S2DEX2_XBUS_2_08", "S2DEX2.xbus 2.08", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0},
    {"L3D_BC", "2.0D, 04-01-96 (L3D Blast Corps)", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"L3DEX_1_00", "L3DEX 1.00", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"L3DEX_1_21", "L3DEX 1.21", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"L3DEX_1_23_A", "L3DEX 1.23 (Variant)", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"L3DEX_1_23", "L3DEX 1.23", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"L3DEX2_FIFO_2_05", "L3DEX2.fifo 2.05", GBIUCode::L3DEX2, {0, 0, 0, 0}, 0},
    {"L3DEX2_FIFO_ACCLAIM", "L3DEX2.fifo 2.05 (Acclaim)", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"L3DEX2_FIFO_2_08", "L3DEX2.fifo 2.08", GBIUCode::L3DEX2, {0, 0, 0, 0}, 0},
    {"ZSORTP_0_33", "ZSortp 0.33", GBIUCode::Unsupported, {0, 0, 0, 0}, 0},
    {"F3D_SDK_F", "2.0D, 04-01-96 (F3D SDK 2.0F)", GBIUCode::F3D, {0, 0, 0, 0}, 0},
    {"F3D_SDK_UNKNOWN_G", "2.0G, 09-30-96 (F3D SDK Unknown)", GBIUCode::F3D, {0, 0, 0, 0}, 0},
    {"F3D_SDK_UNKNOWN_H", "2.0H, 02-12-97 (F3D SDK Unknown)", GBIUCode::F3D, {0, 0, 0, 0}, 0},
    {"F3D_FB", "2.0G, 09-30-96 (F3D Freaky Boy Proto)", GBIUCode::F3D, {0, 0, 0, 0}, 0},
    {"F3D_SM64_FINAL", "2.0H, 02-12-97 (F3D.fifo SM64 SH/iQue)", GBIUCode::F3D, {0, 0, 0, 0}, 0},
    {"F3D_FIFO_SDK_F", "2.0D, 04-01-96 (F3D.fifo SDK 2.0F)", GBIUCode::F3D, {0, 0, 0, 0}, 0},
    {"F3DEX_NON_1_21", "F3DEX.NoN 1.21", GBIUCode::F3DEX, {0, 1, 0, 0}, 0},
    {"F3DEX_NON_1_22", "F3DEX.NoN 1.22", GBIUCode::F3DEX, {0, 1, 0, 0}, 0},
    {"F3DEX_NON_1_23_A", "F3DEX.NoN 1.23 (Variant)", GBIUCode::F3DEX, {0, 1, 0, 0}, 0},
    {"S2DEX2_FIFO_2_05", "S2DEX2.fifo 2.05", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0},
    {"S2DEX2_FIFO_2_06", "S2DEX2.fifo 2.06", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0},
    {"S2DEX2_FIFO_2_07", "S2DEX2.fifo 2.07", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0},
};

// Linear search over kInstances by record name; an unknown name yields nullptr.
const GBIInstance* instance(std::string_view recordName) {
    for (const GBIInstance& build : kInstances) {
        if (build.recordName == recordName) {
            return &build;
        }
    }
    return nullptr;
}

// Both lists are function-local statics, built on the first call and returned by reference. Rows
// added through registerGBISegment therefore persist for every later scan.
std::vector<GBISegment>& segments(GBISegmentKind kind) {
    // The rows whose digests are known without a cartridge at hand; the rest are registered.
    static std::vector<GBISegment> text = {
        {0x1408, 0x9C0926F5E466BE70ULL, {instance("F3D_SDK_E")}},
        {0x1400, 0x34EAA6E921BCF1B2ULL, {instance("F3D_SDK_F"), instance("F3D_SDK_UNKNOWN_G"), instance("F3D_SDK_UNKNOWN_H")}},
        {0x1390, 0xCF55FAE288BFE48DULL, {instance("F3DEX2_FIFO_2_08")}},
        {0x18C0, 0x7F6DEA6A33FF67BDULL, {instance("S2DEX2_FIFO_2_05"), instance("S2DEX2_FIFO_2_06"), instance("S2DEX2_FIFO_2_07")}},
    };
    // Data rows are matched independently of text rows. A build is accepted only when it appears
    // in the matching row of each list.
    static std::vector<GBISegment> data = {
        {0x800, 0xEEB10D73400213B3ULL, {instance("F3D_SDK_E")}},
        {0x800, 0x276AC049785A7E70ULL, {instance("F3D_SM64"), instance("F3D_FIFO_SDK_E")}},
        {0x420, 0x3D4CAB9C82AD3772ULL, {instance("F3DEX2_FIFO_2_08")}},
        {0x390, 0x47829093527F366BULL, {instance("S2DEX2_FIFO_2_05")}},
    };
    return kind == GBISegmentKind::Text ? text : data;
}

// Sorts ascending by size, as scan requires. stable_sort keeps registration order among equal
// sizes, so when two rows share a size and digest, the row registered later is the one scan
// returns.
void sortSegments(std::vector<GBISegment>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const GBISegment& a, const GBISegment& b) { return a.size < b.size; });
}

// A row whose hash equals this value is a probe. scan prints the digest and size it computed for
// that row.
constexpr uint64_t kProbeHash = 0xFFFFFFFFFFFFFFFFULL;

// Segments are read from the task's 8 MiB image: an entry is only compared when all of its
// bytes lie inside it.
constexpr uint32_t kImageSize = 8U * 1024U * 1024U;

// Walks the size-sorted entries, feeding each new byte once into one streaming digest. Every
// entry that fits between `address` and the end of the image is visited; a later match
// overrides an earlier one.
const GBISegment* scan(const std::vector<GBISegment>& list, const uint8_t* rdram, uint32_t address) {
    // Bytes left between address and the end of the image, or 0 when address is past it. For
    // address 0x7FF000 this is 0x1000, so a 0x1390-byte row already ends the walk.
    const uint64_t available = address < kImageSize ? kImageSize - address : 0;
    XXH3_state_t* hashState = XXH3_createState();
    XXH3_64bits_reset(hashState);
    uint32_t hashed = 0;
    uint64_t digest = 0;
    const GBISegment* found = nullptr;
    for (const GBISegment& entry : list) {
        if (entry.size > available) {
            break; // this entry and every larger one would read past the end of RAM
        }
        // Because rows are ascending, each row's bytes extend the previous row's. For sizes
        // 0x1390, 0x1400 and 0x1408 the state is fed 0x1390, then 0x70, then 0x8 bytes, and each
        // digest covers exactly the first size bytes. A row of equal size reuses the last digest
        // without reading more.
        if (entry.size > hashed) {
            XXH3_64bits_update(hashState, rdram + address + hashed, entry.size - hashed);
            hashed = entry.size;
            digest = XXH3_64bits_digest(hashState);
        }
        if (entry.hash == kProbeHash) {
            std::printf("HASH: 0x%016lXULL SIZE: 0x%X\n", static_cast<unsigned long>(digest), hashed);
        }
        // Every fitting row is compared, with no early return, so the largest size whose digest
        // matches is the one returned.
        if (digest == entry.hash) {
            found = &entry;
        }
    }
    XXH3_freeState(hashState);
    return found;
}

using FamilySetup = void (*)(GBI*);

// Family set-ups, indexed by family value.
FamilySetup familySetup(uint32_t ucode) {
    // Any value without a case, including Unsupported and RDP, returns nullptr. getGBIForUCode
    // then leaves the table with only the RDP set-up.
    switch (static_cast<GBIUCode>(ucode)) {
    case GBIUCode::F3D: return GBI_F3D::setup;
    case GBIUCode::F3DGOLDEN: return GBI_F3DGOLDEN::setup;
    case GBIUCode::F3DPD: return GBI_F3DPD::setup;
    case GBIUCode::F3DWAVE: return GBI_F3DWAVE::setup;
    case GBIUCode::F3DEX: return GBI_F3DEX::setup;
    case GBIUCode::F3DEX2: return GBI_F3DEX2::setup;
    case GBIUCode::F3DZEX2: return GBI_F3DZEX2::setup;
    case GBIUCode::L3DEX2: return GBI_L3DEX2::setup;
    case GBIUCode::S2DEX: return GBI_S2DEX::setup;
    case GBIUCode::S2DEX2: return GBI_S2DEX2::setup;
    default: return nullptr;
    }
}

} // namespace

const GBIInstance* findGBIInstance(std::string_view recordName) { return instance(recordName); }

const std::vector<GBISegment>& gbiSegments(GBISegmentKind kind) { return segments(kind); }

// Appends a row and re-sorts the whole list, so scan's size order holds even for rows added after
// the first GBIManager was built. instances lists the builds that share this digest; a probe row
// passes kProbeHash as its hash.
void registerGBISegment(GBISegmentKind kind, uint32_t size, uint64_t hash,
                        std::vector<const GBIInstance*> instances) {
    std::vector<GBISegment>& list = segments(kind);
    list.push_back({size, hash, std::move(instances)});
    sortSegments(list);
}

// Fills the extended command table on every construction, then sorts both segment lists once per
// process.
GBIManager::GBIManager() {
    GBI_EXTENDED::initialize();
    if (!textAndDataSegmentsSorted) {
        sortSegments(segments(GBISegmentKind::Text));
        sortSegments(segments(GBISegmentKind::Data));
        textAndDataSegmentsSorted = true;
    }
}

// Empties each cached table's constants before the cache itself is destroyed.
GBIManager::~GBIManager() {
    for (GBI& gbi : gbiCache) {
        gbi.constants.clear();
    }
}

// Returns nullptr in three cases: either segment is unknown, no build appears in both matches, or
// the build's family is Unsupported. Only the first case runs deduceGBIInformation.
GBI* GBIManager::getGBIForUCode(const uint8_t* rdram, uint32_t textAddress, uint32_t dataAddress) {
    // Counts every identification attempt, successful or not.
    ++identifications;
    const std::vector<GBISegment>& text = segments(GBISegmentKind::Text);
    const std::vector<GBISegment>& data = segments(GBISegmentKind::Data);
    // Mended: a microcode near the end of RAM is still identified by the entries that fit there,
    // instead of skipping the whole scan when the largest entry would not.
    const GBISegment* textMatch = scan(text, rdram, textAddress);
    const GBISegment* dataMatch = scan(data, rdram, dataAddress);
    if (textMatch == nullptr || dataMatch == nullptr) {
        std::fprintf(stderr, "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
        deduceGBIInformation(rdram, textAddress, dataAddress);
        return nullptr;
    }

    const GBIInstance* build = nullptr;
    // When several builds appear in both rows, the last one in the text row's order wins. If the
    // text row lists A, B, C and the data row lists C, A, then C is chosen.
    for (const GBIInstance* candidate : textMatch->instances) {
        if (std::find(dataMatch->instances.begin(), dataMatch->instances.end(), candidate) != dataMatch->instances.end()) {
            build = candidate;
        }
    }
    if (build == nullptr) {
        std::fprintf(stderr, "Unable to find a GBI that is shared between the text and data segment. Is the GBI database configured incorrectly?\n");
        return nullptr;
    }
    if (build->ucode == GBIUCode::Unsupported) {
        std::fprintf(stderr, "The microcode %.*s is not supported in HLE.\n", int(build->name.size()), build->name.data());
        return nullptr;
    }

    // Each family has one table, shared by all of its builds, and ucode 0 marks a table not yet
    // built. The RDP set-up runs first with true, then the family's own set-up runs on the same
    // table.
    GBI& gbi = table(build->ucode);
    if (gbi.ucode == 0) {
        gbi.ucode = static_cast<uint32_t>(build->ucode);
        GBI_RDP::setup(&gbi, true);
        if (FamilySetup setup = familySetup(gbi.ucode)) {
            setup(&gbi);
        }
    }
    // These are rewritten on every call because builds sharing a family differ in them.
    // F3DEX2_FIFO_2_08 and F3DEX2_FIFO_2_08_PL both use the F3DEX2 table, with point lighting 0
    // and 1.
    gbi.flags = build->flags;
    gbi.pointLighting = build->pointLighting;
    return &gbi;
}

// Returns the dispatcher for extended commands, which reads the table that
// GBI_EXTENDED::initialize filled.
GBIFunction GBIManager::getExtendedFunction() const { return GBI_EXTENDED::extendedOp; }

// The RDP-only table is built once with the set-up flag false, whereas microcode tables pass true.
GBI* GBIManager::getGBIForRDP() {
    GBI& gbi = table(GBIUCode::RDP);
    if (gbi.ucode == 0) {
        gbi.ucode = static_cast<uint32_t>(GBIUCode::RDP);
        GBI_RDP::setup(&gbi, false);
    }
    return &gbi;
}

// Diagnostic only: looks for a name string in the data segment and prints size hints to stderr,
// changing no state.
void GBIManager::deduceGBIInformation(const uint8_t* rdram, uint32_t /*textAddress*/, uint32_t dataAddress) {
    constexpr uint32_t kWindow = 2048;
    // Widened to 64 bits so that an address near the top of the 32-bit range cannot wrap past the
    // check. A window that would end beyond the image is skipped.
    if (uint64_t(dataAddress) + kWindow > kImageSize) {
        return;
    }
    // The window in the console's byte order.
    char window[kWindow];
    for (uint32_t i = 0; i < kWindow; ++i) {
        // XOR 3 reverses byte order inside each 4-byte word: bytes at offsets 0, 1, 2, 3 are read
        // from 3, 2, 1, 0.
        window[i] = static_cast<char>(rdram[(dataAddress + i) ^ 3U]);
    }
    const std::string_view bytes(window, kWindow);
    const size_t start = bytes.find("RSP");
    if (start == std::string_view::npos) {
        return;
    }
    // The name runs from RSP up to the first byte of value 10 or less, or to the window's end.
    size_t end = start + 3;
    while (end < kWindow && static_cast<uint8_t>(window[end]) > 10) {
        ++end;
    }
    const std::string_view name = bytes.substr(start, end - start);
    std::fprintf(stderr, "Detected name in data: %.*s\n", int(name.size()), name.data());
    // Size hints are printed only for names containing 2., after the name itself has already been
    // printed.
    if (name.find("2.") == std::string_view::npos) {
        return;
    }
    // XOR 2 selects the other 16-bit half of the same 32-bit word, matching the byte reordering
    // above. word, by contrast, reads four bytes as stored.
    auto half = [&](uint32_t offset) -> uint32_t {
        uint16_t value;
        std::memcpy(&value, rdram + ((dataAddress + offset) ^ 2U), sizeof(value));
        return value;
    };
    auto word = [&](uint32_t offset) -> uint32_t {
        uint32_t value;
        std::memcpy(&value, rdram + dataAddress + offset, sizeof(value));
        return value;
    };
    // The two checks are independent, so a name containing both substrings prints both hints.
    if (name.find("F3DEX") != std::string_view::npos) {
        std::fprintf(stderr, "Detected text size is 0x%X\n", half(0x414) + word(0x410) + 1);
        std::fprintf(stderr, "Estimated data size is 0x%X\n", half(0x380));
    }
    if (name.find("S2DEX") != std::string_view::npos) {
        std::fprintf(stderr, "Detected text size is 0x%X\n", half(0x320) + word(0x31C) + 1);
    }
}

} // namespace Zentro
