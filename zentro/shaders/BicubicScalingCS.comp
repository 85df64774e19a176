#version 450
// Scales a picture with four bilinear taps weighted into a bicubic-like filter.
layout(local_size_x = 8, local_size_y = 8) in;
layout(push_constant) uniform BicubicCB { uvec2 InputResolution; uvec2 OutputResolution; } gConstants;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;
void main() {
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(xy, gConstants.OutputResolution))) {
        return;
    }
    vec2 p = vec2(xy);
    vec2 size = vec2(gConstants.OutputResolution);
    const float near = -0.5 + 0.386364, far = 1.5 - 0.25, k = 0.916667;
    vec4 s00 = textureLod(sampler2D(gInput, gSampler), (p + vec2(near, near)) / size, 0.0);
    vec4 s10 = textureLod(sampler2D(gInput, gSampler), (p + vec2(far, near)) / size, 0.0);
    vec4 s01 = textureLod(sampler2D(gInput, gSampler), (p + vec2(near, far)) / size, 0.0);
    vec4 s11 = textureLod(sampler2D(gInput, gSampler), (p + vec2(far, far)) / size, 0.0);
    // mix(a, b, k) = a + (b - a) x k
    vec4 a = s11 + (s01 - s11) * k;
    vec4 b = s10 + (s00 - s10) * k;
    imageStore(gOutput, ivec2(xy), a + (b - a) * k);
}
