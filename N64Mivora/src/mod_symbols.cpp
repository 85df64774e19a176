// Reader and writer of the mod symbol file. Every record is a run of little-endian 32-bit
// fields; the reader checks each record against the file and the string data before using it.
#include "n64mivora/mod_symbols.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace N64Mivora {
namespace {

// The header is 12 bytes: parse_mod_symbols compares the magic at its start and reads the version
// from bytes 8 to 11, and read_v1 skips all of it before reading the counts.
constexpr size_t kHeaderSize = 12;
// Ten 32-bit counts follow the header, so they end at 12 + 10 x 4 = 52 bytes; read_v1 rejects
// anything shorter before reading a single count.
constexpr size_t kCountsEnd = 52;

// The ten counts in file order; the record blocks after the sections come in this same order, and
// symbols_to_bin_v1 writes the counts in it too.
struct Counts {
    uint32_t num_sections, num_dependencies, num_imports, num_dependency_events, num_replacements,
        num_exports, num_callbacks, num_provided_events, num_hooks, string_data_size;
};

// A bounded cursor over the file: every read checks that the whole record is present.
class Cursor {
public:
    // The cursor starts at byte 0 of the whole file, so pos() is a file offset, and a second
    // Cursor skipped to a saved pos() reads the same bytes again.
    explicit Cursor(std::span<const uint8_t> data) : data_(data) {}
    // Whether count records of size bytes fit after the cursor.
    bool fits(uint64_t count, uint64_t size) const { return count * size <= data_.size() - pos_; }
    // Reads four bytes into v with memcpy, in host byte order, and moves on. It checks nothing
    // itself, so each call must be covered by an earlier fits().
    uint32_t u32() {
        uint32_t v;
        std::memcpy(&v, data_.data() + pos_, 4);
        pos_ += 4;
        return v;
    }
    size_t pos() const { return pos_; }
    // Also unchecked; read_v1 only skips ranges that an earlier size test or fits() has already
    // covered.
    void skip(size_t n) { pos_ += n; }
    // read_v1 returns this, so a file with bytes left after the last hook record is rejected as
    // corrupt, just as a short one is.
    bool at_end() const { return pos_ == data_.size(); }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// True when the name's bytes [start, start + size) lie within the string data. The sum is taken in
// 64 bits, so start 0xFFFFFFFF with size 2 cannot wrap to 1 and pass, and name_at's substr then
// never throws.
bool name_fits(uint32_t start, uint32_t size, uint32_t string_size) {
    return static_cast<uint64_t>(start) + size <= string_size;
}

// image_size bounds every section and function before anything is allocated for it, so a
// few bytes of symbol file cannot declare gigabytes of code; out_of_bounds reports that case.
// Each function record copies its words out of the image, so the records together are bounded
// by the image too: a function lies within its own section, and all of them hold no more words
// than the image, each counted as at least one (a function is a place code starts), so records
// that repeat one range cannot multiply it. The mod tool lists one function per start address
// (an alias of a listed function is not written again), so sound files never come near it.
bool read_v1(std::span<const uint8_t> data, const std::unordered_map<uint32_t, uint16_t>& sections_by_vrom,
             size_t image_size, bool& out_of_bounds, Context& ctx) {
    // Covers the header and all ten counts, so the unchecked u32() reads just below stay inside
    // the file.
    if (data.size() < kCountsEnd) {
        return false;
    }
    Cursor cur(data);
    cur.skip(kHeaderSize);
    Counts c;
    c.num_sections = cur.u32();
    c.num_dependencies = cur.u32();
    c.num_imports = cur.u32();
    c.num_dependency_events = cur.u32();
    c.num_replacements = cur.u32();
    c.num_exports = cur.u32();
    c.num_callbacks = cur.u32();
    c.num_provided_events = cur.u32();
    c.num_hooks = cur.u32();
    c.string_data_size = cur.u32();
    // symbols_to_bin_v1 pads its string data to a multiple of 4 with zero bytes, so a size such as
    // 10 never comes from it.
    if (c.string_data_size % 4 != 0) {
        std::printf("String data size of %zu is not a multiple of 4\n", static_cast<size_t>(c.string_data_size));
        return false;
    }
    // One byte per unit: the whole string table must lie in the file before a view is made over
    // it.
    if (!cur.fits(c.string_data_size, 1)) {
        return false;
    }
    // The view points into data without copying; names leave it only through name_at, which
    // copies, so nothing stored in ctx refers back to the file bytes.
    const std::string_view strings(reinterpret_cast<const char*>(data.data() + cur.pos()), c.string_data_size);
    cur.skip(c.string_data_size);
    // A size_t copy used only for the %zu in the messages below.
    const size_t string_size = c.string_data_size;
    // What the image can still give the functions still to come, in words.
    uint64_t words_left = image_size / 4;
    // Called only after name_fits has passed for the same start and size, so substr never throws
    // and never cuts a name short.
    auto name_at = [&](uint32_t start, uint32_t size) { return std::string(strings.substr(start, size)); };

    // Counts come from the file: size containers only after the records are known to fit, so
    // a forged count cannot make the reader allocate gigabytes up front.
    if (!cur.fits(c.num_sections, 28)) {
        return false;
    }
    // Bounded by the file, since every header was just shown to fit at 28 bytes (seven fields): a
    // 1000-byte file yields at most 35 sections.
    ctx.sections.resize(c.num_sections);

    for (size_t i = 0; i < c.num_sections; i++) {
        // Needed again per section: the check before the loop ignored the function and reloc
        // records after each header, so once section 0's records are consumed, section 1's header
        // may no longer fit.
        if (!cur.fits(1, 28)) {
            return false;
        }
        // Bit 0 sets fixed_address and bit 1 globally_loaded; symbols_to_bin_v1 writes the same
        // two bits.
        const uint32_t flags = cur.u32();
        Section& section = ctx.sections[i];
        section.rom_addr = cur.u32();
        section.ram_addr = cur.u32();
        section.size = cur.u32();
        section.bss_size = cur.u32();
        const uint32_t num_funcs = cur.u32();
        const uint32_t num_relocs = cur.u32();
        // The file carries no section names, so one is made from the index, e.g. mod_section_3 for
        // the fourth section.
        section.name = "mod_section_" + std::to_string(i);
        section.relocatable = true;
        section.fixed_address = (flags & 1) != 0;
        section.globally_loaded = (flags & 2) != 0;
        // With the next check, only flags with both bits set or both clear pass; 1 or 2 alone
        // fail.
        if (section.fixed_address && !section.globally_loaded) {
            std::printf("Fixed address sections that aren't globally loaded aren't currently supported\n");
            return false;
        }
        if (section.globally_loaded && !section.fixed_address) {
            std::printf("A globally loaded section must have a fixed address\n");
            return false;
        }
        // Sets out_of_bounds so parse_mod_symbols reports FunctionOutOfBounds rather than a
        // corrupt file.
        if (static_cast<uint64_t>(section.rom_addr) + section.size > image_size) {
            out_of_bounds = true;
            return false;
        }
        // Each function record is 8 bytes: its offset within the section, then its size in bytes.
        if (!cur.fits(num_funcs, 8)) {
            std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(num_funcs));
            return false;
        }
        // The function records are remembered and skipped so the reloc records after them are
        // known to fit before any function is built; the functions are read through the second
        // cursor funcs while cur waits at the first reloc.
        const size_t funcs_pos = cur.pos();
        cur.skip(static_cast<size_t>(num_funcs) * 8);
        if (!cur.fits(num_relocs, 16)) {
            std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(num_relocs));
            return false;
        }
        Cursor funcs(data);
        funcs.skip(funcs_pos);
        // No more than the image can give is reserved; a section that lists more fails below.
        ctx.functions.reserve(ctx.functions.size() + static_cast<size_t>(std::min<uint64_t>(num_funcs, words_left)));
        for (size_t f = 0; f < num_funcs; f++) {
            const uint32_t offset = funcs.u32();
            const uint32_t size = funcs.u32();
            // The 32-bit sum may wrap, but its low two bits are still exact, so the test holds;
            // parse_mod_symbols later copies the words from the image at this offset.
            if ((section.rom_addr + offset) % 4 != 0) {
                std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", f, i);
                return false;
            }
            if (size % 4 != 0) {
                std::printf("Function %zu in section %zu size is not a multiple of 4\n", f, i);
                return false;
            }
            // Summed in 64 bits so a large offset cannot wrap back inside the image.
            if (static_cast<uint64_t>(section.rom_addr) + offset + size > image_size) {
                std::printf("Function %zu in section %zu lies outside the code image\n", f, i);
                out_of_bounds = true;
                return false;
            }
            // For example, offset 0x10 with size 0x8 needs a section size of at least 0x18.
            if (static_cast<uint64_t>(offset) + size > section.size) {
                std::printf("Function %zu in section %zu lies outside its section (offset 0x%08X, size 0x%08X, section "
                            "size 0x%08X)\n",
                            f, i, offset, size, section.size);
                return false;
            }
            // With an 8-byte image, words_left starts at 2: a 12-byte function needs 3 and fails,
            // and two zero-size functions take 1 each so a third fails.
            const uint64_t words = std::max<uint64_t>(size / 4, 1);
            if (words > words_left) {
                std::printf("Function %zu in section %zu takes the functions past the %zu bytes of the code image\n", f,
                            i, image_size);
                return false;
            }
            // Cannot underflow, since words was just checked against words_left.
            words_left -= words;
            Function func;
            // vram and rom both come from the one offset into the section.
            func.vram = section.ram_addr + offset;
            func.rom = section.rom_addr + offset;
            // Only the size is set here; parse_mod_symbols fills the words from the image once
            // read_v1 has succeeded.
            func.words.resize(size / 4);
            func.section_index = static_cast<uint16_t>(i);
            // The index is taken before push_back, so it is the new function's position; functions
            // sharing a vram collect in one list rather than replacing each other.
            ctx.functions_by_vram[func.vram].push_back(ctx.functions.size());
            ctx.functions.push_back(std::move(func));
        }
        // num_relocs already passed fits at 16 bytes each, and cur now sits at the first reloc
        // record.
        section.relocs.resize(num_relocs);
        for (size_t r = 0; r < num_relocs; r++) {
            // The order is offset, type, target, target_section, as symbols_to_bin_v1 writes them.
            const uint32_t offset = cur.u32();
            const uint32_t type = cur.u32();
            const uint32_t target = cur.u32();
            const uint32_t target_section = cur.u32();
            Reloc& reloc = section.relocs[r];
            // Stored as a RAM address; the writer subtracts ram_addr again to get the offset back.
            reloc.address = section.ram_addr + offset;
            // Only the low 8 bits of type are kept.
            reloc.type = static_cast<uint8_t>(type);
            // A relocation patches a word of its own section; one outside it would make the
            // loader write past the section it placed.
            if (static_cast<uint64_t>(offset) + 4 > section.size) {
                std::printf("Reloc %zu in section %zu lies outside the section (offset 0x%08X, size 0x%08X)\n", r, i,
                            offset, section.size);
                return false;
            }
            // For imports and events, target is a symbol index rather than an offset, and
            // target_section is one of two marker values.
            if (target_section == kFileSectionImport) {
                reloc.target_section = SectionImport;
                reloc.symbol_index = target;
                reloc.reference_symbol = true;
            } else if (target_section == kFileSectionEvent) {
                reloc.target_section = SectionEvent;
                reloc.symbol_index = target;
                reloc.reference_symbol = true;
            } else if (target_section & kFileSectionLocalBit) {
                const uint32_t local = target_section & 0xFFFFu;
                if ((target_section & ~kFileSectionLocalBit) >= c.num_sections) {
                    std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n", r, i,
                                target_section & ~kFileSectionLocalBit, static_cast<size_t>(c.num_sections));
                    return false;
                }
                reloc.target_section = static_cast<uint16_t>(local);
                reloc.target_section_offset = target;
            } else {
                // Any other value is taken as the vrom of an original section and mapped to that
                // section's index through sections_by_vrom.
                auto found = sections_by_vrom.find(target_section);
                if (found == sections_by_vrom.end()) {
                    std::printf("Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any "
                                "original section\n",
                                r, i, target_section);
                    return false;
                }
                reloc.target_section = found->second;
                reloc.target_section_offset = target;
                reloc.reference_symbol = true;
            }
        }
    }

    // Each dependency record is 12 bytes; its first word is read and dropped, and the writer puts
    // 0 there.
    if (!cur.fits(c.num_dependencies, 12)) {
        std::printf("Failed to read dependencies (count: %zu)\n", static_cast<size_t>(c.num_dependencies));
        return false;
    }
    for (size_t i = 0; i < c.num_dependencies; i++) {
        cur.u32();
        const uint32_t start = cur.u32();
        const uint32_t size = cur.u32();
        if (!name_fits(start, size, c.string_data_size)) {
            std::printf("Dependency %zu has a name start of %u and size of %u, which extend beyond the string data's "
                        "total size of %zu\n",
                        i, start, size, string_size);
            return false;
        }
        std::string id = name_at(start, size);
        // A repeated id is stored once, so ctx.dependencies can end up shorter than
        // num_dependencies.
        if (!ctx.dependencies_by_name.contains(id)) {
            ctx.dependencies_by_name.emplace(id, ctx.dependencies.size());
            ctx.dependencies.push_back(std::move(id));
        }
        // The per-dependency tables grow in step with ctx.dependencies, so any index below its
        // size is valid for them.
        ctx.dependency_events_by_name.resize(ctx.dependencies.size());
        ctx.dependency_imports_by_name.resize(ctx.dependencies.size());
    }

    if (!cur.fits(c.num_imports, 12)) {
        std::printf("Failed to read imports (count: %zu)\n", static_cast<size_t>(c.num_imports));
        return false;
    }
    // Bounded by the file, since the count just passed fits at 12 bytes per record.
    ctx.import_symbols.reserve(c.num_imports);
    for (size_t i = 0; i < c.num_imports; i++) {
        const uint32_t start = cur.u32();
        const uint32_t size = cur.u32();
        const uint32_t dependency = cur.u32();
        if (!name_fits(start, size, c.string_data_size)) {
            std::printf("Import %zu has a name start of %u and size of %u, which extend beyond the string data's total "
                        "size of %zu\n",
                        i, start, size, string_size);
            return false;
        }
        // Checked against the dependencies kept (a repeated id keeps fewer than the records),
        // so that the per-dependency table below is never indexed past its end.
        if (dependency >= c.num_dependencies || dependency >= ctx.dependencies.size()) {
            std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", i,
                        dependency, ctx.dependencies.size());
            return false;
        }
        std::string name = name_at(start, size);
        // A name repeated within one dependency maps to the last such import here, while every
        // record still gets its own entry in import_symbols.
        ctx.dependency_imports_by_name[dependency][name] = ctx.import_symbols.size();
        ctx.import_symbols.push_back(ImportSymbol{ReferenceSymbol{std::move(name), SectionImport, 0, true}, dependency});
    }

    if (!cur.fits(c.num_dependency_events, 12)) {
        std::printf("Failed to read dependency events (count: %zu)\n", static_cast<size_t>(c.num_dependency_events));
        return false;
    }
    for (size_t i = 0; i < c.num_dependency_events; i++) {
        const uint32_t start = cur.u32();
        const uint32_t size = cur.u32();
        const uint32_t dependency = cur.u32();
        if (!name_fits(start, size, c.string_data_size)) {
            std::printf("Dependency event %zu has a name start of %u and size of %u, which extend beyond the string "
                        "data's total size of %zu\n",
                        i, start, size, string_size);
            return false;
        }
        // Unlike an import, an event whose dependency is out of range is skipped rather than
        // rejected, and a repeated name within one dependency is stored once; either way
        // ctx.dependency_events can be shorter than the count.
        if (dependency < ctx.dependencies.size()) {
            std::string name = name_at(start, size);
            auto& by_name = ctx.dependency_events_by_name[dependency];
            if (!by_name.contains(name)) {
                by_name.emplace(name, ctx.dependency_events.size());
                ctx.dependency_events.push_back(DependencyEvent{dependency, std::move(name)});
            }
        }
    }

    // Every section and its functions are read by now, so this check and those for exports,
    // callbacks and hooks compare against the complete function list.
    if (!cur.fits(c.num_replacements, 16)) {
        std::printf("Failed to read replacements (count: %zu)\n", static_cast<size_t>(c.num_replacements));
        return false;
    }
    // Replacement records are 16 bytes: function index, section vrom, vram, flags, the same layout
    // hooks use.
    ctx.replacements.resize(c.num_replacements);
    for (size_t i = 0; i < c.num_replacements; i++) {
        FunctionReplacement& rep = ctx.replacements[i];
        rep.func_index = cur.u32();
        rep.section_vrom = cur.u32();
        rep.vram = cur.u32();
        rep.flags = cur.u32();
        // The loader indexes the function list with this; one past it would read outside.
        if (rep.func_index >= ctx.functions.size()) {
            std::printf("Replacement %zu uses function %u, but only %zu functions were specified\n", i,
                        rep.func_index, ctx.functions.size());
            return false;
        }
    }

    if (!cur.fits(c.num_exports, 12)) {
        std::printf("Failed to read exports (count: %zu)\n", static_cast<size_t>(c.num_exports));
        return false;
    }
    // Export records are 12 bytes: a function index, then the name's start and size in the string
    // data.
    ctx.exported_funcs.resize(c.num_exports);
    for (size_t i = 0; i < c.num_exports; i++) {
        const uint32_t func_index = cur.u32();
        const uint32_t start = cur.u32();
        const uint32_t size = cur.u32();
        if (func_index >= ctx.functions.size()) {
            std::printf("Export %zu has a function index of %u, but the symbol file only has %zu functions\n", i,
                        func_index, ctx.functions.size());
            return false;
        }
        if (!name_fits(start, size, c.string_data_size)) {
            std::printf("Export %zu has a name start of %u and size of %u, which extend beyond the string data's total "
                        "size of %zu\n",
                        i, start, size, string_size);
            return false;
        }
        std::string name = name_at(start, size);
        Function& func = ctx.functions[func_index];
        // In read_v1 a function's name is set only below, so a name already present means an
        // earlier export record named the same function; each function is exported at most once.
        if (!func.name.empty()) {
            std::printf("Function %u is exported twice (%s and %s)\n", func_index, func.name.c_str(), name.c_str());
            return false;
        }
        ctx.exported_funcs[i] = func_index;
        func.name = std::move(name);
    }

    // Callback records are 8 bytes, the event index first and the function index second; Callback
    // is built with the two the other way round.
    if (!cur.fits(c.num_callbacks, 8)) {
        std::printf("Failed to read callbacks (count: %zu)\n", static_cast<size_t>(c.num_callbacks));
        return false;
    }
    for (size_t i = 0; i < c.num_callbacks; i++) {
        const uint32_t event = cur.u32();
        const uint32_t func_index = cur.u32();
        // Checked against the events kept, so a skipped event record cannot leave a callback
        // naming an event that does not exist.
        if (event >= c.num_dependency_events || event >= ctx.dependency_events.size()) {
            std::printf("Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                        "specified\n",
                        i, event, ctx.dependency_events.size());
            return false;
        }
        if (func_index >= ctx.functions.size()) {
            std::printf("Callback %zu uses function %u, but only %zu functions were specified\n", i, func_index,
                        ctx.functions.size());
            return false;
        }
        ctx.callbacks.push_back(Callback{func_index, event});
    }

    // Provided event records are 8 bytes, just a name's start and size.
    if (!cur.fits(c.num_provided_events, 8)) {
        std::printf("Failed to read events (count: %zu)\n", static_cast<size_t>(c.num_provided_events));
        return false;
    }
    for (size_t i = 0; i < c.num_provided_events; i++) {
        const uint32_t start = cur.u32();
        const uint32_t size = cur.u32();
        if (!name_fits(start, size, c.string_data_size)) {
            std::printf("Event %zu has a name start of %u and size of %u, which extend beyond the string data's total "
                        "size of %zu\n",
                        i, start, size, string_size);
            return false;
        }
        ctx.add_event_symbol(name_at(start, size));
    }

    if (!cur.fits(c.num_hooks, 16)) {
        std::printf("Failed to read hooks (count: %zu)\n", static_cast<size_t>(c.num_hooks));
        return false;
    }
    // Same layout as replacements, but appended one at a time rather than sized up front.
    for (size_t i = 0; i < c.num_hooks; i++) {
        FunctionHook hook;
        hook.func_index = cur.u32();
        hook.section_vrom = cur.u32();
        hook.vram = cur.u32();
        hook.flags = cur.u32();
        if (hook.func_index >= ctx.functions.size()) {
            std::printf("Hook %zu uses function %u, but only %zu functions were specified\n", i, hook.func_index,
                        ctx.functions.size());
            return false;
        }
        ctx.hooks.push_back(hook);
    }
    return cur.at_end();
}

