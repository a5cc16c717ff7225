// Playlist files as a user, a show archive or another machine hands them
// over: any bytes either load or are refused with the playlist as it was,
// and what loads has containers whose columns are all as long as their row
// comments, every cell numbered by its place, and saves and loads again to
// the same file.
#include "fuzz_scratch.h"

#include "core/qel_xml.h"
#include "show/qel_playlist.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_playlistitem.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "playlist load: %s\n", what);
        std::abort();
    }
}

qel_playlist& the_playlist()
{
    static qel_playlist* playlist = [] {
        qel_fuzz::quiet_settings();
        g_widgetreg = new qel_widgetreg();
        return new qel_playlist();
    }();
    return *playlist;
}

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void check_grids(qel_playlist& playlist)
{
    check(playlist.container_count() >= 1, "no container left");
    for (int i = 0; i < playlist.container_count(); ++i) {
        qel_playlistcontainer* c = playlist.container(i);
        const int rows = c->row_count();
        check(c->row_comment_count() == rows, "comments and rows differ");
        for (int col = 0; col < c->column_count(); ++col)
            for (int row = 0; row < rows; ++row) {
                const qel_ptr<qel_playlistitem> item = c->cell(col, row);
                check(static_cast<bool>(item), "a short column");
                check(item->PosCol == col && item->PosRow == row, "a cell numbered off its place");
            }
        check(!c->cell(0, rows), "a cell below the last row");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qel_playlist& playlist = the_playlist();
    playlist.clear();
    playlist.current_container()->go_to_row(5, false);
    const std::string path = qel_fuzz::write_input("input.qelplaylist", data, size);
    if (!playlist.load_file(path)) {
        check(playlist.container_count() >= 1 && playlist.current_container()->get_pointer() == 5,
              "a refused file changed the playlist");
        g_widgetreg->update_and_draw();
        return 0;
    }
    check_grids(playlist);
    // Fire every row of the current container once: no cell is missing.
    qel_playlistcontainer* c = playlist.current_container();
    for (int row = 0; row <= c->row_count(); ++row)
        c->go(true);
    // Cells that draw their preload or jump from a pool draw anew at every
    // load; a playlist without pools comes back byte for byte.
    bool pools = false;
    std::vector<int> rows;
    for (int i = 0; i < playlist.container_count(); ++i) {
        qel_playlistcontainer* k = playlist.container(i);
        rows.push_back(k->row_count());
        for (int col = 0; col < k->column_count(); ++col)
            for (int row = 0; row < k->row_count(); ++row) {
                const qel_ptr<qel_playlistitem> item = k->cell(col, row);
                pools = pools || !item->PreloadIndexString.empty() || !item->CondJumpAmountString.empty();
            }
    }
    const std::string first = qel_fuzz::scratch_folder() + "/first.qelplaylist";
    const std::string second = qel_fuzz::scratch_folder() + "/second.qelplaylist";
    check(playlist.save_file(first), "a loaded playlist cannot be saved");
    check(playlist.load_file(first), "a saved playlist does not load");
    check_grids(playlist);
    check(playlist.container_count() == static_cast<int>(rows.size()), "the saved playlist has other containers");
    for (int i = 0; i < playlist.container_count(); ++i)
        check(playlist.container(i)->row_count() == rows[static_cast<size_t>(i)], "a container has other rows");
    check(playlist.save_file(second), "a reloaded playlist cannot be saved");
    check(pools || read_all(first) == read_all(second), "save, load, save changed the file");
    // Cells removed by grid edits are deleted by the next widget pass.
    g_widgetreg->update_and_draw();
    return 0;
}
