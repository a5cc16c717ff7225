#include "core/qel_xml.h"

#include "core/qel_utf8.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <locale>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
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

const char temp_marker[] = ".tmp-";
const size_t temp_suffix_length = 6;

bool is_ascii_alnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The folder part of `path` with its trailing '/', or empty for a bare name.
std::string folder_part(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Opens a new file next to `path` with a name nobody else uses, locked for
// as long as it stays open: the lock tells a later save that the file is
// still being written (see remove_leftover_temporaries). The mode 0666 lets
// the kernel apply the umask (and any default ACL) exactly as it would for a
// plain fopen() of the target.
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
        for (size_t i = 0; i < temp_suffix_length; ++i) {
            suffix += alphabet[mix % (sizeof alphabet - 1)];
            mix /= (sizeof alphabet - 1);
            if (mix == 0)
                mix = static_cast<unsigned>(rng());
        }
        tmp_name = path + temp_marker + suffix;
        int fd = open(tmp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST)
                return -1;
            continue;
        }
        // Another save's clean-up may have taken the file away between the
        // open and the lock; it only does so while holding the lock, so a
        // file still linked now is ours.
        struct stat st;
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0)
            return fd;
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporaries that an interrupted save of `path` (a crash, a
// power cut) left beside it. A temporary whose lock cannot be taken belongs
// to a save still running, in this process or another, and stays.
void remove_leftover_temporaries(const std::string& path)
{
    const std::string folder = folder_part(path);
    const std::string prefix = path.substr(folder.size()) + temp_marker;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> candidates;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + temp_suffix_length || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool suffix_ok = true;
        for (size_t i = prefix.size(); i < name.size(); ++i)
            suffix_ok = suffix_ok && is_ascii_alnum(static_cast<unsigned char>(name[i]));
        if (suffix_ok)
            candidates.push_back(folder + name);
    }
    closedir(dir);
    for (const std::string& name : candidates) {
        int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(name.c_str());
        close(fd);
    }
}

// The file that a save of `path` has to replace: symbolic links are followed
// (the target need not exist yet). Empty when the links go round in a loop.
std::string resolve_links(const std::string& path)
{
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::vector<char> buffer(PATH_MAX);
        ssize_t n = readlink(current.c_str(), buffer.data(), buffer.size());
        if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
            return current;
        std::string target(buffer.data(), static_cast<size_t>(n));
        current = target[0] == '/' ? target : folder_part(current) + target;
    }
    return std::string();
}

} // namespace

std::string qel_document_text(const TiXmlDocument& doc)
{
    char* buffer = nullptr;
    size_t length = 0;
    FILE* memory = open_memstream(&buffer, &length);
    if (!memory)
        return std::string();
    for (const TiXmlNode* node = doc.FirstChild(); node; node = node->NextSibling()) {
        if (const TiXmlDeclaration* d = node->ToDeclaration()) {
            // Written afresh: TinyXML prints the texts of a declaration it
            // read without escaping them, so a damaged one would not load.
            const std::string standalone = d->Standalone();
            const TiXmlDeclaration utf8("1.0", "UTF-8",
                                        standalone == "yes" || standalone == "no" ? standalone : "");
            utf8.Print(memory, 0);
        } else {
            node->Print(memory, 0);
        }
        std::fputc('\n', memory);
    }
    std::fclose(memory);
    std::string text(buffer, length);
    std::free(buffer);
    return qel_to_utf8(text);
}

namespace {

// Gives the new file the owner and permission bits of the one it replaces.
// Owner first: a change of owner clears set-id bits that the mode may want
// back. A plain user may not give a file away; it then stays the user's own,
// which is what an edit of the file in place would have left too.
void keep_owner_and_mode(int fd, const struct stat& old)
{
    const bool owner_kept = fchown(fd, old.st_uid, old.st_gid) == 0;
    const bool mode_kept = fchmod(fd, old.st_mode & 07777) == 0;
    (void)owner_kept;
    (void)mode_kept;
}

bool write_all(int fd, const char* p, size_t left)
{
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}


// Character classes of XML 1.0 (fifth edition) names, ':' left out of the
// first character because TinyXML does not take it there.
bool is_name_start(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6)
        || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D)
        || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F)
        || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF)
        || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_char(uint32_t c)
{
    return is_name_start(c) || c == ':' || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7
        || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// TinyXML's file load turns CR LF and lone CR into LF before parsing.
void normalise_line_ends(std::string& text)
{
    if (text.find('\r') == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    text.swap(out);
}

// The encoding named by a leading XML declaration, or empty.
std::string declared_encoding(const std::string& text)
{
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (text.compare(start, 5, "<?xml") != 0)
        return std::string();
    const size_t end = text.find("?>", start);
    if (end == std::string::npos)
        return std::string();
    const std::string decl = text.substr(start, end - start);
    size_t p = decl.find("encoding");
    if (p == std::string::npos)
        return std::string();
    p += 8;
    while (p < decl.size() && is_blank(decl[p]))
        ++p;
    if (p >= decl.size() || decl[p] != '=')
        return std::string();
    ++p;
    while (p < decl.size() && is_blank(decl[p]))
        ++p;
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\''))
        return std::string();
    const size_t close = decl.find(decl[p], p + 1);
    if (close == std::string::npos)
        return std::string();
    return decl.substr(p + 1, close - p - 1);
}

