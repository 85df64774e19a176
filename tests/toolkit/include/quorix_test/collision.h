// Writers for the game's collision geometry in console RAM: plane trees (12-byte nodes in one
// array, the root first, each naming a 16-byte plane {d, nx, ny, nz}), and the fixed nodes and
// constants the tree routines read.
#pragma once

#include <cstdint>
#include <vector>

#include "quorix_test/console_ram.h"

namespace quorix_test {

// A plane tree laid out from `nodes` (node i at nodes + 12 i) with its planes from `planes`.
// Children are given as node indices, or kSolid / kEmpty for the leaves a missing child means.
class PlaneTree {
public:
    static constexpr int kSolid = -1, kEmpty = -2;

    PlaneTree(ConsoleRam& ram, uint32_t nodes, uint32_t planes) : ram_(ram), nodes_(nodes), planes_(planes) {}

    // Writes node i with the plane n . P = d (a back child on the side at or below d). Sets the
    // back child to kSolid or a node, the front child to kEmpty or a node; any node index may be
    // given before it is written.
    PlaneTree& node(int index, float nx, float ny, float nz, float d, int back, int front);
    // A node whose plane is shared with an earlier node (the same plane address).
    PlaneTree& node_on_plane_of(int index, int plane_owner, int back, int front);

    uint32_t address(int index) const { return nodes_ + 12u * static_cast<uint32_t>(index); }
    uint32_t plane(int index) const;
    uint32_t root() const { return nodes_; }
    int count() const { return count_; }

private:
    uint32_t child(int index) const { return index < 0 ? 0u : address(index); }

    ConsoleRam& ram_;
    uint32_t nodes_, planes_;
    int count_ = 0;
};

// A comb of `slabs` parallel slabs across the normal n (unit length): slab k lies between
// n . P = start + k thickness and start + (k + 1) thickness, slab 0 reaching on below and the
// last one on above; even slabs are solid, odd ones empty. The tree splits the slabs in halves
// (node 0 the root, nodes 1 and 2 always-empty and always-solid leaves), so a query keeps few
// parts pending however many slabs it crosses. A segment through the comb meets each solid slab
// as its own record: the way to ask for more hits than a buffer holds.
void write_slab_comb(PlaneTree& tree, float nx, float ny, float nz, float start, float thickness, int slabs);

// An axis-aligned box as a body's collision mesh, written from `base`: 8 vertices (vertex i at
// centre + (+-hx, +-hy, +-hz), bit 0 of i the x sign, bit 1 y, bit 2 z), 6 faces (face 2a is
// the negative side of axis a, face 2a + 1 the positive side), 12 edges each kept by the lower-
// numbered of its two faces (its vertices lower index first), and a
// chain of 6 geometry nodes (node i names face i; its back child is node i + 1, the last one's
// solid). The body's mesh fields point at them.
struct BoxMesh {
    uint32_t vertices, faces, edges, nodes;
    uint32_t face(int i) const { return faces + 24u * static_cast<uint32_t>(i); }
    uint32_t node(int i) const { return nodes + 12u * static_cast<uint32_t>(i); }
};
BoxMesh write_box_mesh(ConsoleRam& ram, uint32_t body, uint32_t base, const float centre[3], const float half[3]);

// A convex polyhedron as a body's collision mesh, written from `base` like write_box_mesh: the
// given vertices, one face per polygon (vertex numbers counter-clockwise seen from outside; the
// plane from its first three), each edge kept once by the lower-numbered of its two faces with
// its lower vertex first, and the chain of geometry nodes.
struct MeshVertex {
    float x, y, z;
};
BoxMesh write_convex_mesh(ConsoleRam& ram, uint32_t body, uint32_t base, const std::vector<MeshVertex>& vertices,
                          const std::vector<std::vector<int>>& faces);

namespace collision_data {
// Planted values: a segment parameter of 1 at the end point, the point and band thresholds at
// 0 and +-1e-3, the nearest-plane search from -1e9, and the two fixed nodes (an always-empty
// and an always-solid node) with their planes at kFixedNodePlanes.
inline constexpr float kSegmentEnd = 1.0f, kBand = 1e-3f, kNearestStart = -1e9f;
inline constexpr uint32_t kFixedNodePlanes = 0x807E0000;
void plant(ConsoleRam& ram);
} // namespace collision_data

} // namespace quorix_test
