#include "launcher/screens/launcher_text_audit.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

constexpr size_t kPlacesKept = 24;
constexpr float kEdgeSlack = 0.5f;  // glyph quads are placed on whole pixels; a half pixel is no cut

struct Box {
    float x0, y0, x1, y1;
};

Box bounds(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, bool uv)
{
    const ImVec2 p = uv ? a.uv : a.pos, q = uv ? b.uv : b.pos, r = uv ? c.uv : c.pos;
    return Box{std::min({p.x, q.x, r.x}), std::min({p.y, q.y, r.y}), std::max({p.x, q.x, r.x}), std::max({p.y, q.y, r.y})};
}

// The glyph whose atlas rectangle the triangle's texture box lies in; whole is set when it is that
// rectangle exactly (a glyph drawn uncut).
const ImFontGlyph* glyph_of(const ImFont* font, const Box& uv, bool* whole)
{
    for (const ImFontGlyph& g : font->Glyphs) {
        if (uv.x0 < g.U0 || uv.x1 > g.U1 || uv.y0 < g.V0 || uv.y1 > g.V1)
            continue;
        *whole = uv.x0 == g.U0 && uv.x1 == g.U1 && uv.y0 == g.V0 && uv.y1 == g.V1;
        return &g;
    }
    return nullptr;
}

void note(LauncherTextAudit* a, const char* what, const Box& pos)
{
    if (a->where.size() < kPlacesKept)
        a->where.push_back(std::string(what) + " " + std::to_string(int(pos.x0)) + "," + std::to_string(int(pos.y0)));
}

}  // namespace

LauncherTextAudit launcher_text_audit(const ImDrawData* data)
{
    LauncherTextAudit a;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (data == nullptr || atlas == nullptr || atlas->Fonts.empty())
        return a;
    const ImFont* font = atlas->Fonts[0];
    const ImFontGlyph* fallback = font->FallbackGlyph;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr || cmd.TextureId != atlas->TexID)
                continue;
            // Two triangles make a glyph: count each glyph once, by its first triangle.
            for (unsigned int i = 0; i + 5 < cmd.ElemCount; i += 3) {
                const ImDrawIdx* idx = &list->IdxBuffer[int(cmd.IdxOffset + i)];
                const ImDrawVert& v0 = list->VtxBuffer[int(cmd.VtxOffset + idx[0])];
                const ImDrawVert& v1 = list->VtxBuffer[int(cmd.VtxOffset + idx[1])];
                const ImDrawVert& v2 = list->VtxBuffer[int(cmd.VtxOffset + idx[2])];
                const Box uv = bounds(v0, v1, v2, true);
                if (uv.x1 <= uv.x0 || uv.y1 <= uv.y0)
                    continue;  // a flat colour: shapes, not text
                bool whole = false;
                const ImFontGlyph* g = glyph_of(font, uv, &whole);
                if (g == nullptr)
                    continue;
                i += 3;  // the glyph's second triangle
                ++a.glyphs;
                const Box pos = bounds(v0, v1, v2, false);
                if (g == fallback) {
                    ++a.fallback_glyphs;
                    note(&a, "fallback", pos);
                }
                // Cut at a side: the texture narrowed by the text clipping, or the quad past the box.
                const bool narrowed = !whole && (uv.x0 != g->U0 || uv.x1 != g->U1);
                const bool outside = pos.x0 < cmd.ClipRect.x - kEdgeSlack || pos.x1 > cmd.ClipRect.z + kEdgeSlack;
                if (narrowed || outside) {
                    ++a.cut_glyphs;
                    note(&a, "cut", pos);
                }
            }
        }
    }
    return a;
}

void launcher_text_audit_write(const char* png_path)
{
    const LauncherTextAudit a = launcher_text_audit(ImGui::GetDrawData());
    std::ofstream out(std::string(png_path) + ".txt");
    out << "fallback_glyphs " << a.fallback_glyphs << "\ncut_glyphs " << a.cut_glyphs << "\nglyphs " << a.glyphs << "\n";
    for (const std::string& w : a.where)
        out << w << "\n";
}