std::string upper_ascii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Converts `in` from `encoding` to UTF-8; false when the encoding is unknown
// or the bytes are not text in it.
bool convert_to_utf8(const std::string& encoding, const std::string& in, std::string& out)
{
    iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    std::vector<char> buffer(4096);
    bool ok = true;
    while (true) {
        char* dst = buffer.data();
        size_t room = buffer.size();
        const size_t r = iconv(cd, left > 0 ? &src : nullptr, &left, &dst, &room);
        out.append(buffer.data(), static_cast<size_t>(dst - buffer.data()));
        if (r != static_cast<size_t>(-1)) {
            if (left == 0)
                break;
            continue;
        }
        if (errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

// The text of a file as UTF-8. A file declared in another encoding is
// converted from it; when that fails (an unknown name, or bytes that do not
// fit it, as in files that name the plain ASCII locale but hold UTF-8),
// what is valid UTF-8 is kept and every other byte is read as Latin-1.
std::string file_text_as_utf8(const std::string& text)
{
    const std::string encoding = upper_ascii(declared_encoding(text));
    if (!encoding.empty() && encoding != "UTF-8" && encoding != "UTF8"
        && encoding.compare(0, 3, "UTF") != 0 && encoding.compare(0, 3, "UCS") != 0) {
        std::string converted;
        if (convert_to_utf8(encoding, text, converted))
            return converted;
    }
    return qel_to_utf8(text);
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

// --- Nesting depth ----------------------------------------------------------
//
// The walk follows the steps of TinyXML's parser (version 2.6) over UTF-8
// text, where it matters for the nesting: what opens an element, and where
// each construct that may hold a "<" ends. After the first fault the parser
// stops, so where the walk goes on past one it can only count more.

// TinyXML's white space: the C locale's, and the UTF-8 byte-order mark and
// the two non-characters U+FFFE and U+FFFF, which it skips alike.
size_t skip_xml_blanks(const char* t, size_t i, size_t end)
{
    while (i < end) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == 0xEF && i + 2 < end) {
            const unsigned char c1 = static_cast<unsigned char>(t[i + 1]);
            const unsigned char c2 = static_cast<unsigned char>(t[i + 2]);
            if ((c1 == 0xBB && c2 == 0xBF) || (c1 == 0xBF && (c2 == 0xBE || c2 == 0xBF))) {
                i += 3;
                continue;
            }
        }
        if (!is_blank(t[i]))
            break;
        ++i;
    }
    return i;
}

bool starts_with_at(const char* t, size_t i, size_t end, const char* word, bool ignore_case)
{
    for (; *word; ++word, ++i) {
        if (i >= end)
            return false;
        char c = t[i];
        if (ignore_case && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != *word)
            return false;
    }
    return true;
}

// Where `word` next occurs at or after `from`, or `end`.
size_t find_at(const char* t, size_t from, size_t end, const char* word)
{
    const size_t n = std::strlen(word);
    if (from >= end || end - from < n)
        return end;
    const void* hit = memmem(t + from, end - from, word, n);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - t) : end;
}

size_t past(const char* t, size_t from, size_t end, const char* word)
{
    const size_t at = find_at(t, from, end, word);
    return at == end ? end : at + std::strlen(word);
}

bool is_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A character reference from its "&". The parser takes "&#" (or "&#x") up to
// the next ";" anywhere in the text, checking only the digits after the last
// "#" (or "x") before it, so one may reach over a "<" or a quote. Where it
// ends, or `end` where the parser fails on it.
size_t skip_reference(const char* t, size_t i, size_t end)
{
    if (i + 2 >= end || t[i + 1] != '#')
        return i + 1;
    const bool hex = t[i + 2] == 'x';
    const size_t from = hex ? i + 3 : i + 2;
    if (from >= end)
        return end;
    const void* found = std::memchr(t + from, ';', end - from);
    if (!found)
        return end;
    const size_t semicolon = static_cast<size_t>(static_cast<const char*>(found) - t);
    for (size_t q = semicolon - 1; t[q] != (hex ? 'x' : '#'); --q) {
        if (!(hex ? is_hex_digit(t[q]) : is_digit(t[q])))
            return end;
    }
    return semicolon + 1;
}

// A quoted attribute value from just after its opening quote: where it ends
// (past the closing quote), or `end`.
size_t skip_quoted(const char* t, size_t i, size_t end, char quote)
{
    while (i < end && t[i] != quote)
        i = t[i] == '&' ? skip_reference(t, i, end) : i + 1;
    return i >= end ? end : i + 1;
}

// TinyXML takes every byte from 127 up as a letter.
bool xml_letter(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 127;
}

bool xml_name_byte(char c)
{
    return xml_letter(c) || is_digit(c) || c == '_' || c == '-' || c == '.' || c == ':';
}

// One attribute of a declaration, from its name; where it ends, or `end`
// where the parser would stop at a fault.
size_t skip_declaration_attribute(const char* t, size_t i, size_t end)
{
    if (i >= end || !(xml_letter(t[i]) || t[i] == '_'))
        return end;
    while (i < end && xml_name_byte(t[i]))
        ++i;
    i = skip_xml_blanks(t, i, end);
    if (i >= end || t[i] != '=')
        return end;
    i = skip_xml_blanks(t, i + 1, end);
    if (i >= end)
        return end;
    if (t[i] == '"' || t[i] == '\'') {
        const size_t after = skip_quoted(t, i + 1, end, t[i]);
        // The parser also gives up on a value closed by the text's last byte.
        return after >= end ? end : after;
    }
    while (i < end && !is_blank(t[i]) && t[i] != '/' && t[i] != '>') {
        if (t[i] == '"' || t[i] == '\'')
            return end;
        ++i;
    }
    return i;
}

// An XML declaration from just after "<?xml": its three known attributes may
// hold a ">" in quotes, anything else ends at the first ">". The parser knows
// the attributes' names in any case through tolower(), which folds ASCII
// alike in every locale but the Turkic ones (there "I" does not become "i");
// XML itself wants them in lower case, as every writer puts them.
size_t skip_declaration(const char* t, size_t i, size_t end)
{
    while (i < end) {
        if (t[i] == '>')
            return i + 1;
        i = skip_xml_blanks(t, i, end);
        if (i >= end)
            return end;
        if (starts_with_at(t, i, end, "version", true) || starts_with_at(t, i, end, "encoding", true)
            || starts_with_at(t, i, end, "standalone", true)) {
            i = skip_declaration_attribute(t, i, end);
        } else {
            while (i < end && t[i] != '>' && !is_blank(t[i]))
                ++i;
        }
    }
    return end;
}

} // namespace

