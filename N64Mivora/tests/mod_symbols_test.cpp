// The symbol-file reader against crafted files, the writer round trip and a fixture packed by
// mod_pack from a cross-compiled mod.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "n64mivora/mod_symbols.h"
#include "quorix_test/scratch_folders.h"

using N64Mivora::Context;
using N64Mivora::ModSymbolsError;

namespace {

// Builds a symbol file field by field (little-endian 32-bit words).
struct FileBuilder {
    // The file built so far; each method appends to it and returns *this, so calls chain.
    std::vector<uint8_t> bytes;
    // Least significant byte first: 0x81000000 is written as 00 00 00 81.
    FileBuilder& u32(uint32_t v) {
        for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Writes the literal's bytes, embedded zero bytes included, without the terminator.
    template <size_t N>
    FileBuilder& text(const char (&s)[N]) {
        // N - 1 drops only the literal's own terminator, so "dep\0" writes four bytes: d, e, p and
        // a zero.
        bytes.insert(bytes.end(), s, s + N - 1);
        return *this;
    }
    // An 8-byte magic and a 32-bit version make a 12-byte header, so the counts start at offset
    // 12.
    FileBuilder& header(uint32_t version = 1) { return text("N64MSYMS").u32(version); }
    // counts: sections, deps, imports, dep events, replacements, exports, callbacks, events, hooks
    FileBuilder& counts(std::vector<uint32_t> c, uint32_t string_size) {
        // resize pads missing counts with zeros and drops any beyond nine. With the string size
        // that makes ten words, so the string data starts at offset 52.
        c.resize(9, 0);
        for (uint32_t v : c) u32(v);
        return u32(string_size);
    }
};

// The smallest valid file: the header and ten zero words, 52 bytes.
std::vector<uint8_t> empty_file() { return FileBuilder().header().counts({}, 0).bytes; }

// One section at image offset 0, linked at 0x81000000, with one 8-byte function.
FileBuilder one_section(uint32_t flags = 0, uint32_t func_size = 8, uint32_t num_relocs = 0) {
    FileBuilder b;
    b.header().counts({1}, 0);
    b.u32(flags).u32(0).u32(0x81000000).u32(0x10).u32(0).u32(1).u32(num_relocs);
    b.u32(0).u32(func_size);
    return b;
}

// One section at image offset 0, linked at 0x81000000, with the given (offset, size) functions.
FileBuilder section_of(std::vector<std::pair<uint32_t, uint32_t>> funcs, uint32_t section_size = 0x10) {
    FileBuilder b;
    b.header().counts({1}, 0);
    b.u32(0).u32(0).u32(0x81000000).u32(section_size).u32(0).u32(static_cast<uint32_t>(funcs.size())).u32(0);
    for (const auto& [offset, size] : funcs) b.u32(offset).u32(size);
    return b;
}

struct Case {
    const char* name;
    std::vector<uint8_t> file;
    // Length of the zero-filled code image handed to the parser.
    size_t image_size;
    ModSymbolsError expected;
    const char* message;  // expected on standard output, "" for none
};

std::vector<Case> cases() {
    std::vector<Case> list;
    list.push_back({"empty valid file", empty_file(), 0, ModSymbolsError::Good, ""});
    // A single byte after a complete file is refused, so the reader must consume the data exactly.
    auto extra = empty_file();
    extra.push_back(0);
    list.push_back({"one extra byte", extra, 0, ModSymbolsError::CorruptSymbolFile, ""});
    list.push_back({"version 2", FileBuilder().header(2).counts({}, 0).bytes, 0,
                    ModSymbolsError::UnknownSymbolFileVersion, ""});
    auto wrong_magic = empty_file();
    wrong_magic[0] = 'X';
    list.push_back({"wrong magic", wrong_magic, 0, ModSymbolsError::NotASymbolFile, ""});
    // Eleven bytes cannot hold the 12-byte magic and version, so the file is not a symbol file at
    // all. Forty bytes hold the header and only seven of the ten count words, so that file is
    // corrupt.
    const auto valid = empty_file();
    list.push_back({"eleven bytes", std::vector<uint8_t>(valid.begin(), valid.begin() + 11), 0,
                    ModSymbolsError::NotASymbolFile, ""});
    list.push_back({"truncated counts", std::vector<uint8_t>(valid.begin(), valid.begin() + 40), 0,
                    ModSymbolsError::CorruptSymbolFile, ""});
    list.push_back({"string size not a multiple of 4", FileBuilder().header().counts({}, 3).text("abc").bytes, 0,
                    ModSymbolsError::CorruptSymbolFile, "String data size of 3 is not a multiple of 4\n"});
    list.push_back({"fixed without globally loaded", one_section(1).bytes, 16, ModSymbolsError::CorruptSymbolFile,
                    "Fixed address sections that aren't globally loaded aren't currently supported\n"});
    list.push_back({"globally loaded without fixed", one_section(2).bytes, 16, ModSymbolsError::CorruptSymbolFile,
                    "A globally loaded section must have a fixed address\n"});
    list.push_back({"fixed and globally loaded", one_section(3).bytes, 16, ModSymbolsError::Good, ""});
    list.push_back({"function size not aligned", one_section(0, 6).bytes, 16, ModSymbolsError::CorruptSymbolFile,
                    "Function 0 in section 0 size is not a multiple of 4\n"});
    // The function covers bytes 0 to 8 of an image of 7 bytes.
    list.push_back({"function one byte past the image", one_section().bytes, 7, ModSymbolsError::FunctionOutOfBounds,
                    ""});
    list.push_back({"function ends at the image end", one_section(0, 8).bytes, 16, ModSymbolsError::Good, ""});
    list.push_back({"function of no words", one_section(0, 0).bytes, 16, ModSymbolsError::Good, ""});
    // The 4-byte function fits the 8-byte image but its 16-byte section does not; this too is
    // FunctionOutOfBounds.
    list.push_back({"section past the image", one_section(0, 4).bytes, 8, ModSymbolsError::FunctionOutOfBounds, ""});
    // The count promises two reloc records, but the file ends there.
    list.push_back({"relocs past the end", one_section(0, 8, 2).bytes, 16, ModSymbolsError::CorruptSymbolFile,
                    "Failed to read relocs (count: 2)\n"});
    // Reloc record: section offset, type, target offset, target. A target with the high bit set
    // names a local section by its low bits (here 1, with only section 0 present); otherwise the
    // target is a game-section vrom looked up in sections_by_vrom.
    auto bad_local = one_section(0, 8, 1);
    bad_local.u32(0).u32(2).u32(0).u32(0x80000001u);
    list.push_back({"reloc to a missing local section", bad_local.bytes, 16, ModSymbolsError::CorruptSymbolFile,
                    "Reloc 0 in section 0 references local section 1, but only 1 exist\n"});
    auto bad_game = one_section(0, 8, 1);
    bad_game.u32(0).u32(2).u32(0).u32(0x1000);
    list.push_back({"reloc to an unknown game section", bad_game.bytes, 16, ModSymbolsError::CorruptSymbolFile,
                    "Reloc 0 in section 0 has a target section vrom (00001000) that doesn't match any original "
                    "section\n"});
    // An offset equal to the section size, 0x10, already lies outside the section.
    auto outside = one_section(0, 8, 1);
    outside.u32(0x10).u32(2).u32(0).u32(0x80000000u);
    list.push_back({"reloc outside its section", outside.bytes, 16, ModSymbolsError::CorruptSymbolFile,
                    "Reloc 0 in section 0 lies outside the section (offset 0x00000010, size 0x00000010)\n"});
    FileBuilder export_twice;
    // Export records are (function index, name start, name size): "one" at 0 and "two" at 3 both
    // name function 0.
    export_twice.header().counts({1, 0, 0, 0, 0, 2}, 8).text("onetwo\0\0");
    export_twice.u32(0).u32(0).u32(0x81000000).u32(0x10).u32(0).u32(1).u32(0).u32(0).u32(8);
    export_twice.u32(0).u32(0).u32(3).u32(0).u32(3).u32(3);
    list.push_back({"function exported twice", export_twice.bytes, 16, ModSymbolsError::CorruptSymbolFile,
                    "Function 0 is exported twice (one and two)\n"});
    FileBuilder import_range;
    // The import record (2, 4, 0) names 4 bytes from offset 2: 2 + 4 = 6 exceeds the 4 bytes of
    // string data.
    import_range.header().counts({0, 1, 1}, 4).text("dep\0");
    import_range.u32(0).u32(0).u32(3);
    import_range.u32(2).u32(4).u32(0);
    list.push_back({"import name out of range", import_range.bytes, 0, ModSymbolsError::CorruptSymbolFile,
                    "Import 0 has a name start of 2 and size of 4, which extend beyond the string data's total size "
                    "of 4\n"});
    FileBuilder bad_replacement = one_section();
    // Counts start at byte 12 and the replacement count is the fifth, so its least significant
    // byte is at 12 + 4 * 4 = 28.
    bad_replacement.bytes[12 + 16] = 1;  // num_replacements = 1
    // The first word of the replacement record is the function index, 3, but only function 0
    // exists.
    bad_replacement.u32(3).u32(0x1000).u32(0x80000400).u32(0);
    list.push_back({"replacement of a function that does not exist", bad_replacement.bytes, 16,
                    ModSymbolsError::CorruptSymbolFile, "Replacement 0 uses function 3, but only 1 functions were specified\n"});
    FileBuilder skipped_event;
    // One dependency, one dependency event naming dependency 5 (skipped), one callback to it.
    skipped_event.header().counts({0, 1, 0, 1, 0, 0, 1}, 4).text("dep\0");
    skipped_event.u32(0).u32(0).u32(3);
    skipped_event.u32(0).u32(3).u32(5);
    skipped_event.u32(0).u32(0);
    // A skipped event takes no index, so the callback's index 0 refers to nothing.
    list.push_back({"callback to a skipped dependency event", skipped_event.bytes, 0, ModSymbolsError::CorruptSymbolFile,
                    "Callback 0 is connected to dependency event 0, but only 0 dependency events were specified\n"});
    // A thousand functions of almost 4 GiB each in 8 KiB of symbol file: refused at the first,
    // before any of them is allocated.
    FileBuilder huge_functions;
    huge_functions.header().counts({1}, 0);
    huge_functions.u32(0).u32(0).u32(0x81000000).u32(0x10).u32(0).u32(1000).u32(0);
    // 1000 records of 8 bytes make the 8 KiB of file; the first is already refused against the
    // 16-byte image.
    for (int f = 0; f < 1000; f++) huge_functions.u32(0).u32(0xFFFFFFFCu);
    list.push_back({"functions of 4 GiB", huge_functions.bytes, 16, ModSymbolsError::FunctionOutOfBounds,
                    "Function 0 in section 0 lies outside the code image\n"});
    // What the records hold together is bounded by the image: a repeated range cannot multiply it.
    list.push_back({"records repeating one range past the image", section_of({{0, 8}, {0, 8}, {0, 8}}).bytes, 16,
                    ModSymbolsError::CorruptSymbolFile,
                    "Function 2 in section 0 takes the functions past the 16 bytes of the code image\n"});
    // The records' sizes are summed against the image: two 8-byte records make 16, which fits;
    // three make 24, which does not.
    list.push_back({"two records of one range within the image", section_of({{0, 8}, {0, 8}}).bytes, 16,
                    ModSymbolsError::Good, ""});
    // Four empty records fit the 16-byte image, but the fifth is refused, even though none has any
    // bytes.
    list.push_back({"functions of no words past the image's words",
                    section_of({{0, 0}, {4, 0}, {8, 0}, {12, 0}, {16, 0}}).bytes, 16, ModSymbolsError::CorruptSymbolFile,
                    "Function 4 in section 0 takes the functions past the 16 bytes of the code image\n"});
    // Offset 0x10 lies inside the 32-byte image but at the end of the 0x10-byte section.
    list.push_back({"function outside its section", section_of({{0x10, 8}}).bytes, 32, ModSymbolsError::CorruptSymbolFile,
                    "Function 0 in section 0 lies outside its section (offset 0x00000010, size 0x00000008, section size "
                    "0x00000010)\n"});
    FileBuilder huge_count;
    // The count promises 0x10000000 section records but none follow; the file is refused as
    // corrupt with nothing printed.
    huge_count.header().counts({0x10000000u}, 0);
    list.push_back({"forged section count", huge_count.bytes, 0, ModSymbolsError::CorruptSymbolFile, ""});
    return list;
}

TEST(ModSymbols, CraftedFilesGiveTheirResultsAndMessages) {
    // No game sections are known, so any reloc that names a game-section vrom fails its lookup.
    const std::unordered_map<uint32_t, uint16_t> sections_by_vrom;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image(c.image_size, 0);
        Context ctx;
        // A leftover dependency in the context: a failed parse must leave the sections, functions
        // and dependencies empty, with the stale entry gone.
        ctx.dependencies.push_back("stale");
        // The parser prints its diagnostics to standard output, which is captured and compared
        // exactly, newline included.
        testing::internal::CaptureStdout();
        const auto result = N64Mivora::parse_mod_symbols(c.file, image, sections_by_vrom, ctx);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(out, c.message);
        if (result != ModSymbolsError::Good) {
            EXPECT_TRUE(ctx.sections.empty() && ctx.functions.empty() && ctx.dependencies.empty());
        }
    }
}

TEST(ModSymbols, NullDataIsNotASymbolFile) {
    Context ctx;
    // Empty data, image, vrom map: empty input is not a symbol file rather than a corrupt one.
    EXPECT_EQ(N64Mivora::parse_mod_symbols({}, {}, {}, ctx), ModSymbolsError::NotASymbolFile);
}

TEST(ModSymbols, WordsAreCopiedInHostOrderWithoutSwapping) {
    // Sixteen bytes: the 8-byte function and eight more that only the 16-byte section covers.
    std::vector<uint8_t> image = {0x03, 0xE0, 0x00, 0x08, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    Context ctx;
    ASSERT_EQ(N64Mivora::parse_mod_symbols(one_section().bytes, image, {}, ctx), ModSymbolsError::Good);
    ASSERT_EQ(ctx.functions.size(), 1u);
    uint32_t expected;
    // The expected value is a host-order read of the same four bytes, so the check holds on either
    // byte order.
    std::memcpy(&expected, image.data(), 4);
    EXPECT_EQ(ctx.functions[0].words.at(0), expected);
    EXPECT_EQ(ctx.functions[0].vram, 0x81000000u);
    EXPECT_EQ(ctx.functions_by_vram.at(0x81000000u), std::vector<size_t>{0});
    // Mod sections are named mod_section_ followed by their index and are relocatable.
    EXPECT_EQ(ctx.sections[0].name, "mod_section_0");
    EXPECT_TRUE(ctx.sections[0].relocatable);
}

TEST(ModSymbols, RepeatedDependencyAndSkippedEventsAddNothing) {
    FileBuilder b;
    // two dependency records with the same id, three dependency events: one for an unknown
    // dependency index, one repeated name.
    b.header().counts({0, 2, 0, 3}, 8).text("depevnt\0");
    // Both dependency records are (0, 0, 3), naming "dep" at offset 0 with size 3.
    b.u32(0).u32(0).u32(3).u32(0).u32(0).u32(3);
    // Event records are (name start, name size, dependency): "evnt" for dependency 0, for the
    // unknown dependency 5, then for 0 again. Only the first is kept.
    b.u32(3).u32(4).u32(0).u32(3).u32(4).u32(5).u32(3).u32(4).u32(0);
    Context ctx;
    ASSERT_EQ(N64Mivora::parse_mod_symbols(b.bytes, {}, {}, ctx), ModSymbolsError::Good);
    EXPECT_EQ(ctx.dependencies, std::vector<std::string>{"dep"});
    ASSERT_EQ(ctx.dependency_events.size(), 1u);
    EXPECT_EQ(ctx.dependency_events[0].event_name, "evnt");
    // The map is keyed by dependency index, then event name, and gives the event's index.
    EXPECT_EQ(ctx.dependency_events_by_name.at(0).at("evnt"), 0u);
}

TEST(ModSymbols, LocalSectionRelocTargetsSecondSection) {
    FileBuilder b;
    b.header().counts({2}, 0);
    // Section 0 has one 8-byte function and one reloc; section 1 at image offset 0x10 and vram
    // 0x81000010 has no functions or relocs.
    b.u32(0).u32(0).u32(0x81000000).u32(0x10).u32(0).u32(1).u32(1).u32(0).u32(8);
    // Offset 4, type 2, target offset 0x20, target 0x80000001: the high bit selects a local
    // section and the low bits select section 1.
    b.u32(4).u32(2).u32(0x20).u32(0x80000001u);
    b.u32(0).u32(0x10).u32(0x81000010).u32(0x10).u32(0x20).u32(0).u32(0);
    std::vector<uint8_t> image(32, 0);
    Context ctx;
    ASSERT_EQ(N64Mivora::parse_mod_symbols(b.bytes, image, {}, ctx), ModSymbolsError::Good);
    const auto& reloc = ctx.sections[0].relocs.at(0);
    EXPECT_EQ(reloc.target_section, 1);
    EXPECT_EQ(reloc.target_section_offset, 0x20u);
    // The reloc's address is the section's vram plus its offset: 0x81000000 + 4.
    EXPECT_EQ(reloc.address, 0x81000004u);
    EXPECT_FALSE(reloc.reference_symbol);
}

TEST(ModSymbols, EventsWithTheSameNameKeepBothIndices) {
    Context ctx;
    // A repeated name appends a second event symbol; the name lookup then points at the later one,
    // index 1.
    ctx.add_event_symbol("ev");
    ctx.add_event_symbol("ev");
    EXPECT_EQ(ctx.event_symbols.size(), 2u);
    EXPECT_EQ(ctx.reference_symbols_by_name.at("ev").symbol_index, 1u);
    EXPECT_EQ(ctx.reference_symbols_by_name.at("ev").section_index, N64Mivora::SectionEvent);
}

// A context holding each kind of record written by symbols_to_bin_v1: relocs to an import, an
// event, a game section and a local section, and dependencies, imports, a dependency event, a
// replacement, an export, a callback, an event and a hook.
Context sample_context() {
    Context ctx;
    // The round trip reads back with the map {{0x1000, 0}}, so a reloc to this game section,
    // written as 0x1000, resolves to reference section 0 again.
    ctx.reference_sections.push_back({0x1000, 0x80000400, 0x1000, true});
    N64Mivora::Section s;
    s.rom_addr = 0;
    s.ram_addr = 0x81000000;
    s.size = 0x20;
    s.bss_size = 0x10;
    s.relocatable = true;
    s.relocs.push_back({0x81000000, 0, 1, N64Mivora::SectionImport, 4, true});
    s.relocs.push_back({0x81000004, 0, 0, N64Mivora::SectionEvent, 4, true});
    s.relocs.push_back({0x81000008, 0x40, 0, 0, 5, true});
    s.relocs.push_back({0x8100000C, 0x18, 0, 0, 6, false});
    ctx.sections.push_back(s);
    // Two functions of four words each, 0x10 apart, fill the 0x20-byte section.
    for (uint32_t i = 0; i < 2; i++) {
        N64Mivora::Function f;
        f.vram = 0x81000000 + 0x10 * i;
        f.rom = 0x10 * i;
        f.words.assign(4, 0);
        f.section_index = 0;
        ctx.functions.push_back(f);
        ctx.functions_by_vram[f.vram].push_back(i);
    }
    ctx.section_functions = {{0, 1}};
    ctx.dependencies = {"lib_a", "lib_b"};
    ctx.dependencies_by_name = {{"lib_a", 0}, {"lib_b", 1}};
    ctx.import_symbols.push_back({{"a_func", N64Mivora::SectionImport, 0, true}, 0});
    ctx.import_symbols.push_back({{"b_func", N64Mivora::SectionImport, 0, true}, 1});
    ctx.dependency_events.push_back({1, "b_event"});
    ctx.replacements.push_back({1, 0x1000, 0x80000410, 1});
    ctx.functions[1].name = "exported_one";
    ctx.exported_funcs = {1};
    ctx.callbacks.push_back({0, 0});
    ctx.add_event_symbol("my_event");
    ctx.hooks.push_back({0, 0x1000, 0x80000420, 1});
    return ctx;
}

TEST(ModSymbols, WriterAndReaderRoundTrip) {
    const Context original = sample_context();
    const auto bytes = N64Mivora::symbols_to_bin_v1(original);
    ASSERT_FALSE(bytes.empty());
    // The image content is never compared; it only has to cover the section.
    std::vector<uint8_t> image(0x20, 0xAB);
    Context read;
    ASSERT_EQ(N64Mivora::parse_mod_symbols(bytes, image, {{0x1000, 0}}, read), ModSymbolsError::Good);
    ASSERT_EQ(read.sections.size(), 1u);
    EXPECT_EQ(read.sections[0].bss_size, 0x10u);
    ASSERT_EQ(read.sections[0].relocs.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        const auto& a = original.sections[0].relocs[i];
        const auto& b = read.sections[0].relocs[i];
        EXPECT_EQ(a.address, b.address);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.target_section, b.target_section);
        EXPECT_EQ(a.target_section_offset, b.target_section_offset);
        EXPECT_EQ(a.symbol_index, b.symbol_index);
        EXPECT_EQ(a.reference_symbol, b.reference_symbol);
    }
    EXPECT_EQ(read.dependencies, original.dependencies);
    ASSERT_EQ(read.import_symbols.size(), 2u);
    EXPECT_EQ(read.import_symbols[1].base.name, "b_func");
    EXPECT_EQ(read.import_symbols[1].dependency_index, 1u);
    EXPECT_EQ(read.dependency_imports_by_name.at(1).at("b_func"), 1u);
    EXPECT_EQ(read.dependency_events.at(0).event_name, "b_event");
    EXPECT_EQ(read.replacements.at(0).vram, 0x80000410u);
    EXPECT_EQ(read.replacements.at(0).flags, 1u);
    EXPECT_EQ(read.exported_funcs, std::vector<size_t>{1});
    EXPECT_EQ(read.functions.at(1).name, "exported_one");
    EXPECT_EQ(read.callbacks.at(0).dependency_event_index, 0u);
    EXPECT_EQ(read.event_symbols.at(0).base.name, "my_event");
    EXPECT_EQ(read.hooks.at(0).vram, 0x80000420u);
    // section_functions and reference_sections are copied from the original before writing again;
    // with them the new file must match the first byte for byte.
    read.section_functions = {{0, 1}};
    read.reference_sections = original.reference_sections;
    EXPECT_EQ(N64Mivora::symbols_to_bin_v1(read), bytes);
}

TEST(ModSymbols, WriterRefusesAbsoluteRelocs) {
    Context ctx = sample_context();
    ctx.sections[0].relocs[0].target_section = N64Mivora::SectionAbsolute;
    testing::internal::CaptureStdout();
    // The writer prints a message and returns no bytes at all when a reloc targets an absolute
    // symbol.
    EXPECT_TRUE(N64Mivora::symbols_to_bin_v1(ctx).empty());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("references an absolute symbol"), std::string::npos);
}

