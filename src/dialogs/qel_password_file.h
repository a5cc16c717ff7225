// The settings password as it lies on disk: the first line of "password.txt"
// in a folder (the working folder, for the program). The first line is a
// record "qelpw1:" + an Argon2id hash string; a first line without that
// prefix is a password typed in the clear by an older program or by hand,
// which is checked as it stands and replaced by its record at its first
// read. Nothing here uses the toolkit: the folder, the clock, the prompt and
// the report are handed in, so all of it can be checked without a screen.
//
// The password guards against accidental changes by whoever stands at the
// machine; it is no protection against someone who may delete the file.
//
// Main thread only (no lock). A check hashes on purpose: it takes a good
// fraction of a second and 64 MiB while it runs.
#pragma once
#include <functional>
#include <optional>
#include <string>

class qel_password_file {
public:
    // Seconds on a clock that never goes back.
    using clock = std::function<double()>;
    // (message, caption, text filled in) -> what was typed into a masked
    // field, nullopt when the prompt was cancelled.
    using ask = std::function<std::optional<std::string>(const std::string& message, const std::string& caption,
                                                         const std::string& filled_in)>;
    // A text for the operator.
    using tell = std::function<void(const std::string& text)>;

    static constexpr const char* record_prefix = "qelpw1:";
    // How long after a refused password the next attempt is refused without
    // being looked at.
    static constexpr double retry_seconds = 1.0;
    // What the operator is told when an attempt came too soon.
    static constexpr const char* wait_text = "Please wait a second before trying again.";

    enum class verdict {
        accepted,
        refused,
        too_soon,  // not looked at: the last refusal is younger than retry_seconds
    };

    // `folder` empty: the working folder at the time of each access.
    explicit qel_password_file(std::string folder = std::string());

    void set_clock(clock c);
    // Where "holds no password" and "could not rewrite" go, once each.
    void set_report(tell t);

    // The file's path, relative when the folder is the working folder.
    std::string path() const;
    // Whether anything of that name exists (a folder or an unreadable file
    // guards as well, and refuses every entry).
    bool guarded() const;

    // Accepted when there is no password file, or when `typed` is the
    // password. Too soon, without looking, while the last refusal is younger
    // than retry_seconds; an empty entry is refused without being counted
    // (never too soon: it is no attempt). A clear first line is replaced by
    // its record here, whatever was typed.
    verdict check(const std::string& typed);
    bool accepts(const std::string& typed) { return check(typed) == verdict::accepted; }

    // Asks for a new password twice (masked); the same non-empty text both
    // times is written as a record, an empty first answer removes the file,
    // Cancel or two different texts change nothing (the latter is said).
    // True only when a password was written.
    bool change(const ask& prompt, const tell& say, const std::string& filled_in);

    // The first line of the file at `path`: every byte up to the first CR
    // or LF, nothing trimmed. nullopt when it cannot be read or is longer
    // than anyone types (64 KiB).
    static std::optional<std::string> first_line(const std::string& path);
    enum class line_kind { empty, clear, record, bad_record };
    // What a first line is: a record only in exactly the shape make_record
    // writes (the same Argon2id limits), so the library never sees costs
    // chosen by whoever wrote the file; any other line with the prefix is a
    // bad record.
    static line_kind kind_of(const std::string& line);
    // Makes the record of `password`; empty on failure (no memory).
    static std::string make_record(const std::string& password);
    // Whether the first line `line` (a record) accepts `typed`.
    static bool record_accepts(const std::string& line, const std::string& typed);
    // Starts the hashing library; false when it cannot run (every guarded
    // check then refuses). Safe to call more than once.
    static bool library_ready();

private:
    // Writes `first_line` atomically with mode 0600 (a link is followed and
    // its target rewritten); false on failure, with the reason in `problem`.
    bool write(const std::string& first_line, std::string* problem) const;
    void refused(double now);
    void report_once(bool& done, const std::string& text);

    std::string folder_;
    clock clock_;
    tell report_;
    std::optional<double> last_refusal_;
    bool reported_empty_ = false;
    bool reported_unwritable_ = false;
    bool reported_bad_record_ = false;
};

// The one the settings dialogs and the kiosk dialog use: the working folder,
// the steady clock, reports to the error report.
qel_password_file& qel_settings_password();
