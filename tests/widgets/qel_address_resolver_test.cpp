// The "/qel/" address scheme over a small show: three tracks, a few layers
// with clips and effects, a render output, a playlist, a preload bank, one
// keystone element and some named widgets.
#include "qel_widget_fixture.h"
#include "widgets/qel_address_resolver.h"

#include <gtest/gtest.h>

#include <map>

namespace {
using wptr = qel_ptr<qel_widget>;

// A tree node built on test_widget, with a type number the test picks.
struct node : test_widget {
    explicit node(int type = 23) : test_widget(type) {}
    // Owns its children here, unlike real panels whose children are members.
    node* add(const std::string& label, int type = 23)
    {
        // The vector holds pointers, so the node returned stays at its address when later children
        // make the vector grow.
        owned.push_back(std::make_unique<node>(type));
        add_child(label, owned.back().get());
        return owned.back().get();
    }
    std::vector<std::unique_ptr<node>> owned;
};

// Adds one child of the default type per label and hands n back, so a node can be filled in the
// expression that makes it.
node* with_children(node* n, std::initializer_list<const char*> labels)
{
    for (const char* l : labels)
        n->add(l);
    return n;
}

// The show the resolver asks about, answered from plain nodes. Indexes are 0-based here while
// addresses count from 1, and an accessor that finds nothing returns an empty pointer. The tests
// compare node addresses, so what matters is which node comes back.
struct show_model : qel_address_targets {
    node ed, tm, lm, rn, st, pl;
    node tracks[3];
    // An absent key is an empty slot. layer() accepts slots 0 to 7, though few of them are filled.
    std::map<std::pair<int, int>, std::unique_ptr<node>> layers;  // (track, slot)
    // Plain pointers on both sides: layers owns the keys and clip_store the values. A layer
    // without an entry has no clip.
    std::map<node*, node*> clips;                                 // layer -> clip
    std::vector<std::unique_ptr<node>> clip_store, preloads;
    // Reached as clip, then effect, then parameter.
    std::map<node*, std::vector<std::vector<std::unique_ptr<node>>>> clip_params;
    std::map<node*, std::vector<std::unique_ptr<node>>> clip_selectors;
    std::vector<std::unique_ptr<node>> render_params;
    std::unique_ptr<node> element;
    // Stored column by column: column 1, row 0 is entry 2.
    std::vector<std::unique_ptr<node>> pivots;  // 2 x 2 grid
    int active_track = 0;
    // On the first track the active slot is 1, not 0, so a test can tell "active" from "first".
    int active_slot[3] = {1, 0, 0};
    // Counts add_layer calls. Layers that make_layer builds directly are left out, so a rise means
    // the resolver asked for one.
    int created = 0;

    show_model()
    {
        // st and its four buttons are the nodes the constructor names. The test of address_of
        // needs st named and rn unnamed.
        st.set_name("/qel/set");
        for (const char* c : {"first", "prev", "play", "next"})
            st.add(c)->set_name(std::string("/qel/set/") + c);
        // "aspectratio" is a child here, unlike on the layers, where that address leads to the
        // layer itself.
        with_children(&rn, {"opacity", "scale", "scalexy", "translationx", "translationy", "rotation",
                                "aspectratio", "reset"});
        for (int i = 0; i < 2; ++i)
            render_params.push_back(std::make_unique<node>(3));
        with_children(&pl, {"gotostart", "gotoprev", "play", "pause", "gotonext", "gotocue"});
        // "/qel/preload/loadall" is expected to find this child of ed, not one of the preload
        // nodes.
        ed.add("loadall");
        for (int i = 0; i < 3; ++i)
            with_children(preloads.emplace_back(std::make_unique<node>(14)).get(), {"trigger", "flipflop"});
        // These four slots are fixtures 1, 2, 6 and 10. The other eight fixtures start without a
        // layer, so resolving them has to create one.
        make_layer(0, 0, true);
        make_layer(0, 1, true);
        make_layer(1, 1, true);
        make_layer(2, 1, true);
        element = std::make_unique<node>(33);
        for (int i = 0; i < 4; ++i)
            with_children(pivots.emplace_back(std::make_unique<node>(31)).get(), {"xposition", "yposition"});
    }
    // Meant for an empty slot: filling a slot again would destroy the layer there while clips
    // still held its address as a key.
    node* make_layer(int t, int s, bool with_clip)
    {
        auto& l = layers[{t, s}];
        l = std::make_unique<node>(6);
        // No "aspectratio" among the labels: the expected answer for that address is the layer.
        with_children(l.get(), {"opacity", "scale", "scalexy", "translationx", "translationy", "rotation",
                                "mode", "reset"});
        if (with_clip) {
            node* c = clip_store.emplace_back(std::make_unique<node>(55)).get();
            with_children(c, {"keyin", "keyout", "speed", "position", "mode", "reset", "moreeffects",
                              "effectbatch", "clips"});
            clips[l.get()] = c;
            auto& params = clip_params[c];
            // Four effects with four parameters and one selector each, so "effect/4/param/4" is
            // the last parameter there is.
            for (int e = 0; e < 4; ++e) {
                params.emplace_back();
                // back() is fetched anew rather than kept, since adding the next effect may move
                // the inner vectors.
                for (int p = 0; p < 4; ++p)
                    params.back().push_back(std::make_unique<node>(3));
                clip_selectors[c].push_back(std::make_unique<node>(21));
            }
        }
        return l.get();
    }
    // Asks count first because operator[] would put an empty entry into the map. An empty slot
    // gives nullptr.
    node* layer_at(int t, int s) { return layers.count({t, s}) ? layers[{t, s}].get() : nullptr; }

