// The whole game's synthetic data set, its one small level: the blocks on the cartridge, the
// game data header that lists them, the object classes (descriptors of the game's data whose
// slots name the game's own routines), the class registry's and property table's entries, and
// the game's data the level change, the level start and the level's frames read.
#include "quorix_test/whole_game_level.h"

#include <bit>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "mivora/rdram.h"
#include "quorix_game/actors.h"
#include "quorix_game/camera.h"
#include "quorix_game/collectibles.h"
#include "quorix_game/data.h"
#include "quorix_game/effects.h"
#include "quorix_game/frame.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/levels.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/paint.h"
#include "quorix_game/player.h"
#include "quorix_game/physics.h"
#include "quorix_game/props.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/viewport.h"
#include "quorix_game/world.h"
#include "quorix_test/game_bodies.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_graphics.h"
#include "quorix_test/grab_beam.h"
#include "quorix_test/game_player.h"
#include "quorix_test/game_streams.h"
#include "quorix_test/level_flow_data.h"
#include "quorix_test/whole_game_hud.h"
#include "quorix_test/whole_game_routines.h"
#include "quorix_test/whole_game_text.h"
#include "quorix_test/whole_game_textures.h"
#include "quorix_test/whole_game_title_scene.h"
#include "quorix_test/timeline_stream.h"

