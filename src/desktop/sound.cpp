// Sound playback. Each request gets a thread of its own that builds a GStreamer playbin
// for the file and runs a main loop of its own for the pipeline's bus until the end of
// the stream or an error; nothing of it runs in the GUI thread's main context, and the
// GUI thread never waits for it. The list of files being played, under its own lock, keeps
// one playback per file: a request for a file already in the list ends at once.
#include "desktop/sound.h"

#include "runtime/app_state.h"

#include <atomic>
#include <cstdio>
#include <gst/gst.h>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{

struct PlayingSound {
    std::string path;
    GMainLoop *loop = nullptr; // while the bus loop exists; under the lock
};

// One thread per request. Joined once it has finished (by the next request) or by
// sound_stop_all, so that no thread is left running into the end of the process.
struct Worker {
    std::thread thread;
    std::atomic<bool> finished{false};
};

// The sound threads' own state, apart from the GUI's: a sound thread must never wait for
// m_protect. Never destroyed, since a sound may still be playing when the program ends.
struct SoundState {
    std::mutex lock;
    std::list<PlayingSound *> playing;          // under lock
    std::function<GstElement *()> output_maker; // under lock
    bool stopping = false;                      // under lock
    // The callers' side: play_sound and sound_stop_all, under their own lock.
    std::mutex workers_lock;
    std::list<std::unique_ptr<Worker>> workers;
};
SoundState &sound = *new SoundState();

std::string resolve(const std::string &path)
{
    if (path.empty() || g_path_is_absolute(path.c_str()) || app_state.program_dir.empty())
        return path;
    return app_state.program_dir + path;
}

std::list<PlayingSound *>::iterator find_playing(const std::string &path)
{
    auto &list = sound.playing;
    for (auto it = list.begin(); it != list.end(); ++it)
        // Exact: file names differ by case here, and so do the files.
        if ((*it)->path == path)
            return it;
    return list.end();
}

// Enters the file in the list; false when it is playing already.
bool claim(PlayingSound *record)
{
    std::lock_guard<std::mutex> lock(sound.lock);
    if (find_playing(record->path) != sound.playing.end())
        return false;
    sound.playing.push_back(record);
    return true;
}

void release(PlayingSound *record)
{
    std::lock_guard<std::mutex> lock(sound.lock);
    sound.playing.remove(record);
}

struct BusWatch {
    GstElement *pipeline = nullptr;
    GMainLoop *loop = nullptr;
    bool playing = false;
    GError *error = nullptr;
};

gboolean on_bus_message(GstBus *, GstMessage *message, gpointer data)
{
    auto *watch = static_cast<BusWatch *>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        g_main_loop_quit(watch->loop);
        break;
    case GST_MESSAGE_ERROR:
        if (!watch->error)
            gst_message_parse_error(message, &watch->error, nullptr);
        g_main_loop_quit(watch->loop);
        break;
    case GST_MESSAGE_STATE_CHANGED: {
        GstState state;
        gst_message_parse_state_changed(message, nullptr, &state, nullptr);
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(watch->pipeline) && state == GST_STATE_PLAYING)
            watch->playing = true;
        break;
    }
    default:
        break;
    }
    return TRUE;
}

// Plays the file to its end, or until it fails; the error is kept in watch.
gboolean quit_loop(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop *>(loop));
    return FALSE;
}

