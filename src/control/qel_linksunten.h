// The one generator panel (bottom left) with the status line.
// A top-level widget; main thread only. Until external control is built it
// shows its region and the status line (hover labels) only.
#pragma once
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <string>

class qel_linksunten : public qel_widget {
public:
    qel_linksunten() = default;
    int get_type() override { return qel_type_linksunten; }
    void draw() override;
    void set_status_text(const std::string& text) { status_ = text; }
    const std::string& status_text() const { return status_; }

private:
    std::string status_;
};
