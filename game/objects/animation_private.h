// What the keyed-motion files share beyond their game functions: the pair search and the value
// channel's interpolation, which the track-instance evaluation does inline.
#pragma once

#include "quorix_game/animation.h"

namespace quorix::game::animation_detail {

struct KeyPair {
    uint32_t earlier, later;
};

// The pair of keys around t: the later is the first key after the second whose time is above t,
// or the last. A channel of one key pairs that key with itself.
KeyPair find_key_pair(const uint8_t* rdram, uint32_t owner, const KeyChannel& channel, float t);

// Segment parameter s of t in the pair, and the pair's span.
struct Segment {
    float s, span;
};
Segment segment_of(const uint8_t* rdram, const KeyPair& pair, float t);

// The value of a ValueTrack at t; a channel without keys or of another kind gives `unchanged`.
float value_at(const uint8_t* rdram, uint32_t value_track, float t, float unchanged);

} // namespace quorix::game::animation_detail

namespace quorix::game::animation_detail {

// The event index for time t at rate r: forwards the first timed event not before t, backwards
// one past the last event at or before t.
int32_t event_index_for(const uint8_t* rdram, uint32_t definition, float t, float r);

// The record's first instance (list order) whose object has the id; id 2 stands for the
// controlled actor when there is one. 0 when none.
uint32_t instance_by_id(uint8_t* rdram, mivora_context* ctx, uint32_t record, int32_t id);

// Every instance evaluated at the record's time with time step 0; the record is still.
void evaluate_still(uint8_t* rdram, mivora_context* ctx, uint32_t record);

// The kinds that a finishing seek carries out when it passes over them.
bool is_skippable(int32_t kind);

// Sends a timeline message to the record's target, or to the definition without one.
void send_timeline_message(uint8_t* rdram, mivora_context* ctx, uint32_t record, uint32_t message);

// The timeline camera request inserted (on) or removed, with the record's byte kept in step.
void set_camera_request(uint8_t* rdram, mivora_context* ctx, uint32_t record, bool on);

} // namespace quorix::game::animation_detail
