// The path course: a timed run along a path with a companion body. The player is invited when he
// touches the companion; a message opens the course; both come to rest in the start area; the
// run plays its song while the player stays within the path's width at his nearest point and
// heads for the finish. Leaving the path, running out of time or the companion's value falling
// low ends the run with a text and puts the companion back. The course path carries the allowed
// distance as a per-point value.
#include "minigames/minigames_private.h"
#include "quorix_game/console_float.h"
#include "quorix_game/functions.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/path.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace C = PathCourse;
namespace D = course_data;

namespace {

uint32_t field(const uint8_t* rdram, uint32_t course, uint32_t offset) { return read_u32(rdram, course + offset); }

// The four course objects that enter and leave the world with the course's opening.
constexpr uint32_t kCourseObjects[] = {C::kRunPath, C::kApproachPath, C::kStartFrame, C::kFinishFrame};

// The word +0x08 of the record a start frame of class 6 points to at its +0x240.
void set_frame_word(uint8_t* rdram, mivora_context* ctx, uint32_t course, uint32_t value) {
    const uint32_t frame = field(rdram, course, C::kStartFrame);
    if (frame == 0 || !is_class(rdram, ctx, frame, C::kFrameClass)) return;
    if (const uint32_t record = read_u32(rdram, frame + C::kFrameRecord); record != 0) {
        write_u32(rdram, record + C::kFrameRecordWord, value);
    }
}

// The point's position taken into the frame object's frame lies in the box 0 <= x <= X,
// L <= y <= H, L <= z <= H (faces included). The box's X, L, H are three f32 of game data.
bool in_box(uint8_t* rdram, mivora_context* ctx, uint32_t frame_object, uint32_t point, uint32_t box) {
    if (frame_object == 0) return false;
    StackFrame frame(rdram, ctx, 32);
    const uint32_t local = frame.at(16);
    call(rdram, ctx, func_8001FDB4, {0, frame_object, point, local});
    const Vec3 p = load_vec3(rdram, local);
    const float x = read_f32(rdram, box), low = read_f32(rdram, box + 4), high = read_f32(rdram, box + 8);
    return p[0] >= 0.0f && p[0] <= x && p[1] >= low && p[1] <= high && p[2] >= low && p[2] <= high;
}
bool object_in_box(uint8_t* rdram, mivora_context* ctx, uint32_t frame_object, uint32_t object, uint32_t box) {
    return in_box(rdram, ctx, frame_object, object + GameObject::kWorldPosition, box);
}

float speed(uint8_t* rdram, mivora_context* ctx, uint32_t object) {
    call(rdram, ctx, vec3f_magnitude, {object + GameObject::kVelocity});
    return f0(ctx);
}

void follow(uint8_t* rdram, mivora_context* ctx, uint32_t companion, uint32_t path) {
    call(rdram, ctx, func_80030874, {companion, path});
}

// Places the companion with an orientation and a position, lifted along the vertical axis until
// it is clear of overlaps, without motion.
void place_companion(uint8_t* rdram, mivora_context* ctx, uint32_t companion, uint32_t position, uint32_t orientation) {
    call_class_slot(rdram, ctx, companion, ObjectClass::kSetRotation, {orientation});
    call(rdram, ctx, func_800819FC, {companion, position, kReferenceAxisA});
    stop_motion(rdram, ctx, companion);
}
void reset_companion(uint8_t* rdram, mivora_context* ctx, uint32_t companion) {
    place_companion(rdram, ctx, companion, companion + GameObject::kHomePosition, companion + GameObject::kHomeRotation);
}

void course_text(uint8_t* rdram, mivora_context* ctx, int32_t id, uint32_t speaker = 0) { text(rdram, ctx, id, speaker); }

bool level_flag(uint8_t* rdram, mivora_context* ctx, uint32_t flag) { return call(rdram, ctx, func_80042A28, {flag}) != 0; }

// A course needs its companion and its run path; without them it stays closed.
bool complete(const uint8_t* rdram, uint32_t course) {
    static bool logged = false;
    if (field(rdram, course, C::kCompanion) != 0 && field(rdram, course, C::kRunPath) != 0) return true;
    log_once(logged, "[minigames] Path course: no companion (object 57) or run path (object 69); the course stays closed");
    return false;
}

int32_t run_state(uint8_t* rdram, mivora_context* ctx, uint32_t course, uint32_t p, uint32_t companion, int32_t s);

} // namespace

