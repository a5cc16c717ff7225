/*
 * Stores a fixture profile as XML, reads it back, and pairs its sub-fixtures with pixel colours.
 * save_xml and load_xml do the element work, and the file methods wrap them in a document of their
 * own. Absent attributes fall back to 0 or empty, while load_file fills a separate object first
 * and takes its values only once reading has succeeded. set_pixels keeps its colours in paired_,
 * which neither loading nor saving touches.
 */
#include "keystone/qel_dmx_fixture.h"

#include "core/qel_error.h"
#include "core/qel_xml.h"
#include "keystone/qel_dmx_attributes.h"

#include <algorithm>
#include <exception>
#include <tinyxml.h>

// Compares every field of the channel. A field added to the struct also needs a line here, in
// save_channel and in load_channel, or it is ignored in comparisons and lost in files.
bool qel_dmx_fixturechannel::operator==(const qel_dmx_fixturechannel& o) const
{
    return Name == o.Name && DefaultValue == o.DefaultValue && HiliteValue == o.HiliteValue &&
           DeflectionValue == o.DeflectionValue && Is16Bit == o.Is16Bit && LowByte == o.LowByte &&
           FixtureType == o.FixtureType && Constant == o.Constant && HTP == o.HTP && Crossfade == o.Crossfade &&
           Invert == o.Invert && ValueType == o.ValueType && RangeName == o.RangeName && Start == o.Start &&
           End == o.End && UseForAutoMenus == o.UseForAutoMenus && Centre == o.Centre;
}

namespace {
// Any non-zero number is true, so 2 or -1 count as well as the 1 that save_channel writes; an
// absent attribute or a word such as "true" reads as false.
bool read_bool(const TiXmlElement* e, const char* name)
{
    return qel_int64_attribute(e, name) != 0;
}

void save_channel(const qel_dmx_fixturechannel& c, TiXmlElement& e)
{
    e.SetAttribute("Name", c.Name);
    e.SetAttribute("ValueType", c.ValueType);
    e.SetAttribute("DefaultValue", c.DefaultValue);
    e.SetAttribute("HiliteValue", c.HiliteValue);
    e.SetAttribute("DeflectionValue", c.DeflectionValue);
    e.SetAttribute("Is16Bit", c.Is16Bit ? 1 : 0);
    e.SetAttribute("LowByte", c.LowByte);
    e.SetAttribute("FixtureType", c.FixtureType);
    e.SetAttribute("Constant", c.Constant ? 1 : 0);
    e.SetAttribute("HTP", c.HTP ? 1 : 0);
    e.SetAttribute("Crossfade", c.Crossfade ? 1 : 0);
    e.SetAttribute("Invert", c.Invert ? 1 : 0);
    e.SetAttribute("RangeName", c.RangeName);
    e.SetAttribute("Start", c.Start);
    e.SetAttribute("End", c.End);
    e.SetAttribute("UseForAutoMenus", c.UseForAutoMenus ? 1 : 0);
    e.SetAttribute("Centre", c.Centre ? 1 : 0);
}

// Attributes are found by name, so the order need not match save_channel.
qel_dmx_fixturechannel load_channel(const TiXmlElement* e)
{
    qel_dmx_fixturechannel c;
    c.Name = qel_text_attribute(e, "Name");
    c.DefaultValue = qel_int_attribute(e, "DefaultValue");
    c.HiliteValue = qel_int_attribute(e, "HiliteValue");
    c.DeflectionValue = qel_int_attribute(e, "DeflectionValue");
    c.Is16Bit = read_bool(e, "Is16Bit");
    c.LowByte = qel_int_attribute(e, "LowByte");
    c.FixtureType = qel_int_attribute(e, "FixtureType");
    c.Constant = read_bool(e, "Constant");
    c.HTP = read_bool(e, "HTP");
    c.Crossfade = read_bool(e, "Crossfade");
    c.Invert = read_bool(e, "Invert");
    c.ValueType = qel_int_attribute(e, "ValueType");
    c.RangeName = qel_text_attribute(e, "RangeName");
    c.Start = qel_int_attribute(e, "Start");
    c.End = qel_int_attribute(e, "End");
    c.UseForAutoMenus = read_bool(e, "UseForAutoMenus");
    c.Centre = read_bool(e, "Centre");
    return c;
}
}

void qel_dmx_fixture::save_xml(TiXmlElement* parent) const
{
    if (!parent)
        return;
    TiXmlElement e("QEL_DMX_Fixture");
    e.SetAttribute("Name", Name);
    e.SetAttribute("Manufacturer", Manufacturer);
    e.SetAttribute("Homepage", Homepage);
    e.SetAttribute("Shortname", Shortname);
    e.SetAttribute("Comment", Comment);
    e.SetAttribute("IdCode", IdCode);
    e.SetAttribute("Weight", Weight);
    e.SetAttribute("Power", Power);
    e.SetAttribute("Matrix_XSiyze", Matrix_XSiyze);
    e.SetAttribute("Matrix_YSiyze", Matrix_YSiyze);
    e.SetAttribute("Matrix_DMX_Start", Matrix_DMX_Start);
    // InsertEndChild stores a copy, so each element has to be complete before it is inserted:
    // channels into s, s into e, and e into parent.
    for (const qel_dmx_subfixture& sub : subfixtures) {
        TiXmlElement s("QEL_DMX_SubFixture");
        s.SetAttribute("Name", sub.Name);
        for (const qel_dmx_fixturechannel& c : sub.channels) {
            TiXmlElement ce("QEL_DMX_FixtureChannel");
            save_channel(c, ce);
            s.InsertEndChild(ce);
        }
        e.InsertEndChild(s);
    }
    parent->InsertEndChild(e);
}

