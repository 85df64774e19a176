#version 450
// Shows one of the ray-tracing buffers of the framebuffer renderer for debugging, chosen by the
// visualisation mode of the ray-tracing parameters.
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_EXT_shader_image_load_formatted : require
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 25, std140) uniform RaytracingParams {
    mat4 view;
    mat4 viewI;
    mat4 projection;
    mat4 projectionI;
    mat4 viewProj;
    mat4 prevViewProj;
    vec4 cameraU;
    vec4 cameraV;
    vec4 cameraW;
    vec4 viewport;
    vec4 resolution;
    vec4 ambientBaseColor;
    vec4 ambientNoGIColor;
    vec4 eyeLightDiffuseColor;
    vec4 eyeLightSpecularColor;
    vec2 pixelJitter;
    float fovRadians;
    float nearDist;
    float farDist;
    float giDiffuseStrength;
    float giBackgroundStrength;
    float motionBlurStrength;
    float tonemapExposure;
    float tonemapWhite;
    float tonemapBlack;
    uint diSamples;
    uint giSamples;
    uint diReproject;
    uint giReproject;
    uint binaryLockMask;
    uint maxLights;
    uint motionBlurSamples;
    uint lightsCount;
    uint interleavedRastersCount;
    int visualizationMode;
} RtParams;
layout(set = 0, binding = 46) readonly uniform image2D gShadingPosition;
layout(set = 0, binding = 47) readonly uniform image2D gShadingNormal;
layout(set = 0, binding = 48) readonly uniform image2D gShadingSpecular;
layout(set = 0, binding = 49) readonly uniform image2D gDiffuse;
layout(set = 0, binding = 50) readonly uniform iimage2D gInstanceId;
layout(set = 0, binding = 51) readonly uniform image2D gDirectLightAccum;
layout(set = 0, binding = 52) readonly uniform image2D gIndirectLightAccum;
layout(set = 0, binding = 53) readonly uniform image2D gReflection;
layout(set = 0, binding = 54) readonly uniform image2D gRefraction;
layout(set = 0, binding = 55) readonly uniform image2D gTransparent;
layout(set = 0, binding = 56) readonly uniform image2D gFlow;
layout(set = 0, binding = 57) readonly uniform image2D gReactiveMask;
layout(set = 0, binding = 58) readonly uniform image2D gLockMask;
layout(set = 0, binding = 60) readonly uniform image2D gDepth;
layout(set = 0, binding = 65) readonly uniform image2D gFilteredDirectLight;
layout(set = 0, binding = 66) readonly uniform image2D gFilteredIndirectLight;

uint initRand(uint a, uint b) {
    const uint k0 = 0xA341316Cu, k1 = 0xC8013EA4u, k2 = 0xAD90777Du, k3 = 0x7E95761Eu;
    uint ua = a, ub = b, s = 0u;
    for (uint n = 0u; n < 16u; n++) {
        s += 0x9E3779B9u;
        ua += ((ub << 4) + k0) ^ (ub + s) ^ ((ub >> 5) + k1);
        ub += ((ua << 4) + k2) ^ (ua + s) ^ ((ua >> 5) + k3);
    }
    return ua;
}

vec3 gammaOut(vec3 c) { return pow(c, vec3(1.0 / 2.2)); }

float nextRandom(inout uint s) {
    s = s * 1664525u + 1013904223u;
    return float(s & 0xFFFFFFu) / 16777216.0;
}

void main() {
    ivec2 texel = ivec2(uvec2(inUV * RtParams.resolution.xy));
    switch (RtParams.visualizationMode) {
    case 1: outColor = vec4(imageLoad(gShadingPosition, texel).rgb, 1.0); break;
    case 2: outColor = vec4((imageLoad(gShadingNormal, texel).rgb + 1.0) * 0.5, 1.0); break;
    case 3: outColor = vec4(imageLoad(gShadingSpecular, texel).rgb, 1.0); break;
    case 4: outColor = vec4(gammaOut(imageLoad(gDiffuse, texel).rgb), 1.0); break;
    case 5: {
        int id = imageLoad(gInstanceId, texel).x;
        if (id < 0) {
            outColor = vec4(0.0);
        } else {
            uint s = initRand(uint(id), 0u);
            float r = nextRandom(s);
            float g = nextRandom(s);
            float b = nextRandom(s);
            outColor = vec4(r, g, b, 1.0);
        }
        break;
    }
    case 6: outColor = vec4(gammaOut(imageLoad(gDirectLightAccum, texel).rgb), 1.0); break;
    case 7: outColor = vec4(gammaOut(imageLoad(gFilteredDirectLight, texel).rgb), 1.0); break;
    case 8: outColor = vec4(gammaOut(imageLoad(gIndirectLightAccum, texel).rgb), 1.0); break;
    case 9: outColor = vec4(gammaOut(imageLoad(gFilteredIndirectLight, texel).rgb), 1.0); break;
    case 10: outColor = vec4(imageLoad(gReflection, texel).rgb, 1.0); break;
    case 11: outColor = vec4(imageLoad(gRefraction, texel).rgb, 1.0); break;
    case 12: outColor = vec4(imageLoad(gTransparent, texel).rgb, 1.0); break;
    case 13: {
        // Flow arrows: a segment from each 32 x 32 cell's centre along the flow there.
        vec2 P = inUV * RtParams.resolution.xy;
        vec2 c = floor(P / 32.0) * 32.0 + 16.0;
        vec2 e = c + imageLoad(gFlow, ivec2(roundEven(c))).xy;
        vec2 ce = e - c;
        float lengthSquared = dot(ce, ce);
        float t = lengthSquared > 0.0 ? clamp(dot(P - c, ce) / lengthSquared, 0.0, 1.0) : 0.0;
        float d = distance(P, c + ce * t);
        outColor = d < 1.0 ? vec4(1.0) : vec4(0.0);
        break;
    }
    case 14: { float r = imageLoad(gReactiveMask, texel).r; outColor = vec4(r, r, r, 1.0); break; }
    case 15: { float r = imageLoad(gLockMask, texel).r; outColor = vec4(r, r, r, 1.0); break; }
    case 16: { float r = imageLoad(gDepth, texel).r; outColor = vec4(r, r, r, 1.0); break; }
    default: outColor = vec4(0.5, 0.5, 0.5, 1.0); break;
    }
}
