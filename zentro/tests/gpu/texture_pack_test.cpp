// Texture packs on a real device: packs written here as folders (images through stb, databases
// through the JSON conversion), loaded into the texture cache, and the replacement the cache
// hands out for a TMEM texture's hash read back from the GPU.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <stb_image_write.h>

#include "atomicfile/atomic_file.h"
#include "ziparchive/zip.h"

#include "gpu_test_support.h"
// The renderer tests' archive helpers, named by folder: the GPU tests' support library puts the
// brevin tests' folder, which has a header of that name too, earlier on the include path.
#include "../test_support.h"
#include "ziparchive/package_limits.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/state/state.h"
#include "zentro/textures/texture_cache.h"
#include "zentro/textures/tmem_hasher.h"

namespace Zentro {
namespace {

namespace fs = std::filesystem;
using testing::GpuTest;

LoadTile makeTile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
    LoadTile tile;
    tile.fmt = fmt;
    tile.siz = siz;
    tile.line = line;
    tile.tmem = tmem;
    tile.palette = palette;
    return tile;
}

std::vector<uint8_t> pixels(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint8_t> out(size_t(width) * height * 4);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return out;
}

std::vector<uint8_t> encodePNG(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, int(width), int(height), 4, rgba.data(), int(width * 4));
    return out;
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put32(std::vector<uint8_t>& out, size_t offset, uint32_t v) {
    if (out.size() < offset + 4) out.resize(offset + 4);
    std::memcpy(&out[offset], &v, 4);
}

// A low-mip cache file of one RGBA8 record with a single mip.
std::vector<uint8_t> lowMipFile(uint32_t version, uint32_t width, uint32_t height, const std::string& path,
                                const std::vector<uint8_t>& mip) {
    std::vector<uint8_t> file;
    put32(file, 0, 0x434D4F4C);
    put32(file, 4, version);
    put32(file, 8, width);
    put32(file, 12, height);
    put32(file, 16, 28); // R8G8B8A8_UNORM
    put32(file, 20, 1);
    put32(file, 24, uint32_t(path.size()));
    put32(file, 28, uint32_t(mip.size()));
    put32(file, 32, width * 4);
    file.insert(file.end(), path.begin(), path.end());
    file.resize((file.size() + 511) / 512 * 512);
    file.insert(file.end(), mip.begin(), mip.end());
    return file;
}

ReplacementTexture entry(uint64_t hash, const std::string& path,
                         ReplacementOperation operation = ReplacementOperation::Auto) {
    ReplacementTexture texture;
    texture.path = path;
    texture.hashes.zentro = ReplacementDatabase::hashToString(hash);
    texture.operation = operation;
    return texture;
}

std::string databaseText(const ReplacementDatabase& database) {
    nlohmann::json json;
    to_json(json, database);
    return json.dump(4);
}

// A folder pack: its database (none when `database` is null) and its images.
struct Pack {
    fs::path folder;

    Pack(const fs::path& root, const std::string& name) : folder(root / name) { fs::create_directories(folder); }
    void database(const ReplacementDatabase& database) const {
        const std::string text = databaseText(database);
        writeBytes(folder / "zentro.json", std::vector<uint8_t>(text.begin(), text.end()));
    }
    void image(const std::string& path, const std::vector<uint8_t>& bytes) const { writeBytes(folder / path, bytes); }
    ReplacementDirectory directory() const { return {folder, ""}; }
};

class TexturePackTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        root = fs::temp_directory_path() / ("zentro_packs_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        direct = std::make_unique<RenderWorker>(device.get(), "Texture Direct", brevin::RenderCommandListType::GRAPHICS);
        copy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", brevin::RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 2, library.get());
        cache->setReplacementPoolMaxSize(536870912);
        State::External external;
        external.textureCache = cache.get();
        state.setup(external);
        uint32_t x = 0x9E3779B9u;
        for (uint8_t& b : state.rdp->TMEM) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t(x);
        }
    }
    void TearDown() override {
        cache.reset();
        copy.reset();
        direct.reset();
        library.reset();
        fs::remove_all(root);
        GpuTest::TearDown();
    }

    // A 16 x 8 RGBA16 texture whose TMEM starts at `word`; its hash (current version).
    uint64_t upload(uint16_t word, uint64_t frame = 1) {
        const uint64_t hash = state.textureManager.uploadTexture(&state, makeTile(0, 2, 4, word), cache.get(), frame,
                                                                 16, 8, 0);
        cache->waitForGPUUploads();
        return hash;
    }

    // The replacement the cache hands out for the hash, or null; the slot is not marked used.
    Texture* replacementOf(uint64_t hash) {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        uint32_t index = 0;
        if (!cache->textureMap.find(hash, index)) {
            return nullptr;
        }
        return cache->textureMap.replacementTextures[index];
    }

    // Polls until the replacement of the hash has the given width (streams arrive in the
    // background); null after ten seconds. Without `settleStreams` it does not wait for the
    // stream threads, so a stand-in shown while they work can be seen.
    Texture* waitForReplacement(uint64_t hash, uint32_t width, bool settleStreams = true) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (settleStreams) {
                cache->waitForAllStreamThreads(false);
            }
            cache->waitForGPUUploads();
            Texture* texture = replacementOf(hash);
            if (texture != nullptr && texture->width == width) {
                return texture;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return nullptr;
    }

    std::vector<uint8_t> readBack(Texture* texture) {
        return readTexture(texture->texture.get(), texture->width, texture->height);
    }

    fs::path root;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
    std::unique_ptr<TextureCache> cache;
    std::vector<uint8_t> ram = std::vector<uint8_t>(State::kRDRAMSize);
    uint32_t miIntr = 0;
    State state{ram.data(), &miIntr, nullptr};
};

