// The display pack of Jitter bridges: frames a peer process writes (B, G, R,
// A, top row first) shown through the registry as a clip shows its media,
// read back the right way up and opaque.
#include "mixer/qel_effect_fixture.h"

#include "media/qel_mediaclassjitter.h"
#include "support/qel_test_bridge_peer.h"

#include <gtest/gtest.h>

namespace {

using JitterPack = effect_test;

TEST_F(JitterPack, ShowsTheBridgesFrameTheRightWayUp)
{
    const std::string control = "qelvaroth-jitter-bridge";
    qel_remove_bridge_area(control);
    qel_remove_bridge_area(control + "0");
    copy_shipped_pack("sys_jitter");
    qel_effectregistry& r = scan();
    const auto& offered = r.final_effect_names();
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "sys_jitter"), 0);

    // Sizes whose power-of-two texture is larger in one or both directions.
    for (auto [w, h] : {std::pair{40, 30}, std::pair{64, 64}, std::pair{20, 70}}) {
        qel_remove_bridge_area(control);
        qel_remove_bridge_area(control + "0");
        qel_bridge_peer external;
        ASSERT_EQ(external.send("create " + control + " 4096"), "ok");
        ASSERT_EQ(external.send("put32 264 " + std::to_string(w)), "ok");
        ASSERT_EQ(external.send("put32 268 " + std::to_string(h)), "ok");
        qel_mediaclassjitter media;
        ASSERT_TRUE(media.open("0"));
        ASSERT_EQ(external.send("attach " + control + "0"), "ok");
        ASSERT_EQ(external.send("write 0 11"), "ok");
        ASSERT_EQ(external.send("post"), "ok");
        for (int i = 0; i < 3; ++i) {  // the posts of the open and the writer
            int t = 0;
            media.getTexture(t, nullptr, 0);
        }
        test_owner& clip = owner();
        const GLuint out = r.apply(&media, 0, media.getDisplayEffect(), ptr(clip), w, h);
        ASSERT_NE(out, manager->null_texture()) << w << "x" << h;
        const test_picture p = read_texture(out);
        const auto frame = qel_peer_frame(static_cast<size_t>(w) * h * 4, 11);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Row y of the frame (top first) is row h - 1 - y in GL.
                const auto got = p.at(x, h - 1 - y);
                const size_t i = (static_cast<size_t>(y) * w + x) * 4;
                const std::array<int, 4> want = {frame[i + 2], frame[i + 1], frame[i], 255};
                if (got != want && wrong++ < 3)
                    ADD_FAILURE() << w << "x" << h << " pixel (" << x << ", " << y << "): " << got[0] << ","
                                  << got[1] << "," << got[2] << "," << got[3] << " not " << want[0] << ","
                                  << want[1] << "," << want[2] << ",255";
            }
        EXPECT_EQ(wrong, 0) << w << "x" << h;
        next_frame();
    }
    qel_remove_bridge_area(control);
    qel_remove_bridge_area(control + "0");
    EXPECT_EQ(last_report(), "noerror");
}

}  // namespace
