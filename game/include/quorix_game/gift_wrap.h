// The convex hull of a point cloud by gift wrapping, as the grab beam builds it: a first face
// from the highest point, then, face by face, a new face across every edge that has no
// neighbour yet, each found as the point that makes the smallest turn about that edge. Points
// that tie for the smallest turn (coplanar with the new face) are covered by a fan of extra
// triangles. The result is a list of triangles of three point indices, wound outward.
//
// Written once over any storage: the game's routines run it on console RAM, the benchmark on
// host arrays. A Store offers `Point point(int i)`, `Triangle triangle(int t)` and
// `void set_triangle(int t, const Triangle&)`; triangles are addressed from the start of the
// caller's array, and index kScratch names the one scratch triangle of the first face's search. Every operation is single precision, one rounding per operation, in the
// game's order.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace quorix::game::gift_wrap {

struct Point {
    float x, y, z;
};
using Triangle = std::array<int32_t, 3>;

// The game data the wrapping reads: lowest start value L, tolerance E, fan threshold F, lowest
// height H, the edge direction without a second point D and the up axis Z.
struct Constants {
    float lowest, tolerance, fan, lowest_height;
    Point side, up;
};

// The tie list's room: further tied points are dropped (the game's list had no bound).
inline constexpr int kTieCapacity = 32;
inline constexpr int32_t kScratch = -1;

inline Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float dot(Point a, Point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point cross(Point a, Point b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline Point normalize(Point v) {
    const float length = std::sqrt(dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

template <class Store>
class Wrapper {
public:
    Wrapper(Store& store, int32_t n, const Constants& c) : s_(store), n_(n), c_(c) {}

    // One gift-wrapping step about the edge from point i to point j (j < 0: along D) of a face
    // with unit normal `normal`: writes the triangle (i, j, chosen) at triangle index `out`, then,
    // with room for more than one, the fan over the tied points. Returns the triangles written.
    // A step in which no point qualifies writes nothing and returns 0 (the game used index -1 as
    // a point).
    int32_t step(int32_t i, int32_t j, Point normal, int32_t capacity, int32_t out, int32_t key_mode) {
        const Point pi = s_.point(i);
        const Point e = j < 0 ? c_.side : normalize(sub(s_.point(j), pi));
        const Point w = cross(normal, e);
        float best = c_.lowest, key_best = c_.lowest;
        int32_t chosen = -1;
        int32_t ties[kTieCapacity];
        int32_t tie_count = 0;
        for (int32_t k = 0; k < n_; k++) {
            Point d = sub(s_.point(k), pi);
            const float along = dot(d, e);
            d = {d.x - along * e.x, d.y - along * e.y, d.z - along * e.z};
            const float m = std::sqrt(dot(d, d));
            if (m < c_.tolerance) continue;  // on the edge's line
            const float cosine = dot(d, w) / m;
            const Point de = cross(d, e);
            if (cosine < c_.tolerance && dot(de, de) < c_.tolerance) continue;
            const float key = key_mode == 0 ? dot(d, e) : m;
            if (cosine > best - c_.tolerance) {
                if (cosine > best + c_.tolerance) {
                    tie_count = 0;
                    key_best = c_.lowest;
                }
                if (key_best < key) {
                    chosen = k;
                    key_best = key;
                }
                best = cosine;
                if (tie_count < kTieCapacity) ties[tie_count++] = k;
            }
        }
        if (chosen < 0) return 0;
        s_.set_triangle(out, {i, j, chosen});
        int32_t written = 1;
        if (capacity > 1) {
            const Point n2 = normalize(cross(e, sub(s_.point(chosen), pi)));
            for (int32_t t = 0; t < written && written < capacity; t++) {
                for (int m = 1; m <= 2 && written < capacity; m++) {
                    const Triangle tri = s_.triangle(out + t);
                    const int32_t sv = tri[static_cast<size_t>((m + 1) % 3)], rv = tri[static_cast<size_t>(m)];
                    const Point ps = s_.point(sv);
                    const Point w2 = normalize(cross(n2, sub(s_.point(rv), ps)));
                    int32_t apex = -1;
                    float apex_value = 0.0f;
                    for (int32_t q = 0; q < tie_count; q++) {
                        const float value = dot(sub(s_.point(ties[q]), ps), w2);
                        if (value > c_.fan && (apex < 0 || value > apex_value)) {
                            apex = ties[q];
                            apex_value = value;
                        }
                    }
                    if (apex >= 0) s_.set_triangle(out + written++, {sv, rv, apex});
                }
            }
        }
        return written;
    }

    // The first face: from the first highest point (above H, else point 0) a step along D about
    // the up axis finds a second corner, and the step about that edge the face itself.
    int32_t seed(int32_t capacity, int32_t out) {
        int32_t top = 0;
        float highest = c_.lowest_height;
        for (int32_t k = 0; k < n_; k++) {
            const float z = s_.point(k).z;
            if (z > highest) {
                highest = z;
                top = k;
            }
        }
        if (step(top, -1, c_.up, 1, kScratch, 0) == 0) return 0;
        const int32_t k = s_.triangle(kScratch)[2];
        const Point normal = normalize(cross(sub(s_.point(top), s_.point(k)), c_.side));
        return step(top, k, normal, capacity, out, 1);
    }

    // The hull: the seed, then a step across every edge without a neighbour, triangle by
    // triangle, until none is left, the capacity is used up or a step finds no point. A seed
    // that already fills the capacity ends it too (a further step would write one triangle past
    // the caller's array).
    int32_t hull(int32_t capacity) {
        int32_t end = seed(capacity, 0);
        if (end == 0 || end >= capacity) return end;
        for (int32_t t = 0; t < end; t++) {
            const Triangle tri = s_.triangle(t);
            const Point p0 = s_.point(tri[0]);
            const Point normal = normalize(cross(sub(s_.point(tri[1]), p0), sub(s_.point(tri[2]), p0)));
            // Edge 0 of every later triangle is the one it was built across.
            for (int k = t == 0 ? 0 : 1; k < 3; k++) {
                const int32_t a = tri[static_cast<size_t>(k)], b = tri[static_cast<size_t>((k + 1) % 3)];
                if (has_edge(end, b, a)) continue;
                const int32_t written = step(b, a, normal, capacity - end, end, 1);
                if (written == 0) return end;
                end += written;
                if (end >= capacity) return end;
            }
        }
        return end;
    }

private:
    bool has_edge(int32_t count, int32_t a, int32_t b) {
        for (int32_t t = 0; t < count; t++) {
            const Triangle tri = s_.triangle(t);
            for (int k = 0; k < 3; k++) {
                if (tri[static_cast<size_t>(k)] == a && tri[static_cast<size_t>((k + 1) % 3)] == b) return true;
            }
        }
        return false;
    }

    Store& s_;
    int32_t n_;
    Constants c_;
};

} // namespace quorix::game::gift_wrap