// Constructor: a fixed body.
GAME_FUNCTION(0x8006DE20, func_8006DE20) { call(rdram, ctx, func_800263B4, {a0(ctx), a1(ctx), a2(ctx)}); }

// Takes the four course objects out of the world (once).
GAME_FUNCTION(0x8006DE40, func_8006DE40) {
    const uint32_t course = a0(ctx);
    if (read_s32(rdram, course + C::kHidden) != 0) return;
    for (const uint32_t offset : kCourseObjects) {
        if (const uint32_t o = field(rdram, course, offset); o != 0) leave_world(rdram, ctx, o);
    }
    write_s32(rdram, course + C::kHidden, 1);
}

// Puts the four course objects back and clears the start frame's run word.
GAME_FUNCTION(0x8006DEB8, func_8006DEB8) {
    const uint32_t course = a0(ctx);
    if (read_s32(rdram, course + C::kHidden) == 0) return;
    const uint32_t world = world_of(rdram, course);
    for (const uint32_t offset : kCourseObjects) {
        if (const uint32_t o = field(rdram, course, offset); o != 0) enter_world(rdram, ctx, world, o);
    }
    write_s32(rdram, course + C::kHidden, 0);
    set_frame_word(rdram, ctx, course, 0);
}

// Set-up: the companion and the finish by id, the bound objects through the lookup slot, their
// set-ups, the marker model and reset marker out of the world, the finish shown at its end in a
// completed level, and the course closed.
GAME_FUNCTION(0x8006DF4C, func_8006DF4C) {
    const uint32_t course = a0(ctx);
    const uint32_t world = world_of(rdram, course);
    write_u32(rdram, course + C::kCompanion, find_object(rdram, ctx, world, C::kCompanionId));
    const std::array<std::pair<uint32_t, int32_t>, 6> bound = {{{C::kRunPath, C::kRunPathId},
                                                                {C::kApproachPath, C::kApproachPathId},
                                                                {C::kMarkerModel, C::kMarkerId},
                                                                {C::kStartFrame, C::kStartFrameId},
                                                                {C::kFinishFrame, C::kFinishFrameId},
                                                                {C::kResetMarker, C::kResetMarkerId}}};
    for (const auto& [offset, id] : bound) {
        write_u32(rdram, course + offset, call_class_slot(rdram, ctx, course, ObjectClass::kLookup, {static_cast<uint32_t>(id)}));
    }
    for (const auto& [offset, id] : bound) {
        const uint32_t o = field(rdram, course, offset);
        if (o != 0 && class_slot(rdram, o, ObjectClass::kSetUp) != 0) call_class_slot(rdram, ctx, o, ObjectClass::kSetUp);
    }
    for (const uint32_t offset : {C::kMarkerModel, C::kResetMarker}) {
        if (const uint32_t o = field(rdram, course, offset); o != 0) leave_world(rdram, ctx, o);
    }
    const uint32_t finish = find_object(rdram, ctx, world, C::kFinishId);
    write_u32(rdram, course + C::kFinish, finish);
    if (level_flag(rdram, ctx, C::kFinishedFlag) && finish != 0) {
        play_timeline(rdram, ctx, finish, 0, -1, 1.0f);
        call(rdram, ctx, func_80024A7C, {finish, 0});
    }
    call(rdram, ctx, func_8006DE40, {course});
    write_f32(rdram, course + GameObject::kRadius, read_f32(rdram, D::kCullRadius));
    write_u32(rdram, course + PhysicsBody::kSolverFlags, read_u32(rdram, course + PhysicsBody::kSolverFlags) | C::kBodyFlag);
    write_s32(rdram, course + C::kMusic, C::kNoMusic);
}

