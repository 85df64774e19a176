#version 450
// Zeroes the 64 histogram words: each invocation of the 8 x 8 group clears its own word.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) buffer Histogram { uint gHistogram[]; };
void main() {
    uint i = gl_LocalInvocationIndex;
    if (gl_WorkGroupID.x == 0u && gl_WorkGroupID.y == 0u && i < 64u) {
        gHistogram[i] = 0u;
    }
}
