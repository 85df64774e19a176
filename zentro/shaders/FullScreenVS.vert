#version 450
// One triangle over the whole target; uv runs from 0 to 1 across it, (0, 0) at the top left.
layout(location = 0) out vec2 outUV;
void main() {
    uint i = uint(gl_VertexIndex);
    vec2 uv = vec2(i == 2u ? 2.0 : 0.0, i == 1u ? 2.0 : 0.0);
    vec2 p = uv * vec2(2.0, -2.0) + vec2(-1.0, 1.0);
    gl_Position = vec4(p.x, -p.y, 1.0, 1.0);
    outUV = uv;
}