std::vector<uint8_t> read_file(const std::string& path) {
    // Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ModSymbols, PackedCrossCompiledModReadsBack) {
    const auto syms = read_file(std::string(N64MIVORA_FIXTURE_DIR) + "/basic/mod_syms.bin");
    const auto image = read_file(std::string(N64MIVORA_FIXTURE_DIR) + "/basic/mod_binary.bin");
    Context ctx;
    ASSERT_EQ(N64Mivora::parse_mod_symbols(syms, image, {}, ctx), ModSymbolsError::Good);
    ASSERT_EQ(ctx.functions.size(), 3u);
    ASSERT_EQ(ctx.dependencies, std::vector<std::string>{"helper_mod"});
    ASSERT_EQ(ctx.import_symbols.at(0).base.name, "imported_add");
    ASSERT_EQ(ctx.event_symbols.at(0).base.name, "on_something_happened");
    std::vector<std::string> exported;
    for (size_t f : ctx.exported_funcs) exported.push_back(ctx.functions[f].name);
    EXPECT_EQ(exported, (std::vector<std::string>{"square", "sum_of_squares", "call_import"}));
    // Each comparison adds 0 or 1; a local reloc targets section 0 and is not a reference symbol.
    int imports = 0, events = 0, local = 0;
    for (const auto& r : ctx.sections[0].relocs) {
        imports += r.target_section == N64Mivora::SectionImport;
        events += r.target_section == N64Mivora::SectionEvent;
        local += r.target_section == 0 && !r.reference_symbol;
    }
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(events, 1);
    EXPECT_GE(local, 2);  // the hi16/lo16 of the counter
}

}  // namespace

