// The byte formats that one program writes and another reads, each through both of its real
// sides: what the writer encodes, the reader must decode to the same values.
//   board fragments: the simulator's FrameEncoder -> the controller's FrameAssembler
//   board output report: the controller's link (UsbMiscDevice3Inner) -> the simulated board
//   virtual touch report: the controller's WinVirtualDriver -> qr7-vtouch's parseTouchReport
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <qr7platform/clock.h>

#include "FakeHid.h"
#include "TouchReport.h"
#include "link/UsbMiscDevice3.h"
#include "output/WinVirtualDriver.h"
#include "processing/ReportHandler.h"
#include "qr7sim/FrameEncoder.h"
#include "qr7sim/SimBoard.h"
#include "qr7sim/SimBoardBackend.h"
#include "stream/FrameAssembler.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Board fragments

struct Dispatched {
    int type = 0;
    int selector = -1;
    int p[4] = {-1, -1, -1, -1};  // as the handler of the type got them (-1: not passed)
    std::vector<float> values;
};

class RecordingHandler : public ReportHandler {
public:
    std::vector<Dispatched> frames;

    void HandleReport1(int s, int n, const float* v) override { add(1, s, nullptr, n, v); }
    void HandleReport2(int s, int n, const float* v) override { add(2, s, nullptr, n, v); }
    void HandleReport3(int s, int p1, int n, const float* v) override { one(3, s, p1, n, v); }
    void HandleReport4(int s, int p1, int n, const float* v) override { one(4, s, p1, n, v); }
    void HandleReport5(int s, int a, int b, int c, int d, int n, const float* v) override { four(5, s, a, b, c, d, n, v); }
    void HandleReport6(int s, int a, int b, int c, int d, int n, const float* v) override { four(6, s, a, b, c, d, n, v); }
    void HandleReport7(int s, int a, int b, int c, int d, int n, const float* v) override { four(7, s, a, b, c, d, n, v); }
    void HandleReport8(int s, int a, int b, int c, int d, int n, const float* v) override { four(8, s, a, b, c, d, n, v); }
    void HandleReport9(int s, int a, int b, int c, int d, int n, const float* v) override { four(9, s, a, b, c, d, n, v); }
    void GetCommand(int* command, int* p1, int* p2, int* p3, int* sequence) override
    {
        *command = *p1 = *p2 = *p3 = *sequence = 0;
    }

private:
    void add(int type, int s, const int* p, int n, const float* v)
    {
        Dispatched d;
        d.type = type;
        d.selector = s;
        for (int i = 0; p != nullptr && i < 4; ++i) d.p[i] = p[i];
        d.values.assign(v, v + n);
        frames.push_back(d);
    }
    void one(int type, int s, int p1, int n, const float* v)
    {
        const int p[4] = {p1, -1, -1, -1};
        add(type, s, p, n, v);
    }
    void four(int type, int s, int a, int b, int c, int d, int n, const float* v)
    {
        const int p[4] = {a, b, c, d};
        add(type, s, p, n, v);
    }
};

class FragmentList : public qr7sim::FragmentSink {
public:
    std::vector<std::vector<uint8_t>> fragments;
    void fragment(const uint8_t (&bytes)[qr7sim::kFragmentBytes]) override
    {
        fragments.emplace_back(bytes, bytes + qr7sim::kFragmentBytes);
    }
};

struct FragmentCase {
    const char* what;
    qr7sim::FrameHeader header;
    int n;                 // values in the frame
    int divisor;
    uint8_t firstSequence;
    int fragments;         // the encoder must cut it into this many
};

// Values spread over 0..1 with a few past either end, which saturate.
float valueAt(int i, int n)
{
    if (i == 0 && n > 3) return -0.25f;
    if (i == n - 1 && n > 3) return 70000.0f;
    return static_cast<float>(i % 17) / 16.0f;
}

