#version 450
// Copies texels of the bound image at the same place (upload: 1x source, divided by the scale;
// copy: scaled snapshot, shifted). Mode 1 takes texels without the mask bit, mode 2 those with it.
layout(set = 0, binding = 0) uniform sampler2D src;
layout(push_constant) uniform Push {
    float bias; int mode; int force_mask; int scale_div; ivec2 src_offset; int pad0; int pad1; ivec4 dst;
} pc;
layout(location = 0) out vec4 out_col;
void main()
{
    ivec2 at = ivec2(floor(gl_FragCoord.xy)) / pc.scale_div + pc.src_offset;
    vec4 t = texelFetch(src, at, 0);
    bool mask = t.a >= 0.5;
    if (pc.mode == 1 && mask)
        discard;
    if (pc.mode == 2 && !mask)
        discard;
    out_col = vec4(t.rgb, (mask || pc.force_mask != 0) ? 1.0 : 0.0);
}