    // Turns a null node into an empty pointer, so accessors can pass on a lookup that found
    // nothing.
    static wptr p(node* n) { return n ? wptr(n) : wptr(); }
    wptr editor() override { return p(&this->ed); }
    wptr trackmanager() override { return p(&this->tm); }
    wptr layermanager() override { return p(&this->lm); }
    wptr render() override { return p(&this->rn); }
    wptr set() override { return p(&this->st); }
    // Finds the track by its address in the array; -1 for a widget that is none of the three.
    int track_index(const wptr& t)
    {
        for (int i = 0; i < 3; ++i)
            if (t.raw() == &tracks[i])
                return i;
        return -1;
    }
    wptr track(int index) override
    {
        // parse_index gives -1 for "active" and also for "0" and "x", which is why "/qel/track/0"
        // means the active track. Index 3, from "/qel/track/4", is out of range and gives nothing.
        if (index == -1)
            index = active_track;
        return index >= 0 && index < 3 ? p(&tracks[index]) : wptr();
    }
    wptr layer(const wptr& t, int slot) override
    {
        // t has to be one of the three tracks, because ti indexes active_slot directly.
        const int ti = track_index(t);
        if (slot == -1)
            slot = active_slot[ti];
        // Slot 4 is in range but empty and slot 8 is out of range; both give an empty pointer.
        return slot >= 0 && slot < 8 ? p(layer_at(ti, slot)) : wptr();
    }
    // Besides making the layer it moves the active track, so the tests set active_track back
    // before each address. The new layer has no clip, hence nothing under "fixture/11/clip".
    wptr add_layer(int t, int slot) override
    {
        ++created;
        active_track = t;
        return p(make_layer(t, slot, false));
    }
    wptr clip_of(const wptr& l) override
    {
        // Searched with find, so asking about a layer without a clip leaves the map as it was.
        auto it = clips.find(static_cast<node*>(l.raw()));
        return it == clips.end() ? wptr() : p(it->second);
    }
    wptr clip_effect_selector(const wptr& c, int e) override
    {
        // An unknown clip gets an empty list here, and the range check then turns each index away.
        auto& s = clip_selectors[static_cast<node*>(c.raw())];
        return e >= 0 && e < static_cast<int>(s.size()) ? p(s[e].get()) : wptr();
    }
    wptr clip_effect_parameter(const wptr& c, int e, int prm) override
    {
        auto& params = clip_params[static_cast<node*>(c.raw())];
        // Both indexes are checked before use, the effect first, since params[e] is read to check
        // the parameter.
        if (e < 0 || e >= static_cast<int>(params.size()) || prm < 0 || prm >= static_cast<int>(params[e].size()))
            return {};
        return p(params[e][prm].get());
    }
    // Takes no effect number, so "/qel/render/effect/7/param/2" still reaches the second
    // parameter.
    wptr render_effect_parameter(int prm) override
    {
        return prm >= 0 && prm < 2 ? p(render_params[prm].get()) : wptr();
    }
    wptr playlist() override { return p(&this->pl); }
    wptr preload_clip(int place) override
    {
        return place >= 0 && place < 3 ? p(preloads[place].get()) : wptr();
    }
    // There is one element: "element/1" arrives as n = 0, and "element/2" finds nothing.
    wptr keystone_element(const std::string& kind, int n) override
    {
        return kind == "element" && n == 0 ? p(element.get()) : wptr();
    }
    wptr keystone_pivot(const wptr&, int col, int row) override
    {
        // Column 2, row 2 of an address is (1, 1) here and gives entry 1 * 2 + 1 = 3. Column 3 is
        // 2 here and is turned away before it could index past the grid.
        return col < 2 && row < 2 ? p(pivots[col * 2 + row].get()) : wptr();
    }
    std::string address_below_tracks(const wptr& parent, const wptr& w) override
    {
        // Compares the parent with each layer and writes the key back 1-based: key (1, 2) with the
        // label "opacity" gives "/qel/track/2/layer/3/opacity". A parent that is no layer gives an
        // empty string.
        for (auto& [key, l] : layers)
            if (l.get() == parent.raw())
                return "/qel/track/" + std::to_string(key.first + 1) + "/layer/" + std::to_string(key.second + 1) +
                       "/" + w->get_label();
        return {};
    }
};

class Resolver : public ::testing::Test {
protected:
    // set_targets is static and keeps a plain pointer as far as this class is concerned: the model
    // stays owned here and has to be built first.
    Resolver() : model(std::make_unique<show_model>()) { qel_address_resolver::set_targets(model.get()); }
    ~Resolver() override
    {
        // The targets are cleared before the model goes, so the resolver, which is destroyed after
        // this body, has no model to reach by then.
        qel_address_resolver::set_targets(nullptr);
        named.clear();
        model.reset();
    }
    qel_widget* resolve(const std::string& a) { return resolver->resolve(a).raw(); }
    // Passes a null parent on as null, so a row whose layer is absent compares as "nothing"
    // instead of crashing.
    qel_widget* child(qel_widget* w, const char* label) { return w ? w->find_child(label).raw() : nullptr; }

