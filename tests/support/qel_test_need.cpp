#include "support/qel_test_need.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
struct missing_need {
    std::string what;
    std::string file;
    int line;
};

// The needs the running test found missing, each once.
std::vector<missing_need>& missing_now()
{
    static std::vector<missing_need> list;
    return list;
}

const char* why_required =
    "make test gives every test an X display, the toolkit and the 6x10 font (QEL_TEST_REQUIRE_DISPLAY is set), "
    "so this test must not skip for want of one";

// Fails a test that found a need missing, as it ends: after its skip, so
// the fixtures saw the skip, and before the printers report it, so it is
// reported failed (this listener is added after them, and a test's end goes
// to the listeners in the reverse order).
class need_listener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { missing_now().clear(); }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (qel_test_display_required())
            for (const missing_need& m : missing_now())
                GTEST_MESSAGE_AT_(m.file.c_str(), m.line, why_required, ::testing::TestPartResult::kNonFatalFailure)
                    << m.what;
        missing_now().clear();
    }
};
}  // namespace

bool qel_test_display_required()
{
    const char* v = std::getenv("QEL_TEST_REQUIRE_DISPLAY");
    return v && *v && std::strcmp(v, "0") != 0;
}

bool qel_test_need(bool have, const std::string& missing, const char* file, int line)
{
    if (have)
        return true;
    if (!::testing::UnitTest::GetInstance()->current_test_info()) {
        // Outside a test: no test end will come to fail.
        if (qel_test_display_required())
            GTEST_MESSAGE_AT_(file, line, why_required, ::testing::TestPartResult::kNonFatalFailure) << missing;
        return false;
    }
    std::vector<missing_need>& list = missing_now();
    if (std::none_of(list.begin(), list.end(), [&](const missing_need& m) { return m.what == missing; }))
        list.push_back({missing, file, line});
    return false;
}

void qel_test_need_install()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new need_listener());
}