TEST_F(TexturePackTest, APackReplacingATextureShowsItsImage) {
    const uint64_t early = upload(0);
    const uint64_t late = TMEMHasher::hash(state.rdp->TMEM, makeTile(0, 2, 4, 64), 16, 8, 0, 5);
    const std::vector<uint8_t> earlyImage = pixels(32, 16, 1);
    const std::vector<uint8_t> lateImage = pixels(48, 24, 2);
    Pack pack(root, "pack");
    ReplacementDatabase database;
    database.configuration.defaultOperation = ReplacementOperation::Stall;
    database.textures = {entry(early, "textures/early"), entry(late, "textures/late")};
    pack.database(database);
    pack.image("textures/early.png", encodePNG(32, 16, earlyImage));
    pack.image("textures/late.png", encodePNG(48, 24, lateImage));

    ASSERT_TRUE(cache->loadReplacementDirectory(pack.directory()));
    EXPECT_TRUE(cache->isSingleReplacementDirectory());
    EXPECT_TRUE(cache->hasReplacement(early));
    EXPECT_TRUE(cache->hasReplacement(late));
    EXPECT_FALSE(cache->hasReplacement(early ^ 1));

    // Loaded before the pack: looked up again when the pack loads.
    Texture* before = waitForReplacement(early, 32);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(readBack(before), earlyImage);

    // Uploaded after: a stalled file is there once the upload is.
    EXPECT_EQ(upload(64), late);
    Texture* after = replacementOf(late);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->height, 24u);
    EXPECT_EQ(readBack(after), lateImage);
    uint32_t index = 0;
    interop::float2 scale;
    interop::float3 dimensions;
    bool replaced = false, mipmaps = true, shifted = false;
    ASSERT_TRUE(cache->useTexture(late, 2, index, scale, dimensions, replaced, mipmaps, shifted));
    EXPECT_EQ(scale.x, 3.0f);
    EXPECT_EQ(scale.y, 3.0f);
    EXPECT_EQ(dimensions.x, 48.0f);
    EXPECT_EQ(dimensions.z, 1.0f);
    EXPECT_FALSE(mipmaps);
    EXPECT_TRUE(shifted); // the database's default shift is half a texel

    cache->clearReplacementDirectories();
    EXPECT_FALSE(cache->hasReplacement(late));
    EXPECT_EQ(replacementOf(late), nullptr);
    uint64_t used = 1, cached = 1, limit = 0;
    cache->getReplacementPoolStats(used, cached, limit);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(cached, 0u);
    EXPECT_EQ(limit, 536870912u);
}

