// Works out where the cartridge's data names the functions the game reaches only through it
// (data_reached_functions.h has the rules); routine_placement.cpp places them.
#include "quorix_game/data_reached_functions.h"

#include <algorithm>
#include <string>

#include "mivora/rdram.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/object.h"
#include "game_tables_private.h"

namespace quorix::game {
namespace {

using tables_detail::hex2;
using tables_detail::hex8;

// A function of this build the data names, and how a message speaks of it.
struct Role {
    const char* what;
    const char* name;
};

constexpr Role kControllerSetUp{"the controller set-up", "setup_si_mesg_queue"};
constexpr Role kTextureHandler{"the plain copy or the decompression of texture pixels",
                               "texture_handler_copy or texture_handler_decompress"};

// The class slots whose stock routine the data names, by slot.
struct SlotRole {
    uint32_t slot;
    Role role;
};
constexpr SlotRole kSlotRoles[] = {
    {ObjectClass::kSetPosition, {"the position setter", "obj_setter_position"}},
    {ObjectClass::kSetRotation, {"the rotation setter", "obj_setter_rotation"}},
    {ObjectClass::kSetVelocity, {"the velocity setter", "obj_setter_velocity"}},
    {ObjectClass::kSetAngularVelocity, {"the angular velocity setter", "obj_setter_angular_velocity"}},
    {ObjectClass::kModelLoad, {"the model builder", "build_model_gfx"}},
};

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
        result.placements.push_back({role.name, c.address, source});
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
        if (word != 0 && registered(word)) {
            // The table holds the two handlers only, and this build has neither at an address of
            // its own: load_texture would hand a texture's pixels to whatever routine is there.
            refuse(handler_word(i) + " names " + hex8(word) + ", where a routine of this build starts, but only " +
                   role_text(kTextureHandler) + " can be there.");
            continue;
        }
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

} // namespace quorix::game
