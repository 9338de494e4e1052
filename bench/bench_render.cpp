// Audition cost: 100 programs rendered each in a child of its own against the same renders in
// one process without fork at the same parallelism (target at most 1.3x), and min(8, cores)
// children against one (target a speed-up of at least 0.7 x that number); and the features of
// a render against the render itself (aim at most 0.25x). Prints ratios and the verdict shares
// seen.

#include "renderer.h"
#include "soundanalyser.h"
#include "workerclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kPrograms = 100;

QList<QList<float>> draw(int params, double top, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<QList<float>> programs;
    for (int p = 0; p < kPrograms; ++p) {
        QList<float> values;
        for (int i = 0; i < params; ++i)
            values.append(float(top * random.generateDouble()));
        programs.append(values);
    }
    return programs;
}

double isolated(const QString& path, const QList<QList<float>>& programs, int parallel,
                QMap<QString, int>* verdicts)
{
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    client.open(path);
    QElapsedTimer clock;
    clock.start();
    const WorkerClient::Render render = client.renderValues(programs, false, parallel);
    const double seconds = clock.nsecsElapsed() / 1e9;
    double own = 0.0;
    for (const WorkerClient::Program& program : render.programs) {
        own += program.seconds;
        if (verdicts)
            ++(*verdicts)[Verdict::name(program.verdict)];
    }
    std::fprintf(stderr, "  %d at a time: %.3f s, renders' own time %.3f s\n", parallel, seconds,
                 own);
    return seconds;
}

// The same renders without children: `parallel` workers, each rendering its share in place.
// Each client lives in the thread that uses it (its process belongs to that thread); the clock
// starts once every worker has opened the plug-in.
double inPlace(const QString& path, const QList<QList<float>>& programs, int parallel)
{
    std::mutex mutex;
    std::condition_variable changed;
    int opened = 0;
    bool go = false;
    std::vector<std::thread> threads;
    for (int w = 0; w < parallel; ++w) {
        QList<QList<float>> share;
        for (int p = w; p < programs.size(); p += parallel)
            share.append(programs[p]);
        threads.emplace_back([&, share] {
            WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
            client.setIsolated(false);
            client.open(path);
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++opened;
                changed.notify_all();
                changed.wait(lock, [&] { return go; });
            }
            client.renderValues(share);
        });
    }
    QElapsedTimer clock;
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return opened == parallel; });
        go = true;
        clock.start();
        changed.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();
    return clock.nsecsElapsed() / 1e9;
}

// The features' time of each render, measured here on the signals the worker sent back (the
// same analyser its children run after each render), against the renders' own time.
double featureShare(const QString& path, const QList<QList<float>>& programs, double* each)
{
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    client.open(path);
    const WorkerClient::Render render = client.renderValues(programs, true);
    SoundAnalyser analyser;
    double rendering = 0.0, measuring = 0.0;
    int counted = 0;
    for (const WorkerClient::Program& program : render.programs) {
        if (program.signal.isEmpty())
            continue;
        const int channels = std::max(1, program.channels);
        const qsizetype frames = program.signal.size() / channels;
        const float* pointers[2] = {program.signal.constData(),
                                    program.signal.constData() + (channels > 1 ? frames : 0)};
        QElapsedTimer clock;
        clock.start();
        analyser.analyse(pointers, std::min(channels, 2), frames);
        measuring += double(clock.nsecsElapsed()) / 1e9;
        rendering += program.seconds;
        ++counted;
    }
    *each = counted > 0 ? measuring / counted : 0.0;
    return rendering > 0.0 ? measuring / rendering : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = Renderer::defaultParallel();
    struct Plugin
    {
        QString name;
        QString path;
        double top; // the fake synth stays below its crash and hang settings
    };
    const QList<Plugin> plugins{
        {"Kars", "/usr/lib/vst/Kars-vst.so", 1.0},
        {"Nekobi", "/usr/lib/vst/Nekobi-vst.so", 1.0},
        {"amsynth", "/usr/lib/vst/amsynth_vst.so", 1.0},
        {"fake synth", KEL_FAKE_DIR "/fake_synth.so", 0.9},
    };
    std::printf("render worker, %d programs, %d children at a time\n", kPrograms, n);
    // A name given on the command line measures that plug-in alone.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    for (const Plugin& plugin : plugins) {
        if (!only.isEmpty() && !plugin.name.startsWith(only, Qt::CaseInsensitive))
            continue;
        if (!QFile::exists(plugin.path))
            continue;
        WorkerClient probe(QStringLiteral(KEL_WORKER_PATH));
        const auto opened = probe.open(plugin.path);
        if (!opened.ok) {
            std::printf("%s: %s\n", qPrintable(plugin.name), qPrintable(opened.error));
            continue;
        }
        const int params = opened.body.parameters;
        const QList<QList<float>> programs = draw(params, plugin.top, 12);
        QMap<QString, int> verdicts;
        const double forked = isolated(plugin.path, programs, n, &verdicts);
        const double shared = inPlace(plugin.path, programs, n);
        const double one = isolated(plugin.path, programs, 1, nullptr);
        QStringList shares;
        for (auto it = verdicts.cbegin(); it != verdicts.cend(); ++it)
            shares << QStringLiteral("%1 %2%").arg(it.key()).arg(100.0 * it.value() / kPrograms);
        std::printf("%-10s isolated/in-place %.2fx (target <= 1.3)   %d children vs 1: speed-up "
                    "%.2f = %.2f x %d (target >= 0.7)   [%s]\n",
                    qPrintable(plugin.name), forked / shared, n, one / forked, one / forked / n, n,
                    qPrintable(shares.join(QStringLiteral(", "))));
        std::printf("           (seconds: isolated %.3f, in place %.3f, one child %.3f)\n", forked,
                    shared, one);
        double each = 0.0;
        const double share = featureShare(plugin.path, programs, &each);
        std::printf("           features/render %.3fx (aim <= 0.25)   (%.2f ms a render)\n", share,
                    each * 1000.0);
    }
    return 0;
}
