// Camera requests: whatever wants to steer the camera registers a request on the camera record;
// the requests stay sorted by priority and the head is the one in force. Each request names a
// handler whose callbacks are told when its request is added, removed, becomes the head or
// stops being the head.
#include <cstdio>

#include "quorix_game/camera.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/input.h"

namespace quorix::game {
namespace {

struct Request {
    int32_t priority;
    uint32_t handler, key, value;
};

uint32_t request_address(uint32_t camera, uint32_t index) {
    return camera + CameraRecord::kRequests + CameraRequest::kSize * index;
}

Request read_request(const uint8_t* rdram, uint32_t address) {
    return {read_s32(rdram, address + CameraRequest::kPriority), read_u32(rdram, address + CameraRequest::kHandler),
            read_u32(rdram, address + CameraRequest::kKey), read_u32(rdram, address + CameraRequest::kValue)};
}

void write_request(uint8_t* rdram, uint32_t address, const Request& r) {
    write_s32(rdram, address + CameraRequest::kPriority, r.priority);
    write_u32(rdram, address + CameraRequest::kHandler, r.handler);
    write_u32(rdram, address + CameraRequest::kKey, r.key);
    write_u32(rdram, address + CameraRequest::kValue, r.value);
}

// Calls a handler's callback (when it has one) with a1 = argument.
void tell(uint8_t* rdram, mivora_context* ctx, uint32_t handler, uint32_t callback, uint32_t argument) {
    if (class_slot(rdram, handler, callback) != 0) {
        call_class_slot(rdram, ctx, handler, callback, {argument});
    }
}

void stamp_head_change(uint8_t* rdram, uint32_t camera) {
    write_f32(rdram, camera + CameraRecord::kHeadChangeTime, game_time(rdram));
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Inserts a request after every request of its priority or higher; a request that becomes the
// head displaces the previous head. The list has room for eight: a ninth is refused with a log
// line (the game wrote it over the free camera's behaviour object that follows the list).
GAME_FUNCTION(0x8003C434, func_8003C434) {
    const uint32_t camera = a0(ctx);
    const Request added{static_cast<int32_t>(a1(ctx)), a2(ctx), a3(ctx), stack_arg(rdram, ctx, 16)};

    const uint32_t n = read_u32(rdram, camera + CameraRecord::kRequestCount);
    if (n >= CameraBehaviour::kRequestCapacity) {
        std::fprintf(stderr, "[camera] Camera request list full (%u requests): request of priority %d for 0x%08X refused\n",
                     n, added.priority, added.handler);
        return;
    }
    uint32_t h = 0;
    while (h < n && read_s32(rdram, request_address(camera, h) + CameraRequest::kPriority) >= added.priority) {
        h++;
    }
    for (uint32_t i = n; i > h; i--) {
        write_request(rdram, request_address(camera, i), read_request(rdram, request_address(camera, i - 1)));
    }
    write_request(rdram, request_address(camera, h), added);
    write_u32(rdram, camera + CameraRecord::kRequestCount, n + 1);

    tell(rdram, ctx, added.handler, CameraHandler::kAdded, added.value);
    if (h == 0) {
        if (n + 1 > 1) {
            const Request previous = read_request(rdram, request_address(camera, 1));
            tell(rdram, ctx, previous.handler, CameraHandler::kStoppedBeingHead, previous.value);
        }
        stamp_head_change(rdram, camera);
        tell(rdram, ctx, added.handler, CameraHandler::kBecameHead, added.value);
    }
}

// Removes every request whose selected fields (match flags) equal the given ones; no flag
// selects every request. The kept requests close up in order. When the head goes, its handler
// stops being head (a1 = 0) and the new head, if any, is told.
GAME_FUNCTION(0x8003C584, func_8003C584) {
    const uint32_t camera = a0(ctx);
    const uint32_t match = a1(ctx);
    const Request wanted{static_cast<int32_t>(a2(ctx)), a3(ctx), stack_arg(rdram, ctx, 16), stack_arg(rdram, ctx, 20)};

    const int32_t n = read_s32(rdram, camera + CameraRecord::kRequestCount);
    if (n <= 0) {
        write_s32(rdram, camera + CameraRecord::kRequestCount, 0);
        return;
    }
    uint32_t kept = 0;
    uint32_t removed_head = 0;
    bool head_removed = false;
    // The count word keeps its old value during the walk (callbacks see it).
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); i++) {
        const Request r = read_request(rdram, request_address(camera, i));
        const bool matches = (!(match & camera_match::kPriority) || r.priority == wanted.priority) &&
                             (!(match & camera_match::kHandler) || r.handler == wanted.handler) &&
                             (!(match & camera_match::kKey) || r.key == wanted.key) &&
                             (!(match & camera_match::kValue) || r.value == wanted.value);
        if (!matches) {
            write_request(rdram, request_address(camera, kept++), r);
            continue;
        }
        if (i == 0) {
            head_removed = true;
            removed_head = r.handler;
        }
        tell(rdram, ctx, r.handler, CameraHandler::kRemoved, r.value);
    }
    write_u32(rdram, camera + CameraRecord::kRequestCount, kept);

    if (head_removed) {
        tell(rdram, ctx, removed_head, CameraHandler::kStoppedBeingHead, 0);
        // Read again: the callback may have changed the list.
        if (read_s32(rdram, camera + CameraRecord::kRequestCount) >= 1) {
            const Request head = read_request(rdram, request_address(camera, 0));
            stamp_head_change(rdram, camera);
            tell(rdram, ctx, head.handler, CameraHandler::kBecameHead, head.value);
        }
    }
}

// Whether a request equal in all four fields is on the camera.
GAME_FUNCTION(0x8003C3C8, func_8003C3C8) {
    const uint32_t camera = a0(ctx);
    const Request wanted{static_cast<int32_t>(a1(ctx)), a2(ctx), a3(ctx), stack_arg(rdram, ctx, 16)};
    uint32_t found = 0;
    const int32_t n = read_s32(rdram, camera + CameraRecord::kRequestCount);
    for (int32_t i = 0; i < n && found == 0; i++) {
        const Request r = read_request(rdram, request_address(camera, static_cast<uint32_t>(i)));
        if (r.priority == wanted.priority && r.handler == wanted.handler && r.key == wanted.key && r.value == wanted.value) {
            found = 1;
        }
    }
    set_v0(ctx, found);
}

// Raises the camera's request flags, naming the source (its first word) when there is one.
GAME_FUNCTION(0x8003CA8C, func_8003CA8C) {
    const uint32_t camera = a0(ctx);
    const uint32_t source = a1(ctx);
    write_s32(rdram, camera + CameraRecord::kRequestFlag, 1);
    if (source != 0) {
        write_s32(rdram, camera + CameraRecord::kSourceFlag, 1);
        write_u32(rdram, camera + CameraRecord::kSource, read_u32(rdram, source));
    }
    set_v0(ctx, 1);
}
