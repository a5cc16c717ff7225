// A keystone element's mesh settings: no mesh file can be imported, so every
// load reports that and the element stays a plain warp element; a missing
// mesh file is asked for only when a person started the load.
#include "keystone/qel_keystone_stage_fixture.h"

#include "core/qel_performance_settings.h"
#include "keystone/qel_keystone_load_origin.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Loads keystone files through a real stage and checks what a mesh setting leaves behind: the
// reports, the element's mesh fields and the depth buffer. The fixture puts its own function in
// the qel_locate_mesh_file hook; it notes each request in asked and returns answer, so a test sets
// answer before the load and reads asked after it. file_naming writes the keystone file that a
// load then reads. Each load under test runs after a qel_report_capture is made, and count
// searches the captured lines.
const char* const importer_message = "3DS importer: Error: no 3DS for linux yet";

class KeystoneMesh : public keystone_stage_test {
protected:
    void SetUp() override
    {
        keystone_stage_test::SetUp();
        // A skip raised in the base SetUp returns from that method only, so it has to be asked for
        // again here.
        if (IsSkipped())
            return;
        // The function captures this, so it must not outlive the fixture; TearDown takes it out
        // again.
        qel_locate_mesh_file = [this](const std::string& missing) {
            asked.push_back(missing);
            return answer;
        };
    }
    void TearDown() override
    {
        qel_locate_mesh_file = nullptr;
        keystone_stage_test::TearDown();
    }

    // A keystone file whose elements each name mesh_file.
    std::filesystem::path file_naming(const std::string& mesh_file, int elements)
    {
        // The path goes into the attribute as it is, so it must not hold characters with a meaning
        // in XML, such as a double quote or an ampersand.
        std::string text = "<QelvarothKeystone2File Version=\"1918\">";
        for (int e = 0; e < elements; ++e) {
            text += "<Keystone2Element iprecision=\"10\" inumpivots=\"2\" type=\"0\" mesh_file=\"" + mesh_file +
                    "\" mesh_current_viewer=\"eye\" mesh_current_projector=\"beamer\" mesh_fov=\"40\">";
            // Two points a side make 2 x 2 = 4 pivots, so this count has to follow inumpivots.
            for (int i = 0; i < 4; ++i)
                text += "<Keystone2Pivot u_coord=\"0\" v_coord=\"0\"/>";
            text += "</Keystone2Element>";
        }
        text += "</QelvarothKeystone2File>";
        const auto path = dir / "mesh.qelkeystone2";
        // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
        // the file closed before a caller loads it. A second call overwrites the first file.
        std::ofstream(path) << text;
        return path;
    }

    static int count(const std::vector<std::string>& lines, const std::string& text)
    {
        // Counts lines, not occurrences: a line holding the text twice adds one.
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }

    qel_temp_dir dir;
    std::vector<std::string> asked;
    // Empty plays the cancelled dialog, which is also what a test gets when it sets nothing.
    std::string answer;
};