namespace {

// The programs fixture has code, read-only data and data in sections of their own, each
// starting where the one before ends: every address mod_pack relocates lies inside the
// section it names (a pointer to a section's first byte names that section, not the end of
// the one before), and gcc's shared %hi halves all found their partners.
TEST(ModSymbols, PackedRelocationsNameTheSectionThatHoldsTheirTarget) {
    for (const char* fixture : {"programs", "programs_os"}) {
        SCOPED_TRACE(fixture);
        const auto syms = read_file(std::string(N64MIVORA_FIXTURE_DIR) + "/" + fixture + "/mod_syms.bin");
        const auto image = read_file(std::string(N64MIVORA_FIXTURE_DIR) + "/" + fixture + "/mod_binary.bin");
        Context ctx;
        ASSERT_EQ(N64Mivora::parse_mod_symbols(syms, image, {}, ctx), ModSymbolsError::Good);
        ASSERT_GE(ctx.sections.size(), 3u);  // code, read-only data, data with its zero-filled part
        size_t local = 0;
        for (const auto& section : ctx.sections) {
            for (const auto& r : section.relocs) {
                if (r.reference_symbol) continue;
                // Checks the target index before it is used to index sections.
                ASSERT_LT(r.target_section, ctx.sections.size());
                const auto& target = ctx.sections[r.target_section];
                // The offset must fall below the section's data and zero-filled part; an offset
                // equal to that end would point past the section.
                EXPECT_LT(r.target_section_offset, target.size + target.bss_size) << std::hex << r.address;
                local++;
            }
        }
        EXPECT_GT(local, 10u);
    }
}

// gcc's relocation lists need not give a %hi before its %lo: the packing tool pairs them
// wherever they stand. The fixture's ELF with every relocation list reversed (each %lo now
// before its %hi) packs to the same symbol file.
TEST(ModSymbols, PackingPairsHighAndLowHalvesInAnyListOrder) {
    // Rewritten ELFs and mod_pack's outputs go into a fresh scratch folder, away from the
    // fixtures.
    const std::string scratch = quorix_test::ScratchFolder("n64mivora-reversed-").string();
    for (const char* fixture : {"programs", "programs_os"}) {
        SCOPED_TRACE(fixture);
        const std::string dir = std::string(N64MIVORA_FIXTURE_DIR) + "/" + fixture;
        std::vector<uint8_t> elf = read_file(dir + "/mod.elf");
        ASSERT_GT(elf.size(), 52u);
        // Big-endian reads, as the MIPS ELF is big-endian. ELF32 header fields: e_shoff at 32,
        // e_shentsize at 46, e_shnum at 48; the size check above guarantees the 52-byte header.
        auto be32 = [&](size_t at) {
            return (uint32_t(elf[at]) << 24) | (uint32_t(elf[at + 1]) << 16) | (uint32_t(elf[at + 2]) << 8) | elf[at + 3];
        };
        auto be16 = [&](size_t at) { return static_cast<uint32_t>((elf[at] << 8) | elf[at + 1]); };
        const uint32_t shoff = be32(32), shentsize = be16(46), shnum = be16(48);
        int reversed = 0;
        for (uint32_t i = 0; i < shnum; i++) {
            const size_t header = shoff + i * shentsize;
            // Section header fields: sh_type at +4, sh_offset at +16, sh_size at +20. Each REL
            // entry is 8 bytes (r_offset, r_info).
            if (be32(header + 4) != 9) continue;  // SHT_REL
            const uint32_t offset = be32(header + 16), size = be32(header + 20);
            // Whole 8-byte entries are swapped, so each offset stays with its info word and only
            // the order changes.
            std::vector<std::array<uint8_t, 8>> entries(size / 8);
            for (size_t e = 0; e < entries.size(); e++) std::memcpy(entries[e].data(), &elf[offset + 8 * e], 8);
            std::reverse(entries.begin(), entries.end());
            for (size_t e = 0; e < entries.size(); e++) std::memcpy(&elf[offset + 8 * e], entries[e].data(), 8);
            reversed++;
        }
        ASSERT_GT(reversed, 0);
        const std::string work = scratch + "/reversed_" + fixture;
        std::ofstream(work + ".elf", std::ios::binary).write(reinterpret_cast<const char*>(elf.data()),
                                                              static_cast<std::streamsize>(elf.size()));
        // mod_pack is run on the ELF, with the code image and the symbol file as outputs; the
        // paths are quoted for the shell.
        const std::string command = std::string("'") + N64MIVORA_MOD_PACK + "' '" + work + ".elf' '" + work +
                                    ".bin' '" + work + ".syms'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // Matching outputs show that the pairing of %hi and %lo does not depend on where they
        // stand in the list.
        EXPECT_EQ(read_file(work + ".syms"), read_file(dir + "/mod_syms.bin"));
        EXPECT_EQ(read_file(work + ".bin"), read_file(dir + "/mod_binary.bin"));
    }
}

}  // namespace