    // Declared first, so it is set up before any node exists and goes away after the last of them.
    registry_fixture fixture;
    std::unique_ptr<show_model> model;
    // Widgets outside the model, to be found by their name alone.
    std::vector<std::unique_ptr<node>> named;
    qel_ref<qel_address_resolver> resolver;
};
}

TEST_F(Resolver, EveryExampleAddressResolvesAsDocumented)
{
    show_model& m = *model;
    // These two addresses belong to no part of the model. The nodes need names equal to the whole
    // address.
    for (const char* n : {"/qel/keystone_io_animator", "/qel/beatbutton"}) {
        named.push_back(std::make_unique<node>());
        named.back()->set_name(n);
    }
    node* l00 = m.layer_at(0, 0);
    node* l01 = m.layer_at(0, 1);  // the active layer of the active track
    node* c01 = m.clips[l01];
    node* c00 = m.clips[l00];
    node* c11 = m.clips[m.layer_at(1, 1)];
    // Effect and parameter are 0-based: "effect/2/param/1" is param(c, 1, 0).
    auto param = [&](node* c, int e, int p) -> qel_widget* { return m.clip_params[c][e][p].get(); };

    // Fixtures create their layers as they are resolved, so look them up after.
    const std::map<std::string, std::function<qel_widget*()>> expected = {
        {"/qel/keystone_io_animator", [&] { return named[0].get(); }},
        {"/qel/set", [&] { return &m.st; }},
        {"/qel/editor", [&] { return &m.ed; }},
        {"/qel/trackmanager", [&] { return &m.tm; }},
        {"/qel/layermanager", [&] { return &m.lm; }},
        {"/qel/beatbutton", [&] { return named[1].get(); }},
        {"/qel/playlist/gotostart", [&] { return child(&m.pl, "gotostart"); }},
        {"/qel/playlist/gotoprev", [&] { return child(&m.pl, "gotoprev"); }},
        {"/qel/playlist/play", [&] { return child(&m.pl, "play"); }},
        {"/qel/playlist/pause", [&] { return child(&m.pl, "pause"); }},
        {"/qel/playlist/gotonext", [&] { return child(&m.pl, "gotonext"); }},
        {"/qel/playlist/gotocue", [&] { return child(&m.pl, "gotocue"); }},
        {"/qel/set/first", [&] { return child(&m.st, "first"); }},
        {"/qel/set/prev", [&] { return child(&m.st, "prev"); }},
        {"/qel/set/play", [&] { return child(&m.st, "play"); }},
        {"/qel/set/next", [&] { return child(&m.st, "next"); }},
        {"/qel/render", [&] { return &m.rn; }},
        {"/qel/render/opacity", [&] { return child(&m.rn, "opacity"); }},
        {"/qel/render/scale", [&] { return child(&m.rn, "scale"); }},
        {"/qel/render/scalexy", [&] { return child(&m.rn, "scalexy"); }},
        {"/qel/render/translationx", [&] { return child(&m.rn, "translationx"); }},
        {"/qel/render/translationy", [&] { return child(&m.rn, "translationy"); }},
        {"/qel/render/rotation", [&] { return child(&m.rn, "rotation"); }},
        {"/qel/render/aspectratio", [&] { return child(&m.rn, "aspectratio"); }},
        {"/qel/render/reset", [&] { return child(&m.rn, "reset"); }},
        {"/qel/render/effect/1/param/1", [&] { return m.render_params[0].get(); }},
        {"/qel/track/1", [&] { return &m.tracks[0]; }},
        {"/qel/track/active", [&] { return &m.tracks[0]; }},
        {"/qel/preload/1/trigger", [&] { return child(m.preloads[0].get(), "trigger"); }},
        {"/qel/preload/2/trigger", [&] { return child(m.preloads[1].get(), "trigger"); }},
        {"/qel/preload/3/trigger", [&] { return child(m.preloads[2].get(), "trigger"); }},
        {"/qel/preload/[put no. here]/trigger", [&] { return nullptr; }},
        {"/qel/preload/1/flipflop", [&] { return child(m.preloads[0].get(), "flipflop"); }},
        {"/qel/preload/2/flipflop", [&] { return child(m.preloads[1].get(), "flipflop"); }},
        {"/qel/preload/3/flipflop", [&] { return child(m.preloads[2].get(), "flipflop"); }},
        {"/qel/preload/[put no. here]/flipflop", [&] { return nullptr; }},
        {"/qel/fixture/1/opacity", [&] { return child(l00, "opacity"); }},
        {"/qel/fixture/2/scale", [&] { return child(l01, "scale"); }},
        {"/qel/fixture/3/scalexy", [&] { return child(m.layer_at(0, 2), "scalexy"); }},
        {"/qel/fixture/4/translationx", [&] { return child(m.layer_at(0, 3), "translationx"); }},
        {"/qel/fixture/5/translationy", [&] { return child(m.layer_at(1, 0), "translationy"); }},
        {"/qel/fixture/6/rotation", [&] { return child(m.layer_at(1, 1), "rotation"); }},
        {"/qel/fixture/7/mode", [&] { return child(m.layer_at(1, 2), "mode"); }},
        {"/qel/fixture/8/aspectratio", [&] { return m.layer_at(1, 3); }},
        {"/qel/fixture/9/reset", [&] { return child(m.layer_at(2, 0), "reset"); }},
        {"/qel/fixture/10/clip/speed", [&] { return child(m.clips[m.layer_at(2, 1)], "speed"); }},
        {"/qel/fixture/11/clip/position", [&] { return nullptr; }},  // a new layer has no clip
        {"/qel/fixture/12/clip/reset", [&] { return nullptr; }},
        {"/qel/track/1/layer/1", [&] { return l00; }},
        {"/qel/track/active/layer/active", [&] { return l01; }},
        {"/qel/track/active/layer/active/opacity", [&] { return child(l01, "opacity"); }},
        {"/qel/track/active/layer/active/scale", [&] { return child(l01, "scale"); }},
        {"/qel/track/active/layer/active/scalexy", [&] { return child(l01, "scalexy"); }},
        {"/qel/track/active/layer/active/translationx", [&] { return child(l01, "translationx"); }},
        {"/qel/track/active/layer/active/translationy", [&] { return child(l01, "translationy"); }},
        {"/qel/track/active/layer/active/rotation", [&] { return child(l01, "rotation"); }},
        {"/qel/track/active/layer/active/mode", [&] { return child(l01, "mode"); }},
        {"/qel/track/active/layer/active/aspectratio", [&] { return l01; }},
        {"/qel/track/active/layer/active/reset", [&] { return child(l01, "reset"); }},
        {"/qel/track/active/layer/active/clip/keyin", [&] { return child(c01, "keyin"); }},
        {"/qel/track/active/layer/active/clip/keyout", [&] { return child(c01, "keyout"); }},
        {"/qel/track/active/layer/active/clip/speed", [&] { return child(c01, "speed"); }},
        {"/qel/track/active/layer/active/clip/position", [&] { return child(c01, "position"); }},
        {"/qel/track/active/layer/active/clip/mode", [&] { return child(c01, "mode"); }},
        {"/qel/track/active/layer/active/clip/reset", [&] { return child(c01, "reset"); }},
        {"/qel/track/active/layer/active/clip/effect", [&] { return nullptr; }},
        {"/qel/track/active/layer/active/clip/moreeffects", [&] { return child(c01, "moreeffects"); }},
        {"/qel/track/active/layer/active/clip/effectbatch", [&] { return child(c01, "effectbatch"); }},
        {"/qel/track/active/layer/active/clip/clips", [&] { return child(c01, "clips"); }},
        {"/qel/track/active/layer/active/clip/effect/1/param/1", [&] { return param(c01, 0, 0); }},
        {"/qel/track/active/layer/active/clip/effect/1/param/2", [&] { return param(c01, 0, 1); }},
        {"/qel/track/active/layer/active/clip/effect/2/param/1", [&] { return param(c01, 1, 0); }},
        {"/qel/track/1/layer/1/clip/effect/3/param/2", [&] { return param(c00, 2, 1); }},
        {"/qel/track/2/layer/2/clip/effect/4/param/4", [&] { return param(c11, 3, 3); }},
        {"/qel/keystone/element/1/pivot/col/1/row/1/xposition", [&] { return child(m.pivots[0].get(), "xposition"); }},
        {"/qel/keystone/element/1/pivot/col/1/row/1/yposition", [&] { return child(m.pivots[0].get(), "yposition"); }},
    };

    size_t addresses = 0;
    for (const std::string& a : qel_address_resolver::example_addresses()) {
        // Separator entries of the list, not addresses.
        if (a == "--------")
            continue;
        ++addresses;
        // The fixtures may move the active track; every other row expects the first.
        m.active_track = 0;
        // Resolved before the row's function is called, because a fixture address may first create
        // the layer that function looks up.
        qel_widget* got = resolve(a);
        auto it = expected.find(a);
        // A new example address needs a row in the table; without one the test stops here and
        // prints the address.
        ASSERT_NE(it, expected.end()) << a;
        EXPECT_EQ(got, it->second()) << a;
        if (it->second() != nullptr) {
            EXPECT_NE(got, nullptr) << a;
        }
    }
    // The table has 76 rows too. The list holds 87 entries, so 11 of them are separators.
    EXPECT_EQ(addresses, 76u);
    EXPECT_EQ(qel_address_resolver::example_addresses().size(), 87u);
}

