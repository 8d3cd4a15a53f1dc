// Recording the report stream to "../Log/QR7_64.LOG" and playing it back through the report loop
// on virtual time.
#include "ShellFakes.h"
#include "TempDir.h"

#include "stream/Logging.h"
#include "stream/ReportLoop.h"

#include <qr7platform/clock.h>
#include <qr7platform/log.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace shelltest;
namespace fs = std::filesystem;

namespace {

// Relative to the working directory, which SetUp makes "run", so it names the same file that
// LogFile reads.
const char* const kLogPath = "../Log/QR7_64.LOG";

// The value is made unsigned before shifting, so negative numbers give their two's complement
// bytes: -1 becomes FF FF FF FF, and 1000 (0x3E8) becomes E8 03 00 00.
Bytes Le32(int32_t v)
{
    const uint32_t u = uint32_t(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

// Builds the expected file layout: a 12-byte header of three little-endian numbers, then the data.
// The data length is not checked against count * size, which lets the playback cases build records
// that disagree with themselves. A 64-byte report makes a record of 76 bytes.
Bytes RecordBytes(int32_t timeStamp, int32_t count, int32_t size, const Bytes& data)
{
    Bytes r = Le32(timeStamp);
    for (uint8_t b : Le32(count)) r.push_back(b);
    for (uint8_t b : Le32(size)) r.push_back(b);
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Of the two words only the second reaches the handler as a value: FrameBytes(1, 10) is dispatched
// as type 1 with the single value 10.
Bytes FrameBytes(int type, uint16_t value)
{
    Fragment f;
    f.type = type;
    f.words = {1, value};
    return f.bytes();
}

// A one-fragment type 1 frame whose single value tells the reports apart.
Fragment Frag1(int n)
{
    Fragment f;
    f.type = 1;
    // The sequence field is one byte on the wire, so it wraps from 255 to 0.
    f.sequence = n & 0xFF;
    // The modulus keeps the number within a 16-bit word, whose largest value is 65535.
    f.words = {1, uint16_t(n % 60000)};
    return f;
}

// Runs every test in "<fresh temp dir>/run", so the recording lands in "<temp dir>/Log".
class RecorderTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path().empty());
        // Must be read before the directory changes, since TearDown returns to it.
        previousDir = fs::current_path();
        // Only "run" is created. "Log" is left out so that the tests can see whether recording
        // creates it and playback does not.
        fs::create_directory(tmp.file("run"));
        fs::current_path(tmp.file("run"));
        // The lambda keeps a pointer to this fixture, so it must not stay installed after the
        // fixture is gone.
        previousSink = qr7::setLogSink([this](const std::string& m) { logged.push_back(m); });
    }
    // Both the log sink and the working directory belong to the whole process, so leaving either
    // in place would carry over into the next test.
    void TearDown() override
    {
        qr7::setLogSink(previousSink);
        fs::current_path(previousDir);
    }

    Bytes LogFile() const
    {
        std::ifstream in(tmp.file("Log/QR7_64.LOG"), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The recording's full path: the temporary folder as the working directory names it (links
    // resolved), in the system's own separators.
    std::string FullLogPath() const { return (fs::canonical(tmp.path()) / "Log" / "QR7_64.LOG").string(); }
    void WriteLogFile(const Bytes& content) const
    {
        fs::create_directories(tmp.file("Log"));
        std::ofstream out(tmp.file("Log/QR7_64.LOG"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    }
    // Ticks every 10 ms of virtual time until playback has ended; bounded.
    void PlayToTheEnd(int maxRuns = 10000)
    {
        for (int i = 0; i < maxRuns && recorder.playing(); ++i) {
            loop.RunReportLoop();
            clock.advance(10);
        }
        ASSERT_FALSE(recorder.playing()) << "playback did not end";
    }

    qr7test::TempDir tmp;
    fs::path previousDir;
    qr7::LogSink previousSink;
    std::vector<std::string> logged;

    // Members are constructed in the order declared, so the clock and the fakes must stay above
    // recorder and loop, which are built from them.
    qr7::VirtualClock clock;
    FakeQueue queue;
    NotingHandler handler;
    FakeBoard board;
    NotingFrontEnd frontEnd;
    Logging recorder{clock};
    ReportLoop loop{queue, board, handler, recorder, frontEnd};
};

class shell_Recorder : public RecorderTest {};

TEST_F(shell_Recorder, ThreeReportsRecordedThenPlayedAtTheirTimeStamps)
{
    const Bytes a = FrameBytes(1, 10), b = FrameBytes(2, 20), c = FrameBytes(1, 30);
    loop.OnRecord();
    EXPECT_TRUE(fs::is_directory(tmp.file("Log"))) << "missing log folder is created";
    queue.Push(EntryOf(a));
    loop.RunReportLoop();
    clock.advance(40);
    queue.Push(EntryOf(b));
    loop.RunReportLoop();
    clock.advance(55);
    queue.Push(EntryOf(c));
    loop.RunReportLoop();
    EXPECT_EQ(frontEnd.selected, LoggingItem::Record);
    EXPECT_EQ(frontEnd.records, 3);
    loop.OnStop();
    EXPECT_EQ(frontEnd.selected, LoggingItem::Stop);

    // Stamps are milliseconds since OnRecord: 0, then 40, then 40 + 55 = 95.
    EXPECT_EQ(LogFile(), Concat({RecordBytes(0, 64, 1, a), RecordBytes(40, 64, 1, b), RecordBytes(95, 64, 1, c)}));
    const std::vector<Dispatch> live = handler.dispatches;
    const std::vector<BoardValues> liveBoard = board.sent;
    ASSERT_EQ(live.size(), 3u);

    // A long pause before playback shows that the waits are counted from OnPlay and not from the
    // time of recording.
    clock.advance(5000);
    handler.dispatches.clear();
    // GetCommand numbers its calls, so without this reset the replayed board values would continue
    // from 4 and differ from the live ones.
    handler.commandCalls = 0;
    board.sent.clear();
    queue.taken = 0;
    queue.Push(FrameBytes(3, 99)); // the board keeps sending; playback does not read it
    loop.OnPlay();
    ASSERT_TRUE(recorder.playing());

    struct Tick {
        uint32_t advance;
        size_t played;
    };
    // The steps add up to 0, 39, 40 and 94 ms after OnPlay. The record stamped 40 must wait at 39
    // and play at 40, and the one stamped 95 must still wait at 94.
    const Tick ticks[] = {{0, 1}, {39, 1}, {1, 2}, {54, 2}};
    for (const Tick& t : ticks) {
        clock.advance(t.advance);
        loop.RunReportLoop();
        EXPECT_EQ(handler.dispatches.size(), t.played) << "at +" << t.advance;
        EXPECT_EQ(frontEnd.selected, LoggingItem::Play);
        EXPECT_EQ(queue.taken, 0) << "live queue untouched while playing";
    }
    clock.advance(1);
    loop.RunReportLoop();
    // The third record played; end of file closes the recording and the next step ends playback.
    EXPECT_FALSE(recorder.playing());
    EXPECT_EQ(frontEnd.selected, LoggingItem::Stop);
    // The loop ran five times during playback but only three of those runs played a record, so
    // ShowPlay goes with records and not with ticks.
    EXPECT_EQ(frontEnd.plays, 3);
    ASSERT_EQ(handler.dispatches.size(), 4u); // then the live report waiting in the queue
    // The fourth dispatch is the live type 3 report, so only the first three are compared with the
    // recording.
    EXPECT_EQ(std::vector<Dispatch>(handler.dispatches.begin(), handler.dispatches.begin() + 3), live);
    EXPECT_EQ(std::vector<BoardValues>(board.sent.begin(), board.sent.begin() + 3), liveBoard);
    EXPECT_EQ(handler.dispatches[3].type, 3);
}

TEST_F(shell_Recorder, EmptyMarkerIsRecordedAs12BytesAndPlaysAsNoReport)
{
    const Bytes a = FrameBytes(1, 10);
    loop.OnRecord();
    queue.Push(EmptyMarker());
    queue.Push(EntryOf(a));
    loop.RunReportLoop();
    loop.OnStop();
    // The marker leaves a bare header with count 0, and the next record follows directly. Both
    // carry stamp 0 because one loop run took both entries without the clock moving.
    EXPECT_EQ(LogFile(), Concat({RecordBytes(0, 0, 1, {}), RecordBytes(0, 64, 1, a)}));

    handler.dispatches.clear();
    board.sent.clear();
    loop.OnPlay();
    PlayToTheEnd();
    ASSERT_EQ(handler.dispatches.size(), 1u);
    EXPECT_EQ(handler.dispatches[0].values, std::vector<float>{10.0f});
    // The marker sends no board values either, so only the real frame adds an entry.
    EXPECT_EQ(board.sent.size(), 1u);
}

TEST_F(shell_Recorder, MultiFragmentStreamPlaysBackWithTheSameDispatches)
{
    // 40 frames of 60 words (three fragments each), markers and bursts beyond 100 entries
    // per tick, on an uneven clock.
    loop.OnRecord();
    // Starting at 250 makes the one-byte sequence wrap early: the first six fragments carry 250 to
    // 255 and the seventh carries 0.
    int sequence = 250;
    for (int frame = 0; frame < 40; ++frame) {
        // Runs through types 1 to 9 in turn, so every handler method takes part.
        const int type = 1 + frame % 9;
        std::vector<uint16_t> words(60);
        words[0] = uint16_t(frame + 1);
        for (int i = 1; i < 60; ++i) words[i] = uint16_t(frame * 100 + i * 7);
        for (int part = 0; part < 3; ++part) {
            Fragment f;
            f.type = type;
            f.selector = frame % 3;
            f.p[0] = frame;
            f.p[3] = 200 + frame;
            f.sequence = (sequence++) & 0xFF;
            // Counts words, not bytes: the three parts start at 0, 20 and 40.
            f.offset = part * 20;
            // Set on the first two parts and clear on the last, which completes the frame.
            f.more = part < 2 ? 1 : 0;
            f.words.assign(words.begin() + part * 20, words.begin() + part * 20 + 20);
            queue.Push(f);
        }
        // Markers follow frames 0, 7, 14, 21 and 28 within the first burst, which makes it 35 * 3
        // + 5 = 110 entries.
        if (frame % 7 == 0) queue.Push(EmptyMarker());
        // The first 35 frames (over 100 entries) wait for one burst.
        if (frame % 5 == 4 && frame >= 34) {
            loop.RunReportLoop();
            clock.advance(7);
            loop.RunReportLoop();
            loop.RunReportLoop();
            // Gives uneven gaps: 3 + 442 % 50 = 45 ms after frame 34 and 3 + 507 % 50 = 10 ms
            // after frame 39.
            clock.advance(uint32_t(3 + frame * 13 % 50));
        }
    }
    // Takes whatever is still queued before the recording stops. The bound keeps a queue that
    // never empties from hanging the test.
    for (int i = 0; i < 5 && !queue.entries.empty(); ++i) loop.RunReportLoop();
    loop.OnStop();
    const std::vector<Dispatch> live = handler.dispatches;
    const std::vector<BoardValues> liveBoard = board.sent;
    // One dispatch for each three-fragment frame; the markers add none.
    ASSERT_EQ(live.size(), 40u);

    handler.dispatches.clear();
    handler.commandCalls = 0;
    board.sent.clear();
    loop.OnPlay();
    PlayToTheEnd();
    EXPECT_EQ(handler.dispatches, live);
    EXPECT_EQ(board.sent, liveBoard);
}

struct PlaybackFileCase {
    const char* name;
    Bytes file;
    size_t played; // frames dispatched before playback ends
};
// Shows the case name in test output instead of the file's raw bytes.
void PrintTo(const PlaybackFileCase& c, std::ostream* os) { *os << c.name; }

// Bad records differ in what they stop. A count of 300, data over 256 bytes or a negative size
// ends playback there, so r3 is not reached and one frame plays. A negative count only means no
// data: the next header follows directly, r3 plays and the total is 2. With two-byte units, 32 * 2
// gives the usual 64 bytes.
std::vector<PlaybackFileCase> PlaybackFileCases()
{
    const Bytes r1 = RecordBytes(0, 64, 1, FrameBytes(1, 1));
    const Bytes r2 = RecordBytes(10, 64, 1, FrameBytes(1, 2));
    // Of its 76 bytes, one case keeps 40, which ends 28 bytes into the data, and another keeps 5,
    // which ends inside the header. Neither partial record may be dispatched.
    const Bytes r3 = RecordBytes(20, 64, 1, FrameBytes(1, 3));
    Bytes big(300, 0x01);
    return {
        {"empty_file", {}, 0},
        {"three_records", Concat({r1, r2, r3}), 3},
        {"last_record_cut_in_data", Concat({r1, r2, Bytes(r3.begin(), r3.begin() + 40)}), 2},
        {"last_record_cut_in_header", Concat({r1, r2, Bytes(r3.begin(), r3.begin() + 5)}), 2},
        {"count_300_ends_playback", Concat({r1, RecordBytes(5, 300, 1, big), r3}), 1},
        // 200 units of 2 bytes do not fit the 256-byte playback buffer.
        {"data_beyond_playback_buffer", Concat({r1, RecordBytes(5, 200, 2, Bytes(400, 1)), r3}), 1},
        {"negative_size_rejected", Concat({r1, RecordBytes(5, 10, -1, {}), r3}), 1},
        {"negative_count_carries_no_report", Concat({r1, RecordBytes(5, -4, 1, {}), r3}), 2},
        {"two_byte_units_play", Concat({RecordBytes(0, 32, 2, FrameBytes(2, 7)), r2}), 2},
    };
}

// Joins the fixture with GoogleTest's parameter interface, so each file case runs with its own
// temporary directory, clock and loop.
class shell_PlaybackFile : public RecorderTest, public testing::WithParamInterface<PlaybackFileCase> {};

TEST_P(shell_PlaybackFile, PlaysEveryWholeRecordThenSelectsStop)
{
    WriteLogFile(GetParam().file);
    loop.OnPlay();
    PlayToTheEnd();
    EXPECT_EQ(handler.dispatches.size(), GetParam().played);
    EXPECT_EQ(frontEnd.selected, LoggingItem::Stop);
    EXPECT_FALSE(recorder.IsOpen());
    // A cut or malformed file ends playback quietly, without a log message.
    EXPECT_TRUE(logged.empty());
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, shell_PlaybackFile, testing::ValuesIn(PlaybackFileCases()),
                         [](const testing::TestParamInfo<PlaybackFileCase>& i) { return std::string(i.param.name); });

TEST_F(shell_Recorder, SizeLimitClosesAfterRecord13158AndPlaybackGives13157)
{
    loop.OnRecord();
    int pushed = 0;
    // Pushes 140 * 100 = 14000 reports, more than the 13158 that fit. The clock stands still, so
    // every record is stamped 0.
    for (int run = 0; run < 140; ++run) {
        for (int i = 0; i < 100; ++i, ++pushed) queue.Push(Frag1(pushed));
        loop.RunReportLoop();
    }
    // 13157 records take 999932 bytes and the next brings the file to 13158 * 76 = 1000008, so the
    // record that passes one million bytes is still written whole before the file closes.
    EXPECT_EQ(LogFile().size(), 1000008u);
    EXPECT_FALSE(recorder.recording()) << "recording goes off at the first report after the close";
    EXPECT_EQ(frontEnd.selected, LoggingItem::Record);
    EXPECT_EQ(handler.dispatches.size(), size_t(pushed)) << "live reports still processed";

    handler.dispatches.clear();
    loop.OnPlay();
    PlayToTheEnd();
    ASSERT_EQ(handler.dispatches.size(), 13157u);
    // Reports are numbered from 0, so the 13157th to be played carries 13156.
    EXPECT_EQ(handler.dispatches.back().values, std::vector<float>{float(13156 % 60000)});
}

TEST_F(shell_Recorder, RecordDuringPlaybackReplacesTheFile)
{
    // The second record is due only at 1000 ms, which leaves playback waiting in the middle of the
    // file when OnRecord comes.
    WriteLogFile(Concat({RecordBytes(0, 64, 1, FrameBytes(1, 1)), RecordBytes(1000, 64, 1, FrameBytes(1, 2))}));
    loop.OnPlay();
    loop.RunReportLoop();
    ASSERT_EQ(handler.dispatches.size(), 1u);

    loop.OnRecord();
    EXPECT_FALSE(recorder.playing());
    EXPECT_TRUE(recorder.recording());
    EXPECT_TRUE(LogFile().empty());
    const Bytes live = FrameBytes(2, 5);
    queue.Push(EntryOf(live));
    // Goes past the old record's 1000 ms. It must not appear, because OnRecord has left playback
    // and the loop reads the live queue again.
    clock.advance(2000);
    loop.RunReportLoop();
    EXPECT_EQ(queue.taken, 1);
    // Read while recording is still on, so a record must reach the file without waiting for
    // OnStop.
    EXPECT_EQ(LogFile(), RecordBytes(2000, 64, 1, live));
    // One frame from the playback and one from the live queue.
    EXPECT_EQ(handler.dispatches.size(), 2u);
}

TEST_F(shell_Recorder, RecordWhileRecordingStartsAnEmptyFile)
{
    loop.OnRecord();
    queue.Push(FrameBytes(1, 1));
    loop.RunReportLoop();
    // One record: 12 header bytes and 64 of data.
    ASSERT_EQ(LogFile().size(), 76u);
    clock.advance(300);
    loop.OnRecord();
    EXPECT_TRUE(LogFile().empty());
    queue.Push(FrameBytes(1, 2));
    loop.RunReportLoop();
    // The stamp is 0 although 300 ms have passed since the first OnRecord, so the second call
    // restarts the time as well as the file.
    EXPECT_EQ(LogFile(), RecordBytes(0, 64, 1, FrameBytes(1, 2)));
}

TEST_F(shell_Recorder, FileThatCannotBeCreatedIsLoggedAndRecordingEnds)
{
    std::ofstream(tmp.file("Log")) << "a file where the folder should be";
    loop.OnRecord();
    // The message names the file by its full path, wherever the program was started.
    EXPECT_EQ(logged, std::vector<std::string>{"can't create file '" + FullLogPath() + "'"});
    EXPECT_FALSE(recorder.IsOpen());
    queue.Push(FrameBytes(1, 1));
    loop.RunReportLoop();
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(frontEnd.selected, LoggingItem::Record);
    EXPECT_EQ(handler.dispatches.size(), 1u);
}

TEST_F(shell_Recorder, MissingFileIsLoggedAndPlaybackEnds)
{
    loop.OnPlay();
    EXPECT_EQ(logged, std::vector<std::string>{"can't open file '" + FullLogPath() + "'"});
    EXPECT_FALSE(fs::exists(tmp.file("Log"))) << "playback creates nothing";
    loop.RunReportLoop();
    EXPECT_FALSE(recorder.playing());
    EXPECT_EQ(frontEnd.selected, LoggingItem::Stop);
}

// The command line's --record FILE and --play FILE: the same recorder on another file.
TEST_F(shell_Recorder, RecordAndPlayTakeAnotherFileThanTheMenus)
{
    const std::string file = tmp.file("cases/case-17.log");
    loop.OnRecord(file);
    EXPECT_EQ(frontEnd.selected, LoggingItem::Record);
    queue.Push(EntryOf(FrameBytes(1, 1)));
    loop.RunReportLoop();
    clock.advance(30);
    queue.Push(EntryOf(FrameBytes(1, 2)));
    loop.RunReportLoop();
    loop.OnStop();
    EXPECT_FALSE(fs::exists(tmp.file("Log/QR7_64.LOG"))) << "the menu's file stays untouched";
    // Two 76-byte records, stamped 0 and 30 ms.
    std::ifstream in(file, std::ios::binary);
    const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes expected = RecordBytes(0, 64, 1, FrameBytes(1, 1));
    const Bytes second = RecordBytes(30, 64, 1, FrameBytes(1, 2));
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(written, expected);

    const std::size_t before = handler.dispatches.size();
    loop.OnPlay(file);
    EXPECT_EQ(frontEnd.selected, LoggingItem::Play);
    PlayToTheEnd();
    EXPECT_EQ(handler.dispatches.size(), before + 2);
    EXPECT_EQ(frontEnd.selected, LoggingItem::Stop);
}

TEST_F(shell_Recorder, TimeStampsRunOnAcrossMidnight)
{
    // Ten ms before midnight. After 25 ms the time of day is only 15, yet the stamp must be 25.
    clock.setTimeOfDay(Logging::kDayMs - 10);
    loop.OnRecord();
    clock.advance(25);
    queue.Push(FrameBytes(1, 1));
    loop.RunReportLoop();
    loop.OnStop();
    EXPECT_EQ(LogFile(), RecordBytes(25, 64, 1, FrameBytes(1, 1)));

    // Played back across midnight too: the record waits until 25 ms after "Play".
    clock.setTimeOfDay(Logging::kDayMs - 20);
    loop.OnPlay();
    clock.advance(24);
    loop.RunReportLoop();
    // This one dispatch is the live frame from the recording; at 24 ms the record is still
    // waiting.
    EXPECT_EQ(handler.dispatches.size(), 1u);
    clock.advance(1);
    loop.RunReportLoop();
    EXPECT_EQ(handler.dispatches.size(), 2u);
}

TEST_F(shell_Recorder, WallClockStepsMoveNoTimeStampAndNoWait)
{
    // The clock goes back an hour (end of daylight saving) during the recording, and forward
    // an hour and back again during playback: the intervals are those the tick measured.
    clock.setTimeOfDay(3 * 3600 * 1000);
    loop.OnRecord();
    clock.advance(10);
    queue.Push(FrameBytes(1, 1));
    loop.RunReportLoop();
    // Only the wall clock is moved here. The second stamp must be 10 + 20 = 30, from the two
    // advances alone.
    clock.setTimeOfDay(2 * 3600 * 1000 + 15);
    clock.advance(20);
    queue.Push(FrameBytes(2, 1));
    loop.RunReportLoop();
    loop.OnStop();
    EXPECT_EQ(LogFile(), Concat({RecordBytes(10, 64, 1, FrameBytes(1, 1)), RecordBytes(30, 64, 1, FrameBytes(2, 1))}));

    ASSERT_EQ(handler.dispatches.size(), 2u);  // the two recorded frames
    loop.OnPlay();
    clock.setTimeOfDay(5 * 3600 * 1000);
    clock.advance(10);
    loop.RunReportLoop();
    EXPECT_EQ(handler.dispatches.size(), 3u);
    clock.setTimeOfDay(3600 * 1000);
    // 10 + 19 = 29 ms since OnPlay, one short of the second record's stamp; the final step of 1 ms
    // makes it due.
    clock.advance(19);
    loop.RunReportLoop();
    EXPECT_EQ(handler.dispatches.size(), 3u);
    clock.advance(1);
    loop.RunReportLoop();
    EXPECT_EQ(handler.dispatches.size(), 4u);
}

TEST(shell_LoggingClock, ElapsedWrapsOnlyPastMidnight)
{
    struct Case {
        int32_t now, start, elapsed;
    };
    // When now is less than start, a full day is added: 100 - (kDayMs - 100) + kDayMs = 200. Equal
    // times give 0 and not a whole day, so results run from 0 to kDayMs - 1.
    const Case cases[] = {
        {500, 100, 400},
        {100, Logging::kDayMs - 100, 200},
        {0, 0, 0},
        {Logging::kDayMs - 1, 0, Logging::kDayMs - 1},
        {0, 1, Logging::kDayMs - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Logging::Elapsed(c.now, c.start), c.elapsed) << c.now << " - " << c.start;
    }
}

TEST(shell_LoggingWrite, ShortWriteClosesTheFileAndRecordingEndsAtTheNextRecord)
{
    qr7::VirtualClock clock;
    Logging recorder(clock);
    // On Linux this device opens normally but fails writes as if the disk were full, which gives a
    // write error without filling a disk.
    ASSERT_TRUE(recorder.StartRecording("/dev/full"));
    // Set by hand because no ReportLoop takes part in this test.
    recorder.setRecording(true);
    const unsigned char data[64] = {1};
    recorder.WriteRecord(64, 1, data);
    EXPECT_FALSE(recorder.IsOpen());
    EXPECT_TRUE(recorder.recording());
    // Recording ends in two steps: the failed write closes the file, and the next record finds it
    // closed and clears the flag. The size limit ends a recording the same way.
    recorder.WriteRecord(64, 1, data);
    EXPECT_FALSE(recorder.recording());
}

TEST_F(shell_Recorder, UnitSizeOtherThanTwoIsWrittenAsOneWithMatchingData)
{
    ASSERT_TRUE(recorder.StartRecording(kLogPath));
    const unsigned char data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    recorder.WriteRecord(4, 3, data);
    recorder.StopRecorder();
    // Four units of size 3 are stored as count 4, size 1 and the first four bytes. Count times
    // size then matches the data that follows, so a reader finds the next header in the right
    // place.
    EXPECT_EQ(LogFile(), RecordBytes(0, 4, 1, {1, 2, 3, 4}));
}

} // namespace
