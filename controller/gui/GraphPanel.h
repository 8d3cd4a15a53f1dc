// The "Graph" page: the X and Y edge profiles as live bar graphs, read from the process-wide
// graph sample buffer under the graph lock, redrawn every 10 ms while the page is selected and
// once a second checked while it is not.
#pragma once
#include <functional>

#include <wx/panel.h>
#include <wx/timer.h>

class GraphControl;
class ImageControl;

class GraphPanel : public wxPanel {
public:
    static constexpr int kTimerId = 5999;
    static constexpr int kShownMs = 10;
    static constexpr int kHiddenMs = 1000;
    static constexpr int kBars = 32;

    // `showValues` reads the "Graph_Value" switch at every draw.
    GraphPanel(wxWindow* parent, std::function<bool()> showValues);
    ~GraphPanel() override;

    GraphControl* Graph(int i) const { return graphs_[i]; }  // 0 … 3
    ImageControl* Image(int i) const { return images_[i]; }  // 0 … 2
    wxTimer& Timer() { return timer_; }
    // The page is its notebook's selected page (or, outside a notebook, shown).
    bool PageShown() const;
    // One timer tick (public so tests can run one at a moment they choose).
    void RefreshGraphs();

private:
    void OnSize(wxSizeEvent& event);
    void OnTimer(wxTimerEvent& event);

    GraphControl* graphs_[4] = {};
    ImageControl* images_[3] = {};
    wxTimer timer_;
    std::function<bool()> showValues_;
};
