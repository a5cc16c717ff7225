// The base of every media object: one per opened media path, made by the
// media manager, alive until the manager is destroyed at shutdown.
//
// Clips hold a plain pointer to it, register as its users and clients and ask
// it for the texture of a frame; the media cache reads and writes its frames
// through it. Each media kind derives from it and overrides the virtual
// operations below.
//
// Threads: users, opening, setDimensions and getTexture belong to the main
// thread. frame_mutex guards the frame records and the size reads of
// rgb_frame_bytes/bgra_frame_bytes (worker threads call them); client_mutex
// guards clients.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class qel_media_client;
class qel_mediaframe;

namespace qel_media_kind {
constexpr int external_movie = 0;   // no class: opening fails
constexpr int quicktime_movie = 1;  // no class: opening fails
constexpr int picture_folder = 2;
constexpr int not_produced = 3;
constexpr int still_picture = 4;
constexpr int flash = 5;
constexpr int live_input = 6;       // no class
constexpr int movie = 7;
constexpr int jitter_bridge = 8;
constexpr int text = 9;
constexpr int video_bridge = 10;
constexpr int none = 11;
// Kinds whose frames go through the media cache.
inline bool is_cache_backed(int kind) { return kind >= 0 && kind <= 3; }
}

// The farthest neighbour frame an effect may sample, before or after the
// current one: every frame a movie keeps for it holds a whole texture.
constexpr int qel_max_neighbour_offset = 8;

class qel_cached_media {
public:
    qel_cached_media();
    // Deletes every frame record, the last first.
    virtual ~qel_cached_media();
    qel_cached_media(const qel_cached_media&) = delete;
    qel_cached_media& operator=(const qel_cached_media&) = delete;

    virtual int getKind() = 0;
    // Opens the media; on failure leaves the reason in `error`.
    virtual bool open(const std::string& path) = 0;
    // Produces frame i into its frame record (callers pass 4 as the second
    // argument; no kind reads it).
    virtual void loadFrame(int i, int unused = 4) = 0;
    // frame: index in, GL texture name out (never 0 or invalid: a media with
    // nothing to show hands out the null texture). flag: the neighbour-frame
    // offset an effect asks for (0 for the frame itself); a movie keeps a
    // texture for each of |flag| + 1 frames, at most
    // qel_max_neighbour_offset + 1. Main thread.
    virtual void getTexture(int& frame, qel_media_client* client, int flag) = 0;
    virtual void clientCountChanged(int count);
    // Under client_mutex: adds or removes the client, then clientCountChanged.
    virtual void setClient(bool add, qel_media_client* client);
    // Once per frame from the media manager's per-frame step.
    virtual void tick();
    virtual void setClientSpeed(qel_media_client* client, double speed);
    // Moves the client's decoder to the frame (0 for kinds without a
    // decoder). A decoder seeks on its own thread: this returns at once with
    // 0, or the code of a seek refused before it was asked (a negative
    // time, a movie that did not open).
    virtual int seekClient(qel_media_client* client, int frame);
    virtual double getDoubleValue();
    virtual bool isClientReady(qel_media_client* client);
    virtual bool hasAlpha();
    virtual void setLossless(bool lossless);
    virtual bool isLossless();
    virtual bool isYuv420();
    virtual bool isTimeBased();
    virtual std::string getDisplayEffect();
    virtual std::string getSlowMotionEffect();
    // The record of frame min(i, frame_count - 1); the records are made on
    // the first call, one per frame. Null while the media has no frames.
    // Takes frame_mutex; any thread.
    virtual qel_mediaframe* getFrame(unsigned i);
    virtual void mouseInput(float x, float y, int buttons);
    virtual void releaseClient(qel_media_client* client);
    virtual void refillDecoderPool();
    // Only still pictures are reloaded in place.
    virtual bool isStillPicture();
    virtual bool isUntouched();
    virtual bool setCacheComplete(bool complete);
    virtual void spareHookA();
    virtual void spareHookB();
    virtual bool isStreamed();
    // Stores the picture geometry every kind's open learns. A frame count of
    // 0 fails (the reason goes to `error`) and stores nothing.
    virtual bool setDimensions(unsigned width, unsigned height, unsigned frame_count, float ms_per_frame,
                               bool has_alpha, bool lossless);

    // Stores the file, its time (kinds below 3), and the cache folder, which
    // is created (mode 0755); false when it cannot be created.
    bool set_media_file(const std::string& file);
    // Where a media's cache chunk files live (configuration "/filecache/").
    // When the configured folder is gone, the user is asked for another one
    // only with may_ask (a person opened the media) on the main thread;
    // otherwise the media's own folder serves and the problem is reported.
    static std::string get_cache_folder(const std::string& media_file, int kind, bool may_ask = true);
    // (frame_count + floor(i)) mod frame_count, for i from -frame_count up;
    // 0 for a media without frames.
    unsigned wrap_frame_index(float i) const;
    int client_count();
    // The clips that hold this media. Main thread, no lock.
    void set_user(bool add, qel_media_client* clip);
    // Resets the controls of every clip that uses the media. Main thread.
    void reset_users();
    int rgb_frame_bytes();
    int bgra_frame_bytes();
    // Bytes of an S3TC image: 8 (DXT1) or 16 (DXT3/5) per 4x4 block, at least
    // one block; 0 for other formats. depth is not used.
    static unsigned qel_dxt_size(unsigned width, unsigned height, unsigned depth, unsigned gl_format);

    const std::set<qel_media_client*>& get_users() const { return users; }
    // A copy of the clients, taken under client_mutex.
    std::set<qel_media_client*> get_clients();
    // Under client_mutex, every client appends the first frames of the cache
    // chunks it needs in the next `count` seconds.
    void list_client_chunks_ahead(std::vector<int>& first_frames, int count);

    // Why the last open failed; empty when there is nothing to say.
    std::string error;
    // Set by the media manager while open runs; the cache writer leaves the
    // media alone meanwhile, and reads what open wrote only after it sees
    // this cleared.
    std::atomic<bool> opening{false};
    // Modification time of the media file (kinds below 3); 0 until set.
    std::time_t file_time = 0;
    bool internal = false;
    // Set by the media manager before open: false when a remote command
    // opens the media, so nothing may ask the user.
    bool opened_by_person = true;
    bool has_alpha = false;
    bool lossless = false;
    std::string media_file;
    std::string cache_folder;
    // Written by the cache writer and the cache reader, read by the main
    // thread.
    std::atomic<bool> cache_complete{false};
    unsigned width = 0, height = 0, frame_count = 0;
    float ms_per_frame = 0.0f;  // frame period, not a rate
    // Texture coordinates of the picture's far corner in its pot texture.
    float u_scale = 0.0f, v_scale = 0.0f;
    unsigned pot_width = 0, pot_height = 0;
    unsigned dxt_frame_bytes = 0;

protected:
    int kind = qel_media_kind::none;
    std::vector<qel_mediaframe*> frames;  // owned
    std::mutex frame_mutex;
    std::set<qel_media_client*> users;
    std::set<qel_media_client*> clients;
    std::mutex client_mutex;

    // getFrame without the lock, for kinds that already hold frame_mutex.
    qel_mediaframe* frame_record(unsigned i);
};

// The report of a media that did not open: "not opening <path> / <reason>",
// or "not opening <path> " when there is no reason to give.
std::string qel_not_opening_text(const std::string& path, const std::string& reason);

// Creates a folder with every missing parent, mode 0755. True when it exists
// afterwards.
bool qel_make_folders(const std::string& folder);
