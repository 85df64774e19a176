// The item dispenser: hands out copies of one template object, one at a time, at a fixed spawn
// pose; holds each placed item until told to let go or until it vanishes, and when the stock is
// all in use recycles the oldest item lying loose.
#include "props/props_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/data.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/memory.h"
#include "quorix_game/physics.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace D = quorix::game::Dispenser;

namespace {

uint32_t stock_entry(const uint8_t* rdram, uint32_t object, int32_t i) {
    return read_u32(rdram, object + D::kStock) + D::kStockEntrySize * static_cast<uint32_t>(i);
}
bool in_world(uint8_t* rdram, mivora_context* ctx, uint32_t body) { return call(rdram, ctx, func_800830C0, {body}) != 0; }
uint32_t lookup(uint8_t* rdram, mivora_context* ctx, uint32_t object, int32_t id) {
    return call_class_slot(rdram, ctx, object, ObjectClass::kLookup, {static_cast<uint32_t>(id)});
}

// Steps 1 to 4 of placing: back into the world fixed, held by the dispenser, at the spawn pose
// and at rest.
void place(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t item) {
    call(rdram, ctx, func_8008C148, {world_of(rdram, object), item});
    call_with_stack(rdram, ctx, func_80081FB8, {item, 3, 0, 3, f32_bits(0.0f)});
    if (read_u32(rdram, item + GameObject::kParent) != object) {
        call_class_slot(rdram, ctx, item, prop_slots::kHolder, {object});
    }
    copy_words(rdram, item + GameObject::kHomePosition, object + D::kSpawnPosition, 3);
    copy_words(rdram, item + GameObject::kHomeRotation, object + D::kSpawnRotation, 9);
    call_class_slot(rdram, ctx, item, ObjectClass::kSetPosition, {object + D::kSpawnPosition});
    call_class_slot(rdram, ctx, item, ObjectClass::kSetRotation, {object + D::kSpawnRotation});
    call_class_slot(rdram, ctx, item, ObjectClass::kSetVelocity, {math_data::kZeroVector});
    call_class_slot(rdram, ctx, item, ObjectClass::kSetAngularVelocity, {math_data::kZeroVector});
}

} // namespace

// Constructor (a0 object, a1, a2): the static-body constructor, a stock of three, template 290.
GAME_FUNCTION(0x80027BC4, func_80027BC4) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_800263B4, {object, a1(ctx), a2(ctx)});
    write_s32(rdram, object + D::kStockSize, D::kInitialStock);
    write_s32(rdram, object + D::kTemplateId, -1);
}

// Set-up (a0 object): finds the moving part, the spawn marker and the template, clones the stock
// and takes every item (the template too) out of the world.
GAME_FUNCTION(0x80027BFC, func_80027BFC) {
    const uint32_t object = a0(ctx);
    const uint32_t world = world_of(rdram, object);
    call(rdram, ctx, func_80083734, {object});
    const uint32_t part = lookup(rdram, ctx, object, D::kMovingPartId);
    write_u32(rdram, object + D::kMovingPart, part);
    if (part != 0) {
        call(rdram, ctx, func_80050B78, {part, object});
    }
    const uint32_t marker = lookup(rdram, ctx, object, D::kMarkerId);
    write_u32(rdram, object + D::kMarker, marker);
    if (marker != 0) {
        call(rdram, ctx, func_8008C590, {world, marker});
    }
    const int32_t n = read_s32(rdram, object + D::kStockSize);
    write_u32(rdram, object + D::kStock, call(rdram, ctx, main_alloc_nozero, {D::kStockEntrySize * static_cast<uint32_t>(n)}));
    const auto id = read_s32(rdram, object + D::kTemplateId);
    const uint32_t templ = lookup(rdram, ctx, object, id == -1 ? D::kDefaultTemplateId : id);
    write_u32(rdram, stock_entry(rdram, object, n - 1) + D::kStockItem, templ);
    write_f32(rdram, stock_entry(rdram, object, n - 1) + D::kStockTime, 0.0f);
    call(rdram, ctx, func_800836F0, {templ, static_cast<uint32_t>(D::kBodyStateHeld)});
    copy_words(rdram, object + D::kSpawnPosition, templ + GameObject::kLocalPosition, 3);
    copy_words(rdram, object + D::kSpawnRotation, templ + GameObject::kLocalRotation, 9);
    write_u32(rdram, object + D::kTemplateSize, read_u32(rdram, templ + PhysicsBody::kBoundingRadius));
    for (int32_t i = n - 2; i >= 0; i--) {
        const uint32_t item = call(rdram, ctx, func_80087374, {templ, world, read_u32(rdram, templ + GameObject::kParent)});
        write_u32(rdram, stock_entry(rdram, object, i) + D::kStockItem, item);
        write_f32(rdram, stock_entry(rdram, object, i) + D::kStockTime, 0.0f);
        call(rdram, ctx, func_8008C590, {world, item});
    }
    call(rdram, ctx, func_8008C590, {world, templ});
}