TEST_F(Resolver, EdgeCasesOfTheScheme)
{
    show_model& m = *model;
    struct row {
        const char* address;
        std::function<qel_widget*()> expected;
    };
    // A missing, zero or unreadable track number falls back to the active track. A missing layer
    // number does the same with the active slot, so "/qel/track/1/layer" is slot 1 of track 0.
    // Numbers past the end, and parts left over after a parameter, give nothing. For the preload
    // bank the number may stand before or after the control's name.
    const row rows[] = {
        {"/qel/track/0", [&] { return &m.tracks[0]; }},
        {"/qel/track/x", [&] { return &m.tracks[0]; }},
        {"/qel/track", [&] { return &m.tracks[0]; }},
        {"/qel/track/1/layer", [&] { return m.layer_at(0, 1); }},
        {"/qel/track/3", [&] { return &m.tracks[2]; }},
        {"/qel/track/4", [&] { return nullptr; }},
        {"/qel/track/1/layer/9", [&] { return nullptr; }},
        {"/qel/track/1/layer/5/opacity", [&] { return nullptr; }},
        {"/qel//track///1", [&] { return &m.tracks[0]; }},
        // Clip effect keys once written with a doubled separator read as
        // the single one.
        {"/qel/track/1/layer/1/clip//effect/2",
         [&] { return m.clip_selectors[m.clips[m.layer_at(0, 0)]][1].get(); }},
        {"/qel/track/1/layer/1/clip//effect/1/param/2",
         [&] { return m.clip_params[m.clips[m.layer_at(0, 0)]][0][1].get(); }},
        {"/QEL/track/1", [&] { return &m.tracks[0]; }},
        {"/QEL/editor", [&] { return nullptr; }},  // not the exact form: name table
        {"/qel/render/effect/7/param/2", [&] { return m.render_params[1].get(); }},
        {"/qel/render/effect/7/param", [&] { return nullptr; }},
        {"/qel/render/opacity/extra", [&] { return nullptr; }},
        {"/qel/preload/3", [&] { return m.preloads[2].get(); }},
        {"/qel/preload/trigger/3", [&] { return child(m.preloads[2].get(), "trigger"); }},
        {"/qel/preload/4/trigger", [&] { return nullptr; }},
        {"/qel/preload/loadall", [&] { return child(&m.ed, "loadall"); }},
        {"/qel/sequencer", [&] { return nullptr; }},
        {"/qel/sequencer/1/play", [&] { return nullptr; }},
        {"/qel/keystone/element/1/Pivot/col/1/row/1/xposition", [&] { return nullptr; }},
        {"/qel/keystone/element/1/pivot/col/2/row/2", [&] { return m.pivots[3].get(); }},
        {"/qel/keystone/element/2/pivot/col/1/row/1", [&] { return nullptr; }},
        {"/qel/keystone/element/1/pivot/col/3/row/1", [&] { return nullptr; }},
        {"/qel", [&] { return nullptr; }},
        {"/other/track/1", [&] { return nullptr; }},
        {"", [&] { return nullptr; }},
    };
    for (const row& r : rows) {
        // Rows without a usable track number expect the first track to be active.
        m.active_track = 0;
        // None of these rows creates a layer, so it does not matter which side of the comparison
        // is worked out first.
        EXPECT_EQ(resolve(r.address), r.expected()) << r.address;
    }

    // Fixture 6 is the second slot of the second track; fixture 0 creates nothing.
    EXPECT_EQ(resolve("/qel/fixture/6/opacity"), child(m.layer_at(1, 1), "opacity"));
    // Taken after fixture 6, whose layer the constructor made. Neither fixture 0 nor fixture 2 may
    // raise it.
    const int created = m.created;
    EXPECT_EQ(resolve("/qel/fixture/0/opacity"), nullptr);
    EXPECT_EQ(m.created, created);
    EXPECT_EQ(resolve("/qel/fixture/2/opacity"), child(m.layer_at(0, 1), "opacity"));
    EXPECT_EQ(m.created, created);  // an existing layer is used as it is
}

