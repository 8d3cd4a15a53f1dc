// Files by UTF-8 name and the whole-file replacement: cut short at any point (a crash, a power
// cut: the process is ended at that system call), the target is always either the old file or
// the new one, whole; a replacement keeps the file's permissions and leaves no temporary file;
// one that fails leaves the target as it was.
#include "platform_test_util.h"
#include "SyscallTrap.h"

#include <qr7platform/file.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

using qr7test::CutAt;

std::vector<std::string> names(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Bytes of a recognisable size and content, so a truncated or mixed file shows.
std::string bytesOf(char c, std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(c + i % 23);
    return s;
}

struct CutCase {
    const char* label;
    CutAt at;
    bool newWhole;  // the target holds the new bytes (else the old ones)
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.label; }

const CutCase kCuts[] = {
    {"BeforeTheTemporaryFileIsOnTheDisk", CutAt::FileFlush, false},
    {"AfterTheTemporaryFileIsWrittenBeforeTheRename", CutAt::Rename, false},
    {"AfterTheRenameBeforeTheFolderIsSynced", CutAt::FolderOpen, true},
};

class CutShort : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShort, LeavesTheOldOrTheNewFileWhole)
{
    if (qr7test::kAuditArch == 0) GTEST_SKIP() << "no system call trap on this architecture";
    qr7test::ScratchDir dir;
    const std::string target = dir.file("QR7-64W.INI");
    const std::string before = bytesOf('a', 5000);
    const std::string after = bytesOf('A', 3100);
    {
        std::string error;
        ASSERT_TRUE(qr7::replaceFile(target, before, &error)) << error;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (!qr7test::cutShortAt(GetParam().at)) _exit(3);
        qr7::replaceFile(target, after);
        _exit(0);  // the trap never fired
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the process was not cut short (exit status " << WEXITSTATUS(status) << ")";
    EXPECT_EQ(WTERMSIG(status), SIGSYS);
    EXPECT_EQ(qr7test::readFile(target), GetParam().newWhole ? after : before);
    // What the crash left beside it is at most the temporary file; the next replacement works.
    EXPECT_LE(names(dir.path()).size(), 2u) << ::testing::PrintToString(names(dir.path()));
    std::string error;
    ASSERT_TRUE(qr7::replaceFile(target, after, &error)) << error;
    EXPECT_EQ(qr7test::readFile(target), after);
}

INSTANTIATE_TEST_SUITE_P(Points, CutShort, ::testing::ValuesIn(kCuts),
                         [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.label); });

TEST(File, ReplacementKeepsThePermissionsAndLeavesOnlyTheFile)
{
    qr7test::ScratchDir dir;
    const std::string target = dir.file("QR7-64W.INI");
    const mode_t oldMask = umask(022);
    std::string error;
    ASSERT_TRUE(qr7::replaceFile(target, "EdgeGain=20\n", &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "a new file: the default permissions";
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(qr7::replaceFile(target, "EdgeGain=30\n", &error)) << error;
    umask(oldMask);
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "an existing file keeps its own";
    EXPECT_EQ(qr7test::readFile(target), "EdgeGain=30\n");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"QR7-64W.INI"});
}

// A replacement that fails says why, and leaves what was there and nothing else.
TEST(File, FailedReplacementLeavesTheTargetAndNoTemporaryFile)
{
    qr7test::ScratchDir dir;
    struct Case {
        const char* label;
        std::string target;
        const char* says;
    };
    ASSERT_EQ(mkdir(dir.file("a folder").c_str(), 0700), 0);
    const Case cases[] = {
        {"a folder by that name", dir.file("a folder"), "can't rename the temporary file over it"},
        {"no such folder", dir.file("missing/QR7-64W.INI"), "can't create a temporary file beside it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_FALSE(qr7::replaceFile(c.target, "x", &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(names(dir.path()), std::vector<std::string>{"a folder"});
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("a folder")));
    }
}

TEST(File, ReadWholeFileTellsAFileFromWhatIsNot)
{
    qr7test::ScratchDir dir;
    const std::string name = dir.file("Réglages Прибор.INI");  // spaces and letters beyond ASCII
    const std::string bytes = std::string("A=1\r\n\0B=2\n", 11);
    ASSERT_TRUE(qr7::replaceFile(name, bytes));
    std::string read;
    std::string error;
    EXPECT_TRUE(qr7::readWholeFile(name, &read, &error)) << error;
    EXPECT_EQ(read, bytes);
    EXPECT_TRUE(std::filesystem::exists(qr7::filePath(name)));
    EXPECT_EQ(qr7::pathText(qr7::filePath(name).filename()), "Réglages Прибор.INI");
    EXPECT_FALSE(qr7::readWholeFile(dir.file("absent"), &read, &error));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(qr7::readWholeFile(dir.path(), &read, &error));
    EXPECT_EQ(error, "it is a folder");
}

} // namespace
