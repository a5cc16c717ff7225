/*
 * Keeps the settings password as a single line on disk and judges what is typed against it. A
 * check goes from the file's existence through the waiting time to its first line, whose kind
 * decides whether the text is compared directly, verified as a hash or refused outright. Nothing
 * read is cached, so each check that gets past the waiting time sees the file as it then stands;
 * only the time of the last refusal and the flags for reports already made live on between checks.
 * Both a password change and the replacement of a clear line go through make_record and then
 * write.
 */
#include "dialogs/qel_password_file.h"

#include "core/qel_error.h"
#include "core/qel_xml.h"

#include <sodium.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* const file_name = "password.txt";
// Longer first lines are refused unread: no one types a password that long,
// and the record is far shorter.
const size_t longest_line = 64 * 1024;

// The length is tested first so that the loop cannot index past the end. The padding sign '=' is
// not accepted.
bool is_base64(const std::string& text, size_t from, size_t count)
{
    if (text.size() < from + count)
        return false;
    for (size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/';
        if (!ok)
            return false;
    }
    return true;
}

// "$argon2id$v=19$m=65536,t=2,p=1$": the one shape of hash we write.
std::string hash_header()
{
    // Built from the same constants that make_record passes to the library, so the shape kind_of
    // demands follows the limits used for writing.
    return "$argon2id$v=19$m=" + std::to_string(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024) +
           ",t=" + std::to_string(crypto_pwhash_OPSLIMIT_INTERACTIVE) + ",p=1$";
}
// A 16-byte salt and a 32-byte hash in base64 without padding.
constexpr size_t salt_chars = 22;
// Base64 carries 6 bits a character: 128 bits of salt need 22 characters, 256 bits of hash need
// 43.
constexpr size_t hash_chars = 43;

double steady_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool starts_with(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares unequal, so it needs no length test of its own.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}
}  // namespace

qel_password_file::qel_password_file(std::string folder)
    : folder_(std::move(folder)), clock_(steady_seconds), report_([](const std::string& text) { qel_report_error(text); })
{
}

void qel_password_file::set_clock(clock c)
{
    // check calls the clock without testing it, so an empty function must become the steady clock
    // here. An empty report is allowed, because report_once tests for it.
    clock_ = c ? std::move(c) : clock(steady_seconds);
}

void qel_password_file::set_report(tell t)
{
    report_ = std::move(t);
}

std::string qel_password_file::path() const
{
    if (folder_.empty())
        return file_name;
    return folder_.back() == '/' ? folder_ + file_name : folder_ + "/" + file_name;
}

bool qel_password_file::guarded() const
{
    // lstat looks at the name itself, so a link whose target is gone still guards.
    struct stat st;
    // Anything of that name guards, even what cannot be looked at.
    return ::lstat(path().c_str(), &st) == 0 || errno != ENOENT;
}

std::optional<std::string> qel_password_file::first_line(const std::string& path)
{
    std::string line;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A folder can be opened for reading but fails here, which is how it comes to refuse every
        // entry.
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        const size_t size = static_cast<size_t>(got);
        // The earlier of the two line ends wins: for "abc\r\n" the LF is at 4 and the CR at 3, so
        // three bytes are taken.
        const char* end = static_cast<const char*>(std::memchr(buffer, '\n', size));
        const char* cr = static_cast<const char*>(std::memchr(buffer, '\r', size));
        if (!end || (cr && cr < end))
            end = cr;
        const size_t take = end ? static_cast<size_t>(end - buffer) : size;
        // Tested before appending, so the line never grows past the limit; exactly 65536 bytes
        // still pass.
        if (line.size() + take > longest_line) {
            ::close(fd);
            return std::nullopt;
        }
        line.append(buffer, take);
        if (end)
            break;
    }
    ::close(fd);
    // A file without a line end gives all its bytes, and an empty file gives an empty string
    // rather than nullopt, so check can tell it from an unreadable one.
    return line;
}

qel_password_file::line_kind qel_password_file::kind_of(const std::string& line)
{
    if (line.empty())
        return line_kind::empty;
    if (!starts_with(line, record_prefix))
        return line_kind::clear;
    const std::string header = record_prefix + hash_header();
    const size_t salt_at = header.size();
    const size_t hash_at = salt_at + salt_chars + 1;
    // With m=65536 and t=2 the prefix and header take 38 characters, the salt starts at 38, its
    // closing '$' is at 60, the hash starts at 61 and the line is 104 long. The length must be
    // tested before the '$' is indexed.
    if (!starts_with(line, header.c_str()) || line.size() != hash_at + hash_chars ||
        !is_base64(line, salt_at, salt_chars) || line[salt_at + salt_chars] != '$' ||
        !is_base64(line, hash_at, hash_chars))
        return line_kind::bad_record;
    return line_kind::record;
}

