#include "function_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <unordered_map>

namespace quorix::tools::function_table {
namespace {

// A ROM position p of the game's code holds the console address p + this (ROM 0x1000 is
// 0x80000400, where the boot loader puts the first byte of code).
constexpr uint32_t kRomToRam = 0x7FFFF400u;

// The file name of the ROM the game code was made from, which the generated code reports.
constexpr const char* kRomName = "XBQA.z64";

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// A console address as the CPU's 64-bit registers hold it: sign-extended from 32 bits.
std::string sign_extended_hex(uint32_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX",
                  static_cast<unsigned long long>(static_cast<int64_t>(static_cast<int32_t>(value))));
    return text;
}

std::string where(const std::string& source, int line) { return source + ":" + std::to_string(line); }

bool is_ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A cursor over one line with the few token readers a registration needs.
struct LineReader {
    std::string_view text;
    size_t pos = 0;

    void skip_spaces() {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) pos++;
    }
    bool take(char c) {
        skip_spaces();
        if (pos < text.size() && text[pos] == c) {
            pos++;
            return true;
        }
        return false;
    }
    std::optional<std::string> identifier() {
        skip_spaces();
        if (pos >= text.size() || !is_ident_start(text[pos])) return std::nullopt;
        const size_t start = pos;
        while (pos < text.size() && is_ident_char(text[pos])) pos++;
        return std::string(text.substr(start, pos - start));
    }
    std::optional<uint32_t> address() {
        skip_spaces();
        if (text.substr(pos, 2) != "0x" && text.substr(pos, 2) != "0X") return std::nullopt;
        size_t p = pos + 2;
        uint64_t value = 0;
        size_t digits = 0;
        while (p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p]))) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[p])));
            value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
            p++;
            digits++;
        }
        // An optional unsigned suffix, as in 0x80000400u.
        if (p < text.size() && (text[p] == 'u' || text[p] == 'U')) p++;
        if (digits == 0 || digits > 8) return std::nullopt;
        pos = p;
        return static_cast<uint32_t>(value);
    }
};

enum class LineKind { None, GameFunction, SdkReplacement, Unplaced, Protected };

struct Keyword {
    std::string_view text;
    LineKind kind;
};

// Longest first, so GAME_FUNCTION_UNPLACED is not read as GAME_FUNCTION.
constexpr Keyword kKeywords[] = {
    {"GAME_FUNCTION_UNPLACED(", LineKind::Unplaced},
    {"GAME_FUNCTION(", LineKind::GameFunction},
    {"SDK_REPLACEMENT(", LineKind::SdkReplacement},
    {"MOD_PROTECTED(", LineKind::Protected},
};

LineKind keyword_at(std::string_view text, size_t pos, size_t& length) {
    for (const Keyword& k : kKeywords) {
        if (text.substr(pos, k.text.size()) == k.text) {
            length = k.text.size();
            return k.kind;
        }
    }
    return LineKind::None;
}

// The prefixes of the front end's hooks compiled into game functions.
constexpr std::string_view kHookPrefixes[] = {"quorix_presentation_", "quorix_graphics_", "quorix_widescreen_", "quorix_camera_"};

// The text of a line outside comments (block comments may span lines: `in_block` carries the
// state) and string literals.
std::string code_of(std::string_view line, bool& in_block) {
    std::string code;
    for (size_t i = 0; i < line.size(); i++) {
        if (in_block) {
            if (line.substr(i, 2) == "*/") {
                in_block = false;
                i++;
            }
        } else if (line.substr(i, 2) == "/*") {
            in_block = true;
            i++;
        } else if (line.substr(i, 2) == "//") {
            break;
        } else if (line[i] == '"') {
            for (i++; i < line.size() && line[i] != '"'; i++) {
                if (line[i] == '\\') i++;
            }
        } else {
            code += line[i];
        }
    }
    return code;
}

// The first call of a front-end hook in a line of code: a hook name followed by '('.
std::string hook_call_in(const std::string& code) {
    for (std::string_view prefix : kHookPrefixes) {
        for (size_t at = code.find(prefix); at != std::string::npos; at = code.find(prefix, at + 1)) {
            if (at > 0 && is_ident_char(code[at - 1])) continue;
            size_t end = at;
            while (end < code.size() && is_ident_char(code[end])) end++;
            size_t paren = end;
            while (paren < code.size() && code[paren] == ' ') paren++;
            if (paren < code.size() && code[paren] == '(') return code.substr(at, end - at);
        }
    }
    return {};
}

