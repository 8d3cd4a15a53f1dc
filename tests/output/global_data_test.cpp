// The global data: mode bits, the mode-word exchange through "myTouchMemory", and the start-up
// check with its messages and launch.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qr7platform/shared_memory.h>

#include "global/Global_Data.h"
#include "wire/TouchWire.h"

namespace {

// A value that no test publishes as a mode word, so finding it again shows that the block was left
// alone, which a zero could not show.
constexpr uint32_t kUntouched = 0xA5A5A5A5u;

class output_GlobalDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        global.setNotifier([this](const std::string& text, const std::string& caption) {
            notes.push_back(caption + "|" + text);
        });
        global.setLauncher([this](const std::string& command, const std::vector<std::string>& args) {
            launched.push_back(command);
            launchedArgs.push_back(args);
        });
        block = qr7::SharedMemory::open("myTouchMemory", 100);
        ASSERT_NE(block, nullptr);
        setBlockWord(kUntouched);
    }
    void TearDown() override
    {
        global.setNotifier(nullptr);
        global.setLauncher(nullptr);
    }
    uint32_t blockWord() const { return qr7out::getLe32(static_cast<const uint8_t*>(block->data())); }
    void setBlockWord(uint32_t v) { qr7out::putLe32(static_cast<uint8_t*>(block->data()), v); }

    Global_Data global;  // the test's own; it shares "myTouchMemory" of the test's namespace
    std::unique_ptr<qr7::SharedMemory> block;
    std::vector<std::string> notes;
    std::vector<std::string> launched;
    std::vector<std::vector<std::string>> launchedArgs;
};

TEST_F(output_GlobalDataTest, StartsInVirtualDeviceModeWithEveryFlagClear)
{
    EXPECT_EQ(global.mode(), 1);
    EXPECT_FALSE(global.optionsLinkActive());
    EXPECT_FALSE(global.outputSuspended());
    EXPECT_FALSE(global.calibrated());
    EXPECT_FALSE(global.boardConnected());
    EXPECT_TRUE(global.modernWindows());
    EXPECT_EQ(global.orientation(), 0);
    EXPECT_EQ(blockWord(), kUntouched);  // creation writes nothing
    // Constructed while the block already holds the marker, so a write by this constructor would
    // show in the next blockWord().
    const Global_Data second;              // not even when the block is already there
    EXPECT_EQ(second.mode(), 1);
    EXPECT_EQ(blockWord(), kUntouched);
}

