// The frame end without a device: shader descriptions, blender fast paths, extra parameters and
// presets, tile reinterpretations, the early present and what survives into the next frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display_list_task.h"

namespace {

using namespace Zentro;
namespace dl = quorix_test::dl;
using dl::rdpcmd::setColorImage;
using dl::rdpcmd::setCombine;
using dl::rdpcmd::setOtherMode;
using dl::rdpcmd::setScissor;
using dl::rdpcmd::texRect;

// The display list is written at kList. runList points the colour image at kColour, and
// kOtherColour is the second image drawn in the present test.
constexpr uint32_t kList = 0x10000;
constexpr uint32_t kColour = 0x100000;
constexpr uint32_t kOtherColour = 0x200000;
// The full-sync command that each runList ends with by default, which ends the frame and hands
// over its workload.
const dl::Command kFullSync = dl::op(0xE9);

// A Console wired to its own UserConfiguration and PresentQueue, so tests can change user settings
// and read queued presents. The state is set up from a copy of its current external block with
// just those two pointers replaced.
struct Frame : zentro_test::Console {
    UserConfiguration user;
    PresentQueue presents;

    Frame() {
        State::External external = state.ext;
        external.userConfig = &user;
        external.presentQueue = &presents;
        state.setup(external);
        identify("F3DEX2_FIFO_2_08");
    }

    // Runs a list: the commands, then the end of the list.
    void runList(const std::vector<dl::Command>& commands, bool withFullSync = true) {
        // Scissor values are in quarter pixels, so 1280 x 960 covers the 320 x 240 image set just
        // before it.
        dl::Writer w = writer(kList);
        w.put({dl::f3dex2::segment(1, 0), setColorImage(0, 2, 320, kColour), setScissor(0, 0, 0, 1280, 960)});
        w.put(commands);
        if (withFullSync) {
            w.put({kFullSync});
        }
        w.put(dl::f3dex2::endDl());
        run(kList);
    }

