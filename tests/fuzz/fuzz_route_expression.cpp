// A route's expression, as a shared show file brings it: the expression
// editor's scan for "base + range*x" takes time in proportion to the text
// and finds what the regular expression it replaced finds (checked on short
// texts, where the regular expression is quick); the parser compiles or
// refuses the text, and evaluating it calls the device functions with any
// numbers, which name a key or none.
#include "control/qel_iobase.h"
#include "control/qel_routedialog.h"
#include "core/qel_configstore.h"
#include "core/qel_number.h"
#include "widgets/qel_expression.h"

#include <wx/init.h>
#include <wx/log.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "route expression: %s\n", what);
        std::abort();
    }
}

// A device that knows the key pairs (-2, -2) .. (2, 2), each at 0.5.
class fuzz_device : public qel_iobase {
public:
    fuzz_device() : qel_iobase("fuzzmappings") {}
    std::string get_name() override { return "Fuzz"; }
    std::string key_to_text(int a, int b) override { return numeric_key_text(a, b); }
    void text_to_key(const std::string& t, int& a, int& b) override { read_numeric_key(t, a, b); }
};

fuzz_device* device = nullptr;

double device_value(double a, double b)
{
    return io_value(device, a, b);
}

double channel_value(double channel)
{
    return io_value(device, 0.0, channel);
}

// A working folder of our own (the settings file lands in ./config/),
// entered once: by LLVMFuzzerInitialize under libFuzzer, else by the first
// input (the replay of the stored inputs names them by absolute paths).
void enter_own_folder()
{
    static const bool entered = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "qel_fuzz_route_XXXXXX").string();
        if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0)
            std::abort();
        return true;
    }();
    (void)entered;
}

void set_up()
{
    static const bool done = [] {
        enter_own_folder();
        // Kept for the whole run; the static holds it, so the leak check
        // at exit does not count it as lost.
        static wxInitializer* volatile kept = new wxInitializer();
        (void)kept;
        wxLog::EnableLogging(false);
        static qel_configref config;
        device = new fuzz_device();
        for (int k = -2; k <= 2; ++k)
            device->post_event(k, k, 0.5f, io_event_set, io_source_midi);
        device->process();
        return true;
    }();
    (void)done;
}
}  // namespace

// Before libFuzzer reads its folders: the folders named on the command line
// made absolute, then our own working folder, so that inputs and new corpus
// entries stay where they were meant to be.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i) {
        std::error_code ec;
        const std::string arg = (*argv)[i];
        if (!arg.empty() && arg[0] != '-' && std::filesystem::exists(arg, ec))
            (*argv)[i] = strdup(std::filesystem::absolute(arg, ec).c_str());
    }
    enter_own_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    set_up();
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string base, range;
    const bool found = qel_find_linear_expression(text, base, range);
    if (found) {
        check(!base.empty() && !range.empty(), "an empty number");
        // What the dialog does with them: slider positions, or the middle.
        try {
            const std::optional<int> b = qel_clamped_int(std::stod(base) * 1000.0, 0, 1000);
            check(!b || (*b >= 0 && *b <= 1000), "a slider position outside the slider");
        } catch (const std::exception&) {
        }
    }
    if (size <= 64) {
        static const std::regex linear("([-+]?[0-9]*\\.?[0-9]+) *[-+] *([-+]?[0-9]*\\.?[0-9]+) *\\*x",
                                       std::regex::extended);
        std::smatch match;
        const bool want = std::regex_search(text, match, linear);
        check(found == want, "the scan and the regular expression disagree on a match");
        check(!want || (base == match[1].str() && range == match[2].str()), "the scan found other numbers");
    }

    double x = 0.0, millis = 0.0, delta = 0.0;
    qel_expression parser;
    parser.define_variable("x", &x);
    parser.define_variable("millis", &millis);
    parser.define_variable("delta", &delta);
    parser.define_route_functions();
    parser.define_volatile_function("midi", device_value);
    parser.define_volatile_function("keyboard", device_value);
    parser.define_volatile_function("dmx", channel_value);
    if (!parser.compile(text))
        return 0;
    for (const double v : {0.0, 0.5, 1.0}) {
        x = v;
        millis = 1e9 * v;
        delta = v - 0.5;
        double result = 0.0;
        parser.evaluate(result);
    }
    return 0;
}
