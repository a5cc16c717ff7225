// IO event maps as a mapping file or a show brings them: any bytes either
// parse or are refused; a map that parses becomes a device's lines, each of
// its key pairs takes an event, and the map is written as a mapping file
// that a fresh device loads with the same lines. Numbers are written with
// six significant digits, so a line may change once when it is first
// written; written again it must stay as it is.
#include "control/qel_iobase.h"
#include "core/qel_configstore.h"
#include "core/qel_xml.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

class fuzz_device : public qel_iobase {
public:
    fuzz_device() : qel_iobase("fuzzmappings") {}
    std::string get_name() override { return "Fuzz"; }
    std::string key_to_text(int a, int b) override { return numeric_key_text(a, b); }
    void text_to_key(const std::string& t, int& a, int& b) override { read_numeric_key(t, a, b); }
};

void fail_lines(const char* what, const iomapline& x, const iomapline& y)
{
    std::fprintf(stderr, "%s:\n  %d %d \"%s\" %.17g %.17g %d\n  %d %d \"%s\" %.17g %.17g %d\n", what, x.keyA,
                 x.keyB, x.receiver.c_str(), x.delta, x.time_ms, x.type, y.keyA, y.keyB, y.receiver.c_str(), y.delta,
                 y.time_ms, y.type);
    std::abort();
}

bool same(const iomapline& x, const iomapline& y)
{
    // NaN is written and read as text; it never equals itself.
    auto same_number = [](double a, double b) { return a == b || (a != a && b != b); };
    return x.keyA == y.keyA && x.keyB == y.keyB && x.receiver == y.receiver && x.type == y.type &&
           same_number(x.delta, y.delta) && same_number(x.time_ms, y.time_ms);
}

std::vector<iomapline> stored_lines(fuzz_device& device)
{
    std::vector<iomapline> lines;
    const TiXmlElement stored = device.get_mapping_xml();
    for (const TiXmlElement* e = stored.FirstChildElement("iomapline"); e; e = e->NextSiblingElement())
        lines.push_back(read_iomapline(*e));
    return lines;
}

// Works in the folder for the time of one input, so the fuzzer's and the
// replay's relative paths keep their meaning between inputs.
class in_folder {
public:
    explicit in_folder(const std::string& dir) : back_(std::filesystem::current_path())
    {
        if (chdir(dir.c_str()) != 0)
            fail("cannot enter the working folder");
    }
    ~in_folder()
    {
        if (chdir(back_.c_str()) != 0)
            fail("cannot leave the working folder");
    }

private:
    std::filesystem::path back_;
};

// Start-up's part: a working folder of our own for the configuration and
// the mapping files, the widget registry and the address resolver, kept for
// the whole run.
struct world {
    world()
    {
        dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/fuzz_iomapXXXXXX";
        if (!mkdtemp(dir.data()))
            fail("no working folder");
        in_folder here(dir);
        config = new qel_configref();
        g_widgetreg = new qel_widgetreg();
        resolver = new qel_ref<qel_address_resolver>();
    }
    // The store and the registry stay (the run ends); their folder goes.
    ~world()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    qel_configref* config;
    qel_ref<qel_address_resolver>* resolver;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static world w;
    in_folder here(w.dir);
    TiXmlDocument doc;
    if (!qel_parse_document(doc, reinterpret_cast<const char*>(data), size) || !doc.RootElement())
        return 0;
    const TiXmlElement& root = *doc.RootElement();

    fuzz_device device;
    device.set_mapping(root);
    const std::vector<iomapline> lines = stored_lines(device);
    for (const iomapline& line : lines) {
        if (!device.has_lines(line.keyA, line.keyB))
            fail("a stored line is not the device's");
        const iomapline once = read_iomapline(iomapline_element(line));
        const iomapline twice = read_iomapline(iomapline_element(once));
        if (!same(once, twice))
            fail_lines("a written line changes when written again", once, twice);
        device.post_event(line.keyA, line.keyB, 0.5f, io_event_set, io_source_midi);
        device.post_event(line.keyA, line.keyB, 0.25f, io_event_increment, io_source_midi);
    }
    device.process();

    // The mapping file: written, then loaded by a fresh device.
    if (!device.save_file("map.fuzzmappings"))
        fail("the map cannot be written");
    fuzz_device fresh;
    if (!fresh.load_file("map.fuzzmappings"))
        fail("a written map does not load");
    const std::vector<iomapline> reloaded = stored_lines(fresh);
    if (reloaded.size() != lines.size())
        fail("a written map loads with another number of lines");
    for (size_t i = 0; i < lines.size(); ++i)
        if (!same(reloaded[i], read_iomapline(iomapline_element(lines[i]))))
            fail_lines("a written map loads with other lines", lines[i], reloaded[i]);
    return 0;
}
