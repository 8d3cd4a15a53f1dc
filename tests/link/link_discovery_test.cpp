// Finding the board among the HID devices and opening it for reading and writing.
#include "link/UsbMiscDevice3.h"

#include "FakeHid.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qr7test::FakeHidBackend;
using qr7test::FakeHidBoard;

// One row of the fake bus. The two fail flags default to false, so a case names them only when an
// open has to be refused.
struct Device {
    uint16_t vendorId;
    uint16_t productId;
    uint16_t inputLength;
    uint16_t outputLength;
    bool readOpenFails = false;
    bool writeOpenFails = false;
};

// The devices are added to the backend in this order, and openedIndex counts from 0 in the same
// list.
struct DiscoveryCase {
    const char* name;
    std::vector<Device> devices;
    int openedIndex; // -1: none
};

// Test names already carry the case name; keep CTest's listing short.
void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, OpensTheFirstSuitableBoardWithBothHandlesOrNone)
{
    const DiscoveryCase& c = GetParam();
    qr7::VirtualClock clock;
    FakeHidBackend backend;
    // Kept in the order of c.devices, so openedIndex picks the same board in both lists, and the
    // counters can still be read after the link has closed its handles.
    std::vector<std::shared_ptr<FakeHidBoard>> boards;
    for (const Device& d : c.devices) {
        auto b = backend.addBoard(d.vendorId, d.productId, d.inputLength, d.outputLength);
        // Each direction can be refused by itself, which lets a case fail one handle of a pair
        // while the other would open. This has to be set before FindAndOpen runs.
        b->setOpenFails(qr7::HidAccess::Read, d.readOpenFails);
        b->setOpenFails(qr7::HidAccess::Write, d.writeOpenFails);
        boards.push_back(b);
    }
    UsbMiscDevice3Inner link(backend, clock);
    link.FindAndOpen();

    EXPECT_EQ(link.IsConnected(), c.openedIndex >= 0);
    for (std::size_t i = 0; i < boards.size(); ++i) {
        // Both handles on the chosen board, none left on any other.
        EXPECT_EQ(boards[i]->counts().openHandles, static_cast<int>(i) == c.openedIndex ? 2 : 0) << "device " << i;
    }
    if (c.openedIndex >= 0) {
        const Device& d = c.devices[static_cast<std::size_t>(c.openedIndex)];
        EXPECT_EQ(link.InputLength(), d.inputLength);
        EXPECT_EQ(link.OutputLength(), d.outputLength);
        // These IDs are literals, so a new row that expects an open must use 0x102E and 0x000A.
        EXPECT_EQ(link.MatchedVendorId(), 0x102E);
        EXPECT_EQ(link.MatchedProductId(), 0x000A);
        EXPECT_EQ(link.ReadState(), UsbMiscDevice3Inner::kReady);
        EXPECT_EQ(link.WriteState(), UsbMiscDevice3Inner::kReady);
        // Boards after the chosen one are never opened.
        for (std::size_t i = static_cast<std::size_t>(c.openedIndex) + 1; i < boards.size(); ++i)
            EXPECT_EQ(boards[i]->counts().opens, 0);
    } else {
        // Nothing of a rejected candidate may remain. In onlyBoardHeld the IDs and both lengths
        // fit and just the write open fails, yet lengths and IDs must read 0.
        EXPECT_EQ(link.InputLength(), 0);
        EXPECT_EQ(link.OutputLength(), 0);
        EXPECT_EQ(link.MatchedVendorId(), 0);
        EXPECT_EQ(link.MatchedProductId(), 0);
        EXPECT_EQ(link.ReadState(), UsbMiscDevice3Inner::kClosed);
        EXPECT_EQ(link.WriteState(), UsbMiscDevice3Inner::kClosed);
    }

    // Looking again closes what is open first; closing leaves nothing open.
    link.FindAndOpen();
    EXPECT_EQ(link.IsConnected(), c.openedIndex >= 0);
    link.CloseAll();
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.InputLength(), 0);
    // If the second FindAndOpen had dropped its earlier pair without closing it, the count would
    // still be above 0 here.
    for (const auto& b : boards) EXPECT_EQ(b->counts().openHandles, 0);
}

