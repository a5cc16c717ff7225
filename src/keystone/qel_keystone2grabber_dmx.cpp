// The DMX grabber's send types, dialogs and keystone-file element.
#include "keystone/qel_keystone2grabber_dmx.h"

#include "control/qel_control_globals.h"
#include "control/qel_iodmx.h"
#include "core/qel_error.h"
#include "keystone/qel_dialogdmxgrabber.h"
#include "keystone/qel_keystone2_host.h"
#include "media/qel_memorypool.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

std::function<void(int, int, const uint8_t*)> qel_keystone2grabber_dmx::block_sink;
std::function<int()> qel_keystone2grabber_dmx::ask_sendtype;

namespace {
std::string translated(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text)).ToStdString(wxConvUTF8);
}

using element_selection = qel_selectablepivot<qel_keystone2element>;
}  // namespace

qel_keystone2grabber_dmx::qel_keystone2grabber_dmx()
{
    set_kind(qel_kind_grabber_dmx);
    set_element_name(translated("DMX Grabber"));
    readback().four_byte_mode = true;
    fixture_.Matrix_XSiyze = 1;
    fixture_.Matrix_YSiyze = 1;
    set_grab_size(1, 1);
}

qel_keystone2grabber_dmx::~qel_keystone2grabber_dmx()
{
    // The preview is a per-frame pool texture: the pool takes it back, the
    // element must not delete it.
    softedge_texture = 0;
    colormatrix_.set_size(0, 0);
    qel_keystone2grabber::set_grab_size(0, 0);
    patch_.clear();
}

void qel_keystone2grabber_dmx::handle_mouse_event(const qel_mouse_event& e)
{
    qel_keystone2grabber::handle_mouse_event(e);
    if (e.kind != qel_mouse_release)
        return;
    if (!element_selection::is_selected(this))
        element_selection::select(this);
    if (qel_keystone2_host* host = qel_keystone_host())
        host->show_grabber_page(this);
}

void qel_keystone2grabber_dmx::set_grab_size(int width, int height)
{
    if (width < 0 || width > max_grab_side || height < 0 || height > max_grab_side)
        width = height = 0;
    colormatrix_.set_size(width, height);
    qel_keystone2grabber::set_grab_size(width, height);
    // A patch made for another size would address other pixels.
    patch_.grab_size_changed(width, height);
}

void qel_keystone2grabber_dmx::choose_sendtype()
{
    int choice = -1;
    const qel_grabber_watch watch(*this);
    if (ask_sendtype) {
        choice = ask_sendtype();
    } else {
        wxArrayString choices;
        choices.Add(wxT("DMX"));
        choices.Add(wxT("Artnet"));
        const wxString title = wxGetTranslation("Choose DMX transfer type");
        wxSingleChoiceDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, title, title, choices);
        dialog.SetSize(200, 150);
        dialog.Centre();
        if (dialog.ShowModal() == wxID_OK)
            choice = dialog.GetSelection();
    }
    if (watch.gone())
        return;
    if (choice == send_artnet) {
        dmx_sendtype = send_artnet;
        dmx_start_value = 1;
        open_settings_dialog();
    } else {
        dmx_sendtype = send_dmx;
    }
}

void qel_keystone2grabber_dmx::open_fixture_dialog()
{
    // The dialog edits a copy, which comes back only to a grabber that is
    // still there; what it loaded from a file stays, whatever the answer.
    const qel_grabber_watch watch(*this);
    qel_dmx_fixture edited = fixture_;
    const qel_fixture_dialog_result r = qel_open_fixture_dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr,
                                                                &edited, dmx_start_value,
                                                                dmx_sendtype == send_artnet);
    if (watch.gone())
        return;
    fixture_ = std::move(edited);
    if (!r.ok)
        return;
    dmx_start_value = r.start;
    if (dmx_sendtype == send_dmx)
        set_grab_size(fixture_.Matrix_XSiyze, fixture_.Matrix_YSiyze);
}

void qel_keystone2grabber_dmx::patch_readfile(const std::string& path)
{
    int w = 0, h = 0;
    grab_size(w, h);
    patch_.read_file(path, w, h);
}

void qel_keystone2grabber_dmx::queue_block(int start_universe, int length, const uint8_t* data)
{
    if (block_sink) {
        block_sink(start_universe, length, data);
        return;
    }
    if (auto* dmx = dynamic_cast<qel_iodmx*>(g_iodmx))
        dmx->queue_block(start_universe, length, data);
}