void qel_dmx_fixture::load_xml(const TiXmlElement* e)
{
    if (!e)
        return;
    Name = qel_text_attribute(e, "Name");
    Manufacturer = qel_text_attribute(e, "Manufacturer");
    Homepage = qel_text_attribute(e, "Homepage");
    Shortname = qel_text_attribute(e, "Shortname");
    Comment = qel_text_attribute(e, "Comment");
    IdCode = qel_int_attribute(e, "IdCode");
    Weight = qel_int_attribute(e, "Weight");
    Power = qel_int_attribute(e, "Power");
    Matrix_XSiyze = qel_int_attribute(e, "Matrix_XSiyze");
    Matrix_YSiyze = qel_int_attribute(e, "Matrix_YSiyze");
    Matrix_DMX_Start = qel_int_attribute(e, "Matrix_DMX_Start");
    // Without this a second load would append to the sub-fixtures already there.
    subfixtures.clear();
    // The first sub-fixture and every element after it, whatever its name,
    // as fixture files have always been read.
    for (const TiXmlElement* s = e->FirstChildElement("QEL_DMX_SubFixture");
         s && subfixtures.size() < max_subfixtures; s = s->NextSiblingElement()) {
        qel_dmx_subfixture sub;
        sub.Name = qel_text_attribute(s, "Name");
        // The limit is tested before each element is read, so the 512th channel is still taken and
        // the 513th is not.
        for (const TiXmlElement* c = s->FirstChildElement("QEL_DMX_FixtureChannel");
             c && sub.channels.size() < max_channels; c = c->NextSiblingElement())
            sub.channels.push_back(load_channel(c));
        subfixtures.push_back(std::move(sub));
    }
}

bool qel_dmx_fixture::save_file(const std::string& path) const
{
    TiXmlDocument doc;
    // The holder only gives save_xml a parent to append to. Its child is sure to exist below,
    // since save_xml inserts one for a non-null parent, and doc gets its own copy of it.
    TiXmlElement holder("holder");
    save_xml(&holder);
    doc.InsertEndChild(*holder.FirstChildElement());
    std::string problem;
    if (qel_save_document(doc, path, &problem))
        return true;
    qel_report_error(problem);
    return false;
}

bool qel_dmx_fixture::load_file(const std::string& path)
{
    try {
        TiXmlDocument doc;
        if (qel_load_document(doc, path) != qel_load_status::loaded)
            return false;
        const TiXmlElement* e = doc.FirstChildElement("QEL_DMX_Fixture");
        if (!e)
            return false;
        // Read aside and taken whole, so a failure on the way leaves the
        // profile as it was.
        qel_dmx_fixture loaded;
        loaded.load_xml(e);
        // The values are taken one by one, so a new profile field needs its own line here. paired_
        // is left out, so the colours of the last set_pixels stay.
        Manufacturer = std::move(loaded.Manufacturer);
        IdCode = loaded.IdCode;
        Homepage = std::move(loaded.Homepage);
        Shortname = std::move(loaded.Shortname);
        Name = std::move(loaded.Name);
        Weight = loaded.Weight;
        Power = loaded.Power;
        Comment = std::move(loaded.Comment);
        Matrix_XSiyze = loaded.Matrix_XSiyze;
        Matrix_YSiyze = loaded.Matrix_YSiyze;
        Matrix_DMX_Start = loaded.Matrix_DMX_Start;
        subfixtures = std::move(loaded.subfixtures);
        return true;
    } catch (const std::exception&) {
        // An exception such as std::bad_alloc while reading a very large file counts as a failed
        // load.
        return false;
    }
}

void qel_dmx_fixture::set_pixels(const unsigned char* pixels, size_t length, int start_channel)
{
    (void)start_channel;
    // The length test also keeps the unsigned subtraction below from wrapping. An early return
    // leaves paired_ with the colours of the previous call.
    if (subfixtures.empty() || length <= 2 || !pixels)
        return;
    // A pixel counts when its three colour bytes are there.
    const size_t pixel_count = (length - 3) / 4 + 1;
    const size_t pairs = std::min(pixel_count, subfixtures.size());
    // The list shrinks as well as grows, so no colour from a longer earlier call remains.
    paired_.resize(pairs);
    for (size_t i = 0; i < pairs; ++i) {
        const unsigned char* p = pixels + i * 4;
        paired_[i] = qel_dmx_fixture_color{p[0], p[1], p[2], 255};
    }
}
