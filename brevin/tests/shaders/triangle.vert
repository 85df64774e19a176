#version 450
// A triangle from a vertex buffer, in clip space.
layout(location = 0) in vec2 inPosition;
void main() {
    gl_Position = vec4(inPosition, 0.0, 1.0);
}