class Writer {
public:
    // Appends v's four bytes as memcpy copies them, in host byte order, growing bytes by 4.
    void u32(uint32_t v) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &v, 4);
    }
    // Overwrites four bytes already written at at; the caller must have written them first, as
    // symbols_to_bin_v1 does with a 0 for the string size.
    void put_u32(size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    std::vector<uint8_t> bytes;
};

}  // namespace

// Returns Good with context filled, or an error with context empty; function words are copied from
// image_data at each function's rom offset.
ModSymbolsError parse_mod_symbols(std::span<const uint8_t> symbol_data, std::span<const uint8_t> image_data,
                                  const std::unordered_map<uint32_t, uint16_t>& sections_by_vrom,
                                  Context& context) {
    // Cleared first, so even the early returns below leave nothing from an earlier call.
    context = Context{};
    // Only the header is checked here; read_v1 rejects anything shorter than the full 52 bytes of
    // counts.
    if (symbol_data.data() == nullptr || symbol_data.size() < kHeaderSize) {
        return ModSymbolsError::NotASymbolFile;
    }
    if (std::memcmp(symbol_data.data(), kModSymbolsMagic, sizeof(kModSymbolsMagic)) != 0) {
        return ModSymbolsError::NotASymbolFile;
    }
    uint32_t version;
    std::memcpy(&version, symbol_data.data() + 8, 4);
    if (version != kModSymbolsVersion) {
        return ModSymbolsError::UnknownSymbolFileVersion;
    }
    bool out_of_bounds = false;
    // Only the image size is passed, so read_v1 can bound every section and function before the
    // image bytes are touched; out_of_bounds picks which error a failure reports.
    if (!read_v1(symbol_data, sections_by_vrom, image_data.size(), out_of_bounds, context)) {
        // A failed read can leave half-filled tables, so they are dropped before returning.
        context = Context{};
        return out_of_bounds ? ModSymbolsError::FunctionOutOfBounds : ModSymbolsError::CorruptSymbolFile;
    }
    // The loader copies each section's bytes out of the image: a section that runs past the
    // image would read past the buffer, so it fails like a function outside the image.
    for (const Section& section : context.sections) {
        if (static_cast<uint64_t>(section.rom_addr) + section.size > image_data.size()) {
            context = Context{};
            return ModSymbolsError::FunctionOutOfBounds;
        }
    }
    for (Function& func : context.functions) {
        // The word count read_v1 set from the record, e.g. 5 words copies 20 bytes starting at
        // image offset func.rom.
        const uint64_t size = func.words.size() * 4;
        if (static_cast<uint64_t>(func.rom) + size > image_data.size()) {
            context = Context{};
            return ModSymbolsError::FunctionOutOfBounds;
        }
        // A zero-size function has no words, and its empty vector may hold no buffer at all:
        // memcpy must never see that null pointer, even for no bytes.
        if (size != 0) {
            std::memcpy(func.words.data(), image_data.data() + func.rom, size);
        }
    }
    return ModSymbolsError::Good;
}

