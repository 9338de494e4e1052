#pragma once

// Plays a program's render, or a target sound, at one loudness (LoudnessMatch), so that sounds
// compare by ear; the sound module is loaded on the first play, and what goes wrong is a box
// over the window that asked.

#include <QList>
#include <memory>

class Playback;
class QWidget;

class ProgramPlayer
{
public:
    explicit ProgramPlayer(QWidget* owner);
    ~ProgramPlayer();
    ProgramPlayer(const ProgramPlayer&) = delete;
    ProgramPlayer& operator=(const ProgramPlayer&) = delete;

    // planar: each channel's samples after the other's, at the worker's rate. False when nothing
    // plays (no sound, no module, no device), after a box where there is something to tell.
    bool play(const QList<float>& planar, int channels);
    void stop();

    // Planar to interleaved, which the sound device takes.
    static QByteArray interleaved(const QList<float>& planar, int channels);

private:
    QWidget* window;
    std::unique_ptr<Playback> playback;
};