    // The workload the last full sync handed over.
    Workload& handedOver() { return queue.workloads[state.lastFullSyncWorkload]; }
    // Collects every game call of every pair and projection in recording order, so a test can
    // index calls as drawn.
    std::vector<GameCall*> calls(Workload& work) {
        std::vector<GameCall*> out;
        for (uint32_t p = 0; p < work.fbPairCount; ++p) {
            for (uint32_t j = 0; j < work.fbPairs[p].projectionCount; ++j) {
                Projection& projection = work.fbPairs[p].projections[j];
                for (uint32_t k = 0; k < projection.gameCallCount; ++k) {
                    out.push_back(&projection.gameCalls[k]);
                }
            }
        }
        return out;
    }
};

// A 32x32 rectangle at (40, 40); a step of 1024 draws it 1:1, 2048 at half size.
std::vector<dl::Command> rectangle(int16_t step) { return texRect(160, 160, 288, 288, 0, 0, 0, step, step); }

// Takes a by value and appends b, so callers can nest joins without changing their arguments.
std::vector<dl::Command> join(std::vector<dl::Command> a, const std::vector<dl::Command>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Checks bit 4 of the shader flags. With a forced value of 0 the bit is set exactly when
// three-point filtering is off, whatever the filter field. The other forced values follow the
// table.
TEST(FullSync, FilterBitFollowsThreePointFilteringAndTheForcedValue) {
    struct Case {
        bool threePoint;
        uint8_t forced;
        uint32_t filter; // other-mode high bits 12-13
        uint32_t expected;
    };
    const Case cases[] = {
        {true, 0, 2, 0}, {true, 0, 0, 0}, {false, 0, 0, 1}, {true, 1, 2, 1}, {true, 1, 0, 0},
        {false, 1, 0, 1}, {true, 2, 0, 1}, {false, 3, 0, 1}, {true, 3, 2, 0},
    };
    for (const Case& c : cases) {
        Frame f;
        f.user.threePointFiltering = c.threePoint;
        f.state.rdp->forceTrueBilerp(c.forced);
        // The combine words stay the same in every case, so only the filter settings vary.
        f.runList(join({setOtherMode(c.filter << 12, 0), setCombine(0xFCFFFF, 0xFFFCF279)}, rectangle(1024)));
        std::vector<GameCall*> calls = f.calls(f.handedOver());
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ((calls[0]->shaderDesc.flags >> 4) & 1U, c.expected)
            << "three-point " << c.threePoint << " forced " << int(c.forced) << " filter " << c.filter;
    }
}

// Checks bit 27 of the shader flags. ScaledOnly sets it for the half-size step 2048 or when
// forced, All always sets it, and Original sets it only when forced.
TEST(FullSync, UpscaleBitOfRectanglesFollowsTheUpscale2DMode) {
    using Mode = UserConfiguration::Upscale2D;
    struct Case {
        Mode mode;
        int16_t step;
        bool force;
        uint32_t expected;
    };
    const Case cases[] = {
        {Mode::ScaledOnly, 1024, false, 0}, {Mode::ScaledOnly, 2048, false, 1}, {Mode::ScaledOnly, 1024, true, 1},
        {Mode::All, 1024, false, 1},        {Mode::Original, 2048, false, 0},   {Mode::Original, 2048, true, 1},
    };
    for (const Case& c : cases) {
        Frame f;
        f.user.upscale2D = c.mode;
        f.state.rdp->forceUpscale2D(c.force);
        f.runList(join({setOtherMode(0, 0), setCombine(0xFCFFFF, 0xFFFCF279)}, rectangle(c.step)));
        std::vector<GameCall*> calls = f.calls(f.handedOver());
        ASSERT_EQ(calls.size(), 1U);
        const uint32_t flags = calls[0]->shaderDesc.flags;
        EXPECT_EQ((flags >> 27) & 1U, c.expected) << int(c.mode) << " step " << c.step << " force " << c.force;
        EXPECT_EQ(flags & 1U, 1U); // a rectangle
        EXPECT_EQ(flags & 0xAU, 0xAU); // no near clipping and smooth shading outside viewports
    }
}

TEST(FullSync, BlenderFastPathCodes) {
    // Blender fields: P0 30-31, P1 28-29, A0 26-27, A1 24-25, M0 22-23, M1 20-21, B0 18-19, B1 16-17.
    auto modes = [](uint32_t p0, uint32_t p1, uint32_t a0, uint32_t a1, uint32_t m0, uint32_t m1, uint32_t b0,
                    uint32_t b1) {
        return (p0 << 30) | (p1 << 28) | (a0 << 26) | (a1 << 24) | (m0 << 22) | (m1 << 20) | (b0 << 18) | (b1 << 16);
    };
    // In the other-mode high word the cycle type sits at bit 20: 1 is two-cycle and 3 is fill.
    constexpr uint32_t kForceBlend = 1U << 14, kTwoCycle = 1U << 20, kOneCycle = 0;
    struct Case {
        const char* name;
        uint32_t omL;
        uint32_t omH;
        uint32_t code;
        bool warned;
    };
    const Case cases[] = {
        {"two-cycle standard blend", modes(0, 0, 0, 0, 1, 1, 0, 0) | kForceBlend, kTwoCycle, 1, false},
        {"fog alpha as A0", modes(0, 0, 1, 0, 1, 1, 0, 0) | kForceBlend, kTwoCycle, 2, false},
        {"A0 zero", modes(0, 0, 3, 0, 1, 1, 0, 0) | kForceBlend, kTwoCycle, 0, false},
        {"two cycles, blend colour in the second", modes(0, 2, 0, 0, 1, 1, 0, 0) | kForceBlend, kTwoCycle, 0, true},
        {"two cycles without FORCE_BL", modes(0, 0, 0, 0, 1, 1, 0, 0), kTwoCycle, 0, false},
        {"one cycle, odd first cycle reading memory", modes(0, 0, 0, 0, 1, 0, 2, 0) | kForceBlend, kOneCycle, 0, true},
        {"one cycle standard blend", modes(0, 0, 0, 0, 1, 0, 0, 0) | kForceBlend, kOneCycle, 0, false},
        {"fill mode", modes(0, 0, 0, 0, 1, 1, 0, 0) | kForceBlend, 3U << 20, 0, false},
    };
    for (const Case& c : cases) {
        // Starting at true shows that blenderFastPath clears the flag itself in the standard cases
        // rather than only ever setting it.
        bool nonStandard = true;
        EXPECT_EQ(State::blenderFastPath(c.omL, c.omH, nonStandard), c.code) << c.name;
        EXPECT_EQ(nonStandard, c.warned) << c.name;
    }

    // Through the frame end: bits 5-6, and the warning only in developer mode.
    for (bool developer : {false, true}) {
        Frame f;
        f.user.developerMode = developer;
        f.runList(join({setOtherMode(kTwoCycle, modes(0, 2, 0, 0, 1, 1, 0, 0) | kForceBlend),
                        setCombine(0xFCFFFF, 0xFFFCF279)},
                       join(rectangle(1024), join({setOtherMode(kTwoCycle, modes(0, 0, 1, 0, 1, 1, 0, 0) | kForceBlend)},
                                                  texRect(400, 160, 528, 288, 0, 0, 0, 1024, 1024)))));
        Workload& work = f.handedOver();
        std::vector<GameCall*> calls = f.calls(work);
        ASSERT_EQ(calls.size(), 2U);
        EXPECT_EQ((calls[0]->shaderDesc.flags >> 5) & 3U, 0U);
        EXPECT_EQ((calls[1]->shaderDesc.flags >> 5) & 3U, 2U);
        uint32_t blenderWarnings = 0;
        for (const CommandWarning& warning : work.commandWarnings) {
            if (warning.kind == CommandWarning::Kind::DrawCall) {
                ++blenderWarnings;
                EXPECT_EQ(warning.indices[2], 0U);
            }
        }
        EXPECT_EQ(blenderWarnings, developer ? 1U : 0U);
    }
}

// The HUD call gets the default parameters, with full self light, no light groups and unit
// multipliers. The decal-mode call that compares depth gets the 0.02 depth biases, zero self light
// and every light group bit.
TEST(FullSync, GameCallsGetTheirStartExtraParametersWithoutPresets) {
    Frame f;
    // An untextured HUD rectangle without depth, then a decal rectangle that compares depth.
    const uint32_t decal = (3U << 10) | DrawCall::kDepthCompareBit;
    f.runList(join(join({setOtherMode(0, 0), setCombine(0xFFFFFF, 0xFFFFFFFF)}, rectangle(1024)),
                   join({setOtherMode(0, decal)}, texRect(400, 160, 528, 288, 0, 0, 0, 1024, 1024))));
    Workload& work = f.handedOver();
    std::vector<GameCall*> calls = f.calls(work);
    ASSERT_EQ(calls.size(), 2U);
    ASSERT_EQ(work.drawData.extraParams.size(), 2U);
    EXPECT_TRUE(work.pointLights.empty());

    const interop::ExtraParams& hud = work.drawData.extraParams[0];
    EXPECT_EQ(hud.selfLight, (interop::float3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(hud.lightGroupMaskBits, 0U);
    EXPECT_EQ(hud.depthOrderBias, 0.0f);
    EXPECT_EQ(hud.depthDecalBias, 0.0f);
    EXPECT_EQ(hud.rspLightDiffuseMix, 0.0f);
    EXPECT_EQ(hud.uvDetailScale, 1.0f);
    EXPECT_EQ(hud.reflectionFresnelFactor, 1.0f);
    EXPECT_EQ(hud.specularColor, (interop::float3{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(hud.specularExponent, 5.0f);
    EXPECT_EQ(hud.solidAlphaMultiplier, 1.0f);
    EXPECT_EQ(hud.shadowAlphaMultiplier, 1.0f);
    EXPECT_EQ(hud.shadowRayBias, 1.0f);
    EXPECT_EQ(hud.enabledAttributes, 0U);

    const interop::ExtraParams& decalParams = work.drawData.extraParams[1];
    EXPECT_FLOAT_EQ(decalParams.depthOrderBias, 0.02f);
    EXPECT_FLOAT_EQ(decalParams.depthDecalBias, 0.02f);
    EXPECT_EQ(decalParams.selfLight, (interop::float3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(decalParams.lightGroupMaskBits, 0xFFFFFFFFU);
    for (GameCall* call : calls) {
        EXPECT_EQ(call->interpolationEnabled, 1U);
    }
    EXPECT_EQ(calls[1]->callDesc.extraParams, decalParams);
}

// Only enabled lights of enabled light presets reach the workload: "b" and the whole "switched
// off" preset are skipped, leaving one light of radius 7. Both draw-call presets match the single
// call, and the material of "first" also clears interpolation for it.
TEST(FullSync, PresetsAddSceneLightsAndOverrideMatchingCalls) {
    Frame f;
    PresetLights scene;
    scene.lights["a"].description.pointRadius = 7.0f;
    scene.lights["b"].enabled = false;
    f.state.lightsPresets.presetMap["scene"] = scene;
    PresetLights off = scene;
    off.enabled = false;
    f.state.lightsPresets.presetMap["switched off"] = off;

    PresetMaterial first, second;
    first.description.specularExponent = 9.0f;
    first.description.enabledAttributes = 0x100;
    first.interpolationEnabled = false;
    second.description.specularExponent = 11.0f;
    second.description.enabledAttributes = 0x100;
    f.state.materialPresets.presetMap["first"] = first;
    f.state.materialPresets.presetMap["second"] = second;
    PresetDrawCall matchAll; // an all-zero mask matches every call
    matchAll.materialPresetName = "first";
    PresetDrawCall matchAllToo;
    matchAllToo.materialPresetName = "second";
    f.state.drawCallPresets.presetMap["a"] = matchAll;
    f.state.drawCallPresets.presetMap["b"] = matchAllToo;

    f.runList(join({setOtherMode(0, 0), setCombine(0xFFFFFF, 0xFFFFFFFF)}, rectangle(1024)));
    Workload& work = f.handedOver();
    ASSERT_EQ(work.pointLights.size(), 1U);
    EXPECT_EQ(work.pointLights[0].pointRadius, 7.0f);
    ASSERT_EQ(work.drawData.extraParams.size(), 1U);
    // The library applies in descending name order, so the first name's material wins.
    EXPECT_EQ(work.drawData.extraParams[0].specularExponent, 9.0f);
    EXPECT_EQ(f.calls(work)[0]->interpolationEnabled, 0U);
}

// Calls fullSyncFramebufferPairTiles directly on a hand-built pair. Two calls read copy 5 (16-bit)
// as an 8-bit tile. One shared start operation is expected, both tiles get the same new id in
// place of 5, and the tile cursor moves past both.
TEST(FullSync, TwoCallsOfOneReinterpretedTileCopyShareOneOperation) {
    Frame f;
    Workload& work = f.work();
    work.addFramebufferPair(kColour, 0, 2, 320, 0);
    FramebufferPair& pair = work.fbPairs[0];
    pair.changeProjection(0, Projection::Type::Rectangle);
    DrawCallTile copy;
    copy.valid = 1;
    copy.tileCopyUsed = 1;
    copy.tmemHashOrID = 5;
    copy.tileCopyWidth = 32;
    copy.tileCopyHeight = 16;
    copy.reinterpretSiz = 2; // a 16-bit copy read as an 8-bit tile
    copy.reinterpretFmt = 0;
    copy.tile.siz = 1;
    copy.tile.fmt = 4;
    work.drawData.callTiles = {copy, copy};
    GameCall call;
    call.callDesc.tileCount = 1;
    for (uint32_t i = 0; i < 2; ++i) {
        call.callDesc.tileIndex = i;
        pair.addGameCall(call);
    }
    uint32_t loadCursor = 0, tileCursor = 0;
    f.state.fullSyncFramebufferPairTiles(work, pair, loadCursor, tileCursor);
    EXPECT_EQ(tileCursor, 2U);
    ASSERT_EQ(pair.startFbOperations.size(), 1U);
    EXPECT_NE(work.drawData.callTiles[0].tmemHashOrID, 5U);
    EXPECT_EQ(work.drawData.callTiles[0].tmemHashOrID, work.drawData.callTiles[1].tmemHashOrID);

    // A copy read in its own format needs no operation and keeps its id.
    DrawCallTile same = copy;
    same.tile.siz = 2;
    same.tile.fmt = 0;
    work.drawData.callTiles.push_back(same);
    call.callDesc.tileIndex = 2;
    pair.addGameCall(call);
    f.state.fullSyncFramebufferPairTiles(work, pair, loadCursor, tileCursor);
    EXPECT_EQ(pair.startFbOperations.size(), 1U);
    EXPECT_EQ(work.drawData.callTiles[2].tmemHashOrID, 5U);
}

// The TLUT load covers 16 entries (lrs 15 << 2 in quarter units) at TMEM word 256. TMEM is zeroed
// first, so any non-zero byte in 2048 to 4095 proves the replay wrote it. Both calls name load 0,
// yet loadCursor ends at 1, so the load is replayed once.
TEST(FullSync, LoadsAreReplayedOncePerFrame) {
    Frame f;
    Workload& work = f.work();
    work.addFramebufferPair(kColour, 0, 2, 320, 0);
    FramebufferPair& pair = work.fbPairs[0];
    pair.changeProjection(0, Projection::Type::Rectangle);
    // A 16-entry palette load from RAM: the replay writes it into the upper half of TMEM.
    for (uint32_t i = 0; i < 32; ++i) {
        f.ram[0x20000 + i] = uint8_t(i + 1);
    }
    LoadOperation load;
    load.type = LoadOperation::Type::TLUT;
    load.tile.tmem = 256;
    load.tile.lrs = 15 << 2;
    load.texture = LoadTexture{0x20000, 0, 2, 1};
    work.drawData.loadOperations = {load};
    GameCall call;
    call.callDesc.loadIndex = 0;
    call.callDesc.loadCount = 1;
    pair.addGameCall(call);
    pair.addGameCall(call);
    std::memset(f.state.rdp->TMEM, 0, sizeof(f.state.rdp->TMEM));
    uint32_t loadCursor = 0, tileCursor = 0;
    f.state.fullSyncFramebufferPairTiles(work, pair, loadCursor, tileCursor);
    EXPECT_EQ(loadCursor, 1U);
    uint32_t written = 0;
    for (uint32_t i = 2048; i < 4096; ++i) {
        written += f.state.rdp->TMEM[i] != 0 ? 1 : 0;
    }
    EXPECT_GT(written, 0U);
    EXPECT_EQ(f.state.rdp->loadOperations[256].type, LoadOperation::Type::TLUT);
}

// A 320x240 16-bit NTSC picture at `address`.
VI screenAt(uint32_t address) {
    // The VI reports the image at origin - 640, which is why fbAddress below equals the address
    // passed in.
    VI vi;
    vi.status = 0x3002;
    vi.width = 320;
    vi.origin = address + 640; // the VI starts one line in
    vi.hStart = (0x6CU << 16) | 0x2ECU;
    vi.vStart = (0x25U << 16) | 0x1FFU;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

// In present-early mode VI updates only extend the history. At the frame end the present address
// is the drawn image shown by the latest VI (kOtherColour), and exactly one present is queued
// carrying that candidate, the workload id and that VI.
TEST(FullSync, PresentEarlyQueuesOnePresentForTheLastShownPair) {
    Frame f;
    f.enhancement.presentationMode = EnhancementConfiguration::PresentationMode::PresentEarly;
    const VI first = screenAt(kColour), second = screenAt(kOtherColour);
    ASSERT_TRUE(first.visible());
    ASSERT_EQ(first.fbAddress(), kColour);
    ASSERT_EQ(first.fbSize().x, 320U);
    // VI updates keep the history but queue no present.
    f.state.updateScreen(first, false);
    f.state.updateScreen(second, false);
    f.state.updateScreen(second, false);
    EXPECT_EQ(f.state.presentId, 0U);
    EXPECT_EQ(f.state.viHistory.top().vi, second);

    // The frame draws into both images; both are shown by a VI of the history.
    f.runList(join(join({setOtherMode(0, 0), setCombine(0xFFFFFF, 0xFFFFFFFF)}, rectangle(1024)),
                   join({setColorImage(0, 2, 320, kOtherColour)}, rectangle(1024))));
    Workload& work = f.handedOver();
    ASSERT_EQ(work.fbPairCount, 2U);
    EXPECT_TRUE(work.presentAddressFound);
    EXPECT_EQ(work.presentAddress, kOtherColour);
    EXPECT_EQ(f.state.presentId, 1U);
    const Present& present = f.presents.presents[f.presents.previousWriteCursor()];
    ASSERT_EQ(present.presentCandidates.size(), 1U);
    EXPECT_EQ(present.presentCandidates[0], kOtherColour);
    EXPECT_EQ(present.workloadId, work.workloadId);
    EXPECT_EQ(present.vi, second);

    // Without present-early the frame end queues nothing.
    Frame g;
    // Outside present-early this VI update itself queues a present, so presentId is sampled after
    // it, and the frame end must add none.
    g.state.updateScreen(first, false);
    const uint64_t before = g.state.presentId;
    g.runList(join({setOtherMode(0, 0), setCombine(0xFFFFFF, 0xFFFFFFFF)}, rectangle(1024)));
    EXPECT_FALSE(g.handedOver().presentAddressFound);
    EXPECT_EQ(g.state.presentId, before);
}

// A present is queued only when the VI or the shown RAM changes. The RAM copy holds the full 320 *
// 240 * 2 = 153600 bytes, and an invisible VI that differs still counts as a change.
TEST(ScreenUpdate, QueuesPresentsOnlyForChanges) {
    Frame f;
    const VI vi = screenAt(kColour);
    f.state.updateScreen(vi, false); // changed: queued
    EXPECT_EQ(f.state.presentId, 1U);
    f.state.updateScreen(vi, false); // nothing changed
    EXPECT_EQ(f.state.presentId, 1U);
    f.ram[kColour + 8] ^= 0xFF; // the CPU drew into the screen
    f.state.updateScreen(vi, false);
    EXPECT_EQ(f.state.presentId, 2U);
    const Present& present = f.presents.presents[f.presents.previousWriteCursor()];
    EXPECT_EQ(present.ramFramebuffer.size(), 320U * 240U * 2U);
    EXPECT_EQ(present.ramFramebuffer[8], f.ram[kColour + 8]);

    VI hidden = vi;
    hidden.hStart = 0;
    f.state.updateScreen(hidden, false); // invisible and changed: queued
    EXPECT_EQ(f.state.presentId, 3U);
}

TEST(ScreenUpdate, TheRAMCopyStaysInsideTheImage) {
    Frame f;
    // A picture starting 1,000 bytes before the end of RAM: the rest reads as zero.
    const uint32_t address = State::kRDRAMSize - 1000;
    std::memset(f.ram.data() + address, 0xAB, 1000);
    f.state.updateScreen(screenAt(address), false);
    const Present& present = f.presents.presents[f.presents.previousWriteCursor()];
    ASSERT_EQ(present.ramFramebuffer.size(), 320U * 240U * 2U);
    EXPECT_EQ(present.ramFramebuffer[999], 0xAB);
    EXPECT_EQ(present.ramFramebuffer[1000], 0);
    EXPECT_EQ(present.ramFramebuffer.back(), 0);

    VI beyond = screenAt(0);
    // Even an origin far beyond RAM yields a full-size, zero-filled copy rather than a shorter
    // one.
    beyond.origin = 0x7FFFFFF0; // far past the image
    f.state.updateScreen(beyond, false);
    const Present& far = f.presents.presents[f.presents.previousWriteCursor()];
    EXPECT_EQ(far.ramFramebuffer.size(), 320U * 240U * 2U);
}

TEST(FullSync, ExtendedOpcodeOutlivesTheFrameAndSettingsReturnToDefaults) {
    Frame f;
    std::vector<uint8_t> live(State::kRDRAMSize, 0);
    f.state.setLiveRDRAM(live.data());
    // The list runs two extended control commands. The settings that follow are made before the
    // second list, so that list's workload carries them, and its full sync returns the state to
    // the default values checked below. The test also expects extendedOpcode to keep 0x64 and MI
    // interrupt bit 0x20 to be raised.
    f.runList({dl::extended::control(0xE0, 1, 0x64), dl::extended::control(0xE0, 0, 0x14000)});
    f.state.setRenderToRAM(0);
    f.state.setRefreshRate(20);
    f.state.setTexcoordWrapPoint(-4, 6);
    f.state.setDitherNoiseStrength(0.25f);
    f.runList({setOtherMode(0, 0), setCombine(0xFFFFFF, 0xFFFFFFFF)});
    EXPECT_EQ(f.interpreter.extendedOpcode, 0x64);
    EXPECT_EQ(f.state.extended.renderToRAM, 0xFF);
    EXPECT_EQ(f.state.extended.refreshRate, 0xFFFF);
    EXPECT_EQ(f.state.extended.texcoordWrapPoint[0], 8092.0f);
    EXPECT_EQ(f.state.extended.ditherNoiseStrength, 1.0f);
    EXPECT_EQ(f.miIntr & 0x20U, 0x20U);
    // The frame the settings were made in carries them.
    EXPECT_EQ(f.handedOver().gameRate, 20U);
    EXPECT_EQ(f.handedOver().texcoordWrapSize[0], -1.0f);
    EXPECT_EQ(f.handedOver().ditherNoiseStrength, 0.25f);
    // The write of extended operation 0 reached live RAM as well as the task's copy.
    uint32_t copyWord = 0, liveWord = 0;
    std::memcpy(&copyWord, f.ram.data() + 0x14000, 4);
    std::memcpy(&liveWord, live.data() + 0x14000, 4);
    EXPECT_EQ(copyWord, 1U);
    EXPECT_EQ(liveWord, 1U);
}

// The draw being recorded when a frame ends refers to that frame's loads and tiles; the next frame
// records them afresh into its own workload.
TEST(FullSync, TheNextFrameRecordsItsOwnLoadsAndTiles) {
    // Runs the same task twice. Each call's tile and load ranges must fit inside its own
    // workload's tables, and the second frame must reproduce the first frame's counts and per-call
    // index words exactly.
    Frame f;
    std::vector<std::vector<uint32_t>> callWords[2];
    size_t tileCounts[2] = {}, loadCounts[2] = {};
    for (int frame = 0; frame < 2; ++frame) {
        zentro_test::task::writeTask(f, 0xFF8040FF, true);
        f.run(zentro_test::task::kList);
        Workload& work = f.handedOver();
        tileCounts[frame] = work.drawData.callTiles.size();
        loadCounts[frame] = work.drawData.loadOperations.size();
        for (GameCall* call : f.calls(work)) {
            const DrawCall& d = call->callDesc;
            callWords[frame].push_back({d.tileCount, d.tileCount > 0 ? d.tileIndex : 0, d.loadIndex, d.loadCount});
            EXPECT_LE(d.tileIndex + d.tileCount, tileCounts[frame]);
            EXPECT_LE(d.loadIndex + d.loadCount, loadCounts[frame]);
        }
    }
    EXPECT_EQ(tileCounts[1], tileCounts[0]);
    EXPECT_EQ(loadCounts[1], loadCounts[0]);
    EXPECT_EQ(callWords[1], callWords[0]);
}

// After one list the pair's reason is AllDisplayListsProcessed, the handed-over workload has id 1,
// and the write cursor moves one slot on, modulo kSlotCount. The new current workload starts with
// no pairs at frame index 0.
TEST(FullSync, HandsOverAndBeginsTheNextWorkload) {
    Frame f;
    f.runList(join({setOtherMode(0, 0), setCombine(0xFFFFFF, 0xFFFFFFFF)}, rectangle(1024)));
    const uint32_t written = f.state.lastFullSyncWorkload;
    EXPECT_EQ(f.queue.workloads[written].fbPairs[0].submissionReason, FramebufferPair::FlushReason::AllDisplayListsProcessed);
    EXPECT_EQ(f.queue.workloads[written].workloadId, 1U);
    EXPECT_EQ(f.queue.getWriteCursor(), (written + 1) % WorkloadQueue::kSlotCount);
    EXPECT_EQ(f.work().fbPairCount, 0U);
    EXPECT_EQ(f.work().frameIndex, 0U);
    EXPECT_EQ(f.state.workloadCounter, 1U);
    // The render side gets one description per call and the index bases follow the triangles.
    const Workload& done = f.queue.workloads[written];
    EXPECT_EQ(done.drawData.renderParams.size(), 1U);
    EXPECT_EQ(done.drawData.rdpParams.size(), 1U);
    // One render and one RDP parameter entry are made per call, and the render flags are copied
    // from the call's shader description.
    EXPECT_EQ(done.drawData.renderParams[0].flags, done.fbPairs[0].projections[0].gameCalls[0].shaderDesc.flags);
}

} // namespace
