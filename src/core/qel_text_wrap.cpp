#include "core/qel_text_wrap.h"

namespace {
// The most characters from the start of `line` (at least one) that fit;
// widths only grow as characters are added, so a binary search finds it.
size_t fitting_length(const wxString& line, int max_width, const std::function<int(const wxString&)>& width_of)
{
    size_t lo = 1, hi = line.length();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (width_of(line.Left(mid)) <= max_width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

wxString wrap_line(wxString line, int max_width, const std::function<int(const wxString&)>& width_of)
{
    wxString out;
    while (line.length() > 1 && width_of(line) > max_width) {
        size_t take = fitting_length(line, max_width, width_of);
        // Break after the last space or folder separator that fits.
        for (size_t i = take; i > 0; --i) {
            const wxUniChar c = line[i - 1];
            if (c == ' ' || c == '/') {
                take = i;
                break;
            }
        }
        out += line.Left(take) + "\n";
        line = line.Mid(take);
    }
    return out + line;
}
}  // namespace

wxString qel_wrap_lines(const wxString& text, int max_width, const std::function<int(const wxString&)>& width_of)
{
    wxString out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        out += wrap_line(text.substr(start, end == wxString::npos ? wxString::npos : end - start), max_width,
                         width_of);
        if (end == wxString::npos)
            return out;
        out += "\n";
        start = end + 1;
    }
}
