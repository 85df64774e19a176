// Mesh against mesh contacts: each mesh's edges are cut against the other's plane tree, the
// crossings grouped by the vertex that lies inside the other body, and contacts made per inside
// vertex against its deepest face (kind 1), at deeper crossings (kind 2), and between edges
// that pass right through the other body (kind 3), found by a search over the face graph.
#include <array>
#include <cmath>
#include <cstdio>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

namespace k = mesh_mesh_data;

using kit::dot, kit::length, kit::load_vec3, kit::store_vec3, kit::sub, kit::Vec3;

// Each face keeps scratch bits in its marks word. mark and unmark read, change and write it back,
// so bits they are not given stay as they were. Each pass here that sets a bit clears it on its
// own faces before it returns.
uint16_t marks(const uint8_t* rdram, uint32_t face) { return read_u16(rdram, face + CollisionFace::kMarks); }
void mark(uint8_t* rdram, uint32_t face, uint16_t bits) { write_u16(rdram, face + CollisionFace::kMarks, marks(rdram, face) | bits); }
void unmark(uint8_t* rdram, uint32_t face, uint16_t bits) {
    write_u16(rdram, face + CollisionFace::kMarks, marks(rdram, face) & static_cast<uint16_t>(~bits));
}

// Faces are kSize-byte records in one array at the body's face pointer. Index 3 lies at base + 3 *
// kSize.
uint32_t face_address(const uint8_t* rdram, uint32_t body, int32_t index) {
    return read_u32(rdram, body + PhysicsBody::kFaces) + CollisionFace::kSize * static_cast<uint32_t>(index);
}
// This is the inverse of face_address. The division truncates, so `face` must be the start of a
// record in this body's array, or the index is meaningless.
int32_t face_index(const uint8_t* rdram, uint32_t body, uint32_t face) {
    return static_cast<int32_t>((face - read_u32(rdram, body + PhysicsBody::kFaces)) / CollisionFace::kSize);
}
// Vertices are 12-byte records, three 4-byte words that load_vec3 reads as a Vec3, in the array at
// the body's vertex pointer.
uint32_t vertex_address(const uint8_t* rdram, uint32_t body, int32_t index) {
    return read_u32(rdram, body + PhysicsBody::kVertices) + 12u * static_cast<uint32_t>(index);
}

// Cuts one edge of `body` against the tree at `root`, tagging the new hits with the edge.
void cut_edge(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t edge, uint32_t root, uint32_t cursor_word,
              uint32_t limit) {
    // The cursor value is taken before the query. The query appends its hits and moves the cursor
    // word past them, so the range from `first` to the new cursor holds only this edge's hits.
    const uint32_t first = read_u32(rdram, cursor_word);
    const uint32_t a = vertex_address(rdram, body, read_s16(rdram, edge + CollisionEdge::kFirstVertex));
    const uint32_t b = vertex_address(rdram, body, read_s16(rdram, edge + CollisionEdge::kSecondVertex));
    // The segment runs from the edge's first vertex to its second. This order decides which of a
    // hit's planes is the entry plane and which is the exit plane, and group_hits relies on that.
    call_with_stack(rdram, ctx, segment_query_bounded, {root, a, b, 0, cursor_word, limit});
    // The cursor word is read again after the query, so only the hits just written get this edge's
    // address.
    for (uint32_t h = first; h < read_u32(rdram, cursor_word); h += SegmentHit::kSize) {
        write_u32(rdram, h + k::kHitEdge, edge);
    }
}

void cut_all_edges(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t root, uint32_t cursor_word, uint32_t limit) {
    const uint32_t edges = read_u32(rdram, body + PhysicsBody::kEdges);
    // Edges are cut from the last to the first, so the hit buffer holds their hits in that order.
    for (int32_t e = read_s32(rdram, body + PhysicsBody::kEdgeCount) - 1; e >= 0; e--) {
        cut_edge(rdram, ctx, body, edges + CollisionEdge::kSize * static_cast<uint32_t>(e), root, cursor_word, limit);
    }
}