TEST_F(KeystoneMesh, EachElementNamingAMeshReportsTheImporterOnceAndLoadsAsAPlainElement)
{
    const auto mesh = dir / "room.3ds";
    // The file has to exist, or the load would take the path for a missing file instead; its
    // contents play no part.
    std::ofstream(mesh) << "not read";
    qel_keystone2& s = make_stage();
    qel_report_capture reports;
    ASSERT_TRUE(s.load_file(file_naming(mesh.string(), 2).string()));
    EXPECT_EQ(count(reports.lines(), importer_message), 2);
    // Without this an empty element list would pass the loop below unchecked.
    ASSERT_EQ(s.elements().size(), 2u);
    for (const auto& e : s.elements()) {
        EXPECT_FALSE(e->mesh_loaded());
        EXPECT_EQ(e->mesh_file, mesh.string());
        EXPECT_EQ(e->mesh_current_viewer, "eye");
        EXPECT_TRUE(e->mesh_viewer_names.empty());
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(KeystoneMesh, AMissingMeshFileIsAskedForOnlyOnLoadsAPersonStarted)
{
    const auto chosen = dir / "found.3ds";
    std::ofstream(chosen) << "not read";
    // Nothing creates the folder "gone", so this path cannot exist, whereas chosen does and lets a
    // located mesh get as far as the importer.
    const std::string missing = (dir / "gone" / "room.3ds").string();
    struct fixture {
        const char* name;
        bool person;
        std::string answer;
        size_t asked;
        // The element's mesh_file after the load: the old path without a person, empty after a
        // cancel, the chosen path after a find.
        std::string kept;
        int importer_reports;
        int missing_reports;
    };
    const fixture cases[] = {
        // A cue, the network or the start-up show: no dialog, the path kept
        // for the next save, one report.
        {"no person", false, chosen.string(), 0, missing, 0, 1},
        {"person, cancelled", true, "", 1, "", 0, 0},
        {"person, located", true, chosen.string(), 1, chosen.string(), 1, 0},
    };
    for (const fixture& f : cases) {
        SCOPED_TRACE(f.name);
        asked.clear();
        answer = f.answer;
        // Each case gets a new stage, which replaces and destroys the one before it, so no
        // reference to a stage or element may be carried from case to case.
        qel_keystone2& s = make_stage();
        qel_report_capture reports;
        {
            // A pointer makes the person's scope optional, and the block ends it right after the
            // load, which is why active() is false at the end of the test.
            std::unique_ptr<qel_person_load> person;
            if (f.person)
                person = std::make_unique<qel_person_load>();
            ASSERT_TRUE(s.load_file(file_naming(missing, 1).string()));
        }
        ASSERT_EQ(asked.size(), f.asked);
        if (f.asked) {
            EXPECT_EQ(asked[0], missing);
        }
        ASSERT_EQ(s.elements().size(), 1u);
        EXPECT_EQ(s.elements()[0]->mesh_file, f.kept);
        EXPECT_EQ(count(reports.lines(), importer_message), f.importer_reports);
        EXPECT_EQ(count(reports.lines(), "3DS file not found: " + missing), f.missing_reports);
    }
    EXPECT_FALSE(qel_person_load::active());
}

TEST_F(KeystoneMesh, DepthBufferEdgeIsTheConfiguredEdgeRoundedUpToAPowerOfTwo)
{
    qel_keystone2& s = make_stage();
    qel_keystone2element* e = s.elements().front().raw();
    EXPECT_EQ(e->mesh_fbo_edge, 1);
    // Only the first entry spells out std::pair, which fixes the type of the others. 1000 goes up
    // to 1024 and 1025 to 2048, while 1024 is a power of two already and stays; 0 gives the
    // smallest edge, 1. Having 1024 follow 2048 also shows that a later load can shrink the
    // buffer.
    for (auto [configured, edge] : {std::pair{1000, 1024}, {1025, 2048}, {1024, 1024}, {0, 1}}) {
        {
            qel_configref config;
            config->set_int(qel_performance_settings::path, qel_performance_settings::keystone_3ds_edge_key,
                            configured);
        }
        // The edge is taken from the setting at each load, so one element can run through all the
        // cases.
        e->load_mesh("room.3ds");
        EXPECT_EQ(e->mesh_fbo_edge, edge) << configured;
        ASSERT_NE(e->mesh_depth_buffer(), 0u);
        // Starting from zero, a query that writes nothing cannot pass, since the smallest expected
        // edge is 1.
        GLint w = 0, h = 0, format = 0;
        // The queries below read whichever renderbuffer is bound, so the element's own has to be
        // bound first.
        glBindRenderbuffer(GL_RENDERBUFFER, e->mesh_depth_buffer());
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        EXPECT_EQ(w, edge);
        EXPECT_EQ(h, edge);
        EXPECT_EQ(format, GL_DEPTH_COMPONENT24);
        EXPECT_EQ(e->mesh_file, "room.3ds");
    }
}

}  // namespace
