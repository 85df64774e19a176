// The whole game's synthetic data set, its title scene: level 2 with a timeline that requests the
// song when the level is set up, and the game's data that path reads.
#include "quorix_test/whole_game_title_scene.h"

#include <vector>

#include "mivora/rdram.h"
#include "quorix_game/animation.h"
#include "quorix_game/data.h"
#include "quorix_game/functions.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_test/game_streams.h"
#include "quorix_test/timeline_stream.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_test/whole_game_song.h"

namespace quorix_test {
namespace {
namespace qg = quorix::game;
namespace f = qg::function_address;

// The class descriptor of timeline definitions, in the stretch of the game's data the set's
// classes use, past room for the level's own classes.
constexpr uint32_t kTimelineClass = 0x800A7C00, kDescriptorBytes = 0xB0;
// The title page's time-outs (f64): on an intro level, and on one with a button held.
constexpr uint32_t kIntroTimeout = quorix::game::menu_data::kIntroTimeout,
                   kIntroTimeoutHeld = quorix::game::menu_data::kIntroTimeoutHeld;
// The timeline event that pushes a song request.
constexpr int32_t kSongEvent = 2;
constexpr const char* kTimelineClassWhat = "the timeline definitions' class";

void timeline_class(WholeGameImage& image) {
    namespace C = qg::ObjectClass;
    constexpr const char* kWhat = kTimelineClassWhat;
    image.game_zero(kTimelineClass, kDescriptorBytes, kWhat);
    image.game_u32(kTimelineClass + C::kClassId, static_cast<uint32_t>(kTimelineClassId), kWhat);
    image.game_u32(kTimelineClass + C::kInstanceSize, qg::TimelineDefinition::kRecords + 4, kWhat);
    image.game_u32(kTimelineClass + C::kConstruct, f::func_80050868, kWhat);
    image.game_u32(kTimelineClass + C::kLoad, f::func_80021174, kWhat);
    image.game_u32(kTimelineClass + C::kSetUp, f::func_80021CEC, kWhat);
    image.game_u32(kTimelineClass + C::kMessage, f::func_800508A4, kWhat);
    image.game_u32(kTimelineClass + C::kPostUpdate, f::func_800508A4, kWhat);
    image.game_u32(qg::class_registry::kTable + 4 * static_cast<uint32_t>(kTimelineClassId), kTimelineClass,
                   "the object class registry");
    image.property_descriptor(kPropertyAutoStart, 0, qg::TimelineDefinition::kAutoStart, 0, "the property descriptors");
}

// The scene's block: the timeline definition, a second long, holding at its end (end mode 0),
// whose start event (before time 0) requests the set's song.
std::vector<uint8_t> scene_block() {
    const std::vector<uint8_t> timeline = TimelineStream(qg::TimelineDefinition::kNoStartObject, 1.0f)
                                              .event(-1.0f, kSongEvent, {TimelineStream::word(kSyntheticSong)})
                                              .trailer(kEveryGameMode)
                                              .properties(PropertyChunk().flag(kPropertyAutoStart))
                                              .bytes();
    std::vector<uint8_t> bytes = level_block_header(1);
    const std::vector<uint8_t> object =
        level_object_chunk(static_cast<uint32_t>(kTimelineClassId), kTitleTimelineId, timeline);
    bytes.insert(bytes.end(), object.begin(), object.end());
    return bytes;
}

} // namespace

WholeGameImage& write_timeline_advance_constants(WholeGameImage& image) {
    namespace T = qg::timeline_data;
    constexpr const char* kWhat = "the timeline advance's constants";
    image.game_f32(T::kIdleRate, 1e-6f, kWhat);
    image.game_f32(T::kFreeFactor, 1.0f, kWhat);
    image.game_f32(T::kFactorAboveBound, 1.0f, kWhat);
    image.game_f32(T::kIdleFactor, 1e-6f, kWhat);
    image.game_f32(T::kEndSnap, 0.0f, kWhat);
    image.game_f32(T::kStillStep, 1e-6f, kWhat);
    image.from_console(kWhat, [](ConsoleRam& ram) {
        mivora::write_f64(ram, T::kFactorBound, 10.0);
        mivora::write_f64(ram, T::kEndWindow, 0.0);
        mivora::write_f64(ram, T::kStartWindow, 0.0);
    });
    return image;
}

WholeGameImage& write_timeline_definitions(WholeGameImage& image) {
    if (image.writer_of(kTimelineClass) == kTimelineClassWhat) return image;
    timeline_class(image);
    image.game_f32(qg::animation_data::kAutomaticStartRate, 1.0f, "the timelines' automatic start rate");
    return write_timeline_advance_constants(image);
}

WholeGameImage& write_title_scene(WholeGameImage& image) {
    // Once is enough: a second block would list level 2 twice in the level table.
    if (image.written_rom(kTitleSceneRom)) return image;
    add_level_block(image, kTitleSceneLevelId, kTitleSceneRom, scene_block(), "the title scene's block");
    write_timeline_definitions(image);
    image.from_console("the title page's time-outs", [](ConsoleRam& ram) {
        mivora::write_f64(ram, kIntroTimeout, kTitleSceneSeconds);
        mivora::write_f64(ram, kIntroTimeoutHeld, kTitleSceneSecondsHeld);
    });
    return image;
}

} // namespace quorix_test
