// Turns a MIPS ELF linked with --emit-relocs into a mod package's code image
// ("mod_binary.bin") and symbol file ("mod_syms.bin").
//
//   mod_pack <linked.elf> <mod_binary.bin> <mod_syms.bin> [options]
//     --export NAME            export only the named functions (default: every global function)
//     --import DEP:NAME        an undefined function NAME is imported from dependency DEP
//     --dependency DEP         a dependency with no imports
//     --event NAME             an undefined function NAME is an event this mod provides
//     --callback DEP:EVENT:FN  function FN runs when dependency DEP raises EVENT
//     --replace FN:VRAM:VROM[:FLAGS]  FN replaces the game function at VRAM (section ROM VROM)
//     --hook FN:VRAM:VROM[:return]    FN is hooked onto the game function at VRAM
//     --game-section ROM:RAM:SIZE     targets in this game section become game references
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "n64mivora/context.h"
#include "n64mivora/mod_symbols.h"

namespace {

using N64Mivora::Context;

// Every error in this tool ends the process with status 1, so callers of fail never see it return.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "mod_pack: %s\n", message.c_str());
    std::exit(1);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot open " + path);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + path);
}

// Splits on every separator; a trailing separator adds no empty part ("a:" gives one part) but a
// leading or doubled one does (":b" gives "" and "b").
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, sep)) parts.push_back(part);
    return parts;
}

// Base 0 lets "0x80" be read as hex, "010" as octal and "16" as decimal; the whole string must be
// consumed, so "0x10k" fails.
uint32_t number(const std::string& text) {
    try {
        size_t used = 0;
        const unsigned long v = std::stoul(text, &used, 0);
        if (used != text.size()) throw std::invalid_argument(text);
        return static_cast<uint32_t>(v);
    } catch (const std::exception&) {
        fail("not a number: " + text);
    }
}

// Big-endian ELF32 reading, every access bounds-checked against the file.
class Elf {
public:
    // Checks the ELF32 header: at least its 52 bytes, the magic, class 1 (32-bit), data 2
    // (big-endian) and machine 8 (MIPS), then reads the section header table from e_shoff (32),
    // e_shentsize (46) and e_shnum (48).
    explicit Elf(std::vector<uint8_t> bytes) : b_(std::move(bytes)) {
        if (b_.size() < 52 || std::memcmp(b_.data(), "\x7F" "ELF", 4) != 0) fail("not an ELF file");
        if (b_[4] != 1 || b_[5] != 2) fail("not a big-endian 32-bit ELF file");
        if (u16(18) != 8) fail("not a MIPS ELF file");
        const uint32_t shoff = u32(32);
        const uint16_t shentsize = u16(46), shnum = u16(48);
        for (uint32_t i = 0; i < shnum; i++) {
            const uint32_t at = shoff + i * shentsize;
            // Section header fields at 0 to 28, then entsize at 36; addralign at 32 is skipped.
            sections.push_back({u32(at), u32(at + 4), u32(at + 8), u32(at + 12), u32(at + 16), u32(at + 20),
                                u32(at + 24), u32(at + 28), u32(at + 36), {}});
        }
        const uint16_t shstrndx = u16(50);
        // Names come from the section-name string table whose index sits at 50; .at throws if that
        // index is past the last section.
        for (auto& s : sections) s.name_text = str(sections.at(shstrndx).offset + s.name);
    }
    struct Shdr {
        uint32_t name, type, flags, addr, offset, size, link, info, entsize;
        std::string name_text;
    };
    // Multi-byte reads assemble the bytes most significant first, matching the big-endian check
    // above.
    uint32_t u32(size_t at) const {
        check(at, 4);
        return (uint32_t(b_[at]) << 24) | (uint32_t(b_[at + 1]) << 16) | (uint32_t(b_[at + 2]) << 8) | b_[at + 3];
    }
    uint16_t u16(size_t at) const {
        check(at, 2);
        return static_cast<uint16_t>((b_[at] << 8) | b_[at + 1]);
    }
    uint8_t u8(size_t at) const {
        check(at, 1);
        return b_[at];
    }
    // Each byte goes through u8's bounds check, so a name with no terminating zero before the
    // file's end fails as truncated.
    std::string str(size_t at) const {
        std::string s;
        while (u8(at) != 0) s.push_back(static_cast<char>(b_[at++]));
        return s;
    }
    const uint8_t* bytes(size_t at, size_t n) const {
        check(at, n);
        return b_.data() + at;
    }
    std::vector<Shdr> sections;

private:
    void check(size_t at, size_t n) const {
        // The second test catches at + n wrapping around size_t.
        if (at + n > b_.size() || at + n < at) fail("ELF file is truncated");
    }
    std::vector<uint8_t> b_;
};