TEST_F(output_GlobalDataTest, ModeBits)
{
    // Each row starts from its own word, applies one operation and names the result. For example
    // 0x1DB without 0x0C0 is 0x11B.
    struct Case {
        const char* what;
        int32_t before;
        int op;  // 0 set, 1 clear
        int32_t mask;
        int32_t after;
    };
    // Masks of zero or below must be ignored. Applied as plain bits, -1 would set the whole word,
    // and clearing -8 would turn 0x00B into 0x003.
    const Case cases[] = {
        {"set adds", 0x001, 0, 0x050, 0x051},
        {"set keeps", 0x011, 0, 0x010, 0x011},
        {"clear removes", 0x1DB, 1, 0x0C0, 0x11B},
        {"clear of a clear bit", 0x002, 1, 0x001, 0x002},
        {"zero mask sets nothing", 0x002, 0, 0, 0x002},
        {"negative mask sets nothing", 0x002, 0, -1, 0x002},
        {"negative mask clears nothing", 0x00B, 1, -8, 0x00B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        global.setMode(c.before);
        if (c.op == 0) global.setModeBits(c.mask);
        else global.clearModeBits(c.mask);
        EXPECT_EQ(global.mode(), c.after);
    }

    global.setMode(Global_Data::Win7Touch | Global_Data::DisableDragWin7);
    EXPECT_EQ(global.testModeBits(Global_Data::DisableDragWin7), 1);
    // One bit in common is enough for 1; the mask need not be contained in the mode. A mask of
    // zero or below gives -1, which callers must not read as true.
    EXPECT_EQ(global.testModeBits(Global_Data::Mouse | Global_Data::Win7Touch), 1);
    EXPECT_EQ(global.testModeBits(Global_Data::Disable2ndWin7), 0);
    EXPECT_EQ(global.testModeBits(0), -1);
    EXPECT_EQ(global.testModeBits(-5), -1);
}

TEST_F(output_GlobalDataTest, PublishModeWritesOnlyAPositiveWord)
{
    struct Case {
        int32_t mode;
        uint32_t block;
        int32_t modeAfter;
    };
    // Zero and negative words leave the marker in place, and a mode set to -4 reads 0 after the
    // call.
    const Case cases[] = {
        {0x089, 0x089, 0x089},
        {0x001, 0x001, 0x001},
        {0, kUntouched, 0},
        {-4, kUntouched, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Restores the marker for each row, otherwise the word published by the row before could
        // pass for this row's result.
        setBlockWord(kUntouched);
        global.setMode(c.mode);
        global.publishMode();
        EXPECT_EQ(blockWord(), c.block);
        EXPECT_EQ(global.mode(), c.modeAfter);
    }
    // Little-endian on every host.
    global.setMode(0x0102);
    // The two low bytes differ, so a swapped order would show.
    global.publishMode();
    const auto* bytes = static_cast<const uint8_t*>(block->data());
    EXPECT_EQ(bytes[0], 0x02);
    EXPECT_EQ(bytes[1], 0x01);
}

TEST_F(output_GlobalDataTest, RefreshModeFollowsTheOptionsProgramUntilItEndsTheLink)
{
    // The link flag decides whose word counts, and 0x100 is the signal that ends the link. With
    // the link on, 0x10B is taken from the block, its 0x100 is removed, and 0x00B remains with the
    // link off. With the link off, a local 0x103 becomes 0x003 and the block's 0x001 is ignored.
    struct Case {
        const char* what;
        bool linkActive;
        int32_t local;
        uint32_t block;
        int32_t modeAfter;
        bool linkAfter;
    };
    const Case cases[] = {
        {"active link takes the block's word", true, 0x001, 0x00A, 0x00A, true},
        {"0x100 ends the link, other bits stay", true, 0x001, 0x10B, 0x00B, false},
        {"inactive link ignores the block", false, 0x002, 0x001, 0x002, false},
        {"a local 0x100 is cleared too", false, 0x103, 0x001, 0x003, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        global.setOptionsLinkActive(c.linkActive);
        global.setMode(c.local);
        setBlockWord(c.block);
        global.refreshMode();
        EXPECT_EQ(global.mode(), c.modeAfter);
        EXPECT_EQ(global.optionsLinkActive(), c.linkAfter);
        EXPECT_EQ(blockWord(), c.block);  // refreshing never writes the block
    }
    // Once ended, later words in the block are no longer taken.
    setBlockWord(0x001);
    // Builds on the table's last row, which leaves the link off and the mode at 0x003. A row added
    // after it would change what is expected here.
    global.refreshMode();
    EXPECT_EQ(global.mode(), 0x003);
}

struct StartupCase {
    const char* name;
    int arg;
    bool board;
    bool calibrated;
    int32_t mode;
    // The complete list of messages in order; empty means that none may appear.
    std::vector<std::string> notes;
    bool launches;
    uint32_t block;  // the word the block holds afterwards
    int32_t modeAfter;
    bool linkAfter;
};

class output_StartupCheck : public output_GlobalDataTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(output_StartupCheck, MessagesLaunchAndBlock)
{
    const StartupCase& c = GetParam();
    global.setBoardConnected(c.board);
    global.setCalibrated(c.calibrated);
    global.setMode(c.mode);
    // Suspended beforehand, so the check below can tell whether startupCheck lifted the suspension
    // or left it.
    global.setOutputSuspended(true);
    global.startupCheck(c.arg);

    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(launched, c.launches ? std::vector<std::string>{"Tunexa_Core.exe"}
                                   : std::vector<std::string>{});
    EXPECT_EQ(blockWord(), c.block);
    EXPECT_EQ(global.mode(), c.modeAfter);
    EXPECT_EQ(global.optionsLinkActive(), c.linkAfter);
    // Only the arguments that do not check anything end a suspension.
    EXPECT_EQ(global.outputSuspended(), c.arg == 1 || c.arg == 2);
    EXPECT_EQ(global.boardConnected(), c.board);
    EXPECT_EQ(global.calibrated(), c.calibrated);
}

// kStartup copies these strings during its own initialisation, which runs in order of definition
// within a file, so they must stay above it.
const std::string kConnect = "Message|Please connect USB lead to controller.";
const std::string kCalibrate = "Message|The system doesnt appear to be calibrated.";

// The board is checked before the calibration: with both missing, only the connect message
// appears. Argument 2 adds 0x080 before publishing, so 0x002 becomes 0x082 in both the mode and
// the block. A zero mode still launches and turns the link on, but publishing skips it, so the
// block keeps the marker.
const StartupCase kStartup[] = {
    {"DisconnectOnlyResumesOutput", 0, true, true, 0x002, {}, false, kUntouched, 0x002, false},
    {"UnknownArgumentOnlyResumesOutput", 3, false, false, 0x002, {}, false, kUntouched, 0x002, false},
    {"NoBoardShowsOnlyTheConnectMessage", 1, false, false, 0x002, {kConnect}, false, kUntouched, 0x002, false},
    {"NoBoardFromTheOptionsButton", 2, false, true, 0x002, {kConnect}, false, kUntouched, 0x002, false},
    {"NotCalibrated", 1, true, false, 0x002, {kCalibrate}, false, kUntouched, 0x002, false},
    {"CalibratedLaunchesWithTheModeWord", 1, true, true, 0x00A, {}, true, 0x00A, 0x00A, true},
    {"OptionsButtonMarksTheWord", 2, true, true, 0x002, {}, true, 0x082, 0x082, true},
    {"ModeZeroAtLaunchWritesNothing", 1, true, true, 0, {}, true, kUntouched, 0, true},
};

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Output, output_StartupCheck, ::testing::ValuesIn(kStartup),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(output_GlobalDataTest, LaunchHandsTheBareNameAndItsArgumentsToTheLauncher)
{
    global.launch("Relaunchor.exe", {"--", "--board", "sim"});
    global.launch("Tunexa_Core.exe");
    EXPECT_EQ(launched, (std::vector<std::string>{"Relaunchor.exe", "Tunexa_Core.exe"}));
    EXPECT_EQ(launchedArgs, (std::vector<std::vector<std::string>>{{"--", "--board", "sim"}, {}}));
}

} // namespace