// Cuts the edges shared by listed faces of `listed` against the tree of `cutting`.
void cut_shared_edges(uint8_t* rdram, mivora_context* ctx, uint32_t cutting, uint32_t listed, int32_t count,
                      uint32_t entries, uint32_t cursor_word, uint32_t limit) {
    // Each entry is a CollisionNode record whose first word is a face address of `listed`.
    auto face_of = [&](int32_t i) { return read_u32(rdram, entries + CollisionNode::kSize * static_cast<uint32_t>(i)); };
    // All listed faces are marked first, so a test on one edge can see at once whether the face
    // across it is also listed.
    for (int32_t i = 0; i < count; i++) {
        mark(rdram, face_of(i), k::kMarkListed);
    }
    const uint32_t root = read_u32(rdram, cutting + PhysicsBody::kGeometryNodes);
    for (int32_t i = count - 1; i >= 0; i--) {
        const uint32_t face = face_of(i);
        // kMarkCut lets a face that is listed twice walk its edges only once.
        if ((marks(rdram, face) & k::kMarkCut) != 0) {
            continue;
        }
        mark(rdram, face, k::kMarkCut);
        for (uint32_t edge = read_u32(rdram, face + CollisionFace::kFirstEdge); edge != 0;
             edge = read_u32(rdram, edge + CollisionEdge::kNext)) {
            // Only edges whose other face is listed too are cut: edges between two listed faces.
            if ((marks(rdram, face_address(rdram, listed, read_s16(rdram, edge + CollisionEdge::kOtherFace))) & k::kMarkListed) != 0) {
                cut_edge(rdram, ctx, listed, edge, root, cursor_word, limit);
            }
        }
    }
    // Both bits are cleared on every listed face, so later passes start with them unset.
    for (int32_t i = 0; i < count; i++) {
        unmark(rdram, face_of(i), k::kMarkListed | k::kMarkCut);
    }
}

void swap_words(uint8_t* rdram, uint32_t a, uint32_t b) {
    const uint32_t t = read_u32(rdram, a);
    write_u32(rdram, a, read_u32(rdram, b));
    write_u32(rdram, b, t);
}

