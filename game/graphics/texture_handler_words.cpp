// The texture block handler words the start leaves to their blocks: each is bound at the first
// block loaded through it, by the block itself, and every later block must agree
// (data_reached_functions.h has the rule).
#include <cstdio>
#include <string>

#include "mivora/overlays.h"
#include "quorix_game/data_reached_functions.h"
#include "quorix_game/graphics.h"
#include "tessaline/error_handling.h"

namespace quorix::game {
namespace {

// A handler the words may name, and how a message speaks of it.
struct Handler {
    const char* name;
    const char* what;
    mivora_func_t* function;
};
constexpr Handler kCopy{"texture_handler_copy", "the plain copy of texture pixels", texture_handler_copy};
constexpr Handler kDecompress{"texture_handler_decompress", "the decompression of texture pixels", texture_handler_decompress};

// The words' state: written by the game start before any console thread runs, then only by
// load_texture on the game thread.
struct Word {
    uint32_t address = 0;          // 0: not left to its blocks
    const Handler* bound = nullptr;
    uint32_t first_block = 0;      // the block that bound it
};
Word g_words[texture_words::kHandlerCount];

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string word_text(uint32_t index) {
    return "texture block handler " + std::to_string(index) + " at " + hex8(texture_words::kHandlerTable + 4 * index);
}

[[noreturn]] void contradiction(const std::string& text) {
    const std::string message = text +
                                " This ROM's data does not match the game this build is for; the texture's pixels were not loaded. "
                                "Choose an unmodified US ROM of Quorix: Vantage on Hull.";
    TESSALINE_FATAL(message.c_str());
    __builtin_unreachable();
}

} // namespace

void leave_texture_handlers_to_blocks(const std::array<uint32_t, texture_words::kHandlerCount>& words) {
    for (uint32_t i = 0; i < texture_words::kHandlerCount; i++) g_words[i] = Word{words[i], nullptr, 0};
}

bool awaits_texture_block(uint32_t address) {
    if (address == 0) return false;
    for (const Word& w : g_words) {
        if (w.address == address && w.bound == nullptr) return true;
    }
    return false;
}

void bind_texture_handler_by_block(uint32_t index, uint32_t block, uint32_t stored_bytes, uint32_t pixel_bytes) {
    if (index >= texture_words::kHandlerCount || g_words[index].address == 0) return;
    Word& word = g_words[index];
    const bool plain = stored_bytes == pixel_bytes;
    const Handler& handler = plain ? kCopy : kDecompress;
    char stored[96];
    std::snprintf(stored, sizeof stored, "%s (0x%X stored bytes for 0x%X bytes of pixels)", plain ? "stored plain" : "stored compressed",
                  stored_bytes, pixel_bytes);
    const std::string texture = "The texture block at cartridge address " + hex8(block) + " is " + stored + " and came through " +
                                word_text(index) + " (" + hex8(word.address) + "), ";
    if (word.bound != nullptr) {
        if (word.bound != &handler) {
            contradiction(texture + "which the texture block at " + hex8(word.first_block) + " showed to be " +
                          (plain ? kDecompress.what : kCopy.what) + ".");
        }
        return;
    }
    for (uint32_t other = 0; other < texture_words::kHandlerCount; other++) {
        if (other != index && g_words[other].bound == &handler) {
            contradiction(texture + "yet " + word_text(other) + " (" + hex8(g_words[other].address) + ") is " + handler.what +
                          " already, by the texture block at " + hex8(g_words[other].first_block) +
                          "; the two words name two routines.");
        }
    }
    word.bound = &handler;
    word.first_block = block;
    mivora::overlays::place_function(word.address, handler.function);
    std::fprintf(stderr, "[boot] bound %s at 0x%08X (%s, by the texture block at cartridge address 0x%08X)\n", handler.name,
                 word.address, word_text(index).c_str(), block);
}

} // namespace quorix::game
