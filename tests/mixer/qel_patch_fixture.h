// Patches among the tracks of a real GL context: the layer fixture with the
// editor's part played by the test (new clips for stored ones) and the set's
// part recorded (current patch, moves, deletions). Clips of one colour show
// on tracks; the track manager can be rebuilt with any number of tracks.
#pragma once
#include "qel_layer_gl_fixture.h"

#include "mixer/qel_patch.h"

#include <string>
#include <tinyxml.h>
#include <utility>
#include <vector>

class patch_gl_test : public layer_gl_test {
protected:
    void SetUp() override
    {
        layer_gl_test::SetUp();
        if (!gl)
            return;
        render_w = 64;
        render_h = 64;
        qel_mixer_hooks& hooks = qel_mixer_room_hooks();
        hooks.new_clip_for_media = [this](qel_cached_media* m) -> qel_clip* {
            made_clips.push_back(new_clip(m));
            return made_clips.back();
        };
        hooks.set_current_patch = [this](qel_patch* p, int track) {
            current.push_back(p);
            loaded_onto.push_back(track);
        };
        hooks.move_patch_before = [this](qel_patch* p, qel_patch* before) { moves.emplace_back(p, before); };
        hooks.delete_patch_later = [this](qel_patch* p) { deleted.push_back(p); };
    }
    void TearDown() override
    {
        // Patches and tracks go while the context is there, before the clips
        // their layers show.
        patches.clear();
        delete g_trackmanager;
        g_trackmanager = nullptr;
        layer_gl_test::TearDown();
    }

    // The track manager again, with n tracks; track 1 active.
    void make_tracks(int n)
    {
        delete g_trackmanager;
        g_trackmanager = nullptr;
        settings().set_int("/windows/misc/", "track_count", n);
        g_trackmanager = new qel_trackmanager(shipped_mode_folder());
    }
    qel_track& track(int index) { return *g_trackmanager->get_track(index); }

    // A clip of one colour (64 x 64 media and texture).
    test_clip* colour_clip(const std::array<int, 3>& c)
    {
        test_clip* clip = new_clip(new_media(64, 64));
        clip->set_output_texture(colour_texture(64, 64, c));
        return clip;
    }
    qel_patch& new_patch()
    {
        patches.push_back(std::make_unique<qel_patch>());
        return *patches.back();
    }
    // The "Track" children of the patch's element.
    static std::vector<const TiXmlElement*> stored_tracks(const qel_patch& p)
    {
        std::vector<const TiXmlElement*> out;
        for (const TiXmlElement* t = p.element().FirstChildElement("Track"); t; t = t->NextSiblingElement("Track"))
            out.push_back(t);
        return out;
    }
    // Slots of the track that hold a layer.
    std::vector<int> occupied(qel_track& t)
    {
        std::vector<int> out;
        for (int s = 0; s < qel_track::slot_count; ++s)
            if (t.get_layer(s))
                out.push_back(s);
        return out;
    }
    // A "Track" element with one stored clip (id) and its layer in the slot.
    static TiXmlElement stored_track(int slot, int clip_id, const std::string& movie)
    {
        TiXmlElement track("Track");
        TiXmlElement clip("Clip");
        if (!movie.empty())
            clip.SetAttribute("movie", movie.c_str());
        TiXmlElement inner("InnerWidget");
        inner.SetAttribute("id", clip_id);
        clip.InsertEndChild(inner);
        track.InsertEndChild(clip);
        TiXmlElement layer("Layer");
        layer.SetAttribute("clipid", clip_id);
        layer.SetAttribute("positioninstack", slot);
        track.InsertEndChild(layer);
        return track;
    }

    std::vector<test_clip*> made_clips;
    std::vector<qel_patch*> current;
    // The track each reported load went onto, beside current.
    std::vector<int> loaded_onto;
    std::vector<std::pair<qel_patch*, qel_patch*>> moves;
    std::vector<qel_patch*> deleted;
    std::vector<std::unique_ptr<qel_patch>> patches;
};
