#pragma once

// Sound to the speakers. The window does not link Qt Multimedia, whose libraries and device
// discovery would slow every start: a module of its own (kelplayback) is loaded the first time a
// program is played.

#include <QByteArray>
#include <QString>
#include <memory>

class Playback
{
public:
    enum class Result
    {
        Playing,
        NoDevice,
        UnsupportedFormat
    };

    virtual ~Playback() = default;
    // Plays interleaved 32-bit float frames, in place of what plays.
    virtual Result play(const QByteArray& frames, int channels, int sampleRate) = 0;
    virtual void stop() = 0;

    // A new player from the module; null, with why, when the module cannot be loaded.
    static std::unique_ptr<Playback> create(QString* error);
};

// The module's one entry point.
extern "C" {
using KelCreatePlayback = Playback* (*)();
}
#define KEL_PLAYBACK_ENTRY "kel_create_playback"
