// One pointer of a pair as the pair smoother sees it: a position and whether it is present.
#pragma once

class PtrItem {
public:
    virtual ~PtrItem() = default;

    bool valid = false;
    float x = 0.0f;
    float y = 0.0f;
};
