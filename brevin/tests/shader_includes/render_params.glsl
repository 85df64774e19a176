// The constants of render_params.frag and the record that carries them, kept in an included file
// as the raster shaders keep theirs, so that the build must look into includes to see them.
layout(constant_id = 0) const uint MODE = 0;
layout(constant_id = 1) const int FLAGS = 0;

struct RenderParams {
    uint mode;
    int flags;
    bool fog;
};

RenderParams getRenderParams() {
    RenderParams params;
    params.mode = MODE;
    params.flags = FLAGS;
    params.fog = (FLAGS & 4) != 0;
    return params;
}