// Writes the layout read_v1 reads: header, counts, padded string data, each section with its
// functions and relocs, then the other blocks in count order. An empty vector means failure, since
// any real output has at least the 52 bytes of header and counts.
std::vector<uint8_t> symbols_to_bin_v1(const Context& context) {
    Writer w;
    for (char ch : kModSymbolsMagic) {
        w.bytes.push_back(static_cast<uint8_t>(ch));
    }
    w.u32(kModSymbolsVersion);
    w.u32(static_cast<uint32_t>(context.sections.size()));
    w.u32(static_cast<uint32_t>(context.dependencies.size()));
    w.u32(static_cast<uint32_t>(context.import_symbols.size()));
    w.u32(static_cast<uint32_t>(context.dependency_events.size()));
    w.u32(static_cast<uint32_t>(context.replacements.size()));
    w.u32(static_cast<uint32_t>(context.exported_funcs.size()));
    w.u32(static_cast<uint32_t>(context.callbacks.size()));
    w.u32(static_cast<uint32_t>(context.event_symbols.size()));
    w.u32(static_cast<uint32_t>(context.hooks.size()));
    // The string size is known only after every name is added, so 0 is written here and patched at
    // this offset afterwards.
    const size_t string_size_at = w.bytes.size();
    w.u32(0);

    std::string strings;
    // Names are concatenated with no separator or terminator; each record carries its own start
    // and size, and a repeated name is stored again.
    auto add_string = [&](const std::string& s) {
        const uint32_t start = static_cast<uint32_t>(strings.size());
        strings += s;
        return start;
    };
    std::vector<uint32_t> dep_starts, import_starts, dep_event_starts, export_starts, event_starts;
    // One start per record, in the order the record blocks are written below.
    for (const auto& d : context.dependencies) dep_starts.push_back(add_string(d));
    for (const auto& i : context.import_symbols) import_starts.push_back(add_string(i.base.name));
    for (const auto& e : context.dependency_events) dep_event_starts.push_back(add_string(e.event_name));
    for (size_t f : context.exported_funcs) export_starts.push_back(add_string(context.functions[f].name));
    for (const auto& e : context.event_symbols) event_starts.push_back(add_string(e.base.name));
    // Pads to the multiple of 4 read_v1 demands, e.g. 10 bytes of names become 12.
    while (strings.size() % 4 != 0) {
        strings.push_back('\0');
    }
    w.put_u32(string_size_at, static_cast<uint32_t>(strings.size()));
    w.bytes.insert(w.bytes.end(), strings.begin(), strings.end());

    for (size_t i = 0; i < context.sections.size(); i++) {
        const Section& s = context.sections[i];
        // Stands in for sections past the end of section_functions, which then get no function
        // records.
        static const std::vector<size_t> kNone;
        const std::vector<size_t>& funcs = i < context.section_functions.size() ? context.section_functions[i] : kNone;
        w.u32((s.fixed_address ? 1u : 0u) | (s.globally_loaded ? 2u : 0u));
        w.u32(s.rom_addr);
        w.u32(s.ram_addr);
        w.u32(s.size);
        w.u32(s.bss_size);
        w.u32(static_cast<uint32_t>(funcs.size()));
        w.u32(static_cast<uint32_t>(s.relocs.size()));
        for (size_t f : funcs) {
            const Function& func = context.functions[f];
            // read_v1 derives both vram and rom from this one offset, so a function reads back
            // correctly only if it sits at the same offset from rom_addr as from ram_addr.
            w.u32(func.vram - s.ram_addr);
            // Always a multiple of 4, which read_v1 requires.
            w.u32(static_cast<uint32_t>(func.words.size() * 4));
        }
        for (size_t r = 0; r < s.relocs.size(); r++) {
            const Reloc& reloc = s.relocs[r];
            // The address is a RAM address, so this gives back the offset within the section.
            w.u32(reloc.address - s.ram_addr);
            w.u32(reloc.type);
            if (reloc.target_section == SectionAbsolute) {
                std::printf("Internal error: reloc %zu in section %zu references an absolute symbol and should have "
                            "been relocated already. Please report this issue.\n",
                            r, i);
                // Output stops here with an empty vector; the bytes written so far are dropped.
                return {};
            }
            // The symbol index, then the marker that read_v1 tests before any other case.
            if (reloc.target_section == SectionImport) {
                w.u32(reloc.symbol_index);
                w.u32(kFileSectionImport);
            } else if (reloc.target_section == SectionEvent) {
                w.u32(reloc.symbol_index);
                w.u32(kFileSectionEvent);
            } else if (reloc.reference_symbol) {
                if (reloc.target_section >= context.reference_sections.size()) {
                    std::printf("Internal error: reloc %zu in section %zu references section %u, but only %zu exist. "
                                "Please report this issue.\n",
                                r, i, reloc.target_section, context.reference_sections.size());
                    return {};
                }
                w.u32(reloc.target_section_offset);
                // The referenced section's rom_addr, which read_v1 maps back to an index through
                // sections_by_vrom.
                w.u32(context.reference_sections[reloc.target_section].rom_addr);
            } else {
                if (reloc.target_section >= context.sections.size()) {
                    std::printf("Internal error: reloc %zu in section %zu references section %u, but only %zu exist. "
                                "Please report this issue.\n",
                                r, i, reloc.target_section, context.sections.size());
                    return {};
                }
                w.u32(reloc.target_section_offset);
                // The local bit plus the index, which read_v1 checks against its section count.
                w.u32(kFileSectionLocalBit | reloc.target_section);
            }
        }
    }
    for (size_t i = 0; i < context.dependencies.size(); i++) {
        // Read and dropped by read_v1.
        w.u32(0);
        w.u32(dep_starts[i]);
        w.u32(static_cast<uint32_t>(context.dependencies[i].size()));
    }
    for (size_t i = 0; i < context.import_symbols.size(); i++) {
        w.u32(import_starts[i]);
        w.u32(static_cast<uint32_t>(context.import_symbols[i].base.name.size()));
        w.u32(static_cast<uint32_t>(context.import_symbols[i].dependency_index));
    }
    for (size_t i = 0; i < context.dependency_events.size(); i++) {
        w.u32(dep_event_starts[i]);
        w.u32(static_cast<uint32_t>(context.dependency_events[i].event_name.size()));
        w.u32(static_cast<uint32_t>(context.dependency_events[i].dependency_index));
    }
    for (const auto& r : context.replacements) {
        w.u32(r.func_index);
        w.u32(r.section_vrom);
        w.u32(r.vram);
        w.u32(r.flags);
    }
    // An index listed twice here would fail read_v1's duplicate-export check.
    for (size_t i = 0; i < context.exported_funcs.size(); i++) {
        w.u32(static_cast<uint32_t>(context.exported_funcs[i]));
        w.u32(export_starts[i]);
        w.u32(static_cast<uint32_t>(context.functions[context.exported_funcs[i]].name.size()));
    }
    for (const auto& cb : context.callbacks) {
        // Event index first, then function index, the order read_v1 reads them in.
        w.u32(static_cast<uint32_t>(cb.dependency_event_index));
        w.u32(static_cast<uint32_t>(cb.function_index));
    }
    for (size_t i = 0; i < context.event_symbols.size(); i++) {
        w.u32(event_starts[i]);
        w.u32(static_cast<uint32_t>(context.event_symbols[i].base.name.size()));
    }
    for (const auto& h : context.hooks) {
        w.u32(h.func_index);
        w.u32(h.section_vrom);
        w.u32(h.vram);
        w.u32(h.flags);
    }
    return std::move(w.bytes);
}

}  // namespace N64Mivora
