// How the near-duplicate threshold is set: per plug-in, uniform random programs (seeded) rendered
// through the worker, and the first of them again with every parameter moved by 1e-3 (which no
// listener hears) and by 0.05. Prints, in audible steps, the distances of the moved
// copies to their originals, each program's distance to its nearest earlier neighbour, and the
// share of near-duplicates at the threshold.
//   calibrate_sound [PLUGIN-NAME] [PROGRAMS]

#include "portableengine.h"
#include "soundspace.h"
#include "verdict.h"
#include "workerclient.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>

namespace {

// Sets both how many drawn programs get copies and how long each block of copies is, so copy p of
// the k-th step (k = 0, 1, 2) sits at index count + k * kMoved + p.
constexpr int kMoved = 40;

QList<double> quantiles(QList<double> values, const QList<double>& at)
{
    std::sort(values.begin(), values.end());
    QList<double> out;
    for (double q : at)
        out.append(values.isEmpty() ? 0.0 : values[qsizetype(q * double(values.size() - 1))]);
    return out;
}

// An empty list prints as five zeros, so a row of zeros can also mean that no pair was left to
// compare.
QString line(const QList<double>& values)
{
    const QList<double> q = quantiles(values, {0.0, 0.05, 0.5, 0.95, 1.0});
    return QStringLiteral("min %1  5% %2  median %3  95% %4  max %5")
        .arg(q[0], 0, 'f', 3)
        .arg(q[1], 0, 'f', 3)
        .arg(q[2], 0, 'f', 3)
        .arg(q[3], 0, 'f', 3)
        .arg(q[4], 0, 'f', 3);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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
    // Matched as a case-insensitive prefix of the name; left empty, it lets every plug-in through.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int count = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 300;
    for (const Plugin& plugin : plugins) {
        if ((!only.isEmpty() && !plugin.name.startsWith(only, Qt::CaseInsensitive)) ||
            !QFile::exists(plugin.path))
            continue;
        WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
        const auto opened = client.open(plugin.path);
        if (!opened.ok) {
            std::printf("%s: %s\n", qPrintable(plugin.name), qPrintable(opened.error));
            continue;
        }
        const int params = opened.body.parameters;
        QList<QList<float>> programs;
        for (int p = 0; p < count; ++p) {
            // A fresh engine per program, keyed by p, makes its values independent of how many
            // programs are asked for: a larger count adds programs and leaves the earlier ones as
            // they were.
            PortableEngine engine(2026, std::uint32_t(p));
            QList<float> values;
            for (int i = 0; i < params; ++i)
                values.append(float(plugin.top * engine.next() / double(engine.max())));
            programs.append(values);
        }
        // Moved copies of the first programs: each value by +-step, the sign drawn.
        for (double step : {0.0, 1e-3, 0.05}) {
            for (int p = 0; p < kMoved; ++p) {
                // Seeded again from p for each step, and one number is drawn per value, so a
                // program's three copies share their signs: the 0.05 copy moves the same way as
                // the 1e-3 copy, only further.
                PortableEngine engine(7, std::uint32_t(p));
                QList<float> values = programs[p];
                for (float& v : values) {
                    const double moved = v + (engine.next() % 2 ? step : -step);
                    // Values near an edge move by less than the step: with top 1.0, 0.98 + 0.05
                    // stops at 1.0. The clamp also keeps copies below the plug-in's top.
                    v = float(std::clamp(moved, 0.0, plugin.top));
                }
                programs.append(values);
            }
        }
        // Originals and copies go in one batch. With the default count that is 300 + 3 * 40 = 420
        // programs, and the indices below rely on results in the order sent.
        const WorkerClient::Render render = client.renderValues(programs);
        if (!render.ok) {
            std::printf("%s: %s\n", qPrintable(plugin.name), qPrintable(render.error));
            continue;
        }
        QList<QList<double>> vectors;
        QList<bool> ok;
        // The features as the worker measured them.
        for (const WorkerClient::Program& program : render.programs) {
            // As the batch judges it: bit-identical renders are duplicates already.
            ok.append(program.hasFeatures && (program.verdict == Verdict::Kind::Ok ||
                                              program.verdict == Verdict::Kind::Duplicate));
            // Appended for failed programs too, so that vectors and ok keep the same index as
            // programs.
            vectors.append(program.features.vector());
        }
        auto distance = [&](int a, int b) {
            return SoundSpace::audibleDistance(vectors[a], vectors[b]);
        };
        // For count 300, program 5 is compared with 305 (unmoved), 345 (1e-3) and 385 (0.05). A
        // pair counts only if both renders are usable, so these lists can hold fewer than kMoved
        // distances.
        QList<double> same, small, large;
        for (int p = 0; p < kMoved; ++p) {
            if (ok[p] && ok[count + p])
                same.append(distance(p, count + p));
            if (ok[p] && ok[count + kMoved + p])
                small.append(distance(p, count + kMoved + p));
            if (ok[p] && ok[count + 2 * kMoved + p])
                large.append(distance(p, count + 2 * kMoved + p));
        }
        // Which feature moves most in the worst unheard move.
        int worst = -1;
        for (int p = 0; p < kMoved; ++p) {
            const int moved = count + kMoved + p;
            if (ok[p] && ok[moved] &&
                (worst < 0 || distance(p, moved) > distance(worst, count + kMoved + worst)))
                worst = p;
        }
        // Stays -1 when no 1e-3 pair was usable, and then there is nothing to break down.
        // Otherwise each feature's change is divided by its own floor, which makes features of
        // different units comparable, and the three largest are printed.
        if (worst >= 0) {
            const QList<double> steps = SoundSpace::featureFloors();
            const QStringList names = SoundFeatures::vectorNames();
            QList<QPair<double, int>> moves;
            for (int d = 0; d < SoundFeatures::kVectorSize; ++d)
                moves.append(
                    {std::abs(vectors[worst][d] - vectors[count + kMoved + worst][d]) / steps[d],
                     d});
            std::sort(moves.begin(), moves.end(), std::greater<>());
            std::printf("  worst 1e-3 move (program %d):", worst);
            for (int k = 0; k < 3; ++k)
                std::printf(" %s %.2f (%.4g -> %.4g)", qPrintable(names[moves[k].second]),
                            moves[k].first, vectors[worst][moves[k].second],
                            vectors[count + kMoved + worst][moves[k].second]);
            std::printf("\n");
        }
        QList<double> nearest;
        int good = 0, near = 0, identical = 0;
        for (int p = 0; p < count; ++p) {
            if (!ok[p])
                continue;
            ++good;
            identical += render.programs[p].verdict == Verdict::Kind::Duplicate ? 1 : 0;
            double closest = 1e300;
            // Looks back only, and among the drawn programs only, so copies never count as
            // neighbours. In a group of three alike, the first is not a near-duplicate and the
            // other two are.
            for (int q = 0; q < p; ++q) {
                if (ok[q])
                    closest = std::min(closest, distance(p, q));
            }
            // The first usable program has no earlier neighbour; its closest is still 1e300, which
            // must stay out of the quantiles.
            if (closest < 1e300)
                nearest.append(closest);
            near += closest < Verdict::kNearDuplicateDistance ? 1 : 0;
        }
        std::printf("%s: %d programs, %d ok or bit-identical\n", qPrintable(plugin.name), count,
                    good);
        // Percentage strictly under the threshold: 10 of 40 gives 25. The divisor of at least 1
        // turns an empty list into 0 %.
        auto below = [](const QList<double>& values) {
            int n = 0;
            for (double v : values)
                n += v < Verdict::kNearDuplicateDistance ? 1 : 0;
            return 100.0 * n / std::max<qsizetype>(values.size(), 1);
        };
        std::printf("  rendered again, to the first:    %s\n", qPrintable(line(same)));
        std::printf("  duplicates at %.2f: moved by 1e-3 %.0f %%, moved by 0.05 %.0f %%\n",
                    Verdict::kNearDuplicateDistance, below(small), below(large));
        std::printf("  moved by 1e-3 to its original:   %s\n", qPrintable(line(small)));
        std::printf("  moved by 0.05 to its original:   %s\n", qPrintable(line(large)));
        std::printf("  nearest earlier program:         %s\n", qPrintable(line(nearest)));
        // Both shares are of the usable programs, not of count, so failed renders do not dilute
        // them.
        std::printf("  near-duplicates at %.2f: %.1f %% of the good programs (bit-identical %.1f "
                    "%%)\n",
                    Verdict::kNearDuplicateDistance, 100.0 * near / std::max(good, 1),
                    100.0 * identical / std::max(good, 1));
        // Lets each plug-in's report appear before the next one's long rendering, even when the
        // output goes to a pipe or file.
        std::fflush(stdout);
    }
    return 0;
}
