#version 450
// A loop whose trip count is a specialisation constant, and a branch on it.
layout(constant_id = 0) const int STEPS = 1;
layout(location = 0) out vec4 outColor;
void main() {
    int steps = STEPS;
    float value = 0.0;
    for (int i = 0; i < steps; ++i) {
        value += 0.25;
    }
    if (steps > 2) {
        outColor = vec4(value, 1.0, 0.0, 1.0);
    } else {
        outColor = vec4(value, 0.0, 0.0, 1.0);
    }
}
