#version 450
// Counts the picture's pixels into 64 luminance bins (bin 0: black), gathered per group first.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8) in;
layout(push_constant) uniform LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
} gConstants;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) buffer Histogram { uint gHistogram[]; };
shared uint sBins[64];
void main() {
    uint i = gl_LocalInvocationIndex;
    sBins[i] = 0u;
    barrier();
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (xy.x < gConstants.inputWidth && xy.y < gConstants.inputHeight) {
        vec3 rgb = texelFetch(gInput, ivec2(xy), 0).rgb;
        float L = dot(rgb, vec3(0.2127, 0.7152, 0.0722));
        uint bin = 0u;
        if (L >= 0.000001) {
            bin = uint(clamp((L - gConstants.minLuminance) * gConstants.oneOverLuminanceRange, 0.0, 1.0) * 62.0 + 1.0);
        }
        atomicAdd(sBins[bin], 1u);
    }
    barrier();
    atomicAdd(gHistogram[i], sBins[i]);
}
