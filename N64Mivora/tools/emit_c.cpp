// Writes the C text translation of a packed mod ("mod_binary.bin" and "mod_syms.bin" in a
// folder) to a file, each function named <prefix><name>, with prototypes first.
//   emit_c <mod folder> <output.c> <prefix>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "n64mivora/live_generator.h"
#include "n64mivora/mod_symbols.h"
#include "n64mivora/translate.h"

namespace {

// A file that cannot be opened comes back as an empty vector; nothing here reports it.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: emit_c <mod folder> <output.c> <prefix>\n");
        return 2;
    }
    const std::string dir = argv[1], prefix = argv[3];
    const auto syms = read_file(dir + "/mod_syms.bin");
    const auto image = read_file(dir + "/mod_binary.bin");
    N64Mivora::Context context;
    if (N64Mivora::parse_mod_symbols(syms, image, {}, context) != N64Mivora::ModSymbolsError::Good) {
        std::fprintf(stderr, "emit_c: cannot read the symbol file in %s\n", dir.c_str());
        return 1;
    }
    context.rom = image;
    context.keep_all_reference_relocs = true;
    // Called once, before the first mivoraile_function call below.
    N64Mivora::live_mivorailer_init();
    for (size_t i = 0; i < context.functions.size(); i++) {
        auto& f = context.functions[i];
        // An unnamed function gets a name from its address: vram 0x80401000 with prefix mod_
        // becomes mod_func_80401000, and the 14 bytes this needs fit the buffer.
        char fallback[32];
        std::snprintf(fallback, sizeof(fallback), "func_%08X", f.vram);
        f.name = prefix + (f.name.empty() ? std::string(fallback) : f.name);
    }
    std::ostringstream out;
    out << "/* Generated from " << dir << " by emit_c. */\n";
    // Every prototype comes before any body, so a body can call a function defined further down;
    // the prototypes already carry the prefixed names set above.
    for (const auto& f : context.functions) {
        out << "void " << f.name << "(uint8_t* rdram, mivora_context* ctx);\n";
    }
    // One list of statics per section, shared by all the mivoraile_function calls below.
    std::vector<std::vector<uint32_t>> statics(context.sections.size());
    for (size_t i = 0; i < context.functions.size(); i++) {
        // The first function that fails ends the run, and the output file is then never written.
        if (!N64Mivora::mivoraile_function(context, i, out, statics, true)) {
            std::fprintf(stderr, "emit_c: translating %s failed\n", context.functions[i].name.c_str());
            return 1;
        }
        out << "\n";
    }
    // The text is written only after every function has translated; the exit status is 1 if
    // opening or writing the file failed.
    std::ofstream file(argv[2], std::ios::trunc);
    file << out.str();
    return file ? 0 : 1;
}
