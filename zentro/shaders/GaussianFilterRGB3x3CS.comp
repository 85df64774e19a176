#version 450
// A 3 x 3 Gaussian blur from four taps, three of them bilinear, with edge weights of their own.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8) in;
layout(push_constant) uniform TextureCB { uvec2 TextureSize; vec2 TexelSize; } gConstants;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;
void main() {
    uvec2 xy = gl_GlobalInvocationID.xy;
    uint W = gConstants.TextureSize.x, H = gConstants.TextureSize.y;
    vec2 p = vec2(xy);
    const float o = 0.113017;
    vec4 t0 = textureLod(sampler2D(gInput, gSampler), (p + vec2(o, o)) * gConstants.TexelSize, 0.0);
    vec4 t1 = textureLod(sampler2D(gInput, gSampler), (p + vec2(1.5, o)) * gConstants.TexelSize, 0.0);
    vec4 t2 = textureLod(sampler2D(gInput, gSampler), (p + vec2(o, 1.5)) * gConstants.TexelSize, 0.0);
    vec4 t3 = texelFetch(gInput, ivec2(xy) + ivec2(1, 1), 0);
    bool left = xy.x == 0u, right = xy.x == W - 1u, top = xy.y == 0u, bottom = xy.y == H - 1u;
    vec4 w;
    if (left && top) w = vec4(0.37579, 0.237227, 0.237227, 0.149756);
    else if (right && top) w = vec4(0.613017, 0.0, 0.386983, 0.0);
    else if (left && bottom) w = vec4(0.613017, 0.386983, 0.0, 0.0);
    else if (right && bottom) w = vec4(1.0, 0.0, 0.0, 0.0);
    else if (left) w = vec4(0.441979, 0.27901, 0.171038, 0.107972);
    else if (right) w = vec4(0.72099, 0.0, 0.27901, 0.0);
    else if (top) w = vec4(0.441979, 0.171038, 0.27901, 0.107972);
    else if (bottom) w = vec4(0.72099, 0.27901, 0.0, 0.0);
    else w = vec4(0.519827, 0.201164, 0.201164, 0.077847);
    imageStore(gOutput, ivec2(xy), w.x * t0 + w.y * t1 + w.z * t2 + w.w * t3);
}
