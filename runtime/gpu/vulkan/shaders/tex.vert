#version 450
// Textured primitives: the geometry transform, an optional perspective weight per vertex, and the
// texture source of the triangle (page, table, depth, raw flag, limits) as flat integers.
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_col;
layout(location = 3) in vec2 in_page;
layout(location = 4) in vec2 in_clut;
layout(location = 5) in float in_depth;
layout(location = 6) in float in_raw;
layout(location = 7) in vec4 in_lim;
layout(location = 8) in float in_w;
layout(push_constant) uniform Push {
    float bias; float x_offset; float half_width; int pass; int mask_set; int filter_on; int pad0; int pad1;
    ivec4 window;
} pc;
layout(location = 0) noperspective out vec2 v_uv;
layout(location = 1) smooth out vec2 v_uv_persp;
layout(location = 2) noperspective out vec4 v_col;
layout(location = 3) flat out int v_persp;
layout(location = 4) flat out ivec2 v_page;
layout(location = 5) flat out ivec2 v_clut;
layout(location = 6) flat out int v_depth;
layout(location = 7) flat out int v_raw;
layout(location = 8) flat out ivec4 v_lim;
void main()
{
    vec4 p = vec4((in_pos.x + pc.bias + pc.x_offset) / pc.half_width - 1.0, (in_pos.y + pc.bias) / 256.0 - 1.0, 0.0,
                  1.0);
    if (in_w > 0.0)
        p *= 1.0 / in_w;
    gl_Position = p;
    v_uv = in_uv;
    v_uv_persp = in_uv;
    v_col = in_col;
    v_persp = in_w > 0.0 ? 1 : 0;
    v_page = ivec2(in_page + 0.5);
    v_clut = ivec2(in_clut + 0.5);
    v_depth = int(in_depth + 0.5);
    v_raw = int(in_raw + 0.5);
    v_lim = ivec4(floor(in_lim + 0.5));
}
