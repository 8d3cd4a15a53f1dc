#include "calibration/XCalibFrameCore.h"

#include <algorithm>
#include <cstdlib>

#include "calibration/Calibrate.h"
#include "global/Global_Data.h"
#include "processing/CalibrationShared.h"
#include "settings/SettingsObject.h"

namespace {
struct GridCell {
    int id;
    int x, y, w, h;
};
// Controls on a square grid of 100 × 100 units centred on the display.
constexpr GridCell kGrid[] = {
    {XCalibFrameCore::ResetButton, 40, 41, 20, 5},  {XCalibFrameCore::CancelButton, 40, 46, 20, 5},
    {XCalibFrameCore::TopSlider, 49, 5, 4, 30},     {XCalibFrameCore::TopMinus, 49, 2, 3, 3},
    {XCalibFrameCore::TopPlus, 49, 35, 3, 3},       {XCalibFrameCore::LeftSlider, 5, 46, 30, 4},
    {XCalibFrameCore::LeftMinus, 2, 46, 3, 3},      {XCalibFrameCore::LeftPlus, 35, 46, 3, 3},
    {XCalibFrameCore::RightSlider, 67, 46, 30, 4},  {XCalibFrameCore::RightMinus, 64, 46, 3, 3},
    {XCalibFrameCore::RightPlus, 97, 46, 3, 3},     {XCalibFrameCore::BottomSlider, 49, 57, 4, 30},
    {XCalibFrameCore::BottomMinus, 49, 54, 3, 3},   {XCalibFrameCore::BottomPlus, 49, 87, 3, 3},
};

// The order is shared with the local arrays in load and save, and it differs from the Side enum,
// where Bottom comes last. Reordering one without the others would mix up the settings.
constexpr const char* kKeys[6] = {"TopSlider",  "BottomSlider", "LeftSlider",
                                  "RightSlider", "WidthLimit",  "HeightLimit"};
} // namespace

XCalibFrameCore::XCalibFrameCore(CalibrationShared& shared, Global_Data& global)
    : shared_(shared), global_(global)
{
    shared_.flags.CalibrationRestart = true;
}

bool XCalibFrameCore::open(int32_t displayWidth, int32_t displayHeight)
{
    // Without an engine nothing changes, not even the stored display size.
    if (engine_ == nullptr) return false;
    displayW_ = displayWidth;
    displayH_ = displayHeight;
    engine_->start();
    controlsHidden_ = false;
    shown_ = true;
    return true;
}

void XCalibFrameCore::sliderChanged()
{
    for (int s = 0; s < 4; ++s) {
        const int32_t current = sliders_[s].Get();
        // "Up" means towards 0: from a saved 50 to 40 gives true, to 60 gives false. A slider that
        // has not moved since the last paint keeps its earlier direction.
        if (current != saved_[s]) movedUp_[s] = saved_[s] >= current;
    }
}

void XCalibFrameCore::stepButton(int id)
{
    if (id < TopPlus || id > BottomMinus) return;
    const bool minus = id >= TopMinus;
    // For example, id 12 is a minus button with side 12 − 10 = 2, the right slider, which goes
    // down by 1.
    const int side = minus ? id - TopMinus : id - TopPlus;  // ids follow Top, Left, Right, Bottom
    SliderValue& s = sliders_[side];
    s.Set(s.Get() + (minus ? -1 : 1));
    movedUp_[side] = minus;
}

void XCalibFrameCore::hide()
{
    shown_ = false;
}

void XCalibFrameCore::resetPressed()
{
    if (engine_ != nullptr) {
        engine_->setState(CalibrateInner::Idle);
        engine_->reset();
        engine_->stop();
        engine_->start();
    }
    sliders_[Top].Set(0);
    sliders_[Bottom].Set(100);
    sliders_[Left].Set(0);
    sliders_[Right].Set(100);
    // Set here as well as in open(), which returns early when there is no engine; the window then
    // still appears with its controls.
    controlsHidden_ = false;
    shown_ = true;
    // Uses the display size remembered from the last successful open.
    open(displayW_, displayH_);
}

void XCalibFrameCore::cancelPressed()
{
    global_.setOutputSuspended(false);
    if (engine_ != nullptr) engine_->stop();
    hide();
    shared_.flags.CalibrationRestart = true;
}

void XCalibFrameCore::doubleClick()
{
    // Unlike "Cancel", the output stays suspended.
    if (engine_ != nullptr) engine_->stop();
    hide();
    shared_.flags.CalibrationRestart = true;
}

int32_t XCalibFrameCore::timerTick()
{
    // An idle engine closes the window by itself. With no engine linked, the window stays until
    // Cancel or a double click.
    if (shown_ && engine_ != nullptr && engine_->isIdle()) {
        engine_->stop();
        hide();
        shared_.flags.CalibrationRestart = true;
    }
    // Evaluated after a possible hide, so the slower interval applies from the tick that closes
    // the window.
    return shown_ ? kShownIntervalMs : kHiddenIntervalMs;
}

