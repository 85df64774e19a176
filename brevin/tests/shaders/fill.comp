#version 450
// Writes base + index * SCALE into every element of the storage buffer.
layout(local_size_x = 64) in;
layout(constant_id = 0) const uint SCALE = 2;
layout(set = 0, binding = 0) buffer Output {
    uint values[];
} outputBuffer;
layout(push_constant) uniform Push {
    uint base;
} push;
void main() {
    uint index = gl_GlobalInvocationID.x;
    outputBuffer.values[index] = push.base + index * SCALE;
}
