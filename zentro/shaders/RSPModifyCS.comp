#version 450
// Patches screen positions the display list set directly: depth (bit 0 of the first word set)
// or x and y in 10.2 fixed point.
layout(local_size_x = 64) in;
layout(push_constant) uniform RSPModifyCB { uint modifyCount; } gConstants;
layout(set = 0, binding = 1) uniform usamplerBuffer srcModifyPos;
layout(set = 0, binding = 2) buffer ScreenPos { vec4 screenPos[]; };
void main() {
    uint t = gl_GlobalInvocationID.x;
    if (t >= gConstants.modifyCount) {
        return;
    }
    uint word0 = texelFetch(srcModifyPos, int(2u * t)).r;
    uint word1 = texelFetch(srcModifyPos, int(2u * t + 1u)).r;
    uint vertex = word0 >> 1;
    if ((word0 & 1u) != 0u) {
        screenPos[vertex].z = float(word1) / 65536.0;
    } else {
        screenPos[vertex].x = float(int(word1) >> 16) / 4.0;
        screenPos[vertex].y = float((int(word1) << 16) >> 16) / 4.0;
    }
}