// Keeps the two sliders of one axis at least `limit` apart. It relies on paint() having just
// stored the unconstrained values in saved_, because the high slider is pushed by the distance the
// low one moved from there.
void XCalibFrameCore::constrain(Side low, Side high, int32_t limit)
{
    int32_t t = sliders_[low].Get();
    int32_t b = sliders_[high].Get();
    // Too narrow but not crossed. With limit 20, low 50 and high 60, t becomes 40 and low is set
    // to it; the last step then sets high to 60 + |40 − 50| = 70.
    if (b >= t && t > b - limit) {
        t = b - limit;
        if (t >= 0) {
            sliders_[low].Set(t);
        } else if (movedUp_[high] || movedUp_[low]) {
            // There is no room below 0. If either slider last moved towards 0, the area is put at
            // the lower end, 0 to limit; otherwise t stays negative, low is left alone and the
            // last step pushes only high.
            sliders_[low].Set(0);
            sliders_[high].Set(limit);
            t = 0;
            b = limit;
        }
    }
    if (b - t <= limit) {
        // Reached when the sliders have crossed. With limit 20, low 70 and high 60, low becomes 40
        // and high 60 + |40 − 70| = 90.
        if (b - t <= 0) {
            t = b - limit;
            sliders_[low].Set(t);
        }
        // With a gap of exactly `limit` and a low slider that has not moved, the added distance is
        // 0 and high keeps its value.
        sliders_[high].Set(b + std::abs(t - saved_[low]));
    }
}

XCalibPaint XCalibFrameCore::paint(int32_t W, int32_t H)
{
    XCalibPaint out;
    // Must come before constrain(), which measures its shift against these values; sliderChanged
    // later compares with them too.
    for (int s = 0; s < 4; ++s) saved_[s] = sliders_[s].Get();
    // Copied before rect_ is overwritten below, as the targets are placed from the old rectangle.
    const int32_t l0 = rect_[0], t0 = rect_[1], r0 = rect_[2], b0 = rect_[3];

    const int32_t left = sliders_[Left].Get();
    const int32_t top = sliders_[Top].Get();
    const int32_t right = sliders_[Right].Get();
    const int32_t bottom = sliders_[Bottom].Get();
    constrain(Top, Bottom, heightLimit_);
    constrain(Left, Right, widthLimit_);

    // The rectangle shows the area as it was before the constraint moved any slider.
    const float fl = left / 100.0f, ft = top / 100.0f, fr = right / 100.0f, fb = bottom / 100.0f;
    rect_[0] = static_cast<int32_t>(fl * static_cast<float>(W));
    rect_[1] = static_cast<int32_t>(ft * static_cast<float>(H));
    rect_[2] = static_cast<int32_t>(fr * static_cast<float>(W));
    rect_[3] = static_cast<int32_t>(fb * static_cast<float>(H));
    out.areaLeft = rect_[0];
    out.areaTop = rect_[1];
    out.areaRight = rect_[2];
    out.areaBottom = rect_[3];

    // Without an active capture the ring sizes, the control visibility and the engine's points
    // stay untouched.
    if (engine_ == nullptr || !engine_->captureState().active) return out;
    out.targets = true;

    // Targets sit 10 % inside the area of the previous paint.
    const int32_t w = r0 - l0;
    const int32_t h = b0 - t0;
    const float ex = 0.1f * static_cast<float>(w);
    const float ey = 0.1f * static_cast<float>(h);
    const float fl0 = static_cast<float>(l0) + ex;
    const float fr0 = static_cast<float>(r0) - ex;
    const float ft0 = static_cast<float>(t0) + ey;
    const float fb0 = static_cast<float>(b0) - ey;
    // Order top left, top right, bottom left, bottom right. For a full area on 1920 × 1080 the
    // insets are 192 and 108, giving x 192 or 1728 and y 108 or 972.
    const int32_t xs[4] = {static_cast<int32_t>(fl0), static_cast<int32_t>(fr0),
                           static_cast<int32_t>(fl0), static_cast<int32_t>(fr0)};
    const int32_t ys[4] = {static_cast<int32_t>(ft0), static_cast<int32_t>(ft0),
                           static_cast<int32_t>(fb0), static_cast<int32_t>(fb0)};
    for (int i = 0; i < 4; ++i) drawTarget(out.target[i], i, xs[i], ys[i], w, h, W, H);
    // Read after the loop, because drawTarget works these sizes out.
    out.R = R_;
    out.half = half_;
    out.arm = arm_;
    return out;
}