// Draw: the standard draw, and in states 2, 3 and 5 up to seven spinning markers along the run
// path from the first marker slot ahead of the cursor.
MOD_PROTECTED(func_8006E194);
GAME_FUNCTION(0x8006E194, func_8006E194) {
    const uint32_t course = a0(ctx), camera = a1(ctx);
    call(rdram, ctx, func_800261D0, {course, camera});
    const int32_t s = read_s32(rdram, course + C::kState);
    if (s != C::kOpen && s != C::kRun && s != C::kReturning) return;
    const uint32_t path = field(rdram, course, C::kRunPath), model = field(rdram, course, C::kMarkerModel);
    if (path == 0 || model == 0) return;
    StackFrame frame(rdram, ctx, 112);
    const uint32_t segment_at = frame.at(32), offset_at = frame.at(36), point = frame.at(40), rotation = frame.at(52);
    const int32_t segment = read_s32(rdram, course + C::kCursorSegment);
    const float offset = read_f32(rdram, course + C::kCursorOffset);
    call(rdram, ctx, func_8007CDE0, {path, static_cast<uint32_t>(segment), f32_bits(offset)});
    const float u = f0(ctx);
    const float d0 = read_f32(rdram, D::kFirstMarker), spacing = read_f32(rdram, D::kMarkerSpacing);
    const float k = static_cast<float>(trunc_w((u - d0) / spacing));
    write_s32(rdram, segment_at, segment);
    write_f32(rdram, offset_at, offset);
    auto advance = [&](float by) {
        call_with_stack(rdram, ctx, func_8007CFB8,
                        {path, read_u32(rdram, segment_at), read_u32(rdram, offset_at), f32_bits(by), segment_at, offset_at});
    };
    advance(d0 + spacing * k - u + spacing);
    rotate_axis(rdram, ctx, 2.0f * game_time(rdram) * read_f32(rdram, D::kMarkerSpin), kReferenceAxisA, rotation);
    const float scale = read_f32(rdram, D::kMarkerScale);
    for (int32_t i = 0; i < C::kMarkerCount; i++) {
        call_with_stack(rdram, ctx, func_8007D280, {path, read_u32(rdram, segment_at), read_u32(rdram, offset_at), point, 0});
        quorix_presentation_callsite(ctx, function_address::func_8001ECEC, D::kMarkerDrawSite);
        call_with_stack(rdram, ctx, func_8001ECEC, {model, 0, camera, point, rotation, 0, f32_bits(scale), f32_bits(scale)});
        advance(D::kMarkerStep);
        const int32_t at = read_s32(rdram, segment_at);
        if (read_s32(rdram, path + PathRecord::kLoop) == 0 && at >= read_s32(rdram, path + PathRecord::kCount) - 2 &&
            read_f32(rdram, read_u32(rdram, path + PathRecord::kLengths) + 4 * static_cast<uint32_t>(at)) <
                read_f32(rdram, offset_at)) {
            break;
        }
    }
}

// State setter: closing releases the run's song, the companion's sounds and its path; opening
// sends the companion along the approach path; the run pushes song 4 and marks the start frame;
// finishing and returning follow the run path. Crossing between closed and open states moves the
// course objects out of or into the world.
GAME_FUNCTION(0x8006E370, func_8006E370) {
    const uint32_t course = a0(ctx);
    const auto n = static_cast<int32_t>(a1(ctx));
    const int32_t old = read_s32(rdram, course + C::kState);
    if (n == old) return;
    const uint32_t companion = field(rdram, course, C::kCompanion);
    auto remove_song = [&] {
        call(rdram, ctx, func_80091304, {field(rdram, course, C::kMusic)});
        write_s32(rdram, course + C::kMusic, C::kNoMusic);
    };
    switch (n) {
    case C::kClosed:
    case C::kInvitation:
        if (read_s32(rdram, D::kMusicPushed) != 0) {
            remove_song();
            write_s32(rdram, D::kMusicPushed, 0);
        }
        if (companion != 0) {
            call(rdram, ctx, func_800904E4, {companion + C::kCompanionEmitter});
            follow(rdram, ctx, companion, 0);
        }
        break;
    case C::kOpen:
        if (companion != 0) follow(rdram, ctx, companion, field(rdram, course, C::kApproachPath));
        write_s32(rdram, course + C::kCursorSegment, 0);
        write_f32(rdram, course + C::kCursorOffset, 0.0f);
        break;
    case C::kRun:
        write_u32(rdram, course + C::kMusic, call(rdram, ctx, func_80091220, {C::kSong, 0xFFFFFFFFu}));
        write_s32(rdram, D::kMusicPushed, 1);
        set_frame_word(rdram, ctx, course, 1);
        if (companion != 0) follow(rdram, ctx, companion, field(rdram, course, C::kRunPath));
        break;
    case C::kFinished:
        if (companion != 0) follow(rdram, ctx, companion, field(rdram, course, C::kRunPath));
        write_s32(rdram, D::kMusicPushed, 0);
        remove_song();
        break;
    case C::kReturning:
        if (companion != 0) follow(rdram, ctx, companion, field(rdram, course, C::kRunPath));
        break;
    default:
        break;
    }
    if ((n < C::kOpen) != (old < C::kOpen)) call(rdram, ctx, n < C::kOpen ? func_8006DE40 : func_8006DEB8, {course});
    write_s32(rdram, course + C::kState, n);
    write_f32(rdram, course + C::kStateTime, game_time(rdram));
}

