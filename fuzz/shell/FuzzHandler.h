// What the report loop guarantees for each entry it takes, checked from the entry's bytes alone
// (the fragment layout: type, selector, parameters 1..4, sequence, more, offset, word count,
// then big-endian words): an entry that cannot end a frame dispatches nothing and sends no board
// values; an entry that is a whole frame by itself dispatches it once to the handler of its type
// with its selector, parameters, value count and scaled values, and sends the board values
// once; every completed frame sends the board values exactly once.
#pragma once
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "processing/ReportHandler.h"
#include "stream/ReportLink.h"

// A handler that reads every value it is given (a wrong value count shows up under ASan) and
// keeps the last dispatch.
class TouchingHandler : public ReportHandler {
public:
    void HandleReport1(int s, int n, const float* v) override { Take(1, s, 0, 0, 0, 0, n, v); }
    void HandleReport2(int s, int n, const float* v) override { Take(2, s, 0, 0, 0, 0, n, v); }
    void HandleReport3(int s, int p1, int n, const float* v) override { Take(3, s, p1, 0, 0, 0, n, v); }
    void HandleReport4(int s, int p1, int n, const float* v) override { Take(4, s, p1, 0, 0, 0, n, v); }
    void HandleReport5(int s, int p1, int p2, int p3, int p4, int n, const float* v) override { Take(5, s, p1, p2, p3, p4, n, v); }
    void HandleReport6(int s, int p1, int p2, int p3, int p4, int n, const float* v) override { Take(6, s, p1, p2, p3, p4, n, v); }
    void HandleReport7(int s, int p1, int p2, int p3, int p4, int n, const float* v) override { Take(7, s, p1, p2, p3, p4, n, v); }
    void HandleReport8(int s, int p1, int p2, int p3, int p4, int n, const float* v) override { Take(8, s, p1, p2, p3, p4, n, v); }
    void HandleReport9(int s, int p1, int p2, int p3, int p4, int n, const float* v) override { Take(9, s, p1, p2, p3, p4, n, v); }
    void GetCommand(int* command, int* p1, int* p2, int* p3, int* sequence) override
    {
        *command = 5;
        *p1 = *p2 = *p3 = 0;
        *sequence = ++commands;
    }

    int dispatches = 0;
    int commands = 0;
    bool countsInRange = true;
    // The last dispatch.
    int type = 0, selector = 0, count = 0;
    int params[4] = {};
    float values[256] = {};

private:
    void Take(int t, int s, int p1, int p2, int p3, int p4, int n, const float* v)
    {
        ++dispatches;
        type = t;
        selector = s;
        params[0] = p1;
        params[1] = p2;
        params[2] = p3;
        params[3] = p4;
        count = n;
        if (n < 0 || n > 255) {
            countsInRange = false;
            return;
        }
        std::memcpy(values, v, sizeof(float) * static_cast<std::size_t>(n));
    }
};

class CountingBoard : public BoardValuesSink {
public:
    void SetBoardValues(int, int, int, int, int) override { ++calls; }
    int calls = 0;
};

// Follows the loop entry by entry: begin() with each entry's bytes as the loop takes it,
// finish() after the last.
class EntryCheck {
public:
    EntryCheck(const TouchingHandler& handler, const CountingBoard& board, qr7fuzz::Verdict& verdict)
        : handler_(handler), board_(board), verdict_(verdict) {}

    void begin(const uint8_t* bytes, int length)
    {
        finish();
        open_ = true;
        bytes_ = bytes;
        length_ = length;
        dispatchesBefore_ = handler_.dispatches;
        boardBefore_ = board_.calls;
    }

    void finish()
    {
        if (!open_) return;
        open_ = false;
        const int dispatched = handler_.dispatches - dispatchesBefore_;
        const int sent = board_.calls - boardBefore_;
        verdict_.require(handler_.countsInRange, "a handler's value count is 0..255");
        verdict_.require(handler_.commands == board_.calls, "the board values are sent once per completed frame");
        verdict_.require(dispatched <= 1 && sent <= 1, "an entry completes at most one frame");
        verdict_.require(dispatched <= sent, "a dispatched frame sends the board values");

        const uint8_t* b = bytes_;
        const int words = length_ >= 10 ? b[9] : 0;
        const bool fits = length_ >= 10 && length_ <= 256 && 10 + 2 * words <= length_;
        if (!fits || b[0] == 0 || b[7] != 0) {
            verdict_.require(dispatched == 0 && sent == 0,
                             "an entry that cannot end a frame dispatches nothing and sends no board values");
            return;
        }
        if (b[8] != 0) return; // a continuation: whether it completes depends on the frame before
        verdict_.require(sent == 1, "a whole frame in one entry sends the board values once");
        const int type = b[0];
        if (type > 9) {
            verdict_.require(dispatched == 0, "a frame of a type above 9 is not dispatched");
            return;
        }
        verdict_.require(dispatched == 1, "a whole frame in one entry of type 1..9 is dispatched once");
        if (dispatched != 1) return;
        verdict_.require(handler_.type == type && handler_.selector == b[1], "the frame goes to its type's handler");
        const int shown = type <= 2 ? 0 : type <= 4 ? 1 : 4; // parameters its handler takes
        for (int i = 0; i < 4; ++i) {
            verdict_.require(handler_.params[i] == (i < shown ? b[2 + i] : 0), "the handler gets the frame's parameters");
        }
        const int n = words > 1 ? words - 1 : 0;
        verdict_.require(handler_.count == n, "the value count is the word count less the divisor");
        if (handler_.count != n || n == 0) return;
        const auto word = [b](int i) { return (unsigned(b[10 + 2 * i]) << 8) | b[11 + 2 * i]; };
        const float scale = word(0) != 0 ? 1.0f / float(word(0)) : 1.0f;
        for (int i = 0; i < n; ++i) {
            const float expected = float(word(i + 1)) * scale;
            verdict_.require(std::memcmp(&handler_.values[i], &expected, sizeof expected) == 0,
                             "each value is its word times 1 / word 0 in single precision");
        }
    }

private:
    const TouchingHandler& handler_;
    const CountingBoard& board_;
    qr7fuzz::Verdict& verdict_;
    bool open_ = false;
    const uint8_t* bytes_ = nullptr;
    int length_ = 0;
    int dispatchesBefore_ = 0;
    int boardBefore_ = 0;
};
