/*
 * Builds a complete WAV file in memory and hands it to FileSaver in one piece. The chunk sizes are
 * worked out first, because the RIFF size at the front covers everything behind it, and the chunks
 * are then appended in order as little-endian fields. Writing does not change the level: a caller
 * that wants the playback gain must apply normalizedForPlayback beforehand.
 */
#include "wavwriter.h"

#include "filesaver.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {

constexpr quint16 kFormatFloat = 3;
constexpr quint16 kBitsPerSample = 32;

void put32(QByteArray& out, quint32 value)
{
    char field[4];
    qToLittleEndian(value, field);
    out.append(field, 4);
}

void put16(QByteArray& out, quint16 value)
{
    char field[2];
    qToLittleEndian(value, field);
    out.append(field, 2);
}

} // namespace

QByteArray WavWriter::bytes(const QList<float>& planar, int channelCount, int sampleRate,
                            const QString& comment)
{
    // INFO texts are NUL-terminated, and every chunk is padded to an even size.
    QByteArray info;
    if (!comment.isEmpty()) {
        QByteArray text = comment.toUtf8();
        text.append('\0');
        info.append("INFO", 4);
        info.append("ICMT", 4);
        // This size counts the NUL but not the pad byte: "ok" is stored as 3, then padded, so info
        // holds 16 bytes and the LIST chunk takes 24.
        put32(info, quint32(text.size()));
        info.append(text);
        if (text.size() % 2)
            info.append('\0');
    }
    const quint32 listSize = info.isEmpty() ? 0 : quint32(8 + info.size());
    // Any count other than 1 is written as stereo; a count of 0 gives 0 frames and a file without
    // samples.
    const int channels = channelCount == 1 ? 1 : 2;
    const qsizetype frames = channelCount > 0 ? planar.size() / channelCount : 0;
    const quint32 dataSize = quint32(frames * channels * 4);
    const quint16 blockAlign = quint16(channels * 4);

    QByteArray out;
    out.reserve(58 + qsizetype(dataSize));
    out.append("RIFF", 4);
    // Counts all that follows this field: 100 mono frames without a comment give 4 + 26 + 12 + 0 +
    // 408 = 450, in a file of 458 bytes.
    put32(out, 4 + (8 + 18) + (8 + 4) + listSize + (8 + dataSize));
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    put32(out, 18);
    put16(out, kFormatFloat);
    put16(out, quint16(channels));
    put32(out, quint32(sampleRate));
    put32(out, quint32(sampleRate) * blockAlign);
    put16(out, blockAlign);
    put16(out, kBitsPerSample);
    put16(out, 0); // cbSize
    out.append("fact", 4);
    put32(out, 4);
    put32(out, quint32(frames));
    if (listSize > 0) {
        out.append("LIST", 4);
        put32(out, quint32(info.size()));
        out.append(info);
    }
    out.append("data", 4);
    put32(out, dataSize);
    for (qsizetype i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Channel c starts at c * frames in the planar input; the loop order interleaves the
            // output frame by frame.
            const float sample = planar[c * frames + i];
            quint32 bits;
            std::memcpy(&bits, &sample, sizeof bits);
            put32(out, bits);
        }
    }
    return out;
}

bool WavWriter::write(const QString& path, const QList<float>& planar, int channelCount,
                      int sampleRate, QString* error, const QString& comment)
{
    return FileSaver::save(path, bytes(planar, channelCount, sampleRate, comment), error);
}

QList<float> WavWriter::normalizedForPlayback(const QList<float>& samples)
{
    double peak = 0.0;
    for (float x : samples) {
        if (std::isfinite(x))
            peak = std::max(peak, double(std::abs(x)));
    }
    // One gain for the whole list keeps the balance between channels. A peak of 0.5 gives about
    // 0.891 / 0.5 = 1.78, so quiet signals are raised too.
    const double gain = peak > 0.0 ? std::pow(10.0, kPlaybackPeakDbfs / 20.0) / peak : 0.0;
    QList<float> out;
    out.reserve(samples.size());
    for (float x : samples)
        out.append(std::isfinite(x) ? float(double(x) * gain) : 0.0f);
    return out;
}
