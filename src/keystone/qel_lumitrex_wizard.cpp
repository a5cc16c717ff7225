/*
 * Builds an effect pack from a folder of exported per-projector maps, led by a two-page wizard.
 * The folder page counts the warp maps and takes the tile size from the first one; the layout page
 * starts from that count and lets the operator click the projectors into a grid. The checked
 * columns, rows and tile size then go into a job, whose writer pastes the tiles into three
 * wall-sized pictures and zips them with the shader and a readme. Problems travel back as text,
 * and the output file is touched last.
 */
#include "keystone/qel_lumitrex_wizard.h"

#include "core/qel_helpers.h"
#include "core/qel_messagebox.h"
#include "core/qel_xml.h"
#include "media/qel_picture.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/bitmap.h>
#include <wx/filefn.h>
#include <wx/grid.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <FreeImage.h>  // defines _WINDOWS_: after every wx header

namespace {
// The base shader is a few kilobytes; anything near this is no shader.
constexpr size_t max_shader_bytes = size_t(1) << 20;
// A composed map becomes one texture: no edge beyond what GL takes anywhere,
// and no more pixels than a wall of many projectors has (three maps of 128
// MiB are held at once while the pack is written).
constexpr int max_map_edge = 16384;
// This can refuse a map whose edges both pass: 16384 x 16384 is 268,435,456 pixels, against a
// limit of 33,554,432.
constexpr int64_t max_map_pixels = int64_t(32) << 20;

// Pads to two digits and lets longer numbers grow: 3 gives "03", 12 gives "12", 100 gives "100".
// cell_number reads these texts back when the maps are composed.
std::string projector_text(int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02i", number);
    return text;
}

std::string in_folder(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The index counts from 0, while the projector numbers in the grid count from 1.
std::string warpmap_name(int index)
{
    char name[64];
    std::snprintf(name, sizeof name, "warpmap_%i.png", index);
    return name;
}

// A folder with a map's name does not count as a file. The error_code form turns a path that
// cannot be examined into false instead of an exception.
bool file_exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The whole cell text as a decimal number; false for anything else.
bool cell_number(const std::string& text, int& n)
{
    // At most six digits, so n stays below 1,000,000 and the sum below cannot overflow.
    if (text.empty() || text.size() > 6)
        return false;
    n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // Leading zeros do no harm: "07" runs through 0 and then 7. On a later bad character n
        // keeps what was read so far, so it counts only when the result is true.
        n = n * 10 + (c - '0');
    }
    return true;
}

// PNG stores its sizes high byte first, BMP low byte first, hence the two readers. Each byte is
// widened to unsigned before its shift; as a plain int, a top byte of 128 or more would run into
// the sign bit.
uint32_t be32(const unsigned char* b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

uint32_t le32(const unsigned char* b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The size a tile's header declares, read by us before the image library
// sees the file: the export folder comes from anywhere, and a few bytes can
// declare a picture of gigabytes. The contents must be of the kind the name
// says (PNG or BMP, the kinds an export holds).
bool declared_size(const std::string& file, int& width, int& height, std::string& problem)
{
    const std::string ext = file.size() >= 4 ? file.substr(file.size() - 4) : std::string();
    const bool png = qel_ends_with_ignoring_case(ext, ".png");
    const bool bmp = qel_ends_with_ignoring_case(ext, ".bmp");
    if (!png && !bmp) {
        problem = "unknown picture type " + file;
        return false;
    }
    // 26 bytes reach the end of both size fields: a PNG height ends at byte 23, a BMP height at
    // byte 25. A file that cannot be opened leaves got at 0 and is reported below as not being a
    // picture of its kind.
    unsigned char head[26] = {};
    size_t got = 0;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    // 64 bits hold a full unsigned PNG size, and also the negation of the lowest 32-bit BMP
    // height.
    int64_t w = 0, h = 0;
    static const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png && got >= 24 && std::memcmp(head, png_signature, 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
        w = be32(head + 16);
        h = be32(head + 20);
    } else if (bmp && got >= 26 && head[0] == 'B' && head[1] == 'M') {
        // The length of the BMP info header tells its layout. Length 12 has 16-bit sizes, so the
        // bytes 0x80 0x07 give 1920; the longer ones have signed 32-bit sizes. Any other length
        // leaves w and h at 0, which the range check below refuses.
        const uint32_t info = le32(head + 14);
        if (info == 12) {
            w = head[18] | head[19] << 8;
            h = head[20] | head[21] << 8;
        } else if (info >= 16) {
            w = static_cast<int32_t>(le32(head + 18));
            h = static_cast<int32_t>(le32(head + 22));
            h = h < 0 ? -h : h;  // negative: rows stored top down
        }
    } else {
        problem = std::string("not a ") + (png ? "PNG" : "BMP") + " picture: " + file;
        return false;
    }
    // The edges are tested first, so the product is formed from two numbers of at most 16384.
    if (w < 1 || h < 1 || w > max_map_edge || h > max_map_edge || w * h > max_map_pixels) {
        problem = "picture size " + std::to_string(w) + " x " + std::to_string(h) + " refused: " + file;
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// One tile as a 32-bit FreeImage picture, its type told by its name.
qel_freeimage_ptr load_tile(const std::string& file, std::string& problem)
{
    // The tests run from cheap to costly: existence, declared size, known name, and the full
    // decode last. Each failure leaves its own text in problem and returns no picture.
    if (!file_exists(file)) {
        problem = "missing " + file;
        return nullptr;
    }
    int w = 0, h = 0;
    if (!declared_size(file, w, h, problem))
        return nullptr;
    if (qel_picture::format_of(file, qel_picture::detect::name_only) < 0) {
        problem = "unknown picture type " + file;
        return nullptr;
    }
    qel_picture picture;
    if (picture.load(file, qel_picture::detect::name_only) != qel_picture::status::ok) {
        problem = "cannot read " + file;
        return nullptr;
    }
    // The decoded pixels are B, G, R, A bytes, bottom row first: what a
    // 32-bit FreeImage picture holds on this platform.
    qel_freeimage_ptr tile(FreeImage_ConvertFromRawBits(const_cast<BYTE*>(picture.pixels()), picture.width(),
                                                        picture.height(), picture.width() * 4, 32,
                                                        FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                                        FI_RGBA_BLUE_MASK, FALSE));
    if (!tile)
        problem = "cannot read " + file;
    // The conversion copied the pixels into a bitmap of its own, so the tile outlives the decoded
    // picture, which goes at this return.
    return tile;
}

void ask_ok(const std::string& message, const std::string& caption)
{
    qel_ask_question(message, caption, wxOK);
}

// The base pack's "effects/sys_lumitrex_base.qef"; false when the pack or
// the shader is not there.
bool read_base_shader(const std::string& base_pack, std::string& text, std::string& problem)
{
    if (!file_exists(base_pack)) {
        problem = "missing base pack " + base_pack;
        return false;
    }
    // Keeps the toolkit from reporting read errors in its own boxes; the caller gets them through
    // problem instead.
    wxLogNull quiet;
    wxFFileInputStream file(wxString::FromUTF8(base_pack));
    if (!file.IsOk()) {
        problem = "cannot read base pack " + base_pack;
        return false;
    }
    // The zip stream reads through file, so file must be declared first and outlive it.
    wxZipInputStream zip(file);
    // GetNextEntry hands over a new entry object, which the unique_ptr frees, and gives null after
    // the last one. It also places the stream at that entry's data, so the shader is read right
    // here, inside the loop.
    for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry; entry.reset(zip.GetNextEntry())) {
        // The name is asked for in its Unix form so that the forward slash matches whatever the
        // platform's separator is.
        if (entry->IsDir() || entry->GetName(wxPATH_UNIX) != "effects/sys_lumitrex_base.qef")
            continue;
        text.clear();
        char block[4096];
        for (;;) {
            zip.Read(block, sizeof block);
            // Zero bytes can mean the end of the entry or an error; the test after the loop tells
            // them apart.
            const size_t n = zip.LastRead();
            if (n == 0)
                break;
            text.append(block, n);
            // Tested after each block, on the unpacked size, so a small archive that unpacks to
            // something huge stops at most one 4096-byte block past the limit.
            if (text.size() > max_shader_bytes) {
                problem = "shader too large in base pack " + base_pack;
                return false;
            }
        }
        // End of file is the normal way for an entry to finish, so it is not counted as an error.
        if (zip.GetLastError() != wxSTREAM_NO_ERROR && zip.GetLastError() != wxSTREAM_EOF) {
            problem = "cannot read the shader of base pack " + base_pack;
            return false;
        }
        return true;
    }
    problem = "no effects/sys_lumitrex_base.qef in base pack " + base_pack;
    return false;
}

std::string readme_text()
{
    char when[128] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%c", &local);
    return std::string("Auto-generated Lumitrex warping and blending effect pack.\n") + when;
}

// PutNextEntry also closes the entry before it, so entries are written strictly one after another.
bool put_entry(wxZipOutputStream& zip, const std::string& name, const std::string& content)
{
    if (!zip.PutNextEntry(wxString::FromUTF8(name), wxDateTime::Now()))
        return false;
    zip.Write(content.data(), content.size());
    return zip.IsOk();
}

// The maps the pack holds: file prefix, extension and entry name.
const struct {
    // A tile's file name is the prefix, the projector number less one, a dot and the extension:
    // projector 3 has blending_2.png in the second row.
    const char* prefix;
    const char* extension;
    // The name under "textures/" in the pack. It ends in .png even where the tiles are BMP,
    // because the composed map is encoded afresh as PNG.
    const char* entry;
} pack_maps[] = {
    {"warpmap_", "png", "warpmap.png"},
    {"blending_", "png", "blendmap.png"},
    {"blackLevelAdjust_", "bmp", "blackadjustmap.png"},
};
}

void qel_freeimage_deleter::operator()(FIBITMAP* b) const
{
    if (b)
        FreeImage_Unload(b);
}

// ---- layout ---------------------------------------------------------------

void qel_lumitrex_layout::reset(int count)
{
    // A negative count is taken as 0, which gives an empty grid without a selection.
    count_ = count > 0 ? count : 0;
    // The grid is square so that one long row and one long column both fit: 4 projectors get 16
    // cells.
    cells_.assign(static_cast<size_t>(count_) * static_cast<size_t>(count_), std::string());
    // The proposal is a single row: 3 projectors give "01", "02", "03" in row 0.
    for (int i = 0; i < count_; ++i)
        set_cell(0, i, projector_text(i + 1));
    // A full count marks the layout as complete: check accepts the proposal as it stands, and the
    // next click starts over.
    click_count_ = count_;
    first_row_ = 0;
    first_col_ = 0;
    selected_ = count_ > 0;
    sel_row_ = 0;
    sel_col_ = count_ - 1;
}

// Leaves the selection fields alone, so a double click can drop the numbers while the selection
// stays; click sets them again.
void qel_lumitrex_layout::wipe()
{
    click_count_ = 0;
    for (std::string& c : cells_)
        c.clear();
}

void qel_lumitrex_layout::click(int row, int col)
{
    if (row < 0 || col < 0 || row >= count_ || col >= count_)
        return;
    // A click after the last projector, or on a cell that already has a number, starts a new
    // layout with that cell as projector 1.
    if (click_count_ == count_ || !cell(row, col).empty())
        wipe();
    ++click_count_;
    if (click_count_ == 1) {
        first_row_ = row;
        first_col_ = col;
    }
    // The selection exists only once the last number is placed, and then runs from the first
    // clicked cell to this one. With 2 projectors, clicks on row 0 and then row 1 of column 0
    // select those two cells.
    selected_ = click_count_ == count_;
    if (selected_) {
        sel_row_ = row;
        sel_col_ = col;
    }
    set_cell(row, col, projector_text(click_count_));
}

void qel_lumitrex_layout::clear()
{
    wipe();
}

// Cells lie row by row: with 4 projectors, row 1 and column 2 is index 6. Outside the grid the
// answer is a shared empty string, so callers may ask for any position. The reference is good
// until the next reset.
const std::string& qel_lumitrex_layout::cell(int row, int col) const
{
    static const std::string none;
    if (row < 0 || col < 0 || row >= count_ || col >= count_)
        return none;
    return cells_[static_cast<size_t>(row) * static_cast<size_t>(count_) + static_cast<size_t>(col)];
}

void qel_lumitrex_layout::set_cell(int row, int col, const std::string& text)
{
    if (row < 0 || col < 0 || row >= count_ || col >= count_)
        return;
    cells_[static_cast<size_t>(row) * static_cast<size_t>(count_) + static_cast<size_t>(col)] = text;
}

qel_lumitrex_layout::verdict qel_lumitrex_layout::check(int& columns, int& rows) const
{
    // columns and rows are written only when the layout passes; each refusal returns before that
    // and leaves them as they were.
    if (click_count_ != count_)
        return {"Projector count must be: " + std::to_string(count_), "Projectors missing"};
    // With no projectors at all cell() answers with the empty text, so that case ends here too.
    if (cell(0, 0).empty())
        return {"Projector count must start at top left field ", "Projectors missarangement"};
    int c_found = 0, r_found = 0;
    for (int c = 0; c < count_; ++c) {
        for (int r = 0; r < count_; ++r) {
            if (cell(r, c).empty())
                continue;
            // A filled cell needs filled neighbours to its left and above. Numbers in columns 0
            // and 2 of row 0 are refused at column 2, because column 1 is empty.
            if ((c > 0 && cell(r, c - 1).empty()) || (r > 0 && cell(r - 1, c).empty()))
                return {"Projector layout has gaps", "Projector layout gaps"};
            c_found = c + 1;
            r_found = r + 1;
        }
    }
    columns = c_found;
    rows = r_found;
    return {};
}

// ---- folder ---------------------------------------------------------------

int qel_lumitrex_count_maps(const std::string& folder)
{
    // Counts up to the first missing number: a folder with warpmap_0, warpmap_1 and warpmap_3 has
    // 2 maps.
    int count = 0;
    while (file_exists(in_folder(folder, warpmap_name(count))))
        ++count;
    return count;
}

qel_lumitrex_folder_check qel_check_lumitrex_folder(const std::string& folder)
{
    qel_lumitrex_folder_check result;
    result.map_count = qel_lumitrex_count_maps(folder);
    if (result.map_count == 0) {
        result.message = "No warpmaps found";
        result.caption = "Export erroneous";
        return result;
    }
    // The first map sets the size of the slot each projector gets; compose_lumitrex_map refuses
    // any tile larger than that.
    const std::string first = in_folder(folder, warpmap_name(0));
    qel_picture::info info;
    int w = 0, h = 0;
    std::string why;
    // The header test stands first, so that short-circuiting keeps a file with an absurd declared
    // size away from the probe.
    if (!declared_size(first, w, h, why) || qel_picture::format_of(first, qel_picture::detect::name_only) < 0 ||
        qel_picture::probe(first, qel_picture::detect::name_only, info) != qel_picture::status::ok ||
        info.width <= 0 || info.height <= 0) {
        result.message = "Cannot open warpmap";
        result.caption = "Export erroneous";
        return result;
    }
    result.map_width = info.width;
    result.map_height = info.height;
    return result;
}

// ---- maps and pack --------------------------------------------------------

qel_freeimage_ptr compose_lumitrex_map(const std::string& folder, const std::string& prefix,
                                       const std::string& extension, const qel_lumitrex_layout& layout,
                                       int columns, int rows, int tile_width, int tile_height, std::string* problem)
{
    std::string why;
    // Returns a null pointer, which turns into the empty picture at each early exit; problem may
    // be null when the caller wants no text.
    auto fail = [&](const std::string& text) {
        if (problem)
            *problem = text;
        return nullptr;
    };
    // Must come before the limits below, which divide by the tile size.
    if (columns <= 0 || rows <= 0 || tile_width <= 0 || tile_height <= 0)
        return fail("no layout");
    // With tiles 1920 wide, 16384 / 1920 is 8, so a ninth column is refused. Four by two tiles of
    // 1920 x 1200 make 7680 x 2400, or 18,432,000 pixels, and pass.
    if (columns > max_map_edge / tile_width || rows > max_map_edge / tile_height ||
        int64_t(columns) * tile_width * rows * tile_height > max_map_pixels)
        return fail("maps too large: " + std::to_string(columns * tile_width) + " x " +
                    std::to_string(rows * tile_height));
    // 32 bits a pixel, the depth load_tile gives its tiles.
    qel_freeimage_ptr map(FreeImage_Allocate(columns * tile_width, rows * tile_height, 32));
    if (!map)
        return fail("no memory for the maps");
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r) {
            int n = 0;
            // Numbers start at 1; a 0 would ask for tile -1. An empty cell inside the rectangle
            // fails here as well.
            if (!cell_number(layout.cell(r, c), n) || n < 1)
                return fail("no projector at column " + std::to_string(c + 1) + ", row " + std::to_string(r + 1));
            // The grid's numbers count from 1 and the files from 0: cell "03" reads warpmap_2.png.
            const std::string file = in_folder(folder, prefix + std::to_string(n - 1) + "." + extension);
            qel_freeimage_ptr tile = load_tile(file, why);
            if (!tile)
                return fail(why);
            // A larger tile would reach over its neighbour's slot or past the edge of the map. A
            // smaller one is let through and sits at the top left of its slot.
            if (static_cast<int>(FreeImage_GetWidth(tile.get())) > tile_width ||
                static_cast<int>(FreeImage_GetHeight(tile.get())) > tile_height)
                return fail("larger than warpmap_0.png: " + file);
            // 256 lies above the blending range of 0 to 255 and makes FreeImage copy the pixels
            // instead of mixing them. With 1920 x 1200 tiles, column 2 and row 1 lands at 3840,
            // 1200.
            if (!FreeImage_Paste(map.get(), tile.get(), c * tile_width, r * tile_height, 256))
                return fail("cannot paste " + file);
        }
    }
    return map;
}

// Takes the picture over, so its memory is freed as soon as it has been written and is not held
// until the pack is done.
void write_png_entry(const std::string& name, qel_freeimage_ptr picture, wxZipOutputStream& zip)
{
    zip.PutNextEntry(wxString::FromUTF8("textures/" + name), wxDateTime::Now());
    const std::string png = qel_encode_picture(picture.get(), FIF_PNG, PNG_DEFAULT);
    if (!png.empty())
        zip.Write(png.data(), png.size());
}

// Drops blank lines and ends every line kept with a bare newline: "a\r\n\r\nb" becomes "a\nb\n". A
// line that holds only spaces is not blank here and stays.
std::string qel_lumitrex_shader_lines(const std::string& base)
{
    std::string out;
    size_t at = 0;
    while (at < base.size()) {
        size_t end = base.find('\n', at);
        if (end == std::string::npos)
            end = base.size();
        std::string line = base.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            out += line + "\n";
        // After a last line without a newline this is one past the end, which stops the loop.
        at = end + 1;
    }
    return out;
}

bool qel_write_lumitrex_pack(const qel_lumitrex_pack_job& job, std::string& problem)
{
    problem.clear();
    // Problems are collected instead of ending the work at the first, so a missing base pack and a
    // missing blending map show up in one message.
    std::vector<std::string> problems;
    std::string shader;
    std::string why;
    if (!read_base_shader(job.base_pack, shader, why))
        problems.push_back(why);

    // Every map is composed before the output is touched: a pack with an
    // empty map would project garbage at the next start.
    std::vector<qel_freeimage_ptr> maps;
    if (!job.layout) {
        problems.push_back("no layout");
    } else {
        for (const auto& m : pack_maps) {
            why.clear();
            maps.push_back(compose_lumitrex_map(job.export_folder, m.prefix, m.extension, *job.layout, job.columns,
                                                job.rows, job.tile_width, job.tile_height, &why));
            if (!maps.back())
                problems.push_back(why);
        }
    }
    // Both exits go through this: it joins the texts, one to a line, and reports success only when
    // there are none.
    auto finish = [&]() {
        for (const std::string& p : problems)
            problem += p + "\n";
        return problems.empty();
    };
    if (!problems.empty())
        return finish();

    // Made whole in memory and written through the one crash-safe writer:
    // a failure leaves the previous pack as it was, and nothing beside it.
    wxMemoryOutputStream memory;
    bool whole = true;
    {
        // The inner scope ends the zip stream before its memory is read below.
        wxZipOutputStream zip(memory);
        // The && stops at the first entry that fails, and the map loop is then skipped too.
        whole = put_entry(zip, "readme.txt", readme_text()) &&
                put_entry(zip, "effects/sys_lumitrex.qef", qel_lumitrex_shader_lines(shader));
        for (size_t i = 0; whole && i < maps.size(); ++i) {
            write_png_entry(pack_maps[i].entry, std::move(maps[i]), zip);
            whole = zip.IsOk();
        }
        // Close writes the archive's directory, without which the bytes are no readable zip. It
        // stands on the left so that it runs even after an earlier failure.
        whole = zip.Close() && whole;
    }
    if (!whole) {
        problems.push_back("cannot write " + job.output + ": the archive could not be made");
    } else {
        // The buffer belongs to the memory stream, which must live until the bytes are saved.
        const wxStreamBuffer* buffer = memory.GetOutputStreamBuffer();
        const void* bytes = buffer->GetBufferStart();
        const size_t size = static_cast<size_t>(memory.GetLength());
        why.clear();
        if (!qel_save_bytes(job.output, bytes, size, &why))
            problems.push_back(why);
    }
    return finish();
}

// ---- pages ----------------------------------------------------------------

qel_keystone2LumitrexFolderPage::qel_keystone2LumitrexFolderPage(wxWizard* parent)
    : wxFolderPage(parent, "Select a folder for lumitrex files\n")
{
}

bool qel_keystone2LumitrexFolderPage::TransferDataFromWindow()
{
    // Zeroed first, so that a refused attempt does not leave the count of an earlier folder
    // behind.
    map_count = 0;
    if (!wxFolderPage::TransferDataFromWindow())
        return false;
    const qel_lumitrex_folder_check check = qel_check_lumitrex_folder(directory);
    map_count = check.map_count;
    if (!check.message.empty()) {
        ask_ok(check.message, check.caption);
        // Returning false keeps the wizard on this page until a usable folder is chosen.
        return false;
    }
    map_width = check.map_width;
    map_height = check.map_height;
    return true;
}

wxBEGIN_EVENT_TABLE(qel_keystone2LumitrexProjectorlayoutWizardPage, wxWizardPageSimple)
    EVT_GRID_CELL_LEFT_CLICK(qel_keystone2LumitrexProjectorlayoutWizardPage::on_cell_left_click)
    EVT_GRID_CELL_LEFT_DCLICK(qel_keystone2LumitrexProjectorlayoutWizardPage::on_cell_left_dclick)
    EVT_SHOW(qel_keystone2LumitrexProjectorlayoutWizardPage::on_show)
wxEND_EVENT_TABLE()

qel_keystone2LumitrexProjectorlayoutWizardPage::qel_keystone2LumitrexProjectorlayoutWizardPage(wxWizard* parent)
    : wxWizardPageSimple(parent)
{
    auto* text = new wxStaticText(this, wxID_ANY,
                                  "Please enter the projector layout,\nContinue when this linear layout is "
                                  "correct.\nElse click first projector, then second, continue - \nDoubleclick to "
                                  "start over\n");
    grid = new wxGrid(this, wxID_ANY);
    // Starts empty because the number of projectors is known only after the folder page; prepare
    // gives the grid its size.
    grid->CreateGrid(0, 0);
    grid->SetColLabelSize(0);
    grid->SetRowLabelSize(0);
    grid->SetDefaultRowSize(30);
    grid->SetDefaultColSize(40);
    grid->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    // Numbers change through clicks alone, so the cells cannot drift from the layout object behind
    // them.
    grid->EnableEditing(false);
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(text, 0, wxALL, 5);
    box->Add(grid, 1, wxEXPAND | wxALL, 5);
    SetSizer(box);
    box->Fit(this);
    Layout();
    Centre(wxBOTH);
}

void qel_keystone2LumitrexProjectorlayoutWizardPage::prepare()
{
    // The count comes from the page chained before this one. Without that link the cast gives null
    // and the grid stays as it is.
    auto* folder = dynamic_cast<qel_keystone2LumitrexFolderPage*>(GetPrev());
    if (!folder)
        return;
    // The grid takes the new count and is cleared: after going back to a
    // folder with fewer projectors no old numbers may stay in it.
    layout.reset(folder->map_count);
    const int n = layout.size();
    // Rows and columns are removed completely and appended anew, which takes the old texts with
    // them.
    if (grid->GetNumberRows() > 0)
        grid->DeleteRows(0, grid->GetNumberRows());
    if (grid->GetNumberCols() > 0)
        grid->DeleteCols(0, grid->GetNumberCols());
    if (n > 0) {
        grid->AppendRows(n);
        grid->AppendCols(n);
    }
    show_layout();
}

void qel_keystone2LumitrexProjectorlayoutWizardPage::show_layout()
{
    const int n = layout.size();
    // Bounded by both the layout and the grid, so a difference in their sizes cannot address a
    // cell that does not exist.
    for (int r = 0; r < n && r < grid->GetNumberRows(); ++r)
        for (int c = 0; c < n && c < grid->GetNumberCols(); ++c)
            grid->SetCellValue(r, c, wxString::FromUTF8(layout.cell(r, c)));
    if (layout.has_selection())
        grid->SelectBlock(layout.first_row(), layout.first_col(), layout.selection_bottom(),
                          layout.selection_right());
    else
        grid->ClearSelection();
}

void qel_keystone2LumitrexProjectorlayoutWizardPage::on_show(wxShowEvent& event)
{
    // Runs each time the page appears, so going back to the folder page and forward again replaces
    // the clicked numbers with the single-row proposal.
    if (event.IsShown())
        prepare();
}

void qel_keystone2LumitrexProjectorlayoutWizardPage::on_cell_left_click(wxGridEvent& event)
{
    // The event is not skipped, so the grid's own click handling does not put its selection over
    // the one show_layout draws.
    layout.click(event.GetRow(), event.GetCol());
    show_layout();
}

void qel_keystone2LumitrexProjectorlayoutWizardPage::on_cell_left_dclick(wxGridEvent&)
{
    // The selection stays as it was; only the numbers go.
    layout.clear();
    // The texts are cleared here and not through show_layout, which would also redo the selection.
    const int n = layout.size();
    for (int r = 0; r < n && r < grid->GetNumberRows(); ++r)
        for (int c = 0; c < n && c < grid->GetNumberCols(); ++c)
            grid->SetCellValue(r, c, wxString());
}

bool qel_keystone2LumitrexProjectorlayoutWizardPage::TransferDataFromWindow()
{
    int columns = 0, rows = 0;
    const qel_lumitrex_layout::verdict v = layout.check(columns, rows);
    // The wizard goes on only with a layout that passed; until then the page's columns and rows
    // keep their earlier values.
    if (!v.ok()) {
        ask_ok(v.message, v.caption);
        return false;
    }
    layout_columns = columns;
    layout_rows = rows;
    return true;
}

// ---- the wizard -----------------------------------------------------------

void run_lumitrex_correction_wizard()
{
    wxBitmap side;
    // The side picture is decoration: if it is missing or unreadable, the wizard opens without it
    // and without a complaint.
    if (wxFileExists("skin/dorvex/ConfSmall.bmp")) {
        wxLogNull quiet;
        side.LoadFile("skin/dorvex/ConfSmall.bmp", wxBITMAP_TYPE_BMP);
    }
    auto* wizard = new wxWizard(nullptr, wxID_ANY, "Lumitrex Auto Projection Correction Wizard",
                                side.IsOk() ? side : wxNullBitmap, wxDefaultPosition, wxDEFAULT_DIALOG_STYLE);
    // Whatever happens, the wizard goes when the call ends.
    struct destroyer {
        wxWizard* w;
        // Top-level windows are given up with Destroy, not delete. The guard also covers the early
        // return on cancel and an exception, and it keeps the pages alive while the job below
        // reads from them.
        ~destroyer() { w->Destroy(); }
    } destroy{wizard};

    // Both pages are children of the wizard and go with it.
    auto* folder = new qel_keystone2LumitrexFolderPage(wizard);
    auto* layout = new qel_keystone2LumitrexProjectorlayoutWizardPage(wizard);
    wxWizardPageSimple::Chain(folder, layout);
    // Adding the pages to the sizer lets the wizard take a size that fits both of them.
    wizard->GetPageAreaSizer()->Add(folder);
    wizard->GetPageAreaSizer()->Add(layout);
    // False means the operator cancelled; nothing has been written by then.
    if (!wizard->RunWizard(folder))
        return;

    wxBusyCursor busy;
    qel_lumitrex_pack_job job;
    job.export_folder = folder->directory;
    // Borrowed from the page, not copied, so the pack must be written before the wizard goes.
    job.layout = &layout->layout;
    job.columns = layout->layout_columns;
    job.rows = layout->layout_rows;
    job.tile_width = folder->map_width;
    job.tile_height = folder->map_height;
    // The base pack is only read and the result goes to another file, so each run starts from the
    // same shader.
    job.base_pack = qel_app_path("./effects/hw_LumitrexBase.fxpack");
    job.output = qel_app_path("./effects/hw_Lumitrex.fxpack");
    std::string problem;
    if (!qel_write_lumitrex_pack(job, problem))
        ask_ok("The Lumitrex effect pack was not written; the previous one stays.\n" + problem,
               "Lumitrex pack not written");
}