namespace quorix_test {
namespace {
namespace qg = quorix::game;
namespace f = qg::function_address;
using Slot = std::pair<uint32_t, uint32_t>;  // class slot offset, game function

// The class descriptors of the data set, in a stretch of the game's data no other record uses.
constexpr uint32_t kClassArea = 0x800A7000, kClassStride = 0xC0;
constexpr uint32_t kDescriptorBytes = 0xB0;  // up to the last slot the code calls
enum ClassIndex : uint32_t {
    kAnyObject, kAnyBody, kPlain, kMarker, kFloor, kCrate, kSwitch, kToken,
    kPlayerClass, kPart, kAnchor, kModel, kTipBody, kCopy, kBubble, kHandlerTable,
    kTitleSceneTimeline,  // the timeline definitions' writer holds this place
    kMorph, kPost, kBeacon, kMessageSign
};
constexpr uint32_t class_at(ClassIndex index) { return kClassArea + kClassStride * index; }

// The class ids of the data set's own classes (the game's ids name the rest).
constexpr int32_t kPlainClassId = 44;
// The player and its parts.
constexpr int32_t kPlayerClassId = 20, kPartClassId = 30, kModelClassId = 31, kAnchorClassId = 32, kTipClassId = 34,
                  kCopyClassId = 35, kMorphClassId = 36;

// The property descriptors the level's records use, by index in the game's table.
constexpr uint16_t kPropertyDefaultMarker = 40, kPropertyTokenNumber = 41, kPropertyTokenKind = 42, kPropertyMass = 43,
                   kPropertyInertia = 44, kPropertySphere = 45, kPropertyPoint = 46,
                   kPropertyExactPoint = 47, kPropertyLocalPosition = 48;

// The common block's object the level start takes out of the level.
constexpr uint32_t kRemovedObjectId = qg::level_start::kRemovedObjectId;
// Template ids of the world's fixed and animation slots. The common block holds the templates of
// the tokens' four kinds (fixed slots 11 to 14, the world's token models); no object carries the
// other ids, so those slots stay empty.
constexpr uint32_t kFixedTemplateIds = 300, kAnimationTemplateIds = 330;
constexpr uint32_t kTokenTemplateSlot = (qg::kWorldTokenModels - qg::GameWorld::kFixedObjects) / 4;

// The floor slab's half thickness; the crate's mass.
constexpr float kFloorDepth = 0.5f, kCrateMass = 1.0f;
// The model flags of a body part whose vertices the player's morphs change: the builder keeps
// their positions, colours and coordinates in the part's vertex data.
constexpr int16_t kKeepVertexData = 0x7;

// The music library's master volume scale (f32): the level change sets the master volume to a
// fraction of it. The effects' master volume scale (f32): a screen fade sets the effects' master
// volume to a fraction of it.
constexpr uint32_t kMasterVolumeScale = 0x8001D814, kEffectVolumeScale = 0x8001D810;

// The SDK perspective routine's two compiled copies keep their constants (degrees to radians,
// the normalisation threshold and numerator, 2^31) in their own data; the fixed-point matrix
// conversion its factor.
constexpr uint32_t kSdkPerspectiveFloat = 0x800007D0, kSdkPerspectiveFixed = 0x800007F0;
constexpr uint32_t kFixedMatrixFactor = 0x8001BA74;
// The frustum test's no-limit distance, fade band, fade inside and outside the band, then the
// segment test's miss result and least first hit (f32 each).
constexpr uint32_t kFrustumConstants = 0x8001AE74;
// The contact sounds: the table of effect ids by material (ten), followed by the loudness and
// pitch polynomials; and the constants from the same-pitch tolerance to the new emitter's near
// distance (f32 and f64 in the order the contact pass names them).
constexpr uint32_t kContactSoundTable = 0x800AF404, kContactSoundKinds = 10;
constexpr uint32_t kContactSoundConstants = 0x8001D818;
// The fixed-point matrix conversion's factors: rotation by scale into display units, translation
// and its second factor, rotation alone (f32 each).
constexpr uint32_t kFixedRotationFactor = 0x8001BA5C, kFixedTranslationFactor = 0x8001BA60,
                   kFixedTranslationFactor2 = 0x8001BA64, kFixedRotationOnlyFactor = 0x8001BA70;
// The shadows' ground probe: its rise above a body's lowest point, the least normal z of a
// walkable face, the bound of the hit fraction (f64) and the fraction used above it; the pair
// shadow's squared distance limit, least separation, centre scale, length factor and margin (f32
// each but the bound).
constexpr uint32_t kShadowBodyProbeRise = 0x8001D1A0, kShadowWalkableNormalZ = 0x8001D1A8,
                   kShadowFractionBound = 0x8001D1B0, kShadowFractionAbove = 0x8001D1B8, kPairShadowLimit = 0x8001D1E8,
                   kPairShadowSeparation = 0x8001D1EC, kPairShadowFactors = 0x8001D1F0;
// The drop shadows: a point's ground probe rise, the distance limit of a shadow record's probe,
// the least scale and the flat shadow's diagonal; the five shadow draws' squared distance limits
// and model scales (from a record, flat, turned, kept, the pair's); the fade's polynomial.
constexpr uint32_t kShadowPointProbeRise = 0x8001D1A4, kShadowRecordDistanceLimit = 0x8001D1BC,
                   kShadowMinimumScale = 0x8001D1C0, kShadowFlatDiagonal = 0x8001D1C4;
constexpr std::pair<uint32_t, uint32_t> kShadowDraws[5] = {
    {0x8001D1C8, 0x8001D1CC}, {0x8001D1D0, 0x8001D1D4}, {0x8001D1D8, 0x8001D1DC}, {0x8001D1E0, 0x8001D1E4},
    {kPairShadowLimit, 0x8001D1FC}};
constexpr uint32_t kShadowFade[3] = {0x800AC390, 0x800AC394, 0x800AC398};
// The sound emitters' start law: its gain within the near distance (f32).
constexpr uint32_t kStartLawNear = 0x8001D7CC;
// The sound emitters' law while they play (each tick and at a restart): its gain, the same within
// the near distance and on the slope (f32).
constexpr uint32_t kTickLawGain = 0x8001D7D4;

// Writes words of a shared bundle of the toolkit's game-data values; a word another writer of
// the set already holds keeps that writer's value (the bundles were made for fixtures of their
// own, and the set's own writers know the roles those words play here).
void put_shared_words(WholeGameImage& image, const std::vector<std::pair<uint32_t, uint32_t>>& words, std::string_view what) {
    for (const auto& [at, word] : words) {
        if (image.written(at) || image.written(at + 3)) continue;
        image.game_u32(at, word, what);
    }
}

// The same for a console-RAM planter of the shared toolkit: the bytes it writes (found as in
// from_console, on two fills), each left to a writer of the set that already holds it.
void put_shared_console(WholeGameImage& image, std::string_view what, const std::function<void(ConsoleRam&)>& planter) {
    constexpr uint8_t kFills[2] = {0xA5, 0x5A};
    ConsoleRam first, second;
    std::memset(first.rdram(), kFills[0], 0x800000);
    std::memset(second.rdram(), kFills[1], 0x800000);
    planter(first);
    planter(second);
    for (uint32_t at = kBootImageAddress; at < kBootImageAddress + kBootImageSize; at++) {
        const uint8_t a = first.byte(at), b = second.byte(at);
        if ((a == kFills[0] && b == kFills[1]) || image.written(at)) continue;
        image.game_bytes(at, {a != kFills[0] ? a : b}, what);
    }
}

// The game's state words the level's path reads that the power-on state leaves to the game's
// data: nobody under control, no player yet, a new game's health. The sound state (no song
// playing, no music scene) is the song writer's.
void level_state(WholeGameImage& image) {
    image.game_u32(qg::ActorRoster::kIndex, static_cast<uint32_t>(qg::ActorRoster::kNone), "the actor roster");
    // The words a level's teardown clears, as they are before the first level: no player, no
    // controllable actor, no actor or segmented-object list, no camera search objects.
    namespace w = qg::world_data;
    for (uint32_t word : {qg::menu_words::kPlayerObject, w::kRosterCount, w::kActorList, w::kActorListCompanion,
                          w::kSegmentedObjects, w::kCameraSearchObjects}) {
        image.game_u32(word, 0, "the level's lists before the first level");
    }
    image.game_u32(qg::progress::kHealth, 3, "the player's health");
    image.game_u32(qg::progress::kMaxHealth, 3, "the player's health");
    // The menu panel's per-frame update reads these in every game mode: the press-start page not
    // laid out yet, no controller found yet (the controller set-up's writers may hold them).
    put_shared_words(image, {{qg::menu_words::kPressStart, 0}}, "the menu's words at power-on");
    put_shared_words(image, {{qg::input::kPresenceByte & ~3u, 0}}, "the controller presence at power-on");
    // The title page times its pages in seconds of the microsecond clock.
    put_shared_words(image, {{qg::menu_data::kSecondsDivisor, std::bit_cast<uint32_t>(1000000.0f)}}, "the menu's seconds divisor");
}

// The world's contact sounds: every material the same effect (0), loudness the impact speed
// clamped to [0, 1], no pitch offset, within 100 units (full within 5), reused within a tenth
// of a second. The least impact speed is out of reach: the level's impacts start no emitter
// until the sound set gives the effect and the emitters' law. Words the sound set's own
// writers hold stay theirs.
void contact_sound_constants(WholeGameImage& image) {
    std::vector<std::pair<uint32_t, uint32_t>> words;
    const auto f32 = [&](uint32_t at, float v) { words.emplace_back(at, std::bit_cast<uint32_t>(v)); };
    const auto f64 = [&](uint32_t at, double v) {
        const auto bits = std::bit_cast<uint64_t>(v);
        words.emplace_back(at, static_cast<uint32_t>(bits >> 32));
        words.emplace_back(at + 4, static_cast<uint32_t>(bits));
    };
    for (uint32_t i = 0; i < kContactSoundKinds; i++) words.emplace_back(kContactSoundTable + 4 * i, 0);
    const float loudness[5] = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f};  // c0, c1, c2, lower and upper clamp
    for (uint32_t i = 0; i < 5; i++) f32(kContactSoundTable + 4 * kContactSoundKinds + 4 * i, loudness[i]);
    for (uint32_t i = 0; i < 3; i++) f32(kContactSoundTable + 4 * kContactSoundKinds + 20 + 4 * i, 0.0f);  // pitch
    f32(kContactSoundConstants, 0.5f);         // the same pitch within half a semitone
    f32(kContactSoundConstants + 4, 1e30f);    // the least impact speed
    f32(kContactSoundConstants + 8, 100.0f);   // far
    f32(kContactSoundConstants + 12, 5.0f);    // near
    f64(kContactSoundConstants + 16, 64.0);    // pan D1, D2, D3
    f64(kContactSoundConstants + 24, 64.0);
    f64(kContactSoundConstants + 32, 1.0);
    f32(kContactSoundConstants + 40, 127.0f);  // volume slope and divisor
    f32(kContactSoundConstants + 44, 95.0f);
    f64(kContactSoundConstants + 48, 95.0);    // pan divisor
    f32(kContactSoundConstants + 56, 127.0f);  // volume within the near distance
    f32(kContactSoundConstants + 60, 1.0f);    // mass numerator of the pitch ratio
    f64(kContactSoundConstants + 64, 0.5);     // pitch ratio bounds and the values beyond them
    f64(kContactSoundConstants + 72, 2.0);
    f32(kContactSoundConstants + 80, 0.5f);
    f32(kContactSoundConstants + 84, 2.0f);
    f32(kContactSoundConstants + 88, 0.1f);    // reuse window
    f32(kContactSoundConstants + 92, 100.0f);  // a new emitter's far and near distance
    f32(kContactSoundConstants + 96, 5.0f);
    put_shared_words(image, words, "the contact sounds' constants");
}

// The game's constants the level change, start and frames read.
void level_constants(WholeGameImage& image) {
    image.game_f32(qg::rumble_data::kStopPeriod, 0.5f, "the rumble's stop period");
    image.game_f32(qg::frame_data::kArrayUpdateMinStep, 0.001f, "the update passes' least step");
    image.game_f32(qg::frame_data::kUpdateMinStep, 0.001f, "the update passes' least step");
    image.game_f32(qg::level_change::kMasterVolume, 1.0f, "the level's master volume");
    image.game_f32(kMasterVolumeScale, 32767.0f, "the music library's master volume scale");
    // Full effects at a whole fraction: the library's own start value of the effects' master volume.
    image.game_f32(kEffectVolumeScale, 32767.0f, "the effects' master volume scale");
    // The draw distance the base constructor gives every object it builds (any scene's objects,
    // the menu's included, go through it).
    if (!image.written(qg::object_data::kInitialRenderDistance)) {
        image.game_f32(qg::object_data::kInitialRenderDistance, 1000.0f, "the objects' first draw distance");
    }
    put_shared_console(image, "the world's constants", [](ConsoleRam& ram) { game_data::plant_all(ram); });
    put_shared_words(image, level_flow_words(), "the level flow's constants");
    put_shared_console(image, "the body motion constants", [](ConsoleRam& ram) { plant_body_motion(ram); });
    // A body's motion through a face meets the face itself (no offset).
    image.game_f32(qg::pair_data::kMotionOffsetAdjustment, 0.0f, "the contact tests' constants");
    // The body state's size and mass threshold: the level's bodies are classed by their modes.
    image.game_f32(qg::body_data::kClassifyThreshold, 100.0f, "the body state's thresholds");
    image.game_f32(qg::body_data::kServiceClassifyThreshold, 100.0f, "the body state's thresholds");
    // A switch latches for a second and plays its linked timelines forwards.
    image.game_f32(qg::switch_data::kLatchTime, 1.0f, "the switches' defaults");
    image.game_f32(qg::switch_data::kRate, 1.0f, "the switches' defaults");
}

// What a level with its player reads in its frames: the object draw's constants (no entry
// marker, the fade's scale and bound, a unit scale numerator, the strips' least width and
// scale), the fixed-point matrix factors, the camera's lead goals and spring, the camera-height
// approach, the sphere bodies' lever correction, the shadows' ground probe and the pair shadow's
// distance limit, and the emitters' gains. Words the set's other writers hold stay theirs.
void play_constants(WholeGameImage& image) {
    namespace dd = qg::draw_data;
    namespace cd = qg::camera_data;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    const auto f32 = [&](uint32_t at, float v) { words.emplace_back(at, std::bit_cast<uint32_t>(v)); };
    const auto f64 = [&](uint32_t at, double v) {
        const auto bits = std::bit_cast<uint64_t>(v);
        words.emplace_back(at, static_cast<uint32_t>(bits >> 32));
        words.emplace_back(at + 4, static_cast<uint32_t>(bits));
    };
    f32(dd::kEntryMarker, -1.0f);
    f32(dd::kFadeScale, 255.0f);
    f32(dd::kFadeUnsignedBound, 2147483648.0f);
    f32(dd::kScaleNumerator, 1.0f);
    f64(dd::kStripMinWidth, 1e-6);
    f32(dd::kStripScale, 1.0f);
    // A part's rotation is scaled by its draw's scale, which already holds the model block's
    // divisor (hundredths to a unit), so its fixed-point factor is the plain 16.16 one.
    f32(kFixedRotationFactor, 65536.0f);
    f32(kFixedTranslationFactor, 4.0f);
    f32(kFixedTranslationFactor2, 16384.0f);
    f32(kFixedRotationOnlyFactor, 65536.0f);
    // The lead goals: from standing to 10 units a second, at full scale; the lead's spring settles
    // within a few frames.
    for (const cd::LeadConstants& lead : {cd::kTickLead, cd::kFollowLead}) {
        f32(lead.minimum, 0.0f);
        f32(lead.maximum, 10.0f);
        f32(lead.scale, 1.0f);
    }
    const float spring[3] = {1.0f, 0.8f, 0.8f};
    for (uint32_t i = 0; i < 3; i++) f32(cd::kLeadSpring[i], spring[i]);
    f32(qg::actor_data::kHeightSpeed, 4.0f);
    f32(qg::actor_data::kHeightEndSpeed, 1.0f);
    f32(qg::actor_data::kHeightTime, 0.25f);
    f32(qg::body_data::kSphereLeverThreshold, 1.0f);
    f32(qg::body_data::kSphereLeverLength, 1.0f);
    f32(kShadowBodyProbeRise, 0.1f);
    f32(kShadowWalkableNormalZ, 0.5f);
    f64(kShadowFractionBound, 1.0);
    f32(kShadowFractionAbove, 1.0f);
    f32(kPairShadowLimit, 1e6f);
    f32(kPairShadowSeparation, 0.1f);
    for (uint32_t i = 0; i < 3; i++) f32(kPairShadowFactors + 4 * i, i == 0 ? 0.5f : 1.0f);
    f32(kStartLawNear, 1.0f);
    // A playing emitter the listener stands at (the player's own movement loop) keeps full volume.
    f32(kTickLawGain, 1.0f);
    put_shared_words(image, words, "the level's play constants");
}

// What the standard draw reads once the camera sees the level's bodies: their models at their
// own scale; a body's drop shadow (drawn below a moving body) at its extent's height, full
// strength whatever its size.
void drawn_body_constants(WholeGameImage& image) {
    namespace dd = qg::draw_data;
    constexpr const char* kWhat = "the standard draw's constants";
    image.game_f32(dd::kStandardScale, 1.0f, kWhat);
    image.game_f32(dd::kSecondaryHeightScale, 1.0f, kWhat);
    image.game_f32(dd::kSecondaryC0, 1.0f, kWhat);
    image.game_f32(dd::kSecondaryC1, 0.0f, kWhat);
    image.game_f32(dd::kSecondaryC2, 0.0f, kWhat);
    image.game_f32(dd::kSecondaryLow, 0.0f, kWhat);
    image.game_f32(dd::kSecondaryHigh, 1.0f, kWhat);
}

// What the drop shadows of the level's drawn objects read (the token's among them): a point's
// ground probe starts a unit above it; a shadow at least a quarter of its size, laid flat at full
// scale, at any distance, at full strength. Words the set's other writers hold stay theirs.
void drawn_shadow_constants(WholeGameImage& image) {
    std::vector<std::pair<uint32_t, uint32_t>> words;
    const auto f32 = [&](uint32_t at, float v) { words.emplace_back(at, std::bit_cast<uint32_t>(v)); };
    f32(kShadowPointProbeRise, 1.0f);
    f32(kShadowRecordDistanceLimit, 1e6f);
    f32(kShadowMinimumScale, 0.25f);
    f32(kShadowFlatDiagonal, 1.0f);
    for (const auto& [limit, scale] : kShadowDraws) {
        f32(limit, 1e6f);
        f32(scale, 1.0f);
    }
    for (uint32_t at : kShadowFade) f32(at, at == kShadowFade[0] ? 1.0f : 0.0f);
    put_shared_words(image, words, "the drop shadows' constants");
}

// The viewport every frame's list loads, which the renderer reads once a frame projects the
// level's vertices: the whole 320 x 240 frame, depth over the full range (half the maximum
// depth scale and offset).
void scene_viewport(WholeGameImage& image) {
    constexpr int16_t kHalfWidth = 160 * 4, kHalfHeight = 120 * 4, kHalfDepth = 0x3FF / 2;
    // The scale and the translation hold the same halves: the frame's centre and half extents.
    std::vector<uint8_t> bytes;
    for (int16_t v : {kHalfWidth, kHalfHeight, kHalfDepth, int16_t{0}, kHalfWidth, kHalfHeight, kHalfDepth, int16_t{0}}) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    static_assert(qg::viewport::kTranslation == 8 && qg::viewport::kSize == 16);
    image.game_bytes(qg::viewport::kAddress, bytes, "the frame's viewport");
}

// What the camera reads once the player holds control. The level change hands control to the
// player, whose control notice puts the orbit camera's request (the behaviour embedded in the
// camera record) above the free camera's; from then on the camera tick asks the player for its
// view settings each frame and runs the orbit camera, which keeps the eye on a circle around the
// player at a zoom row's distance and height, looking at it.
// - The orbit camera's preset row names its activation, its release and its per-frame slot.
// - A body's view settings: the target point centred on the screen (no vertical screen offset)
//   and three zoom rows (the orbit camera starts on the middle one, kCameraStartDistance away,
//   kCameraStartHeight up).
// - The orbit camera's search: three sight probes from just above the target, a candidate seen
//   when no blocker stops a probe short of it, headings snapped to eighths of a turn, half a
//   second of grace for a blocked view, a lead for targets faster than 4 units a second.
// - The camera update's smoothing (a damped spring settling within a second), the keep-in-view
//   slack and the clearance sweep and push-out of the near plane.
void player_camera(WholeGameImage& image) {
    namespace od = qg::orbit_data;
    namespace cd = qg::camera_data;
    namespace CH = qg::CameraHandler;
    constexpr float kTurn = 6.2831853f, kEighth = kTurn / 8.0f;
    constexpr const char* kRow = "the orbit camera's preset row";
    image.unwrite(qg::CameraBehaviour::kOrbitRow, 20);
    image.game_zero(qg::CameraBehaviour::kOrbitRow, 20, kRow);
    image.game_u32(qg::CameraBehaviour::kOrbitRow + CH::kBecameHead, f::func_8003699C, kRow);
    image.game_u32(qg::CameraBehaviour::kOrbitRow + CH::kStoppedBeingHead, f::func_80036AEC, kRow);
    image.game_u32(qg::CameraBehaviour::kOrbitRow + qg::CameraMotion::kPresetTick, f::func_80037844, kRow);

    constexpr const char* kSettings = "a body's view settings";
    image.game_f32(qg::body_data::kPlacementFactor, 0.0f, kSettings);
    const float zoom[3][4] = {{8.0f, 3.0f, 0.0f, 0.0f},
                              {kCameraStartDistance, kCameraStartHeight, 0.0f, 0.0f},
                              {20.0f, 8.0f, 0.0f, 0.0f}};
    for (uint32_t row = 0; row < 3; row++) {
        for (uint32_t k = 0; k < 4; k++) {
            image.game_f32(qg::body_data::kPlacementTemplate + qg::OrbitFlags::kZoomRowSize * row + 4 * k, zoom[row][k], kSettings);
        }
    }

    constexpr const char* kSearch = "the orbit camera's search";
    const auto f32 = [&](uint32_t at, float v) { image.game_f32(at, v, kSearch); };
    const auto f64 = [&](uint32_t at, double v) {
        const auto bits = std::bit_cast<uint64_t>(v);
        image.game_u32(at, static_cast<uint32_t>(bits >> 32), kSearch);
        image.game_u32(at + 4, static_cast<uint32_t>(bits), kSearch);
    };
    const float probes[od::kProbeCount][2] = {{0.0f, 0.5f}, {0.3f, 1.0f}, {0.6f, 1.5f}};
    for (uint32_t i = 0; i < od::kProbeCount; i++) {
        f32(od::kProbeTable + od::kProbeSize * i, probes[i][0]);
        f32(od::kProbeTable + od::kProbeSize * i + 4, probes[i][1]);
    }
    for (const od::ProbeSet& set : {od::kFirstProbes, od::kLeadProbes, od::kRelocateProbes, od::kSweepProbes,
                                    od::kValidityProbes, od::kCandidateProbes}) {
        f32(set.heading_offset, 0.0f);
        f32(set.threshold, 0.95f);
    }
    // Rounded to the nearest eighth of a turn. The button snap's step is the right turn's step.
    for (const od::SnapConstants& snap : {od::kSweepSnap, od::kButtonSnap, od::kActivationSnap}) {
        f32(snap.divisor, kEighth);
        f64(snap.non_negative, 0.5);
        f64(snap.negative, -0.5);
        if (snap.multiplier != od::kRightStep) f32(snap.multiplier, kEighth);
    }
    f32(od::kRightStep, kEighth);
    f32(od::kLeftStep, -kEighth);
    f32(od::kSweepStep, kEighth);
    f32(od::kRelocationDone, 0.1f);
    f32(od::kLeadSpeed, 4.0f);
    f32(od::kLeadVelocityFactor, 0.5f);
    f32(od::kLeadPositionFactor, 1.0f);
    f32(od::kGraceTime, 0.5f);
    f32(od::kSweepFromDefaultSpeed, 4.0f);
    f32(od::kActivationPushScale, 1.0f);
    // The camera update's spring: stiffness, damping, and a word the update does not read.
    const float spring[3] = {25.0f, -10.0f, 0.0f};
    for (uint32_t i = 0; i < 3; i++) f32(od::kUpdateWeights[i], spring[i]);

    constexpr const char* kUpdate = "the camera update's smoothing";
    const auto u32f = [&](uint32_t at, float v) { image.game_f32(at, v, kUpdate); };
    u32f(cd::kKeepInViewSlack, 0.3f);
    u32f(cd::kKeepInViewLimit, 1.2f);
    u32f(cd::kFastTurn, 2.0f);
    u32f(cd::kOppositeTurn, 1.5f);
    for (uint32_t at : {cd::kHeadingShiftUp, cd::kHeadingShiftDown, cd::kYawShiftUp, cd::kYawShiftDown}) u32f(at, kTurn);
    u32f(cd::kAngleStep, 1.0f);
    u32f(cd::kMinimumDivisor, 1.0f);
    u32f(cd::kPitchStep, 1.0f);
    u32f(cd::kDistanceStep, 10.0f);
    u32f(cd::kClearCorrection, 0.01f);
    u32f(cd::kClearMargin, 0.0f);
    u32f(cd::kNearGoal, 0.1f);
    // The lead goals of the view settings, of the plain lead routine and of the immediate set-up,
    // as the tick's: from standing to 10 units a second, at full scale.
    for (const cd::LeadConstants& lead : {cd::kSettingsLead, cd::kPlainLead, cd::kImmediateLead}) {
        u32f(lead.minimum, 0.0f);
        u32f(lead.heading_offset, 0.0f);
        u32f(lead.maximum, 10.0f);
        u32f(lead.scale, 1.0f);
    }
    // The support routines: a look-at line shorter than a thousandth has no direction, and its
    // angular rates are taken at a length of at least a tenth; a placement weighs fully; the
    // spring keeps its value and rate; the weight blend renews at once from a base of one,
    // never a cut.
    u32f(cd::kReaimMinimumLength, 1e-3f);
    u32f(cd::kReaimLengthFloor, 0.1f);
    u32f(cd::kTermsMinimumLength, 1e-3f);
    u32f(cd::kTermsLengthFloor, 0.1f);
    u32f(cd::kPlacedWeight, 1.0f);
    u32f(cd::kSpringDecay, 1.0f);
    u32f(cd::kBlendRate, 1.0f);
    u32f(cd::kBlendBase, 1.0f);
    u32f(cd::kBlendCutBelow, 0.0f);

    constexpr const char* kClearance = "the camera's clearance";
    const auto cf32 = [&](uint32_t at, float v) { image.game_f32(at, v, kClearance); };
    const auto cf64 = [&](uint32_t at, double v) {
        const auto bits = std::bit_cast<uint64_t>(v);
        image.game_u32(at, static_cast<uint32_t>(bits >> 32), kClearance);
        image.game_u32(at + 4, static_cast<uint32_t>(bits), kClearance);
    };
    // The near plane's centre is swept (the eye's scale 1, the middle half way); a contact's
    // plane adds no margin; a correction under a thousandth leaves the eye; pushes and motion
    // are kept whole, the surviving motion at its own speed.
    cf32(cd::kClearanceEyeScale, 1.0f);
    cf32(cd::kClearanceMidScale, 0.5f);
    cf32(cd::kVisiblePlaneMargin, 0.0f);
    cf32(cd::kNoCorrection, 1e-3f);
    cf32(cd::kPushKeep, 1.0f);
    cf32(cd::kMotionKeep, 1.0f);
    cf32(cd::kPushVelocityScale, 1.0f);
    // Per rate: none below a thousandth, the ratio taken up to 1, full weight above it.
    for (const cd::PushWeight& w : {cd::kYawWeight, cd::kPitchWeight, cd::kDistanceWeight}) {
        cf32(w.minimum_rate, 1e-3f);
        cf64(w.ratio_limit, 1.0);
        if (w.above_limit != cd::kPushVelocityScale) cf32(w.above_limit, 1.0f);
        if (w.without_rate != cd::kPushVelocityScale) cf32(w.without_rate, 1.0f);
    }
    cf32(cd::kPushAngularLimit, 4.0f);
    cf32(cd::kPushDistanceLimit, 20.0f);
}

// What the contact rumble of the controlled actor reads while the controller is live: the
// hardest contact starts from nothing; a contact harder than a unit speed rumbles, with stronger
// patterns above 2, 4 and 8 units; and the patterns' motor-on and motor-off times, from a
// light flutter (pattern 1) to an almost steady motor (pattern 4).
void contact_rumble_constants(WholeGameImage& image) {
    namespace ad = qg::actor_data;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    const auto f32 = [&](uint32_t at, float v) { words.emplace_back(at, std::bit_cast<uint32_t>(v)); };
    f32(ad::kImpulseStart, 0.0f);
    f32(ad::kRumbleThreshold, 1.0f);
    f32(ad::kPattern2Above, 2.0f);
    f32(ad::kPattern3Above, 4.0f);
    f32(ad::kPattern4Above, 8.0f);
    namespace rp = qg::RumblePattern;
    // Pattern 0 is no caller's; it gets pattern 1's times.
    constexpr float kTimes[rp::kLast + 1][2] = {{0.02f, 0.08f}, {0.02f, 0.08f}, {0.04f, 0.06f}, {0.06f, 0.04f}, {0.09f, 0.01f}};
    for (uint32_t i = 0; i <= static_cast<uint32_t>(rp::kLast); i++) {
        f32(rp::kTable + rp::kSize * i + rp::kOnTime, kTimes[i][0]);
        f32(rp::kTable + rp::kSize * i + rp::kOffTime, kTimes[i][1]);
    }
    put_shared_words(image, words, "the contact rumble's constants");
}

// What drawing a frame of a level reads: the projection's and the light's scales, the SDK
// perspective's constants (its two compiled copies), the fixed-point matrix factor, the light
// colours and direction, and the list of material instances rebuilt each frame (empty).
void scene_constants(WholeGameImage& image) {
    namespace cd = qg::camera_data;
    constexpr const char* kView = "the scene's projection and light";
    image.game_f32(cd::kDepthScale, 1.0f, kView);
    image.game_f32(cd::kFovDegrees, 57.29578f, kView);
    image.game_f32(cd::kPerspectiveScale, 1.0f, kView);
    image.game_f32(cd::kLightDirectionScale, 100.0f, kView);
    const float light[3] = {0.0f, 0.0f, 1.0f};
    for (uint32_t i = 0; i < 3; i++) image.game_f32(cd::kLightDirection + 4 * i, light[i], kView);
    image.game_u32(qg::material_data::kLight1Colour, 0xFFFFFFFFu, kView);
    image.game_u32(qg::material_data::kLight2Colour, 0x404040FFu, kView);
    put_shared_console(image, "the SDK's perspective constants", [](ConsoleRam& ram) {
        for (uint32_t base : {kSdkPerspectiveFloat, kSdkPerspectiveFixed}) {
            mivora::write_f64(ram, base, 3.1415926 / 180.0);
            mivora::write_f64(ram, base + 8, 2.0);
            mivora::write_f64(ram, base + 16, 131072.0);
            mivora::write_f64(ram, base + 24, 2147483648.0);
        }
    });
    image.game_f32(kFixedMatrixFactor, 65536.0f, "the fixed-point matrix factor");
    image.game_u32(qg::texture_words::kRebuildListHead, 0, "the material instances rebuilt each frame");
    // The model builder's key of a submodel without a depth override (-1: none).
    image.game_f32(qg::model_data::kNoOverride, -1.0f, "the model builder's constants");
    // The frustum test: -1 means no render-distance limit; a fade over the last 10 units from full
    // to none, full beyond the band's reach. The segment test: a miss answers the whole length,
    // and a first hit counts from 1e-3.
    constexpr const char* kFrustum = "the frustum and segment tests' constants";
    const float frustum[6] = {-1.0f, 10.0f, 1.0f, 1.0f, 1.0f, 1e-3f};
    for (uint32_t i = 0; i < 6; i++) image.game_f32(kFrustumConstants + 4 * i, frustum[i], kFrustum);
    // A body's fluid factor as its constructor sets it: buoyancy and drag at full strength.
    image.game_f32(qg::body_data::kInitialFluidFactor, 1.0f, "the bodies' initial fluid factor");
}

void put_class(WholeGameImage& image, ClassIndex index, uint32_t parent, int32_t id, uint32_t flags, uint32_t size,
               const std::vector<Slot>& slots) {
    constexpr const char* kWhat = "the object classes";
    const uint32_t at = class_at(index);
    image.game_zero(at, kDescriptorBytes, kWhat);
    image.game_u32(at + qg::ObjectClass::kParent, parent, kWhat);
    image.game_u32(at + qg::ObjectClass::kClassId, static_cast<uint32_t>(id), kWhat);
    image.game_u32(at + qg::ObjectClass::kFlags, flags, kWhat);
    image.game_u32(at + qg::ObjectClass::kInstanceSize, size, kWhat);
    for (const auto& [offset, function] : slots) image.game_u32(at + offset, function, kWhat);
}

// The effect type a throw starts on the thrown body (the grab beam's launch): the trail segment,
// started by the generic init and run by the trail's own kill, update and draw. The set's worlds
// hold no segment model, so a segment ends at its first draw. The generic init's default lifetime
// and alpha curve (a second, fading from full), and the trail's integration base (none: motion
// as it is), the least squared speed of a leader (a tenth of a unit a second) and the squared
// distance of a hand-over (a unit). The effect types the data set's start-up zeroed stay empty
// but this one.
void throw_trail_effect(WholeGameImage& image) {
    namespace E = qg::EffectType;
    constexpr const char* kWhat = "the thrown body's trail effect";
    const uint32_t at = E::kTable + E::kSize * (qg::effect_types::kTrailSegment - 1);
    image.unwrite(at, E::kSize);
    const uint32_t slots[E::kSize / 4] = {f::func_80070B34, f::func_80072A54, f::func_80072EA4, f::func_80073020, 0};
    for (uint32_t i = 0; i < E::kSize / 4; i++) image.game_u32(at + 4 * i, slots[i], kWhat);
    constexpr uint32_t kDefaultLifetime = 0x8001CB30, kTrailBase = 0x8001CC7C, kLeaderSpeed = 0x8001CC80,
                       kHandOverDistance = 0x8001CC84;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    const auto f32 = [&](uint32_t word, float v) { words.emplace_back(word, std::bit_cast<uint32_t>(v)); };
    f32(kDefaultLifetime, 1.0f);
    const float alpha[3] = {1.0f, -1.0f, 0.0f};
    for (uint32_t i = 0; i < 3; i++) f32(qg::effect_curves::kDefaultAlpha + 4 * i, alpha[i]);
    f32(kTrailBase, 1.0f);
    f32(kLeaderSpeed, 0.01f);
    f32(kHandOverDistance, 1.0f);
    put_shared_words(image, words, kWhat);
}

// The launch-velocity solver a throw aims with: its steep angle (an eighth of a turn, which the
// throw's blend meets halfway from the straight line) and the range of launch speeds it accepts
// (anything up to 30 units a second).
void launch_constants(WholeGameImage& image) {
    namespace L = qg::launch_data;
    put_shared_words(image, {{L::kSteepAngle, std::bit_cast<uint32_t>(0.7853982f)}, {L::kMinimumSpeed, 0},
                             {L::kMaximumSpeed, std::bit_cast<uint32_t>(30.0f)}},
                     "the launch-velocity solver's constants");
}

// What a timeline's motion tracks read as the level's timeline runs: the track-instance
// descriptor's initialiser and release routine (the game's own), the key sizes of the channels'
// kinds (linear, cubic and held keys), the keys' units (a linear key's fraction as it is), the
// open-path distances, and the track evaluation's thresholds (velocities from steps above a ten
// thousandth, at their own scale).
void motion_track_constants(WholeGameImage& image) {
    namespace a = qg::animation_data;
    namespace t = qg::track_data;
    namespace I = qg::InstanceDescriptor;
    constexpr const char* kDescriptor = "the track-instance descriptor";
    image.unwrite(I::kAddress, I::kRelease + 4);
    image.game_u32(I::kAddress + I::kInitialiser, f::func_8001DE50, kDescriptor);
    image.game_u32(I::kAddress + I::kRelease, f::func_8001DED0, kDescriptor);
    constexpr const char* kWhat = "the motion tracks' constants";
    const std::pair<uint32_t, std::vector<uint32_t>> sizes[] = {{a::kPositionKeySizes, {16, 16, 40, 36}},
                                                                {a::kRotationKeySizes, {28, 28, 40, 36}},
                                                                {a::kShapeKeySizes, {40, 40}},
                                                                {a::kValueKeySizes, {8, 8, 16}}};
    for (const auto& [table, words] : sizes) {
        for (uint32_t k = 0; k < words.size(); k++) image.game_u32(table + 4 * k, words[k], kWhat);
    }
    for (uint32_t at : {a::kPositionUnit, a::kRotationUnit, a::kShapeUnit, a::kValueUnit, a::kIncomingUnit, a::kIncomingDivisor,
                        t::kVelocityScale, t::kAloneVelocityScale}) {
        image.game_f32(at, 1.0f, kWhat);
    }
    for (uint32_t at : {a::kPositionCubic, a::kRotationCubic, a::kValueCubic}) image.game_f32(at, 3.0f, kWhat);
    for (uint32_t at : {t::kRecordStillStep, t::kUndrawnStep}) image.game_f32(at, 1e-3f, kWhat);
    for (uint32_t at : {t::kVelocityStep, t::kAngularStep, t::kAloneVelocityStep, t::kAloneAngularStep}) {
        image.game_f32(at, 1e-4f, kWhat);
    }
    image.from_console(kWhat, [](ConsoleRam& ram) {
        mivora::write_f64(ram, a::kOpenPositionPath, 0.5);
        mivora::write_f64(ram, a::kOpenRotationPath, 0.5);
        mivora::write_f64(ram, t::kSmallestWeight, 1e-3);
    });
}

// The ribbon draw the carrying beam's arc is drawn with (once the beam is in view): its unit and
// the shortest side vector of a segment it still draws.
void beam_ribbon_constants(WholeGameImage& image) {
    constexpr uint32_t kRibbonUnit = 0x8001CAA8, kRibbonShortestSide = 0x8001CAAC;
    put_shared_words(image, {{kRibbonUnit, std::bit_cast<uint32_t>(1.0f)}, {kRibbonShortestSide, std::bit_cast<uint32_t>(1e-3f)}},
                     "the ribbon draw's constants");
}

// The player's classes: the player's own (its routines and the body routines), its body parts
// (bodies of the level's records), its anchors and line models (light objects of a property
// chunk), its tongue tip, the object its second capture pool copies and the capture bubbles of
// its first. Its body parts' models are built by the standard model builder; the player's
// lookup by id answers none (its set-up passes on what it finds).
void player_classes(WholeGameImage& image) {
    namespace C = qg::ObjectClass;
    image.from_console("the object classes", [](ConsoleRam& ram) {
        player::write_player_class(ram, class_at(kPlayerClass), class_at(kAnyBody), kPlayerClassId);
    });
    constexpr const char* kWhat = "the object classes";
    image.game_u32(class_at(kPlayerClass) + C::kModelLoad, data_reached::kModelBuilder, kWhat);
    image.game_u32(class_at(kPlayerClass) + C::kMaterialCommand, f::func_80086310, kWhat);
    image.game_u32(class_at(kPlayerClass) + C::kLookup, f::func_800508A4, kWhat);
    image.game_u32(class_at(kPlayerClass) + C::kUnfreeze, f::func_8002603C, kWhat);
    const auto body = [&](ClassIndex index, int32_t id, uint32_t resting, std::initializer_list<Slot> more) {
        std::vector<Slot> slots = {{C::kConstruct, f::func_8007F580}, {C::kLoad, f::func_800875E8},
                                   {C::kModelLoad, data_reached::kModelBuilder}, {C::kUpdate, f::func_8007F660},
                                   {C::kApplyCorrections, f::func_8007F96C}, {C::kPostUpdate, f::func_8007FB7C},
                                   {C::kPlacementHook, f::func_8007FFB0}, {C::kFinal, f::func_80084894},
                                   {C::kPairExclusion, f::func_800508A4}, {C::kMessage, f::func_800508A4},
                                   {C::kUnfreeze, f::func_8002603C}, {C::kSetPosition, f::func_80081728},
                                   {C::kSetRotation, f::func_800818D0}, {C::kSetVelocity, f::func_80081CA0},
                                   {C::kSetAngularVelocity, f::func_80081D60}, {qg::solver_slots::kResponseRows, f::func_800801C0},
                                   {qg::player_slots::kHolder, f::func_8002603C}, {qg::solver_slots::kResting, resting},
                                   {C::kMaterialCommand, f::func_80086310}};
        slots.insert(slots.end(), more.begin(), more.end());
        const uint32_t at = class_at(index);
        image.game_zero(at, kDescriptorBytes, kWhat);
        image.game_u32(at + C::kParent, class_at(kAnyBody), kWhat);
        image.game_u32(at + C::kClassId, static_cast<uint32_t>(id), kWhat);
        image.game_u32(at + C::kFlags, C::kFlagBody, kWhat);
        image.game_u32(at + C::kInstanceSize, 0x400, kWhat);
        for (const auto& [offset, function] : slots) image.game_u32(at + offset, function, kWhat);
    };
    body(kPart, kPartClassId, 0, {});
    // The parts' morph targets: light objects the morph-target load fills from their records;
    // as the player's children they answer the body passes' child slots with nothing to do.
    put_class(image, kMorph, class_at(kAnyObject), kMorphClassId, 0, 0x80,
              {{C::kConstruct, f::func_8001DFD0}, {C::kLoad, f::func_8006DAC0}, {C::kMessage, f::func_800508A4},
               {C::kUpdate, f::func_800508A4}, {C::kApplyCorrections, f::func_800508A4},
               {C::kPostUpdate, f::func_800508A4}, {C::kPlacementHook, f::func_800508A4},
               {C::kFinal, f::func_800508A4}});
    body(kTipBody, kTipClassId, 0, {{C::kSetUp, f::func_80060E64}, {C::kPreUpdate, f::func_800611D4}});
    body(kCopy, kCopyClassId, 0, {{C::kSetUp, f::func_8002603C}, {C::kCopy, f::func_8002603C}});
    body(kBubble, qg::player_ids::kCaptureBubbleClass, 0, {{C::kLoad, 0}, {C::kSetUp, f::func_8002603C}});
    for (ClassIndex index : {kAnchor, kModel}) {
        put_class(image, index, class_at(kAnyObject), index == kAnchor ? kAnchorClassId : kModelClassId, 0, 0x130,
                  {{C::kConstruct, f::func_80050868}, {C::kLoad, f::func_80087554}, {C::kMessage, f::func_800508A4},
                   {C::kUpdate, f::func_800508A4}, {C::kApplyCorrections, f::func_800508A4},
                   {C::kPostUpdate, f::func_800508A4}, {C::kPlacementHook, f::func_800508A4},
                   {C::kFinal, f::func_800508A4}, {qg::player_slots::kModelStep, f::func_8002603C}});
    }
}

// A light object's class slots with the game's stock setters after them (position, rotation,
// velocity and angular velocity: the object's own transform and speeds, at the addresses the data
// set names for them).
std::vector<Slot> with_stock_setters(std::initializer_list<Slot> slots) {
    namespace C = qg::ObjectClass;
    std::vector<Slot> all(slots);
    all.insert(all.end(), {{C::kSetPosition, data_reached::kPositionSetter},
                           {C::kSetRotation, data_reached::kRotationSetter},
                           {C::kSetVelocity, data_reached::kVelocitySetter},
                           {C::kSetAngularVelocity, data_reached::kAngularVelocitySetter}});
    return all;
}

// A static body of a model record (the floor's class and the post's): its collision mesh and
// model built by the standard model builder, drawn by the standard draw and kept by the stock body
// routines, loaded by `load`; it answers messages with the stock routine that returns 0.
std::vector<Slot> static_model_body(uint32_t load) {
    namespace C = qg::ObjectClass;
    return {{C::kConstruct, f::func_800263B4}, {C::kLoad, load}, {C::kModelLoad, data_reached::kModelBuilder},
            {C::kDraw, f::func_800261D0},
            {C::kMaterialCommand, f::func_80086310}, {C::kUpdate, f::func_8007F660},
            {C::kApplyCorrections, f::func_8007F96C}, {C::kPlacementHook, f::func_8007FFB0},
            {C::kPostUpdate, f::func_8007FB7C}, {qg::solver_slots::kResting, f::func_8008080C},
            {qg::solver_slots::kResponseRows, f::func_800801C0}, {C::kFinal, f::func_80084894},
            {C::kPairExclusion, f::func_800508A4}, {C::kMessage, f::func_800508A4}, {C::kUnfreeze, f::func_8002603C},
            {C::kSetPosition, f::func_80081728}, {C::kSetRotation, f::func_800818D0},
            {qg::carry_slots::kSave, f::func_8008388C}, {qg::carry_slots::kRestore, f::func_8008392C}};
}

// The classes of the level's objects. Every class answers messages with the stock routine that
// returns 0; the light objects' classes move their objects with the stock setters.
void classes(WholeGameImage& image) {
    namespace C = qg::ObjectClass;
    const Slot quiet{C::kMessage, f::func_800508A4};
    put_class(image, kAnyObject, 0, C::kAnyObjectId, 0, 0x240, with_stock_setters({{C::kConstruct, f::func_8001DFD0}, quiet}));
    put_class(image, kAnyBody, class_at(kAnyObject), C::kAnyBodyId, C::kFlagBody, 0x400,
              {{C::kConstruct, f::func_8007F580}, quiet});
    // Plain objects: a property chunk and nothing else.
    put_class(image, kPlain, class_at(kAnyObject), kPlainClassId, 0, 0x240,
              with_stock_setters({{C::kConstruct, f::func_8001DFD0}, {C::kLoad, f::func_80087554}, quiet}));
    // Start markers: the placement's own load and set-up (the level holds none while it holds no
    // player: the level start places the player at the marker of its entrance).
    put_class(image, kMarker, class_at(kAnyObject), qg::StartMarker::kClassId, 0, 0x80,
              with_stock_setters({{C::kConstruct, f::func_8001DFD0}, {C::kLoad, f::func_8009E05C}, {C::kSetUp, f::func_8009E13C}, quiet}));
    // The floor: a static body of a model record with its collision mesh and its model, built by
    // the standard model builder and drawn by the standard draw.
    put_class(image, kFloor, class_at(kAnyBody), kFloorClassId, C::kFlagBody, 0x400, static_model_body(f::func_800875E8));
    // The crate: a free body of a model record with a solid box of collision, moved by the stock
    // body routines (integration, corrections, the transform hook) and drawn by the standard draw;
    // its tick is the per-frame body service, which classes it as a free resting body (what the
    // player's reach looks for) and keeps its rest; a throw sets its velocity and spin.
    put_class(image, kCrate, class_at(kAnyBody), kCrateClassId, C::kFlagBody, 0x400,
              {{C::kConstruct, f::func_8007F580}, {C::kLoad, f::func_800875E8}, {C::kModelLoad, data_reached::kModelBuilder},
               {C::kTick, f::func_80083734},
               {C::kDraw, f::func_800261D0},
               {C::kMaterialCommand, f::func_80086310}, {C::kUpdate, f::func_8007F660},
               {C::kApplyCorrections, f::func_8007F96C}, {C::kPlacementHook, f::func_8007FFB0},
               {C::kPostUpdate, f::func_8007FB7C}, {qg::solver_slots::kResting, f::func_8008080C},
               {qg::solver_slots::kResponseRows, f::func_800801C0}, {C::kFinal, f::func_80084894},
               {C::kPairExclusion, f::func_800508A4},
               quiet, {C::kUnfreeze, f::func_8002603C}, {C::kSetPosition, f::func_80081728},
               {C::kSetRotation, f::func_800818D0}, {C::kSetVelocity, f::func_80081CA0},
               {C::kSetAngularVelocity, f::func_80081D60}, {qg::carry_slots::kSave, f::func_8008388C},
               {qg::carry_slots::kRestore, f::func_8008392C}});
    // The switch: the switches' load, set-up, update, message and activation on a static body.
    put_class(image, kSwitch, class_at(kAnyBody), kSwitchClassId, C::kFlagBody, 0x3A0,
              {{C::kConstruct, f::func_800263B4}, {C::kLoad, f::func_8002D8B0}, {C::kSetUp, f::func_8002D958},
               {C::kModelLoad, f::func_8002603C}, {C::kMaterialCommand, f::func_80086310}, {C::kUpdate, f::func_8002E10C},
               {C::kMessage, f::func_8002DF50}, {qg::actor_slots::kControlNotice, f::func_8002DD0C},
               {C::kApplyCorrections, f::func_8007F96C}, {C::kPlacementHook, f::func_8007FFB0},
               {C::kPostUpdate, f::func_8007FB7C}, {qg::solver_slots::kResting, f::func_8008080C},
               {qg::solver_slots::kResponseRows, f::func_800801C0}, {C::kFinal, f::func_80084894},
               {C::kPairExclusion, f::func_800508A4},
               {C::kUnfreeze, f::func_8002603C}, {C::kSetPosition, f::func_80081728}, {C::kSetRotation, f::func_800818D0},
               {qg::carry_slots::kSave, f::func_8008388C}, {qg::carry_slots::kRestore, f::func_8008392C}});
    // The token: the collectible tokens' load, position hook, update, draw and message on a
    // light point object.
    put_class(image, kToken, class_at(kAnyObject), kTokenClassId, 0, 0x80,
              with_stock_setters({{C::kConstruct, f::func_8001DFD0}, {C::kLoad, f::func_8006BBE4}, {C::kPlacementHook, f::func_8006BEE4},
                                  {C::kTick, f::func_8006BC4C}, {C::kDraw, f::func_8006BDF0}, {C::kMessage, f::func_8006BFFC}}));
    // The post: a static body like the floor, loaded by the rolling creature's load.
    put_class(image, kPost, class_at(kAnyBody), kPostClassId, C::kFlagBody, 0x400, static_model_body(f::func_80037EF0));
    // The beacon: a light object of a property chunk, moved by the stock setters, its world
    // transform brought up to date by the transform hook; a track instance's notice leaves its
    // pose to the setters.
    put_class(image, kBeacon, class_at(kAnyObject), kBeaconClassId, 0, 0x130,
              with_stock_setters({{C::kConstruct, f::func_8001DFD0}, {C::kLoad, f::func_80087554}, quiet,
                                  {C::kPlacementHook, f::func_8001E504}, {C::kAnimationNotice, f::func_800508A4}}));
    // The message trigger box: the game's own constructor, load (point, rotation, text id and
    // corners) and tick, which requests its text while the player stands in it.
    put_class(image, kMessageSign, class_at(kAnyObject), kMessageSignClassId, 0, 0x130,
              with_stock_setters({{C::kConstruct, f::func_80079F08}, {C::kLoad, f::func_80087D4C},
                                  {C::kTick, f::func_80079F3C}, quiet}));
    player_classes(image);
    // The registry's entries for them (the rest of the registry stays empty).
    constexpr const char* kRegistry = "the object class registry";
    const std::pair<int32_t, ClassIndex> registered[] = {
        {kPlainClassId, kPlain}, {qg::StartMarker::kClassId, kMarker}, {kFloorClassId, kFloor},
        {kCrateClassId, kCrate}, {kSwitchClassId, kSwitch}, {kTokenClassId, kToken},
        {kPlayerClassId, kPlayerClass}, {kPartClassId, kPart}, {kAnchorClassId, kAnchor}, {kModelClassId, kModel},
        {kTipClassId, kTipBody}, {kCopyClassId, kCopy}, {qg::player_ids::kCaptureBubbleClass, kBubble}, {kMorphClassId, kMorph},
        {kPostClassId, kPost}, {kBeaconClassId, kBeacon}, {kMessageSignClassId, kMessageSign}};
    for (const auto& [id, index] : registered) {
        image.game_u32(qg::class_registry::kTable + 4 * static_cast<uint32_t>(id), class_at(index), kRegistry);
    }
}

void property_descriptors(WholeGameImage& image) {
    const auto put = [&](uint16_t index, uint32_t kind, uint32_t offset, uint32_t handler) {
        image.property_descriptor(index, kind, offset, handler, "the property descriptors");
    };
    // A flag: the marker answers the default entrance.
    put(kPropertyDefaultMarker, 0, qg::StartMarker::kDefault, 0);
    // A flag: the marker places the player at its exact point (no snap onto the ground below).
    put(kPropertyExactPoint, 0, qg::StartMarker::kNoGroundSnap, 0);
    // A body's mass (f32) and principal moments (three f32).
    put(kPropertyMass, 2, qg::PhysicsBody::kMass, 0);
    put(kPropertyInertia, 4, qg::PhysicsBody::kInertia, 0);
    // A sphere body's radius (handed to the sphere setter); an anchor's point.
    put(kPropertySphere, 3, 0, f::func_80084030);
    put(kPropertyPoint, 4, qg::neighbour::AnchorPoint::kPoint, 0);
    // Words: a token's number and kind.
    put(kPropertyTokenNumber, 2, qg::CollectibleToken::kNumber, 0);
    put(kPropertyTokenKind, 2, qg::CollectibleToken::kKind, 0);
    // A light object's local position (three f32).
    put(kPropertyLocalPosition, 4, qg::GameObject::kLocalPosition, 0);
}

std::vector<uint8_t> plain_object(uint32_t id, const PropertyChunk& properties = PropertyChunk()) {
    return level_object_chunk(static_cast<uint32_t>(kPlainClassId), id, properties.bytes());
}

// A level block of `top_level` objects; the chunks of an object's children follow its own (its
// load reads them).
std::vector<uint8_t> block(const std::vector<std::vector<uint8_t>>& objects, size_t top_level = SIZE_MAX) {
    std::vector<uint8_t> bytes = level_block_header(static_cast<uint32_t>(top_level == SIZE_MAX ? objects.size() : top_level));
    for (const auto& o : objects) bytes.insert(bytes.end(), o.begin(), o.end());
    return bytes;
}

// The common block: the object the level start takes out again and the tokens' templates (plain
// objects: the model builder has no console address a class could name, so they draw nothing).
std::vector<uint8_t> common_block() {
    std::vector<std::vector<uint8_t>> objects{plain_object(kRemovedObjectId)};
    for (uint32_t kind = 0; kind < static_cast<uint32_t>(qg::CollectibleToken::kKinds); kind++) {
        objects.push_back(plain_object(kFixedTemplateIds + kTokenTemplateSlot + kind));
    }
    return block(objects);
}

// The level's materials, by level texture slot: the floor's and the crate's textures (striped,
// whole_game_level.h), the player's plain colour (see level_materials).
enum LevelMaterial : uint16_t { kFloorMaterial, kCrateMaterial, kPlayerMaterial, kLevelMaterialCount };
constexpr uint32_t kPlayerColour = 0x3C64DC;
// The shade the boxes' vertices carry (what a plain colour lights; a textured material shows its
// texels instead).
constexpr uint32_t kVertexShade[kLevelMaterialCount] = {0x3C8C3C, 0xC8782D, kPlayerColour};

// A box's model block: its eight corners in hundredths of a unit (the block's scale divisor),
// each with its material's shade (the lower four a little darker) and, for a textured material,
// the texture coordinate of its x and y sides (the striped texture once across the top, in texels
// in 10.5 fixed point), and its twelve faces in one submodel of the default mode drawn with the
// material.
constexpr uint16_t kModelUnitsPerUnit = 100;
std::vector<uint8_t> box_model(const std::array<float, 3>& h, LevelMaterial material) {
    const float radius = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    const bool textured = material != kPlayerMaterial;
    ModelBlock b;
    b.header_word(kModelUnitsPerUnit).radius(radius);
    constexpr int16_t kAcross = kStripedSide * 32;
    for (uint16_t i = 0; i < 8; i++) {
        const auto corner = [&](int k) {
            return static_cast<int16_t>(std::lround((i >> k & 1 ? 1.0f : -1.0f) * h[k] * kModelUnitsPerUnit));
        };
        b.position(corner(0), corner(1), corner(2));
    }
    if (textured) {
        for (uint16_t c = 0; c < 4; c++) b.coordinate(c & 1 ? kAcross : 0, c & 2 ? kAcross : 0);
    }
    const uint32_t colour = kVertexShade[material];
    for (uint16_t i = 0; i < 8; i++) {
        const auto channel = [&](int shift) {
            const uint32_t c = colour >> shift & 0xFF;
            return static_cast<uint8_t>(i >= 4 ? c : c * 3 / 4);
        };
        b.vertex(i, i & 3, 0xFFFF, channel(16), channel(8), channel(0));
    }
    const auto t = ModelBlock::triangle;
    b.commands(16).submodel(radius, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu).material(material).vertices(8, 0);
    b.triangles({t(0, 2, 1), t(1, 2, 3), t(4, 5, 6), t(6, 5, 7), t(0, 4, 2), t(2, 4, 6),
                 t(1, 3, 5), t(5, 3, 7), t(0, 1, 4), t(4, 1, 5), t(2, 6, 3), t(3, 6, 7)});
    return b.end().bytes();
}

// The floor's record: a slab of kFloorHalf around the origin whose top is at height 0; its
// model block is drawn in the floor's colour.
std::vector<uint8_t> floor_record() {
    ModelObjectRecord floor;
    floor.position = {0.0f, 0.0f, -kFloorDepth};
    floor.model = box_model({kFloorHalf, kFloorHalf, kFloorDepth}, kFloorMaterial);
    solid_box(floor, {kFloorHalf, kFloorHalf, kFloorDepth});
    return floor.bytes();
}

// The crate's record: a solid cube of kCrateHalf around its point, resting on the floor.
std::vector<uint8_t> crate_record() {
    ModelObjectRecord crate;
    crate.position = kCratePoint;
    crate.model = box_model({kCrateHalf, kCrateHalf, kCrateHalf}, kCrateMaterial);
    const float h = kCrateHalf, moment = kCrateMass / 3.0f * (2.0f * h * h);
    crate.properties.f32(kPropertyMass, kCrateMass).vec3(kPropertyInertia, moment, moment, moment);
    solid_box(crate, {h, h, h});
    return crate.bytes();
}

// The switch's record: a flat plate on the floor.
std::vector<uint8_t> switch_record() {
    ModelObjectRecord plate;
    plate.position = kSwitchPoint;
    plate.model = std::vector<uint8_t>(16, 0);
    const float h = kSwitchHalf;
    plate.vertices = {{-h, -h, 0}, {h, -h, 0}, {-h, h, 0}, {h, h, 0}};
    plate.faces = {{0, 1, 2}, {2, 1, 3}};
    plate.radius = 2.0f * h;
    // Room for the nodes a contact test keeps of its tree (a body standing on it is tested
    // against both faces).
    plate.node_capacity = 4;
    return plate.bytes();
}

// The post's record: a solid box of kPostHalf about its point, standing on the floor.
std::vector<uint8_t> post_record() {
    ModelObjectRecord post;
    post.position = kPostPoint;
    post.model = box_model(kPostHalf, kCrateMaterial);
    solid_box(post, kPostHalf);
    return post.bytes();
}

// The level's timeline (whole_game_level.h): the beacon's track and the two snaps.
std::vector<uint8_t> beacon_timeline() {
    using Key = TimelineStream::VectorKey;
    constexpr float kKeyed = 0.8f * kBeaconSeconds, kSnapped = 0.9f * kBeaconSeconds;
    constexpr int32_t kSnapPosition = 39, kSnapRotation = 40;
    const TimelineStream::Vec turn{0.0f, 0.0f, kBeaconTurn};
    TimelineStream::Track track;
    track.target_id = static_cast<int32_t>(kBeaconId);
    track.position_kind = track.rotation_kind = static_cast<uint16_t>(qg::Key::kLinear);
    track.position = {Key{0.0f, kBeaconStart}, Key{kKeyed, kBeaconTarget}, Key{kBeaconSeconds, kBeaconTarget}};
    track.rotation = {Key{0.0f, {}}, Key{kKeyed, turn}, Key{kBeaconSeconds, turn}};
    return TimelineStream(qg::TimelineDefinition::kNoStartObject, kBeaconSeconds)
        .track(track)
        .event(kSnapped, kSnapPosition, {TimelineStream::word(kBeaconId)})
        .event(kSnapped, kSnapRotation, {TimelineStream::word(kBeaconId)})
        .trailer(kEveryGameMode)
        .properties(PropertyChunk().flag(kPropertyAutoStart))
        .bytes();
}

// The start marker, default for the level's entrance; it places the player at its point, where
// the player's lower body meets the floor's top.
std::vector<uint8_t> marker_object() {
    const Vec3 point{kSyntheticStartPoint[0], kSyntheticStartPoint[1], kSyntheticStartPoint[2]};
    return level_object_chunk(static_cast<uint32_t>(qg::StartMarker::kClassId), kMarkerId,
                              start_marker_record(0, point, {0, 0, 0},
                                                  PropertyChunk().flag(kPropertyDefaultMarker).flag(kPropertyExactPoint)));
}

// The player's parts, by object id (the binding table's names for them).
enum PlayerPart : uint32_t {
    kLower = 101, kSpin, kSecond, kUpper, kTail, kLean, kLagged, kHover, kLine, kTip, kTongueLine, kChainLink,
    kPivot, kLineStart, kLineEnd, kMouth, kCopyPart, kTailPoseTarget, kLeanTargetA, kLeanTargetB, kBeamMarker,
};
constexpr uint32_t kAttachmentAnchor = static_cast<uint32_t>(qg::player_ids::kAttachmentObjectId);

std::vector<uint8_t> body_record(const std::array<float, 3>& position, float mass, const std::array<float, 3>& inertia,
                                 uint32_t children = 0, float sphere = 0.0f) {
    ModelObjectRecord r;
    r.children = children;
    r.position = position;
    r.model = box_model({0.2f, 0.2f, 0.2f}, kPlayerMaterial);
    r.model_flags = kKeepVertexData;
    r.properties.f32(kPropertyMass, mass).vec3(kPropertyInertia, inertia[0], inertia[1], inertia[2]);
    if (sphere > 0.0f) r.properties.f32(kPropertySphere, sphere);
    return r.bytes();
}

// The player and its parts as its children, depth first after its own record: the sub-bodies
// and posed parts, the tongue tip, the copied capture object, the anchors and the line models,
// and the model its carrying beam draws where its arc meets a body (the beam draws it as soon as
// the beam is in view).
std::vector<std::vector<uint8_t>> player_objects() {
    const auto part = [](uint32_t id, const std::array<float, 3>& at, float sphere = 0.0f, int32_t class_id = kPartClassId) {
        return level_object_chunk(static_cast<uint32_t>(class_id), id, body_record(at, 1.0f, {0.1f, 0.1f, 0.1f}, 0, sphere));
    };
    const auto anchor = [](uint32_t id, const std::array<float, 3>& at) {
        return level_object_chunk(kAnchorClassId, id, PropertyChunk().vec3(kPropertyPoint, at[0], at[1], at[2]).bytes());
    };
    const auto model = [](uint32_t id) { return level_object_chunk(kModelClassId, id, PropertyChunk().bytes()); };
    // A morph target of a part's box: its top four corners raised by `lift` (in the model's
    // units), no colours or coordinates.
    const auto morph_target = [](uint32_t id, float lift) {
        std::vector<uint8_t> record = {0x00, static_cast<uint8_t>(qg::MorphTarget::kHasVertices), 0x00, 0x08};
        for (uint32_t corner = 0; corner < 8; corner++) {
            const int16_t dz = corner >= 4 ? static_cast<int16_t>(std::lround(lift * kModelUnitsPerUnit)) : int16_t{0};
            for (int16_t v : {int16_t{0}, int16_t{0}, dz}) {
                record.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
                record.push_back(static_cast<uint8_t>(v));
            }
        }
        const std::vector<uint8_t> chunk = PropertyChunk().bytes();
        record.insert(record.end(), chunk.begin(), chunk.end());
        return level_object_chunk(kMorphClassId, id, record);
    };
    std::vector<std::vector<uint8_t>> children = {
        part(kLower, {0.0f, 0.0f, -0.6f}, kPlayerLowerBodyRadius), part(kUpper, {0.0f, 0.0f, 0.5f}, 0.3f),
        part(kSpin, {0.0f, 0.0f, -0.6f}),       part(kSecond, {0.0f, 0.0f, 0.0f}),
        part(kTail, {-0.3f, 0.0f, 0.0f}),        part(kLean, {0.0f, 0.0f, 0.3f}),
        part(kLagged, {0.0f, 0.0f, 0.8f}),       part(kHover, {0.0f, 0.0f, 0.6f}),
        part(kTip, {0.3f, 0.0f, 0.5f}, 0.05f, kTipClassId), part(kCopyPart, {0.0f, 0.0f, 0.0f}, 0.0f, kCopyClassId),
        anchor(kPivot, {0.3f, 0.0f, -0.3f}),     anchor(kLineStart, {0.6f, 0.0f, -0.1f}),
        anchor(kLineEnd, {1.0f, 0.0f, 0.2f}),    anchor(kMouth, {0.3f, 0.0f, 0.6f}),
        anchor(kAttachmentAnchor, {0.3f, 0.0f, 0.4f}), model(kLine), model(kTongueLine), model(kChainLink),
        model(kBeamMarker),
        morph_target(kTailPoseTarget, 0.1f), morph_target(kLeanTargetA, 0.05f), morph_target(kLeanTargetB, -0.05f),
    };
    std::vector<std::vector<uint8_t>> objects;
    objects.push_back(level_object_chunk(kPlayerClassId, kPlayerId,
                                         body_record(kPlayerLoadPoint, 4.0f, {1.0f, 1.0f, 1.0f}, static_cast<uint32_t>(children.size()))));
    objects.insert(objects.end(), children.begin(), children.end());
    return objects;
}

// The player's binding table: each part's id into its field of the player, the parts kept in the
// world.
void player_bindings(WholeGameImage& image) {
    namespace P = qg::Player;
    image.from_console("the player's binding table", [](ConsoleRam& ram) {
        using B = player::Binding;
        const uint32_t keep = player::kKeep;
        player::write_bindings(ram, qg::player_words::kBindingTable,
                               {B{P::kLowerBody, kLower, keep},   B{P::kSpinPart, kSpin, keep},
                                B{P::kSecondPart, kSecond, keep}, B{P::kUpperBody, kUpper, keep},
                                B{P::kTailPart, kTail, keep},     B{P::kLeanPart, kLean, keep},
                                B{P::kLaggedPart, kLagged, keep}, B{P::kHoverPart, kHover, keep},
                                B{P::kLineModel, kLine, keep},
                                B{P::kTongueTip, kTip, keep},
                                B{P::kTongueLine, kTongueLine, keep}, B{P::kChainLink, kChainLink, keep},
                                B{P::kPivotAnchor, kPivot, keep}, B{P::kLineStart, kLineStart, keep},
                                B{P::kLineEnd, kLineEnd, keep},   B{P::kMouthAnchor, kMouth, keep},
                                B{P::kPoolB, kCopyPart, keep}, B{P::kTailPose, kTailPoseTarget, keep},
                                B{P::kLeanPose, kLeanTargetA, keep}, B{P::kLeanPose + 4, kLeanTargetB, keep},
                                B{P::kBeamModel, kBeamMarker, keep}},
                               static_cast<uint32_t>(P::kBindingEntries));
    });
}

// The player's constants, and the body constants under which it stands upright and keeps its
// heading; the camera handlers its tongue and its control hand-over post (no callbacks).
void player_constants(WholeGameImage& image) {
    put_shared_console(image, "the player's constants", [](ConsoleRam& ram) { player::plant(ram); });
    put_shared_console(image, "the grab beam's constants", [](ConsoleRam& ram) { beam::plant(ram); });
    // No health change carried into the level by a gate.
    put_shared_words(image, {{qg::placement_data::kCarriedHealth, 0}}, "the carried health change");
    namespace b = qg::body_data;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    const auto f32 = [&](uint32_t at, float v) { words.emplace_back(at, std::bit_cast<uint32_t>(v)); };
    const auto f64 = [&](uint32_t at, double v) {
        const auto bits = std::bit_cast<uint64_t>(v);
        words.emplace_back(at, static_cast<uint32_t>(bits >> 32));
        words.emplace_back(at + 4, static_cast<uint32_t>(bits));
    };
    f32(b::kSupportStartHeight, 1e9f);
    f64(b::kSupportSideA, 0.5);
    f64(b::kSupportSideB, -0.5);
    f32(b::kLinearSpringDamper + 8, 1.0f);
    f32(b::kAngularSpringDamper + 8, 1.0f);
    f32(b::kTurnOverspeedGain, 1.0f);
    f32(b::kTurnLookahead, 1.0f);
    f32(b::kTurnGain, 1.0f);
    f32(b::kTurnRest, 1e-4f);
    // The setters: a placement or lift-out meets the surface itself, a lift-out shows from a unit
    // away, velocity changes above a quarter (a half for turning) are news to the body.
    f32(b::kPlacementOverlap, 0.0f);
    f32(b::kLiftOutOverlap, 0.0f);
    f32(b::kLiftOutEffectDistance, 1.0f);
    f32(b::kVelocityChange, 0.25f);
    f32(b::kAngularVelocityChange, 0.5f);
    put_shared_words(image, words, "the player's body constants");
    // The actors' defaults: no dismount pending, a dismount gives a small upward velocity.
    put_shared_words(image, {{qg::actor_data::kPendingDismount, 0}, {qg::actor_data::kDefaultDismountVelocity, 0},
                             {qg::actor_data::kDefaultDismountVelocity + 4, 0},
                             {qg::actor_data::kDefaultDismountVelocity + 8, std::bit_cast<uint32_t>(2.0f)}},
                     "the actors' dismount defaults");
    image.game_zero(class_at(kHandlerTable), 16, "the camera handlers' callbacks");
    for (uint32_t handler : {qg::player_words::kTongueCameraHandler, qg::player_words::kControlCameraHandler}) {
        put_shared_words(image, {{handler, class_at(kHandlerTable)}}, "the camera handlers");
    }
}

// The token's kind: the fourth, collected with its own sound and no effect (the HUD's kind sends
// a flying effect whose types, burst and reward messages the data set does not hold).
constexpr int32_t kTokenKind = 3;

// Level 7: the floor, a crate, a switch, a token (number 0, of kTokenKind), the object whose
// properties load the HUD's digit images (whole_game_hud.h), the post, the beacon and its
// timeline, and with its message the message trigger box about the start marker
// (whole_game_text.h).
std::vector<uint8_t> level_block(bool with_message) {
    std::vector<std::vector<uint8_t>> objects;
    objects.push_back(level_object_chunk(static_cast<uint32_t>(kFloorClassId), kFloorId, floor_record()));
    objects.push_back(marker_object());
    const auto player = player_objects();
    objects.insert(objects.end(), player.begin(), player.end());
    objects.push_back(level_object_chunk(static_cast<uint32_t>(kCrateClassId), kCrateId, crate_record()));
    objects.push_back(level_object_chunk(static_cast<uint32_t>(kSwitchClassId), kSwitchId, switch_record()));
    const Vec3 token{kTokenPoint[0], kTokenPoint[1], kTokenPoint[2]};
    objects.push_back(level_object_chunk(
        static_cast<uint32_t>(kTokenClassId), kTokenId,
        point_record(token, PropertyChunk().word(kPropertyTokenNumber, 0).word(kPropertyTokenKind, kTokenKind))));
    objects.push_back(plain_object(kHudImagesObjectId, hud_image_properties(kLevelMaterialCount)));
    objects.push_back(level_object_chunk(static_cast<uint32_t>(kPostClassId), kPostId, post_record()));
    objects.push_back(level_object_chunk(
        static_cast<uint32_t>(kBeaconClassId), kBeaconId,
        PropertyChunk().vec3(kPropertyLocalPosition, kBeaconStart[0], kBeaconStart[1], kBeaconStart[2]).bytes()));
    objects.push_back(level_object_chunk(static_cast<uint32_t>(kTimelineClassId), kLevelTimelineId, beacon_timeline()));
    if (with_message) {
        objects.push_back(level_object_chunk(static_cast<uint32_t>(kMessageSignClassId), kMessageSignId, message_sign_record()));
    }
    return block(objects, objects.size() - (player.size() - 1));
}

// The game data header the image holds (its texture slots, messages and levels as written so
// far), and its size.
std::pair<GameDataHeaderWriter, uint32_t> header_in(const WholeGameImage& image) {
    const std::vector<uint8_t> rom = image.cartridge().bytes();
    const auto u16 = [&](size_t at) { return static_cast<uint16_t>(rom.at(at) << 8 | rom.at(at + 1)); };
    const auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at)) << 16 | u16(at + 2); };
    const size_t start = kGameDataHeaderRomOffset, payload = start + 8;
    GameDataHeaderWriter header;
    header.version = u32(payload);
    header.address_table_count = u16(payload + 10);
    header.address_table_offset = u32(payload + 12);
    size_t at = payload + 16;
    for (uint16_t i = u16(payload + 4); i > 0; i--, at += 4) header.texture_slots.push_back(u32(at));
    for (uint16_t i = u16(payload + 6); i > 0; i--, at += 8) header.messages.push_back({u16(at), u16(at + 2), u32(at + 4)});
    for (uint16_t i = u16(payload + 8); i > 0; i--, at += 8) header.levels.push_back({u32(at), u32(at + 4)});
    return {header, u32(start + 4)};
}

