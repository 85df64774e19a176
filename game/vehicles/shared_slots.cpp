// Slot routines several rideable types share: camera set-up slots that fill the camera's record
// while the object is controlled, slots that hand mount events to the PlayerModeRecord inside the
// object, the setters of the camera's behaviour bindings and the path value routines.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/camera.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/path.h"
#include "quorix_game/physics.h"
#include "quorix_game/track_puzzle.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/vehicles.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace CS = quorix::game::CameraSetup;
namespace V = quorix::game::DrivableVehicle;
namespace P = quorix::game::TrackPuzzle;

namespace {

// The parent camera set-up, then the mode word, the entry count and the entries copied.
void set_up_camera(uint8_t* rdram, mivora_context* ctx, uint32_t mode, int32_t entries, uint32_t source) {
    const uint32_t setup = a2(ctx);
    call(rdram, ctx, func_8006C518, {a0(ctx), a1(ctx), setup});
    write_u32(rdram, setup + CS::kMode, mode);
    write_s32(rdram, setup + CS::kEntryCount, entries);
    copy_words(rdram, setup + CS::kEntries, source, static_cast<uint32_t>(entries) * CS::kEntrySize / 4);
}

// A mount slot: a0 becomes the object's PlayerModeRecord, the other arguments pass unchanged.
void forward(uint8_t* rdram, mivora_context* ctx, uint32_t record, mivora_func_t* to) {
    ctx->r4 = sign_extend(a0(ctx) + record);
    to(rdram, ctx);
}

} // namespace

// The vehicle's camera set-up (a0 vehicle, a1 f32 dt, a2 CameraSetup): focus on the vehicle, the
// two distances by its forward speed (backwards too) within the game's bounds and its scales.
GAME_FUNCTION(0x800303FC, func_800303FC) {
    const uint32_t vehicle = a0(ctx), setup = a2(ctx);
    set_up_camera(rdram, ctx, camera_setup_data::kVehicleMode, camera_setup_data::kVehicleEntryCount,
                  camera_setup_data::kVehicleEntries);
    copy_words(rdram, setup + CS::kFocus, vehicle + GameObject::kWorldPosition, 3);
    const float s = dot(load_vec3(rdram, vehicle + GameObject::kVelocity), load_vec3(rdram, vehicle + GameObject::kWorldRotation));
    const float v = call_ff(rdram, ctx, clampf_abs, s / read_f32(rdram, camera_setup_data::kSpeedScale),
                            read_f32(rdram, camera_setup_data::kSpeedLimit));
    const float low = read_f32(rdram, math_data::kDistanceValueLow), high = read_f32(rdram, math_data::kDistanceValueHigh);
    const float p1 = clamp(quadratic_at(rdram, camera_setup_data::kFirstPolynomial, v), low, high);
    const float p2 = clamp(quadratic_at(rdram, camera_setup_data::kSecondPolynomial, v), low, high);
    write_f32(rdram, setup + CS::kFirstDistance,
              p1 * read_f32(rdram, vehicle + V::kCameraScaleA) * read_f32(rdram, camera_setup_data::kFirstScale));
    write_f32(rdram, setup + CS::kSecondDistance,
              p2 * read_f32(rdram, vehicle + V::kCameraScaleB) * read_f32(rdram, camera_setup_data::kSecondScale));
}

// The camera set-up of a third controllable type (a0 object, a1 f32 dt, a2 CameraSetup).
GAME_FUNCTION(0x80031F60, func_80031F60) {
    set_up_camera(rdram, ctx, camera_setup_data::kThirdMode, camera_setup_data::kThirdEntryCount,
                  camera_setup_data::kThirdEntries);
}

// The puzzle's camera set-up (a0 puzzle, a1 f32 dt, a2 CameraSetup): focus on the grid's centre.
GAME_FUNCTION(0x800341A4, func_800341A4) {
    const uint32_t puzzle = a0(ctx), setup = a2(ctx);
    const uint32_t first = a1(ctx);
    call(rdram, ctx, func_8006C518, {puzzle, first, setup});
    write_u32(rdram, setup + CS::kMode, camera_setup_data::kPuzzleMode);
    const float k = read_f32(rdram, camera_setup_data::kPuzzleFocusScale);
    const Vec3 origin = load_vec3(rdram, puzzle + P::kOrigin);
    const auto columns = static_cast<float>(read_s32(rdram, puzzle + P::kColumns) - 1);
    const auto rows = static_cast<float>(read_s32(rdram, puzzle + P::kRows) - 1);
    store_vec3(rdram, setup + CS::kFocus,
               {columns * read_f32(rdram, puzzle + P::kCellWidth) * k + origin[0],
                rows * read_f32(rdram, puzzle + P::kCellDepth) * k + origin[1], 0.0f + origin[2]});
    copy_words(rdram, setup + CS::kEntries, camera_setup_data::kPuzzleEntries, CS::kEntrySize / 4);
    write_s32(rdram, setup + CS::kEntryCount, camera_setup_data::kPuzzleEntryCount);
    write_f32(rdram, setup + CS::kSecondDistance, 0.0f);
}

// Mount slots: the vehicle's, the puzzle's and the train's records handed to the mounting code
// and to the state test.
GAME_FUNCTION(0x8003173C, func_8003173C) { forward(rdram, ctx, V::kMount, func_80085094); }
GAME_FUNCTION(0x8003175C, func_8003175C) { forward(rdram, ctx, V::kMount, func_80084A88); }
GAME_FUNCTION(0x80034124, func_80034124) { forward(rdram, ctx, P::kMount, func_80085094); }
GAME_FUNCTION(0x80034144, func_80034144) { forward(rdram, ctx, P::kMount, func_80084A88); }
GAME_FUNCTION(0x80034164, func_80034164) { forward(rdram, ctx, TrackTrain::kMount, func_80085094); }
GAME_FUNCTION(0x80034184, func_80034184) { forward(rdram, ctx, TrackTrain::kMount, func_80084A88); }

// Behaviour binding setters (a0 binding): its owner (a1), and its mode (a1; mode 3 clears the
// two words +0x10 and +0x14).
GAME_FUNCTION(0x800356F0, func_800356F0) { write_u32(rdram, a0(ctx) + CameraBehaviour::kCamera, a1(ctx)); }
GAME_FUNCTION(0x800356F8, func_800356F8) {
    const uint32_t binding = a0(ctx), mode = a1(ctx);
    write_u32(rdram, binding + CameraBehaviour::kMode, mode);
    if (mode == 3) {
        write_u32(rdram, binding + 0x10, 0);
        write_u32(rdram, binding + 0x14, 0);
    }
}

// The value table of a path built from level data (a0 path): one f32 per point from the markers
// of its class, kept in the path's word +0x2C.
GAME_FUNCTION(0x80031EEC, func_80031EEC) {
    const uint32_t path = a0(ctx);
    call_with_stack(rdram, ctx, func_8007DA04,
                    {path, path_value_data::kMarkerClass, path_value_data::kMarkerValue, path_value_data::kValueSize,
                     path + path_value_data::kTableWord, function_address::func_8007D9DC});
}

// The path's value at a cursor (a0 path, a1 segment, a2 f32 position in it, a3 f32 out).
GAME_FUNCTION(0x80031F28, func_80031F28) {
    const uint32_t path = a0(ctx);
    call_with_stack(rdram, ctx, func_8007DD08,
                    {path, a1(ctx), a2(ctx), path_value_data::kValueSize, read_u32(rdram, path + path_value_data::kTableWord),
                     function_address::func_8007D9DC, a3(ctx)});
}
