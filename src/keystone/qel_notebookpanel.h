// A panel with a row of tabs along its top edge and the contents of one page
// below them: the keystone editor's "Keystone", "Bitmap" and "IO" pages and
// the context page of the current selection. A page is its title, its
// owner, the owner's operation that draws its contents with an argument,
// and its tab button. Releasing a tab makes its page current; every event
// of a child is then forwarded to the panel's own receiver. Keeps its size:
// no resizing, no scrollbar. Main thread only; a member of its owner.
#pragma once
#include "widgets/qel_panel.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget_types.h"

#include <memory>
#include <string>
#include <vector>

template <class Owner>
class qel_notebookpanel : public qel_panel {
public:
    using draw_operation = void (Owner::*)(int);

    struct page {
        std::string title;
        Owner* owner = nullptr;
        draw_operation draw = nullptr;
        int argument = 0;
        std::unique_ptr<qel_textbutton> tab;
    };

    static constexpr float tab_height = 0.8f;
    static constexpr float tab_width = 3.5f;
    static constexpr int context_index = 3;

    qel_notebookpanel()
    {
        set_bbox(0.0f, 0.0f, 20.0f, 7.0f);
        store_default_size();
        lock_x = lock_y = true;
        show_scrollbar = false;
    }

    int get_type() override { return qel_type_panel; }

    void set_bboxx2(float x2) override
    {
        qel_panel::set_bboxx2(x2);
        lay_out();
    }
    void set_bboxy2(float y2) override
    {
        qel_panel::set_bboxy2(y2);
        lay_out();
    }

    // Appends a page; page 0 is current afterwards.
    void add_page(const std::string& title, Owner* owner, draw_operation draw, int argument)
    {
        pages_.push_back(make_page(title, owner, draw, argument, static_cast<int>(pages_.size())));
        current_ = 0;
    }

    // The context page: replaces the page at index 3, or is appended when
    // there are only three pages. The current index stays as it was.
    void set_context_page(const std::string& title, Owner* owner, draw_operation draw, int argument)
    {
        page p = make_page(title, owner, draw, argument, context_index);
        if (pages_.size() > static_cast<size_t>(context_index))
            pages_[context_index] = std::move(p);
        else if (pages_.size() == static_cast<size_t>(context_index))
            pages_.push_back(std::move(p));
    }

    // Takes the context page away; the first page becomes current when it
    // was the context page.
    void remove_context_page()
    {
        if (pages_.size() <= static_cast<size_t>(context_index))
            return;
        pages_.erase(pages_.begin() + context_index, pages_.end());
        if (current_ >= static_cast<int>(pages_.size()))
            current_ = pages_.empty() ? -1 : 0;
    }

    // Makes the page current when the index names one.
    void set_current(int index)
    {
        if (index >= 0 && index < static_cast<int>(pages_.size()))
            current_ = index;
    }

    int current() const { return current_; }
    size_t page_count() const { return pages_.size(); }
    const page& page_at(size_t i) const { return pages_[i]; }
    // The title of the page at the index, empty when there is none.
    std::string title_at(int index) const
    {
        return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index].title : std::string();
    }

    // A released tab makes its page current; then the event goes to the
    // receiver under the panel's own report id.
    void on_child_changed(const qel_value_event& e) override
    {
        qel_panel::on_child_changed(e);
        const int sender = static_cast<int>(e.sender_id);
        if (static_cast<int>(e.kind) == 1 && sender >= 0 && sender < static_cast<int>(pages_.size()) &&
            pages_[sender].tab && e.sender_id == static_cast<float>(sender))
            current_ = sender;
        if (receiver) {
            qel_value_event forwarded = e;
            forwarded.sender_id = static_cast<float>(report_id);
            receiver->on_child_changed(forwarded);
        }
    }

    void draw() override;

private:
    page make_page(const std::string& title, Owner* owner, draw_operation draw, int argument, int index)
    {
        page p;
        p.title = title;
        p.owner = owner;
        p.draw = draw;
        p.argument = argument;
        p.tab = std::make_unique<qel_textbutton>();
        p.tab->set_bbox(0.0f, 0.0f, tab_width, tab_height);
        p.tab->set_text(title);
        p.tab->set_label(title);
        p.tab->set_receiver(qel_ptr<qel_widget>(static_cast<qel_widget*>(this)), index);
        return p;
    }
    void lay_out() {}

    std::vector<page> pages_;
    int current_ = -1;
};