// Rewrites the game data header as written so far with `levels` (level id, ROM offset of its
// block) added to its level table.
WholeGameImage& list_levels(WholeGameImage& image, const std::vector<std::pair<int32_t, uint32_t>>& levels) {
    auto [header, header_size] = header_in(image);
    for (const auto& [id, rom] : levels) {
        header.levels.push_back({static_cast<uint32_t>(id), rom - static_cast<uint32_t>(kGameDataRomOffset)});
    }
    const uint32_t header_address = kBootImageAddress + static_cast<uint32_t>(kGameDataHeaderRomOffset) - kBootImageRomOffset;
    image.unwrite(header_address, (header_size + 3) & ~3u);
    return image.rom_bytes(static_cast<uint32_t>(kGameDataHeaderRomOffset), header.bytes(), "the game data header");
}

// The level's materials, the game data header's first texture slots: the floor's and the crate's
// are materials on the cartridge naming a striped texture each (the floor's block stored plain,
// the crate's compressed), which the level's set-up loads through load_texture; the player's is a
// plain colour (a slot word's top four bits 8 mark it, red in bits 16-23), which the header read
// copies into the level texture table. The models' material opcode names a slot. The textured
// materials draw their texels unlit (write_textured_material_constants); the plain colour's list
// passes the vertices' shade through the combiner and sets smooth shading, and turns the colour,
// lit channel by channel by the two light colours, into the lights' colours: the product of two
// bytes scaled back by 255, truncated to an unsigned byte.
void level_materials(WholeGameImage& image) {
    if (!written_game_data_header(image).texture_slots.empty()) {
        throw std::logic_error("the level's materials take the first texture slots, yet the header already holds some");
    }
    const uint16_t first_texture = add_texture_blocks(
        image, {{striped_header(), striped_pixels(kFloorTexels[0], kFloorTexels[1]), TextureStorage::Plain, "the floor's texture block"},
                {striped_header(), striped_pixels(kCrateTexels[0], kCrateTexels[1]), TextureStorage::Compressed,
                 "the crate's texture block"}});
    GameDataHeaderWriter header = written_game_data_header(image);
    MaterialHeader textured;
    textured.mode = kTexturedMaterialMode;
    textured.flags = qg::MaterialRecord::kFlagPointSampled;
    textured.scale_s = textured.scale_t = 1;
    for (uint16_t texture : {first_texture, static_cast<uint16_t>(first_texture + 1)}) {
        const std::vector<uint8_t> record = material_record(textured, {texture});
        const uint32_t at = free_rom(image, kLevelBlocksRom, record.size());
        image.rom_bytes(at, record, "the level's materials");
        header.texture_slots.push_back(at - static_cast<uint32_t>(kGameDataRomOffset));
    }
    header.texture_slots.push_back(uint32_t{qg::GameDataHeader::kPlainColourKind} << 28 | kPlayerColour);
    static_assert(kFloorMaterial == 0 && kCrateMaterial == 1 && kPlayerMaterial == 2);
    rewrite_game_data_header(image, header);
    write_textured_material_constants(image);
    constexpr const char* kWhat = "the plain colours' light scales";
    for (uint32_t channel = 0; channel < 6; channel++) {
        image.game_f32(qg::material_data::kColourScales + 8 * channel, 1.0f / 255.0f, kWhat);
        image.game_f32(qg::material_data::kColourScales + 8 * channel + 4, 2147483648.0f, kWhat);
    }
}

} // namespace

