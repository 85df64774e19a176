#version 450
// Keeps the GPU awake when the user asks for it; does nothing.
layout(local_size_x = 1) in;
void main() {}
