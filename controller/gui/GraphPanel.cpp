#include "gui/GraphPanel.h"

#include <wx/bookctrl.h>

#include "processing/GraphBuffer.h"
#include "gui/GraphControl.h"
#include "gui/PlaceByPercent.h"

GraphPanel::GraphPanel(wxWindow* parent, std::function<bool()> showValues)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      timer_(this, kTimerId),
      showValues_(std::move(showValues))
{
    for (GraphControl*& g : graphs_) {
        g = new GraphControl(this);
        g->SetRange(-5.0f, 100.0f);
        g->SetBarCount(0);
    }
    for (ImageControl*& image : images_) {
        image = new ImageControl(this);
        image->SetRange(0.0f, 100.0f);
        image->SetCount(0);
        image->SetAutomaticRange(true);
        image->Hide();
    }
    graphs_[2]->Hide();
    // Graph 4 overlaps graph 2's right half; it stays below it so graph 2 is the one seen.
    graphs_[3]->Lower();
    Bind(wxEVT_SIZE, &GraphPanel::OnSize, this);
    Bind(wxEVT_TIMER, &GraphPanel::OnTimer, this, kTimerId);
    timer_.Start(kHiddenMs);
}

GraphPanel::~GraphPanel() { timer_.Stop(); }

void GraphPanel::OnSize(wxSizeEvent& event)
{
    PlaceByPercent(this, graphs_[0], 0, 0, 50, 100);
    PlaceByPercent(this, graphs_[1], 50, 0, 50, 100);
    PlaceByPercent(this, graphs_[3], 75, 0, 25, 100);
    event.Skip();
}

bool GraphPanel::PageShown() const
{
    auto* book = wxDynamicCast(GetParent(), wxBookCtrlBase);
    if (book != nullptr) return book->GetCurrentPage() == this && book->IsShownOnScreen();
    return IsShownOnScreen();
}

void GraphPanel::RefreshGraphs()
{
    const bool values = showValues_ && showValues_();
    float* buffer = GetGraphBuffer();
    GraphLock& lock = GetGraphLock();
    graphs_[0]->SetBarCount(kBars);
    {
        GraphLockScope hold(lock);
        graphs_[0]->Draw(buffer, values);
    }
    graphs_[1]->SetBarCount(kBars);
    {
        GraphLockScope hold(lock);
        graphs_[1]->Draw(buffer + kGraphYOffset, values);
    }
}

void GraphPanel::OnTimer(wxTimerEvent&)
{
    const bool shown = PageShown();
    if (shown) RefreshGraphs();
    timer_.Start(shown ? kShownMs : kHiddenMs);
}
