// The window tests' own guards (GuiTestMain.cpp): a box the test did not say it expects fails
// the test, an expected one is answered with OK; a toolkit assertion fails the test. Nothing
// waits: every box is answered at once.
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/frame.h>  // before wx/dialog.h: in the Windows build it sets up <windows.h> for wx
#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include "GuiTestSupport.h"

using namespace qr7gui_test;

namespace {

// A dialog that is not a message box: the hook knows it by its title.
int ShowPlainDialog(const char* title)
{
    wxDialog dialog(nullptr, wxID_ANY, title);
    return dialog.ShowModal();
}

int g_answer = 0;  // what the box under EXPECT_NONFATAL_FAILURE returned (no locals there)

TEST(GuiHarness, ABoxTheTestDidNotExpectFailsIt)
{
    struct Case {
        const char* expected;  // nullptr: none
        const char* shown;
    };
    const Case cases[] = {
        {nullptr, "Could not set icon."},
        {"Could not set icon.", "Could not set icon"},  // the text must be the same, to the dot
        {"Please connect USB lead to controller.", "The system doesnt appear to be calibrated."},
    };
    std::size_t answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        if (c.expected != nullptr) ExpectBox(c.expected);
        static std::string shown;
        shown = c.shown;
        EXPECT_NONFATAL_FAILURE(g_answer = wxMessageBox(shown, "Message", wxOK | wxCENTRE),
                                "a message box the test did not expect: \"" + shown + "\"");
        EXPECT_EQ(g_answer, wxOK) << "answered at once";
        ASSERT_EQ(AnsweredBoxes().size(), ++answered);
        EXPECT_EQ(AnsweredBoxes().back(), c.shown);
    }
    EXPECT_NONFATAL_FAILURE(g_answer = ShowPlainDialog("Settings"),
                            "a message box the test did not expect: \"Settings\"");
    EXPECT_EQ(g_answer, wxID_OK);
}

TEST(GuiHarness, AnExpectedBoxIsAnsweredWithOk)
{
    EXPECT_TRUE(AnsweredBoxes().empty()) << "each test starts with none answered";
    const std::vector<std::string> texts = {"Please connect USB lead to controller.",
                                            "The system doesnt appear to be calibrated."};
    for (const std::string& t : texts) ExpectBox(t);
    // Expected boxes may come in any order and more than once.
    EXPECT_EQ(wxMessageBox(texts[1], "Message", wxOK | wxCENTRE), wxOK);
    EXPECT_EQ(wxMessageBox(texts[0], "Message", wxOK | wxCENTRE), wxOK);
    EXPECT_EQ(wxMessageBox(texts[1], "Message", wxOK | wxCENTRE), wxOK);
    EXPECT_EQ(AnsweredBoxes(), (std::vector<std::string>{texts[1], texts[0], texts[1]}));
}

TEST(GuiHarness, AToolkitAssertionFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("a broken promise"), "a broken promise");
}

} // namespace
