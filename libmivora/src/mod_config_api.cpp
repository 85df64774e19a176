// Functions exported to mods: their settings, version, paths, a per-mod save file and the
// dependency query. Extended exports receive the calling mod's index from the linker.
#include <cmath>
#include <cstdio>

#include "mivora/mods.h"
#include "mivora/rdram.h"
#include "mod_runtime_links.h"

namespace mivora::mods {
namespace {

// The longest string a mod may pass (an option id, a file name, a mod id).
constexpr size_t kMaxModString = 4096;

uint64_t sext32(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

bool in_window(uint32_t address, size_t length) {
    return address >= kRdramBase && static_cast<uint64_t>(address - kRdramBase) + length <= kRdramWindowSize;
}

// Reads the NUL-terminated string at console address `address` (byte i at offset ^ 3). False
// for an address outside console RAM or a string without a NUL within kMaxModString bytes.
bool read_console_string(const uint8_t* rdram, uint64_t register_value, std::string& out) {
    const uint32_t address = static_cast<uint32_t>(register_value);
    out.clear();
    if (!in_window(address, 1)) {
        return false;
    }
    const size_t available = kRdramWindowSize - (address - kRdramBase);
    for (size_t i = 0; i < kMaxModString && i < available; i++) {
        const char c = static_cast<char>(read_u8(rdram, address + static_cast<uint32_t>(i)));
        if (c == '\0') {
            return true;
        }
        out.push_back(c);
    }
    out.clear();
    return false;
}

// Copies `text` and its NUL into a new heap block of the smallest multiple of 16 bytes that
// holds them; v0 = its console address, or 0 when the heap cannot serve it.
void return_string(uint8_t* rdram, mivora_context* ctx, const std::string& text) {
    const size_t block_size = (text.size() + 16) & ~size_t{15};
    void* block = alloc(rdram, block_size);
    if (block == nullptr) {
        ctx->r2 = 0;
        return;
    }
    const uint32_t address = heap_console_address(rdram, block);
    copy_to_console(rdram, address, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    write_u8(rdram, address + static_cast<uint32_t>(text.size()), 0);
    ctx->r2 = sext32(address);
}

std::string absolute_text(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? path : absolute).generic_string();
}

// A name that stays a plain file name inside its folder.
bool is_plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

ConfigValueVariant option_value(uint8_t* rdram, mivora_context* ctx, size_t mod_index) {
    std::string option_id;
    if (!read_console_string(rdram, ctx->r4, option_id)) {
        return std::monostate{};
    }
    return get_mod_config_value(mod_index, option_id);
}

void get_config_u32(uint8_t* rdram, mivora_context* ctx, size_t mod_index) {
    const ConfigValueVariant value = option_value(rdram, ctx, mod_index);
    int32_t result = 0;
    if (const uint32_t* u = std::get_if<uint32_t>(&value)) {
        result = static_cast<int32_t>(*u);
    } else if (const double* d = std::get_if<double>(&value)) {
        // Toward zero, saturating at the 32-bit limits; NaN reads as 0.
        if (std::isnan(*d)) {
            result = 0;
        } else if (*d >= 2147483647.0) {
            result = 2147483647;
        } else if (*d <= -2147483648.0) {
            result = -2147483647 - 1;
        } else {
            result = static_cast<int32_t>(*d);
        }
    }
    ctx->r2 = sext32(static_cast<uint32_t>(result));
}

void get_config_double(uint8_t* rdram, mivora_context* ctx, size_t mod_index) {
    const ConfigValueVariant value = option_value(rdram, ctx, mod_index);
    double result = 0.0;
    if (const uint32_t* u = std::get_if<uint32_t>(&value)) {
        result = static_cast<double>(*u);
    } else if (const double* d = std::get_if<double>(&value)) {
        result = *d;
    }
    ctx->f0.d = result;
}

void get_config_string(uint8_t* rdram, mivora_context* ctx, size_t mod_index) {
    const ConfigValueVariant value = option_value(rdram, ctx, mod_index);
    if (const std::string* text = std::get_if<std::string>(&value)) {
        return_string(rdram, ctx, *text);
    } else {
        ctx->r2 = 0;
    }
}

void free_config_string(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t address = static_cast<uint32_t>(ctx->r4);
    if (address == 0 || !in_window(address, 1)) {
        return;
    }
    mivora::free(rdram, rdram + (address - kRdramBase));
}

void get_mod_version_export(uint8_t* rdram, mivora_context* ctx, size_t mod_index) {
    const Version version = get_mod_version(mod_index);
    const uint64_t targets[3] = {ctx->r4, ctx->r5, ctx->r6};
    const int32_t values[3] = {version.major, version.minor, version.patch};
    for (int i = 0; i < 3; i++) {
        const uint32_t address = static_cast<uint32_t>(targets[i]);
        if (in_window(address, 4) && (address & 3) == 0) {
            write_s32(rdram, address, values[i]);
        }
    }
}

void change_save_file_export(uint8_t* rdram, mivora_context* ctx, size_t mod_index) {
    std::string name;
    const std::string mod_id = get_mod_id(mod_index);
    // The save lives at <saves>/<mod id>/<name>.bin: neither part may leave its folder.
    if (!read_console_string(rdram, ctx->r4, name) || !is_plain_name(name) || !is_plain_name(mod_id)) {
        std::printf("Mod %s asked for an invalid save file name; the save file is unchanged\n", mod_id.c_str());
        return;
    }
    tessaline::change_save_file(std::u8string(mod_id.begin(), mod_id.end()), std::u8string(name.begin(), name.end()));
}

void get_save_file_path_export(uint8_t* rdram, mivora_context* ctx) {
    const std::filesystem::path path = tessaline::get_save_file_path();
    return_string(rdram, ctx, absolute_text(path));
}

void get_mod_folder_path_export(uint8_t* rdram, mivora_context* ctx) {
    return_string(rdram, ctx, absolute_text(get_mods_directory()));
}

void get_mod_file_path_export(uint8_t* rdram, mivora_context* ctx, size_t mod_index) {
    return_string(rdram, ctx, absolute_text(get_mod_path(mod_index)));
}

void is_dependency_met_export(uint8_t* rdram, mivora_context* ctx, size_t mod_index) {
    std::string dependency_id;
    if (!read_console_string(rdram, ctx->r4, dependency_id)) {
        ctx->r2 = static_cast<uint64_t>(DependencyStatus::InvalidDependency);
        return;
    }
    ctx->r2 = static_cast<uint64_t>(is_dependency_met(mod_index, dependency_id));
}

} // namespace

void register_config_exports() {
    overlays::register_ext_base_export("mivora_get_config_u32", &get_config_u32);
    overlays::register_ext_base_export("mivora_get_config_double", &get_config_double);
    overlays::register_ext_base_export("mivora_get_config_string", &get_config_string);
    overlays::register_base_export("mivora_free_config_string", &free_config_string);
    overlays::register_ext_base_export("mivora_get_mod_version", &get_mod_version_export);
    overlays::register_ext_base_export("mivora_change_save_file", &change_save_file_export);
    overlays::register_base_export("mivora_get_save_file_path", &get_save_file_path_export);
    overlays::register_base_export("mivora_get_mod_folder_path", &get_mod_folder_path_export);
    overlays::register_ext_base_export("mivora_get_mod_file_path", &get_mod_file_path_export);
    overlays::register_ext_base_export("mivora_is_dependency_met", &is_dependency_met_export);
}

} // namespace mivora::mods
