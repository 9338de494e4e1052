/*
 * Loads a sound file into mono samples at kSampleRate, or returns a target whose error says why
 * not. The data goes through one pass: open, check the header, read and mix in blocks, convert the
 * rate if it differs, then test for silence. Each failure goes through the fail lambda, which
 * drops the samples, so a target with an error holds none.
 */
#include "targetsound.h"

#include "inputfile.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <memory>
#include <samplerate.h>
#include <sndfile.h>

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("TargetSound", text);
}

// Lets unique_ptr close the sound handle on every way out of read, the early failures included.
struct SndfileCloser
{
    void operator()(SNDFILE* file) const { sf_close(file); }
};
} // namespace

TargetSound TargetSound::read(const QString& path)
{
    TargetSound target;
    target.path = path;
    const auto fail = [&](const QString& reason) {
        target.samples.clear();
        // Both texts go in with one arg call, so a path that contains \"%2\" is not filled in with
        // the reason.
        target.error = tr("The target %1 cannot be used: %2.").arg(path, reason);
        return target;
    };
    // Opened as every input is: a FIFO, a device or a folder is refused at once, never waited on.
    QFile input;
    QString why;
    if (!InputFile::open(path, &input, &why))
        return fail(why);
    SF_INFO info{};
    // The last argument 0 leaves the descriptor with input. As input is declared before file, the
    // sound handle is closed first and the descriptor after it.
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_fd(input.handle(), SFM_READ, &info, 0));
    if (!file)
        return fail(
            tr("it cannot be read as sound (%1)").arg(QString::fromUtf8(sf_strerror(nullptr))));
    target.fileRate = info.samplerate;
    target.fileChannels = info.channels;
    if (info.samplerate <= 0 || info.channels <= 0)
        return fail(tr("it states no sample rate or no channel"));
    // Beyond these the converter cannot reach 48 kHz (and a hostile rate would size the buffers).
    if (info.samplerate < kMinRate || info.samplerate > kMaxRate)
        return fail(tr("its rate of %1 Hz is outside %2 … %3 Hz")
                        .arg(info.samplerate)
                        .arg(kMinRate)
                        .arg(kMaxRate));
    if (info.frames <= 0)
        return fail(tr("it holds no sound"));
    target.fileSeconds = double(info.frames) / info.samplerate;

    // Only the first kMaxSeconds are read: a long recording costs no more than a short one.
    const sf_count_t limit = sf_count_t(std::ceil(kMaxSeconds * info.samplerate));
    const sf_count_t wanted = std::min(info.frames, limit);
    // Read and mixed a block at a time: a file of many channels costs no more memory than mono.
    constexpr sf_count_t kBlock = 4096;
    std::vector<float> block(size_t(kBlock) * size_t(info.channels));
    std::vector<float> mono;
    // The size is bounded by the limit, at most 7680000 frames at kMaxRate, whatever length the
    // header states.
    mono.reserve(size_t(wanted));
    bool finite = true;
    while (sf_count_t(mono.size()) < wanted) {
        const sf_count_t ask = std::min(kBlock, wanted - sf_count_t(mono.size()));
        const sf_count_t got = sf_readf_float(file.get(), block.data(), ask);
        // The header may state more frames than can be read: what came so far is kept.
        if (got <= 0)
            break;
        for (sf_count_t frame = 0; frame < got; ++frame) {
            double sum = 0.0;
            for (int c = 0; c < info.channels; ++c)
                sum += block[size_t(frame) * size_t(info.channels) + size_t(c)];
            const float v = float(sum / info.channels);
            // A NaN or infinite sample in one channel makes the mean non-finite too, so testing
            // the mix covers all channels.
            finite = finite && std::isfinite(v);
            mono.push_back(v);
        }
    }
    if (mono.empty())
        return fail(tr("it holds no sound"));
    if (info.frames > limit)
        target.notice = tr("The target %1 lasts %2 s: only its first %3 s are matched.")
                            .arg(path)
                            .arg(target.fileSeconds, 0, 'f', 1)
                            .arg(kMaxSeconds, 0, 'f', 0);
    if (!finite)
        return fail(tr("it holds samples that are not numbers"));

    if (info.samplerate == kSampleRate) {
        target.samples = std::move(mono);
    } else {
        const double ratio = double(kSampleRate) / info.samplerate;
        // 441000 frames at 44100 Hz become about 480000; the 16 extra leave room for rounding. The
        // vector is cut to the frames really made after the conversion.
        std::vector<float> out(size_t(std::ceil(double(mono.size()) * ratio)) + 16);
        SRC_DATA data{};
        data.data_in = mono.data();
        data.input_frames = long(mono.size());
        data.data_out = out.data();
        data.output_frames = long(out.size());
        data.src_ratio = ratio;
        const int status = src_simple(&data, SRC_SINC_BEST_QUALITY, 1);
        if (status != 0)
            return fail(tr("its rate of %1 Hz cannot be converted (%2)")
                            .arg(info.samplerate)
                            .arg(QString::fromUtf8(src_strerror(status))));
        out.resize(size_t(data.output_frames_gen));
        target.samples = std::move(out);
    }
    if (target.samples.empty())
        return fail(tr("it holds no sound"));
    float peak = 0.0f;
    for (const float s : target.samples)
        peak = std::max(peak, std::abs(s));
    // Measured on the kept part only, so a file that starts to sound after kMaxSeconds counts as
    // silent. The limit of -90 dBFS is a peak of about 0.0000316.
    if (peak <= 0.0f || 20.0 * std::log10(double(peak)) < kSilentDbfs)
        return fail(tr("it is silent"));
    return target;
}
