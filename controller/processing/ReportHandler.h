// The report loop's view of the main panel's processing side: one handler per report type and
// the five board values the panel wants sent back after every frame.
#pragma once

class ReportHandler {
public:
    virtual ~ReportHandler() = default;

    // n is the value count, v the frame's scaled values (v[0 .. n-1] valid, at most 255). The
    // array belongs to the report loop and is only valid for the duration of the call.
    virtual void HandleReport1(int selector, int n, const float* v) = 0; // X edge profile
    virtual void HandleReport2(int selector, int n, const float* v) = 0; // Y edge profile
    virtual void HandleReport3(int selector, int p1, int n, const float* v) = 0;
    virtual void HandleReport4(int selector, int p1, int n, const float* v) = 0;
    virtual void HandleReport5(int selector, int p1, int p2, int p3, int p4, int n, const float* v) = 0;
    virtual void HandleReport6(int selector, int p1, int p2, int p3, int p4, int n, const float* v) = 0;
    virtual void HandleReport7(int selector, int p1, int p2, int p3, int p4, int n, const float* v) = 0;
    virtual void HandleReport8(int selector, int p1, int p2, int p3, int p4, int n, const float* v) = 0;
    virtual void HandleReport9(int selector, int p1, int p2, int p3, int p4, int n, const float* v) = 0;

    // The next scan command for the board; the board receives the low byte of each value.
    virtual void GetCommand(int* command, int* p1, int* p2, int* p3, int* sequence) = 0;
};
