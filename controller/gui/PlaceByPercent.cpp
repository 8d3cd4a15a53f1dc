#include "gui/PlaceByPercent.h"

#include <wx/window.h>

PercentRect PercentPlace(int cw, int ch, float x, float y, float width, float height, bool keepSquare)
{
    float sx = static_cast<float>(cw) / 100.0f;
    float sy = static_cast<float>(ch) / 100.0f;
    int ox = 0;
    int oy = 0;
    if (keepSquare) {
        if (ch < cw) {
            sx = sy;
            ox = (cw - ch) / 2;
        } else if (cw < ch) {
            sy = sx;
            oy = (ch - cw) / 2;
        }
    }
    PercentRect r;
    r.x = ox + static_cast<int>(sx * x);
    r.y = oy + static_cast<int>(sy * y);
    r.w = width == -1.0f ? -1 : static_cast<int>(width * sx);
    r.h = height == -1.0f ? -1 : static_cast<int>(height * sy);
    return r;
}

void PlaceByPercent(wxWindow* container, wxWindow* child, float x, float y, float width, float height,
                    bool keepSquare)
{
    if (container == nullptr || child == nullptr) return;
    const wxSize client = container->GetClientSize();
    const PercentRect r = PercentPlace(client.x, client.y, x, y, width, height, keepSquare);
    child->SetSize(r.x, r.y, r.w, r.h, wxSIZE_USE_EXISTING);
}
