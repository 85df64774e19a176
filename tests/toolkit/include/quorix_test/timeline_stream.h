// Writer of a timeline definition's level data, the byte stream the game's definition loader
// reads: header, motion tracks with their channels of keys, events with their arguments by kind,
// the trailer word and a property chunk. Key times follow the loader's rule: the first key's and
// the last key's times are not in the stream (0 and the duration), only the inner keys' are.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quorix_test/game_streams.h"

namespace quorix_test {

class TimelineStream {
public:
    using Vec = std::array<float, 3>;
    // A position or rotation key: the vector and, for kind 2, the tangents; kind 3's five words.
    struct VectorKey {
        float time = 0.0f;
        Vec vector{}, incoming{}, outgoing{};
        std::array<uint32_t, 5> extra{};
    };
    // A shape key: a scale along axes turned by a rotation vector.
    struct ShapeKey {
        float time = 0.0f;
        Vec scale{1.0f, 1.0f, 1.0f}, spin{};
    };
    struct ValueKey {
        float time = 0.0f, value = 0.0f, incoming = 0.0f, outgoing = 0.0f;
    };
    struct ValueChannel {
        int32_t object_id = 0;
        uint16_t kind = 1;
        std::vector<ValueKey> keys;
    };
    struct Track {
        int32_t target_id = 0;
        uint16_t position_kind = 1;
        std::vector<VectorKey> position;
        uint16_t rotation_kind = 1;
        std::vector<VectorKey> rotation;
        uint16_t shape_kind = 0;
        std::vector<ShapeKey> shape;
        std::vector<ValueChannel> values;
    };
    // One argument field of an event: a halfword or a word, in stream order.
    struct Arg {
        bool half;
        uint32_t value;
    };
    static Arg half(uint16_t v) { return {true, v}; }
    static Arg word(uint32_t v) { return {false, v}; }

    TimelineStream(int32_t start_id, float duration) : start_id_(start_id), duration_(duration) {}
    TimelineStream& track(const Track& t);
    TimelineStream& event(float time, int32_t kind, std::vector<Arg> args = {});
    TimelineStream& trailer(uint32_t activity_mask) {
        activity_mask_ = activity_mask;
        return *this;
    }
    // The property chunk after the trailer (empty unless given): fields of the definition that
    // the stream itself does not carry, such as its start at set-up or its end mode.
    TimelineStream& properties(const PropertyChunk& chunk) {
        properties_ = chunk;
        return *this;
    }
    // The stream, starting word-aligned, with its property chunk after the trailer.
    std::vector<uint8_t> bytes() const;

private:
    struct Event {
        float time;
        int32_t kind;
        std::vector<Arg> args;
    };
    int32_t start_id_;
    float duration_;
    uint32_t activity_mask_ = 0xFFFFFFFF;
    std::vector<Track> tracks_;
    std::vector<Event> events_;
    PropertyChunk properties_;
};

} // namespace quorix_test
