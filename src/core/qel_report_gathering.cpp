#include "core/qel_report_gathering.h"

#include "core/qel_error.h"

#include <algorithm>

namespace {
thread_local qel_report_gathering* innermost = nullptr;
}

qel_report_gathering::qel_report_gathering() : outer_(innermost)
{
    innermost = this;
}

qel_report_gathering::~qel_report_gathering()
{
    innermost = outer_;
    if (!texts_.empty())
        qel_report_error(text());  // to the outer gathering, if any
}

std::string qel_report_gathering::text() const
{
    std::string joined;
    for (const std::string& t : texts_)
        joined += (joined.empty() ? "" : "; ") + t;
    return joined;
}

std::string qel_report_gathering::take()
{
    std::string joined = text();
    texts_.clear();
    return joined;
}

bool qel_report_gathering::keep(const std::string& text)
{
    qel_report_gathering* g = innermost;
    if (!g)
        return false;
    // A failed write the toolkit logs once per attempt says the same each
    // time: once is enough.
    if (std::find(g->texts_.begin(), g->texts_.end(), text) == g->texts_.end())
        g->texts_.push_back(text);
    return true;
}