// One symbol table entry: bind is the info byte's high nibble (1 is global) and type its low
// nibble (2 is function); shndx 0 means undefined and 0xFFF1 absolute.
struct Symbol {
    std::string name;
    uint32_t value, size;
    uint8_t bind, type;
    uint16_t shndx;
};

// One Elf32_Rel entry, with r_info split into the symbol number (high 24 bits) and type (low 8
// bits).
struct Raw {
    uint32_t offset, sym, type;
};

constexpr uint32_t kShtProgbits = 1, kShtSymtab = 2, kShtNobits = 8, kShtRel = 9;
constexpr uint32_t kShfAlloc = 2;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: mod_pack <linked.elf> <mod_binary.bin> <mod_syms.bin> [options]\n");
        return 2;
    }
    const Elf elf(read_file(argv[1]));

    std::vector<std::string> exports;
    std::map<std::string, std::pair<std::string, std::string>> imports_by_name;  // name -> dep, name
    std::vector<std::pair<std::string, std::string>> import_order;
    std::vector<std::string> dependency_order;
    std::vector<std::string> events;
    std::vector<std::vector<std::string>> callbacks, replacements, hooks;
    Context ctx;
    // Gives a dependency's index, adding it the first time its name is seen, so repeated --import,
    // --callback or --dependency for one name share one entry.
    auto add_dependency = [&](const std::string& dep) {
        if (!ctx.dependencies_by_name.contains(dep)) {
            ctx.dependencies_by_name[dep] = ctx.dependencies.size();
            ctx.dependencies.push_back(dep);
        }
        return ctx.dependencies_by_name[dep];
    };
    // Each option takes exactly one value; an option whose value has the wrong number of
    // colon-separated parts falls through to "bad option".
    for (int i = 4; i < argc; i++) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) fail("missing value for " + opt);
        const std::string value = argv[++i];
        const auto parts = split(value, ':');
        if (opt == "--export") {
            exports.push_back(value);
        } else if (opt == "--import" && parts.size() == 2) {
            imports_by_name[parts[1]] = {parts[0], parts[1]};
            import_order.push_back({parts[0], parts[1]});
            add_dependency(parts[0]);
        } else if (opt == "--dependency") {
            add_dependency(value);
        } else if (opt == "--event") {
            events.push_back(value);
        } else if (opt == "--callback" && parts.size() == 3) {
            callbacks.push_back(parts);
            add_dependency(parts[0]);
        } else if (opt == "--replace" && (parts.size() == 3 || parts.size() == 4)) {
            replacements.push_back(parts);
        } else if (opt == "--hook" && (parts.size() == 3 || parts.size() == 4)) {
            hooks.push_back(parts);
        } else if (opt == "--game-section" && parts.size() == 3) {
            // ROM, RAM and size are parsed with number, so each may be hex or decimal.
            ctx.reference_sections.push_back({number(parts[0]), number(parts[1]), number(parts[2]), true});
        } else {
            fail("bad option " + opt + " " + value);
        }
    }

    // Symbols.
    std::vector<Symbol> symbols;
    // Entries are 16 bytes (name 0, value 4, size 8, info 12, shndx 14) and are appended in table
    // order; relocations below index this vector by their symbol number.
    for (const auto& s : elf.sections) {
        if (s.type != kShtSymtab) continue;
        const auto& strtab = elf.sections.at(s.link);
        for (uint32_t at = s.offset; at + 16 <= s.offset + s.size; at += 16) {
            const uint8_t info = elf.u8(at + 12);
            symbols.push_back({elf.str(strtab.offset + elf.u32(at)), elf.u32(at + 4), elf.u32(at + 8),
                               static_cast<uint8_t>(info >> 4), static_cast<uint8_t>(info & 0xF), elf.u16(at + 14)});
        }
    }

    // Sections: each loaded section with contents becomes a mod section; a zero-filled
    // section that follows one becomes its bss.
    std::map<uint32_t, size_t> elf_to_mod;  // ELF section index -> mod section
    std::vector<uint8_t> image;
    std::vector<size_t> order;
    for (size_t i = 0; i < elf.sections.size(); i++) {
        const auto& s = elf.sections[i];
        // Only allocated sections that have contents or are zero-filled, and are not empty, become
        // mod sections.
        if ((s.flags & kShfAlloc) && (s.type == kShtProgbits || s.type == kShtNobits) && s.size > 0) order.push_back(i);
    }
    // Address order lets each zero-filled section be matched with the section just before it.
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return elf.sections[a].addr < elf.sections[b].addr; });
    for (size_t i : order) {
        const auto& s = elf.sections[i];
        // A zero-filled section starting at most 63 bytes past the previous section's end joins it
        // as bss, gap included: previous at 0x80400000, size 0x100, no bss, and .bss at 0x80400110
        // of size 0x40 give bss_size 0x80400150 - 0x80400100 = 0x50.
        if (s.type == kShtNobits) {
            if (!ctx.sections.empty()) {
                auto& prev = ctx.sections.back();
                const uint32_t end = prev.ram_addr + prev.size + prev.bss_size;
                if (s.addr >= end && s.addr - end < 64) {
                    prev.bss_size = s.addr + s.size - (prev.ram_addr + prev.size);
                    elf_to_mod[static_cast<uint32_t>(i)] = ctx.sections.size() - 1;
                    continue;
                }
            }
            // Otherwise it becomes a bss-only section of size 0 whose rom_addr is the current
            // image end.
            N64Mivora::Section sec;
            sec.rom_addr = static_cast<uint32_t>(image.size());
            sec.ram_addr = s.addr;
            sec.bss_size = s.size;
            sec.relocatable = true;
            elf_to_mod[static_cast<uint32_t>(i)] = ctx.sections.size();
            ctx.sections.push_back(sec);
            continue;
        }
        // Keep the image a mirror of the address layout where sections follow each other, so
        // that an address difference is also an image difference.
        size_t at = (image.size() + 15) & ~size_t{15};
        // Data normally starts at the next 16-byte boundary of the image, but is moved to its
        // mirrored position when that lies at or past the image end and less than 64 KiB away:
        // first section at RAM 0x80400000, ROM 0, a section at 0x80400230 and an image of 0x220
        // bytes place it at 0x230.
        if (!ctx.sections.empty() && s.addr >= ctx.sections.front().ram_addr) {
            const size_t mirrored = ctx.sections.front().rom_addr + (s.addr - ctx.sections.front().ram_addr);
            if (mirrored >= image.size() && mirrored - image.size() < 0x10000) at = mirrored;
        }
        image.resize(at, 0);
        N64Mivora::Section sec;
        sec.rom_addr = static_cast<uint32_t>(image.size());
        sec.ram_addr = s.addr;
        sec.size = s.size;
        sec.relocatable = true;
        // The section's bytes must lie within the file or the run fails as truncated.
        const uint8_t* data = elf.bytes(s.offset, s.size);
        image.insert(image.end(), data, data + s.size);
        elf_to_mod[static_cast<uint32_t>(i)] = ctx.sections.size();
        ctx.sections.push_back(sec);
    }
    // One function list per mod section, filled in address order below.
    ctx.section_functions.resize(ctx.sections.size());

    // Functions, in address order within each section.
    std::vector<const Symbol*> funcs;
    // Only sized function symbols in a kept section are taken.
    for (const auto& sym : symbols) {
        if (sym.type == 2 && sym.size > 0 && elf_to_mod.contains(sym.shndx)) funcs.push_back(&sym);
    }
    // Sorted by mod section, then address, so each section's list comes out in address order.
    std::sort(funcs.begin(), funcs.end(), [&](const Symbol* a, const Symbol* b) {
        const size_t sa = elf_to_mod[a->shndx], sb = elf_to_mod[b->shndx];
        return sa != sb ? sa < sb : a->value < b->value;
    });
    std::map<std::string, size_t> func_by_name;
    std::set<uint32_t> seen_vram;
    for (const Symbol* sym : funcs) {
        // A second symbol at an address already listed is skipped and its name is not entered in
        // func_by_name, so options can only name the kept symbol.
        if (!seen_vram.insert(sym->value).second) continue;  // an alias of a function already listed
        const size_t sec = elf_to_mod[sym->shndx];
        N64Mivora::Function f;
        f.vram = sym->value;
        // The function's bytes are found by mirroring its address into its section's place in the
        // image; a size not a multiple of 4 loses its last bytes.
        f.rom = ctx.sections[sec].rom_addr + (sym->value - ctx.sections[sec].ram_addr);
        f.words.resize(sym->size / 4);
        f.section_index = static_cast<uint16_t>(sec);
        std::memcpy(f.words.data(), image.data() + f.rom, f.words.size() * 4);
        func_by_name[sym->name] = ctx.functions.size();
        ctx.section_functions[sec].push_back(ctx.functions.size());
        ctx.functions_by_vram[f.vram].push_back(ctx.functions.size());
        // Without --export, global functions keep their names and all named functions are exported
        // below; local ones stay unnamed.
        if (exports.empty() && sym->bind == 1) f.name = sym->name;
        ctx.functions.push_back(std::move(f));
    }
    // Any option naming an unknown function ends the run.
    auto function_named = [&](const std::string& name) {
        auto found = func_by_name.find(name);
        if (found == func_by_name.end()) fail("no function named " + name);
        return found->second;
    };
    if (exports.empty()) {
        for (size_t i = 0; i < ctx.functions.size(); i++)
            if (!ctx.functions[i].name.empty()) ctx.exported_funcs.push_back(i);
    } else {
        for (const auto& name : exports) {
            const size_t f = function_named(name);
            ctx.functions[f].name = name;
            ctx.exported_funcs.push_back(f);
        }
    }

    // Imports are listed in command-line order; import_index maps each name to that position,
    // which relocations use as their symbol_index, and a repeated name maps to its last position.
    for (const auto& [dep, name] : import_order) {
        const size_t dep_index = ctx.dependencies_by_name[dep];
        ctx.import_symbols.push_back({{name, N64Mivora::SectionImport, 0, true}, dep_index});
    }
    std::map<std::string, size_t> import_index;
    for (size_t i = 0; i < import_order.size(); i++) import_index[import_order[i].second] = i;
    std::map<std::string, size_t> event_index;
    // An event's index is the count of event symbols before it is added.
    for (const auto& e : events) {
        event_index[e] = ctx.event_symbols.size();
        ctx.add_event_symbol(e);
    }
    // Each distinct dependency and event pair is stored once; callbacks on the same pair share its
    // index.
    for (const auto& cb : callbacks) {
        const size_t dep = ctx.dependencies_by_name[cb[0]];
        size_t ev = ctx.dependency_events.size();
        for (size_t i = 0; i < ctx.dependency_events.size(); i++)
            if (ctx.dependency_events[i].dependency_index == dep && ctx.dependency_events[i].event_name == cb[1]) ev = i;
        if (ev == ctx.dependency_events.size()) ctx.dependency_events.push_back({dep, cb[1]});
        ctx.callbacks.push_back({function_named(cb[2]), ev});
    }
    // The function index is followed by r[2] (the VROM) and then r[1] (the VRAM), with flags 0
    // when none are given.
    for (const auto& r : replacements) {
        ctx.replacements.push_back({static_cast<uint32_t>(function_named(r[0])), number(r[2]), number(r[1]),
                                    r.size() == 4 ? number(r[3]) : 0u});
    }
    for (const auto& h : hooks) {
        // Only a fourth part spelled exactly "return" sets the flag; any other fourth part gives
        // 0.
        ctx.hooks.push_back({static_cast<uint32_t>(function_named(h[0])), number(h[2]), number(h[1]),
                             (h.size() == 4 && h[3] == "return") ? 1u : 0u});
    }

    // Relocations. The linked words already hold final addresses; each target is read back
    // from them (a hi16 with the lo16 that follows it, a lo16 with the hi16 before it).
    auto image_word = [&](uint32_t addr, size_t sec) {
        // The word must lie inside the section's data, not its bss; bytes are combined big-endian.
        const auto& s = ctx.sections[sec];
        const size_t at = s.rom_addr + (addr - s.ram_addr);
        if (addr < s.ram_addr || addr - s.ram_addr + 4 > s.size) fail("relocation outside its section");
        return (uint32_t(image[at]) << 24) | (uint32_t(image[at + 1]) << 16) | (uint32_t(image[at + 2]) << 8) |
               image[at + 3];
    };
    // The partner of a hi16 or lo16 relocation, which completes its address. gcc shares one
    // %hi across several %lo and schedules them freely, so the partner may stand anywhere in
    // the list: prefer one of the same symbol whose instruction uses the register the lui
    // sets (a lo16's nearest such hi16 before it, a hi16's nearest such lo16 after it), then
    // the nearest one of the same symbol in either direction.
    auto pair_of = [&](const std::vector<Raw>& raws, size_t r, size_t sec) -> std::optional<size_t> {
        const Raw& raw = raws[r];
        // Type 5 is a hi16 and 6 a lo16, so each looks for the other kind.
        const uint32_t want = raw.type == 5 ? 6 : 5;
        const uint32_t word = image_word(raw.offset, sec);
        // Links a pair when the lui's target register (bits 16-20) is the base register of the
        // lo16 instruction (bits 21-25).
        auto links = [&](size_t k) {
            const uint32_t other = image_word(raws[k].offset, sec);
            const uint32_t hi_word = raw.type == 5 ? word : other, lo_word = raw.type == 5 ? other : word;
            return ((hi_word >> 16) & 31) == ((lo_word >> 21) & 31);
        };
        std::optional<size_t> any;
        // The search widens one step at a time, trying forward first for a hi16 and backward first
        // for a lo16; an index past either end of the list is skipped.
        for (size_t distance = 1; distance < raws.size(); distance++) {
            const size_t forward = r + distance;
            const size_t backward = r >= distance ? r - distance : raws.size();
            const size_t first = raw.type == 5 ? forward : backward, second = raw.type == 5 ? backward : forward;
            for (size_t k : {first, second}) {
                if (k >= raws.size() || raws[k].type != want || raws[k].sym != raw.sym) continue;
                if (links(k)) return k;
                if (!any) any = k;
            }
        }
        // If no candidate uses the lui's register, the first same-symbol partner found is used, or
        // none at all, which the caller treats as an error.
        return any;
    };
    // Relocation sections apply to the section their info field names; those for sections not kept
    // are skipped.
    for (const auto& rel_sec : elf.sections) {
        if (rel_sec.type != kShtRel || !elf_to_mod.contains(rel_sec.info)) continue;
        const size_t sec = elf_to_mod[rel_sec.info];
        std::vector<Raw> raws;
        // Entries are 8 bytes: offset, then info.
        for (uint32_t at = rel_sec.offset; at + 8 <= rel_sec.offset + rel_sec.size; at += 8) {
            const uint32_t info = elf.u32(at + 4);
            raws.push_back({elf.u32(at), info >> 8, info & 0xFF});
        }
        for (size_t r = 0; r < raws.size(); r++) {
            const Raw& raw = raws[r];
            // Type 10 is R_MIPS_PC16, whose branch targets stay fixed relative to the code.
            if (raw.type == 0 || raw.type == 10) continue;  // none; pc-relative needs nothing
            // Accepted kinds: 2 (32-bit word), 4 (26-bit jump), 5 and 6 (hi16 and lo16).
            if (raw.type != 2 && raw.type != 4 && raw.type != 5 && raw.type != 6)
                fail("unsupported relocation type " + std::to_string(raw.type));
            const Symbol& sym = symbols.at(raw.sym);
            N64Mivora::Reloc reloc;
            reloc.address = raw.offset;
            reloc.type = static_cast<uint8_t>(raw.type);
            // An undefined symbol must be a declared event or import, events checked first, and
            // may only be the target of a jump such as jal.
            if (sym.shndx == 0 && raw.sym != 0) {
                if (event_index.contains(sym.name)) {
                    reloc.target_section = N64Mivora::SectionEvent;
                    reloc.symbol_index = static_cast<uint32_t>(event_index[sym.name]);
                } else if (import_index.contains(sym.name)) {
                    reloc.target_section = N64Mivora::SectionImport;
                    reloc.symbol_index = static_cast<uint32_t>(import_index[sym.name]);
                } else {
                    fail("undefined symbol " + sym.name + " is neither an import nor an event");
                }
                if (raw.type != 4) fail("imports and events can only be called: " + sym.name);
                reloc.reference_symbol = true;
                ctx.sections[sec].relocs.push_back(reloc);
                continue;
            }
            // The target is read back from the linked word rather than taken from the symbol.
            const uint32_t word = image_word(raw.offset, sec);
            uint32_t target = 0;
            if (raw.type == 2) {
                target = word;
            } else if (raw.type == 4) {
                // The jump's upper 4 bits come from the delay slot's address: offset 0x80400010
                // and word 0x0C100010 give 0x80000000 | (0x0100010 << 2) = 0x80400040.
                target = ((raw.offset + 4) & 0xF0000000u) | ((word & 0x3FFFFFFu) << 2);
            } else {
                const std::optional<size_t> pair = pair_of(raws, r, sec);
                if (!pair) fail("unpaired hi16/lo16 relocation at " + std::to_string(raw.offset));
                const uint32_t hi_word = raw.type == 5 ? word : image_word(raws[*pair].offset, sec);
                const uint32_t lo_word = raw.type == 6 ? word : image_word(raws[*pair].offset, sec);
                // The lo16 is sign-extended: a hi16 word 0x3C018041 and a lo16 word 0x8C22FFF0
                // give 0x80410000 - 16 = 0x8040FFF0.
                target = ((hi_word & 0xFFFF) << 16) + static_cast<uint32_t>(static_cast<int16_t>(lo_word & 0xFFFF));
            }
            // A target inside a section belongs to it; only a target no section holds may be
            // the end of one (a pointer one past an array), so an address where one section
            // ends and the next starts belongs to the next.
            bool placed = false;
            // If section A ends at 0x80400100 where section B starts, a target of 0x80400100 falls
            // in B in the first pass; the second pass only matches an end no section covers.
            for (int pass = 0; pass < 2 && !placed; pass++) {
                for (size_t t = 0; t < ctx.sections.size() && !placed; t++) {
                    const auto& ts = ctx.sections[t];
                    // 64-bit so that a section ending at the top of the address space does not
                    // wrap to 0.
                    const uint64_t end = uint64_t{ts.ram_addr} + ts.size + ts.bss_size;
                    if (target >= ts.ram_addr && (target < end || (pass == 1 && target == end))) {
                        reloc.target_section = static_cast<uint16_t>(t);
                        reloc.target_section_offset = target - ts.ram_addr;
                        placed = true;
                    }
                }
            }
            // A target not in the mod is looked up in the --game-section ranges, with no
            // end-of-range case; the index then counts in reference_sections, marked by
            // reference_symbol.
            for (size_t t = 0; t < ctx.reference_sections.size() && !placed; t++) {
                const auto& gs = ctx.reference_sections[t];
                if (target >= gs.ram_addr && target < gs.ram_addr + gs.size) {
                    reloc.target_section = static_cast<uint16_t>(t);
                    reloc.target_section_offset = target - gs.ram_addr;
                    reloc.reference_symbol = true;
                    placed = true;
                }
            }
            if (!placed) {
                // A target outside every section whose symbol is absolute adds no relocation.
                if (sym.shndx == 0xFFF1) continue;  // an absolute symbol needs no relocation
                char buf[64];
                std::snprintf(buf, sizeof(buf), "0x%08X", target);
                fail("relocation target " + std::string(buf) + " (" + sym.name + ") is in no section");
            }
            ctx.sections[sec].relocs.push_back(reloc);
        }
    }
    // Relocations are stored in ascending address order whatever order the ELF relocation tables
    // list them.
    for (auto& s : ctx.sections) {
        std::sort(s.relocs.begin(), s.relocs.end(),
                  [](const auto& a, const auto& b) { return a.address < b.address; });
    }

    // An empty result counts as failure, and then neither output file is written.
    const auto syms = N64Mivora::symbols_to_bin_v1(ctx);
    if (syms.empty()) fail("could not write the symbol file");
    write_file(argv[2], image);
    write_file(argv[3], syms);
    return 0;
}
