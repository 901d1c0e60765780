#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

typedef struct _GstElement GstElement;

// Plays a sound file on a worker thread of its own and returns at once; any thread
// but usually the GUI thread. Only mp3, mid and wav files are played (the extension in
// any case); a relative path is taken from the program folder. While a file plays,
// another request for it does nothing; different files play together. Every failure
// (no such file, no decoder, no audio device) is silent.
void play_sound(const std::string &path);

// The text after the path's last ".", none when it has no "." or a "/" follows that
// "." (a dot in a folder name is no extension).
std::optional<std::string> sound_extension(const std::string &path);
// Whether play_sound plays this kind of file at all.
bool sound_kind_played(const std::string &path);

// Whether a playback of this file (as play_sound resolved it) is under way.
bool sound_is_playing(const std::string &path);
// How many files are being played.
size_t sound_playing_count();

// Ends every playback and waits for the sound threads; at the end of the run.
void sound_stop_all();

// Each playback takes its audio output from make_sink (called on the worker thread)
// instead of the desktop's default output; an empty function restores the default.
// For tests, which count what reaches the output.
void sound_set_output(std::function<GstElement *()> make_sink);