GameDataHeaderWriter written_game_data_header(const WholeGameImage& image) { return header_in(image).first; }

WholeGameImage& rewrite_game_data_header(WholeGameImage& image, const GameDataHeaderWriter& header) {
    const uint32_t header_size = header_in(image).second;
    const uint32_t header_address = kBootImageAddress + static_cast<uint32_t>(kGameDataHeaderRomOffset) - kBootImageRomOffset;
    image.unwrite(header_address, (header_size + 3) & ~3u);
    return image.rom_bytes(static_cast<uint32_t>(kGameDataHeaderRomOffset), header.bytes(), "the game data header");
}

uint32_t free_rom(const WholeGameImage& image, uint32_t from, size_t size) {
    uint32_t at = (from + 0xF) & ~0xFu;
    for (uint32_t i = 0; i < size; i++) {
        if (image.written_rom(at + i)) {
            at = (at + i + 0x10) & ~0xFu;
            i = static_cast<uint32_t>(-1);
        }
    }
    return at;
}

WholeGameImage& add_level_blocks(WholeGameImage& image, const std::vector<LevelBlock>& blocks) {
    const auto free_from = [&](uint32_t at, size_t size) {
        for (uint32_t i = 0; i < size; i++) {
            if (image.written_rom(at + i)) return false;
        }
        return true;
    };
    std::vector<std::pair<int32_t, uint32_t>> levels;
    uint32_t at = kLevelBlocksRom;
    for (const LevelBlock& block : blocks) {
        while (!free_from(at, block.bytes.size())) at += 0x10;
        image.rom_bytes(at, block.bytes, block.what);
        for (int32_t id : block.ids) levels.emplace_back(id, at);
        at = (at + static_cast<uint32_t>(block.bytes.size()) + 0xF) & ~0xFu;
    }
    return list_levels(image, levels);
}

