// Texture dumps: the TMEM, the RAM of the load that filled the tile and of its palette load, and
// the JSON records, written once per hash into the dump folder; reads stay inside the RAM image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "presentation_standin.h"
#include "zentro/state/state.h"

namespace {

using namespace Zentro;
namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string readText(const fs::path& path) {
    const std::vector<uint8_t> bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

LoadOperation makeLoad(LoadOperation::Type type, uint32_t address, uint8_t siz, uint16_t width, uint16_t uls,
                       uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadOperation op;
    op.type = type;
    op.texture.address = address;
    op.texture.siz = siz;
    op.texture.width = width;
    op.tile.uls = uls;
    op.tile.ult = ult;
    op.tile.lrs = lrs;
    op.tile.lrt = lrt;
    return op;
}

class TextureDump : public ::testing::Test {
protected:
    void SetUp() override {
        zentro_test::presentation().clear();
        for (size_t i = 0; i < ram.size(); i++) ram[i] = uint8_t(i * 7 + (i >> 8));
        for (uint32_t i = 0; i < RDP::kTMEMSize; i++) state.rdp->TMEM[i] = uint8_t(i ^ 0x5A);
        dir = fs::temp_directory_path() / ("zentro_texture_dump_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        state.textureDumpDirectory = dir;
        // A 16-texel-wide 16-bit image: rows of 32 bytes; tile rows 0 to 3.
        state.rdp->loadOperations[0] = makeLoad(LoadOperation::Type::Tile, 0x1000, 2, 16, 0, 0, 15 * 4, 3 * 4);
        // Palette loads of 16 entries: palette 3 of a 4-bit tile at word 304, 8-bit tiles at 256.
        state.rdp->loadOperations[304] = makeLoad(LoadOperation::Type::TLUT, 0x2000, 2, 16, 0, 0, 15 * 4, 0);
        state.rdp->loadOperations[256] = makeLoad(LoadOperation::Type::TLUT, 0x3000, 2, 256, 0, 0, 255 * 4, 0);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path file(uint64_t hash, const char* suffix) {
        char name[64];
        std::snprintf(name, sizeof(name), "%016llx.v5%s", static_cast<unsigned long long>(hash), suffix);
        return dir / name;
    }

    std::vector<uint8_t> ram = std::vector<uint8_t>(State::kRDRAMSize);
    uint32_t miIntr = 0;
    State state{ram.data(), &miIntr, nullptr};
    fs::path dir;
};

TEST_F(TextureDump, WritesTMEMTheLoadsRAMAndTheirRecords) {
    LoadTile tile;
    tile.fmt = 2;
    tile.siz = 0;
    tile.palette = 3;
    state.textureManager.dumpTexture(0x0123456789ABCDEFull, &state, tile, 16, 4, 0xC000);
    EXPECT_TRUE(fs::exists(dir / "0123456789abcdef.v5.tmem"));
    const std::vector<uint8_t> tmem = readFile(file(0x0123456789ABCDEFull, ".tmem"));
    ASSERT_EQ(tmem.size(), 4096u);
    EXPECT_TRUE(std::equal(tmem.begin(), tmem.end(), state.rdp->TMEM));
    // Four rows of 32 bytes from the load's image address.
    const std::vector<uint8_t> rdram = readFile(file(0x0123456789ABCDEFull, ".rice.rdram"));
    ASSERT_EQ(rdram.size(), 128u);
    EXPECT_TRUE(std::equal(rdram.begin(), rdram.end(), ram.begin() + 0x1000));
    const auto load = nlohmann::json::parse(readText(file(0x0123456789ABCDEFull, ".rice.json")));
    EXPECT_EQ(load["type"], "Tile");
    EXPECT_EQ(load["texture"]["address"], 0x1000);
    // Palette 3 of a 4-bit tile came from the load at TMEM word 304: 16 entries of 8 bytes.
    const std::vector<uint8_t> palette = readFile(file(0x0123456789ABCDEFull, ".rice.palette.rdram"));
    ASSERT_EQ(palette.size(), 128u);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), ram.begin() + 0x2000));
    EXPECT_EQ(nlohmann::json::parse(readText(file(0x0123456789ABCDEFull, ".rice.palette.json")))["type"], "TLUT");
    const std::string tileText = readText(file(0x0123456789ABCDEFull, ".tile.json"));
    EXPECT_EQ(tileText.back(), '\n');
    EXPECT_EQ(tileText.rfind("{\n    \"height\": 4,\n    \"tile\": {\n        \"cms\": 0,", 0), 0u) << tileText;
    const auto tileRecord = nlohmann::json::parse(tileText);
    EXPECT_EQ(tileRecord["tlut"], "IA16");
    EXPECT_EQ(tileRecord["width"], 16);
    EXPECT_EQ(tileRecord["tile"]["palette"], 3);
}

TEST_F(TextureDump, AnEightBitTileTakesItsPaletteFromWord256AndNamesItsTLUT) {
    LoadTile tile;
    tile.fmt = 2;
    tile.siz = 1;
    tile.palette = 3; // ignored for 8-bit tiles
    state.textureManager.dumpTexture(2, &state, tile, 16, 4, 0x8000);
    const std::vector<uint8_t> palette = readFile(file(2, ".rice.palette.rdram"));
    ASSERT_EQ(palette.size(), 256u * 8);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), ram.begin() + 0x3000));
    EXPECT_EQ(nlohmann::json::parse(readText(file(2, ".tile.json")))["tlut"], "RGBA16");
    // Without a TLUT there are no palette files and the TLUT is "None".
    state.textureManager.dumpTexture(3, &state, tile, 16, 4, 0);
    EXPECT_FALSE(fs::exists(file(3, ".rice.palette.rdram")));
    EXPECT_FALSE(fs::exists(file(3, ".rice.palette.json")));
    EXPECT_EQ(nlohmann::json::parse(readText(file(3, ".tile.json")))["tlut"], "None");
}

