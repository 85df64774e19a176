// The function-table generator at the game's full size: 1,939 registrations spread over 60
// files, scanned, checked and written, against the fairest floor, one pass over the same text
// that only counts the registration lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "address_literals.h"
#include "function_table.h"

namespace ft = quorix::tools::function_table;

namespace {

// Every function of both sections registered, 0x40 apart, each with a body that reads a data
// address of its own, as game files do.
std::vector<std::pair<std::string, std::string>> full_game_sources() {
    const ft::Layout layout = ft::game_layout();
    std::vector<std::pair<std::string, std::string>> files(60);
    size_t n = 0;
    for (const ft::Section& section : layout.sections) {
        for (uint32_t i = 0; i < section.function_count; i++, n++) {
            const uint32_t address = section.ram + 0x40 * i;
            char text[256];
            if (address == 0x80000400) {
                std::snprintf(text, sizeof text, "// The entry.\nGAME_FUNCTION(0x%08X, mivora_entrypoint) {\n}\n", address);
            } else {
                std::snprintf(text, sizeof text,
                              "// What it does.\nGAME_FUNCTION(0x%08X, func_%08X) {\n    const uint32_t x = read_u32(rdram, 0x%08X);\n}\n",
                              address, address, 0x80100000u + 4 * static_cast<uint32_t>(n));
            }
            files[n % files.size()].second += text;
        }
    }
    for (size_t f = 0; f < files.size(); f++) files[f].first = "game/file" + std::to_string(f) + ".cpp";
    return files;
}

void GenerateFullGame(benchmark::State& state) {
    const auto files = full_game_sources();
    for (auto _ : state) {
        ft::Scan scan;
        ft::AddressLiterals literals;
        for (const auto& [path, text] : files) {
            ft::scan_source(path, text, scan);
            ft::collect_address_literals(path, text, literals);
        }
        ft::Output out;
        std::vector<std::string> errors = ft::generate(scan, ft::game_layout(), out);
        std::vector<std::string> literal_errors = ft::check_address_literals(literals, {});
        if (!errors.empty() || !literal_errors.empty() || scan.registrations.size() != 1939) state.SkipWithError("unexpected errors");
        benchmark::DoNotOptimize(out.lookup.data());
    }
}
BENCHMARK(GenerateFullGame)->Unit(benchmark::kMillisecond);

// The floor: one pass over every byte, counting lines that start a registration.
void CountRegistrationLines(benchmark::State& state) {
    const auto files = full_game_sources();
    for (auto _ : state) {
        size_t count = 0;
        for (const auto& [path, text] : files) {
            for (size_t at = 0; (at = text.find("\nGAME_FUNCTION(", at)) != std::string::npos; at++) count++;
        }
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(CountRegistrationLines)->Unit(benchmark::kMillisecond);

} // namespace
