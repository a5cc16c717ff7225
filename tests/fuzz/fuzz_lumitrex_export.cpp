// A Lumitrex export folder as the correction wizard reads it: the input's
// first byte picks which of a projector's three files the rest becomes
// (0 the warp map "warpmap_0.png", 1 the blend map "blending_0.png", 2 the
// black-level map "blackLevelAdjust_0.bmp"); the other two are small valid
// pictures. The folder check, the maps and the pack follow. Either the pack
// is written whole or it is not there and the reason is given.
#include "keystone/qel_lumitrex_wizard.h"

#include "fuzz_scratch.h"

#include <cstdio>
#include <filesystem>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <FreeImage.h>  // defines _WINDOWS_: after every wx header

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "lumitrex export: %s\n", what);
        std::abort();
    }
}

void write_picture(const std::string& file, FREE_IMAGE_FORMAT format, int bpp)
{
    FIBITMAP* b = FreeImage_Allocate(4, 3, bpp);
    check(b && FreeImage_Save(format, b, file.c_str(), 0), "cannot write a valid picture");
    FreeImage_Unload(b);
}

const char* const names[] = {"warpmap_0.png", "blending_0.png", "blackLevelAdjust_0.bmp"};

// The export folder with its three valid pictures, and the base pack.
const std::string& folder()
{
    static const std::string path = [] {
        const std::string f = qel_fuzz::scratch_folder() + "/export";
        std::filesystem::create_directories(f);
        wxFFileOutputStream file(wxString::FromUTF8(qel_fuzz::scratch_folder() + "/base.fxpack"));
        wxZipOutputStream zip(file);
        zip.PutNextEntry("effects/sys_lumitrex_base.qef");
        zip.Write("void main() {}\n", 15);
        check(zip.Close() && file.Close(), "cannot write the base pack");
        return f;
    }();
    return path;
}

void restore_valid_pictures()
{
    write_picture(folder() + "/" + names[0], FIF_PNG, 32);
    write_picture(folder() + "/" + names[1], FIF_PNG, 32);
    write_picture(folder() + "/" + names[2], FIF_BMP, 24);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    qel_fuzz::quiet_settings();
    restore_valid_pictures();
    const int which = data[0] % 3;
    const std::string input = folder() + "/" + names[which];
    std::FILE* f = std::fopen(input.c_str(), "wb");
    check(f != nullptr, "cannot write the input");
    if (size > 1)
        std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    const qel_lumitrex_folder_check c = qel_check_lumitrex_folder(folder());
    if (!c.message.empty()) {
        check(which == 0, "a valid warp map refused");
        return 0;
    }
    check(c.map_count == 1 && c.map_width > 0 && c.map_height > 0, "a folder check without a size");
    qel_lumitrex_layout layout;
    layout.reset(c.map_count);
    int columns = 0, rows = 0;
    check(layout.check(columns, rows).ok() && columns == 1 && rows == 1, "the default layout refused");

    qel_lumitrex_pack_job job;
    job.export_folder = folder();
    job.layout = &layout;
    job.columns = columns;
    job.rows = rows;
    job.tile_width = c.map_width;
    job.tile_height = c.map_height;
    job.base_pack = qel_fuzz::scratch_folder() + "/base.fxpack";
    job.output = qel_fuzz::scratch_folder() + "/hw_Lumitrex.fxpack";
    std::error_code ec;
    std::filesystem::remove(job.output, ec);
    std::string problem;
    const bool written = qel_write_lumitrex_pack(job, problem);
    check(written == std::filesystem::exists(job.output), "a pack that is not what the result says");
    check(written == problem.empty(), "a failure without its reason");
    // No half-written pack is left beside it.
    for (const auto& e : std::filesystem::directory_iterator(qel_fuzz::scratch_folder(), ec))
        check(e.path().filename().string().rfind("hw_Lumitrex.fxpack.", 0) != 0, "a temporary pack left behind");
    return 0;
}
