// Base of every on-canvas control and of the mixer, show and keystone objects.
// Main thread only. The widget registers itself with the widget registry on
// construction and leaves it on destruction; its owner deletes it.
#pragma once
#include <string>

class qel_widget {
public:
    qel_widget();
    virtual ~qel_widget();
    qel_widget(const qel_widget&) = delete;
    qel_widget& operator=(const qel_widget&) = delete;

    // Per-frame work of widgets in the registry's update set.
    virtual void update() {}
    // Draws the widget in GUI units.
    virtual void draw() {}

    // Appends the widget to the registry's top-level list (drawing order).
    void make_top_level();

    int get_id() const { return id_; }
    const std::string& get_name() const { return name_; }
    void set_name(const std::string& name) { name_ = name; }

private:
    int id_ = -1;
    std::string name_;
};
