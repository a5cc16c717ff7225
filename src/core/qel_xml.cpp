#include "core/qel_xml.h"

#include <tinyxml.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <locale>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The classic "C" definition of white space; isspace() would follow the
// process locale.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Opens a new file next to `path` with a name nobody else uses. The mode 0666
// lets the kernel apply the umask (and any default ACL) exactly as it would
// for a plain fopen() of the target.
int create_temp_beside(const std::string& path, std::string& tmp_name)
{
    static std::atomic<unsigned> counter{0};
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::minstd_rand rng(static_cast<std::minstd_rand::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count()
        ^ (static_cast<unsigned long>(getpid()) << 16)
        ^ std::hash<std::thread::id>()(std::this_thread::get_id())));

    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned mix = static_cast<unsigned>(rng()) ^ (counter.fetch_add(1) * 2654435761u);
        std::string suffix;
        for (int i = 0; i < 6; ++i) {
            suffix += alphabet[mix % (sizeof alphabet - 1)];
            mix /= (sizeof alphabet - 1);
            if (mix == 0)
                mix = static_cast<unsigned>(rng());
        }
        tmp_name = path + ".tmp-" + suffix;
        int fd = open(tmp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// After the rename the new directory entry should reach the disk too, or a
// crash could bring back the old file. Failure here does not undo the save.
void sync_folder_of(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".")
                       : slash == 0                 ? std::string("/")
                                                    : path.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Used when from_chars reports a value outside the range of double: decides
// between overflow (infinity, as strtod gives) and underflow (zero) from the
// decimal position of the first significant digit plus the exponent.
double out_of_range_value(const char* p, const char* end)
{
    long int_digits = 0;          // integer digits from the first non-zero one
    long leading_frac_zeros = 0;  // zeros after the point before a non-zero digit
    bool found = false;
    bool seen_point = false;
    for (; p < end && (is_digit(*p) || *p == '.'); ++p) {
        if (*p == '.') {
            seen_point = true;
        } else if (!seen_point) {
            found = found || *p != '0';
            if (found)
                ++int_digits;
        } else if (!found) {
            if (*p == '0')
                ++leading_frac_zeros;
            else
                found = true;
        }
    }
    long magnitude = int_digits > 0 ? int_digits : -leading_frac_zeros;

    long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exp_negative = false;
        if (p < end && (*p == '+' || *p == '-')) {
            exp_negative = *p == '-';
            ++p;
        }
        for (; p < end && is_digit(*p); ++p) {
            if (exponent < 1000000)
                exponent = exponent * 10 + (*p - '0');
        }
        if (exp_negative)
            exponent = -exponent;
    }
    return (found && magnitude + exponent > 0) ? HUGE_VAL : 0.0;
}

} // namespace

bool qel_save_document(const TiXmlDocument& doc)
{
    const char* name = doc.Value();
    return qel_save_document(doc, name ? std::string(name) : std::string());
}

bool qel_save_document(const TiXmlDocument& doc, const std::string& path)
{
    if (path.empty())
        return false;

    std::string tmp_name;
    int fd = create_temp_beside(path, tmp_name);
    if (fd < 0)
        return false;

    FILE* fp = fdopen(fd, "w");
    if (!fp) {
        close(fd);
        unlink(tmp_name.c_str());
        return false;
    }

    doc.Print(fp, 0);
    // Every step is checked: a full disk or a size limit may only show up
    // at the flush, the sync or the close.
    bool ok = !ferror(fp);
    if (fflush(fp) != 0)
        ok = false;
    if (fsync(fileno(fp)) != 0)
        ok = false;
    if (fclose(fp) != 0)
        ok = false;
    if (ok && rename(tmp_name.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        unlink(tmp_name.c_str());
        return false;
    }
    sync_folder_of(path);
    return true;
}

std::string qel_format_double(double v)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << v;
    return os.str();
}

void writeDoubleAttribute(TiXmlElement* e, const char* name, double v)
{
    if (!e || !name)
        return;
    e->SetAttribute(name, qel_format_double(v).c_str());
}

void setAttributeDouble(TiXmlAttribute* a, double v)
{
    if (!a)
        return;
    a->SetValue(qel_format_double(v).c_str());
}

qel_number_text qel_parse_double_prefix(const char* text, double* out)
{
    if (!text)
        return qel_number_text::blank;
    const char* p = text;
    while (is_blank(*p))
        ++p;
    if (*p == '\0')
        return qel_number_text::blank;

    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The longest prefix of the form  digits [. digits] [e [sign] digits]
    // with at least one mantissa digit; an exponent marker without digits
    // after it is not part of the number ("1e" reads 1).
    const char* start = p;
    int mantissa_digits = 0;
    while (is_digit(*p)) {
        ++p;
        ++mantissa_digits;
    }
    if (*p == '.') {
        ++p;
        while (is_digit(*p)) {
            ++p;
            ++mantissa_digits;
        }
    }
    if (mantissa_digits == 0)
        return qel_number_text::not_a_number;
    const char* end = p;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (is_digit(*q)) {
            while (is_digit(*q))
                ++q;
            end = q;
        }
    }

    // from_chars never looks at the locale; it takes no leading sign other
    // than '-', which is why the sign was consumed above.
    double value = 0.0;
    std::from_chars_result r = std::from_chars(start, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        value = out_of_range_value(start, end);
    else if (r.ec != std::errc())
        return qel_number_text::not_a_number;
    if (out)
        *out = negative ? -value : value;
    return qel_number_text::number;
}

const char* readDoubleAttribute(const TiXmlElement* e, const char* name, double* out)
{
    const char* text = (e && name) ? e->Attribute(name) : nullptr;
    if (!out)
        return text;
    if (!text) {
        *out = 0.0;
        return nullptr;
    }
    double value = 0.0;
    switch (qel_parse_double_prefix(text, &value)) {
    case qel_number_text::number:
        *out = value;
        break;
    case qel_number_text::not_a_number:
        *out = 0.0;
        break;
    case qel_number_text::blank:
        break;
    }
    return text;
}