TEST_F(TextureDump, AHashIsDumpedOnce) {
    LoadTile tile;
    state.textureManager.dumpTexture(5, &state, tile, 8, 8, 0);
    ASSERT_TRUE(fs::exists(file(5, ".tmem")));
    fs::remove(file(5, ".tmem"));
    state.textureManager.dumpTexture(5, &state, tile, 8, 8, 0);
    EXPECT_FALSE(fs::exists(file(5, ".tmem")));
}

TEST_F(TextureDump, ReadsStayInsideTheRAMImage) {
    // A load 16 bytes before the end of the image, and one whose rows run backwards (lrt < ult
    // gives a length of nearly 4 GiB in 32-bit arithmetic).
    state.rdp->loadOperations[0] = makeLoad(LoadOperation::Type::Tile, State::kRDRAMSize - 16, 2, 16, 0, 0, 60, 12);
    LoadTile tile;
    tile.siz = 2;
    state.textureManager.dumpTexture(6, &state, tile, 16, 4, 0);
    const std::vector<uint8_t> tail = readFile(file(6, ".rice.rdram"));
    ASSERT_EQ(tail.size(), 16u);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), ram.end() - 16));

    state.rdp->loadOperations[0] = makeLoad(LoadOperation::Type::Tile, 0x7F0000, 2, 16, 0, 8, 60, 0);
    state.textureManager.dumpTexture(7, &state, tile, 16, 4, 0);
    EXPECT_EQ(readFile(file(7, ".rice.rdram")).size(), State::kRDRAMSize - 0x7F0000 - 2 * 32); // from row 2 to the end
    // A missing folder just produces no files.
    state.textureDumpDirectory = dir / "missing";
    state.textureManager.dumpTexture(8, &state, tile, 16, 4, 0);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

} // namespace
