// Sphere against mesh contacts: face contacts where the sphere reaches into a face, edge
// contacts where it touches the inside of an edge, and one vertex contact per corner it
// touches. The pair driver and the camera call it.
#include <array>
#include <cmath>
#include <cstdio>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"

namespace quorix::game {
namespace {

namespace k = sphere_mesh_data;

using kit::dot, kit::load_vec3, kit::scale, kit::scale_add, kit::store_vec3, kit::sub, kit::Vec3;

// Reads the face's 16-bit mark word; the four bits this file sets track a face's progress through
// one call and are all cleared before the call returns.
uint16_t marks(const uint8_t* rdram, uint32_t face) { return read_u16(rdram, face + CollisionFace::kMarks); }
// ORs the bits in and keeps every other bit, so marking a face twice has the same effect as
// marking it once.
void mark(uint8_t* rdram, uint32_t face, uint16_t bits) { write_u16(rdram, face + CollisionFace::kMarks, marks(rdram, face) | bits); }

// A corner contact is held here until all edge contacts exist, so that vertex_contacts can compare
// it with them; vertex is the mesh vertex number.
struct VertexRecord {
    int32_t vertex;
    Vec3 point, normal;
    float separation;
};

// func_80052938 takes point and normal by address, so they are copied into a 56-byte stack frame
// at offsets 32 and 44; separation is passed as raw float bits. The result is the new contact or
// 0, and callers test for 0 before they write feature words.
uint32_t make_contact(uint8_t* rdram, mivora_context* ctx, uint32_t a, uint32_t b, const Vec3& point, const Vec3& normal,
                      float separation, int32_t kind, uint32_t head) {
    StackFrame frame(rdram, ctx, 56);
    const uint32_t p = frame.at(32), n = frame.at(44);
    store_vec3(rdram, p, point);
    store_vec3(rdram, n, normal);
    return call_with_stack(rdram, ctx, func_80052938, {a, b, p, n, f32_bits(separation), static_cast<uint32_t>(kind), head});
}

// State for one sphere-mesh call: list holds count nodes of CollisionNode::kSize bytes each, whose
// first word is a face, and last is the node handed to the segment query.
struct SphereMeshWork {
    uint8_t* rdram;
    mivora_context* ctx;
    uint32_t sphere, mesh, head;
    Vec3 centre;
    float radius;
    uint32_t list, last;
    int32_t count;

    // The face is the first word of node number entry.
    uint32_t face_at(int32_t entry) const { return read_u32(rdram, list + CollisionNode::kSize * static_cast<uint32_t>(entry)); }
    // Address of face number index in the mesh's face array; index 3 gives faces + 3 *
    // CollisionFace::kSize.
    uint32_t face_number(int32_t index) const {
        return read_u32(rdram, mesh + PhysicsBody::kFaces) + CollisionFace::kSize * static_cast<uint32_t>(index);
    }

