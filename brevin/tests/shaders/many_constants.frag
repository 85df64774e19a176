#version 450
// Thirty int specialisation constants, each choosing among terms of the colour.
layout(location = 0) out vec4 outColor;
layout(push_constant) uniform Push { vec4 base; } push;
layout(constant_id = 0) const int C0 = 0;
layout(constant_id = 1) const int C1 = 0;
layout(constant_id = 2) const int C2 = 0;
layout(constant_id = 3) const int C3 = 0;
layout(constant_id = 4) const int C4 = 0;
layout(constant_id = 5) const int C5 = 0;
layout(constant_id = 6) const int C6 = 0;
layout(constant_id = 7) const int C7 = 0;
layout(constant_id = 8) const int C8 = 0;
layout(constant_id = 9) const int C9 = 0;
layout(constant_id = 10) const int C10 = 0;
layout(constant_id = 11) const int C11 = 0;
layout(constant_id = 12) const int C12 = 0;
layout(constant_id = 13) const int C13 = 0;
layout(constant_id = 14) const int C14 = 0;
layout(constant_id = 15) const int C15 = 0;
layout(constant_id = 16) const int C16 = 0;
layout(constant_id = 17) const int C17 = 0;
layout(constant_id = 18) const int C18 = 0;
layout(constant_id = 19) const int C19 = 0;
layout(constant_id = 20) const int C20 = 0;
layout(constant_id = 21) const int C21 = 0;
layout(constant_id = 22) const int C22 = 0;
layout(constant_id = 23) const int C23 = 0;
layout(constant_id = 24) const int C24 = 0;
layout(constant_id = 25) const int C25 = 0;
layout(constant_id = 26) const int C26 = 0;
layout(constant_id = 27) const int C27 = 0;
layout(constant_id = 28) const int C28 = 0;
layout(constant_id = 29) const int C29 = 0;
void main() {
    vec4 color = push.base;
    int c0 = C0;
    switch (c0) {
    case 0: color.r += 0.010; break;
    case 1: color.g = color.g * 0.5 + 0.020; break;
    case 2: color.b = max(color.b, 0.030); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c0 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c1 = C1;
    switch (c1) {
    case 0: color.r += 0.020; break;
    case 1: color.g = color.g * 0.5 + 0.040; break;
    case 2: color.b = max(color.b, 0.060); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c1 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c2 = C2;
    switch (c2) {
    case 0: color.r += 0.030; break;
    case 1: color.g = color.g * 0.5 + 0.060; break;
    case 2: color.b = max(color.b, 0.090); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c2 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c3 = C3;
    switch (c3) {
    case 0: color.r += 0.040; break;
    case 1: color.g = color.g * 0.5 + 0.080; break;
    case 2: color.b = max(color.b, 0.120); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c3 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c4 = C4;
    switch (c4) {
    case 0: color.r += 0.050; break;
    case 1: color.g = color.g * 0.5 + 0.100; break;
    case 2: color.b = max(color.b, 0.150); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c4 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c5 = C5;
    switch (c5) {
    case 0: color.r += 0.060; break;
    case 1: color.g = color.g * 0.5 + 0.120; break;
    case 2: color.b = max(color.b, 0.180); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c5 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c6 = C6;
    switch (c6) {
    case 0: color.r += 0.070; break;
    case 1: color.g = color.g * 0.5 + 0.140; break;
    case 2: color.b = max(color.b, 0.210); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c6 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c7 = C7;
    switch (c7) {
    case 0: color.r += 0.080; break;
    case 1: color.g = color.g * 0.5 + 0.160; break;
    case 2: color.b = max(color.b, 0.240); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c7 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c8 = C8;
    switch (c8) {
    case 0: color.r += 0.090; break;
    case 1: color.g = color.g * 0.5 + 0.180; break;
    case 2: color.b = max(color.b, 0.270); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c8 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c9 = C9;
    switch (c9) {
    case 0: color.r += 0.100; break;
    case 1: color.g = color.g * 0.5 + 0.200; break;
    case 2: color.b = max(color.b, 0.300); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c9 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c10 = C10;
    switch (c10) {
    case 0: color.r += 0.110; break;
    case 1: color.g = color.g * 0.5 + 0.220; break;
    case 2: color.b = max(color.b, 0.330); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c10 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c11 = C11;
    switch (c11) {
    case 0: color.r += 0.120; break;
    case 1: color.g = color.g * 0.5 + 0.240; break;
    case 2: color.b = max(color.b, 0.360); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c11 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c12 = C12;
    switch (c12) {
    case 0: color.r += 0.130; break;
    case 1: color.g = color.g * 0.5 + 0.260; break;
    case 2: color.b = max(color.b, 0.390); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c12 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c13 = C13;
    switch (c13) {
    case 0: color.r += 0.140; break;
    case 1: color.g = color.g * 0.5 + 0.280; break;
    case 2: color.b = max(color.b, 0.420); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c13 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c14 = C14;
    switch (c14) {
    case 0: color.r += 0.150; break;
    case 1: color.g = color.g * 0.5 + 0.300; break;
    case 2: color.b = max(color.b, 0.450); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c14 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c15 = C15;
    switch (c15) {
    case 0: color.r += 0.160; break;
    case 1: color.g = color.g * 0.5 + 0.320; break;
    case 2: color.b = max(color.b, 0.480); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c15 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c16 = C16;
    switch (c16) {
    case 0: color.r += 0.170; break;
    case 1: color.g = color.g * 0.5 + 0.340; break;
    case 2: color.b = max(color.b, 0.510); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c16 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c17 = C17;
    switch (c17) {
    case 0: color.r += 0.180; break;
    case 1: color.g = color.g * 0.5 + 0.360; break;
    case 2: color.b = max(color.b, 0.540); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c17 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c18 = C18;
    switch (c18) {
    case 0: color.r += 0.190; break;
    case 1: color.g = color.g * 0.5 + 0.380; break;
    case 2: color.b = max(color.b, 0.570); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c18 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c19 = C19;
    switch (c19) {
    case 0: color.r += 0.200; break;
    case 1: color.g = color.g * 0.5 + 0.400; break;
    case 2: color.b = max(color.b, 0.600); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c19 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c20 = C20;
    switch (c20) {
    case 0: color.r += 0.210; break;
    case 1: color.g = color.g * 0.5 + 0.420; break;
    case 2: color.b = max(color.b, 0.630); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c20 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c21 = C21;
    switch (c21) {
    case 0: color.r += 0.220; break;
    case 1: color.g = color.g * 0.5 + 0.440; break;
    case 2: color.b = max(color.b, 0.660); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c21 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c22 = C22;
    switch (c22) {
    case 0: color.r += 0.230; break;
    case 1: color.g = color.g * 0.5 + 0.460; break;
    case 2: color.b = max(color.b, 0.690); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c22 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c23 = C23;
    switch (c23) {
    case 0: color.r += 0.240; break;
    case 1: color.g = color.g * 0.5 + 0.480; break;
    case 2: color.b = max(color.b, 0.720); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c23 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c24 = C24;
    switch (c24) {
    case 0: color.r += 0.250; break;
    case 1: color.g = color.g * 0.5 + 0.500; break;
    case 2: color.b = max(color.b, 0.750); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c24 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c25 = C25;
    switch (c25) {
    case 0: color.r += 0.260; break;
    case 1: color.g = color.g * 0.5 + 0.520; break;
    case 2: color.b = max(color.b, 0.780); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c25 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c26 = C26;
    switch (c26) {
    case 0: color.r += 0.270; break;
    case 1: color.g = color.g * 0.5 + 0.540; break;
    case 2: color.b = max(color.b, 0.810); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c26 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c27 = C27;
    switch (c27) {
    case 0: color.r += 0.280; break;
    case 1: color.g = color.g * 0.5 + 0.560; break;
    case 2: color.b = max(color.b, 0.840); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c27 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c28 = C28;
    switch (c28) {
    case 0: color.r += 0.290; break;
    case 1: color.g = color.g * 0.5 + 0.580; break;
    case 2: color.b = max(color.b, 0.870); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c28 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    int c29 = C29;
    switch (c29) {
    case 0: color.r += 0.300; break;
    case 1: color.g = color.g * 0.5 + 0.600; break;
    case 2: color.b = max(color.b, 0.900); break;
    default: color.a = color.a * 0.9; break;
    }
    if (c29 > 1) { color = color.bgra; } else { color.rg = color.gr; }
    outColor = color;
}