TEST(wire_BoardFragments, TheAssemblerReadsEveryFrameTheSimulatorCuts)
{
    const FragmentCase cases[] = {
        {"X profile of 64 samples", {1, 2, {0, 0, 0, 0}}, 64, 4000, 0, 3},
        {"Y profile, sequence wrapping", {2, 3, {0, 0, 0, 0}}, 48, 4000, 254, 2},
        {"grid row with its line", {3, 1, {17, 0, 0, 0}}, 40, 1000, 9, 2},
        {"scan answer with four parameters", {5, 2, {3, 4, 200, 255}}, 12, 65535, 77, 1},
        {"exactly one full fragment", {9, 0, {1, 2, 3, 4}}, 26, 100, 1, 1},
        {"one word over a fragment", {6, 1, {0, 1, 0, 1}}, 27, 100, 1, 2},
        {"the longest frame", {4, 4, {63, 0, 0, 0}}, 255, 250, 128, 10},
        {"divisor only", {1, 1, {0, 0, 0, 0}}, 0, 4000, 5, 1},
    };
    for (const FragmentCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> values(c.n);
        for (int i = 0; i < c.n; ++i) values[i] = valueAt(i, c.n);

        qr7sim::FrameEncoder encoder;
        encoder.setNextSequence(c.firstSequence);
        FragmentList sink;
        ASSERT_EQ(encoder.encode(c.header, values.data(), c.n, c.divisor, sink), c.fragments);
        ASSERT_EQ(static_cast<int>(sink.fragments.size()), c.fragments);

        FrameAssembler assembler;
        RecordingHandler handler;
        for (std::size_t k = 0; k < sink.fragments.size(); ++k) {
            const bool last = k + 1 == sink.fragments.size();
            EXPECT_EQ(assembler.Feed(sink.fragments[k].data(), static_cast<int>(sink.fragments[k].size()), handler),
                      last)
                << "fragment " << k;
        }
        ASSERT_EQ(handler.frames.size(), 1u);
        const Dispatched& d = handler.frames[0];
        EXPECT_EQ(d.type, c.header.type);
        EXPECT_EQ(d.selector, c.header.selector);
        const int passed = c.header.type <= 2 ? 0 : c.header.type <= 4 ? 1 : 4;
        for (int i = 0; i < passed; ++i) EXPECT_EQ(d.p[i], c.header.param[i]) << "parameter " << i + 1;
        EXPECT_EQ(assembler.frameSequence(), static_cast<uint8_t>(c.firstSequence + c.fragments - 1));
        ASSERT_EQ(static_cast<int>(d.values.size()), c.n);
        const float top = 65535.0f / static_cast<float>(c.divisor);
        for (int i = 0; i < c.n; ++i) {
            float expected = values[i];
            if (expected < 0.0f) expected = 0.0f;
            if (expected > top) expected = top;
            EXPECT_NEAR(d.values[i], expected, 0.5f / static_cast<float>(c.divisor) + 1e-6f) << "value " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Board output report

struct OutputCase {
    const char* what;
    int edge, centre, command, p1, p2, p3, sequence;
};

TEST(wire_BoardOutputReport, TheSimulatedBoardReadsWhatTheLinkSends)
{
    const OutputCase cases[] = {
        {"the settings alone", 2, 3, 0, 0, 0, 0, 0},
        {"a scan command", 2, 3, 5, 12, 40, 7, 1},
        {"every value past a byte: the low bytes", 258, 511, 256 + 9, 300, -1, 1024 + 63, 257 + 1},
        {"the highest byte values", 255, 255, 255, 255, 255, 255, 255},
    };
    qr7::VirtualClock clock(1000);
    qr7sim::Scenario idle;
    ASSERT_TRUE(qr7sim::Scenario::builtIn("idle", idle));
    auto board = std::make_shared<qr7sim::SimBoard>(qr7sim::SimOptions{}, idle);
    qr7sim::SimBoardBackend backend(board, clock);
    UsbMiscDevice3Inner link(backend, clock);
    link.BeginThread();
    link.SetConnectWanted(1);
    for (int pass = 0; pass < 1000 && !link.IsConnected(); ++pass) {
        clock.advance(10);
        link.RunPass();
    }
    ASSERT_TRUE(link.IsConnected());

    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = board->counters().outputReports;
        link.SetScanSetting(0, c.edge);
        link.SetScanSetting(1, c.centre);
        link.SetBoardValues(c.command, c.p1, c.p2, c.p3, c.sequence);
        for (int pass = 0; pass < 100 && board->counters().outputReports == before; ++pass) {
            clock.advance(1);
            link.RunPass();
        }
        ASSERT_GT(board->counters().outputReports, before);
        const qr7sim::BoardSettings got = board->settings();
        EXPECT_EQ(got.edgePreScale, c.edge & 0xFF);
        EXPECT_EQ(got.centrePreScale, c.centre & 0xFF);
        EXPECT_EQ(got.command, c.command & 0xFF);
        EXPECT_EQ(got.p1, c.p1 & 0xFF);
        EXPECT_EQ(got.p2, c.p2 & 0xFF);
        EXPECT_EQ(got.p3, c.p3 & 0xFF);
        EXPECT_EQ(got.sequence, c.sequence & 0xFF);
    }
    link.RequestStop();
    EXPECT_FALSE(link.RunPass());
}

// ---------------------------------------------------------------------------------------------
// Virtual touch report

struct TouchStep {
    int32_t status1, x1, y1;
    int32_t status2, x2, y2;
};

struct TouchCase {
    const char* what;
    bool freeze;
    bool single;
    std::vector<TouchStep> frames;
};

TEST(wire_VirtualTouchReport, TheVirtualDeviceReadsEveryReportTheDriverSends)
{
    const TouchCase cases[] = {
        {"one finger down, moving, lifted", false, false,
         {{2, 1000, 2000, 1, 0, 0}, {2, 1500, 2500, 1, 0, 0}, {1, 0, 0, 1, 0, 0}}},
        {"two fingers, the second lifting first", false, false,
         {{2, 100, 65535, 2, 65000, 300}, {2, 200, 64000, 2, 64000, 400}, {2, 300, 63000, 1, 0, 0},
          {1, 0, 0, 1, 0, 0}}},
        {"coordinates past 16 bits: their low bits", false, false, {{2, 65536 + 5, 70000, 1, 0, 0}, {1, 0, 0, 1, 0, 0}}},
        {"one contact only", false, true, {{2, 4000, 5000, 2, 6000, 7000}, {1, 0, 0, 1, 0, 0}}},
        {"frozen at touch-down", true, false,
         {{2, 4000, 5000, 2, 6000, 7000}, {2, 4100, 5100, 2, 6100, 7100}, {1, 0, 0, 1, 0, 0}}},
    };
    for (const TouchCase& c : cases) {
        SCOPED_TRACE(c.what);
        qr7test::FakeHidBackend hid;
        qr7::VirtualClock clock;
        hid.addVirtualTouch("/dev/hidraw7");
        WinVirtualDriver driver(hid, clock);
        ASSERT_TRUE(driver.deviceValid());
        std::size_t read = 0;
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            const TouchStep& s = c.frames[f];
            FrameRecord frame;
            frame.finger[0] = {int32_t(f), s.status1, s.x1, s.y1, 0};
            frame.finger[1] = {int32_t(f), s.status2, s.x2, s.y2, 1};
            driver.write(frame, c.freeze, c.single);
            for (; read < hid.sent.size(); ++read) {
                SCOPED_TRACE(::testing::Message() << "frame " << f << ", report " << read);
                const qr7test::Report& bytes = hid.sent[read].bytes;
                // The device reads exactly the bytes the driver holds as its report.
                EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), driver.report()));
                qr7vtouch::TouchReport r;
                ASSERT_EQ(qr7vtouch::parseTouchReport(bytes.data(), bytes.size(), &r), qr7vtouch::ReportVerdict::Ok);
                const bool down1 = s.status1 == 2;
                const bool down2 = s.status2 == 2 && !c.single;
                EXPECT_EQ(r.contact[0].down, down1);
                EXPECT_EQ(r.contact[1].down, down2);
                EXPECT_NE(r.contact[0].id, r.contact[1].id);
                if (down1 && !c.freeze) {
                    EXPECT_EQ(r.contact[0].x, uint16_t(s.x1));
                    EXPECT_EQ(r.contact[0].y, uint16_t(s.y1));
                }
                if (down2 && !c.freeze) {
                    EXPECT_EQ(r.contact[1].x, uint16_t(s.x2));
                    EXPECT_EQ(r.contact[1].y, uint16_t(s.y2));
                }
                if (c.freeze && (down1 || down2)) {
                    // Held where each finger touched down (the first frame).
                    EXPECT_EQ(r.contact[0].x, uint16_t(c.frames[0].x1));
                    EXPECT_EQ(r.contact[1].y, uint16_t(c.frames[0].y2));
                }
            }
        }
        EXPECT_GE(read, c.frames.size()) << "a report for every frame";
    }
}

} // namespace
