// Helpers for the media tests: a media object of any kind with set sizes, a
// fixture that runs each test in a fresh working folder (the configuration
// store lives in ./config/ there), and one that adds a GL context and a media
// manager.
#pragma once
#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "media/qel_cached_media.h"
#include "media/qel_mediamanager.h"
#include "media/qel_media_globals.h"
#include "media/qel_memorypool.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <memory>
#include <wx/log.h>

class test_media : public qel_cached_media {
public:
    explicit test_media(int k = qel_media_kind::picture_folder) { kind = k; }
    int getKind() override { return kind; }
    bool open(const std::string&) override { return true; }
    void loadFrame(int, int) override {}
    void getTexture(int& frame, qel_media_client*, int) override { frame = 0; }
    size_t record_count() const { return frames.size(); }
};

// Makes media of one kind with `make` for its lifetime (stand-in media
// instead of files the decoders would read), then puts the old maker back.
class qel_media_kind_scope {
public:
    qel_media_kind_scope(int kind, qel_cached_media* (*make)())
        : old_(qel_mediamanager::set_media_kind({kind, make, nullptr}))
    {
    }
    ~qel_media_kind_scope() { qel_mediamanager::set_media_kind(old_); }
    qel_media_kind_scope(const qel_media_kind_scope&) = delete;
    qel_media_kind_scope& operator=(const qel_media_kind_scope&) = delete;

private:
    qel_media_kind_entry old_;
};

class media_folder_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        qel_clock_ms = 0;
        cwd = std::make_unique<qel_chdir_scope>(dir.path());
        config = std::make_unique<qel_configref>();
    }
    void TearDown() override
    {
        config.reset();
        cwd.reset();
        qel_clock_ms = 0;
    }
    qel_configstore& settings() { return **config; }

    // Platform queries (free memory) need the toolkit's base. It is started
    // once per process and never cleaned up: the cleanup would flush log
    // lines into a modal box.
    static void start_toolkit_base()
    {
        static const bool started = [] {
            qel_keep_toolkit_started();
            delete wxLog::SetActiveTarget(new wxLogStderr());
            return true;
        }();
        (void)started;
    }
    struct toolkit_base {
        toolkit_base() { start_toolkit_base(); }
    } wx;
    qel_temp_dir dir;
    std::unique_ptr<qel_chdir_scope> cwd;
    std::unique_ptr<qel_configref> config;
};

// A current GL context (a 64 x 64 window) and a media manager made in it, in
// a fresh working folder; skipped without a display. The manager is not
// published as g_mediamanager: a test that needs that sets it itself.
class media_gl_test : public media_folder_test {
protected:
    void SetUp() override
    {
        media_folder_test::SetUp();
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(64, 64);
        manager = std::make_unique<qel_mediamanager>();
    }
    void TearDown() override
    {
        manager.reset();
        gl.reset();
        media_folder_test::TearDown();
    }

    qel_poolref memory;  // outlives the manager's frames
    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<qel_mediamanager> manager;
};

// media_gl_test with the manager published as g_mediamanager (the media
// kinds reach their textures through it) while the test runs.
class media_published_test : public media_gl_test {
protected:
    void SetUp() override
    {
        media_gl_test::SetUp();
        if (IsSkipped())
            return;
        g_mediamanager = manager.get();
    }
    void TearDown() override
    {
        g_mediamanager = nullptr;
        media_gl_test::TearDown();
    }
};

// media_published_test with the error report's counters reset, so a test can
// read what was reported.
class media_report_test : public media_published_test {
protected:
    void SetUp() override
    {
        media_published_test::SetUp();
        if (IsSkipped())
            return;
        settings().set_int("/stability/", "allerrcount", 0);
        settings().set_string("/stability/", "lasterror", "noerror");
    }
    int reports() { return settings().get_int("/stability/", "allerrcount", 0); }
    std::string last_report() { return settings().get_string("/stability/", "lasterror", ""); }
};
