/*
 * Applies the margin rules to the shared Edge_Stretch and keeps the page state that the widgets
 * display. Margins are fractions: left and top count up from 0, right and bottom count down from
 * 1, so widening raises a low value and lowers a high one. A button or check box action changes
 * the stretch, saves it and then refreshes the labels, while the timer only refreshes.
 */
#include "calibration/Advanced_PanelCore.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "calibration/Edge_Stretch.h"
#include "settings/SettingsObject.h"

namespace {
constexpr double kStep = 0.01;

std::string format(const char* fmt, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// trunc(v × 100), kept in double so that a wild value from the file cannot overflow an int.
double percent(double v)
{
    // Truncation follows the binary value: 0.29 × 100 is slightly below 29 and gives 28.
    return std::trunc(v * 100.0);
}

// Widens the left or top margin.
void addLow(double& low, bool needAtLeastStep)
{
    // With needAtLeastStep set, a margin below 0.01 stays as it is.
    if (low < 0.99 && (!needAtLeastStep || low >= 0.01)) {
        const double r = low + kStep;
        if (r * 100.0 > 0.0) low = r;
    }
}

// Narrows the left or top margin; never below 0.01.
void subLow(double& low)
{
    // 0.05 becomes 0.04. At 0.01 the step would give 0, which is not stored, so the value stays.
    const double t = percent(low);
    if (t >= 1.0 && t <= 99.0) {
        const double r = low - kStep;
        if (r * 100.0 > 0.0) low = r;
    } else {
        low = 0.01;
    }
}

// Widens the right or bottom margin.
void addHigh(double& high)
{
    if (high > 0.01 && high <= 1.0) {
        const double r = high - kStep;
        if (r > 0.0) high = r;
    }
}

// Narrows the right or bottom margin; never beyond 0.99.
void subHigh(double& high, double minPercent)
{
    // The stepped value is tested before it is stored: 0.95 becomes 0.96, while 0.99 would reach
    // 1.00 and is held at 0.99.
    const double n = high + kStep;
    if (percent(n) < 100.0 && percent(high) >= minPercent) {
        high = n;
    } else {
        high = 0.99;
    }
}
} // namespace

Advanced_PanelCore::Advanced_PanelCore(Edge_Stretch& stretch, std::string settingsPath)
    : stretch_(stretch), settingsPath_(std::move(settingsPath))
{
    writeLabels();
}

void Advanced_PanelCore::button(int id)
{
    if (stretch_.enabled == 0) return;
    switch (id) {
    case LeftAdd: addLow(stretch_.lowX, false); break;
    case LeftSub: subLow(stretch_.lowX); break;
    case TopAdd: addLow(stretch_.lowY, true); break;
    case TopSub: subLow(stretch_.lowY); break;
    case RightAdd: addHigh(stretch_.highX); break;
    case RightSub: subHigh(stretch_.highX, 2.0); break;  // trunc(high × 100) > 1
    case BottomAdd: addHigh(stretch_.highY); break;
    case BottomSub: subHigh(stretch_.highY, 2.0); break;
    // An unknown id leaves before the save, so the file is not written.
    default: return;
    }
    saveAndRefresh();
}

void Advanced_PanelCore::checkBox(bool set)
{
    // All three page flags are set here because refresh() clears only checked_ when the stretch is
    // off.
    stretch_.enabled = set ? 1 : 0;
    checked_ = set;
    labelsBlack_ = set;
    buttonsEnabled_ = set;
    saveAndRefresh();
}

void Advanced_PanelCore::saveAndRefresh()
{
    {
        SettingsObject settings(settingsPath_);
        stretch_.save(settings);
        settings.flush();
    }
    refresh();
}

void Advanced_PanelCore::refresh()
{
    if (stretch_.enabled != 0) {
        if (!checked_) {
            checked_ = true;
            labelsBlack_ = true;
            buttonsEnabled_ = true;
        }
        // Rewritten on every refresh while the stretch is on, since the margins may have changed
        // without a button.
        writeLabels();
    } else {
        checked_ = false;
    }
}

void Advanced_PanelCore::writeLabels()
{
    labels_[LeftEdge] = format("Left Edge:      %.0f", stretch_.lowX * 100.0);
    labels_[TopEdge] = format("Top Edge:      %.0f", stretch_.lowY * 100.0);
    // Shown as the distance from the far edge: a highX of 0.95 reads 5.
    labels_[RightEdge] = format("Right Edge:    %.0f", 100.0 - stretch_.highX * 100.0);
    labels_[BottomEdge] = format("Bottom Edge: %.0f", 100.0 - stretch_.highY * 100.0);
}
