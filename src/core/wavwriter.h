#pragma once

// Rendered audio as a float WAV file that players read (an 18-byte fmt chunk with cbSize 0 and
// a fact chunk), and the gain that brings a render to a safe level for listening.

#include "hostsamplerate.h"

#include <QByteArray>
#include <QList>
#include <QString>

class WavWriter
{
public:
    static constexpr double kPlaybackPeakDbfs = -1.0;

    // The file's bytes for a planar signal (channel after channel) of 1 or 2 channels; a
    // comment, when given, goes in a LIST/INFO chunk (ICMT) before the samples.
    static QByteArray bytes(const QList<float>& planar, int channelCount, int sampleRate,
                            const QString& comment = QString());
    // Written durably, or an error text naming the reason.
    static bool write(const QString& path, const QList<float>& planar, int channelCount,
                      int sampleRate, QString* error, const QString& comment = QString());
    // The signal scaled to a peak of kPlaybackPeakDbfs; non-finite samples become silence, and a
    // silent signal stays silent.
    static QList<float> normalizedForPlayback(const QList<float>& samples);
};