size_t qel_xml_depth(const char* text, size_t size)
{
    if (!text)
        return 0;
    // The parser reads a C string.
    const void* nul = std::memchr(text, '\0', size);
    const size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
    size_t depth = 0;
    size_t deepest = 0;
    size_t i = 0;
    while (i < end) {
        if (text[i] == '&') {
            i = skip_reference(text, i, end);
        } else if (text[i] != '<') {
            ++i;
        } else if (starts_with_at(text, i, end, "<?xml", true)) {
            i = skip_declaration(text, i + 5, end);
        } else if (starts_with_at(text, i, end, "<!--", false)) {
            i = past(text, i + 4, end, "-->");
        } else if (starts_with_at(text, i, end, "<![CDATA[", false)) {
            i = past(text, i + 9, end, "]]>");
        } else if (i + 1 < end && text[i + 1] == '/') {
            // An end tag closes the innermost element (a wrong name stops
            // the parser); outside every element it is skipped like "<!".
            if (depth > 0)
                --depth;
            i = past(text, i + 2, end, ">");
        } else if (i + 1 < end && (xml_letter(text[i + 1]) || text[i + 1] == '_')) {
            // An element one level down; its start tag ends at the first ">"
            // outside quoted values, and unless it ends in "/>" the element
            // stays open. A start tag the text ends in opens nothing more.
            deepest = std::max(deepest, depth + 1);
            size_t j = i + 1;
            while (j < end && text[j] != '>')
                j = text[j] == '"' || text[j] == '\'' ? skip_quoted(text, j + 1, end, text[j]) : j + 1;
            if (j >= end)
                break;
            if (text[j - 1] != '/')
                ++depth;
            i = j + 1;
        } else {
            // "<!DOCTYPE", "<?php", "< a" and the like: up to the first ">".
            i = past(text, i + 1, end, ">");
        }
    }
    return deepest;
}

