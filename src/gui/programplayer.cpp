/*
 * Turns planar float samples into sound. play() levels them with LoudnessMatch::preview(),
 * reorders them with interleaved() and hands them to a Playback, telling the user in a box when
 * that fails. The Playback is null until a play() creates it and is then kept for later plays;
 * stop() and the destructor act on the same one.
 */
#include "programplayer.h"

#include "loudnessmatch.h"
#include "message.h"
#include "playback.h"
#include "programgate.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ProgramPlayer", text);
}

} // namespace

ProgramPlayer::ProgramPlayer(QWidget* owner) : window(owner) {}

ProgramPlayer::~ProgramPlayer()
{
    stop();
}

void ProgramPlayer::stop()
{
    if (playback)
        playback->stop();
}

QByteArray ProgramPlayer::interleaved(const QList<float>& planar, int channels)
{
    // Whole frames only: samples left over after the division are dropped, and zero channels give
    // an empty array. Six samples in two channels make three frames, written in the order 0, 3, 1,
    // 4, 2, 5.
    const qsizetype frames = channels > 0 ? planar.size() / channels : 0;
    QByteArray bytes(frames * channels * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto* out = reinterpret_cast<float*>(bytes.data());
    for (qsizetype f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            *out++ = planar.at(c * frames + f);
    return bytes;
}

bool ProgramPlayer::play(const QList<float>& planar, int channels)
{
    if (planar.isEmpty() || channels <= 0)
        return false;
    // A failed load leaves playback null, so the next play() tries again.
    if (!playback) {
        QString why;
        playback = Playback::create(&why);
        if (!playback) {
            Message::critical(window, tr("Playing a program"),
                              tr("The sound module could not be loaded."), why);
            return false;
        }
    }
    const Playback::Result result =
        playback->play(interleaved(LoudnessMatch::preview(planar, channels).signal, channels),
                       channels, ProgramGate::kSampleRate);
    if (result == Playback::Result::NoDevice)
        Message::warning(window, tr("Playing a program"),
                         tr("No sound device: the program cannot be played."));
    else if (result == Playback::Result::UnsupportedFormat)
        Message::warning(window, tr("Playing a program"),
                         tr("The sound device does not play 32-bit float sound at %1 Hz.")
                             .arg(ProgramGate::kSampleRate));
    return result == Playback::Result::Playing;
}
