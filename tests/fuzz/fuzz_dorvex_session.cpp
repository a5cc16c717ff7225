// Recording session files as someone hands them over: any bytes either load
// or are refused with the session as it was, and what loads has the session
// itself as its first entry, as many titles as names, and saves to a file
// that loads to the same entries and saves to the same bytes.
#include "fuzz_scratch.h"

#include "show/qel_dorvexsession.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "session load: %s\n", what);
        std::abort();
    }
}

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qel_fuzz::quiet_settings();
    const std::string input = qel_fuzz::write_input("input.rec", data, size);
    qel_dorvexsession session;
    session.add_speaker("kept", "as it was");
    if (!session.load_file(input)) {
        check(session.speaker_names().size() == 1 && session.speaker_names()[0] == "kept", "a refused file changed it");
        return 0;
    }
    check(!session.speaker_names().empty(), "no entry for the session");
    check(session.speaker_names()[0] == session.get_title(), "the session is not the first entry");
    check(session.speaker_names().size() == session.speaker_titles().size(), "names and titles differ in number");
    const std::string once = qel_fuzz::scratch_folder() + "/once.rec";
    const std::string twice = qel_fuzz::scratch_folder() + "/twice.rec";
    check(session.save_file(once), "a loaded session does not save");
    qel_dorvexsession again;
    check(again.load_file(once), "a saved session does not load");
    check(again.speaker_names() == session.speaker_names(), "the names changed through a save");
    check(again.save_file(twice), "a reloaded session does not save");
    check(read_all(once) == read_all(twice), "save, load, save changed the bytes");
    return 0;
}
