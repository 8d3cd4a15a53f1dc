// What the report loop needs from the USB link, so the loop does not depend on the link library.
#pragma once

class ReportSource {
public:
    // Largest entry the input queue can hold: 256 units of at most 2 bytes.
    static constexpr int kMaxEntryBytes = 512;

    virtual ~ReportSource() = default;

    // Takes the oldest queued entry: its unit count (0..256), unit size (1 or 2) and
    // count × size bytes written to `bytes`, which has room for kMaxEntryBytes.
    // Returns false, leaving the outputs untouched, when the queue is empty.
    virtual bool TakeReport(int* unitCount, int* unitSize, unsigned char* bytes) = 0;
};

class BoardValuesSink {
public:
    virtual ~BoardValuesSink() = default;

    // The five values for the board's output report, in this order.
    virtual void SetBoardValues(int command, int p1, int p2, int p3, int sequence) = 0;
};