void scan_line(std::string_view path, int number, std::string_view text, Scan& scan) {
    size_t first = 0;
    while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) first++;
    size_t length = 0;
    const LineKind kind = keyword_at(text, first, length);
    if (kind == LineKind::None) return;
    const std::string at = where(std::string(path), number);
    if (first != 0) {
        scan.errors.push_back(at + ": a registration line must start at the beginning of its line: " +
                              std::string(text.substr(first)));
        return;
    }
    LineReader reader{text, length};
    std::optional<uint32_t> address;
    if (kind == LineKind::GameFunction || kind == LineKind::SdkReplacement) {
        address = reader.address();
        if (!address || !reader.take(',')) {
            scan.errors.push_back(at + ": unreadable registration: " + std::string(text));
            return;
        }
    }
    const std::optional<std::string> name = reader.identifier();
    if (!name || !reader.take(')')) {
        scan.errors.push_back(at + ": unreadable registration: " + std::string(text));
        return;
    }
    if (kind == LineKind::Protected) {
        scan.protections.push_back(Protection{*name, std::string(path), number});
        return;
    }
    Registration r;
    r.kind = kind == LineKind::GameFunction ? Kind::GameFunction
             : kind == LineKind::SdkReplacement ? Kind::SdkReplacement
                                                 : Kind::Unplaced;
    r.address = address.value_or(0);
    r.name = *name;
    r.source = std::string(path);
    r.line = number;
    scan.registrations.push_back(std::move(r));
}

// The address a name's trailing eight hex digits stand for: func_XXXXXXXX names the console
// address itself, any other name_XXXXXXXX a ROM offset. Names without such a suffix say nothing.
std::optional<uint32_t> address_in_name(const std::string& name, bool& is_func) {
    const size_t underscore = name.rfind('_');
    if (underscore == std::string::npos || underscore == 0 || name.size() - underscore - 1 != 8) return std::nullopt;
    const std::string digits = name.substr(underscore + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    const uint32_t value = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
    is_func = name.substr(0, underscore) == "func";
    return is_func ? value : value + kRomToRam;
}

const char* kind_text(Kind kind) { return kind == Kind::SdkReplacement ? "SDK_REPLACEMENT" : "GAME_FUNCTION"; }

struct Placed {
    const Registration* r;
    size_t section;
};

} // namespace

Layout game_layout() {
    Layout layout;
    layout.sections = {
        Section{0x1000, 0x80000400, 0x19BB0, 3, 339},
        Section{0x1ABB0, 0x80019FB0, 0x958B0, 4, 1600},
    };
    layout.total_sections = 37;
    layout.entry_name = "mivora_entrypoint";
    return layout;
}

void scan_source(std::string_view path, std::string_view text, Scan& scan) {
    int number = 0;
    size_t start = 0;
    bool in_block = false;
    const size_t first_of_file = scan.registrations.size();
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        number++;
        scan_line(path, number, line, scan);
        // Hook calls belong to the function whose registration precedes them in this file.
        const std::string code = code_of(line, in_block);
        if (scan.registrations.size() > first_of_file && scan.registrations.back().hook_call.empty()) {
            scan.registrations.back().hook_call = hook_call_in(code);
        }
        start = end + 1;
    }
}

