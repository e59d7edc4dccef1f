#version 450
// Untextured primitives: positions in 1x VRAM pixels, moved by the pixel bias and the target's
// x offset; the colour is interpolated linearly on screen, as the console does.
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec4 in_col;
layout(push_constant) uniform Push { float bias; float x_offset; float half_width; } pc;
layout(location = 0) noperspective out vec4 v_col;
void main()
{
    gl_Position = vec4((in_pos.x + pc.bias + pc.x_offset) / pc.half_width - 1.0, (in_pos.y + pc.bias) / 256.0 - 1.0,
                       0.0, 1.0);
    v_col = in_col;
}
