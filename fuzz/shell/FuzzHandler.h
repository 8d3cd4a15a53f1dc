// A handler that reads every value it is given, so a wrong value count shows up under ASan.
#pragma once
#include "processing/ReportHandler.h"

// Stands in for the real report consumer: the nine report callbacks drop their other arguments and
// pass count and values to Touch.
class TouchingHandler : public ReportHandler {
public:
    void HandleReport1(int, int n, const float* v) override { Touch(n, v); }
    void HandleReport2(int, int n, const float* v) override { Touch(n, v); }
    void HandleReport3(int, int, int n, const float* v) override { Touch(n, v); }
    void HandleReport4(int, int, int n, const float* v) override { Touch(n, v); }
    void HandleReport5(int, int, int, int, int, int n, const float* v) override { Touch(n, v); }
    void HandleReport6(int, int, int, int, int, int n, const float* v) override { Touch(n, v); }
    void HandleReport7(int, int, int, int, int, int n, const float* v) override { Touch(n, v); }
    void HandleReport8(int, int, int, int, int, int n, const float* v) override { Touch(n, v); }
    void HandleReport9(int, int, int, int, int, int n, const float* v) override { Touch(n, v); }
    // Answers with the same command and zero parameters each time; only the sequence number moves,
    // starting at 1.
    void GetCommand(int* command, int* p1, int* p2, int* p3, int* sequence) override
    {
        *command = 5;
        *p1 = *p2 = *p3 = 0;
        *sequence = ++frames;
    }

    float sum = 0.0f;
    int frames = 0;

private:
    void Touch(int n, const float* v)
    {
        // A count outside 0 to 255 stops the run here, before any value is read.
        if (n < 0 || n > 255) __builtin_trap();
        // Adding into a public member gives the reads a visible result, so they are not optimised
        // away.
        for (int i = 0; i < n; ++i) sum += v[i];
    }
};
