// Connects the report loop to the USB link: the link's queue as the loop's report source and its
// board values as the loop's sink. Header-only, so qr7_shell itself does not depend on the link.
#pragma once
#include "link/UsbMiscDevice3.h"
#include "shell/ReportLink.h"

class LinkReportAdapter : public ReportSource, public BoardValuesSink {
public:
    explicit LinkReportAdapter(UsbMiscDevice3& link) : link_(link) {}

    bool TakeReport(int* unitCount, int* unitSize, unsigned char* bytes) override
    {
        return link_.TakeReport(unitCount, unitSize, bytes);
    }
    void SetBoardValues(int command, int p1, int p2, int p3, int sequence) override
    {
        link_.SetBoardValues(command, p1, p2, p3, sequence);
    }

private:
    UsbMiscDevice3& link_;
};