TEST_F(Resolver, IndicesAreOneBasedWholeNumbers)
{
    // One is taken off the number, so "12" gives 11. A leading space or plus sign is accepted,
    // while anything after the digits spoils it: "3x" gives -1, the same answer as for "active"
    // and for an empty part.
    struct row { const char* part; int index; };
    for (row r : {row{"1", 0}, row{"12", 11}, row{"0", -1}, row{"active", -1}, row{"", -1}, row{"3x", -1},
                  row{" 2", 1}, row{"+3", 2}})
        EXPECT_EQ(qel_address_resolver::parse_index(r.part), r.index) << r.part;
}

TEST_F(Resolver, AddressOfAWidgetFromItsParent)
{
    show_model& m = *model;
    // Built directly in an empty slot away from the first track and slot, so swapped or unshifted
    // numbers would show in the address.
    node* l = m.make_layer(1, 2, false);
    // The layer has no name of its own; the expected text is what address_below_tracks makes of
    // key (1, 2).
    EXPECT_EQ(resolver->address_of(l->find_child("opacity")), "/qel/track/2/layer/3/opacity");
    // Here the parent has a name, and the address is that name with the child's label after it.
    EXPECT_EQ(resolver->address_of(m.st.find_child("first")), "/qel/set/first");
    EXPECT_EQ(resolver->address_of(m.rn.find_child("scale")), "");  // unnamed parent
    EXPECT_EQ(resolver->address_of(wptr(&m.st)), "");                  // no parent
}

// Uses no Resolver fixture, so no targets are set. That fixture clears them in its destructor,
// which keeps this test independent of the order in which tests run.
TEST(ResolverWithoutModel, AnswersNothingWhereTheProgramHasNoSuchPart)
{
    // Needed without a model as well, and declared before the resolver so that it outlives it.
    registry_fixture fixture;
    qel_ref<qel_address_resolver> resolver;
    // One address for each way into the model, plus a text that is no address: each must give an
    // empty pointer rather than reach for absent targets.
    for (const char* a : {"/qel/track/1", "/qel/fixture/1/opacity", "/qel/keystone/element/1/pivot/col/1/row/1",
                          "/qel/editor", "/qel/playlist/play", "---"})
        EXPECT_FALSE(resolver->resolve(a)) << a;
}