TEST_F(TexturePackTest, OfTwoPacksTheLaterWinsAndAFailingThirdLoadsNone) {
    const uint64_t hash = upload(0);
    const uint64_t onlyFirst = upload(100);
    const std::vector<uint8_t> firstImage = pixels(16, 8, 3);
    const std::vector<uint8_t> secondImage = pixels(32, 16, 4);
    Pack first(root, "first");
    Pack second(root, "second");
    ReplacementDatabase database;
    database.configuration.defaultOperation = ReplacementOperation::Stall;
    database.textures = {entry(hash, "a"), entry(onlyFirst, "b")};
    first.database(database);
    first.image("a.png", encodePNG(16, 8, firstImage));
    first.image("b.png", encodePNG(16, 8, firstImage));
    database.textures = {entry(hash, "a")};
    second.database(database);
    second.image("a.png", encodePNG(32, 16, secondImage));

    ASSERT_TRUE(cache->loadReplacementDirectories({first.directory(), second.directory()}));
    EXPECT_FALSE(cache->isSingleReplacementDirectory());
    Texture* winner = waitForReplacement(hash, 32);
    ASSERT_NE(winner, nullptr);
    EXPECT_EQ(readBack(winner), secondImage);
    Texture* earlier = waitForReplacement(onlyFirst, 16);
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(readBack(earlier), firstImage);

    // A regular file that is no zip archive: nothing stays loaded.
    const fs::path notAZip = root / "broken.ztx";
    writeBytes(notAZip, {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
    struct Case {
        fs::path path;
        const char* message;
    };
    const Case cases[] = {
        {notAZip, "Failed to load file system as a pack for replacements.\n"},
        {root / "missing", "Failed to identify what type of filesystem the path is.\n"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(waitForReplacement(hash, 32), nullptr);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(cache->loadReplacementDirectories({first.directory(), second.directory(), {c.path, ""}}));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_FALSE(cache->hasReplacement(hash));
        EXPECT_FALSE(cache->hasReplacement(onlyFirst));
        EXPECT_EQ(replacementOf(hash), nullptr);
        EXPECT_FALSE(cache->isSingleReplacementDirectory());
        uint64_t used = 1, cached = 1, limit = 0;
        cache->getReplacementPoolStats(used, cached, limit);
        EXPECT_EQ(cached, 0u);
        ASSERT_TRUE(cache->loadReplacementDirectories({first.directory(), second.directory()}));
    }
}

TEST_F(TexturePackTest, AZipPackRootedInAFolderOfTheArchiveReplacesToo) {
    const uint64_t hash = upload(0);
    const std::vector<uint8_t> image = pixels(16, 16, 15);
    const std::vector<uint8_t> png = encodePNG(16, 16, image);
    ReplacementDatabase database;
    database.configuration.defaultOperation = ReplacementOperation::Stall;
    database.textures = {entry(hash, "images/a")};
    const std::string json = databaseText(database);
    const fs::path archive = root / "pack.ztx";
    std::string error;
    auto writer = quorix::zip::Writer::create_file(archive, error);
    ASSERT_NE(writer, nullptr) << error;
    ASSERT_TRUE(writer->add("inner/zentro.json", json, error)) << error;
    ASSERT_TRUE(writer->add("inner/images/a.png", std::string_view(reinterpret_cast<const char*>(png.data()), png.size()),
                            error, {quorix::zip::Method::Stored}))
        << error;
    ASSERT_TRUE(writer->add("images/a.png", "not this one", error)) << error;
    ASSERT_TRUE(writer->finish(error)) << error;
    writer.reset();

    ASSERT_TRUE(cache->loadReplacementDirectory({archive, "inner"}));
    EXPECT_FALSE(cache->isSingleReplacementDirectory()); // a zip pack's database is not edited
    Texture* texture = waitForReplacement(hash, 16);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(readBack(texture), image);
    EXPECT_FALSE(cache->saveReplacementDatabase());
}

// The process's peak resident memory so far, in KiB.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The sizes a zip pack's entries declare are bounded as the installer bounds them, on the
// database path (zentro.json) and on the stream path (an image the database streams): whatever
// the size declared, loading the pack does not throw, the entry is refused with its reason on
// standard error, nothing is replaced, and the peak memory of the process grows by far less than
// any of the sizes. The same pack with its sizes as written replaces, so the refusal is what
// keeps the texture out.
TEST_F(TexturePackTest, DeclaredEntrySizesAreBoundedOnTheDatabaseAndStreamPaths) {
    const uint64_t hash = upload(0);
    const std::vector<uint8_t> png = encodePNG(8, 8, pixels(8, 8, 21));
    ReplacementDatabase database;
    database.textures = {entry(hash, "textures/big", ReplacementOperation::Stream)};
    const std::vector<char> pack = zentro_test::makeZip(
        {{"zentro.json", databaseText(database)},
         {"textures/big.png", std::string(png.begin(), png.end()), quorix::zip::Method::Stored}});
    const fs::path file = root / "sized.ztx";
    auto load = [&](const std::vector<char>& bytes, std::string& said) {
        writeBytes(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ::testing::internal::CaptureStderr();
        bool loaded = false;
        EXPECT_NO_THROW(loaded = cache->loadReplacementDirectory({file, ""}));
        cache->waitForReplacements();
        said = ::testing::internal::GetCapturedStderr();
        return loaded;
    };
    std::string said;
    ASSERT_TRUE(load(pack, said));
    ASSERT_NE(waitForReplacement(hash, 8), nullptr) << said;
    cache->clearReplacementDirectories();

    const uint64_t cap = quorix::zip::kMaxPackageEntryBytes;
    const struct {
        const char* name;
        uint64_t declared;
    } rows[] = {{"2^63", 1ull << 63}, {"2^40", 1ull << 40}, {"4 GiB - 1", 0xFFFFFFFFull},
                {"just over the cap", cap + 1}, {"the cap", cap}};
    const long before = peakKilobytes();
    for (const auto& row : rows) {
        for (const std::string path : {"zentro.json", "textures/big.png"}) {
            SCOPED_TRACE(std::string(row.name) + " declared by " + path);
            std::vector<char> bytes = pack;
            zentro_test::setDeclaredSize(bytes, path, row.declared);
            EXPECT_TRUE(load(bytes, said)) << said;
            EXPECT_NE(said.find("\"" + path + "\" declares " + std::to_string(row.declared) + " bytes"), std::string::npos)
                << said;
            EXPECT_EQ(replacementOf(hash), nullptr);
            cache->clearReplacementDirectories();
        }
    }
    EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "KiB more at the peak";
}

TEST_F(TexturePackTest, PacksWithoutAUsableDatabaseLoadAndReplaceNothing) {
    const uint64_t hash = upload(0);
    Pack empty(root, "empty");
    empty.image("a.png", encodePNG(4, 4, pixels(4, 4, 1)));
    Pack invalid(root, "invalid");
    invalid.image("a.png", encodePNG(4, 4, pixels(4, 4, 1)));
    writeBytes(invalid.folder / "zentro.json", {'{', '"', 't'});
    Pack future(root, "future");
    ReplacementDatabase database;
    database.configuration.hashVersion = 6;
    database.textures = {entry(hash, "a")};
    future.database(database);
    future.image("a.png", encodePNG(4, 4, pixels(4, 4, 1)));

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(cache->loadReplacementDirectory(empty.directory()));
    EXPECT_TRUE(cache->loadReplacementDirectory(future.directory()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(cache->hasReplacement(hash));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(cache->loadReplacementDirectory(invalid.directory()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("JSON parsing error: ", 0), 0u);
    EXPECT_FALSE(cache->hasReplacement(hash));
    EXPECT_EQ(replacementOf(hash), nullptr);
}

TEST_F(TexturePackTest, AHashVersion3PackMatchesDecodedTexturesByTheirVersion3Hash) {
    // A colour-indexed texture: version 3 hashes it over a 2,048-byte TMEM, version 5 only the
    // palette entries it uses, so the two hashes differ.
    const LoadTile tile = makeTile(2, 1, 2, 16);
    const uint64_t current = state.textureManager.uploadTexture(&state, tile, cache.get(), 1, 16, 5, 0x8000);
    cache->waitForGPUUploads();
    const uint64_t version3 = TMEMHasher::hash(state.rdp->TMEM, tile, 16, 5, 0x8000, 3);
    ASSERT_NE(current, version3);
    const std::vector<uint8_t> image = pixels(64, 20, 5);
    Pack pack(root, "v3");
    ReplacementDatabase database;
    database.configuration.hashVersion = 3;
    database.configuration.defaultOperation = ReplacementOperation::Stall;
    database.textures = {entry(version3, "ci8")};
    pack.database(database);
    pack.image("ci8.png", encodePNG(64, 20, image));

    ASSERT_TRUE(cache->loadReplacementDirectory(pack.directory()));
    EXPECT_TRUE(cache->hasReplacement(version3));
    Texture* texture = waitForReplacement(current, 64);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(readBack(texture), image);

    // A raw TMEM copy is known by its own hash at every version.
    const uint64_t raw = state.textureManager.uploadTMEM(&state, makeTile(0, 2, 4, 0), cache.get(), 1, 0, 4096, 32, 32, 0);
    cache->waitForGPUUploads();
    database.textures = {entry(version3, "ci8"), entry(raw, "raw")};
    pack.database(database);
    pack.image("raw.png", encodePNG(8, 8, pixels(8, 8, 6)));
    ASSERT_TRUE(cache->loadReplacementDirectory(pack.directory()));
    EXPECT_NE(waitForReplacement(raw, 8), nullptr);
}

TEST_F(TexturePackTest, APoolOfZeroBytesEvictsEveryUnreferencedTexture) {
    cache->setReplacementPoolMaxSize(0);
    const uint64_t kept = upload(0, 100);
    const uint64_t dropped = upload(64, 100);
    Pack pack(root, "pool");
    ReplacementDatabase database;
    database.configuration.defaultOperation = ReplacementOperation::Stall;
    database.textures = {entry(kept, "kept"), entry(dropped, "dropped")};
    pack.database(database);
    pack.image("kept.png", encodePNG(16, 8, pixels(16, 8, 7)));   // 8 rows of 256 bytes: 2,048
    pack.image("dropped.png", encodePNG(4, 4, pixels(4, 4, 8)));  // 1,024
    ASSERT_TRUE(cache->loadReplacementDirectory(pack.directory()));
    ASSERT_NE(waitForReplacement(kept, 16), nullptr);
    ASSERT_NE(waitForReplacement(dropped, 4), nullptr);
    uint64_t used = 0, cached = 0, limit = 1;
    cache->getReplacementPoolStats(used, cached, limit);
    EXPECT_EQ(limit, 0u);
    // Both are shown, so both stay above the limit.
    EXPECT_EQ(cached, 2048u + 1024u);
    EXPECT_EQ(used, 2048u + 1024u);

    // The slot of one goes; its replacement is released and the next pass evicts it.
    uint32_t index = 0;
    cache->useTexture(kept, 120, index);
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(cache->evict(120, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{dropped});
    cache->getReplacementPoolStats(used, cached, limit);
    EXPECT_EQ(used, 2048u);
    upload(128, 120); // any pass
    cache->getReplacementPoolStats(used, cached, limit);
    EXPECT_EQ(cached, 2048u);
    EXPECT_EQ(used, 2048u);
    EXPECT_NE(replacementOf(kept), nullptr);
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        EXPECT_EQ(cache->textureMap.replacementMap.loadedTextures.size(), 1u);
    }

    // Uploaded again, the texture's file is read again.
    state.textureManager.removeHashes(evicted);
    EXPECT_EQ(upload(64, 121), dropped);
    ASSERT_NE(replacementOf(dropped), nullptr);
    cache->getReplacementPoolStats(used, cached, limit);
    EXPECT_EQ(cached, 2048u + 1024u);
}

TEST_F(TexturePackTest, StreamingShowsTheLowMipSubstituteUntilTheFileArrives) {
    // Two "Zentro Stream" threads run in the background.
    int streamThreads = 0;
    for (int attempt = 0; attempt < 500 && streamThreads != 2; attempt++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the threads name themselves
        streamThreads = 0;
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            streamThreads += readText(task.path() / "comm") == "Zentro Stream\n";
        }
    }
    EXPECT_EQ(streamThreads, 2);
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 0u);

    const uint64_t withSubstitute = upload(0);
    const uint64_t without = TMEMHasher::hash(state.rdp->TMEM, makeTile(0, 2, 4, 64), 16, 8, 0, 5);
    const std::vector<uint8_t> lowMip = pixels(4, 4, 9);
    const std::vector<uint8_t> full = pixels(1024, 512, 10);
    // Both large enough that reading and decoding them outlasts the passes that request them.
    const std::vector<uint8_t> large = pixels(1024, 1024, 11);
    Pack pack(root, "stream");
    ReplacementDatabase database; // streaming is the default operation
    database.textures = {entry(withSubstitute, "tex/sub"), entry(without, "tex/plain")};
    pack.database(database);
    pack.image("tex/sub.png", encodePNG(1024, 512, full));
    pack.image("tex/plain.png", encodePNG(1024, 1024, large));
    writeBytes(pack.folder / "zentro-low-mip-cache.bin", lowMipFile(3, 4, 4, "tex\\sub.png", lowMip));

    ASSERT_TRUE(cache->loadReplacementDirectory(pack.directory()));
    uint64_t used = 0, cached = 0, limit = 0;
    cache->getReplacementPoolStats(used, cached, limit);
    EXPECT_EQ(used, 64u);
    EXPECT_EQ(cached, 64u);
    // The substitute stands in at once, the full image replaces it when its stream arrives.
    Texture* substitute = waitForReplacement(withSubstitute, 4, false);
    ASSERT_NE(substitute, nullptr);
    EXPECT_EQ(readBack(substitute), lowMip);
    Texture* streamed = waitForReplacement(withSubstitute, 1024);
    ASSERT_NE(streamed, nullptr);
    EXPECT_EQ(readBack(streamed), full);

    // Without a substitute the game's own texture shows until the file arrives.
    upload(64);
    EXPECT_EQ(replacementOf(without), nullptr);
    Texture* plain = waitForReplacement(without, 1024);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(readBack(plain), large);
    EXPECT_GT(cache->getAverageStreamLoadTime(), 0u);

    // A version 4 low-mip file is refused: no substitute, the stream still arrives.
    writeBytes(pack.folder / "zentro-low-mip-cache.bin", lowMipFile(4, 4, 4, "tex/sub.png", lowMip));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(cache->loadReplacementDirectory(pack.directory()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to load low mip cache.\n");
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        EXPECT_TRUE(cache->textureMap.replacementMap.lowMipCacheTextures.empty());
    }
    Texture* again = waitForReplacement(withSubstitute, 1024);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(readBack(again), full);
}

// Six preloaded images, each of whose decodes would hold more than half of a budget set for
// the test: the two stream threads decode them one after another, the bytes held at once never
// pass the budget, and every image still arrives.
TEST_F(TexturePackTest, ImagesOverTheDecodeBudgetTogetherLoadOneAfterAnother) {
    constexpr uint32_t kSide = 256;
    std::vector<uint64_t> hashes;
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::vector<uint8_t>> files;
    for (uint16_t i = 0; i < 6; i++) {
        hashes.push_back(TMEMHasher::hash(state.rdp->TMEM, makeTile(0, 2, 4, uint16_t(i * 64)), 16, 8, 0, 5));
        images.push_back(pixels(kSide, kSide, 40 + i));
        files.push_back(encodePNG(kSide, kSide, images.back()));
    }
    // What one decode holds, from a pack of the first image alone.
    Pack single(root, "single");
    ReplacementDatabase one;
    one.textures = {entry(hashes[0], "budget/0", ReplacementOperation::Preload)};
    single.database(one);
    single.image("budget/0.png", files[0]);
    cache->streamDecodeGate.resetPeak();
    ASSERT_TRUE(cache->loadReplacementDirectory(single.directory()));
    const uint64_t decode = cache->streamDecodeGate.peakBytes();
    ASSERT_GE(decode, uint64_t(kSide) * kSide * 4 * 2); // at least the pixels beside their staging copy
    cache->clearReplacementDirectories();

    // The images are alike in size: any two together are over a budget of one and a half.
    const uint64_t budget = decode * 3 / 2;
    cache->streamDecodeGate.setBudget(budget);
    cache->streamDecodeGate.resetPeak();
    Pack pack(root, "budget");
    ReplacementDatabase database;
    for (uint16_t i = 0; i < 6; i++) {
        const std::string name = "budget/" + std::to_string(i);
        database.textures.push_back(entry(hashes[i], name, ReplacementOperation::Preload));
        pack.image(name + ".png", files[i]);
    }
    pack.database(database);
    ASSERT_TRUE(cache->loadReplacementDirectory(pack.directory()));
    EXPECT_GE(cache->streamDecodeGate.peakBytes(), decode * 9 / 10);
    EXPECT_LE(cache->streamDecodeGate.peakBytes(), budget);
    EXPECT_EQ(cache->streamDecodeGate.heldBytes(), 0u);
    for (size_t i = 0; i < hashes.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(upload(uint16_t(i * 64)), hashes[i]);
        Texture* texture = waitForReplacement(hashes[i], kSide);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(readBack(texture), images[i]);
    }
}

// An image or a low-mip record whose header declares more than the bounds is left out, with
// the file's name and the reason on standard error; the pack's other image still replaces.
TEST_F(TexturePackTest, ImagesOverTheSizeBoundsAreLeftOutNamedWithTheirReason) {
    const uint64_t good = TMEMHasher::hash(state.rdp->TMEM, makeTile(0, 2, 4, 0), 16, 8, 0, 5);
    const uint64_t huge = TMEMHasher::hash(state.rdp->TMEM, makeTile(0, 2, 4, 64), 16, 8, 0, 5);
    std::vector<uint8_t> declared = encodePNG(1, 1, pixels(1, 1, 50));
    // IHDR width and height, big-endian: 16384 x 16384.
    declared[18] = 0x40;
    declared[19] = 0;
    declared[22] = 0x40;
    declared[23] = 0;
    const std::vector<uint8_t> image = pixels(16, 16, 51);
    Pack pack(root, "bounds");
    ReplacementDatabase database;
    database.textures = {entry(good, "good", ReplacementOperation::Preload),
                         entry(huge, "textures/huge", ReplacementOperation::Preload)};
    pack.database(database);
    pack.image("good.png", encodePNG(16, 16, image));
    pack.image("textures/huge.png", declared);
    writeBytes(pack.folder / "zentro-low-mip-cache.bin", lowMipFile(3, 8192, 8192, "textures/huge.png", pixels(4, 4, 52)));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(cache->loadReplacementDirectory(pack.directory()));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Texture pack image \"textures/huge.png\" left out: it is 16384 x 16384 texels, and a "
                        "replacement image may be at most 4096 x 4096; scale it down.\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Low mip cache of \"" + pack.folder.string() + "\" left out: its image \"textures/huge.png\" is "
                        "8192 x 8192 texels, and a low-mip image may be at most 4096 x 4096; build the cache again.\n"
                        "Failed to load low mip cache.\n"),
              std::string::npos)
        << said;
    upload(0);
    upload(64);
    Texture* texture = waitForReplacement(good, 16);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(readBack(texture), image);
    EXPECT_EQ(replacementOf(huge), nullptr);
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    EXPECT_TRUE(cache->textureMap.replacementMap.lowMipCacheTextures.empty());
}

TEST_F(TexturePackTest, PreloadedFilesAreResidentWhenThePackHasLoaded) {
    const uint64_t hash = TMEMHasher::hash(state.rdp->TMEM, makeTile(0, 2, 4, 0), 16, 8, 0, 5);
    const std::vector<uint8_t> image = pixels(32, 16, 12);
    Pack pack(root, "preload");
    ReplacementDatabase database;
    database.textures = {entry(hash, "p", ReplacementOperation::Preload)};
    pack.database(database);
    pack.image("p.png", encodePNG(32, 16, image));
    ASSERT_TRUE(cache->loadReplacementDirectory(pack.directory()));
    cache->waitForGPUUploads();
    EXPECT_EQ(upload(0), hash);
    // The first pass after the load made it resident; the upload finds it there.
    Texture* texture = waitForReplacement(hash, 32);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(readBack(texture), image);
    uint64_t used = 0, cached = 0, limit = 0;
    cache->getReplacementPoolStats(used, cached, limit);
    EXPECT_EQ(used, 16u * 256u);
    EXPECT_EQ(cached, 16u * 256u);
}

TEST_F(TexturePackTest, SavingASingleFolderPackKeepsThePreviousDatabase) {
    const uint64_t hash = upload(0);
    const std::vector<uint8_t> image = pixels(8, 8, 13);
    Pack pack(root, "edit");
    pack.image("new/tex.png", encodePNG(8, 8, image));

    // Nothing loaded, or not one folder: nothing to save.
    EXPECT_FALSE(cache->saveReplacementDatabase());
    EXPECT_FALSE(cache->addReplacement(hash, "new/tex.png", ReplacementShift::None));
    Pack other(root, "other");
    ASSERT_TRUE(cache->loadReplacementDirectories({pack.directory(), other.directory()}));
    EXPECT_FALSE(cache->saveReplacementDatabase());
    EXPECT_FALSE(cache->addReplacement(hash, "new/tex.png", ReplacementShift::None));

    // A pack without a database: saving writes the first one, with nothing to keep.
    ASSERT_TRUE(cache->loadReplacementDirectory(pack.directory()));
    EXPECT_FALSE(cache->addReplacement(hash, "new/missing.png", ReplacementShift::None));
    ASSERT_TRUE(cache->addReplacement(hash, "new\\tex.png", ReplacementShift::None));
    Texture* texture = waitForReplacement(hash, 8);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(readBack(texture), image);
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_FALSE(fs::exists(pack.folder / "zentro.json.old"));
    EXPECT_TRUE(quorix::files::side_files_in(pack.folder).empty());
    const std::string firstSave = readText(pack.folder / "zentro.json");
    ReplacementDatabase saved;
    from_json(nlohmann::json::parse(firstSave), saved);
    saved.buildHashMaps();
    const ReplacementTexture added = saved.getReplacement(hash);
    EXPECT_EQ(added.path, "new/tex");
    EXPECT_EQ(added.operation, ReplacementOperation::Auto);
    EXPECT_EQ(added.shift, ReplacementShift::None);
    EXPECT_EQ(firstSave.back(), '\n');

    // The saved database loads; an edit saved again keeps the first save as ".old".
    ASSERT_TRUE(cache->loadReplacementDirectory(pack.directory()));
    EXPECT_TRUE(cache->hasReplacement(hash));
    cache->setReplacementDefaultOperation(ReplacementOperation::Stall);
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_EQ(readText(pack.folder / "zentro.json.old"), firstSave);
    EXPECT_TRUE(quorix::files::side_files_in(pack.folder).empty());
    ReplacementDatabase edited;
    from_json(nlohmann::json::parse(readText(pack.folder / "zentro.json")), edited);
    EXPECT_EQ(edited.configuration.defaultOperation, ReplacementOperation::Stall);
    const std::string secondSave = readText(pack.folder / "zentro.json");
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_EQ(readText(pack.folder / "zentro.json.old"), secondSave);

    // A rename that fails (the target is a non-empty folder) reports and returns false.
    cache->clearReplacementDirectories();
    Pack blocked(root, "blocked");
    fs::create_directories(blocked.folder / "zentro.json.old" / "inside");
    blocked.database(ReplacementDatabase());
    ASSERT_TRUE(cache->loadReplacementDirectory(blocked.directory()));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(cache->saveReplacementDatabase());
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(TexturePackTest, DatabaseEditsApplyToTheTexturesInTheMapAtOnce) {
    const uint64_t hash = upload(0);
    const uint64_t unmatched = 0x0123456789ABCDEFull;
    Pack pack(root, "edits");
    ReplacementDatabase database;
    database.configuration.defaultOperation = ReplacementOperation::Stall;
    ReplacementTexture automatic = entry(unmatched, ""); // found by its hash-named file, which is missing
    database.textures = {entry(hash, "t"), automatic};
    pack.database(database);
    pack.image("t.png", encodePNG(8, 8, pixels(8, 8, 14)));
    ASSERT_TRUE(cache->loadReplacementDirectory(pack.directory()));
    ASSERT_NE(waitForReplacement(hash, 8), nullptr);
    const auto shifted = [&] {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        uint32_t index = 0;
        cache->textureMap.find(hash, index);
        return bool(cache->textureMap.textureReplacementShiftedByHalf[index]);
    };
    // A new upload is taken in the pass that takes the handed-over lookups or in a later one, so
    // once it is in the map the lookups are applied.
    uint16_t word = 128;
    const auto settle = [&] {
        upload(word);
        word += 8;
    };
    EXPECT_TRUE(shifted()); // the default shift is half a texel
    cache->setReplacementDefaultShift(ReplacementShift::None);
    settle();
    EXPECT_FALSE(shifted());
    cache->setReplacementShift(hash, ReplacementShift::Half);
    settle();
    EXPECT_TRUE(shifted());
    cache->setReplacementShift(unmatched ^ 1, ReplacementShift::None); // no entry: nothing
    cache->setReplacementOperation(hash, ReplacementOperation::Stream);

    // The entry that named no file and matched none goes; the edits are saved with the rest.
    cache->removeUnusedEntriesFromDatabase();
    ASSERT_TRUE(cache->saveReplacementDatabase());
    ReplacementDatabase saved;
    from_json(nlohmann::json::parse(readText(pack.folder / "zentro.json")), saved);
    ASSERT_EQ(saved.textures.size(), 1u);
    EXPECT_EQ(saved.textures[0].hashes.zentro, ReplacementDatabase::hashToString(hash));
    EXPECT_EQ(saved.textures[0].shift, ReplacementShift::Half);
    EXPECT_EQ(saved.textures[0].operation, ReplacementOperation::Stream);
    EXPECT_EQ(saved.configuration.defaultShift, ReplacementShift::None);
}

} // namespace
} // namespace Zentro
