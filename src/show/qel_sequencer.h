// A stack of timelines with a "Create Timeline" button (never drawn). Every
// frame it advances every timeline, then lets every timeline apply its
// sequences. Nothing in the program makes a sequencer, and the address
// resolver answers nothing for "/qel/sequencer"; tests make one. Main
// thread only.
#pragma once
#include "widgets/qel_address_tokens.h"
#include "show/qel_timeline.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <memory>
#include <vector>

class qel_sequencer : public qel_widget {
public:
    // One timeline; the sequencer joins the registry's per-frame updates.
    qel_sequencer();
    ~qel_sequencer() override;
    int get_type() override { return qel_type_sequencer; }
    void draw() override;
    // Every timeline advances with the program clock before any of them
    // applies its sequences.
    void update() override;
    // The create button's release adds a timeline at the bottom.
    void on_child_changed(const qel_value_event& e) override;
    // "timeline", "active", then the active timeline's lookup.
    qel_ptr<qel_widget> resolve(qel_address_tokens& tokens);

    size_t timeline_count() const { return timelines_.size(); }
    qel_timeline& timeline(size_t i) { return *timelines_[i]; }

    qel_textbutton create_button;

private:
    std::vector<std::unique_ptr<qel_timeline>> timelines_;
};
