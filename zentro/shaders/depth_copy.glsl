// The console's 16-bit compressed depth as render-target copies pack and unpack it.
uint packDepth18(uint z18) {
    uint e = 0u;
    while (e < 7u && (z18 & (0x20000u >> e)) != 0u) {
        e++;
    }
    uint m = (z18 >> (6u - min(e, 6u))) & 0x7FFu;
    return (e << 13) | (m << 2);
}

uint unpackDepth18(uint word) {
    uint e = word >> 13;
    uint m = (word >> 2) & 0x7FFu;
    return (m << (6u - min(e, 6u))) + 0x40000u - (0x40000u >> e);
}

float widenChannel(uint c) { return float((c << 3) | (c >> 2)) / 255.0; }

layout(push_constant) uniform RenderTargetCopyCB { uint usesHDR; } gCopyConstants;

float colorToDepth(vec4 c) {
    uint r8 = uint(roundEven(clamp(c.r * 255.0, 0.0, 255.0)));
    uint g8 = uint(roundEven(clamp(c.g * 255.0, 0.0, 255.0)));
    uint b8 = uint(roundEven(clamp(c.b * 255.0, 0.0, 255.0)));
    uint a = uint(roundEven(c.a * (gCopyConstants.usesHDR != 0u ? 65535.0 : 255.0)));
    uint bit = ((a % 8u) & 4u) != 0u ? 1u : 0u;
    uint word = ((r8 >> 3) << 11) | ((g8 >> 3) << 6) | ((b8 >> 3) << 1) | bit;
    return float(unpackDepth18(word)) * 3.81471e-06;
}

vec4 depthToColor(float d) {
    uint word = packDepth18(uint(roundEven(d * 262143.0)));
    return vec4(widenChannel((word >> 11) & 31u), widenChannel((word >> 6) & 31u), widenChannel((word >> 1) & 31u),
                float(word & 1u));
}
