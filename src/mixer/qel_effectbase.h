// One picture effect: a GLSL program with one fragment shader, the tables its
// uniform declarations produce (qel_effect_source.h), and for each owner (a
// clip, a preload clip or the render output) the parameter widgets and
// accumulation textures the effect holds on the owner's behalf.
//
// Owned by the effect registry; main thread with the GL context current for
// everything, construction included. An owner's widgets and textures live
// until release_owner for that owner or until the effect goes (a rescan).
#pragma once
#include "mixer/qel_effect_source.h"
#include "widgets/qel_ptr.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class TiXmlElement;
class qel_cached_media;
class qel_widget;

class qel_effectbase {
public:
    // Creates the program and the fragment shader object.
    explicit qel_effectbase(const std::string& name);
    // Deletes every owner's widgets, gives their textures back to the pool
    // and deletes the program and the shader.
    virtual ~qel_effectbase();
    qel_effectbase(const qel_effectbase&) = delete;
    qel_effectbase& operator=(const qel_effectbase&) = delete;

    // Loads the effect's source once; true when it is loaded.
    virtual bool load() = 0;

    // Prepares one pass for the owner, called with the pass's framebuffer
    // bound, its target at colour attachment 0 and the viewport set to the
    // target's size: uses the program, binds sampler i on texture unit i,
    // sets parameters and built-in inputs, and records one (width, height)
    // pair per unit in sizes() (the used part of that unit's texture). The
    // source is the media (its frames around the owner's current frame) or,
    // without one, the input texture, whose used part is width x height.
    // A sampler the compiler dropped (the shader never reads it) keeps its
    // unit and size entry and binds nothing. Accumulation buffers have the
    // viewport's size, start transparent black, and are written through
    // draw buffers 1 + N while they are read.
    // True when the caller may draw; false (program off, the pool's null
    // texture bound) when the program did not link, the owner is null, there
    // is neither media nor input texture, or a neighbour frame is not
    // available.
    virtual bool render(qel_cached_media* media, unsigned input_texture, const qel_ptr<qel_widget>& owner,
                        double width, double height);
    // Gives back what the effect holds for the owner: its accumulation
    // textures (to the pool) and its parameter widgets. Other owners keep
    // theirs; an owner the effect never saw changes nothing.
    virtual void release_owner(const qel_widget* owner);

    // Parameter widgets, made per owner on first use: one entry per
    // parameter, in order; a parameter whose widget word was not understood
    // has a null entry (it binds nothing and is left out of saving and
    // loading).
    void make_widgets(qel_widget* owner);
    // The index-th parameter's widget; null for a parameter without widget or
    // an index out of range.
    qel_ptr<qel_widget> get_widget(qel_widget* owner, int index);
    qel_ptr<qel_widget> get_parameter_widget(qel_widget* owner, int index);
    // Every existing widget of the owner, in parameter order, appends its
    // element ("Slider", "ColorPicker") to element.
    void save_widgets(qel_widget* owner, TiXmlElement* element);
    // The index-th existing widget of the owner (counted as save_widgets
    // writes them) reads node.
    void load_widget(qel_widget* owner, int index, const TiXmlElement* node, int generation);
    // values[prefix + i] = the value of parameter i's widget, for each
    // parameter that has one.
    void export_values(const std::string& prefix, std::map<std::string, float>& values, qel_widget* owner);

    const std::string& name() const { return name_; }
    const std::vector<int>& sizes() const { return sizes_; }
    const std::vector<qel_effect_sampler>& samplers() const { return tables_.samplers; }
    const std::vector<qel_effect_parameter>& parameters() const { return tables_.parameters; }
    const std::vector<qel_effect_input>& inputs() const { return tables_.inputs; }
    const std::vector<unsigned>& draw_buffers() const { return tables_.draw_buffers; }
    const std::vector<std::string>& sources() const { return tables_.sources; }
    const std::string& source() const { return tables_.source; }
    unsigned program() const { return program_; }
    bool linked() const { return linked_; }
    // Whether the owner has widgets here (a parameter access made them).
    bool has_owner(const qel_widget* owner) const { return widgets_.count(owner) != 0; }

protected:
    // Takes the scanned tables and compiles their source; a failed compile or
    // link is reported (check_gl_program) and leaves the effect unable to
    // render.
    void compile(qel_effect_tables tables);
    qel_effect_tables& tables() { return tables_; }

private:
    bool fail_pass();
    void give_back_textures(std::vector<unsigned>& textures);

    std::string name_;
    qel_effect_tables tables_;
    std::vector<int> sizes_;
    unsigned program_ = 0;
    unsigned shader_ = 0;
    bool linked_ = false;
    // Per owner, one widget per parameter (null where it has none).
    std::map<const qel_widget*, std::vector<std::unique_ptr<qel_widget>>> widgets_;
};

// GL_MAX_DRAW_BUFFERS, queried on first use and kept.
int qel_max_draw_buffers();
