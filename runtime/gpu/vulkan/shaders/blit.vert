#version 450
// One rectangle (x0, y0)-(x1, y1) in 1x VRAM pixels, from the vertex index alone.
layout(push_constant) uniform Push {
    float bias; int mode; int force_mask; int scale_div; ivec2 src_offset; int pad0; int pad1; ivec4 dst;
} pc;
const vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(0, 1), vec2(1, 1));
void main()
{
    vec2 c = corners[gl_VertexIndex];
    vec2 pos = mix(vec2(pc.dst.xy), vec2(pc.dst.zw), c);
    gl_Position = vec4((pos.x + pc.bias) / 512.0 - 1.0, (pos.y + pc.bias) / 256.0 - 1.0, 0.0, 1.0);
}