namespace {

// The level and the game's data its load, set-up and frames read; with its message, the level's
// text and the message trigger box that shows it.
WholeGameImage& write_level(WholeGameImage& image, bool with_message) {
    add_level_blocks(image, {{{qg::level_start::kCommonLevelId}, common_block(), "the common block"},
                             {{kSyntheticLevelId}, level_block(with_message), "the synthetic level's block"}});
    level_materials(image);
    write_hud_digits(image, kLevelMaterialCount);
    if (with_message) write_level_text(image);
    classes(image);
    property_descriptors(image);
    player_bindings(image);
    player_constants(image);
    level_state(image);
    level_constants(image);
    scene_constants(image);
    play_constants(image);
    player_camera(image);
    scene_viewport(image);
    drawn_body_constants(image);
    drawn_shadow_constants(image);
    contact_rumble_constants(image);
    contact_sound_constants(image);
    throw_trail_effect(image);
    launch_constants(image);
    write_timeline_definitions(image);
    motion_track_constants(image);
    beam_ribbon_constants(image);
    constexpr const char* kTemplates = "the template ids of the world's fixed slots";
    for (uint32_t i = 0; i < qg::level_start::kFixedSlotCount; i++) {
        image.game_u32(qg::level_start::kFixedSlotIds + 4 * i, kFixedTemplateIds + i, kTemplates);
    }
    for (uint32_t i = 0; i < qg::level_start::kAnimationSlotCount; i++) {
        image.game_u32(qg::level_start::kAnimationSlotIds + 4 * i, kAnimationTemplateIds + i, kTemplates);
    }
    // The decompression parameters of the blocks' compressed models.
    image.from_console("the decompression parameters", [](ConsoleRam& ram) { LzScheme{}.place(ram, qg::LzParams::kTable); });
    // No block instancer collects while no block loads.
    image.game_u32(qg::level_words::kInstancerList, 0, "the block instancer list");
    return image;
}

} // namespace

WholeGameImage& write_synthetic_level(WholeGameImage& image) { return write_level(image, false); }

WholeGameImage& write_synthetic_level_with_message(WholeGameImage& image) { return write_level(image, true); }

WholeGameImage& add_level_block(WholeGameImage& image, int32_t id, uint32_t rom, const std::vector<uint8_t>& block,
                                std::string_view what) {
    image.rom_bytes(rom, block, what);
    return list_levels(image, {{id, rom}});
}

WholeGameImage& request_level_at_power_on(WholeGameImage& image, int32_t level) {
    namespace R = qg::LevelRequest;
    image.unwrite(R::kKind, 4).unwrite(R::kLevel, 4).unwrite(R::kEntrance, 4).unwrite(R::kExtra, 4);
    image.game_u32(R::kKind, static_cast<uint32_t>(R::kPlain), "the level request");
    image.game_u32(R::kLevel, static_cast<uint32_t>(level), "the level request");
    image.game_u32(R::kEntrance, static_cast<uint32_t>(qg::StartMarker::kDefaultEntrance), "the level request");
    return image.game_u32(R::kExtra, static_cast<uint32_t>(qg::StartMarker::kNoMount), "the level request");
}

} // namespace quorix_test
