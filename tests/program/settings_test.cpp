// The settings file as another program (or a person) meets it: the folder's
// permissions and the text's encoding.
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;

void run_once_and_stop(qel_test_program& p)
{
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(30000))) << p.output();
    auto status = p.stop(ms(30000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
}

// The settings can name a start showfile and a start command: the folder the
// program makes for them is never writable by others, whatever the umask.
TEST(SettingsFile, FolderIsMadeForTheOwnerOnlyUnderAnOpenUmask)
{
    qel_test_program p;
    const mode_t old_mask = umask(0);
    run_once_and_stop(p);
    umask(old_mask);
    struct stat st {};
    ASSERT_EQ(stat((p.dir() / "config").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// A start showfile with a non-ASCII name is saved as UTF-8 and declared so:
// a standard XML parser reads the file back with the name intact.
TEST(SettingsFile, NonAsciiTextIsSavedAsDeclaredUtf8)
{
    qel_test_program p;
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/windows/misc/", "defaultshowfile", "Caf\xc3\xa9.qelshowfile"});
    p.write_config(settings);
    run_once_and_stop(p);
    const std::string xml = p.read("config/config.xml");
    EXPECT_NE(xml.find("encoding=\"UTF-8\""), std::string::npos) << xml.substr(0, 80);
    EXPECT_EQ(qel_config_value(xml, "/windows/misc/", "defaultshowfile"), "Caf\xc3\xa9.qelshowfile");
    const std::string check = "python3 -c \"import sys, xml.etree.ElementTree as E; "
                              "e = E.parse(sys.argv[1]).getroot().find('Configuration0/windows/misc'); "
                              "sys.exit(0 if e.get('defaultshowfile') == 'Caf\\u00e9.qelshowfile' else 3)\" '" +
                              (p.dir() / "config" / "config.xml").string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

// A settings file this user may not read is never replaced by a file of
// defaults at exit: the operator's settings survive a start as the wrong
// user.
TEST(SettingsFile, AFileThatCouldNotBeReadIsNotWrittenOver)
{
    qel_test_program p;
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/performance/", "framerate", "50"});
    p.write_config(settings);
    const std::filesystem::path config = p.dir() / "config" / "config.xml";
    const std::string before = qel_read_text_file(config);
    // Owned by root, readable by nobody else; the folders open to all.
    chmod(config.c_str(), 0600);
    chmod((p.dir() / "config").c_str(), 0777);
    chmod(p.dir().c_str(), 0777);
    // A copy beside the folder, so the build folder needn't be open to all.
    ASSERT_TRUE(p.use_program_copy());
    chmod((p.dir() / "bin").c_str(), 0755);
    p.run_as(65534, 65534);
    run_once_and_stop(p);
    EXPECT_EQ(qel_read_text_file(config), before);
    struct stat st {};
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the file was replaced";
}