// Needs a linked engine, which paint() has checked. While the controls are visible the sizes
// follow the area; once a target shows progress the controls hide and the sizes stay frozen.
void XCalibFrameCore::drawTarget(XCalibTargetDraw& out, int index, int32_t a, int32_t b,
                                 int32_t w, int32_t h, int32_t W, int32_t H)
{
    CalibrationPoint& p = engine_->point(index);
    out.a = a;
    out.b = b;
    if (!controlsHidden_) {
        // An area of 1920 × 1080 gives R 108, half 54 and arm 76. Before any earlier paint the
        // area is 0 × 0, so the display size is used instead.
        R_ = (w != 0 || h != 0) ? std::min(w, h) / 10 : std::min(W, H) / 10;
        const float halfF = static_cast<float>(R_) * 0.5f;
        half_ = static_cast<int32_t>(halfF);
        discScale_ = static_cast<float>(half_) / 100.0f;
        const float armF = static_cast<float>(R_) / 1.414f;
        arm_ = static_cast<int32_t>(armF);
        // The block below tests the flag again, so this target already shows its progress in the
        // same paint, as do the targets after it.
        if (p.progress != 0) controlsHidden_ = true;
        out.drawRings = true;
        // The warning explains the sliders; it goes once the area is narrowed.
        if (index == 0 && a == W / 10 && b == H / 10) {
            out.drawWarning = true;
            out.warningX = static_cast<int32_t>(0.1f * static_cast<float>(a));
            // One and a half arms below the centre, clear of the cross: with b = 108 and arm = 76
            // the picture starts at y = 222.
            out.warningY = b + arm_ + arm_ / 2;
        }
    }
    if (controlsHidden_) {
        // The upper bound of 90 makes 4 · progress end at 360 lines, a full ring.
        const int32_t progress = std::clamp<int32_t>(p.progress, 0, 90);
        // Capped at 100 samples, at which the disc reaches the inner ring; with half = 54, 50
        // samples give a radius of 27.
        const int32_t samples = std::clamp<int32_t>(shared_.measure.xCount, 0, 100);
        const float disc = discScale_ * static_cast<float>(samples);
        if (p.shown) {
            // This is how the engine learns where the target is; a window of no size has no
            // position to give.
            if (progress >= 25 && W > 0 && H > 0) {
                // Stored as a fraction of the display, so 192 of 1920 pixels gives 0.1.
                p.SX = static_cast<float>(a) / static_cast<float>(W);
                p.SY = static_cast<float>(b) / static_cast<float>(H);
            }
            out.drawProgress = true;
            out.discRadius = static_cast<int32_t>(disc);
            out.drawRings = true;
            out.ringLines = 4 * progress;
        }
    }
    // Set in both phases, so "Press" can appear before the controls hide and also for a target
    // that is not shown.
    out.drawPress = p.press;
}

// For 1920 × 1080 a unit is 10.8 pixels and the grid starts at x = 420, so "Reset" is placed at
// (852, 442) with size 216 × 54. An unknown id returns an empty rectangle at 0, 0.
XCalibRect XCalibFrameCore::layout(int id, int32_t cw, int32_t ch)
{
    XCalibRect r;
    const int32_t shorter = std::min(cw, ch);
    const float u = static_cast<float>(shorter) / 100.0f;
    const int32_t offX = cw > ch ? (cw - ch) / 2 : 0;
    const int32_t offY = ch > cw ? (ch - cw) / 2 : 0;
    for (const GridCell& c : kGrid) {
        if (c.id != id) continue;
        r.x = offX + static_cast<int32_t>(u * static_cast<float>(c.x));
        r.y = offY + static_cast<int32_t>(u * static_cast<float>(c.y));
        r.w = static_cast<int32_t>(u * static_cast<float>(c.w));
        r.h = static_cast<int32_t>(u * static_cast<float>(c.h));
    }
    return r;
}

void XCalibFrameCore::load(const SettingsObject& settings)
{
    const Side order[4] = {Top, Bottom, Left, Right};
    for (int k = 0; k < 4; ++k) {
        // Starts from the current value and is stored only when the key was read, so a missing key
        // changes nothing.
        int v = sliders_[order[k]].Get();
        if (settings.readInt(kKeys[k], &v)) sliders_[order[k]].Set(v);
    }
    int v = widthLimit_;
    if (settings.readInt(kKeys[4], &v)) widthLimit_ = v;
    v = heightLimit_;
    if (settings.readInt(kKeys[5], &v)) heightLimit_ = v;
}

void XCalibFrameCore::save(SettingsObject& settings, bool fileExisted)
{
    long values[6] = {0, 100, 0, 100, 10, 10};
    if (fileExisted) {
        // Also renews the values that sliderChanged compares with, so saving affects which
        // direction the next drag records.
        for (int s = 0; s < 4; ++s) saved_[s] = sliders_[s].Get();
        values[0] = sliders_[Top].Get();
        values[1] = sliders_[Bottom].Get();
        values[2] = sliders_[Left].Get();
        values[3] = sliders_[Right].Get();
        values[4] = widthLimit_;
        values[5] = heightLimit_;
    }
    for (int k = 0; k < 6; ++k) settings.writeLong(kKeys[k], values[k]);
}
