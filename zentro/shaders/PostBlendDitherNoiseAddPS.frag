#version 450
// The post-blend dither pass that adds the positive half of the noise: drawn over a noise-dithered draw with additive (or
// reverse-subtract) blending, so the noise lands on the blended colour rather than before it.
#include "raster_common.glsl"

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 pixelColor;

void main() {
    // One step of a 5-bit channel, scaled by the configured strength.
    float noise = (pixelNoise(gl_FragCoord.xy, 2u) - 0.5) * gFrame.ditherNoiseStrength / 32.0;
    pixelColor = vec4(vec3(max(noise, 0.0)), 0.0);
}