    // Walks the nodes from last to first. A face gets a face contact only when a segment across
    // the sphere along the face's normal reaches that face's own plane.
    void face_contacts() {
        const float probe = read_f32(rdram, k::kProbeScale);
        for (int32_t entry = count - 1; entry >= 0; entry--) {
            const uint32_t face = face_at(entry);
            // A face listed by several nodes is probed only once, because the probed mark is set
            // before the probe runs.
            if ((marks(rdram, face) & k::kMarkProbed) != 0) {
                continue;
            }
            mark(rdram, face, k::kMarkProbed);
            const Vec3 n = load_vec3(rdram, face + CollisionFace::kNormal);
            bool hit = false;
            {
                // Frame layout: the two segment ends at 0x18 and 0x24, the cursor word at 0x30,
                // and the hit records from 0x38.
                constexpr uint32_t kEnds = 0x18, kCursor = 0x30, kHits = 0x38;
                StackFrame frame(rdram, ctx, kHits + k::kProbeHits * SegmentHit::kSize);
                const uint32_t hits = frame.at(kHits);
                store_vec3(rdram, frame.at(kEnds), scale_add(centre, probe, n, radius));
                store_vec3(rdram, frame.at(kEnds + 12), scale_add(centre, probe, n, -radius));
                // The cursor starts at the first hit record. The loop below reads every record up
                // to the cursor's final value, so end - hits is the number of hit bytes written.
                write_u32(rdram, frame.at(kCursor), hits);
                // The game's 16-hit buffer had no bound; the probe stops at its end.
                call_with_stack(rdram, ctx, segment_query_bounded,
                                {last, frame.at(kEnds), frame.at(kEnds + 12), 0, frame.at(kCursor),
                                 hits + k::kProbeHits * SegmentHit::kSize});
                const uint32_t end = read_u32(rdram, frame.at(kCursor));
                // Stops at the first hit that names this face.
                for (uint32_t h = hits; h < end && !hit; h += SegmentHit::kSize) {
                    const float sum = read_f32(rdram, h + SegmentHit::kEntryParameter) + read_f32(rdram, h + SegmentHit::kExitParameter);
                    // Each hit supplies its entry plane or its exit plane, chosen by whether its
                    // two parameters add up to more than probe. The face counts as reached only
                    // when the chosen plane is this face.
                    const uint32_t hit_face = read_u32(rdram, h + (sum > probe ? SegmentHit::kEntryPlane : SegmentHit::kExitPlane));
                    hit = hit_face == face;
                }
            }
            // A face the probe misses gets no face contact and stays open to edge_contacts.
            if (!hit) {
                continue;
            }
            // The contact point is built from the centre and the normal on the radius's far side.
            // Separation is the point's signed height above the face plane, dot(point, n) minus
            // the plane offset, and it is negative when the point lies behind the face.
            const Vec3 point = scale_add(centre, read_f32(rdram, k::kFacePointScale), n, -radius);
            const float separation = dot(point, n) - read_f32(rdram, face + CollisionFace::kOffset);
            const uint32_t contact = make_contact(rdram, ctx, sphere, mesh, point, n, separation, ContactRecord::kSphereFace, head);
            // Feature0 stores the face's index, which is its byte offset from the face array
            // divided by the face size: a face at faces + 2 * kSize stores 2.
            if (contact != 0) {
                write_s32(rdram, contact + ContactRecord::kFeature0,
                          static_cast<int32_t>((face - read_u32(rdram, mesh + PhysicsBody::kFaces)) / CollisionFace::kSize));
            }
            // Tells edge_contacts to skip this face, both as the face being walked and as the
            // neighbour across an edge.
            mark(rdram, face, k::kMarkFaceContact);
        }
    }

