// qr7-vtouch without the kernel: which reports it takes, the multi-touch protocol B frames it
// makes of them, and what it does on the uhid device's events.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <qr7platform/hid_descriptor.h>

#include "SeatWatch.h"
#include "SystemdNotify.h"
#include "TempDir.h"
#include "TouchReport.h"
#include "TouchTranslator.h"
#include "UinputTouchScreen.h"
#include "VtouchDescriptor.h"
#include "VtouchService.h"

using namespace qr7vtouch;

namespace {

// One touch point as a test states it. Report() packs it into the wire bytes, so x and y are full
// 16-bit values here and get split only there.
struct Contact {
    uint8_t flags;
    uint8_t id;
    uint16_t x;
    uint16_t y;
};

// A report as the controller's touch road writes it.
std::vector<uint8_t> Report(Contact c1, Contact c2, uint8_t count = 2)
{
    // The vector starts all zero, so each byte not set below goes out as 0. A test that needs a
    // malformed report changes the returned copy.
    std::vector<uint8_t> r(kTouchReportLength, 0);
    r[0] = 0x40;
    r[1] = 22;
    r[2] = 1;
    const Contact cs[2] = {c1, c2};
    for (int i = 0; i < 2; ++i) {
        // The two contact records start at bytes 3 and 13, ten bytes apart. The second one
        // therefore ends at byte 22, just before the contact count in byte 23.
        uint8_t* p = r.data() + (i == 0 ? 3 : 13);
        p[0] = cs[i].flags;
        p[1] = cs[i].id;
        // Coordinates go low byte first: x = 0x1234 is stored as 0x34, then 0x12.
        p[2] = uint8_t(cs[i].x);
        p[3] = uint8_t(cs[i].x >> 8);
        p[4] = uint8_t(cs[i].y);
        p[5] = uint8_t(cs[i].y >> 8);
        p[6] = 250;
        p[8] = 250;
    }
    r[23] = count;
    return r;
}

// Contacts that are up still carry an identifier. The two constants differ in that alone, so a
// test can say which finger is lifted or fill the unused place without repeating the other
// contact's identifier.
const Contact kUp0{0, 0, 0, 0};
const Contact kUp1{0, 1, 0, 0};

struct Event {
    uint16_t type, code;
    int32_t value;
    // Lets gtest compare whole frames as vectors, so a missing, extra or reordered event fails the
    // test.
    bool operator==(const Event& o) const { return type == o.type && code == o.code && value == o.value; }
};

// Stands in the same namespace as Event so that gtest finds it and prints a failing frame as
// numbers.
std::ostream& operator<<(std::ostream& os, const Event& e)
{
    return os << "{" << e.type << "," << e.code << "," << e.value << "}";
}

class RecordingSink : public EventSink {
public:
    void emit(uint16_t type, uint16_t code, int32_t value) override { events.push_back({type, code, value}); }
    // Hands over the events recorded since the last call and leaves the log empty. Tests that
    // compare exact frames rely on this, as older events would otherwise show up in the next
    // frame.
    std::vector<Event> take()
    {
        std::vector<Event> out;
        out.swap(events);
        return out;
    }
    std::vector<Event> events;
};

// The evdev state a reader rebuilds from the frames: per slot, tracking id and position.
struct SlotView {
    // In protocol B a tracking id of -1 means that the slot holds no contact; 0 is a valid id.
    int32_t trackingId = -1;
    int32_t x = 0, y = 0;
};
struct ReaderState {
    // The current slot outlives a frame, because protocol B names a slot only when it changes. It
    // starts at 0, so a first frame without ABS_MT_SLOT belongs to slot 0.
    int slot = 0;
    SlotView slots[2];
    int touch = 0;
    int32_t x = 0, y = 0;
    // Events are applied strictly in order: a slot event decides where the tracking id and
    // position events after it land. What a frame leaves out keeps its earlier value, as it does
    // for a real evdev reader.
    void apply(const std::vector<Event>& events)
    {
        for (const Event& e : events) {
            if (e.type == EV_ABS && e.code == ABS_MT_SLOT) slot = e.value;
            if (e.type == EV_ABS && e.code == ABS_MT_TRACKING_ID) slots[slot].trackingId = e.value;
            if (e.type == EV_ABS && e.code == ABS_MT_POSITION_X) slots[slot].x = e.value;
            if (e.type == EV_ABS && e.code == ABS_MT_POSITION_Y) slots[slot].y = e.value;
            if (e.type == EV_ABS && e.code == ABS_X) x = e.value;
            if (e.type == EV_ABS && e.code == ABS_Y) y = e.value;
            if (e.type == EV_KEY && e.code == BTN_TOUCH) touch = e.value;
        }
    }
    // Tests for >= 0 rather than > 0 because the first contact gets tracking id 0.
    int down() const { return (slots[0].trackingId >= 0) + (slots[1].trackingId >= 0); }
};

class Translation : public ::testing::Test {
protected:
    // Takes one report the whole way: parse, translate, drain the sink, update the reader. The
    // frame is returned for tests that check exact events, while others look at the reader's
    // state.
    std::vector<Event> Feed(const std::vector<uint8_t>& bytes)
    {
        TouchReport r;
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(parseTouchReport(bytes.data(), bytes.size(), &r), ReportVerdict::Ok);
        translator.apply(r);
        std::vector<Event> frame = sink.take();
        reader.apply(frame);
        return frame;
    }
    RecordingSink sink;
    // Built from sink, so it has to be declared after it; members are initialised in order of
    // declaration.
    TouchTranslator translator{sink};
    ReaderState reader;
};

} // namespace

