// The uniform convention of effect shaders: what the names of a fragment
// shader's uniforms ask the system to bind. Only names that begin with
// "qel_" and contain "_qel" count:
//
//   float     qel_KEY_qel                                built-in input
//   float     qel_vertslider_LABEL_LOW_HIGH_POSITION_qel slider parameter
//   vec4      qel_colorcontrol_LABEL_R_G_B_A_qel         colour parameter
//   sampler2D qel_tex_plus_N_qel / qel_tex_minus_N_qel   the input, or frame N after / before
//   sampler2D qel_accum_buffer_N_qel                     the owner's feedback buffer N
//   sampler2D qel_tex_render_plus_N_qel / _minus_N_qel   the render output's history
//   sampler2D qel_tex_STEM_EXTENSION_qel                 picture STEM.EXTENSION of the pack
//
// Numbers in names use "x" for the decimal point. Scanning reports what it
// cannot read through qel_report_error, naming the effect, and goes on.
// No GL here: the tables are plain data, any thread.
#pragma once
#include <map>
#include <string>
#include <vector>

class qel_cached_media;
class qel_widget;

// The built-in inputs, matched without regard to case.
enum class qel_effect_key {
    none = -1,
    millis,
    max_u,
    max_v,
    reciprocal_u,
    reciprocal_v,
    framenumber,
    footagesize_x,
    footagesize_y,
    footageframelength,
    viewportsize_x,
    viewportsize_y,
    output_luminance,
};

enum class qel_sampler_kind {
    neighbour,     // qel_tex_plus_ / qel_tex_minus_: value is the frame offset
    accumulation,  // qel_accum_buffer_: value is the buffer number
    history,       // qel_tex_render_: value is the frame offset
    picture,       // anything else: a picture from the pack
};

// Widget kinds of parameters: the widget type ids they are made as.
namespace qel_parameter_widget {
constexpr int none = 0;  // an unknown widget word: the parameter gets no widget
constexpr int slider = 3;
constexpr int colour = 35;
}

struct qel_effect_sampler {
    std::string uniform;
    qel_sampler_kind kind = qel_sampler_kind::neighbour;
    int value = 0;
    // picture: "STEM.EXTENSION", as named in the pack's "textures/" folder.
    std::string picture;
    // picture: the opened picture; non-owning, media live as long as the
    // media manager.
    qel_cached_media* media = nullptr;
    // accumulation: per owner, one texture slot per draw buffer (0 = none
    // yet); the sampler uses the slot at its buffer number.
    std::map<const qel_widget*, std::vector<unsigned>> textures;
};

struct qel_effect_parameter {
    std::string uniform;
    std::string label;
    int widget_kind = qel_parameter_widget::none;
    // slider: low, high, starting position (0..1), 0; colour: r, g, b, a.
    double p[4] = {0.0, 0.0, 0.0, 0.0};
};

struct qel_effect_input {
    std::string uniform;
    qel_effect_key key = qel_effect_key::none;
};

struct qel_effect_tables {
    std::vector<qel_effect_sampler> samplers;        // declaration order
    std::vector<qel_effect_parameter> parameters;    // declaration order
    std::vector<qel_effect_input> inputs;            // declaration order
    // Empty, or colour attachment 0 followed by attachment 1 + N for each
    // accumulation buffer N: the pass writes its picture to gl_FragData[0]
    // and the buffers' new contents to the following outputs.
    std::vector<unsigned> draw_buffers;
    // The uniforms of the samplers that read a source of their own
    // (neighbour frames, accumulation buffers, output history).
    std::vector<std::string> sources;
    // The text handed to the compiler: comments removed, "\r\n\r\n" appended.
    std::string source;
};

// Scans a shader's text. effect_name goes into every message;
// max_draw_buffers bounds the accumulation buffer numbers (0 to
// max_draw_buffers - 2; a declaration beyond is reported and binds nothing).
qel_effect_tables qel_scan_effect_source(const std::string& text, const std::string& effect_name,
                                         int max_draw_buffers);

// Comment removal as the scan does it: block comments vanish (joining the
// words around them), line comments up to their line end.
std::string qel_strip_shader_comments(const std::string& text);

// Type and name of a uniform declaration in one ";"-terminated piece of
// source, as the pattern ".{0,}(uniform)[ \t](.*)[ \t](.*)(;)" reads it:
// the last "uniform" that fits, the name after the last blank or tab before
// the ";", the type in between. False when the piece declares none.
bool qel_match_uniform(const std::string& piece, std::string& type, std::string& name);

// The key of a built-in input name (the text between qel_ and _qel).
qel_effect_key qel_effect_key_of(const std::string& key);