    // Edge contacts at once; vertices into the records, each vertex once.
    int32_t edge_contacts(std::array<VertexRecord, k::kVertexRecords>& records) {
        // recorded counts the filled vertex records. reported limits the overflow message to one
        // per call.
        int32_t recorded = 0;
        bool reported = false;
        const uint32_t vertices = read_u32(rdram, mesh + PhysicsBody::kVertices);
        // lower and upper split the edge parameter t: below lower the nearest feature is the first
        // vertex, above upper it is the second, and between them it is the edge interior.
        const float lower = read_f32(rdram, k::kEdgeLower), upper = read_f32(rdram, k::kEdgeUpper);
        const float interior = read_f32(rdram, k::kEdgeInteriorScale), scale3 = read_f32(rdram, k::kEdgeScale);
        for (int32_t entry = count - 1; entry >= 0; entry--) {
            const uint32_t face = face_at(entry);
            // A face that already has a face contact needs no edge work. The edges-done mark makes
            // sure a face listed by several nodes has its edges walked once.
            if ((marks(rdram, face) & (k::kMarkFaceContact | k::kMarkEdgesDone)) != 0) {
                continue;
            }
            mark(rdram, face, k::kMarkEdgesDone);
            // A face's edges form a singly linked list through kNext that ends at 0.
            for (uint32_t edge = read_u32(rdram, face + CollisionFace::kFirstEdge); edge != 0;
                 edge = read_u32(rdram, edge + CollisionEdge::kNext)) {
                // The face across the edge must be a candidate of this call and must not have a
                // face contact; otherwise the edge is skipped.
                const uint16_t other = marks(rdram, face_number(read_s16(rdram, edge + CollisionEdge::kOtherFace)));
                if ((other & k::kMarkCandidate) == 0 || (other & k::kMarkFaceContact) != 0) {
                    continue;
                }
                const int32_t va = read_s16(rdram, edge + CollisionEdge::kFirstVertex);
                const int32_t vb = read_s16(rdram, edge + CollisionEdge::kSecondVertex);
                // Vertices are 12-byte xyz triples, indexed by the edge's s16 vertex numbers.
                const Vec3 a = load_vec3(rdram, vertices + 12u * static_cast<uint32_t>(va));
                const Vec3 b = load_vec3(rdram, vertices + 12u * static_cast<uint32_t>(vb));
                const Vec3 e = sub(b, a);
                // t is the centre's projection onto the edge as a fraction of the edge's length.
                // With a=(0,0,0), b=(2,0,0) and centre (1.5,1,0): e=(2,0,0), dot((1.5,1,0), e)=3
                // and dot(e,e)=4, so t=0.75, which falls between the bounds and gives an interior
                // point.
                const float t = dot(sub(centre, a), e) / dot(e, e);
                // vertex stays -1 for an interior edge point; otherwise it names the nearer
                // corner.
                int32_t vertex = -1;
                Vec3 closest{};
                if (t < lower) {
                    vertex = va;
                    closest = a;
                } else if (t > upper) {
                    vertex = vb;
                    closest = b;
                } else {
                    closest = scale_add(a, interior, e, t);
                }
                const Vec3 w = sub(centre, closest);
                const float ww = dot(w, w);
                // Comparing squared lengths rejects points out of reach without a square root; a
                // point exactly at the radius still counts.
                if (ww > radius * radius) {
                    continue;
                }
                bool seen = false;
                // The loop condition fails at once when vertex is -1, so interior edge points are
                // never treated as duplicates.
                for (int32_t i = 0; i < recorded && vertex >= 0; i++) {
                    seen = seen || records[static_cast<size_t>(i)].vertex == vertex;
                }
                if (seen) {
                    continue;
                }
                const float distance = std::sqrt(ww);
                // n points from the closest point to the centre. In the example,
                // closest=(1.5,0,0), so w=(0,1,0), distance is 1 and separation is 1 - radius.
                const Vec3 n = scale(w, scale3 / distance);
                const Vec3 point = scale_add(centre, scale3, n, -radius);
                const float separation = distance - radius;
                // Interior points become edge contacts at once. Corners are only recorded, so a
                // corner reached from several edges gives one record.
                if (vertex < 0) {
                    const uint32_t contact = make_contact(rdram, ctx, sphere, mesh, point, n, separation, ContactRecord::kSphereEdge, head);
                    if (contact != 0) {
                        // The two feature1 words are copied from the edge record's first eight
                        // bytes.
                        write_u32(rdram, contact + ContactRecord::kFeature1, read_u32(rdram, edge));
                        write_u32(rdram, contact + ContactRecord::kFeature1 + 4, read_u32(rdram, edge + 4));
                    }
                } else if (recorded < k::kVertexRecords) {
                    records[static_cast<size_t>(recorded++)] = {vertex, point, n, separation};
                } else if (!reported) {
                    // The game's 48 records had no bound; further corners are left out.
                    std::fprintf(stderr, "[physics] A sphere touches more than %d mesh corners; the rest are left out\n",
                                 k::kVertexRecords);
                    reported = true;
                }
            }
        }
        return recorded;
    }

