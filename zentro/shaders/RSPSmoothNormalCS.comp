#version 450
// Smooth normals for a triangle range: each corner takes the normalised sum of the face normals
// of every corner at (nearly) the same place with the same colour.
layout(local_size_x = 64) in;
layout(push_constant) uniform RSPSmoothNormalCB { uint indexStart; uint indexCount; } gConstants;
layout(set = 0, binding = 1) readonly buffer SrcWorldPos { vec4 srcWorldPos[]; };
layout(set = 0, binding = 2) readonly buffer SrcCol { uint srcCol[]; };
layout(set = 0, binding = 3) readonly buffer SrcFaceIndices { uint srcFaceIndices[]; };
layout(set = 0, binding = 4) writeonly buffer DstWorldNorm { vec4 dstWorldNorm[]; };

vec3 faceNormal(uint triangle) {
    uint base = gConstants.indexStart + 3u * triangle;
    vec3 p0 = srcWorldPos[srcFaceIndices[base]].xyz;
    vec3 p1 = srcWorldPos[srcFaceIndices[base + 1u]].xyz;
    vec3 p2 = srcWorldPos[srcFaceIndices[base + 2u]].xyz;
    return normalize(cross(p1 - p0, p2 - p0));
}

void main() {
    uint t = gl_GlobalInvocationID.x;
    bool inRange = 3u * t < gConstants.indexCount;
    vec3 normals[3];
    uint vertices[3];
    if (inRange) {
        uint triangles = gConstants.indexCount / 3u;
        for (uint corner = 0u; corner < 3u; corner++) {
            uint v = srcFaceIndices[gConstants.indexStart + 3u * t + corner];
            vertices[corner] = v;
            vec3 sum = vec3(0.0);
            for (uint other = 0u; other < triangles; other++) {
                vec3 n = faceNormal(other);
                for (uint k = 0u; k < 3u; k++) {
                    uint u = srcFaceIndices[gConstants.indexStart + 3u * other + k];
                    vec3 d = srcWorldPos[u].xyz - srcWorldPos[v].xyz;
                    if (dot(d, d) <= 1.0 && srcCol[u] == srcCol[v]) {
                        sum += n;
                    }
                }
            }
            normals[corner] = normalize(sum);
        }
    }
    barrier();
    if (inRange) {
        for (uint corner = 0u; corner < 3u; corner++) {
            dstWorldNorm[vertices[corner]] = vec4(normals[corner], 1.0);
        }
    }
}