// Groups the hits by inside vertex; answers the vertex count.
int32_t group_hits(uint8_t* rdram, int32_t count, uint32_t hits, uint32_t vertices, uint32_t chains, uint32_t pass_head) {
    auto vertex_at = [&](int32_t i) { return read_s32(rdram, vertices + 4u * static_cast<uint32_t>(i)); };
    auto chain_at = [&](int32_t i) { return read_u32(rdram, chains + 4u * static_cast<uint32_t>(i)); };
    auto push = [&](uint32_t hit, uint32_t head_word) {
        write_u32(rdram, hit + k::kHitLink, read_u32(rdram, head_word));
        write_u32(rdram, head_word, hit);
    };
    uint32_t no_face = 0;
    int32_t found = 0;
    bool reported = false;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t hit = hits + SegmentHit::kSize * static_cast<uint32_t>(i);
        const uint32_t first = read_u32(rdram, hit + SegmentHit::kEntryPlane), second = read_u32(rdram, hit + SegmentHit::kExitPlane);
        // With no plane at all, the whole edge is taken as lying inside. It is used only by the
        // check that follows the loop.
        if (first == 0 && second == 0) {
            write_u32(rdram, hit + k::kHitLink, no_face);
            no_face = hit;
            continue;
        }
        if (first != 0 && second != 0) {
            push(hit, pass_head);
            continue;
        }
        bool swapped = false;
        // With only an entry plane, the segment ends inside, so its second vertex is the inside
        // one. The entry and exit fields are swapped so that the single face always sits in
        // kExitPlane and kExitPoint, and kHitSwapped records the swap. For example, an edge from
        // v3 to v7 that enters through face F becomes exit plane F, and v7 is taken.
        if (first != 0) {
            for (uint32_t w = 0; w < 12; w += 4) {
                swap_words(rdram, hit + SegmentHit::kEntryPoint + w, hit + SegmentHit::kExitPoint + w);
            }
            swap_words(rdram, hit + SegmentHit::kEntryPlane, hit + SegmentHit::kExitPlane);
            swap_words(rdram, hit + SegmentHit::kEntryParameter, hit + SegmentHit::kExitParameter);
            write_s32(rdram, hit + k::kHitSwapped, 1);
            swapped = true;
        }
        const uint32_t edge = read_u32(rdram, hit + k::kHitEdge);
        const int32_t vertex = read_s16(rdram, edge + (swapped ? CollisionEdge::kSecondVertex : CollisionEdge::kFirstVertex));
        int32_t at = 0;
        // A linear search over the vertices found so far. It costs at most kVertices steps per
        // hit.
        while (at < found && vertex_at(at) != vertex) {
            at++;
        }
        if (at < found) {
            // A repeated vertex gets the hit pushed at the front of its chain.
            push(hit, chains + 4u * static_cast<uint32_t>(at));
        } else if (found < k::kVertices) {
            write_s32(rdram, vertices + 4u * static_cast<uint32_t>(found), vertex);
            // A new vertex starts a chain of one hit, so its link is 0 and the chain ends there.
            write_u32(rdram, hit + k::kHitLink, 0);
            write_u32(rdram, chains + 4u * static_cast<uint32_t>(found), hit);
            found++;
        } else if (!reported) {
            // The game's arrays held 64 vertices with no bound; further ones are left out.
            std::fprintf(stderr, "[physics] A mesh pair has more than %d inside vertices; the rest are left out\n", k::kVertices);
            reported = true;
        }
    }
    // A vertex reached by one crossing stays only when an edge without faces (wholly inside)
    // leads to it; otherwise its crossing counts as passing through.
    for (int32_t i = 0; i < found;) {
        const uint32_t chain = chain_at(i);
        // A link in the chain's first hit means the vertex has at least two crossings, so it is
        // kept.
        if (read_u32(rdram, chain + k::kHitLink) != 0) {
            i++;
            continue;
        }
        bool inside_edge = false;
        for (uint32_t h = no_face; h != 0 && !inside_edge; h = read_u32(rdram, h + k::kHitLink)) {
            const uint32_t edge = read_u32(rdram, h + k::kHitEdge);
            inside_edge = read_s16(rdram, edge + CollisionEdge::kFirstVertex) == vertex_at(i) ||
                          read_s16(rdram, edge + CollisionEdge::kSecondVertex) == vertex_at(i);
        }
        if (inside_edge) {
            i++;
            continue;
        }
        // The lone crossing moves to the pass-through list. The list of vertices and the list of
        // chain heads are then closed up together.
        push(chain, pass_head);
        for (int32_t j = i; j + 1 < found; j++) {
            write_s32(rdram, vertices + 4u * static_cast<uint32_t>(j), vertex_at(j + 1));
            write_u32(rdram, chains + 4u * static_cast<uint32_t>(j), chain_at(j + 1));
        }
        found--;
    }
    return found;
}

