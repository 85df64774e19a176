// Resolving a pack of 20,000 hash-named files and 2,000 entries with explicit paths, against
// building a plain hash map of the 22,000 names. Goal: at most 4x the plain map, under 50 ms.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "test_support.h"
#include "zentro/config/filesystem.h"
#include "zentro/config/filesystem_zip.h"
#include "zentro/textures/replacement_database.h"

namespace {

// The pack holds 20,000 files named by hash and 2,000 files reached through explicit entry paths,
// 22,000 names in all.
constexpr int kHashFiles = 20000;
constexpr int kExplicit = 2000;

// Formats the hash as 16 zero-padded lowercase hex digits, so 1 becomes "0000000000000001". The
// buffer holds those 16 digits plus the terminator.
std::string hashName(uint64_t hash) {
    char text[17];
    snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

struct Pack {
    zentro_test::TempDir temp;
    std::vector<std::string> names;
    std::unique_ptr<Zentro::FileSystemZip> zip;
    std::unique_ptr<Zentro::FileSystemDirectory> folder;
    Zentro::ReplacementDatabase database;

    Pack() {
        std::vector<zentro_test::ZipEntry> entries;
        for (int i = 0; i < kHashFiles; ++i) {
            // Multiplying by an odd constant is a bijection modulo 2^64, so the 20,000 distinct
            // values of i + 1 give 20,000 distinct hashes.
            const uint64_t hash = 0x9E3779B97F4A7C15ull * uint64_t(i + 1);
            // Files spread over 50 folders, and one index in three (i = 0, 3, 6, ...) gets ".png"
            // while the rest get ".dds".
            names.push_back("textures/" + std::to_string(i % 50) + "/" + hashName(hash) + (i % 3 ? ".dds" : ".png"));
            Zentro::ReplacementTexture texture;
            texture.hashes.zentro = hashName(hash);
            database.textures.push_back(texture);
        }
        for (int i = 0; i < kExplicit; ++i) {
            names.push_back("ui/menu" + std::to_string(i % 20) + "/icon" + std::to_string(i) + ".png");
            Zentro::ReplacementTexture texture;
            // The entry path uses backslashes where the pack file name uses '/', so resolving has
            // to match across separators.
            texture.path = "ui\\menu" + std::to_string(i % 20) + "\\icon" + std::to_string(i) + ".png";
            texture.hashes.zentro = hashName(0xC0FFEE00ull + uint64_t(i));
            database.textures.push_back(texture);
        }
        database.operationFilters = {{"ui/*", Zentro::ReplacementOperation::Preload},
                                     {"*.png", Zentro::ReplacementOperation::Stream}};
        // Called once the texture list is complete, before any resolving.
        database.buildHashMaps();
        for (const std::string& name : names) {
            // Empty, stored entries keep the archive small while keeping every name in its index.
            entries.push_back({name, "", quorix::zip::Method::Stored});
            zentro_test::writeFile(temp / ("folder/" + name), "");
        }
        zentro_test::writeZip(temp / "pack.ztx", entries);
        zip = Zentro::FileSystemZip::create(temp / "pack.ztx", "");
        folder = Zentro::FileSystemDirectory::create(temp / "folder");
    }
};

// The pack is built on the first call and then shared by every benchmark.
Pack& pack() {
    static Pack instance;
    return instance;
}

// The baseline inserts all 22,000 names into a fresh unordered_map on each iteration.
void PlainHashMapOfNames(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_map<std::string, std::string> map;
        for (const std::string& name : pack().names) map.emplace(name, name);
        benchmark::DoNotOptimize(map.size());
    }
}

void ResolvePaths(benchmark::State& state, bool zip) {
    // The cast gives both arms of the conditional the common FileSystem type.
    const Zentro::FileSystem& fileSystem = zip ? static_cast<const Zentro::FileSystem&>(*pack().zip) : *pack().folder;
    size_t resolved = 0;
    for (auto _ : state) {
        std::unordered_map<uint64_t, Zentro::ReplacementResolvedPath> map;
        std::unordered_set<std::string> preload;
        // Each iteration resolves into an empty map and preload set, and passes no missing list.
        pack().database.resolvePaths(fileSystem, 0, map, false, nullptr, &preload);
        resolved = map.size();
        benchmark::DoNotOptimize(map.size());
    }
    // The counter reports how many hashes the last iteration resolved.
    state.counters["resolved"] = double(resolved);
}

// What listing alone costs, the part of resolving a folder pack that a zip's index saves.
void ListFolder(benchmark::State& state) {
    for (auto _ : state) {
        size_t count = 0;
        // Walks the folder's entries once per iteration, only counting them.
        for (auto it = pack().folder->begin(); it != pack().folder->end(); ++it) ++count;
        benchmark::DoNotOptimize(count);
    }
}

// Registered so that each listing runs just before the folder resolve it is compared with.
BENCHMARK(PlainHashMapOfNames)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResolvePaths, Zip, true)->Unit(benchmark::kMillisecond);
BENCHMARK(ListFolder)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResolvePaths, Folder, false)->Unit(benchmark::kMillisecond);

} // namespace
