// Test doubles for the report loop: a scripted input queue, a handler that notes every frame,
// a board-values sink and a front end that notes what it was asked to show.
#pragma once
#include "processing/ReportHandler.h"
#include "stream/RecorderFrontEnd.h"
#include "stream/ReportLink.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace shelltest {

using Bytes = std::vector<uint8_t>;

// One fragment as the board sends it: header, big-endian words, padded with zeros to `padTo`
// bytes (64 for a live report; 0 for exactly header + words).
struct Fragment {
    int type = 1;
    int selector = 0;
    int p[4] = {0, 0, 0, 0};
    int sequence = 0;
    int more = 0;
    int offset = 0;
    std::vector<uint16_t> words;
    int wordCountOverride = -1; // header word count differing from words.size()
    size_t padTo = 64;

    // The header is ten bytes in the order listed, and each word adds two. Header fields are cut
    // to their low 8 bits, so a sequence of 256 goes out as 0. Twenty words give 10 + 40 = 50
    // bytes, which the default padding fills to 64.
    Bytes bytes() const
    {
        Bytes b = {uint8_t(type), uint8_t(selector), uint8_t(p[0]), uint8_t(p[1]),
                   uint8_t(p[2]), uint8_t(p[3]), uint8_t(sequence), uint8_t(more),
                   uint8_t(offset),
                   uint8_t(wordCountOverride >= 0 ? wordCountOverride : int(words.size()))};
        // High byte first: the word 0x0102 is pushed as 01 then 02.
        for (uint16_t w : words) {
            b.push_back(uint8_t(w >> 8));
            b.push_back(uint8_t(w & 0xFF));
        }
        // Padding only lengthens. A fragment already longer than padTo keeps all its bytes instead
        // of being cut.
        if (b.size() < padTo) b.resize(padTo, 0);
        return b;
    }
};

// One queued report. TakeReport copies bytes.size() bytes and hands the two unit fields over
// unchecked, so whoever fills an Entry by hand keeps unitCount * unitSize equal to the data
// length.
struct Entry {
    int unitCount = 0;
    int unitSize = 1;
    Bytes bytes;
};

inline Entry EntryOf(const Bytes& b) { return Entry{int(b.size()), 1, b}; }
inline Entry EntryOf(const Fragment& f) { return EntryOf(f.bytes()); }
// Zero units and no data. TakeReport still returns true for it and counts it in taken, which sets
// it apart from an empty queue.
inline Entry EmptyMarker() { return Entry{0, 1, {}}; }

class FakeQueue : public ReportSource {
public:
    // On false the output arguments are left untouched. The buffer's size is not passed in, so the
    // caller's buffer must hold the largest entry a test pushes.
    bool TakeReport(int* unitCount, int* unitSize, unsigned char* bytes) override
    {
        // Runs before the empty check, so an entry pushed by the hook can be returned by this same
        // call.
        if (onTake) onTake(*this);
        if (entries.empty()) return false;
        // Taken as a copy because pop_front destroys the element.
        const Entry e = entries.front();
        entries.pop_front();
        ++taken;
        *unitCount = e.unitCount;
        *unitSize = e.unitSize;
        // An empty vector may give a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (!e.bytes.empty()) std::memcpy(bytes, e.bytes.data(), e.bytes.size());
        return true;
    }
    void Push(const Entry& e) { entries.push_back(e); }
    void Push(const Fragment& f) { entries.push_back(EntryOf(f)); }
    void Push(const Bytes& b) { entries.push_back(EntryOf(b)); }

    std::deque<Entry> entries;
    // Counts successful takes only, so zero shows that no entry left the queue.
    int taken = 0;
    std::function<void(FakeQueue&)> onTake; // e.g. the worker filling the queue meanwhile
};

struct Dispatch {
    int type;
    int selector;
    std::vector<int> params; // as many as the type's handler receives
    std::vector<float> values;
    // GoogleTest finds this by argument-dependent lookup and prints readable values when a
    // comparison fails.
    friend void PrintTo(const Dispatch& d, std::ostream* os)
    {
        *os << "type " << d.type << " selector " << d.selector << " params";
        for (int p : d.params) *os << ' ' << p;
        *os << " values";
        for (float v : d.values) *os << ' ' << v;
    }
    bool operator==(const Dispatch& o) const
    {
        // Floats are compared exactly. That suits recorded against replayed frames, because both
        // are decoded from the same bytes.
        return type == o.type && selector == o.selector && params == o.params && values == o.values;
    }
};

class NotingHandler : public ReportHandler {
public:
    // Types 1 and 2 pass no parameters, 3 and 4 pass one, and 5 to 9 pass four, so the length of
    // params depends on the type.
    void HandleReport1(int s, int n, const float* v) override { Note(1, s, {}, n, v); }
    void HandleReport2(int s, int n, const float* v) override { Note(2, s, {}, n, v); }
    void HandleReport3(int s, int p1, int n, const float* v) override { Note(3, s, {p1}, n, v); }
    void HandleReport4(int s, int p1, int n, const float* v) override { Note(4, s, {p1}, n, v); }
    void HandleReport5(int s, int a, int b, int c, int d, int n, const float* v) override { Note(5, s, {a, b, c, d}, n, v); }
    void HandleReport6(int s, int a, int b, int c, int d, int n, const float* v) override { Note(6, s, {a, b, c, d}, n, v); }
    void HandleReport7(int s, int a, int b, int c, int d, int n, const float* v) override { Note(7, s, {a, b, c, d}, n, v); }
    void HandleReport8(int s, int a, int b, int c, int d, int n, const float* v) override { Note(8, s, {a, b, c, d}, n, v); }
    void HandleReport9(int s, int a, int b, int c, int d, int n, const float* v) override { Note(9, s, {a, b, c, d}, n, v); }

    // Each call returns the next sequence, so every frame's board values are distinguishable.
    void GetCommand(int* command, int* p1, int* p2, int* p3, int* sequence) override
    {
        *command = 7;
        *p1 = 11;
        *p2 = 22;
        *p3 = 33;
        *sequence = ++commandCalls;
    }

    std::vector<Dispatch> dispatches;
    // Set back to 0 before a playback, so that its sequences start at 1 again and can be compared
    // with the live run.
    int commandCalls = 0;

private:
    void Note(int type, int s, std::vector<int> params, int n, const float* v)
    {
        // The values are copied out of the caller's array, so a noted frame stays valid after the
        // call returns. With n = 0 the range is empty.
        dispatches.push_back(Dispatch{type, s, std::move(params), std::vector<float>(v, v + n)});
    }
};

struct BoardValues {
    int command, p1, p2, p3, sequence;
    bool operator==(const BoardValues& o) const
    {
        return command == o.command && p1 == o.p1 && p2 == o.p2 && p3 == o.p3 && sequence == o.sequence;
    }
};

class FakeBoard : public BoardValuesSink {
public:
    void SetBoardValues(int command, int p1, int p2, int p3, int sequence) override
    {
        sent.push_back(BoardValues{command, p1, p2, p3, sequence});
    }
    std::vector<BoardValues> sent;
};

class NotingFrontEnd : public RecorderFrontEnd {
public:
    void SelectLoggingItem(LoggingItem item) override { selected = item; ++selections; }
    void ShowPlay() override { ++plays; }
    void ShowRecord() override { ++records; }

    // Starts at Stop, so this value alone does not tell whether Stop was ever selected; selections
    // counts the calls.
    LoggingItem selected = LoggingItem::Stop;
    int selections = 0;
    int plays = 0;
    int records = 0;
};

} // namespace shelltest
