// Places the functions the game reaches only through its own data at the addresses the
// cartridge's data names for them (data_reached_functions.h has the rules).
#include "quorix_game/data_reached_functions.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix_game/engine.h"
#include "quorix_game/function_tables.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
#include "quorix_game/object.h"
#include "quorix_game/transform.h"
#include "tessaline/error_handling.h"
#include "game_tables_private.h"

namespace quorix::game {
namespace {

using tables_detail::hex2;
using tables_detail::hex8;

// A function of this build the data names, and how a message speaks of it.
struct Role {
    const char* what;
    const char* name;
    mivora_func_t* function;
};

constexpr Role kControllerSetUp{"the controller set-up", "setup_si_mesg_queue", setup_si_mesg_queue};

// The class slots whose stock routine the data names, by slot.
struct SlotRole {
    uint32_t slot;
    Role role;
};
constexpr SlotRole kSlotRoles[] = {
    {ObjectClass::kSetPosition, {"the position setter", "obj_setter_position", obj_setter_position}},
    {ObjectClass::kSetRotation, {"the rotation setter", "obj_setter_rotation", obj_setter_rotation}},
    {ObjectClass::kSetVelocity, {"the velocity setter", "obj_setter_velocity", obj_setter_velocity}},
    {ObjectClass::kSetAngularVelocity, {"the angular velocity setter", "obj_setter_angular_velocity", obj_setter_angular_velocity}},
    {ObjectClass::kModelLoad, {"the model builder", "build_model_gfx", build_model_gfx}},
};

constexpr Role kTextureCopy{"the plain copy of texture pixels", "texture_handler_copy", texture_handler_copy};
constexpr Role kTextureDecompress{"the decompression of texture pixels", "texture_handler_decompress", texture_handler_decompress};

const char* const kRefusal = "This ROM's data names the game's routines in a way this build cannot follow: ";
const char* const kChoose = " Choose an unmodified US ROM of Quorix: Vantage on Hull.";

// An address the data names where a function of this build is expected, and the first place
// that names it.
struct Candidate {
    uint32_t address;
    std::string place;
};

std::string role_text(const Role& role) { return std::string(role.what) + " (" + role.name + ")"; }

std::string listed(const std::vector<Candidate>& candidates) {
    std::string text;
    for (const Candidate& c : candidates) text += (text.empty() ? "" : ", ") + hex8(c.address) + " in " + c.place;
    return text;
}

// Collects the candidates of one table in walk order, each address once.
class Candidates {
public:
    Candidates(bool (*registered)(uint32_t), bool (*in_code)(uint32_t)) : registered_(registered), in_code_(in_code) {}
    void offer(uint32_t address, const std::string& place) {
        if (address == 0 || registered_(address) || !in_code_(address)) return;
        if (std::none_of(found_.begin(), found_.end(), [&](const Candidate& c) { return c.address == address; })) {
            found_.push_back({address, place});
        }
    }
    const std::vector<Candidate>& found() const { return found_; }

private:
    bool (*registered_)(uint32_t);
    bool (*in_code_)(uint32_t);
    std::vector<Candidate> found_;
};

// The state of the texture block handler words (written by the game start before any console
// thread runs, then only by load_texture on the game thread).
struct TextureWord {
    uint32_t address = 0;         // 0: not left to its blocks
    mivora_func_t* bound = nullptr;
    uint32_t first_block = 0;     // the block that bound it
};
TextureWord g_texture_words[texture_words::kHandlerCount];

std::string handler_word(uint32_t index) {
    return "texture block handler " + std::to_string(index) + " at " + hex8(texture_words::kHandlerTable + 4 * index);
}

} // namespace

bool DataReachedFunctions::places(uint32_t address) const {
    if (address == 0) return false;
    return std::any_of(placements.begin(), placements.end(), [&](const DataReachedPlacement& p) { return p.address == address; }) ||
           std::find(texture_words.begin(), texture_words.end(), address) != texture_words.end();
}

DataReachedFunctions find_data_reached_functions(const uint8_t* rdram, bool (*registered)(uint32_t), bool (*in_code)(uint32_t)) {
    DataReachedFunctions result;
    // Every claim in role order, for the one-role-per-address rule.
    std::vector<std::pair<uint32_t, std::string>> claims;
    const auto refuse = [&](const std::string& why) {
        if (result.refusal.empty()) result.refusal = kRefusal + why + kChoose;
    };
    const auto place = [&](const Role& role, const Candidate& c, const std::string& source) {
        if ((c.address & 3u) != 0) {
            refuse(role_text(role) + " would be at " + hex8(c.address) + " (" + c.place + "), which is not word aligned.");
            return;
        }
        result.placements.push_back({role.name, role.function, c.address, source});
        claims.emplace_back(c.address, role_text(role) + " (" + source + ")");
    };

    // The controller set-up: the one start-up word that names no function of this build.
    Candidates startup(registered, in_code);
    for (uint32_t i = 0; i < startup::kFunctionCount; i++) {
        const uint32_t at = startup::kFunctionList + 4 * i;
        startup.offer(read_u32(rdram, at), "start-up function " + std::to_string(i + 1) + " at " + hex8(at));
    }
    if (startup.found().empty()) {
        refuse("every routine of the start-up list at " + hex8(startup::kFunctionList) + " is one this build has, so " +
               role_text(kControllerSetUp) + " has no address.");
    } else if (startup.found().size() > 1) {
        refuse("the start-up list at " + hex8(startup::kFunctionList) + " names " + std::to_string(startup.found().size()) +
               " routines this build does not have (" + listed(startup.found()) + "), where only " +
               role_text(kControllerSetUp) + " can be one, so none of them can be told to be it.");
    } else {
        place(kControllerSetUp, startup.found().front(), startup.found().front().place);
    }

    // The model builder and the stock setters: the one candidate of their slot across the classes.
    for (const SlotRole& s : kSlotRoles) {
        Candidates slot(registered, in_code);
        tables_detail::for_each_object_class(rdram, [&](uint32_t klass, const std::string& what) {
            slot.offer(read_u32(rdram, klass + s.slot), "the class at " + hex8(klass) + " (" + what + ")");
        });
        const std::string source = "class slot +" + hex2(s.slot);
        if (slot.found().size() > 1) {
            refuse("the classes' slot +" + hex2(s.slot) + " names " + std::to_string(slot.found().size()) +
                   " routines this build does not have (" + listed(slot.found()) + "), where only " + role_text(s.role) +
                   " can be one, so none of them can be told to be it.");
        } else if (slot.found().size() == 1) {
            place(s.role, slot.found().front(), source);
        }
    }

    // The texture block handlers: left to their first blocks.
    Candidates textures(registered, in_code);
    for (uint32_t i = 0; i < texture_words::kHandlerCount; i++) {
        const uint32_t word = read_u32(rdram, texture_words::kHandlerTable + 4 * i);
        const size_t before = textures.found().size();
        textures.offer(word, handler_word(i));
        if (textures.found().size() > before) {
            result.texture_words[i] = word;
            claims.emplace_back(word, "a texture block handler (" + handler_word(i) + ")");
        } else if (word != 0 && result.texture_words[0] == word) {
            refuse(handler_word(0) + " and " + handler_word(i) + " both name " + hex8(word) +
                   ", but the plain copy and the decompression of texture pixels are two routines.");
        }
    }
    for (uint32_t i = 0; i < texture_words::kHandlerCount; i++) {
        if ((result.texture_words[i] & 3u) != 0) {
            refuse("a texture block handler would be at " + hex8(result.texture_words[i]) + " (" + handler_word(i) +
                   "), which is not word aligned.");
        }
    }

    // One role per address.
    for (size_t a = 0; a < claims.size(); a++) {
        for (size_t b = a + 1; b < claims.size(); b++) {
            if (claims[a].first == claims[b].first) {
                refuse(hex8(claims[a].first) + " is named both as " + claims[a].second + " and as " + claims[b].second +
                       ", which are two routines.");
            }
        }
    }
    if (!result.refusal.empty()) {
        result.placements.clear();
        result.texture_words.fill(0);
    }
    return result;
}

void place_data_reached_functions(const uint8_t* rdram) {
    const DataReachedFunctions found = find_data_reached_functions(rdram, registered_function, in_game_code);
    for (TextureWord& w : g_texture_words) w = TextureWord{};
    if (!found.refusal.empty()) {
        // A cartridge that is not this game's at all is named as such by the start-up check.
        const std::string problem = function_table_problem(
            rdram, [](uint32_t address) { return registered_function(address); }, in_game_code, found.refusal);
        TESSALINE_FATAL(problem.c_str());
    }
    for (const DataReachedPlacement& p : found.placements) {
        mivora::overlays::place_function(p.address, p.function);
        std::fprintf(stderr, "[boot] bound %s at 0x%08X (%s)\n", p.name, p.address, p.source.c_str());
    }
    for (uint32_t i = 0; i < texture_words::kHandlerCount; i++) g_texture_words[i].address = found.texture_words[i];
}

bool awaits_texture_block(uint32_t address) {
    return address != 0 && std::any_of(std::begin(g_texture_words), std::end(g_texture_words),
                                       [&](const TextureWord& w) { return w.address == address && w.bound == nullptr; });
}

void bind_texture_handler_by_block(uint32_t index, uint32_t block, uint32_t stored_bytes, uint32_t pixel_bytes) {
    if (index >= texture_words::kHandlerCount || g_texture_words[index].address == 0) return;
    TextureWord& word = g_texture_words[index];
    const bool plain = stored_bytes == pixel_bytes;
    const Role& role = plain ? kTextureCopy : kTextureDecompress;
    char stored[160];
    std::snprintf(stored, sizeof stored, "%s (0x%X stored bytes for 0x%X bytes of pixels)", plain ? "stored plain" : "stored compressed",
                  stored_bytes, pixel_bytes);
    const std::string texture = "The texture block at cartridge address " + hex8(block) + " is " + stored + " and came through " +
                                handler_word(index) + " (" + hex8(word.address) + "), ";
    const std::string end = " This ROM's data does not match the game this build is for; the texture's pixels were not loaded." +
                            std::string(kChoose);
    if (word.bound != nullptr) {
        if (word.bound != role.function) {
            const std::string text = texture + "which the texture block at " + hex8(word.first_block) + " showed to be " +
                                     (plain ? kTextureDecompress.what : kTextureCopy.what) + "." + end;
            TESSALINE_FATAL(text.c_str());
        }
        return;
    }
    for (uint32_t other = 0; other < texture_words::kHandlerCount; other++) {
        if (other != index && g_texture_words[other].bound == role.function) {
            const std::string text = texture + "yet " + handler_word(other) + " (" + hex8(g_texture_words[other].address) +
                                     ") is " + role.what + " already, by the texture block at " +
                                     hex8(g_texture_words[other].first_block) + "; the two words name two routines." + end;
            TESSALINE_FATAL(text.c_str());
        }
    }
    word.bound = role.function;
    word.first_block = block;
    mivora::overlays::place_function(word.address, role.function);
    std::fprintf(stderr, "[boot] bound %s at 0x%08X (%s, by the texture block at cartridge address 0x%08X)\n", role.name,
                 word.address, handler_word(index).c_str(), block);
}

} // namespace quorix::game
