// The playback module: Qt Multimedia behind the window's Playback interface.

#include "playback.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

namespace {

class AudioPlayback : public Playback
{
public:
    ~AudioPlayback() override { stop(); }

    Result play(const QByteArray& frames, int channels, int sampleRate) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return Result::NoDevice;
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format))
            return Result::UnsupportedFormat;
        // The earlier sound is stopped only now: with no device or an unsupported format it goes
        // on playing. It must stop before its bytes are replaced, as the sink reads them through
        // playingDevice.
        stop();
        playing = frames;
        // The buffer keeps a pointer to playing, not a copy, so the member has to hold the bytes
        // for as long as the sink pulls from them.
        playingDevice.setBuffer(&playing);
        playingDevice.open(QIODevice::ReadOnly);
        sink = std::make_unique<QAudioSink>(device, format);
        sink->start(&playingDevice);
        return Result::Playing;
    }

    void stop() override
    {
        if (sink)
            sink->stop();
        sink.reset();
        playingDevice.close();
    }

private:
    QByteArray playing;
    QBuffer playingDevice;
    std::unique_ptr<QAudioSink> sink;
};

} // namespace

extern "C" __attribute__((visibility("default"))) Playback* kel_create_playback()
{
    // The caller takes ownership; Playback::create puts the object in a unique_ptr.
    return new AudioPlayback;
}
