#version 450
// Mode 1 draws red, anything else green; the colour reaches the output through a phi.
layout(constant_id = 0) const int MODE = 0;
layout(location = 0) out vec4 outColor;
void main() {
    int mode = MODE;
    vec4 color;
    if (mode == 1) {
        color = vec4(1.0, 0.0, 0.0, 1.0);
    } else {
        color = vec4(0.0, 1.0, 0.0, 1.0);
    }
    outColor = color;
}
