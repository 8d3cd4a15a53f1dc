// The main panel's processing side, without any window: the per-type report handlers, the scan
// command machine that chooses the board's next targeted measurement, the pairing of X and Y
// peaks into touches, and the frame step (calibration capture, tracking, damping, pair
// smoothing, screen mapping, output). The GUI's main panel owns one; so does the headless front
// end. Runs on the GUI thread only.
#pragma once
#include <cstdint>

#include "processing/Damp.h"
#include "processing/FrameSinks.h"
#include "processing/ImagePeak.h"
#include "processing/Persist.h"
#include "processing/ProcEdge.h"
#include "processing/ProcScan.h"
#include "processing/ReportHandler.h"
#include "processing/SmartDamp.h"

class SliderValue;

class DualPageCore : public ReportHandler {
public:
    // Scan commands: the first of the five values sent back to the board.
    enum Command : int32_t {
        NoWindow = 0,
        RowWindow = 5,
        ColumnWindow = 6,
        RowPairProbe = 7,
        ColumnPairProbe = 8,
        EdgeWindow = 9,
    };
    static constexpr int32_t kEdgeWindowSamples = 13;

    // shared: the calibration flags and the sensitivity measurement of the edge stages.
    explicit DualPageCore(CalibrationShared& shared);
    ~DualPageCore() override = default;
    DualPageCore(const DualPageCore&) = delete;
    DualPageCore& operator=(const DualPageCore&) = delete;

    void HandleReport1(int selector, int n, const float* v) override;
    void HandleReport2(int selector, int n, const float* v) override;
    void HandleReport3(int selector, int p1, int n, const float* v) override;
    void HandleReport4(int selector, int p1, int n, const float* v) override;
    void HandleReport5(int selector, int p1, int p2, int p3, int p4, int n, const float* v) override;
    void HandleReport6(int selector, int p1, int p2, int p3, int p4, int n, const float* v) override;
    void HandleReport7(int selector, int p1, int p2, int p3, int p4, int n, const float* v) override;
    void HandleReport8(int selector, int p1, int p2, int p3, int p4, int n, const float* v) override;
    void HandleReport9(int selector, int p1, int p2, int p3, int p4, int n, const float* v) override;
    // command, p1, p2, p3, sequence; unchanged until the next decision.
    void GetCommand(int* command, int* p1, int* p2, int* p3, int* sequence) override;

    // Every 10 ms after the report loop: once the panel is ready, the edge baselines follow and
    // the scan image views repaint what changed.
    void Tick();

    // The outside objects of the frame step; any of them may be left out.
    void SetSinks(const FrameSinks& sinks) { sinks_ = sinks; }
    const FrameSinks& Sinks() const { return sinks_; }
    // The configuration dialog's pre-scale settings; unconnected they read as their defaults
    // (edge 2, centre 1).
    void ConnectPreScales(const SliderValue* edgePreScale, const SliderValue* centrePreScale)
    {
        edgePreScale_ = edgePreScale;
        centrePreScale_ = centrePreScale;
    }
    int32_t EdgePreScale() const;
    int32_t CentrePreScale() const;

    // Raised by the panel's first once-per-second refresh.
    void SetPanelReady(bool ready) { panelReady_ = ready; }
    bool PanelReady() const { return panelReady_; }
    void SetDisableSecondTouchJitter(bool off) { secondTouchJitterOff_ = off; }
    bool DisableSecondTouchJitter() const { return secondTouchJitterOff_; }

    // The board went away (or sends nothing): when a pointer is tracked or a touch was reported,
    // one frame step with no touches runs, so every road carries the lift and a re-plug starts
    // from an empty tracker. The command goes back to "no window". False when nothing was down.
    bool LiftTouches();
    // Sample counts of an edge profile that window and probe answers can be used with.
    static bool ProfileLengthUsable(int32_t n) { return n >= 5 && n <= 64; }

