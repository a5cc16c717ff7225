// One failed operation, one report. While a gathering lives, the error
// reports made on its thread (qel_report_error) and, when that is the main
// thread, the toolkit's own error lines logged there (a failed write logs
// one line per attempt) are kept in it instead of each reaching the user. The operation then says once
// what went wrong, with what was gathered as the reason: in a report or a box
// of its own, or in a question it asks. Whatever it leaves untaken becomes
// one report when the gathering goes.
//
// Gatherings nest: the innermost one on a thread keeps. A local object of
// the thread that makes it; other threads' reports pass it by.
#pragma once
#include <string>
#include <vector>

class qel_report_gathering {
public:
    qel_report_gathering();
    // Reports what was not taken, as one report.
    ~qel_report_gathering();
    qel_report_gathering(const qel_report_gathering&) = delete;
    qel_report_gathering& operator=(const qel_report_gathering&) = delete;

    bool empty() const { return texts_.empty(); }
    // The texts gathered so far, each once, in the order they came, joined
    // by "; ".
    std::string text() const;
    // text(), and forgets it: nothing is reported for it when this goes.
    std::string take();

    // For the error report and the log targets: keeps `text` in the calling
    // thread's innermost gathering. False when that thread has none.
    static bool keep(const std::string& text);

private:
    qel_report_gathering* outer_;
    std::vector<std::string> texts_;
};