// Box test: the object's position in the frame object's box of game data (a0 is not read).
GAME_FUNCTION(0x8006E598, func_8006E598) {
    set_v0(ctx, object_in_box(rdram, ctx, a1(ctx), a2(ctx), D::kBoxX) ? 1 : 0);
}

// Puts the companion back at its start.
GAME_FUNCTION(0x8006E648, func_8006E648) {
    if (const uint32_t companion = field(rdram, a0(ctx), C::kCompanion); companion != 0) reset_companion(rdram, ctx, companion);
}

namespace {

// States 3, 4 and 5: the companion's low value, the finished state's time and return box, the
// finish box, the return box and the path's width.
int32_t run_state(uint8_t* rdram, mivora_context* ctx, uint32_t course, uint32_t p, uint32_t companion, int32_t s) {
    const float since = game_time(rdram) - read_f32(rdram, course + C::kStateTime);
    if ((s == C::kRun || s == C::kFinished) &&
        read_f32(rdram, companion + C::kCompanionValue) < read_f32(rdram, D::kFailValue)) {
        if (s == C::kRun) course_text(rdram, ctx, C::kLowText);
        reset_companion(rdram, ctx, companion);
        return C::kClosed;
    }
    const uint32_t finish_frame = field(rdram, course, C::kFinishFrame);
    if (s == C::kFinished) {
        if (since > read_f32(rdram, D::kFinishedLimit)) {
            reset_companion(rdram, ctx, companion);
            return C::kClosed;
        }
        return object_in_box(rdram, ctx, finish_frame, p, D::kReturnBox) ? C::kClosed : C::kFinished;
    }
    if (object_in_box(rdram, ctx, finish_frame, p, D::kFinishBox)) {
        if (s == C::kReturning) {
            course_text(rdram, ctx, C::kReturnText);
            return C::kClosed;
        }
        const uint32_t finish = field(rdram, course, C::kFinish);
        if (!level_flag(rdram, ctx, C::kFinishedFlag)) {
            if (finish != 0) play_timeline(rdram, ctx, finish, 0, -1, 1.0f);
        } else {
            course_text(rdram, ctx, C::kDoneText);
        }
        return C::kFinished;
    }
    if (s == C::kRun && object_in_box(rdram, ctx, finish_frame, p, D::kReturnBox)) return C::kReturning;
    const uint32_t path = field(rdram, course, C::kRunPath);
    StackFrame frame(rdram, ctx, 48);
    const uint32_t point = frame.at(28), width = frame.at(40);
    call_with_stack(rdram, ctx, func_8007D984,
                    {path, p + GameObject::kWorldPosition, read_u32(rdram, course + C::kCursorSegment), point,
                     course + C::kCursorSegment, course + C::kCursorOffset, 0});
    const int32_t segment = read_s32(rdram, course + C::kCursorSegment);
    const float offset = read_f32(rdram, course + C::kCursorOffset);
    if (segment == 0 && offset < 0.0f) copy_words(rdram, point, read_u32(rdram, path + PathRecord::kPoints), 3);
    call(rdram, ctx, func_8006EF34, {path, static_cast<uint32_t>(segment), f32_bits(offset), width});
    call(rdram, ctx, vec3f_dist, {point, p + GameObject::kWorldPosition});
    if (read_f32(rdram, width) < f0(ctx)) {
        course_text(rdram, ctx, s == C::kRun ? C::kLeftText : C::kReturnText);
        reset_companion(rdram, ctx, companion);
        return C::kClosed;
    }
    return s;
}

} // namespace