void qel_keystone2grabber_dmx::deliver(const unsigned char* rgba, size_t length)
{
    if (dmx_sendtype != send_artnet) {
        fixture_.set_pixels(rgba, length, dmx_start_value);
        return;
    }
    const size_t pixels = length / 4;
    const bool patched = !patch_.empty() && patch_.outsize() > 0;
    const size_t block_len = patched ? static_cast<size_t>(patch_.outsize()) : pixels * 3;
    if (block_len == 0)
        return;
    qel_ref<qel_memorypool> pool;
    auto* block = static_cast<unsigned char*>(pool->allocate(block_len));
    if (!block)
        return;
    if (patched) {
        // Zeroes the block first: bytes no entry writes go out as 0, never
        // as what the pool block held before.
        patch_.build_block(rgba, length, block, block_len);
    } else {
        for (size_t i = 0; i < pixels; ++i) {
            block[i * 3] = rgba[i * 4];
            block[i * 3 + 1] = rgba[i * 4 + 1];
            block[i * 3 + 2] = rgba[i * 4 + 2];
        }
    }
    queue_block(dmx_start_value, static_cast<int>(block_len), block);
    pool->release(block);
}

void qel_keystone2grabber_dmx::save_xml(TiXmlElement* parent)
{
    if (!parent)
        return;
    int w = 0, h = 0;
    grab_size(w, h);
    TiXmlElement element("Keystone2Grabber_DMX");
    element.SetAttribute("dmx_start_value", dmx_start_value);
    element.SetAttribute("dmx_sendtype", dmx_sendtype);
    element.SetAttribute("size_x", w);
    element.SetAttribute("size_y", h);
    fixture_.save_xml(&element);
    colormatrix_.save_xml(&element);
    qel_keystone2element::save_xml(&element);
    if (const TiXmlElement* held = patch_.element())
        element.InsertEndChild(*held);
    parent->InsertEndChild(element);
}

void qel_keystone2grabber_dmx::load_xml(const TiXmlElement* element, int generation)
{
    if (!element)
        return;
    try {
        int start = dmx_start_value;
        element->QueryIntAttribute("dmx_start_value", &start);
        // The dialogs offer 0..511 (a channel) and 0..254 (a universe); a
        // file's value beyond that would only reach past the last universe.
        if (start < 0 || start > max_start_value) {
            qel_report_error("keystone2 dmx element: start value " + std::to_string(start) +
                             " is out of range (0.." + std::to_string(max_start_value) + "); 0 taken");
            start = 0;
        }
        dmx_start_value = start;
        int sendtype = send_dmx;
        element->QueryIntAttribute("dmx_sendtype", &sendtype);
        dmx_sendtype = sendtype;
        if (const TiXmlElement* e = element->FirstChildElement("Keystone2Element"))
            qel_keystone2element::load_xml(e, generation);
        set_kind(qel_kind_grabber_dmx);
        if (const TiXmlElement* f = element->FirstChildElement("QEL_DMX_Fixture"))
            fixture_.load_xml(f);
        if (const TiXmlElement* c = element->FirstChildElement("ColorMatrixControl"))
            colormatrix_.load_xml(c, generation);
        if (dmx_sendtype == send_artnet) {
            int w = 0, h = 0;
            element->QueryIntAttribute("size_x", &w);
            element->QueryIntAttribute("size_y", &h);
            if (w < 0 || w > max_grab_side || h < 0 || h > max_grab_side) {
                qel_report_error("keystone2 dmx element: grab size " + std::to_string(w) + " x " +
                                 std::to_string(h) + " is out of range (0.." + std::to_string(max_grab_side) +
                                 "); no grab");
                w = h = 0;
            }
            // The file's patch replaces whatever was held and is parsed once,
            // for the file's size. A grabber saved without a patch has no
            // patch child and sends the plain RGB layout without a word; a
            // patch child that is there and cannot be used is reported.
            patch_.clear();
            patch_.set_element(nullptr);
            set_grab_size(w, h);
            if (const TiXmlElement* patch = element->FirstChildElement("Qelvaroth_DMXPatch")) {
                patch_.set_element(patch);
                patch_.parse(w, h);
            }
        } else {
            int w = fixture_.Matrix_XSiyze, h = fixture_.Matrix_YSiyze;
            if (w < 0 || w > max_grab_side || h < 0 || h > max_grab_side) {
                qel_report_error("keystone2 dmx element: fixture matrix " + std::to_string(w) + " x " +
                                 std::to_string(h) + " is out of range (0.." + std::to_string(max_grab_side) +
                                 "); no grab");
                w = h = 0;
            }
            set_grab_size(w, h);
        }
    } catch (const std::exception& ex) {
        qel_report_error(ex.what());
    } catch (...) {
        qel_report_error("cannot load keystone2 dmx element");
    }
    // A DMX grabber whatever its element part says, also when that part
    // failed half way after reading its type.
    set_kind(qel_kind_grabber_dmx);
}
