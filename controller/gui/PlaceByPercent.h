// The shared percentage layout: places a child inside its container by percentages of the
// container's client size, optionally on a centred square.
#pragma once

class wxWindow;

struct PercentRect {
    int x = 0, y = 0, w = -1, h = -1;
};

// The pixel rectangle for (x, y, width, height) percent of a cw × ch client area. A width or
// height of −1 stays −1 (left to the toolkit).
PercentRect PercentPlace(int cw, int ch, float x, float y, float width, float height, bool keepSquare);

// Moves and sizes `child` by percentages of `container`'s client size.
void PlaceByPercent(wxWindow* container, wxWindow* child, float x, float y, float width, float height,
                    bool keepSquare = false);
