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
