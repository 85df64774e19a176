// The video interface's final picture: the framebuffer's visible area scaled onto the swap
// chain with the console's gamma, optional debanding and the scanline and vignette looks.
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;
layout(push_constant) uniform VideoInterfaceCB {
    vec2 videoResolution;
    vec2 textureResolution;
    float gamma;
    uint quorixViFilterMode;
    float quorixDebandStrength;
    uint quorixPostProcessMode;
    float quorixPostProcessStrength;
} gConstants;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform sampler gSampler;

vec2 videoLimit() { return gConstants.videoResolution / gConstants.textureResolution; }

vec4 sampleVideo(vec2 q) {
    vec2 limit = videoLimit();
    vec2 half_ = 0.5 / gConstants.textureResolution;
    vec4 c = textureLod(sampler2D(gInput, gSampler), clamp(q, half_, limit - half_), 0.0);
    return pow(c, vec4(gConstants.gamma));
}

// 0 outside the video area.
float videoMask(vec2 q) {
    vec2 limit = videoLimit();
    return max(1.0 - step(limit.x, q.x) - step(limit.y, q.y), 0.0);
}

vec3 maskedSample(vec2 q) { return sampleVideo(q).rgb * videoMask(q); }

vec4 finishVideo(vec2 baseCoord, vec2 coord) {
    vec3 rgb = sampleVideo(baseCoord).rgb * videoMask(baseCoord);
    float s = clamp(gConstants.quorixDebandStrength, 0.0, 1.0);
    if (s > 0.0001) {
        vec2 d = 1.0 / gConstants.textureResolution;
        vec3 avg = (maskedSample(coord + vec2(d.x, 0.0)) + maskedSample(coord - vec2(d.x, 0.0)) +
                    maskedSample(coord + vec2(0.0, d.y)) + maskedSample(coord - vec2(0.0, d.y))) * 0.25;
        vec3 delta = abs(avg - rgb);
        float diff = max(delta.r, max(delta.g, delta.b));
        float w = clamp((0.035 - diff) * 28.5714, 0.0, 1.0) * s * 0.65;
        rgb = rgb + (avg - rgb) * w;
    }
    float p = clamp(gConstants.quorixPostProcessStrength, 0.0, 1.0);
    uint mode = gConstants.quorixPostProcessMode;
    if ((mode == 1u || mode == 2u) && p > 0.0001) {
        const float pi = 3.14159265358979;
        rgb *= 1.0 + (0.8 + 0.2 * (0.5 + 0.5 * cos(pi * coord.y * gConstants.videoResolution.y)) - 1.0) * p;
        if (mode == 2u) {
            vec2 v = clamp(coord / max(videoLimit(), vec2(0.0001)), 0.0, 1.0) * 2.0 - 1.0;
            float vignette = clamp(1.0 - dot(v, v) * 0.16 * p, 0.0, 1.0);
            float aperture = 1.0 + (0.95 + 0.05 * cos(gl_FragCoord.x * 2.0944) - 1.0) * 0.55 * p;
            rgb *= vignette * aperture;
        }
    }
    return vec4(rgb, 1.0);
}