bool qel_password_file::library_ready()
{
    // Runs once, at the first call; a failure is remembered as well and not tried again.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string qel_password_file::make_record(const std::string& password)
{
    if (!library_ready())
        return std::string();
    char hashed[crypto_pwhash_STRBYTES];
    // The library draws a new salt each time, so the same password gives a different record at
    // every call. Records can therefore only be verified, not compared as text.
    if (crypto_pwhash_str(hashed, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::string();
    return record_prefix + std::string(hashed);
}

bool qel_password_file::record_accepts(const std::string& line, const std::string& typed)
{
    if (kind_of(line) != line_kind::record || !library_ready())
        return false;
    const std::string hashed = line.substr(std::strlen(record_prefix));
    if (hashed.size() >= crypto_pwhash_STRBYTES)
        return false;
    // The verifier reads a zero-terminated string; the zeroed array supplies the end after the
    // copy, as the size test above leaves room for it.
    char text[crypto_pwhash_STRBYTES] = {};
    std::memcpy(text, hashed.data(), hashed.size());
    return crypto_pwhash_str_verify(text, typed.data(), typed.size()) == 0;
}

void qel_password_file::report_once(bool& done, const std::string& text)
{
    if (done)
        return;
    // Set even when no report is installed, so a report set later does not hear of a problem
    // already met.
    done = true;
    if (report_)
        report_(text);
}

void qel_password_file::refused(double now)
{
    last_refusal_ = now;
}

qel_password_file::verdict qel_password_file::check(const std::string& typed)
{
    if (!guarded())
        return verdict::accepted;
    // With a refusal at 10.0, a guess at 10.4 is too soon and one at 11.0 is looked at. A guess
    // made too soon does not move the time of the refusal, so repeated tries do not lengthen the
    // wait. A clock reading before the last refusal does not block at all.
    const double now = clock_();
    // A guess every so often at most; the output keeps running meanwhile.
    if (last_refusal_ && now >= *last_refusal_ && now - *last_refusal_ < retry_seconds)
        return typed.empty() ? verdict::refused : verdict::too_soon;
    const std::optional<std::string> line = first_line(path());
    if (!line) {
        refused(now);
        return verdict::refused;
    }
    switch (kind_of(*line)) {
    case line_kind::empty:
        report_once(reported_empty_,
                    path() + " holds no password, so every settings dialog stays locked; remove the file to lift the "
                             "password protection");
        refused(now);
        return verdict::refused;
    case line_kind::bad_record:
        report_once(reported_bad_record_, path() + " holds no password that can be used, so every settings dialog "
                                                   "stays locked; remove the file to lift the password protection");
        refused(now);
        return verdict::refused;
    case line_kind::clear: {
        // A password kept in the clear: replaced by its record at once, and
        // checked as it stands.
        const std::string record = make_record(*line);
        std::string problem = "the password could not be hashed";
        // A failed rewrite is only reported: the typed text is still judged below against the line
        // already read.
        if (record.empty() || !write(record, &problem))
            report_once(reported_unwritable_,
                        path() + " keeps the password in the clear and could not be rewritten: " + problem);
        if (typed.empty())
            return verdict::refused;
        if (typed == *line)
            return verdict::accepted;
        refused(now);
        return verdict::refused;
    }
    case line_kind::record:
        break;
    }
    // Comes before the verification, so the check of a still empty dialog field costs no hashing
    // here and starts no waiting time.
    if (typed.empty())
        return verdict::refused;
    if (record_accepts(*line, typed))
        return verdict::accepted;
    refused(now);
    return verdict::refused;
}

bool qel_password_file::write(const std::string& first_line, std::string* problem) const
{
    // Through the one atomic writer: a reader sees the old file or the new
    // one, never half of one, and the old bytes go with the old file. A link
    // is followed, so the file it names loses the clear text, not the link.
    return qel_save_text(path(), first_line, problem, S_IRUSR | S_IWUSR);
}

bool qel_password_file::change(const ask& prompt, const tell& say, const std::string& filled_in)
{
    const std::optional<std::string> first =
        prompt("Enter password\n( Empty line removes password protection )", "Enter password", filled_in);
    if (!first)
        return false;
    // An empty answer is a decision to remove the file, while nullopt above is a cancel. Removal
    // also returns false, since no password was written.
    if (first->empty()) {
        // No file is no error.
        ::unlink(path().c_str());
        return false;
    }
    const std::optional<std::string> again = prompt("Repeat password", "Repeat password", std::string());
    if (!again)
        return false;
    if (*again != *first) {
        if (say)
            say("The two passwords differ; the password was not changed.");
        return false;
    }
    std::string problem;
    const std::string record = make_record(*first);
    if (record.empty())
        problem = "the password could not be hashed";
    // The empty record is tested first, so a failed hash never reaches write and the existing file
    // stays as it was.
    if (record.empty() || !write(record, &problem)) {
        if (say)
            say("The password could not be written to " + path() + ": " + problem);
        return false;
    }
    return true;
}

qel_password_file& qel_settings_password()
{
    // Built at the first call and shared by all callers, so a refusal in one dialog also delays a
    // guess in the next.
    static qel_password_file file;
    return file;
}