// Ends a playback from another thread. A source of the loop's own context is dispatched
// even when the loop has not started to run yet, where a quit would be lost.
void stop_playback(PlayingSound *record)
{
    if (!record->loop)
        return;
    GSource *source = g_idle_source_new();
    g_source_set_callback(source, quit_loop, g_main_loop_ref(record->loop),
                          reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
    g_source_attach(source, g_main_loop_get_context(record->loop));
    g_source_unref(source);
}

void run_pipeline(const std::string &path, BusWatch *watch, PlayingSound *record)
{
    GError *error = nullptr;
    gchar *uri = gst_filename_to_uri(path.c_str(), &error);
    if (!uri) {
        watch->error = error;
        return;
    }
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        g_free(uri);
        return;
    }
    // Audio only: an mp3 with a cover picture must not open a video window.
    gst_util_set_object_arg(G_OBJECT(playbin), "flags", "audio");
    g_object_set(playbin, "uri", uri, nullptr);
    g_free(uri);
    std::function<GstElement *()> maker;
    {
        std::lock_guard<std::mutex> lock(sound.lock);
        maker = sound.output_maker;
    }
    if (maker)
        if (GstElement *sink = maker())
            g_object_set(playbin, "audio-sink", sink, nullptr);

    watch->pipeline = playbin;
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    watch->loop = g_main_loop_new(context, FALSE);
    GstBus *bus = gst_element_get_bus(playbin);
    // Attached to the thread's own context, the one just pushed.
    gst_bus_add_watch(bus, on_bus_message, watch);
    {
        std::lock_guard<std::mutex> lock(sound.lock);
        record->loop = watch->loop;
        if (sound.stopping)
            stop_playback(record);
    }
    if (gst_element_set_state(playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
        g_main_loop_run(watch->loop);
    {
        std::lock_guard<std::mutex> lock(sound.lock);
        record->loop = nullptr;
    }
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_bus_remove_watch(bus);
    gst_object_unref(bus);
    gst_object_unref(playbin);
    g_main_loop_unref(watch->loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

void play_file(const std::string &path, const std::string &extension)
{
    const bool midi = g_ascii_strcasecmp(extension.c_str(), "mid") == 0;
    auto *record = new PlayingSound{path};
    if (!claim(record)) {
        delete record;
        return;
    }
    BusWatch watch;
    if (gst_init_check(nullptr, nullptr, &watch.error))
        run_pipeline(path, &watch, record);
    // A MIDI file that never started playing is reported where the developers look.
    if (midi && !watch.playing && watch.error) {
        std::fputs("ERROR: Sequencer device did not open!\r\n", stdout);
        std::printf("%s\r\n", watch.error->message);
        std::fflush(stdout);
    }
    if (watch.error)
        g_error_free(watch.error);
    release(record);
    delete record;
}

void sound_worker(std::string path, std::string extension, Worker *self)
{
    play_file(path, extension);
    self->finished = true;
}

// Joins the threads that have finished; under workers_lock.
void join_finished()
{
    for (auto it = sound.workers.begin(); it != sound.workers.end();)
        if ((*it)->finished) {
            (*it)->thread.join();
            it = sound.workers.erase(it);
        } else {
            ++it;
        }
}

} // namespace

std::optional<std::string> sound_extension(const std::string &path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return std::nullopt;
    return path.substr(dot + 1);
}

bool sound_kind_played(const std::string &path)
{
    const std::optional<std::string> ext = sound_extension(path);
    if (!ext)
        return false;
    for (const char *kind : {"mid", "mp3", "wav"})
        if (g_ascii_strcasecmp(ext->c_str(), kind) == 0)
            return true;
    return false;
}

void play_sound(const std::string &path)
{
    if (!sound_kind_played(path))
        return;
    std::lock_guard<std::mutex> lock(sound.workers_lock);
    join_finished();
    auto worker = std::make_unique<Worker>();
    try {
        worker->thread =
            std::thread(sound_worker, resolve(path), *sound_extension(path), worker.get());
    } catch (const std::system_error &) {
        // No thread, no sound: a highlight is not worth a dialog.
        return;
    }
    sound.workers.push_back(std::move(worker));
}

void sound_stop_all()
{
    std::lock_guard<std::mutex> workers(sound.workers_lock);
    {
        std::lock_guard<std::mutex> lock(sound.lock);
        sound.stopping = true;
        for (PlayingSound *record : sound.playing)
            stop_playback(record);
    }
    for (auto &worker : sound.workers)
        worker->thread.join();
    sound.workers.clear();
    std::lock_guard<std::mutex> lock(sound.lock);
    sound.stopping = false;
}

bool sound_is_playing(const std::string &path)
{
    std::lock_guard<std::mutex> lock(sound.lock);
    return find_playing(resolve(path)) != sound.playing.end();
}

size_t sound_playing_count()
{
    std::lock_guard<std::mutex> lock(sound.lock);
    return sound.playing.size();
}

void sound_set_output(std::function<GstElement *()> make_sink)
{
    std::lock_guard<std::mutex> lock(sound.lock);
    sound.output_maker = std::move(make_sink);
}