// Takes an item (a0 dispenser -> v0 item or 0): one out of the world, else the oldest loose one
// that nothing grips and nothing holds, taken out of the world.
GAME_FUNCTION(0x80027DB0, func_80027DB0) {
    const uint32_t object = a0(ctx);
    const int32_t n = read_s32(rdram, object + D::kStockSize);
    for (int32_t i = 0; i < n; i++) {
        const uint32_t e = stock_entry(rdram, object, i);
        const uint32_t item = read_u32(rdram, e + D::kStockItem);
        if (!in_world(rdram, ctx, item)) {
            write_f32(rdram, e + D::kStockTime, game_time(rdram));
            set_v0(ctx, item);
            return;
        }
    }
    int32_t oldest = -1;
    for (int32_t i = 0; i < n; i++) {
        const uint32_t e = stock_entry(rdram, object, i);
        const uint32_t item = read_u32(rdram, e + D::kStockItem);
        if (call(rdram, ctx, func_80047DB8, {item}) != 0 || read_u32(rdram, item + GameObject::kParent) != 0) {
            continue;
        }
        if (oldest < 0 || read_f32(rdram, e + D::kStockTime) < read_f32(rdram, stock_entry(rdram, object, oldest) + D::kStockTime)) {
            oldest = i;
        }
    }
    if (oldest < 0) {
        set_v0(ctx, 0);
        return;
    }
    const uint32_t e = stock_entry(rdram, object, oldest);
    const uint32_t item = read_u32(rdram, e + D::kStockItem);
    call(rdram, ctx, func_8008C590, {world_of(rdram, object), item});
    write_f32(rdram, e + D::kStockTime, game_time(rdram));
    set_v0(ctx, item);
}

// Places an item and holds it (a0 dispenser, a1 item).
GAME_FUNCTION(0x800279F8, func_800279F8) {
    const uint32_t object = a0(ctx), item = a1(ctx);
    place(rdram, ctx, object, item);
    call(rdram, ctx, func_800836F0, {item, static_cast<uint32_t>(D::kBodyStateHeld)});
    call(rdram, ctx, func_80050B78, {item, object});
    write_u32(rdram, object + D::kHeld, item);
}

// Lets go of the held item (a0 dispenser); the next may come after the delay.
GAME_FUNCTION(0x80027B38, func_80027B38) {
    const uint32_t object = a0(ctx);
    const uint32_t item = read_u32(rdram, object + D::kHeld);
    write_u32(rdram, object + D::kHeld, 0);
    if (in_world(rdram, ctx, item)) {
        call_class_slot(rdram, ctx, item, prop_slots::kHolder, {0});
        call_with_stack(rdram, ctx, func_80081FB8, {item, 0, 0, 0, f32_bits(0.0f)});
    }
    call(rdram, ctx, func_80050BD8, {item, object});
    write_f32(rdram, object + D::kNextTime, game_time(rdram) + read_f32(rdram, object + D::kDelay));
}

// The spawn test (a0 dispenser, a1 point, a2 f32 half-size -> v0 1 when clear): no movable body
// of another hierarchy meets the cube around the point.
GAME_FUNCTION(0x80028048, func_80028048) {
    const uint32_t object = a0(ctx), p = a1(ctx);
    const float s = bits_f32(a2(ctx));
    const uint32_t world = world_of(rdram, object);
    call(rdram, ctx, push_second_heap_state);
    const auto count = read_s32(rdram, world + GameWorld::kBodies + ListRecord::kCount);
    const uint32_t copy = call(rdram, ctx, alloc_second_heap, {4u * static_cast<uint32_t>(count) + 24});
    copy_words(rdram, copy, read_u32(rdram, world + GameWorld::kBodies + ListRecord::kArray), static_cast<uint32_t>(count));
    const uint32_t low = copy + 4u * static_cast<uint32_t>(count), high = low + 12;
    const Vec3 centre = load_vec3(rdram, p);
    store_vec3(rdram, low, {centre[0] - s, centre[1] - s, centre[2] - s});
    store_vec3(rdram, high, {centre[0] + s, centre[1] + s, centre[2] + s});
    const auto k = static_cast<int32_t>(call(rdram, ctx, func_8008CEF4, {static_cast<uint32_t>(count), copy, low, high}));
    uint32_t clear = 1;
    for (int32_t i = 0; i < k; i++) {
        const uint32_t body = read_u32(rdram, copy + 4u * static_cast<uint32_t>(i));
        const bool movable = read_u32(rdram, body + PhysicsBody::kLinearMode) != PhysicsBody::kModeLocked &&
                             read_u32(rdram, body + PhysicsBody::kAngularMode) != PhysicsBody::kModeLocked;
        if (movable && call(rdram, ctx, func_800508B4, {body}) != object) {
            clear = 0;
            break;
        }
    }
    call(rdram, ctx, pop_second_heap_state);
    set_v0(ctx, clear);
}

