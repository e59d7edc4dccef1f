#version 450
// Interpolated 5-bit channels are truncated to whole steps, as the console's gouraud shading does,
// and written as 8 x c / 255, the value an upload of c gives, so that blending and the pack pass
// return the console's 5-bit results exactly.
layout(location = 0) noperspective in vec4 v_col;
layout(location = 0) out vec4 out_col;
void main() { out_col = vec4(floor(v_col.rgb + 1.0 / 1024.0) * 8.0 / 255.0, v_col.a); }
