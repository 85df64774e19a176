/*
 * Builds a timeline through chained track() and event() calls, then serialises it in bytes() into
 * a big-endian byte stream. The stream holds a header, then each track's position, rotation, shape
 * and value channels, then the events, an activity mask and the properties' own bytes. Out gathers
 * the bytes and pads to 4-byte boundaries before each aligned record or vector. Counts and kinds
 * are written as 16-bit halves, so the alignment calls matter: without them, a record following a
 * half would start mid-word.
 */
#include "quorix_test/timeline_stream.h"

#include <bit>

#include "quorix_test/game_streams.h"

namespace quorix_test {
namespace {

class Out {
public:
    // Pads with zeros to the next multiple of 4. For example, a single half (2 bytes) is followed
    // by two zero bytes.
    void align() {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
    }
    // Writes the low 16 bits, high byte first. Higher bits are dropped, so counts above 65535
    // wrap.
    void half(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    void word(uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
    }
    // Writes the float's bit pattern as one big-endian word.
    void f32(float v) { word(std::bit_cast<uint32_t>(v)); }
    void vec(const TimelineStream::Vec& v) {
        align();
        for (float c : v) f32(c);
    }
    // An inner key's time; the first and last keys carry none.
    void key_time(size_t k, size_t n, float time) {
        // Only inner keys store a time. With n = 3, only k = 1 writes one; with one or two keys,
        // none is written.
        if (k != 0 && k + 1 != n) f32(time);
    }
    std::vector<uint8_t> bytes;
};

// Key kind 2 adds incoming and outgoing vectors to each key, and kind 3 adds its extra words. Any
// other kind writes only the vector.
void vector_keys(Out& out, uint16_t kind, const std::vector<TimelineStream::VectorKey>& keys) {
    out.half(kind);
    out.half(static_cast<uint32_t>(keys.size()));
    for (size_t k = 0; k < keys.size(); k++) {
        out.key_time(k, keys.size(), keys[k].time);
        out.vec(keys[k].vector);
        if (kind == 2) {
            out.vec(keys[k].incoming);
            out.vec(keys[k].outgoing);
        } else if (kind == 3) {
            for (uint32_t w : keys[k].extra) out.word(w);
        }
    }
}

} // namespace

TimelineStream& TimelineStream::track(const Track& t) {
    tracks_.push_back(t);
    return *this;
}

TimelineStream& TimelineStream::event(float time, int32_t kind, std::vector<Arg> args) {
    events_.push_back({time, kind, std::move(args)});
    return *this;
}

std::vector<uint8_t> TimelineStream::bytes() const {
    Out out;
    out.word(static_cast<uint32_t>(start_id_));
    out.f32(duration_);
    out.word(static_cast<uint32_t>(tracks_.size()));
    for (const Track& t : tracks_) {
        // Each track starts on a word boundary, since the previous record may end on a half.
        out.align();
        out.word(static_cast<uint32_t>(t.target_id));
        vector_keys(out, t.position_kind, t.position);
        vector_keys(out, t.rotation_kind, t.rotation);
        out.half(t.shape_kind);
        out.half(static_cast<uint32_t>(t.shape.size()));
        for (size_t k = 0; k < t.shape.size(); k++) {
            out.key_time(k, t.shape.size(), t.shape[k].time);
            out.vec(t.shape[k].scale);
            out.vec(t.shape[k].spin);
        }
        // The channel count is a half, and each channel then realigns before its object id.
        out.half(static_cast<uint32_t>(t.values.size()));
        for (const ValueChannel& c : t.values) {
            out.align();
            out.word(static_cast<uint32_t>(c.object_id));
            out.half(c.kind);
            out.half(static_cast<uint32_t>(c.keys.size()));
            for (size_t k = 0; k < c.keys.size(); k++) {
                out.key_time(k, c.keys.size(), c.keys[k].time);
                out.f32(c.keys[k].value);
                if (c.kind == 2) {
                    out.f32(c.keys[k].incoming);
                    out.f32(c.keys[k].outgoing);
                }
            }
        }
    }
    out.align();
    out.word(static_cast<uint32_t>(events_.size()));
    for (const Event& e : events_) {
        out.align();
        out.word(static_cast<uint32_t>(e.kind));
        out.f32(e.time);
        for (const Arg& a : e.args) {
            // Arguments are packed back to back as halves or words, according to each one's flag,
            // with no padding between them. The next event realigns.
            if (a.half) {
                out.half(a.value);
            } else {
                out.word(a.value);
            }
        }
    }
    // The activity mask follows the events on a word boundary, and the properties' serialised
    // bytes are appended unchanged.
    out.align();
    out.word(activity_mask_);
    const std::vector<uint8_t> properties = properties_.bytes();
    out.bytes.insert(out.bytes.end(), properties.begin(), properties.end());
    return out.bytes;
}

} // namespace quorix_test
