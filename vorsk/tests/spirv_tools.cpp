/*
 * Runs the spirv-tools assembler and validator as external commands for the tests. The module
 * passes through temporary files named per process, the command's exit status gives the verdict,
 * and the output is read back. Both files are removed whatever the outcome. toWords and opcodes
 * read a byte module as 32-bit words and walk its instructions after the header.
 */
#include "spirv_tools.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorsk::testing {

namespace {

std::string temporaryPath(const char* suffix) {
    // The process id keeps names apart across test processes and the counter keeps them apart
    // within one, so each call gets a new path.
    static int counter = 0;
    return (std::filesystem::temp_directory_path() / ("vorsk_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + suffix)).string();
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<uint32_t> assemble(const std::string& text) {
    const std::string source = temporaryPath(".spvasm");
    const std::string binary = temporaryPath(".spv");
    std::ofstream(source) << text;
    const std::string command = std::string(QUORIX_SPIRV_AS) + " --target-env vulkan1.2 -o " + binary + " " + source;
    std::vector<uint32_t> words;
    // A nonzero exit status, as when the text does not assemble, leaves `words` empty.
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(binary, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Trailing bytes past a multiple of four are dropped.
        words.resize(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    }
    std::remove(source.c_str());
    std::remove(binary.c_str());
    return words;
}

bool validate(const std::vector<uint8_t>& module, std::string* messages) {
    const std::string binary = temporaryPath(".spv");
    const std::string log = temporaryPath(".log");
    std::ofstream(binary, std::ios::binary).write(reinterpret_cast<const char*>(module.data()),
                                                  static_cast<std::streamsize>(module.size()));
    const std::string command =
        std::string(QUORIX_SPIRV_VAL) + " --target-env vulkan1.2 " + binary + " > " + log + " 2>&1";
    const bool valid = std::system(command.c_str()) == 0;
    if (messages != nullptr) {
        *messages = readText(log);
    }
    std::remove(binary.c_str());
    std::remove(log.c_str());
    return valid;
}

std::vector<uint32_t> toWords(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

std::vector<uint32_t> opcodes(const std::vector<uint8_t>& module) {
    const std::vector<uint32_t> words = toWords(module);
    std::vector<uint32_t> result;
    // Starts after the five header words and steps by each instruction's word count. A zero count
    // ends the walk, since a step of 0 would never advance.
    for (size_t word = 5; word < words.size() && (words[word] >> 16) != 0; word += words[word] >> 16) {
        result.push_back(words[word] & 0xFFFFu);
    }
    return result;
}

}  // namespace vorsk::testing
