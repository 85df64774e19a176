#version 450
// Motion blur along the flow, then exposure and tone mapping of the composed picture.
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;
layout(set = 0, binding = 0, std140) uniform RaytracingParams {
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
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform texture2D gFlow;
layout(set = 0, binding = 3) uniform texture2D gLumaAvg;
layout(set = 0, binding = 4) uniform sampler gSampler;
void main() {
    vec3 c = textureLod(sampler2D(gInput, gSampler), inUV, 0.0).rgb;
    if (RtParams.motionBlurStrength > 0.0 && RtParams.motionBlurSamples > 0u) {
        vec2 f = textureLod(sampler2D(gFlow, gSampler), inUV, 0.0).xy / RtParams.resolution.xy;
        if (length(f) > 0.000001) {
            vec2 start = inUV - f * RtParams.motionBlurStrength * 0.5;
            float step_ = RtParams.motionBlurStrength / float(RtParams.motionBlurSamples);
            vec3 sum = vec3(0.0);
            for (uint i = 0u; i < RtParams.motionBlurSamples; i++) {
                sum += textureLod(sampler2D(gInput, gSampler), clamp(start + f * float(i) * step_, 0.0, 1.0), 0.0).rgb;
            }
            c = sum / float(RtParams.motionBlurSamples);
        }
    }
    c = max(c, vec3(0.0));
    float luma = texelFetch(sampler2D(gLumaAvg, gSampler), ivec2(0), 0).r;
    vec3 rgb = c * RtParams.tonemapExposure / luma;
    rgb = (rgb - RtParams.tonemapBlack) / (RtParams.tonemapWhite - RtParams.tonemapBlack);
    outColor = clamp(vec4(rgb, 1.0), 0.0, 1.0);
}