// Update: with a player, the state's checks choose the next state (see run_state for the run).
GAME_FUNCTION(0x8006E6CC, func_8006E6CC) {
    const uint32_t course = a0(ctx);
    const uint32_t p = player_object(rdram);
    if (p == 0 || !complete(rdram, course)) return;
    const uint32_t companion = field(rdram, course, C::kCompanion);
    const int32_t s = read_s32(rdram, course + C::kState);
    const float since = game_time(rdram) - read_f32(rdram, course + C::kStateTime);
    int32_t n = s;
    switch (s) {
    case C::kClosed:
        n = C::kClosed;
        if (!touching(rdram, ctx, companion, call(rdram, ctx, func_800508B4, {p}))) {
            write_u32(rdram, course + C::kInvited, 0);
        } else if (since > read_f32(rdram, D::kInvitationDelay) && read_u32(rdram, course + C::kInvited) == 0) {
            course_text(rdram, ctx, C::kInvitationText, companion);
            write_u32(rdram, course + C::kInvited, companion);
            n = C::kInvitation;
        }
        break;
    case C::kInvitation:
        n = call(rdram, ctx, func_8007A92C, {hud::kMessageBox}) != 0 ? C::kInvitation : C::kClosed;
        break;
    case C::kOpen: {
        const uint32_t start = field(rdram, course, C::kStartFrame);
        const float limit = read_f32(rdram, D::kStartSpeed);
        if (object_in_box(rdram, ctx, start, p, D::kPlayerStartBox) &&
            object_in_box(rdram, ctx, start, companion, D::kCompanionStartBox) && speed(rdram, ctx, p) < limit &&
            speed(rdram, ctx, companion) < limit) {
            n = C::kRun;
        }
        const uint32_t marker = field(rdram, course, C::kResetMarker);
        if (read_f32(rdram, companion + C::kCompanionValue) < read_f32(rdram, D::kResetValue) &&
            !object_in_box(rdram, ctx, start, companion, D::kCompanionArea) && marker != 0) {
            place_companion(rdram, ctx, companion, marker + C::kMarkerPosition, marker + C::kMarkerOrientation);
            follow(rdram, ctx, companion, field(rdram, course, C::kApproachPath));
        }
        if (since > read_f32(rdram, D::kApproachLimit)) {
            course_text(rdram, ctx, C::kTooLateText, companion);
            reset_companion(rdram, ctx, companion);
            n = C::kClosed;
        }
        break;
    }
    case C::kRun:
    case C::kFinished:
    case C::kReturning:
        n = run_state(rdram, ctx, course, p, companion, s);
        break;
    default:
        break;
    }
    call(rdram, ctx, func_8006E370, {course, static_cast<uint32_t>(n)});
}

// Message handler: the body's handler, then message 1 opens the course from any state (a course
// without its companion or run path stays closed).
GAME_FUNCTION(0x8006EE9C, func_8006EE9C) {
    const uint32_t course = a0(ctx), message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_80084704, {course, message, argument});
    if (message == C::kOpenMessage && complete(rdram, course)) call(rdram, ctx, func_8006E370, {course, C::kOpen});
}

// Course path load: the path's records, then its per-point allowed distance from the level data.
GAME_FUNCTION(0x8006EEE4, func_8006EEE4) {
    const uint32_t path = a0(ctx), record = a1(ctx);
    call(rdram, ctx, func_80031EEC, {path, record});
    call_with_stack(rdram, ctx, func_8007DA04,
                    {path, static_cast<uint32_t>(CoursePath::kPointClass), static_cast<uint32_t>(CoursePath::kAttributeClass),
                     static_cast<uint32_t>(CoursePath::kAttributeSize), path + CoursePath::kAttributes,
                     function_address::func_8007D9DC});
}

// The allowed distance at a cursor of the course path, into a3.
GAME_FUNCTION(0x8006EF34, func_8006EF34) {
    const uint32_t path = a0(ctx), segment = a1(ctx), offset = a2(ctx), out = a3(ctx);
    call_with_stack(rdram, ctx, func_8007DD08,
                    {path, segment, offset, static_cast<uint32_t>(CoursePath::kAttributeSize),
                     read_u32(rdram, path + CoursePath::kAttributes), function_address::func_8007D9DC, out});
}
