// Bodies that keep track of what touches them: the grab sensor (catches resting bodies and lets
// them go), the fluid volume (enter and leave messages, splashes, carrying through anchored exit
// gates, the target's exit, the camera tint, the surface scroll) and the fluid queries bodies ask
// of a volume (submersion, flow over the flow mesh and its whirlpool anchors). Game thread only.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// TouchLink: a 16-byte node of the world's 16-byte pool. Its first three words are an attachment
// record of the touching body (AttachmentRecord: owner, -, next on the body's list).
namespace TouchLink {
inline constexpr uint32_t kOwner = 0x00, kBody = 0x04, kNextOnBody = 0x08, kNext = 0x0C, kSize = 16;
}

// GrabSensor: a PhysicsBody and its touch list, held bodies and four filter lists.
namespace GrabSensor {
inline constexpr uint32_t kNoCollect = 0x230, kTouchList = 0x234, kHeldCount = 0x238, kHeld = 0x23C,
                          kAcceptIdCount = 0x24C, kAcceptIds = 0x250, kRefuseIdCount = 0x270, kRefuseIds = 0x274,
                          kAcceptClassCount = 0x294, kAcceptClasses = 0x298, kRefuseClassCount = 0x2B8,
                          kRefuseClasses = 0x2BC;
inline constexpr int32_t kHeldCapacity = 4, kListCapacity = 8;
// The body id that takes body state 2 while caught and 1 when let go.
inline constexpr int32_t kStatefulBodyId = 478;
} // namespace GrabSensor

// Flags of a touching body: its solver flags (PhysicsBody::kSolverFlags) and object flags.
namespace touch_flags {
inline constexpr uint32_t kTouching = 0x80, kWasListed = 0x100, kHeldOrTouching = 0x10000;
inline constexpr uint32_t kResting = 0x1000000, kLightGravity = 0x800000;
// GameObject::kFlags: inside a fluid volume, the release request.
inline constexpr uint32_t kInFluid = 0x400, kRelease = 0x800;
} // namespace touch_flags

// Messages of the sensors and volumes; the argument points at {sender, body}.
namespace TouchMessage {
inline constexpr uint32_t kCaught = 16, kLetGo = 17, kTouchStarts = 18, kTouchStops = 19, kEntered = 20, kLeft = 21;
}

// FluidVolume: a fixed PhysicsBody whose collision geometry marks out the fluid.
namespace FluidVolume {
inline constexpr uint32_t kTouchList = 0x230, kFlowMesh = 0x234, kExitEntrance = 0x238, kExitLevel = 0x23C,
                          kTargetId = 0x240, kTarget = 0x244, kTargetTime = 0x248, kHazardTime = 0x24C,
                          kLastOutside = 0x250, kTint = 0x254, kMaterial = 0x258, kMaterialCommands = 0x25C,
                          kMaterialList = 0x260, kMaterialState = 0x264, kAnchors = 0x268, kNoSplash = 0x26C,
                          kPlainMaterial = 0x26D, kNoTintRange = 0x26E, kNoSecondTint = 0x26F, kNoForce = 0x270;
// The tint bytes the constructors give: red, green, blue, alpha.
inline constexpr uint8_t kTintRed = 127, kTintGreen = 255, kTintBlue = 255, kTintAlpha = 50;
// The material state record's scroll words.
inline constexpr uint32_t kScrollA = 0x0C, kScrollB = 0x10, kScrollC = 0x14, kScrollD = 0x18;
} // namespace FluidVolume

// FlowAnchor (class id 64): a light object under a volume; positions in the volume's frame.
namespace FlowAnchor {
inline constexpr uint32_t kCentre = 0x18, kGateId = 0x24, kGate = 0x28, kNext = 0x2C, kRadius = 0x30,
                          kInnerRadius = 0x34, kLift = 0x38, kRadial = 0x44, kVertical = 0x50, kLiftClamp = 0x5C,
                          kRadialClamp = 0x64, kVerticalClamp = 0x6C;
inline constexpr uint32_t kPolynomialWords = 15;   // +0x38 .. +0x70, from the game's data
} // namespace FlowAnchor

// Class slots of the fluid protocol: a body's fluid handler (body, volume), the volume's own step
// (volume, f32 dt) and its flow query (ObjectClass::kFluidFlow).
namespace fluid_slots {
inline constexpr uint32_t kBodyHandler = 0xA4, kVolumeStep = 0xA8;
}

namespace fluid_classes {
inline constexpr int32_t kFlowAnchor = 64, kFlowMesh = 67;
}

// Levels whose anchors and holding rules depend on the level's goal.
namespace special_levels {
inline constexpr int32_t kFirst = 18, kSecond = 19;
}

} // namespace quorix::game

// ---- Grab sensor ----
DECLARE_GAME_FUNCTION(func_8009B7F0);   // update: a0 sensor, a1 dt bits
DECLARE_GAME_FUNCTION(func_8009C0E0);   // message: a0 sensor, a1 message, a2 argument
DECLARE_GAME_FUNCTION(func_8009BBB0);   // attachment force: a0 sensor, a1 TouchLink, a2 dt bits
DECLARE_GAME_FUNCTION(func_8009BD60);   // a0 sensor: joins it and its touching bodies into one group
DECLARE_GAME_FUNCTION(func_8009C02C);   // a0 sensor, a1 body: catch
DECLARE_GAME_FUNCTION(func_8009BDAC);   // a0 sensor, a1 body: let go
DECLARE_GAME_FUNCTION(func_8009BEB0);   // a0 sensor: drops and throws everything it holds
DECLARE_GAME_FUNCTION(func_8009CEF8);   // a0 world, a1 touch-list head address: clean-up
// ---- Fluid volume ----
DECLARE_GAME_FUNCTION(func_8009C730);   // constructor: a0 volume, a1 world, a2 parent
DECLARE_GAME_FUNCTION(func_8009DC8C);   // constructor of the quiet variant
DECLARE_GAME_FUNCTION(func_8009C7C4);   // set-up notice
DECLARE_GAME_FUNCTION(func_8009CFF4);   // update: a0 volume, a1 dt bits
DECLARE_GAME_FUNCTION(func_8009D64C);   // message: a0 volume, a1 message, a2 argument
DECLARE_GAME_FUNCTION(func_8009D898);   // draw: a0 volume, a1 camera
// ---- Fluid queries ----
DECLARE_GAME_FUNCTION(func_8009D764);   // a0 volume, a1 body, a2 surface point out, a3 word out or 0 -> f0 submerged fraction
DECLARE_GAME_FUNCTION(func_8009CDBC);   // a0 volume, a1 point, a2 k bits, a3 motion out; sp+16 turning, sp+20 anchor, sp+24 closeness
DECLARE_GAME_FUNCTION(func_8009C8DC);   // the same with a flow mesh
DECLARE_GAME_FUNCTION(func_8009DD38);   // FlowAnchor constructor: a0 anchor, a1 world, a2 parent
