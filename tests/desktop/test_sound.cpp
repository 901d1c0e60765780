#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "desktop/sound.h"
#include "events/events.h"
#include "irc/connection.h"
#include "live_net.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// One playback as the test's audio output saw it: every buffer that reached it, stamped
// with a sequence number shared by all outputs (which output heard what first, not when).
struct Heard {
    std::string file;
    std::atomic<int> buffers{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<long> first{-1};
    std::atomic<long> last{-1};
    std::atomic<bool> off_gui_thread{true};
};

std::atomic<long> sequence{0};
std::thread::id gui_thread;

void on_handoff(GstElement *, GstBuffer *buffer, GstPad *, gpointer data)
{
    auto *heard = static_cast<Heard *>(data);
    const long n = sequence++;
    long unset = -1;
    heard->first.compare_exchange_strong(unset, n);
    heard->last = n;
    heard->bytes += gst_buffer_get_size(buffer);
    heard->buffers++;
    if (std::this_thread::get_id() == gui_thread)
        heard->off_gui_thread = false;
}

// The output every playback gets: a sink that keeps time as a sound card does, so a
// file plays as long as it lasts, and counts what reaches it.
class Outputs
{
  public:
    Outputs()
    {
        gui_thread = std::this_thread::get_id();
        sound_set_output([this] {
            GstElement *sink = gst_element_factory_make("fakesink", nullptr);
            std::lock_guard<std::mutex> lock(mutex_);
            heard_.push_back(std::make_unique<Heard>());
            g_object_set(sink, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
            g_signal_connect(sink, "handoff", G_CALLBACK(on_handoff), heard_.back().get());
            return sink;
        });
    }
    ~Outputs()
    {
        // Nothing may still reach a Heard of this object, and no sound thread may run
        // into the end of the test.
        EXPECT_TRUE(pump_until([] { return sound_playing_count() == 0; }, 30000));
        sound_stop_all();
        sound_set_output(nullptr);
    }
    size_t made()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_.size();
    }
    Heard *at(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return i < heard_.size() ? heard_[i].get() : nullptr;
    }

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Heard>> heard_;
};

// A mono 16-bit WAV of the given length: a quiet square wave.
void write_wav(const std::string &path, double seconds)
{
    const uint32_t rate = 8000;
    const uint32_t samples = static_cast<uint32_t>(rate * seconds);
    const uint32_t data_bytes = samples * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + data_bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(data_bytes);
    for (uint32_t i = 0; i < samples; ++i)
        u16(static_cast<uint16_t>((i / 20) % 2 ? 2000 : -2000));
}

// Three short notes as a standard MIDI file.
void write_midi(const std::string &path)
{
    std::string track;
    for (unsigned char note : {60, 64, 67})
        track +=
            std::string("\x00\x90", 2) + char(note) + char(100) + "\x30\x80" + char(note) + char(0);
    track += std::string("\x00\xff\x2f\x00", 4);
    std::ofstream out(path, std::ios::binary);
    out.write("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14);
    out.write("MTrk", 4);
    const uint32_t n = track.size();
    const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    out.write(len, 4);
    out << track;
}

// Half a second of MP3, made with GStreamer's own encoder.
bool write_mp3(const std::string &path)
{
    gst_init(nullptr, nullptr);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(
        ("audiotestsrc num-buffers=12 ! lamemp3enc ! filesink location=" + path).c_str(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *end = gst_bus_timed_pop_filtered(
        bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

class Sound : public ::testing::Test
{
  protected:
    std::string file(const std::string &name) { return dir_.file(name); }

    TempProgramDir dir_;
};

} // namespace

TEST(SoundKinds, ExtensionRule)
{
    struct Case {
        const char *path;
        std::optional<std::string> extension;
        bool played;
    };
    const Case cases[] = {
        {"/snd/ding.wav", "wav", true},
        {"/snd/DING.WAV", "WAV", true},
        {"/snd/tune.Mid", "Mid", true},
        {"/snd/song.mp3", "mp3", true},
        {"/snd/song.ogg", "ogg", false},
        {"/snd/noise.wave", "wave", false},
        {"/snd/song.mp3.txt", "txt", false},
        {"/my.sounds/ding", std::nullopt, false},
        {"/my.wav/ding", std::nullopt, false},
        {"/snd/ding", std::nullopt, false},
        {"ding.", "", false},
        {"relative/bell.wav", "wav", true},
        {"", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sound_extension(c.path), c.extension);
        EXPECT_EQ(sound_kind_played(c.path), c.played);
    }
}

TEST_F(Sound, EachKindPlaysThroughARealPipelineAndOtherKindsDoNot)
{
    write_wav(file("bell.WAV"), 0.3);
    write_wav(file("bell.ogg"), 0.3); // WAV inside, but not a kind that plays
    write_midi(file("tune.mid"));
    ASSERT_TRUE(write_mp3(file("song.mp3")));
    Outputs outputs;
    play_sound(file("bell.ogg"));
    EXPECT_EQ(sound_playing_count(), 0u);
    for (const char *name : {"bell.WAV", "tune.mid", "song.mp3"}) {
        SCOPED_TRACE(name);
        const size_t before = outputs.made();
        play_sound(file(name));
        ASSERT_TRUE(pump_until([&] { return outputs.made() == before + 1; }));
        Heard *heard = outputs.at(before);
        ASSERT_TRUE(pump_until([&] { return !sound_is_playing(file(name)); }, 20000));
        EXPECT_GT(heard->buffers.load(), 0) << "nothing decoded";
        EXPECT_TRUE(heard->off_gui_thread.load());
    }
    // The .ogg request made no output at all.
    EXPECT_EQ(outputs.made(), 3u);
}

TEST_F(Sound, OneFilePlaysOnceAtATimeAndAgainAfterItsEnd)
{
    write_wav(file("ding.wav"), 2.0);
    Outputs outputs;
    play_sound(file("ding.wav"));
    play_sound(file("ding.wav"));
    ASSERT_TRUE(pump_until([&] { return outputs.made() >= 1 && outputs.at(0)->buffers > 0; }));
    EXPECT_TRUE(sound_is_playing(file("ding.wav")));
    play_sound(file("ding.wav")); // while it plays
    ASSERT_TRUE(pump_until([&] { return !sound_is_playing(file("ding.wav")); }, 20000));
    EXPECT_EQ(outputs.made(), 1u) << "the same file played twice at once";
    // The whole file reached the output: 2 s of 8 kHz 16-bit mono.
    EXPECT_EQ(outputs.at(0)->bytes.load(), 32000u);

    play_sound(file("ding.wav"));
    ASSERT_TRUE(pump_until([&] { return outputs.made() == 2; }));
    ASSERT_TRUE(pump_until([&] { return !sound_is_playing(file("ding.wav")); }, 20000));
    EXPECT_EQ(outputs.at(1)->bytes.load(), 32000u);
}

TEST_F(Sound, TwoFilesPlayTogether)
{
    // Names that differ only by case are two files.
    write_wav(file("tone.wav"), 1.5);
    write_wav(file("Tone.wav"), 1.5);
    Outputs outputs;
    play_sound(file("tone.wav"));
    play_sound(file("Tone.wav"));
    ASSERT_TRUE(pump_until([&] { return outputs.made() == 2; }));
    ASSERT_TRUE(pump_until([] { return sound_playing_count() == 0; }, 20000));
    Heard *a = outputs.at(0);
    Heard *b = outputs.at(1);
    ASSERT_GT(a->buffers.load(), 1);
    ASSERT_GT(b->buffers.load(), 1);
    // Each output heard something before the other one's last buffer: they overlapped.
    EXPECT_LT(a->first.load(), b->last.load());
    EXPECT_LT(b->first.load(), a->last.load());
}

TEST_F(Sound, TheGuiThreadGoesOnWhileALongFilePlays)
{
    write_wav(file("long.wav"), 10.0);
    start_app_in(dir_);
    Outputs outputs;
    play_sound(file("long.wav"));
    struct Seen {
        bool ran = false;
        bool still_playing = false;
        int buffers = -1;
    } seen;
    {
        ProtectLock protect;
        post_event(
            [](void *p) {
                auto *s = static_cast<Seen *>(p);
                s->ran = true;
                s->still_playing = sound_is_playing("long.wav");
            },
            &seen);
    }
    ASSERT_TRUE(pump_until([&] { return seen.ran; }));
    EXPECT_TRUE(seen.still_playing) << "the event waited for the sound";
    // A relative path is the program folder's file.
    EXPECT_TRUE(sound_is_playing(file("long.wav")));
    // And the GUI thread keeps running its loop while the sound goes on.
    ASSERT_TRUE(pump_until([&] { return outputs.made() == 1 && outputs.at(0)->buffers > 10; }));
    EXPECT_TRUE(sound_is_playing("long.wav"));
    ASSERT_TRUE(pump_until([] { return sound_playing_count() == 0; }, 30000));
    EXPECT_EQ(outputs.at(0)->bytes.load(), 160000u);
    EXPECT_TRUE(outputs.at(0)->off_gui_thread.load());
}

TEST_F(Sound, FailuresAreSilentAndLeaveNothingBehind)
{
    write_wav(file("real.wav"), 0.2);
    write_file(file("broken.wav"), "this is no sound");
    start_app_in(dir_);
    DialogRecorder dialogs;
    // No test output: the desktop's default one, and this machine has no audio device.
    play_sound(file("real.wav"));
    play_sound(file("missing.wav"));
    play_sound(file("broken.wav"));
    play_sound(file("no-folder/x.mid"));
    ASSERT_TRUE(pump_until([] { return sound_playing_count() == 0; }, 30000));
    sound_stop_all();
    pump_for(200);
    EXPECT_TRUE(dialogs.seen().empty());
    // And a file that failed can be asked for again.
    Outputs outputs;
    write_wav(file("missing.wav"), 0.2);
    play_sound(file("missing.wav"));
    ASSERT_TRUE(pump_until([&] { return outputs.made() == 1; }));
    ASSERT_TRUE(pump_until([] { return sound_playing_count() == 0; }, 20000));
    EXPECT_GT(outputs.at(0)->buffers.load(), 0);
}

TEST_F(Sound, StoppingAllEndsEveryPlaybackAtOnce)
{
    write_wav(file("long.wav"), 10.0);
    write_wav(file("other.wav"), 10.0);
    Outputs outputs;
    play_sound(file("long.wav"));
    play_sound(file("other.wav"));
    ASSERT_TRUE(pump_until([&] {
        return outputs.made() == 2 && outputs.at(0)->buffers > 0 && outputs.at(1)->buffers > 0;
    }));
    sound_stop_all();
    EXPECT_EQ(sound_playing_count(), 0u);
    EXPECT_LT(outputs.at(0)->bytes.load(), 160000u);
    EXPECT_LT(outputs.at(1)->bytes.load(), 160000u);
    // Stopped, not broken: the file plays again.
    play_sound(file("long.wav"));
    ASSERT_TRUE(pump_until([&] { return outputs.made() == 3 && outputs.at(2)->buffers > 0; }));
    sound_stop_all();
}

namespace
{

class HighlightSound : public LoggedInNet
{
};

} // namespace

TEST_F(HighlightSound, AHighlightPlaysItsSound)
{
    write_wav(dir_.file("alert.wav"), 0.3);
    Outputs outputs;
    {
        ProtectLock protect;
        Account *acc = connection()->account;
        acc->highlights.push_back({"kettle", dir_.file("alert.wav"), std::nullopt});
        acc->highlights.push_back({"quiet", std::nullopt, std::nullopt});
    }
    net_.user_say("syncbot", "alice", "nothing to see");
    net_.user_say("syncbot", "alice", "a quiet word");
    net_.user_say("syncbot", "alice", "the KETTLE boils");
    ASSERT_TRUE(pump_until([&] { return outputs.made() >= 1; }));
    ASSERT_TRUE(pump_until([] { return sound_playing_count() == 0; }, 20000));
    sync("after the highlight");
    // Only the highlight with a sound made one; the other lines made none.
    EXPECT_EQ(outputs.made(), 1u);
    EXPECT_GT(outputs.at(0)->buffers.load(), 0);
}
