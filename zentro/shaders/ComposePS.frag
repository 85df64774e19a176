#version 450
// Composes diffuse colour with the light, reflection, refraction and transparency buffers.
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;
layout(set = 0, binding = 0) uniform sampler gSampler;
layout(set = 0, binding = 2) uniform texture2D gDiffuse;
layout(set = 0, binding = 3) uniform texture2D gDirectLight;
layout(set = 0, binding = 4) uniform texture2D gIndirectLight;
layout(set = 0, binding = 5) uniform texture2D gReflection;
layout(set = 0, binding = 6) uniform texture2D gRefraction;
layout(set = 0, binding = 7) uniform texture2D gTransparent;
vec4 at(texture2D t) { return textureLod(sampler2D(t, gSampler), inUV, 0.0); }
void main() {
    const vec3 e = vec3(1.0 / 2.2);
    vec4 d = at(gDiffuse);
    vec3 rgb;
    if (d.a > 0.000001) {
        vec3 l = at(gDirectLight).rgb + at(gIndirectLight).rgb;
        vec3 a = pow(d.rgb, e);
        vec3 b = pow(d.rgb * l, e);
        rgb = a + (b - a) * d.a + at(gReflection).rgb + at(gRefraction).rgb + at(gTransparent).rgb;
    } else {
        rgb = pow(d.rgb, e);
    }
    outColor = vec4(rgb, 1.0);
}
