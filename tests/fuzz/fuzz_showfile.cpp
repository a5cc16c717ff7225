// Showfiles as a person, the start-up setting or another machine names them:
// any bytes under a name that does not tell the kind are sniffed as one kind
// (a zip's magic makes a packed show), read as members or refused, and what
// reads writes and reads back to the same members. The members go to their
// owners in load order, the empty ones skipped, the paths as read.
#include "fuzz_scratch.h"

#include "app/qel_showfile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "showfile: %s\n", what);
        std::abort();
    }
}

bool same(const qel_showfile_members& a, const qel_showfile_members& b)
{
    for (const qel_showfile_step& step : qel_showfile_steps())
        if (a.*(step.member) != b.*(step.member))
            return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qel_fuzz::quiet_settings();
    // No telling name: the kind comes from the bytes.
    const std::string path = qel_fuzz::write_input("input.show", data, size);
    const qel_show_kind kind = qel_show_kind_of(path);
    const bool zip = size >= 4 && data[0] == 'P' && data[1] == 'K' && data[2] == 3 && data[3] == 4;
    check(!zip || kind == qel_show_kind::packed_show, "a zip archive not taken as a packed show");
    check(zip || kind != qel_show_kind::packed_show, "a packed show without a zip's magic");
    // A name that tells the kind is not looked into.
    check(qel_show_kind_of(qel_fuzz::write_input("input.QES", data, size)) == qel_show_kind::set_file,
          "a \".QES\" file is no set");
    check(qel_show_kind_of(qel_fuzz::write_input("input.qel", data, size)) == qel_show_kind::packed_show,
          "a \".qel\" file is no packed show");

    qel_showfile_members members;
    members.setfile = "left over";
    const qel_showfile_read read = qel_read_showfile(path, members);
    if (read != qel_showfile_read::ok) {
        check(same(members, qel_showfile_members()), "a refused file gave members");
        return 0;
    }

    const std::string copy = qel_fuzz::scratch_folder() + "/copy.qelshowfile";
    check(qel_write_showfile(copy, members), "read members cannot be written");
    qel_showfile_members again;
    check(qel_read_showfile(copy, again) == qel_showfile_read::ok, "a written showfile does not read");
    check(same(members, again), "write and read changed the members");
    check(qel_show_kind_of(copy) == qel_show_kind::showfile, "a written showfile is no showfile");

    // Every member that is named goes to its owner once, in step order,
    // before_step told about each step first, but a preload that is not there
    // (it is reported instead of asked for); the loads are recorded, not
    // made.
    std::vector<size_t> told, loaded;
    qel_load_showfile_members(
        members, true, [&](size_t step) { told.push_back(step); },
        [&](size_t step, const std::string& member) {
            check(!told.empty() && told.back() == step, "a member loaded before its step was told");
            check(member == members.*(qel_showfile_steps()[step].member), "a member loaded from another path");
            loaded.push_back(step);
        });
    check(told.size() == qel_showfile_steps().size(), "a step not told");
    for (size_t i = 0; i < told.size(); ++i)
        check(told[i] == i, "steps out of order");
    std::vector<size_t> named;
    for (size_t i = 0; i < qel_showfile_steps().size(); ++i) {
        const std::string& member = members.*(qel_showfile_steps()[i].member);
        std::error_code error;
        const bool missing_preload = i == 1 && !std::filesystem::exists(member, error);
        if (!member.empty() && i != 5 && !missing_preload)  // no DMX device here
            named.push_back(i);
    }
    check(loaded == named, "the loaded members are not the named ones");
    return 0;
}
