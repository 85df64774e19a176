#version 450
// Sets the exposure luminance directly.
layout(local_size_x = 1) in;
layout(push_constant) uniform HistogramSetCB { float luminanceValue; } gConstants;
layout(set = 0, binding = 1) writeonly uniform image2D gOutput;
void main() { imageStore(gOutput, ivec2(0), vec4(gConstants.luminanceValue)); }