TEST(VtouchDescriptor, IsFoundAsTheVirtualTouchDevice)
{
    qr7::HidReportCaps caps;
    ASSERT_TRUE(qr7::parseHidReportDescriptor(kVtouchDescriptor, sizeof kVtouchDescriptor, &caps));
    EXPECT_EQ(caps.usagePage, 0xFF00);
    EXPECT_EQ(caps.usage, 0x01);
    // The descriptor and the parser must agree on the length, which includes the identifier byte
    // in front because the reports are numbered.
    EXPECT_EQ(caps.outputReportLength, kTouchReportLength);
    EXPECT_TRUE(caps.numberedReports);
    EXPECT_EQ(kVtouchVendor, 0x25C8);
    EXPECT_EQ(kVtouchProduct, 0x0001);
}

TEST(VtouchReport, ReadsBothContactsAsLaidOut)
{
    // The values expose decoding mistakes: swapped bytes would turn 0x1234 into 0x3412, and a
    // signed 16-bit read would make 0xFFFF and 0x8000 negative.
    const auto bytes = Report({7, 0, 0x1234, 0xFFFF}, {7, 1, 0, 0x8000});
    TouchReport r;
    ASSERT_EQ(parseTouchReport(bytes.data(), bytes.size(), &r), ReportVerdict::Ok);
    EXPECT_TRUE(r.contact[0].down);
    EXPECT_EQ(r.contact[0].id, 0);
    EXPECT_EQ(r.contact[0].x, 0x1234);
    EXPECT_EQ(r.contact[0].y, 0xFFFF);
    EXPECT_TRUE(r.contact[1].down);
    EXPECT_EQ(r.contact[1].id, 1);
    EXPECT_EQ(r.contact[1].x, 0);
    EXPECT_EQ(r.contact[1].y, 0x8000);
}