// Breadth-first search over the face graph from `start` to `target` across the candidate
// hits' edges; writes the path's hits (target side first) and answers their number.
int32_t search_faces(uint8_t* rdram, uint32_t faces, int32_t start, int32_t target, uint32_t candidates, uint32_t out) {
    // `parent` is the queue index of the face this one was reached from (-1 for the start face).
    // `hit` is the candidate whose edge led here.
    struct Entry {
        int32_t parent;
        uint32_t hit;
        int32_t face;
    };
    std::array<Entry, k::kSearchQueue> queue{};
    int32_t length = 1, result = 0;
    queue[0] = {-1, 0, start};
    auto face_at = [&](int32_t index) { return faces + CollisionFace::kSize * static_cast<uint32_t>(index); };
    bool reported = false;
    for (int32_t i = 0; i < length && result == 0; i++) {
        const int32_t f = queue[static_cast<size_t>(i)].face;
        // Every candidate is tried against each dequeued face, so each step of the search costs
        // one walk of the candidate list.
        for (uint32_t hit = candidates; hit != 0 && result == 0; hit = read_u32(rdram, hit + k::kHitLink)) {
            const uint32_t edge = read_u32(rdram, hit + k::kHitEdge);
            const int32_t fa = read_s16(rdram, edge + CollisionEdge::kFace), fb = read_s16(rdram, edge + CollisionEdge::kOtherFace);
            // A candidate joins `f` only if its edge borders `f`. The face on the other side of
            // that edge is the neighbour.
            const int32_t neighbour = fa == f ? fb : (fb == f ? fa : -1);
            if (neighbour < 0) {
                continue;
            }
            // The path is written from the target back to the start. out[0] is the hit that
            // reaches the target, followed by the hit of each ancestor that has a parent. For
            // example, with candidates A on faces (2,4) and B on (4,5), starting at 2 with target
            // 5, out becomes {B, A} and the answer is 2.
            if (neighbour == target) {
                write_u32(rdram, out, hit);
                result = 1;
                for (int32_t e = i; queue[static_cast<size_t>(e)].parent >= 0; e = queue[static_cast<size_t>(e)].parent) {
                    write_u32(rdram, out + 4u * static_cast<uint32_t>(result++), queue[static_cast<size_t>(e)].hit);
                }
                break;
            }
            if ((marks(rdram, face_at(neighbour)) & k::kMarkSearched) != 0) {
                continue;
            }
            // When the queue is full, the neighbour is neither queued nor marked, so it can be
            // offered again later and be skipped again.
            if (length == k::kSearchQueue) {
                if (!reported) {
                    // The game's queue held 64 entries with no bound; the search goes on without
                    // the faces past it.
                    std::fprintf(stderr, "[physics] A face-graph search passed %d faces; the rest are not searched\n", k::kSearchQueue);
                    reported = true;
                }
                continue;
            }
            mark(rdram, face_at(neighbour), k::kMarkSearched);
            queue[static_cast<size_t>(length++)] = {i, hit, neighbour};
        }
    }
    // The search bit is cleared on every queued face, which leaves the marks clear for the next
    // search.
    for (int32_t i = 0; i < length; i++) {
        unmark(rdram, face_at(queue[static_cast<size_t>(i)].face), k::kMarkSearched);
    }
    return result;
}

uint32_t make_contact(uint8_t* rdram, mivora_context* ctx, uint32_t a, uint32_t b, const Vec3& point, uint32_t normal,
                      float separation, int32_t kind, uint32_t head) {
    // The callee takes the point by address, so it is stored at offset 32 of a 48-byte frame. The
    // separation is passed as its float bits. Callers fill in features only when the record
    // returned is nonzero.
    StackFrame frame(rdram, ctx, 48);
    const uint32_t p = frame.at(32);
    store_vec3(rdram, p, point);
    return call_with_stack(rdram, ctx, func_80052938, {a, b, p, normal, f32_bits(separation), static_cast<uint32_t>(kind), head});
}

// Copies the edge record's first two words into two consecutive contact words, starting at
// `field`.
void copy_edge(uint8_t* rdram, uint32_t contact, uint32_t field, uint32_t edge) {
    write_u32(rdram, contact + field, read_u32(rdram, edge));
    write_u32(rdram, contact + field + 4, read_u32(rdram, edge + 4));
}