// Update (a0 dispenser, a1 f32 dt): a vanished item is let go; when due, nothing blocks the spawn
// cube and no part timeline runs, the next item is placed and held.
GAME_FUNCTION(0x800281B4, func_800281B4) {
    const uint32_t object = a0(ctx), dt = a1(ctx);
    uint32_t held = read_u32(rdram, object + D::kHeld);
    if (held != 0 && !in_world(rdram, ctx, held)) {
        call(rdram, ctx, func_80027B38, {object});
        held = 0;
    }
    if (held == 0 && read_f32(rdram, object + D::kNextTime) <= game_time(rdram)) {
        StackFrame frame(rdram, ctx, 0x28);
        const uint32_t p = frame.at(0x18);
        const uint32_t marker = read_u32(rdram, object + D::kMarker);
        call(rdram, ctx, func_8006B430, {marker, p});
        const float half = 2.0f * read_f32(rdram, object + D::kTemplateSize);
        if (read_s32(rdram, object + D::kPartRunning) == 0 && call(rdram, ctx, func_80028048, {object, p, f32_bits(half)}) == 1) {
            const uint32_t item = call(rdram, ctx, func_80027DB0, {object});
            if (item != 0) {
                place(rdram, ctx, object, item);
                write_u32(rdram, object + D::kHeld, item);
                const uint32_t part = read_u32(rdram, object + D::kMovingPart);
                if (part != 0) {
                    call_with_stack(rdram, ctx, func_80024508,
                                    {part, object, static_cast<uint32_t>(-1), f32_bits(0.0f),
                                     read_u32(rdram, dispenser_data::kPartRate)});
                    write_s32(rdram, object + D::kPartRunning, 1);
                } else {
                    call(rdram, ctx, func_800836F0, {item, static_cast<uint32_t>(D::kBodyStateLoose)});
                    call_class_slot(rdram, ctx, item, ObjectClass::kSetPosition, {marker + neighbour::AnchorPoint::kPoint});
                }
            }
        }
    }
    call(rdram, ctx, func_80080E80, {object, dt});
}

// Messages (a0 dispenser, a1 message, a2 argument): 2 lets the touched item go with a sound, 8
// frees a held item and stops the part's timelines, 9 ends the part's run; all reach the body
// handler.
GAME_FUNCTION(0x80027EF0, func_80027EF0) {
    const uint32_t object = a0(ctx), message = a1(ctx), argument = a2(ctx);
    const uint32_t world = world_of(rdram, object);
    switch (message) {
    case PropMessage::kPressed:
        call_with_stack(rdram, ctx, func_8009067C,
                        {world, static_cast<uint32_t>(dispenser_data::kReleaseSound), 0, object,
                         read_u32(rdram, dispenser_data::kFar), read_u32(rdram, dispenser_data::kNear),
                         read_u32(rdram, dispenser_data::kNear)});
        if (read_u32(rdram, argument + 4) == read_u32(rdram, object + D::kHeld) && read_u32(rdram, object + D::kHeld) != 0) {
            call(rdram, ctx, func_80027B38, {object});
        }
        break;
    case PropMessage::kTimelineEnded:
        if (read_u32(rdram, object + D::kHeld) != 0) {
            call(rdram, ctx, func_800836F0, {read_u32(rdram, object + D::kHeld), static_cast<uint32_t>(D::kBodyStateLoose)});
        }
        call(rdram, ctx, func_80024BF8, {read_u32(rdram, object + D::kMovingPart), object});
        break;
    case PropMessage::kDispenserFree:
        write_s32(rdram, object + D::kPartRunning, 0);
        break;
    default:
        break;
    }
    call(rdram, ctx, func_80084704, {object, message, argument});
}
