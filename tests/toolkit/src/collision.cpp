#include "quorix_test/collision.h"

#include "quorix_game/physics.h"

namespace quorix_test {

PlaneTree& PlaneTree::node(int index, float nx, float ny, float nz, float d, int back, int front) {
    const uint32_t p = planes_ + 16u * static_cast<uint32_t>(index);
    ram_.set_f32(p, d);
    ram_.set_f32(p + 4, nx);
    ram_.set_f32(p + 8, ny);
    ram_.set_f32(p + 12, nz);
    return node_on_plane_of(index, index, back, front);
}

PlaneTree& PlaneTree::node_on_plane_of(int index, int plane_owner, int back, int front) {
    const uint32_t at = address(index);
    ram_.set_word(at, plane(plane_owner));
    ram_.set_word(at + 4, child(back));
    ram_.set_word(at + 8, child(front));
    if (index + 1 > count_) {
        count_ = index + 1;
    }
    return *this;
}

uint32_t PlaneTree::plane(int index) const { return planes_ + 16u * static_cast<uint32_t>(index); }

namespace collision_data {
void plant(ConsoleRam& ram) {
    namespace tree = quorix::game::tree_data;
    ram.set_f32(tree::kNearestStart, kNearestStart);
    ram.set_f32(tree::kSegmentEnd, kSegmentEnd);
    ram.set_f32(tree::kSolidThreshold, 0.0f);
    ram.set_f32(tree::kBandLower, -kBand);
    ram.set_f32(tree::kBandUpper, kBand);
    // Empty node: every point is 1 in front of its plane (n = 0, d = -1); solid node: 1 behind.
    ram.set_words(kFixedNodePlanes, {0, 0, 0, 0});
    ram.set_f32(kFixedNodePlanes, -1.0f);
    ram.set_words(kFixedNodePlanes + 16, {0, 0, 0, 0});
    ram.set_f32(kFixedNodePlanes + 16, 1.0f);
    ram.set_words(tree::kEmptyNode, {kFixedNodePlanes, 0, 0});
    ram.set_words(tree::kSolidNode, {kFixedNodePlanes + 16, 0, 0});
}
} // namespace collision_data

} // namespace quorix_test
