// The game-code framework: the section table and function map the build generates from the
// registration lines, and the console CPU's float-to-integer conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "quorix/generated.h"
#include "quorix_game/console_float.h"
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_game/sdk.h"

namespace {

using namespace quorix::game;

// Scans every code section in order for an entry whose ram_addr plus offset equals the address. It
// optionally reports the section and returns nullptr when no entry matches.
const FuncEntry* find(uint32_t address, const SectionTableEntry** section_out = nullptr) {
    const auto& table = quorix::generated::section_table();
    for (size_t s = 0; s < table.num_code_sections; s++) {
        const SectionTableEntry& section = table.code_sections[s];
        for (size_t i = 0; i < section.num_funcs; i++) {
            if (section.ram_addr + section.funcs[i].offset == address) {
                if (section_out) {
                    *section_out = &section;
                }
                return &section.funcs[i];
            }
        }
    }
    return nullptr;
}

TEST(GeneratedTable, HasTheGamesTwoSections) {
    const auto& table = quorix::generated::section_table();
    ASSERT_EQ(table.num_code_sections, 2u);
    EXPECT_EQ(table.total_num_sections, 37u);
    const SectionTableEntry& first = table.code_sections[0];
    const SectionTableEntry& second = table.code_sections[1];
    // The sections are contiguous: 0x1000 + 0x19BB0 = 0x1ABB0 in ROM, and 0x80000400 + 0x19BB0 =
    // 0x80019FB0 in RAM.
    EXPECT_EQ(first.rom_addr, 0x1000u);
    EXPECT_EQ(first.ram_addr, 0x80000400u);
    EXPECT_EQ(first.size, 0x19BB0u);
    EXPECT_EQ(first.index, 3u);
    EXPECT_EQ(second.rom_addr, 0x1ABB0u);
    EXPECT_EQ(second.ram_addr, 0x80019FB0u);
    EXPECT_EQ(second.size, 0x958B0u);
    EXPECT_EQ(second.index, 4u);
    EXPECT_EQ(first.num_relocs + second.num_relocs, 0u);
    const auto& overlays = quorix::generated::overlay_table();
    ASSERT_EQ(overlays.len, 1u);
    EXPECT_EQ(overlays.table[0], -1);
    // This is 0x80000E64 sign-extended to 64 bits, the same address that maps to mivora_entrypoint
    // below.
    EXPECT_EQ(get_entrypoint_address(), 0xFFFFFFFF80000E64ull);
    EXPECT_STREQ(get_rom_name(), "XBQA.z64");
}

TEST(GeneratedTable, PlacesRegisteredFunctionsAtTheirAddresses) {
    struct Case { uint32_t address; mivora_func_t* func; uint32_t section_ram; };
    // Addresses below 0x80019FB0 belong to the first section. The last two cases are SDK
    // replacements, which also sit in the first section.
    const Case cases[] = {
        {0x80000E64, mivora_entrypoint, 0x80000400},   {0x80000F38, thread1_idle, 0x80000400},
        {0x80000FC4, thread6_unk, 0x80000400},         {0x80001248, func_80001248, 0x80000400},
        {0x80003788, __scMain_00004388, 0x80000400},   {0x80003E98, __scSchedule_00004A98, 0x80000400},
        {0x80046B40, func_80046B40, 0x80019FB0},       {0x800615A4, alloc_second_heap, 0x80019FB0},
        {0x80008090, osSendMesg_mivora, 0x80000400},   {0x80009C30, osPiStartDma_mivora, 0x80000400},
    };
    for (const Case& c : cases) {
        const SectionTableEntry* section = nullptr;
        const FuncEntry* entry = find(c.address, &section);
        ASSERT_NE(entry, nullptr) << std::hex << c.address;
        // Streaming the address in hex names the failing case.
        EXPECT_EQ(entry->func, c.func) << std::hex << c.address;
        EXPECT_EQ(section->ram_addr, c.section_ram) << std::hex << c.address;
    }
}

TEST(GeneratedTable, EntriesAreUniqueAndInsideTheirSection) {
    const auto& table = quorix::generated::section_table();
    std::set<uint32_t> addresses;
    std::set<mivora_func_t*> funcs;
    for (size_t s = 0; s < table.num_code_sections; s++) {
        const SectionTableEntry& section = table.code_sections[s];
        for (size_t i = 0; i < section.num_funcs; i++) {
            EXPECT_LT(section.funcs[i].offset, section.size);
            // insert returns false in .second when the value is already present, so a duplicate
            // address or function fails here.
            EXPECT_TRUE(addresses.insert(section.ram_addr + section.funcs[i].offset).second);
            EXPECT_TRUE(funcs.insert(section.funcs[i].func).second);
        }
    }
}

// A game function's row gives the room up to the next registered function of its section (the
// last one's up to the section's end), in which the mod loader finds the function's MIPS code
// when it is hooked; an SDK replacement has no MIPS code of its own and gets 0.
TEST(GeneratedTable, GameFunctionsGetTheRoomToTheNextFunction) {
    const auto& table = quorix::generated::section_table();
    const std::set<mivora_func_t*> sdk = {osSendMesg_mivora, osPiStartDma_mivora};
    for (size_t s = 0; s < table.num_code_sections; s++) {
        const SectionTableEntry& section = table.code_sections[s];
        for (size_t i = 0; i < section.num_funcs; i++) {
            const FuncEntry& entry = section.funcs[i];
            // The last function's room runs to the section's end rather than to a following
            // offset.
            const uint32_t next = i + 1 < section.num_funcs ? section.funcs[i + 1].offset : section.size;
            if (entry.rom_size == 0) {
                continue; // SDK replacements, checked below
            }
            EXPECT_EQ(entry.rom_size, next - entry.offset) << std::hex << section.ram_addr + entry.offset;
        }
    }
    for (uint32_t address : {0x80008090u, 0x80009C30u}) {
        ASSERT_NE(find(address), nullptr);
        EXPECT_TRUE(sdk.contains(find(address)->func));
        EXPECT_EQ(find(address)->rom_size, 0u) << std::hex << address;
    }
    const FuncEntry* entry = find(0x80000E64);
    ASSERT_NE(entry, nullptr);
    // The entrypoint must have a nonzero size, otherwise the mod loader could not find code to
    // hook.
    EXPECT_GT(entry->rom_size, 0u) << "the entry is a game function and can be hooked";
}

TEST(ConsoleFloat, ConversionsFollowTheConsoleCpu) {
    struct Case { double value; int32_t trunc, nearest; };
    // trunc_w rounds toward zero, while cvt_w rounds to nearest with ties to even: 2.5 gives 2 and
    // -0.75 gives -1. 2147483648 is out of range, but -2147483648 fits exactly. NaN, infinity and
    // -3e9 all give kInvalidConversion.
    const Case cases[] = {
        {1.5, 1, 2},         {2.5, 2, 2},          {-1.5, -1, -2},
        {-0.75, 0, -1},      {2147483520.0, 2147483520, 2147483520},
        {2147483648.0, kInvalidConversion, kInvalidConversion},
        {-2147483648.0, INT32_MIN, INT32_MIN},
        {-3e9, kInvalidConversion, kInvalidConversion},
        {std::numeric_limits<double>::quiet_NaN(), kInvalidConversion, kInvalidConversion},
        {std::numeric_limits<double>::infinity(), kInvalidConversion, kInvalidConversion},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trunc_w(c.value), c.trunc) << c.value;
        EXPECT_EQ(cvt_w(c.value), c.nearest) << c.value;
    }
    EXPECT_EQ(trunc_to_u32(3e9f), 3000000000u);
    EXPECT_EQ(trunc_to_u32(200.9f), 200u);
    // A negative input comes back as 0xFFFFFFFF, while 3e9 fits in 32 unsigned bits and converts
    // exactly.
    EXPECT_EQ(trunc_to_u32(-1.0f), 0xFFFFFFFFu);
}

} // namespace