std::vector<std::string> generate(const Scan& scan, const Layout& layout, Output& out) {
    std::vector<std::string> errors = scan.errors;

    std::unordered_map<std::string, const Registration*> by_name;
    std::unordered_map<uint32_t, const Registration*> by_address;
    std::vector<std::vector<const Registration*>> per_section(layout.sections.size());
    by_name.reserve(scan.registrations.size());
    by_address.reserve(scan.registrations.size());

    for (const Registration& r : scan.registrations) {
        const std::string at = where(r.source, r.line);
        if (auto [it, fresh] = by_name.emplace(r.name, &r); !fresh) {
            errors.push_back(at + ": " + r.name + " is registered twice (first at " + where(it->second->source, it->second->line) + ")");
            continue;
        }
        bool is_func = false;
        const std::optional<uint32_t> named = address_in_name(r.name, is_func);
        if (r.kind == Kind::Unplaced) {
            if (named && is_func) {
                errors.push_back(at + ": " + r.name + " names its address; register it with GAME_FUNCTION(" + hex8(*named) + ", " + r.name + ")");
            }
            continue;
        }
        if (named && *named != r.address) {
            errors.push_back(at + ": " + r.name + " is registered at " + hex8(r.address) + " but its name says " + hex8(*named) +
                             (is_func ? "" : " (ROM offset + 0x7FFFF400)"));
        }
        if (auto [it, fresh] = by_address.emplace(r.address, &r); !fresh) {
            errors.push_back(at + ": address " + hex8(r.address) + " is registered twice (" + it->second->name + " and " + r.name + ")");
            continue;
        }
        if ((r.address & 3u) != 0) {
            errors.push_back(at + ": " + r.name + " at " + hex8(r.address) + " is not word aligned");
            continue;
        }
        bool placed = false;
        for (size_t s = 0; s < layout.sections.size(); s++) {
            const Section& section = layout.sections[s];
            if (r.address >= section.ram && r.address - section.ram < section.size) {
                per_section[s].push_back(&r);
                placed = true;
                break;
            }
        }
        if (!placed) {
            errors.push_back(at + ": " + r.name + " at " + hex8(r.address) + " lies in none of the game's code sections");
        }
    }

    const auto entry = by_name.find(layout.entry_name);
    if (entry == by_name.end() || entry->second->kind != Kind::GameFunction) {
        errors.push_back("the game's entry " + layout.entry_name + " is not registered with GAME_FUNCTION");
    }

    // Protection needs an address: the mod loader refuses hooks by console address.
    std::vector<const Registration*> protected_functions;
    std::unordered_map<std::string, const Protection*> protected_names;
    for (const Protection& p : scan.protections) {
        const std::string at = where(p.source, p.line);
        if (auto [it, fresh] = protected_names.emplace(p.name, &p); !fresh) {
            errors.push_back(at + ": " + p.name + " is protected twice (first at " + where(it->second->source, it->second->line) + ")");
            continue;
        }
        const auto it = by_name.find(p.name);
        if (it == by_name.end() || it->second->kind == Kind::Unplaced) {
            errors.push_back(at + ": protected function " + p.name + " has no address in the function table");
            continue;
        }
        if (it->second->kind == Kind::SdkReplacement) {
            errors.push_back(at + ": " + p.name + " is an SDK replacement; only game functions can be protected");
            continue;
        }
        protected_functions.push_back(it->second);
    }
    for (const Registration& r : scan.registrations) {
        if (r.kind == Kind::GameFunction && !r.hook_call.empty() && !protected_names.contains(r.name)) {
            errors.push_back(where(r.source, r.line) + ": " + r.name + " calls the front end's hook " + r.hook_call +
                             "; mark it MOD_PROTECTED(" + r.name + ") so mods can neither replace nor hook it");
        }
    }

    std::string sections_text;
    std::string tables;
    for (size_t s = 0; s < layout.sections.size(); s++) {
        std::vector<const Registration*>& mine = per_section[s];
        std::sort(mine.begin(), mine.end(), [](const Registration* a, const Registration* b) { return a->address < b->address; });
        const Section& section = layout.sections[s];
        if (mine.size() > section.function_count) {
            errors.push_back("section at " + hex8(section.ram) + " has " + std::to_string(mine.size()) +
                             " registered functions but holds only " + std::to_string(section.function_count));
        }
        std::string rows;
        for (size_t i = 0; i < mine.size(); i++) {
            const Registration& r = *mine[i];
            // A game function gets the room up to the next registered function of its section:
            // the mod loader finds where its MIPS code ends within that room when it is hooked
            // (in a complete section the room is the function). An SDK replacement stands for
            // the runtime's native code and cannot be hooked: 0.
            uint32_t rom_size = 0;
            if (r.kind == Kind::GameFunction) {
                const uint32_t next = i + 1 < mine.size() ? mine[i + 1]->address : section.ram + section.size;
                rom_size = next - r.address;
            }
            char row[160];
            std::snprintf(row, sizeof row, "    {%s, 0x%X, 0x%X},\n", r.name.c_str(), r.address - section.ram, rom_size);
            rows += row;
        }
        std::string funcs = "nullptr";
        if (!mine.empty()) {
            tables += "FuncEntry section_" + std::to_string(s) + "_funcs[] = {\n" + rows + "};\n";
            funcs = "section_" + std::to_string(s) + "_funcs";
        }
        char row[200];
        std::snprintf(row, sizeof row, "    {0x%X, 0x%X, 0x%X, %s, %zu, nullptr, 0, %u},\n", section.rom, section.ram, section.size,
                      funcs.c_str(), mine.size(), section.index);
        sections_text += row;
    }
    if (!errors.empty()) {
        return errors;
    }

    std::vector<const Registration*> all;
    all.reserve(scan.registrations.size());
    for (const Registration& r : scan.registrations) all.push_back(&r);
    std::sort(all.begin(), all.end(), [](const Registration* a, const Registration* b) { return a->name < b->name; });

    std::string externs;
    std::string declarations;
    std::string addresses;
    for (const Registration* r : all) {
        if (r->kind != Kind::Unplaced) {
            externs += "extern \"C\" void " + r->name + "(uint8_t*, mivora_context*);\n";
            addresses += "inline constexpr uint32_t " + r->name + " = " + hex8(r->address) + "u;\n";
        }
        std::string comment = r->kind == Kind::Unplaced ? "no address in this build" : kind_text(r->kind) + std::string(" ") + hex8(r->address);
        declarations += "extern \"C\" void " + r->name + "(uint8_t* rdram, mivora_context* ctx); // " + comment + "\n";
    }

    out.lookup = "// Generated by the build from the game's registration lines; do not edit.\n"
                 "#include <cstdint>\n\n"
                 "#include \"mivora/mivora.h\"\n"
                 "#include \"mivora/overlays.h\"\n"
                 "#include \"quorix/generated.h\"\n\n" +
                 externs + "\nnamespace {\n" + tables + "SectionTableEntry sections[] = {\n" + sections_text +
                 "};\n"
                 "const int32_t overlays[] = {-1};\n"
                 "const mivora::overlays::overlay_section_table_data_t section_data = {sections, " +
                 std::to_string(layout.sections.size()) + ", " + std::to_string(layout.total_sections) +
                 "};\n"
                 "const mivora::overlays::overlays_by_index_t overlay_data = {overlays, 1};\n"
                 "} // namespace\n\n"
                 "extern \"C\" uint64_t get_entrypoint_address() { return " +
                 sign_extended_hex(entry->second->address) +
                 "ull; }\n"
                 "extern \"C\" const char* get_rom_name() { return \"" + std::string(kRomName) + "\"; }\n\n"
                 "namespace quorix::generated {\n"
                 "const mivora::overlays::overlay_section_table_data_t& section_table() { return section_data; }\n"
                 "const mivora::overlays::overlays_by_index_t& overlay_table() { return overlay_data; }\n"
                 "} // namespace quorix::generated\n";

    out.declarations = "// Generated by the build from the game's registration lines; do not edit.\n"
                       "// Every game function and SDK replacement the game code defines, for direct calls.\n"
                       "#pragma once\n\n"
                       "#include <cstdint>\n\n"
                       "#include \"mivora/mivora.h\"\n\n" +
                       declarations +
                       "\n// The console address of each placed function, for data that names one (a thread's entry,\n"
                       "// a callback): the registration line stays the one place the address is written.\n"
                       "namespace quorix::game::function_address {\n" +
                       addresses + "} // namespace quorix::game::function_address\n";

    std::sort(protected_functions.begin(), protected_functions.end(),
              [](const Registration* a, const Registration* b) { return a->address < b->address; });
    std::string protected_rows;
    for (const Registration* r : protected_functions) {
        protected_rows += "    " + hex8(r->address) + ", // " + r->name + "\n";
    }
    out.protection = "// Generated by the build from the game's MOD_PROTECTED lines; do not edit.\n"
                     "// The game functions mods may neither replace nor hook: the front end's hooks are compiled\n"
                     "// into them, or its presentation depends on them. Protected before mods load.\n"
                     "#pragma once\n\n"
                     "#include <array>\n"
                     "#include <cstdint>\n\n"
                     "namespace quorix::generated {\n\n"
                     "inline constexpr std::array<uint32_t, " +
                     std::to_string(protected_functions.size()) + "> kModProtectedFunctions = {\n" + protected_rows +
                     "};\n\n"
                     "} // namespace quorix::generated\n";
    return errors;
}

} // namespace quorix::tools::function_table
