/*
 * Writes collision fixtures into console RAM. PlaneTree nodes are three words (plane address, back
 * child, front child) over 16-byte plane records (d, then the normal). write_slab_comb builds a
 * balanced tree of parallel planes over alternating solid and empty slabs. The box and convex mesh
 * writers lay out vertices, faces, per-face linked edge lists and a chain of geometry nodes, then
 * store the counts and addresses in a physics body. collision_data::plant sets the tree constants
 * and the fixed empty and solid nodes.
 */
#include "quorix_test/collision.h"

#include <algorithm>
#include <cmath>

#include "quorix_game/object.h"
#include "quorix_game/physics.h"

namespace quorix_test {

// Writes the plane record belonging to index (d at +0, normal at +4, +8 and +12), then makes the
// node use that same plane.
PlaneTree& PlaneTree::node(int index, float nx, float ny, float nz, float d, int back, int front) {
    const uint32_t p = planes_ + 16u * static_cast<uint32_t>(index);
    ram_.set_f32(p, d);
    ram_.set_f32(p + 4, nx);
    ram_.set_f32(p + 8, ny);
    ram_.set_f32(p + 12, nz);
    return node_on_plane_of(index, index, back, front);
}

// Lets a node reuse another node's plane record. count_ grows to the highest index written plus
// one, so nodes may be written in any order.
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

// Plane records are 16 bytes apart, so index 3 sits at planes_ + 48.
uint32_t PlaneTree::plane(int index) const { return planes_ + 16u * static_cast<uint32_t>(index); }

namespace {
// Splits slabs [lo, hi) at the plane between slab mid - 1 and slab mid, writing node `index`
// and, below it, one node per further split; `next` is the next free node index.
void write_slab_split(PlaneTree& tree, const float n[3], float start, float thickness, int lo, int hi, int index,
                      int& next) {
    // A range of one slab becomes a leaf: even slabs are solid, odd ones empty. On the back side
    // the leaf is PlaneTree::kSolid or node 1; on the front side it is node 2 or
    // PlaneTree::kEmpty.
    constexpr int kEmptyLeaf = 1, kSolidLeaf = 2;
    // With four slabs, node 0 splits at start + 2 * thickness. Its back range [0, 2) becomes node
    // 3, splitting at 1 with leaves kSolid and kEmpty. Its front range [2, 4) becomes node 4.
    const int mid = (lo + hi) / 2;
    const auto side = [&](int from, int to, bool back) {
        if (to - from == 1) {
            const bool solid = from % 2 == 0;
            return back ? (solid ? PlaneTree::kSolid : kEmptyLeaf) : (solid ? kSolidLeaf : PlaneTree::kEmpty);
        }
        // Nodes are numbered depth-first, the back subtree before the front, because back is
        // computed first in the declaration.
        const int child = next++;
        write_slab_split(tree, n, start, thickness, from, to, child, next);
        return child;
    };
    const int back = side(lo, mid, true), front = side(mid, hi, false);
    tree.node(index, n[0], n[1], n[2], start + static_cast<float>(mid) * thickness, back, front);
}
} // namespace

// Nodes 1 and 2 are written before the splits because write_slab_split uses them as leaves. The
// splits start at node 0 and take numbers from 3 up. With slabs of at least 2, every split has a
// slab on each side.
void write_slab_comb(PlaneTree& tree, float nx, float ny, float nz, float start, float thickness, int slabs) {
    tree.node(1, 0, 0, 0, -1, PlaneTree::kSolid, PlaneTree::kEmpty);   // 0 > -1: always the empty front
    tree.node(2, 0, 0, 0, 1, PlaneTree::kSolid, PlaneTree::kEmpty);    // 0 <= 1: always the solid back
    const float n[3] = {nx, ny, nz};
    int next = 3;
    write_slab_split(tree, n, start, thickness, 0, slabs, 0, next);
}

BoxMesh write_box_mesh(ConsoleRam& ram, uint32_t body, uint32_t base, const float centre[3], const float half[3]) {
    namespace body_fields = quorix::game::PhysicsBody;
    // Vertices sit at base, faces at +0x100, edges at +0x200 and nodes at +0x400.
    BoxMesh mesh{base, base + 0x100, base + 0x200, base + 0x400};
    for (uint32_t v = 0; v < 8; v++) {
        for (uint32_t a = 0; a < 3; a++) {
            // Bit a of the vertex index picks the side on axis a, so vertex 5 (binary 101) is at
            // centre + (+x, -y, +z) half sizes.
            const float sign = (v >> a & 1) != 0 ? 1.0f : -1.0f;
            ram.set_f32(mesh.vertices + 12 * v + 4 * a, centre[a] + sign * half[a]);
        }
    }
    uint32_t edge = mesh.edges;
    for (int f = 0; f < 6; f++) {
        // Face f lies across axis a = f / 2, on the minus side when f is even and the plus side
        // when f is odd; b and c are the other two axes in cyclic order. For example f = 3 gives a
        // = 1, b = 2, c = 0, side_bit 2 and sign +1.
        const int a = f / 2, b = (a + 1) % 3, c = (a + 2) % 3;
        const uint32_t side_bit = static_cast<uint32_t>(f % 2) << a;
        const float sign = f % 2 != 0 ? 1.0f : -1.0f;
        const uint32_t face = mesh.face(f);
        float normal[3] = {0, 0, 0};
        normal[a] = sign;
        // This is the plane distance along the outward normal: with centre y = 1 and half y = 2,
        // face 3 gets 3 and face 2 gets 1.
        ram.set_f32(face, sign * centre[a] + half[a]);
        for (int i = 0; i < 3; i++) {
            ram.set_f32(face + 4 + 4 * static_cast<uint32_t>(i), normal[i]);
        }
        ram.set_half(face + 0x14, 0);
        ram.set_half(face + 0x16, static_cast<uint16_t>(side_bit));   // a vertex of the face, for its plane
        // Two edges along b (at each c side) and two along c (at each b side); an edge is kept
        // once, by the lower-numbered of its two faces.
        uint32_t previous = 0;
        // The edge-list head at face + 0x10 is cleared. Each new edge is then linked either here
        // or from the previous edge's +8 word.
        ram.set_word(face + 0x10, 0);
        for (int along : {b, c}) {
            const int across = along == b ? c : b;
            for (uint32_t bit = 0; bit < 2; bit++) {
                // The neighbouring face is the one across axis `across` on side `bit`. It never
                // equals f because across differs from a, so skipping lower faces writes each of
                // the 12 edges once.
                const int other = 2 * across + static_cast<int>(bit);
                if (other < f) {
                    continue;
                }
                // For f = 0 with along = 1, across = 2 and bit = 1, the edge runs from vertex 4 to
                // vertex 6 and borders faces 0 and 5.
                const uint32_t first = side_bit | bit << across, second = first | 1u << along;
                ram.set_half(edge + 0, static_cast<uint16_t>(first));
                ram.set_half(edge + 2, static_cast<uint16_t>(second));
                ram.set_half(edge + 4, static_cast<uint16_t>(f));
                ram.set_half(edge + 6, static_cast<uint16_t>(other));
                ram.set_word(edge + 8, 0);
                ram.set_word(previous != 0 ? previous + 8 : face + 0x10, edge);
                previous = edge;
                edge += 12;
            }
        }
    }
    for (int i = 0; i < 6; i++) {
        // Each node is three words: the face address, the next node's address (0 after node 5) and
        // 0.
        ram.set_words(mesh.node(i), {mesh.face(i), i < 5 ? mesh.node(i + 1) : 0u, 0u});
    }
    ram.set_word(body + body_fields::kVertexCount, 8);
    ram.set_word(body + body_fields::kVertices, mesh.vertices);
    ram.set_word(body + body_fields::kFaces, mesh.faces);
    ram.set_word(body + body_fields::kEdgeCount, 12);
    ram.set_word(body + body_fields::kEdges, mesh.edges);
    ram.set_word(body + body_fields::kNodeCount, 6);
    ram.set_word(body + body_fields::kNodeCapacity, 6);
    ram.set_word(body + body_fields::kGeometryNodes, mesh.nodes);
    return mesh;
}

BoxMesh write_convex_mesh(ConsoleRam& ram, uint32_t body, uint32_t base, const std::vector<MeshVertex>& vertices,
                          const std::vector<std::vector<int>>& faces) {
    namespace body_fields = quorix::game::PhysicsBody;
    const auto face_count = static_cast<uint32_t>(faces.size());
    // Faces follow the vertices, at 12 bytes per vertex, and edges follow the faces, at 24 bytes
    // per face. For a cube of 8 vertices and 6 faces, faces start at base + 96 and edges at base +
    // 240.
    BoxMesh mesh{base, base + 12 * static_cast<uint32_t>(vertices.size()), 0, 0};
    mesh.edges = mesh.faces + 24 * face_count;
    for (size_t v = 0; v < vertices.size(); v++) {
        const uint32_t at = mesh.vertices + 12 * static_cast<uint32_t>(v);
        ram.set_f32(at, vertices[v].x);
        ram.set_f32(at + 4, vertices[v].y);
        ram.set_f32(at + 8, vertices[v].z);
    }
    // The face on the other side of the directed edge a -> b is the one holding b -> a.
    auto other_face = [&](int a, int b) {
        for (size_t f = 0; f < faces.size(); f++) {
            const std::vector<int>& p = faces[f];
            for (size_t i = 0; i < p.size(); i++) {
                if (p[i] == b && p[(i + 1) % p.size()] == a) {
                    return static_cast<int>(f);
                }
            }
        }
        return -1;
    };
    uint32_t edge = mesh.edges;
    int edge_count = 0;
    for (uint32_t f = 0; f < face_count; f++) {
        const std::vector<int>& p = faces[f];
        const MeshVertex& v0 = vertices[static_cast<size_t>(p[0])];
        const MeshVertex& v1 = vertices[static_cast<size_t>(p[1])];
        const MeshVertex& v2 = vertices[static_cast<size_t>(p[2])];
        const double e1[3] = {v1.x - v0.x, v1.y - v0.y, v1.z - v0.z}, e2[3] = {v2.x - v0.x, v2.y - v0.y, v2.z - v0.z};
        // The normal is (v1 - v0) x (v2 - v0), normalised. The first three vertices of each face
        // therefore set its outward direction, and each face needs at least three.
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double& c : n) {
            c /= length;
        }
        const uint32_t face = mesh.face(static_cast<int>(f));
        // The plane distance is n . v0, worked out in double and stored as float.
        ram.set_f32(face, static_cast<float>(n[0] * v0.x + n[1] * v0.y + n[2] * v0.z));
        for (uint32_t i = 0; i < 3; i++) {
            ram.set_f32(face + 4 + 4 * i, static_cast<float>(n[i]));
        }
        ram.set_word(face + 0x10, 0);
        ram.set_half(face + 0x14, 0);
        ram.set_half(face + 0x16, static_cast<uint16_t>(p[0]));
        uint32_t previous = 0;
        for (size_t i = 0; i < p.size(); i++) {
            const int a = p[i], b = p[(i + 1) % p.size()];
            const int other = other_face(a, b);
            if (other < static_cast<int>(f)) {
                continue;
            }
            // An edge stores its lower vertex index first, whatever the face's winding.
            ram.set_half(edge + 0, static_cast<uint16_t>(std::min(a, b)));
            ram.set_half(edge + 2, static_cast<uint16_t>(std::max(a, b)));
            ram.set_half(edge + 4, static_cast<uint16_t>(f));
            ram.set_half(edge + 6, static_cast<uint16_t>(other));
            ram.set_word(edge + 8, 0);
            ram.set_word(previous != 0 ? previous + 8 : face + 0x10, edge);
            previous = edge;
            edge += 12;
            edge_count++;
        }
    }
    // Nodes start right after the last edge written; a closed cube's 12 edges put them at base +
    // 384.
    mesh.nodes = edge;
    for (uint32_t i = 0; i < face_count; i++) {
        ram.set_words(mesh.node(static_cast<int>(i)),
                      {mesh.face(static_cast<int>(i)), i + 1 < face_count ? mesh.node(static_cast<int>(i) + 1) : 0u, 0u});
    }
    ram.set_word(body + body_fields::kVertexCount, static_cast<uint32_t>(vertices.size()));
    ram.set_word(body + body_fields::kVertices, mesh.vertices);
    ram.set_word(body + body_fields::kFaces, mesh.faces);
    ram.set_word(body + body_fields::kEdgeCount, static_cast<uint32_t>(edge_count));
    ram.set_word(body + body_fields::kEdges, mesh.edges);
    ram.set_word(body + body_fields::kNodeCount, face_count);
    ram.set_word(body + body_fields::kNodeCapacity, face_count);
    ram.set_word(body + body_fields::kGeometryNodes, mesh.nodes);
    return mesh;
}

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
    // Each fixed node points at its plane and has both child words 0.
    ram.set_words(tree::kEmptyNode, {kFixedNodePlanes, 0, 0});
    ram.set_words(tree::kSolidNode, {kFixedNodePlanes + 16, 0, 0});
}
} // namespace collision_data

} // namespace quorix_test
