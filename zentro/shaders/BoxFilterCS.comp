#version 450
// Downsamples by averaging ResolutionScale.x x ResolutionScale.y input texels per output pixel.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8) in;
layout(push_constant) uniform BoxFilterCB { ivec2 Resolution; ivec2 ResolutionScale; ivec2 Misalignment; } gConstants;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < gConstants.ResolutionScale.x; i++) {
        for (int j = 0; j < gConstants.ResolutionScale.y; j++) {
            ivec2 t = clamp(p * gConstants.ResolutionScale + ivec2(i, j) + gConstants.Misalignment, ivec2(0),
                            gConstants.Resolution - 1);
            sum += texelFetch(gInput, t, 0);
        }
    }
    imageStore(gOutput, p, sum / float(gConstants.ResolutionScale.x * gConstants.ResolutionScale.y));
}