// Lengths 9 and 65 are accepted, while 8 and an input of 66 are refused. The two lengths are
// judged separately, so 65 in with 9 out is fine. In skipsUnsuitable, device 0 fails on its IDs
// and device 1 on its input length of 8, which leaves index 2. When either handle of a matching
// board is refused, the search goes on to the next board, here the one with lengths of 33.
INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    ::testing::Values(
        DiscoveryCase{"none", {}, -1},
        DiscoveryCase{"board65", {{0x102E, 0x000A, 65, 65}}, 0},
        DiscoveryCase{"board9", {{0x102E, 0x000A, 9, 9}}, 0},
        DiscoveryCase{"mixedLengths", {{0x102E, 0x000A, 65, 9}}, 0},
        DiscoveryCase{"input8", {{0x102E, 0x000A, 8, 65}}, -1},
        DiscoveryCase{"output8", {{0x102E, 0x000A, 65, 8}}, -1},
        DiscoveryCase{"input66", {{0x102E, 0x000A, 66, 65}}, -1},
        DiscoveryCase{"noOutputReport", {{0x102E, 0x000A, 65, 0}}, -1},
        DiscoveryCase{"otherProduct", {{0x102E, 0x000B, 65, 65}}, -1},
        DiscoveryCase{"otherVendor", {{0x102F, 0x000A, 65, 65}}, -1},
        DiscoveryCase{"skipsUnsuitable",
                      {{0x046D, 0xC077, 65, 65}, {0x102E, 0x000A, 8, 65}, {0x102E, 0x000A, 65, 65}},
                      2},
        DiscoveryCase{"twoBoardsFirstWins", {{0x102E, 0x000A, 65, 65}, {0x102E, 0x000A, 33, 33}}, 0},
        DiscoveryCase{"readHeldElsewhere",
                      {{0x102E, 0x000A, 65, 65, true, false}, {0x102E, 0x000A, 33, 33}},
                      1},
        DiscoveryCase{"writeHeldElsewhere",
                      {{0x102E, 0x000A, 65, 65, false, true}, {0x102E, 0x000A, 33, 33}},
                      1},
        DiscoveryCase{"onlyBoardHeld", {{0x102E, 0x000A, 65, 65, false, true}}, -1}),
    [](const ::testing::TestParamInfo<DiscoveryCase>& info) { return std::string(info.param.name); });

TEST(DiscoveryIds, TheFirstMatchingPairIsSelected)
{
    qr7::VirtualClock clock;
    FakeHidBackend backend;
    UsbMiscDevice3Inner link(backend, clock);
    // The result is a position in the table of accepted pairs: the built-in pair sits at 0, and -1
    // means no match. Both IDs must agree, so the right vendor with product 0x000B is not found.
    EXPECT_EQ(link.FindAcceptedIds(0x102E, 0x000A), 0);
    EXPECT_EQ(link.FindAcceptedIds(0x102E, 0x000B), -1);
    // Counts successful additions only; the loop ends when the full table refuses a pair. The
    // built-in pair already holds one place, hence kMaxAcceptedIds - 1 below.
    int added = 0;
    while (link.AddAcceptedIds(0x2000 + added, 1)) ++added;
    EXPECT_EQ(added, UsbMiscDevice3Inner::kMaxAcceptedIds - 1);
    // Vendor 0x2003 was added when added was 3, so it is the fourth new pair and follows the
    // built-in one at position 4.
    EXPECT_EQ(link.FindAcceptedIds(0x2003, 1), 4);

    auto other = backend.addBoard(0x2003, 1, 20, 20);
    link.FindAndOpen();
    ASSERT_TRUE(link.IsConnected());
    EXPECT_EQ(link.MatchedVendorId(), 0x2003);
    EXPECT_EQ(link.MatchedProductId(), 1);
    // 99 selects no pair, and the matched vendor must then read 0 instead of keeping 0x2003.
    link.SelectIds(99);
    EXPECT_EQ(link.MatchedVendorId(), 0);
}

} // namespace
