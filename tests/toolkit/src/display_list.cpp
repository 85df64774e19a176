/*
 * Reads and compares display lists of 8-byte graphics commands. read_display_list turns a RAM
 * range into (w0, w1) word pairs, and gfx_name names a command by the top byte of w0. describe
 * adds both words in hex, and display_list_diff reports each index where two lists differ plus any
 * difference in length.
 */
#include "quorix_test/display_list.h"

#include <algorithm>
#include <cstdio>

namespace quorix_test {
namespace {

// Opcodes without a name give nullptr, so gfx_name can fall back to printing the byte in hex.
const char* opcode_name(uint8_t op) {
    switch (op) {
    case 0x00: return "G_NOOP";
    case 0x01: return "G_VTX";
    case 0x02: return "G_MODIFYVTX";
    case 0x03: return "G_CULLDL";
    case 0x04: return "G_BRANCH_Z";
    case 0x05: return "G_TRI1";
    case 0x06: return "G_TRI2";
    case 0x07: return "G_QUAD";
    case 0xD3: return "G_SPECIAL_3";
    case 0xD4: return "G_SPECIAL_2";
    case 0xD5: return "G_SPECIAL_1";
    case 0xD6: return "G_DMA_IO";
    case 0xD7: return "G_TEXTURE";
    case 0xD8: return "G_POPMTX";
    case 0xD9: return "G_GEOMETRYMODE";
    case 0xDA: return "G_MTX";
    case 0xDB: return "G_MOVEWORD";
    case 0xDC: return "G_MOVEMEM";
    case 0xDD: return "G_LOAD_UCODE";
    case 0xDE: return "G_DL";
    case 0xDF: return "G_ENDDL";
    case 0xE0: return "G_SPNOOP";
    case 0xE1: return "G_RDPHALF_1";
    case 0xE2: return "G_SETOTHERMODE_L";
    case 0xE3: return "G_SETOTHERMODE_H";
    case 0xE4: return "G_TEXRECT";
    case 0xE5: return "G_TEXRECTFLIP";
    case 0xE6: return "G_RDPLOADSYNC";
    case 0xE7: return "G_RDPPIPESYNC";
    case 0xE8: return "G_RDPTILESYNC";
    case 0xE9: return "G_RDPFULLSYNC";
    case 0xEA: return "G_SETKEYGB";
    case 0xEB: return "G_SETKEYR";
    case 0xEC: return "G_SETCONVERT";
    case 0xED: return "G_SETSCISSOR";
    case 0xEE: return "G_SETPRIMDEPTH";
    case 0xEF: return "G_RDPSETOTHERMODE";
    case 0xF0: return "G_LOADTLUT";
    case 0xF1: return "G_RDPHALF_2";
    case 0xF2: return "G_SETTILESIZE";
    case 0xF3: return "G_LOADBLOCK";
    case 0xF4: return "G_LOADTILE";
    case 0xF5: return "G_SETTILE";
    case 0xF6: return "G_FILLRECT";
    case 0xF7: return "G_SETFILLCOLOR";
    case 0xF8: return "G_SETFOGCOLOR";
    case 0xF9: return "G_SETBLENDCOLOR";
    case 0xFA: return "G_SETPRIMCOLOR";
    case 0xFB: return "G_SETENVCOLOR";
    case 0xFC: return "G_SETCOMBINE";
    case 0xFD: return "G_SETTIMG";
    case 0xFE: return "G_SETZIMG";
    case 0xFF: return "G_SETCIMG";
    default: return nullptr;
    }
}

} // namespace

std::string gfx_name(uint32_t w0) {
    // The opcode is the top byte of w0, so 0xDF000000 maps to G_ENDDL.
    const uint8_t op = static_cast<uint8_t>(w0 >> 24);
    if (const char* name = opcode_name(op)) {
        return name;
    }
    char text[16];
    // An unnamed opcode such as 0x10 prints as G_0x10, well within the 16-byte buffer.
    std::snprintf(text, sizeof text, "G_0x%02X", op);
    return text;
}

std::string describe(const GfxCommand& command) {
    char words[32];
    // The formatted text is 22 characters plus the terminator, which fits the 32-byte buffer.
    std::snprintf(words, sizeof words, " 0x%08X 0x%08X", command.w0, command.w1);
    return gfx_name(command.w0) + words;
}

std::vector<GfxCommand> read_display_list(const ConsoleRam& ram, uint32_t start, uint32_t end) {
    std::vector<GfxCommand> out;
    // A trailing piece shorter than 8 bytes is dropped, and start equal to end gives an empty
    // list.
    for (uint32_t at = start; at + 8 <= end; at += 8) {
        out.push_back({ram.word(at), ram.word(at + 4)});
    }
    return out;
}

// An empty result means the lists are equal. With 3 expected and 2 actual commands, the result has
// a line for #2 ending "got nothing" and then the count line.
std::string display_list_diff(const std::vector<GfxCommand>& expected, const std::vector<GfxCommand>& actual) {
    std::string diff;
    const size_t n = std::max(expected.size(), actual.size());
    // The loop runs to the longer length, so every extra command on either side is reported.
    for (size_t i = 0; i < n; i++) {
        const bool have_expected = i < expected.size(), have_actual = i < actual.size();
        if (have_expected && have_actual && expected[i] == actual[i]) {
            continue;
        }
        diff += "#" + std::to_string(i) + " expected " + (have_expected ? describe(expected[i]) : std::string("nothing")) +
                ", got " + (have_actual ? describe(actual[i]) : std::string("nothing")) + "\n";
    }
    if (expected.size() != actual.size()) {
        diff += "expected " + std::to_string(expected.size()) + " commands, got " + std::to_string(actual.size()) + "\n";
    }
    return diff;
}

} // namespace quorix_test