namespace {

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
    return qel_save_document(doc, path, nullptr);
}

bool qel_save_document(const TiXmlDocument& doc, const std::string& path, std::string* problem)
{
    return qel_save_text(path, qel_document_text(doc), problem);
}

bool qel_save_text(const std::string& path, const std::string& text, std::string* problem, int mode)
{
    return qel_save_bytes(path, text.data(), text.size(), problem, mode);
}

namespace {
// The steps every save takes: a temporary beside the target, written,
// synced and closed, then put in the target's place (over it, or with
// `replace` false only where nothing is), the folder synced. Any failure
// removes the temporary and leaves the target as it was.
bool save_bytes(const std::string& path, const void* data, size_t size, std::string* problem, int mode, bool replace)
{
    auto fail = [&](const std::string& why) {
        if (problem)
            *problem = why;
        return false;
    };
    if (path.empty())
        return fail("no file name to save to");

    // A new file is made where the name points, never through a link.
    const std::string target = replace ? resolve_links(path) : path;
    if (target.empty())
        return fail(path + ": too many levels of symbolic links; not saved");

    struct stat old;
    if (!replace && lstat(target.c_str(), &old) == 0)
        return fail("cannot write " + target + " (" + std::strerror(EEXIST) + ")");
    const bool replacing = replace && stat(target.c_str(), &old) == 0;
    if (replacing && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0
        && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        return fail(target + " is not writable (" + std::strerror(errno) + "); not replaced");
    }

    remove_leftover_temporaries(target);

    std::string tmp_name;
    int fd = create_temp_beside(target, tmp_name);
    if (fd < 0)
        return fail("cannot write " + target + " (" + std::strerror(errno) + ")");
    if (replacing)
        keep_owner_and_mode(fd, old);

    // Every step is checked: a full disk or a size limit may only show up
    // at the sync or the close.
    bool ok = mode < 0 || fchmod(fd, static_cast<mode_t>(mode)) == 0;
    ok = ok && write_all(fd, static_cast<const char*>(data), size);
    int error = ok ? 0 : errno;
    if (ok && fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && replace && rename(tmp_name.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (ok && !replace && renameat2(AT_FDCWD, tmp_name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system without the no-replace rename: a hard link fails
        // just as well on any name that is taken.
        error = errno;
        ok = (error == EINVAL || error == ENOSYS) && link(tmp_name.c_str(), target.c_str()) == 0;
        if (!ok && (error == EINVAL || error == ENOSYS))
            error = errno;
        if (ok)
            unlink(tmp_name.c_str());
    }
    if (!ok) {
        unlink(tmp_name.c_str());
        return fail("cannot write " + target + " (" + std::strerror(error) + ")");
    }
    sync_folder_of(target);
    return true;
}
}  // namespace

bool qel_save_bytes(const std::string& path, const void* data, size_t size, std::string* problem, int mode)
{
    return save_bytes(path, data, size, problem, mode, true);
}

bool qel_save_new_file(const std::string& path, const void* data, size_t size, std::string* problem)
{
    return save_bytes(path, data, size, problem, -1, false);
}

std::string qel_to_utf8(const std::string& text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    uint32_t cp = 0;
    // Most texts are already valid: find the first fault before copying.
    while (i < size) {
        const size_t n = qel_utf8_sequence(p + i, size - i, &cp);
        if (n == 0)
            break;
        i += n;
    }
    if (i == size)
        return text;
    std::string out(text, 0, i);
    while (i < size) {
        const size_t n = qel_utf8_sequence(p + i, size - i, &cp);
        if (n > 0) {
            out.append(text, i, n);
            i += n;
        } else {
            out += static_cast<char>(0xC0 | (p[i] >> 6));
            out += static_cast<char>(0x80 | (p[i] & 0x3F));
            ++i;
        }
    }
    return out;
}

bool qel_is_xml_name(const std::string& name)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name.data());
    const size_t size = name.size();
    if (size == 0)
        return false;
    size_t i = 0;
    while (i < size) {
        uint32_t cp = 0;
        const size_t n = qel_utf8_sequence(p + i, size - i, &cp);
        if (n == 0 || !(i == 0 ? is_name_start(cp) : is_name_char(cp)))
            return false;
        i += n;
    }
    return true;
}

std::string qel_xml_name(const std::string& name)
{
    if (name.empty() || qel_is_xml_name(name))
        return name;
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "_";
    for (unsigned char c : name) {
        if (is_ascii_alnum(c) || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '-';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

bool qel_parse_document(TiXmlDocument& doc, const char* data, size_t size)
{
    return qel_parse_document(doc, data, size, nullptr) == qel_load_status::loaded;
}

qel_load_status qel_parse_document(TiXmlDocument& doc, const char* data, size_t size, std::string* problem)
{
    auto fail = [&](qel_load_status status, const std::string& text) {
        if (problem)
            *problem = text;
        return status;
    };
    std::string text(data, size);
    normalise_line_ends(text);
    text = file_text_as_utf8(text);
    // TinyXML steps over a multi-byte character without looking for the
    // end of the text: a few NUL bytes past the end stop it in any case.
    text.append(8, '\0');

    doc.Clear();
    doc.ClearError();
    // The parser would recurse once per level: a deep text overflows the
    // stack or takes seconds long before it could be refused.
    if (qel_xml_depth(text.data(), text.size()) > qel_xml_depth_limit)
        return fail(qel_load_status::too_deep,
                    "its elements nest more than " + std::to_string(qel_xml_depth_limit) + " levels deep");
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error()) {
        // The parser calls a text in which it finds no node at all "empty".
        if (doc.ErrorId() == TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY) {
            const size_t first = text.find_first_not_of(std::string(" \t\n\v\f\r\0", 7));
            if (first != std::string::npos)
                return fail(qel_load_status::not_xml, "not an XML document");
        }
        std::string where = doc.ErrorDesc();
        if (doc.ErrorRow() > 0)
            where += " at row " + std::to_string(doc.ErrorRow());
        return fail(qel_load_status::damaged, where);
    }
    TiXmlNode* first = doc.FirstChild();
    if (const TiXmlDeclaration* d = first ? first->ToDeclaration() : nullptr) {
        if (*d->Encoding() && upper_ascii(d->Encoding()) != "UTF-8")
            doc.ReplaceChild(first, TiXmlDeclaration(d->Version(), "UTF-8", d->Standalone()));
    }
    return qel_load_status::loaded;
}

std::string qel_load_reason(qel_load_status status, const std::string& problem, const std::string& not_this_kind)
{
    return status == qel_load_status::not_xml ? not_this_kind + " (" + problem + ")" : problem;
}

qel_load_status qel_load_document(TiXmlDocument& doc, const std::string& path, std::string* problem)
{
    auto fail = [&](qel_load_status status, const std::string& text) {
        if (problem)
            *problem = text;
        return status;
    };
    doc.Clear();
    doc.ClearError();
    doc.SetValue(path);

    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return fail(qel_load_status::missing, std::strerror(error));
        return fail(qel_load_status::unreadable, std::strerror(error));
    }
    // Sets and playlists may carry pictures; anything bigger than this is
    // not one of the program's files.
    const size_t max_size = size_t(1) << 30;
    std::string bytes;
    std::vector<char> buffer(65536);
    int error = 0;
    while (true) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        if (bytes.size() + static_cast<size_t>(n) > max_size) {
            error = EFBIG;
            break;
        }
        bytes.append(buffer.data(), static_cast<size_t>(n));
    }
    close(fd);
    if (error != 0)
        return fail(qel_load_status::unreadable, std::strerror(error));

    const qel_load_status status = qel_parse_document(doc, bytes.data(), bytes.size(), problem);
    doc.SetValue(path);
    return status;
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

std::string qel_document_problem(const std::string& path, const char* root, const std::string& wrong_root)
{
    TiXmlDocument doc;
    std::string problem;
    const qel_load_status status = qel_load_document(doc, path, &problem);
    if (status == qel_load_status::not_xml)
        return wrong_root;
    if (status != qel_load_status::loaded)
        return problem;
    const TiXmlElement* top = doc.RootElement();
    if (!top || (root && std::string(top->Value()) != root))
        return wrong_root;
    return {};
}
