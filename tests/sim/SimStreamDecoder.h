// A receiver for the board's input report stream, written from the fragment format alone
// (10-byte header: type, selector, parameters 1-4, sequence, more, offset in words, word count;
// then big-endian words; word 0 of a frame is the divisor). Kept apart from the simulator's
// encoder on purpose: the tests check the simulator against this reading of the format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qr7sim/SimBoard.h"

namespace simtest {

struct DecodedFrame {
    int type = 0;
    int selector = 0;
    int param[4] = {0, 0, 0, 0};
    int firstSequence = 0;
    int divisor = 0;
    std::vector<uint16_t> words; // words 1..n as sent
    std::vector<float> values;   // words 1..n scaled by 1 / word 0
    uint32_t tick = 0;           // tick at which the last fragment was read
};

class StreamDecoder {
public:
    // Feeds one report (without report-ID byte). Returns true when it completed a frame.
    bool feed(const uint8_t* r, std::size_t length, uint32_t tick)
    {
        ++reports;
        if (length < 10) {
            ++rejected;
            return false;
        }
        const int type = r[0];
        const int count = r[9];
        if (10 + 2 * static_cast<std::size_t>(count) > length) {
            inFrame_ = false;
            ++rejected;
            return false;
        }
        if (type != 0 && r[8] == 0) {
            inFrame_ = true;
            cur_ = DecodedFrame{};
            cur_.type = type;
            cur_.selector = r[1];
            for (int i = 0; i < 4; ++i) cur_.param[i] = r[2 + i];
            cur_.firstSequence = r[6];
            seq_ = r[6];
            raw_.clear();
        } else {
            seq_ = static_cast<uint8_t>(seq_ + 1);
            if (!inFrame_ || type != cur_.type || r[1] != cur_.selector || r[6] != seq_ ||
                r[8] != raw_.size()) {
                inFrame_ = false;
                ++abandoned;
                return false;
            }
        }
        if (raw_.size() + count > 256) {
            inFrame_ = false;
            ++abandoned;
            return false;
        }
        for (int i = 0; i < count; ++i)
            raw_.push_back(static_cast<uint16_t>((r[10 + 2 * i] << 8) | r[11 + 2 * i]));
        if (r[7] != 0) return false;
        inFrame_ = false;
        cur_.tick = tick;
        if (raw_.empty()) return false;
        cur_.divisor = raw_[0];
        const float scale = raw_[0] != 0 ? 1.0f / static_cast<float>(raw_[0]) : 1.0f;
        for (std::size_t i = 1; i < raw_.size(); ++i) {
            cur_.words.push_back(raw_[i]);
            const float v = static_cast<float>(raw_[i]) * scale;
            cur_.values.push_back(v);
        }
        frames.push_back(cur_);
        return true;
    }

    std::vector<DecodedFrame> frames;
    int reports = 0;
    int rejected = 0;
    int abandoned = 0;

private:
    bool inFrame_ = false;
    uint8_t seq_ = 0;
    DecodedFrame cur_;
    std::vector<uint16_t> raw_;
};

struct RawReport {
    uint32_t tick;
    std::vector<uint8_t> bytes;
};

// Moves the board in 1 ms steps from `from` to `to` (inclusive) and drains its reports.
inline void drain(qr7sim::SimBoard& board, uint32_t from, uint32_t to, std::vector<RawReport>* raw,
                  StreamDecoder* decoder)
{
    for (uint32_t t = from; t <= to; ++t) {
        board.advanceTo(t);
        uint8_t r[64];
        std::size_t n = 0;
        while (board.pollReport(r, &n)) {
            if (raw != nullptr) raw->push_back(RawReport{t, std::vector<uint8_t>(r, r + n)});
            if (decoder != nullptr) decoder->feed(r, n, t);
        }
    }
}

// An output report as the host sends it: report-ID byte, 1, pre-scales, command, p1..p3, seq.
inline std::vector<uint8_t> outputReport(int edgePre, int centrePre, int command, int p1, int p2, int p3, int seq)
{
    std::vector<uint8_t> r(65, 0);
    r[1] = 1;
    r[2] = static_cast<uint8_t>(edgePre);
    r[3] = static_cast<uint8_t>(centrePre);
    r[4] = static_cast<uint8_t>(command);
    r[5] = static_cast<uint8_t>(p1);
    r[6] = static_cast<uint8_t>(p2);
    r[7] = static_cast<uint8_t>(p3);
    r[8] = static_cast<uint8_t>(seq);
    return r;
}

// A quiet board (no noise, no drift) for comparing sent values with the signal model.
inline qr7sim::SimOptions quietOptions(int linesX = 40, int linesY = 30)
{
    qr7sim::SimOptions o;
    o.linesX = linesX;
    o.linesY = linesY;
    o.noiseSigma = 0.0f;
    o.driftPerSecond = 0.0f;
    return o;
}

} // namespace simtest