    // Frames emitted since the last once-per-second refresh.
    int32_t FrameCounter() const { return frameCounter_; }
    void SetFrameCounter(int32_t value) { frameCounter_ = value; }
    // The refresh's read of the frame counter: returns it and starts the next second at 0.
    int32_t TakeFrameCounter();

    // What the once-per-second refresh pushes into the processing: the Threshold slider's value
    // and the gain 2^edgeGainX × (sensitivity × 0.01) to both edge stages, and the pair
    // smoother's three percentages.
    void PushTuning(int32_t threshold, int32_t sensitivity, int32_t edgeGainX, int32_t dampCentre,
                    int32_t dampRadius, int32_t dampAngle);
    // The edge gain for a Sensitivity and an EdgeGainX value (also the scan image views'
    // brightness scale).
    static float EdgeGain(int32_t sensitivity, int32_t edgeGainX);

    ProcEdge& XEdge() { return xEdge_; }
    ProcEdge& YEdge() { return yEdge_; }
    const ProcEdge& XEdge() const { return xEdge_; }
    const ProcEdge& YEdge() const { return yEdge_; }
    ProcScan& RowScan() { return rowScan_; }
    ProcScan& ColumnScan() { return columnScan_; }
    SmartDamp& PairSmoother() { return smoother_; }
    Persist& Tracker() { return tracker_; }

    const ImagePeak2D& Touch1() const { return touch1_; }
    const ImagePeak2D& Touch2() const { return touch2_; }
    int32_t XLength() const { return xLength_; }
    int32_t YLength() const { return yLength_; }
    int32_t RowLength() const { return rowLength_; }
    int32_t ColumnLength() const { return columnLength_; }

private:
    void EdgeProfile(ScanViewFeed::Axis axis, int selector, int n, const float* v);
    void CentreLine(ProcScan& stage, int32_t* length, int selector, int line, int n, const float* v);
    // Chooses the next command from the edge stages' touch counts; emits a frame with one touch
    // or with none.
    void Decide();
    bool AnswerAccepted(int32_t command, int selector, int p1, int p2, int p3, int n,
                        int expectedN) const;
    void FrameStep();
    // A pointer is tracked or the last frame reported a touch.
    bool SomethingDown() const;
    // Both touches cleared, command "no window", frame step.
    void LiftStep();
    static bool PointerChangedSlot(const Damp& first, const Damp& second, const ImagePeak2D& out1,
                                   const ImagePeak2D& out2);
    // Pairs the X and Y peaks as a pair probe decided (first with first, or crossed), then steps.
    void PairAndStep(bool firstWithFirst);

    CalibrationShared& shared_;
    ProcEdge xEdge_;
    ProcEdge yEdge_;
    ProcScan rowScan_;     // one line per grid row, samples along X
    ProcScan columnScan_;  // one line per grid column, samples along Y
    ImagePeak2D touch1_;
    ImagePeak2D touch2_;
    Persist tracker_;
    Damp damp1_;
    Damp damp2_;
    SmartDamp smoother_;

    // Frame step scratch, kept so that nothing is built per frame.
    ImagePeak2D out1_;
    ImagePeak2D out2_;
    ImagePeak2D d1_;
    ImagePeak2D d2_;
    ImagePeak2D s1_;
    ImagePeak2D s2_;
    ImagePeak2D marker0_;
    ImagePeak2D marker1_;

    int32_t xLength_ = 64;
    int32_t yLength_ = 64;
    int32_t rowLength_ = 64;
    int32_t columnLength_ = 64;
    int32_t command_ = NoWindow;
    int32_t p1_ = 0;
    int32_t p2_ = 0;
    int32_t p3_ = 0;
    int32_t sequence_ = 0;
    int32_t frameCounter_ = 0;
    bool panelReady_ = false;
    bool secondTouchJitterOff_ = false;

    FrameSinks sinks_;
    const SliderValue* edgePreScale_ = nullptr;
    const SliderValue* centrePreScale_ = nullptr;
};
