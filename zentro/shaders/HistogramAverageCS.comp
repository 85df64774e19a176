#version 450
// The average luminance of the histogram, eased towards over time for auto-exposure.
layout(local_size_x = 64) in;
layout(push_constant) uniform HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
} gConstants;
layout(set = 0, binding = 1) readonly buffer Histogram { uint gHistogram[]; };
layout(set = 0, binding = 2, r32f) uniform image2D gOutput;
shared uint sWeighted[64];
void main() {
    uint i = gl_LocalInvocationIndex;
    sWeighted[i] = gHistogram[i] * i;
    barrier();
    for (uint half_ = 32u; half_ > 0u; half_ >>= 1) {
        if (i < half_) {
            sWeighted[i] += sWeighted[i + half_];
        }
        barrier();
    }
    if (i == 0u) {
        float average = (float(sWeighted[0]) / float(max(int(gConstants.pixelCount) - int(gHistogram[0]), 1)) - 1.0) *
                        0.016129;
        float target = average * gConstants.luminanceRange + gConstants.minLuminance;
        float previous = imageLoad(gOutput, ivec2(0)).r;
        if (isinf(previous) || isnan(previous)) {
            previous = 1.0;
        }
        float result = previous + (target - previous) * (1.0 - exp(-gConstants.timeDelta * gConstants.tau));
        imageStore(gOutput, ivec2(0), vec4(max(result, 0.000001)));
    }
}