// Kind 1 per inside vertex of `owner` against its deepest face of `other`, kind 2 at deeper
// crossings of other faces.
void vertex_contacts(uint8_t* rdram, mivora_context* ctx, uint32_t owner, uint32_t other, int32_t count,
                     uint32_t vertices, uint32_t chains, uint32_t head) {
    // The candidate faces for each vertex are the exit planes of its chain: the faces of `other`
    // that its edges cross.
    for (int32_t i = 0; i < count; i++) {
        const int32_t v = read_s32(rdram, vertices + 4u * static_cast<uint32_t>(i));
        const uint32_t chain = read_u32(rdram, chains + 4u * static_cast<uint32_t>(i));
        const Vec3 p = load_vec3(rdram, vertex_address(rdram, owner, v));
        float best = read_f32(rdram, k::kBestDepthStart), best_value = 0.0f;
        uint32_t best_face = 0;
        for (uint32_t h = chain; h != 0; h = read_u32(rdram, h + k::kHitLink)) {
            const uint32_t face = read_u32(rdram, h + SegmentHit::kExitPlane);
            // kMarkEvaluated makes a face that is crossed by several of the vertex's edges be
            // scored only once.
            if ((marks(rdram, face) & k::kMarkEvaluated) != 0) {
                continue;
            }
            mark(rdram, face, k::kMarkEvaluated);
            const Vec3 n = load_vec3(rdram, face + CollisionFace::kNormal);
            const float s = dot(p, n);
            float u = s;
            // The score takes the least projection on the face normal among the vertex and the far
            // ends of its edges that cross other faces. For example, with s = 2, a far end at 1
            // and offset 3, u = 1 and depth = -2.
            for (uint32_t h2 = chain; h2 != 0; h2 = read_u32(rdram, h2 + k::kHitLink)) {
                if (read_u32(rdram, h2 + SegmentHit::kExitPlane) == face) {
                    continue;
                }
                const uint32_t edge = read_u32(rdram, h2 + k::kHitEdge);
                const int32_t first = read_s16(rdram, edge + CollisionEdge::kFirstVertex);
                const int32_t opposite = first == v ? read_s16(rdram, edge + CollisionEdge::kSecondVertex) : first;
                const float q = dot(load_vec3(rdram, vertex_address(rdram, owner, opposite)), n);
                if (q < u) {
                    u = q;
                }
            }
            const float depth = u - read_f32(rdram, face + CollisionFace::kOffset);
            // The highest score wins. The search starts at kBestDepthStart, so a face must score
            // above it to be chosen.
            if (depth > best) {
                best = depth;
                best_face = face;
                best_value = s;
            }
        }
        // Marks are cleared before the check on best_face, so a vertex without a contact does not
        // leave faces marked.
        for (uint32_t h = chain; h != 0; h = read_u32(rdram, h + k::kHitLink)) {
            unmark(rdram, read_u32(rdram, h + SegmentHit::kExitPlane), k::kMarkEvaluated);
        }
        if (best_face == 0) {
            continue;
        }
        const uint32_t normal = best_face + CollisionFace::kNormal;
        const float offset = read_f32(rdram, best_face + CollisionFace::kOffset);
        const int32_t number = face_index(rdram, other, best_face);
        // The separation of the kind-1 contact is the vertex's own projection minus the offset,
        // not the score. In the example above that is 2 - 3 = -1.
        const uint32_t contact = make_contact(rdram, ctx, owner, other, p, normal, best_value - offset, ContactRecord::kVertexFace, head);
        if (contact != 0) {
            write_s32(rdram, contact + ContactRecord::kFeature1, v);
            write_s32(rdram, contact + ContactRecord::kFeature0, number);
        }
        const Vec3 n = load_vec3(rdram, normal);
        for (uint32_t h = chain; h != 0; h = read_u32(rdram, h + k::kHitLink)) {
            if (read_u32(rdram, h + SegmentHit::kExitPlane) == best_face) {
                continue;
            }
            const Vec3 q = load_vec3(rdram, h + SegmentHit::kExitPoint);
            const float projection = dot(q, n);
            // A crossing point gives a kind-2 contact only when it projects below the vertex along
            // the chosen normal. The negated test also skips NaN.
            if (!(projection < best_value)) {
                continue;
            }
            const uint32_t deeper = make_contact(rdram, ctx, owner, other, q, normal, projection - offset, ContactRecord::kEdgeFace, head);
            if (deeper != 0) {
                write_s32(rdram, deeper + ContactRecord::kFeature0, number);
                copy_edge(rdram, deeper, ContactRecord::kFeature1, read_u32(rdram, h + k::kHitEdge));
            }
        }
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Contacts between mesh bodies T (a0) and S (a1), from S's collected nodes (a2 count, a3 list,
// sp+16 the last, the query root) into the list at sp+20.
GAME_FUNCTION(0x800536D8, func_800536D8) {
    const uint32_t t = a0(ctx);
    const uint32_t s = a1(ctx);
    const auto count = static_cast<int32_t>(a2(ctx));
    const uint32_t list = a3(ctx);
    const uint32_t root = stack_arg(rdram, ctx, 16);
    const uint32_t head = stack_arg(rdram, ctx, 20);

    // The frame: per direction a hit cursor, pass-through head, vertex count, 64 vertices, 64
    // chain heads and 128 hits; then the search's path and its line-approach scratch.
    constexpr uint32_t kHitBytes = k::kHitsPerDirection * SegmentHit::kSize;
    // Each direction's block holds the hit cursor at 0, the pass-through head at 4, the vertex
    // count at 8, then kVertices vertex indices, the same number of chain heads, and the hit
    // buffer.
    constexpr uint32_t kCursor = 0, kPass = 4, kVertexCount = 8, kVertices = 16, kChains = kVertices + 4 * k::kVertices,
                       kHits = kChains + 4 * k::kVertices, kDirection = kHits + kHitBytes;
    // Two direction blocks follow kBase. After them come kSearchQueue + 1 path words, which hold
    // any path search_faces can write, and 48 bytes of scratch for the line approach.
    constexpr uint32_t kBase = 0x20, kPath = kBase + 2 * kDirection, kPathEntries = k::kSearchQueue + 1,
                       kLineScratch = kPath + 4 * kPathEntries, kFrame = kLineScratch + 48;
    StackFrame frame(rdram, ctx, kFrame);
    auto at = [&](int direction, uint32_t field) { return frame.at(kBase + kDirection * static_cast<uint32_t>(direction) + field); };
    // Each cursor starts at its hit buffer, each pass-through list starts empty and each count
    // starts at 0. The cuts and the grouping depend on this.
    for (int d = 0; d < 2; d++) {
        write_u32(rdram, at(d, kCursor), at(d, kHits));
        write_u32(rdram, at(d, kPass), 0);
        write_s32(rdram, at(d, kVertexCount), 0);
    }

    // Direction 0 cuts all of T's edges against the tree at `root`. Direction 1 cuts S's edges
    // between listed faces against T's tree. Each limit is the end of that direction's hit buffer.
    cut_all_edges(rdram, ctx, t, root, at(0, kCursor), at(0, kHits) + kHitBytes);
    cut_shared_edges(rdram, ctx, t, s, count, list, at(1, kCursor), at(1, kHits) + kHitBytes);
    // The hit counts come from how far each cursor moved.
    const uint32_t hits[2] = {(read_u32(rdram, at(0, kCursor)) - at(0, kHits)) / SegmentHit::kSize,
                              (read_u32(rdram, at(1, kCursor)) - at(1, kHits)) / SegmentHit::kSize};
    if (hits[0] == 0 && hits[1] == 0) {
        return;
    }
    for (int d = 0; d < 2; d++) {
        write_s32(rdram, at(d, kVertexCount),
                  group_hits(rdram, static_cast<int32_t>(hits[d]), at(d, kHits), at(d, kVertices), at(d, kChains), at(d, kPass)));
    }
    // Direction 0 holds T's vertices inside S, scored against S's faces. Direction 1 holds the
    // reverse.
    vertex_contacts(rdram, ctx, t, s, read_s32(rdram, at(0, kVertexCount)), at(0, kVertices), at(0, kChains), head);
    vertex_contacts(rdram, ctx, s, t, read_s32(rdram, at(1, kVertexCount)), at(1, kVertices), at(1, kChains), head);

    const uint32_t faces = read_u32(rdram, s + PhysicsBody::kFaces);
    // The scratch holds two parameters at st and st+4, the normal at st+8, and the two points at
    // st+20 and st+32, 44 bytes of the 48.
    const uint32_t path = frame.at(kPath), st = frame.at(kLineScratch), dir = st + 8, p1 = st + 20, p2 = st + 32;
    // Kind 3 is made for each of T's edges that passes right through S.
    for (uint32_t h = read_u32(rdram, at(0, kPass)); h != 0; h = read_u32(rdram, h + mesh_mesh_data::kHitLink)) {
        const uint32_t entry = read_u32(rdram, h + SegmentHit::kEntryPlane), exit = read_u32(rdram, h + SegmentHit::kExitPlane);
        if (entry == 0 || exit == 0) {
            continue;   // a crossing counted as passing through by the grouping has one face only
        }
        // The path runs through S's face graph from the face where the edge enters to the face
        // where it leaves. Its steps are S's edges that pass through T, taken from direction 1's
        // pass-through list.
        const int32_t found = search_faces(rdram, faces, face_index(rdram, s, entry), face_index(rdram, s, exit),
                                           read_u32(rdram, at(1, kPass)), path);
        const uint32_t h_edge = read_u32(rdram, h + mesh_mesh_data::kHitEdge);
        const uint32_t ha = vertex_address(rdram, t, read_s16(rdram, h_edge + CollisionEdge::kFirstVertex));
        const uint32_t hb = vertex_address(rdram, t, read_s16(rdram, h_edge + CollisionEdge::kSecondVertex));
        for (int32_t i = 0; i < found; i++) {
            const uint32_t e_edge = read_u32(rdram, read_u32(rdram, path + 4u * static_cast<uint32_t>(i)) + mesh_mesh_data::kHitEdge);
            const uint32_t ea = vertex_address(rdram, s, read_s16(rdram, e_edge + CollisionEdge::kFirstVertex));
            const uint32_t eb = vertex_address(rdram, s, read_s16(rdram, e_edge + CollisionEdge::kSecondVertex));
            // The parameter at st goes with T's edge and the one at st+4 with S's edge. Each is
            // passed in f12 to vec3f_lerp, giving p1 and p2.
            call_with_stack(rdram, ctx, func_8009B3B4, {ha, hb, ea, eb, st, dir});
            ctx->f12.fl = read_f32(rdram, st);
            load_word_args<5>(ctx, {hb, ha, p1});
            vec3f_lerp(rdram, ctx);
            ctx->f12.fl = read_f32(rdram, st + 4);
            load_word_args<5>(ctx, {eb, ea, p2});
            vec3f_lerp(rdram, ctx);
            const Vec3 a = load_vec3(rdram, p1);
            const uint32_t contact =
                make_contact(rdram, ctx, t, s, a, dir, -length(sub(a, load_vec3(rdram, p2))), ContactRecord::kEdgeEdge, head);
            if (contact != 0) {
                copy_edge(rdram, contact, ContactRecord::kFeature0, h_edge);
                copy_edge(rdram, contact, ContactRecord::kFeature2, e_edge);
            }
        }
    }
}

// Groups hits by the vertex inside the other body (sp+16 chain heads, sp+20 pass-through head).
GAME_FUNCTION(0x800532C8, func_800532C8) {
    const auto count = static_cast<int32_t>(a0(ctx));
    const uint32_t hits = a1(ctx);
    const uint32_t count_out = a2(ctx);
    const uint32_t vertices = a3(ctx);
    const uint32_t chains = stack_arg(rdram, ctx, 16);
    const uint32_t pass_head = stack_arg(rdram, ctx, 20);
    // The vertex count is written through the pointer passed in a2.
    write_s32(rdram, count_out, group_hits(rdram, count, hits, vertices, chains, pass_head));
}

// The path of candidate hits joining two faces of a mesh, target side first; v0 its length.
GAME_FUNCTION(0x80053584, func_80053584) {
    const uint32_t faces = a0(ctx);
    const auto start = static_cast<int32_t>(a1(ctx));
    const auto target = static_cast<int32_t>(a2(ctx));
    const uint32_t candidates = a3(ctx);
    const uint32_t out = stack_arg(rdram, ctx, 16);
    // The answer is 0 when the target was not reached.
    set_v0(ctx, static_cast<uint32_t>(search_faces(rdram, faces, start, target, candidates, out)));
}

// Cuts every edge of a body against a node (nothing calls it; its buffer has no bound given).
GAME_FUNCTION(0x80053020, func_80053020) {
    // a0 is not read.
    const uint32_t body = a1(ctx);
    const uint32_t node = a2(ctx);
    const uint32_t cursor_word = a3(ctx);
    // The limit passed is 0.
    cut_all_edges(rdram, ctx, body, node, cursor_word, 0);
}

// Cuts the edges shared by listed faces against the other body's tree (nothing calls it).
GAME_FUNCTION(0x80053104, func_80053104) {
    const uint32_t cutting = a0(ctx);
    const uint32_t listed = a1(ctx);
    const auto count = static_cast<int32_t>(a2(ctx));
    const uint32_t entries = a3(ctx);
    // The cursor comes from stack slot 20. Slot 16 is not read.
    const uint32_t cursor_word = stack_arg(rdram, ctx, 20);
    cut_shared_edges(rdram, ctx, cutting, listed, count, entries, cursor_word, 0);
}