TEST(VtouchReport, RefusesEveryMalformedReportAndKeepsTheLastGoodOne)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ReportVerdict verdict;
    };
    std::vector<Case> cases;
    // The cases start from a valid report and spoil one thing each, so the expected verdict has a
    // single cause.
    auto good = Report({7, 0, 100, 200}, kUp1);
    cases.push_back({"64 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1), ReportVerdict::WrongLength});
    auto longer = good;
    longer.push_back(0);
    cases.push_back({"66 bytes", longer, ReportVerdict::WrongLength});
    // An empty vector's data() may be null, so the length has to be refused before any byte is
    // read.
    cases.push_back({"empty", {}, ReportVerdict::WrongLength});
    auto id = good;
    id[0] = 0x41;
    cases.push_back({"report id 0x41", id, ReportVerdict::WrongIdentifier});
    auto len = good;
    len[1] = 21;
    cases.push_back({"touch data length 21", len, ReportVerdict::BadLayout});
    auto tid = good;
    tid[2] = 2;
    cases.push_back({"touch data id 2", tid, ReportVerdict::BadLayout});
    cases.push_back({"flags 3", Report({3, 0, 1, 1}, kUp1), ReportVerdict::BadLayout});
    cases.push_back({"count 0", Report({7, 0, 1, 1}, kUp1, 0), ReportVerdict::BadLayout});
    cases.push_back({"count 3", Report({7, 0, 1, 1}, kUp1, 3), ReportVerdict::BadLayout});
    cases.push_back({"two down with one id", Report({7, 1, 1, 1}, {7, 1, 2, 2}), ReportVerdict::BadLayout});

    for (const Case& c : cases) {
        TouchReport r;
        // 4242 occurs in none of the cases. If it is still there after the call, the refused
        // report did not overwrite the caller's x.
        r.contact[0].x = 4242;
        EXPECT_EQ(parseTouchReport(c.bytes.data(), c.bytes.size(), &r), c.verdict) << c.what;
        EXPECT_EQ(r.contact[0].x, 4242) << c.what;
    }
    // Two contacts up under one id, and a count of 1 with a second contact "down", are fine.
    TouchReport r;
    EXPECT_EQ(parseTouchReport(Report(kUp0, kUp0).data(), kTouchReportLength, &r), ReportVerdict::Ok);
    // With a count of 1 the second record is ignored despite its flags of 7, so its identifier 0
    // does not clash with the first one's.
    EXPECT_EQ(parseTouchReport(Report({7, 0, 5, 5}, {7, 0, 9, 9}, 1).data(), kTouchReportLength, &r),
              ReportVerdict::Ok);
    EXPECT_TRUE(r.contact[0].down);
    EXPECT_FALSE(r.contact[1].down);
}

TEST_F(Translation, OneFingerDownMovingAndLifted)
{
    EXPECT_EQ(Feed(Report({7, 0, 1000, 2000}, kUp1)),
              (std::vector<Event>{{EV_ABS, ABS_MT_TRACKING_ID, 0},
                                  {EV_ABS, ABS_MT_POSITION_X, 1000},
                                  {EV_ABS, ABS_MT_POSITION_Y, 2000},
                                  {EV_ABS, ABS_X, 1000},
                                  {EV_ABS, ABS_Y, 2000},
                                  {EV_KEY, BTN_TOUCH, 1},
                                  {EV_SYN, SYN_REPORT, 0}}));
    // Only what changed, then the frame's end.
    EXPECT_EQ(Feed(Report({7, 0, 1500, 2000}, kUp1)),
              (std::vector<Event>{{EV_ABS, ABS_MT_POSITION_X, 1500}, {EV_ABS, ABS_X, 1500}, {EV_SYN, SYN_REPORT, 0}}));
    // A report that changes nothing still closes a frame with SYN_REPORT.
    EXPECT_EQ(Feed(Report({7, 0, 1500, 2000}, kUp1)), (std::vector<Event>{{EV_SYN, SYN_REPORT, 0}}));
    EXPECT_EQ(Feed(Report({0, 0, 1500, 2000}, kUp1)),
              (std::vector<Event>{{EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_KEY, BTN_TOUCH, 0}, {EV_SYN, SYN_REPORT, 0}}));
    // The next touch-down gets a new tracking id.
    Feed(Report({7, 0, 10, 20}, kUp1));
    // The first touch had tracking id 0 and was lifted, so the second touch in the same slot gets
    // 1.
    EXPECT_EQ(reader.slots[0].trackingId, 1);
    EXPECT_EQ(translator.contactsDown(), 1);
}

TEST_F(Translation, TwoFingersInTwoSlotsWithTheirOwnTrackingIds)
{
    // Coordinates above 32767 must come through as positive event values.
    Feed(Report({7, 0, 100, 100}, {7, 1, 60000, 50000}));
    EXPECT_EQ(reader.down(), 2);
    EXPECT_NE(reader.slots[0].trackingId, reader.slots[1].trackingId);
    EXPECT_EQ(reader.slots[1].x, 60000);
    EXPECT_EQ(reader.slots[1].y, 50000);
    EXPECT_EQ(reader.touch, 1);
    // The single-touch axes follow the first contact.
    EXPECT_EQ(reader.x, 100);
    // Contact 2 lifts: only its slot ends.
    const int32_t first = reader.slots[0].trackingId;
    Feed(Report({7, 0, 120, 100}, kUp1));
    EXPECT_EQ(reader.slots[0].trackingId, first);
    EXPECT_EQ(reader.slots[1].trackingId, -1);
    EXPECT_EQ(reader.touch, 1);
    // Both up at once.
    Feed(Report(kUp0, kUp1));
    EXPECT_EQ(reader.down(), 0);
    EXPECT_EQ(reader.touch, 0);
}

TEST_F(Translation, AContactThatStaysKeepsItsSlotWhicheverPlaceListsIt)
{
    // Identifier 1 rests while identifier 0 lifts and lands again; later the report lists
    // the resting contact first.
    Feed(Report({7, 0, 19660, 19660}, {7, 1, 45875, 45875}));
    const int32_t resting = reader.slots[1].trackingId;
    // Identifier 0 goes up in the first place while identifier 1 stays down in the second.
    Feed(Report({0, 0, 19660, 19660}, {7, 1, 45875, 45875}));
    EXPECT_EQ(reader.slots[1].trackingId, resting);
    EXPECT_EQ(reader.slots[0].trackingId, -1);
    // The places are now swapped. Identifier 1 comes first but must stay in slot 1, so the slot
    // cannot be taken from the place in the report.
    Feed(Report({7, 1, 45875, 45875}, kUp0));
    EXPECT_EQ(reader.slots[1].trackingId, resting);
    EXPECT_EQ(reader.down(), 1);
    Feed(Report({7, 1, 45875, 45875}, {7, 0, 19000, 19000}));
    EXPECT_EQ(reader.slots[1].trackingId, resting);
    EXPECT_EQ(reader.slots[1].x, 45875);
    EXPECT_EQ(reader.slots[0].x, 19000);
    // Identifier 0 has landed anew, so it needs a fresh tracking id, and ids count upwards.
    EXPECT_GT(reader.slots[0].trackingId, resting);
    // With the first contact gone, the single-touch axes move to the one that stays.
    EXPECT_EQ(reader.x, 45875);
}

TEST_F(Translation, LiftAllEndsEveryContactOnceAndOnlyWhenOneIsDown)
{
    // With no contact down not even a SYN_REPORT is sent.
    translator.liftAll();
    EXPECT_TRUE(sink.take().empty());
    Feed(Report({7, 0, 1, 2}, {7, 1, 3, 4}));
    translator.liftAll();
    // liftAll() works without a report, so Feed() is not involved and the test passes the events
    // to the reader itself.
    reader.apply(sink.take());
    EXPECT_EQ(reader.down(), 0);
    EXPECT_EQ(reader.touch, 0);
    EXPECT_EQ(translator.contactsDown(), 0);
    translator.liftAll();
    EXPECT_TRUE(sink.take().empty());
}

namespace {

class RecordingUhid : public UhidWriter {
public:
    // Reports success every time and keeps the events in order, so a test can match replies to its
    // requests by index.
    bool writeEvent(const uhid_event& ev) override
    {
        written.push_back(ev);
        return true;
    }
    std::vector<uhid_event> written;
};

// Wraps the bytes as the kernel delivers a write to the device. The type can be changed to send
// something other than an output report.
uhid_event OutputEvent(const std::vector<uint8_t>& bytes, uint8_t rtype = UHID_OUTPUT_REPORT)
{
    uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_OUTPUT;
    ev.u.output.size = static_cast<__u16>(bytes.size());
    ev.u.output.rtype = rtype;
    std::memcpy(ev.u.output.data, bytes.data(), bytes.size());
    return ev;
}

uhid_event Plain(uint32_t type)
{
    uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = type;
    return ev;
}

class Service : public ::testing::Test {
protected:
    void Handle(const uhid_event& ev, uint64_t nowMs = 0)
    {
        service.handle(ev, nowMs);
        reader.apply(sink.take());
    }
    RecordingSink sink;
    TouchTranslator translator{sink};
    RecordingUhid uhid;
    std::vector<std::string> said;
    VtouchService service{translator, uhid, [this](const std::string& s) { said.push_back(s); }};
    ReaderState reader;
};

} // namespace

TEST_F(Service, ClosingTheHidrawNodeWithAFingerDownLiftsIt)
{
    Handle(Plain(UHID_OPEN));
    Handle(OutputEvent(Report({7, 0, 30000, 30000}, {7, 1, 100, 100})));
    EXPECT_EQ(reader.down(), 2);
    Handle(Plain(UHID_CLOSE));
    EXPECT_EQ(reader.down(), 0);
    EXPECT_EQ(reader.touch, 0);
    // Two contacts were down, yet the counter is 1: it counts closes that lifted something, not
    // contacts.
    EXPECT_EQ(service.counters().liftsOnClose, 1u);
    // A close with nothing down says nothing.
    Handle(Plain(UHID_OPEN));
    Handle(Plain(UHID_CLOSE));
    EXPECT_EQ(service.counters().liftsOnClose, 1u);
    EXPECT_EQ(service.counters().closes, 2u);
    EXPECT_EQ(said.size(), 1u);
}

TEST_F(Service, EndingAndStoppingLiftEveryContact)
{
    Handle(OutputEvent(Report({7, 0, 1, 1}, kUp1)));
    EXPECT_EQ(reader.down(), 1);
    // Called directly and not through Handle(), so the sink has to be drained by hand before the
    // reader is checked.
    service.end();
    reader.apply(sink.take());
    EXPECT_EQ(reader.down(), 0);
    Handle(OutputEvent(Report({7, 0, 1, 1}, kUp1)));
    Handle(Plain(UHID_STOP));
    EXPECT_EQ(reader.down(), 0);
}

TEST_F(Service, MalformedReportsAreCountedAndNeverActedOn)
{
    Handle(OutputEvent(Report({7, 0, 500, 500}, kUp1)));
    // The spoiled report lists both contacts as up. Acting on it would lift the resting finger,
    // which the check of down() below would show.
    auto wrongId = Report(kUp0, kUp1);
    wrongId[0] = 0;
    Handle(OutputEvent(wrongId));
    // The first byte is the right identifier, 0x40, but 64 bytes is one too few, so this counts as
    // a wrong length.
    Handle(OutputEvent(std::vector<uint8_t>(64, 0x40)));
    Handle(OutputEvent(Report({9, 0, 1, 1}, kUp1)));
    // A feature report through the output event is not a touch report either.
    Handle(OutputEvent(Report(kUp0, kUp1), UHID_FEATURE_REPORT));
    EXPECT_EQ(reader.down(), 1);
    EXPECT_EQ(reader.slots[0].x, 500);
    EXPECT_EQ(service.counters().reports, 1u);
    // Three drops for four refused events: the feature report is passed over without being counted
    // as a report or as a drop.
    EXPECT_EQ(service.counters().dropped, 3u);
    EXPECT_EQ(service.counters().wrongIdentifier, 1u);
    EXPECT_EQ(service.counters().wrongLength, 1u);
    EXPECT_EQ(service.counters().badLayout, 1u);
    // Only the first few drops are told.
    for (int i = 0; i < 20; ++i) Handle(OutputEvent(wrongId));
    EXPECT_EQ(said.size(), VtouchService::kDropsTold);
    // The 3 earlier drops and the 20 from the loop make 23. Counting goes on after the messages
    // stop.
    EXPECT_EQ(service.counters().dropped, 23u);
}

TEST_F(Service, ReportRequestsAreAnsweredAtOnce)
{
    uhid_event set = Plain(UHID_SET_REPORT);
    // The reply must carry the request's id, which is how the kernel pairs the two. Different ids,
    // 77 and 78, would show a mix-up.
    set.u.set_report.id = 77;
    set.u.set_report.rtype = UHID_OUTPUT_REPORT;
    const auto bytes = Report({7, 0, 8, 9}, kUp1);
    set.u.set_report.size = static_cast<__u16>(bytes.size());
    std::memcpy(set.u.set_report.data, bytes.data(), bytes.size());
    Handle(set);
    uhid_event get = Plain(UHID_GET_REPORT);
    get.u.get_report.id = 78;
    Handle(get);
    ASSERT_EQ(uhid.written.size(), 2u);
    EXPECT_EQ(uhid.written[0].type, UHID_SET_REPORT_REPLY);
    EXPECT_EQ(uhid.written[0].u.set_report_reply.id, 77u);
    EXPECT_EQ(uhid.written[0].u.set_report_reply.err, 0);
    EXPECT_EQ(uhid.written[1].type, UHID_GET_REPORT_REPLY);
    EXPECT_EQ(uhid.written[1].u.get_report_reply.id, 78u);
    // A read request is refused with an error but still answered, so the caller is not left
    // waiting for a reply.
    EXPECT_NE(uhid.written[1].u.get_report_reply.err, 0);
    // The set request carried a touch report with one finger down, and it took effect just like
    // one sent as an output event.
    EXPECT_EQ(reader.down(), 1);
}

// A controller that stops reporting with a contact down (stalled, or lost its device) leaves
// nothing down: 200 ms after the last report every contact is lifted, once.
TEST_F(Service, SilenceWithAContactDownLiftsItAfter200Ms)
{
    EXPECT_EQ(service.msUntilSilentLift(0), -1);  // nothing down: nothing to wait for
    for (uint64_t t = 1000; t <= 1300; t += 10) Handle(OutputEvent(Report({7, 0, 400, 500}, {7, 1, 9, 9})), t);
    EXPECT_EQ(reader.down(), 2);
    struct Probe {
        uint64_t at;
        int msLeft;
        int down;
    };
    for (const Probe& p : {Probe{1301, 199, 2}, Probe{1450, 50, 2}, Probe{1499, 1, 2}, Probe{1500, 0, 0}}) {
        SCOPED_TRACE("at " + std::to_string(p.at));
        EXPECT_EQ(service.msUntilSilentLift(p.at), p.msLeft);
        service.liftIfSilent(p.at);
        reader.apply(sink.take());
        EXPECT_EQ(reader.down(), p.down);
    }
    EXPECT_EQ(reader.touch, 0);
    EXPECT_EQ(service.msUntilSilentLift(5000), -1);
    service.liftIfSilent(5000);
    EXPECT_TRUE(sink.take().empty());
    EXPECT_EQ(service.counters().liftsOnSilence, 1u);
    EXPECT_EQ(said.size(), 1u);
    // Malformed reports are no sign of life; a lift reported in time leaves nothing to lift.
    Handle(OutputEvent(Report({7, 0, 1, 1}, kUp1)), 6000);
    Handle(OutputEvent(std::vector<uint8_t>(64, 0x40)), 6150);
    EXPECT_EQ(service.msUntilSilentLift(6150), 50);
    Handle(OutputEvent(Report({0, 0, 1, 1}, kUp1)), 6190);
    EXPECT_EQ(service.msUntilSilentLift(7000), -1);
    EXPECT_EQ(service.counters().liftsOnSilence, 1u);
}

TEST(VtouchScreen, ResolutionIsTheAxisUnitsPerMillimetre)
{
    // 65535 units over the width or height, rounded to whole units per millimetre.
    const struct {
        int mm, resolution;
    } cases[] = {{527, 124}, {296, 221}, {1, 65535}, {65535, 1}, {131070, 1}, {0, 1}, {-5, 1}};
    for (const auto& c : cases) EXPECT_EQ(axisResolution(c.mm), c.resolution) << c.mm << " mm";
}

TEST(VtouchScreen, SizeOptionIsWidthByHeightInMillimetres)
{
    const struct {
        const char* text;
        bool ok;
        int width, height;
    } cases[] = {
        {"527x296", true, 527, 296}, {"1x1", true, 1, 1}, {"10000x10000", true, 10000, 10000},
        {"10001x5", false, 0, 0},   {"0x296", false, 0, 0}, {"527X296", false, 0, 0},
        {"527x", false, 0, 0},      {"x296", false, 0, 0},  {"527x296mm", false, 0, 0},
        {"-527x296", false, 0, 0},  {"", false, 0, 0},      {"527 x 296", false, 0, 0},
    };
    for (const auto& c : cases) {
        int w = -1, h = -1;
        EXPECT_EQ(parseScreenSize(c.text, &w, &h), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(w, c.width) << c.text;
            EXPECT_EQ(h, c.height) << c.text;
        } else {
            EXPECT_EQ(w, -1) << c.text;
        }
    }
}

TEST(VtouchSeat, ActiveSessionIsTheActiveLineOfTheSeatFile)
{
    EXPECT_EQ(activeSessionOf("# This is private data.\nIS_SEAT0=1\nACTIVE=c2\nACTIVE_UID=1000\nSESSIONS=c1 c2\n"),
              "c2");
    EXPECT_EQ(activeSessionOf("IS_SEAT0=1\nSESSIONS=c1\n"), "");
    EXPECT_EQ(activeSessionOf("INACTIVE=c9\nACTIVE=3\n"), "3");
    EXPECT_EQ(activeSessionOf(""), "");
}

namespace {
// Writes the seat file the way logind does: a new file renamed over the old one.
void writeSeatFile(const qr7test::TempDir& dir, const std::string& text)
{
    const std::string temp = dir.file(".#seat0XXXX");
    std::FILE* f = std::fopen(temp.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ASSERT_EQ(std::rename(temp.c_str(), dir.file("seat0").c_str()), 0);
}
} // namespace

TEST(VtouchSeat, WatchSeesTheActiveSessionChange)
{
    qr7test::TempDir dir;
    writeSeatFile(dir, "IS_SEAT0=1\nACTIVE=c1\n");
    SeatWatch watch;
    int error = 0;
    ASSERT_TRUE(watch.open(dir.file("seat0"), &error)) << error;
    ASSERT_GE(watch.fd(), 0);
    EXPECT_EQ(watch.activeSession(), "c1");
    EXPECT_FALSE(watch.drain());

    writeSeatFile(dir, "IS_SEAT0=1\nACTIVE=c4\n");
    EXPECT_TRUE(watch.drain());
    EXPECT_EQ(watch.activeSession(), "c4");
    // Other seats' files are not ours.
    std::FILE* other = std::fopen(dir.file("seat1").c_str(), "w");
    ASSERT_NE(other, nullptr);
    std::fclose(other);
    EXPECT_FALSE(watch.drain());
    // No session in the foreground, then none at all.
    writeSeatFile(dir, "IS_SEAT0=1\n");
    EXPECT_TRUE(watch.drain());
    EXPECT_EQ(watch.activeSession(), "");
    ASSERT_EQ(std::remove(dir.file("seat0").c_str()), 0);
    EXPECT_TRUE(watch.drain());
    EXPECT_EQ(watch.activeSession(), "");

    SeatWatch none;
    EXPECT_FALSE(none.open(dir.file("no-such-folder/seat0"), &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(none.fd(), -1);
    EXPECT_FALSE(none.drain());
}

namespace {
// A datagram socket standing in for the service manager's notify socket.
class NotifyListener {
public:
    explicit NotifyListener(const std::string& name)
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a;
        std::memset(&a, 0, sizeof a);
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, name.data(), name.size());
        if (name[0] == '@') a.sun_path[0] = '\0';
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a),
                        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0;
        ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
    }
    ~NotifyListener()
    {
        ::unsetenv("NOTIFY_SOCKET");
        ::close(fd_);
    }
    bool bound() const { return bound_; }
    std::string take()
    {
        char buffer[512];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};
} // namespace

TEST(VtouchNotify, ReadinessReachesTheNotifySocket)
{
    qr7test::TempDir dir;
    const std::string abstractName = "@qr7-vtouch-test-" + std::to_string(getpid());
    for (const std::string& name : {dir.file("notify"), abstractName}) {
        SCOPED_TRACE(name);
        NotifyListener listener(name);
        ASSERT_TRUE(listener.bound());
        int error = 0;
        EXPECT_TRUE(notifyServiceManager("READY=1\nSTATUS=both devices made", &error)) << error;
        EXPECT_EQ(listener.take(), "READY=1\nSTATUS=both devices made");
    }
    // Not started by a service manager: nothing to tell, no failure.
    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_TRUE(notifyServiceManager("READY=1"));
    // A name that is neither a path nor abstract, and a socket nobody listens on.
    ::setenv("NOTIFY_SOCKET", "relative/notify", 1);
    int error = 0;
    EXPECT_FALSE(notifyServiceManager("READY=1", &error));
    EXPECT_EQ(error, EINVAL);
    ::setenv("NOTIFY_SOCKET", dir.file("nobody").c_str(), 1);
    EXPECT_FALSE(notifyServiceManager("READY=1", &error));
    EXPECT_EQ(error, ENOENT);
    ::unsetenv("NOTIFY_SOCKET");
}