    // A vertex contact is left out when a contact made earlier in this call holds the vertex
    // number in its word +0x7C or +0x80: kept as the game compares, word for word, though an
    // edge contact's words there are packed s16 pairs and rarely match.
    void vertex_contacts(const std::array<VertexRecord, k::kVertexRecords>& records, int32_t recorded, uint32_t old_head) {
        // The records are turned into contacts from last to first.
        for (int32_t i = recorded - 1; i >= 0; i--) {
            const VertexRecord& r = records[static_cast<size_t>(i)];
            bool matched = false;
            // Only contacts added during this call are searched: the walk runs from the current
            // head until it reaches the head saved before the call, or 0.
            for (uint32_t c = read_u32(rdram, head); c != old_head && c != 0 && !matched; c = read_u32(rdram, c + ContactRecord::kNext)) {
                matched = read_s32(rdram, c + ContactRecord::kFeature1) == r.vertex ||
                          read_s32(rdram, c + ContactRecord::kFeature2) == r.vertex;
            }
            if (matched) {
                continue;
            }
            // An unmatched corner becomes a sphere-vertex contact, with the vertex number in
            // feature1.
            const uint32_t contact = make_contact(rdram, ctx, sphere, mesh, r.point, r.normal, r.separation,
                                                  ContactRecord::kSphereVertex, head);
            if (contact != 0) {
                write_s32(rdram, contact + ContactRecord::kFeature1, r.vertex);
            }
        }
    }
};

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Contacts between a sphere (a0 body, a1 centre, a2 radius) and the mesh of body a3: from the
// nodes the sphere straddles (collected from sp+28 with capacity sp+16 when sp+32 is non-zero,
// else the sp+20 entries at sp+24 with sp+28 their last), into the list at sp+36.
GAME_FUNCTION(0x80053F58, func_80053F58) {
    const uint32_t sphere = a0(ctx);
    const uint32_t centre = a1(ctx);
    const float radius = bits_f32(a2(ctx));
    const uint32_t mesh = a3(ctx);
    const auto capacity = static_cast<int32_t>(stack_arg(rdram, ctx, 16));
    const auto given_count = static_cast<int32_t>(stack_arg(rdram, ctx, 20));
    const uint32_t given_list = stack_arg(rdram, ctx, 24);
    const uint32_t node = stack_arg(rdram, ctx, 28);
    const bool collect = stack_arg(rdram, ctx, 32) != 0;
    const uint32_t head = stack_arg(rdram, ctx, 36);

    // When collect is false, the caller's list, count and last node are used as given.
    SphereMeshWork work{rdram, ctx, sphere, mesh, head, load_vec3(rdram, centre), radius, given_list, node, given_count};
    StackFrame frame(rdram, ctx, 24);
    if (collect) {
        // The node list is taken from the second heap between a push and a pop, so it lasts only
        // for this call.
        call(rdram, ctx, push_second_heap_state);
        work.list = call(rdram, ctx, alloc_second_heap, {static_cast<uint32_t>(capacity) * CollisionNode::kSize});
        // The collector advances the cursor word at frame.at(16) past each node it writes.
        write_u32(rdram, frame.at(16), work.list);
        // Any result other than 2 ends the call with no contacts and no marks set; the heap state
        // is popped first.
        if (call(rdram, ctx, func_8002D42C, {node, centre, f32_bits(radius), frame.at(16)}) != 2) {
            call(rdram, ctx, pop_second_heap_state);
            return;
        }
        const uint32_t cursor = read_u32(rdram, frame.at(16));
        // The count comes from how far the cursor moved. Three nodes written leave the cursor at
        // list + 3 * kSize, so count is 3 and last is the third node.
        work.count = static_cast<int32_t>((cursor - work.list) / CollisionNode::kSize);
        work.last = cursor - CollisionNode::kSize;
    }
    // Every listed face is marked a candidate before any contact work starts, because
    // edge_contacts checks the face across each edge for this mark.
    for (int32_t entry = 0; entry < work.count; entry++) {
        mark(rdram, work.face_at(entry), k::kMarkCandidate);
    }
    // The head before this call bounds the search in vertex_contacts to contacts made in this
    // call.
    const uint32_t old_head = read_u32(rdram, head);
    // The order is needed: faces come first so that edges skip faces that have face contacts, and
    // edges come before vertices so that corners can be checked against the edge contacts.
    work.face_contacts();
    std::array<VertexRecord, k::kVertexRecords> records{};
    const int32_t recorded = work.edge_contacts(records);
    work.vertex_contacts(records, recorded, old_head);
    // All four bits are cleared on every listed face so the next call starts with none set; the
    // face's other mark bits are kept.
    constexpr uint16_t kAllMarks = k::kMarkCandidate | k::kMarkProbed | k::kMarkFaceContact | k::kMarkEdgesDone;
    for (int32_t entry = 0; entry < work.count; entry++) {
        const uint32_t face = work.face_at(entry);
        write_u16(rdram, face + CollisionFace::kMarks, marks(rdram, face) & static_cast<uint16_t>(~kAllMarks));
    }
    // The heap is popped only when this call pushed it.
    if (collect) {
        call(rdram, ctx, pop_second_heap_state);
    }
}
