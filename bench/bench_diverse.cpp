// Diverse sets: `kel generate --gate --diverse 4` against the plain gated run of the same seed,
// as a user runs them. Prints the time ratio (aim at most 4.5x), the mean distance from each kept
// program to its nearest kept neighbour in the standardized feature space of both sets (aim at
// least 1.5x the plain draws'), and the plain run's share of duplicates (bit-identical and by
// their features) among its programs.
//
// bench_diverse [COUNT [PLUGINS...]]: 1,000 programs of Kars, Nekobi and amsynth by default.

#include "soundfeatures.h"
#include "soundspace.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QString kKel = QStringLiteral(KEL_PATH);

struct Outcome
{
    double seconds = -1.0;
    QList<QList<double>> vectors; // of the programs kept: ok or duplicates
    int judged = 0;
    int duplicates = 0;
    int nearDuplicates = 0;
};

Outcome generate(const QString& plugin, int count, const QString& out, const QStringList& more)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(kKel, QStringList{"generate", "--plugin", plugin, "--kind", "programs", "--count",
                                    QString::number(count), "--seed", "2026", "--gate", "--quiet",
                                    "--prefix", "b", "--out", out}
                            << more);
    Outcome outcome;
    // 5: some programs stayed bad, which the gate reports and leaves out.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        (process.exitCode() != 0 && process.exitCode() != 5))
        return outcome;
    outcome.seconds = clock.nsecsElapsed() / 1e9;
    QFile file(QDir(out).filePath("b.manifest.json"));
    file.open(QIODevice::ReadOnly);
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue& entry : manifest.value("files").toArray()) {
        for (const QJsonValue& v : entry.toObject().value("verdicts").toArray()) {
            const QJsonObject verdict = v.toObject();
            ++outcome.judged;
            SoundFeatures features;
            const QString name = verdict.value("verdict").toString();
            if ((name == QLatin1String("ok") || name == QLatin1String("duplicate")) &&
                SoundFeatures::fromCbor(
                    QCborMap::fromJsonObject(verdict.value("features").toObject()), &features))
                outcome.vectors.append(features.vector());
        }
    }
    outcome.duplicates = manifest.value("duplicates").toInt();
    outcome.nearDuplicates = manifest.value("near_duplicates").toInt();
    return outcome;
}

// Each set's mean distance to its nearest neighbour within it, both standardized together.
QPair<double, double> nearestMeans(const QList<QList<double>>& first,
                                   const QList<QList<double>>& second)
{
    const SoundSpace space(first + second);
    return {space.meanNearest(0, int(first.size())),
            space.meanNearest(int(first.size()), int(second.size()))};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const int count = arguments.isEmpty() ? 1000 : arguments.first().toInt();
    QStringList plugins = arguments.mid(1);
    if (plugins.isEmpty())
        plugins = {"/usr/lib/vst/Kars-vst.so", "/usr/lib/vst/Nekobi-vst.so",
                   "/usr/lib/vst/amsynth_vst.so"};
    std::printf("%d programs, seed 2026, --diverse 4 against the plain gated run\n", count);
    for (const QString& plugin : std::as_const(plugins)) {
        QTemporaryDir dir;
        const Outcome plain = generate(plugin, count, dir.filePath("plain"), {});
        const Outcome diverse =
            generate(plugin, count, dir.filePath("diverse"), {"--diverse", "4"});
        const QString name = QFileInfo(plugin).completeBaseName();
        if (plain.seconds < 0 || diverse.seconds < 0) {
            std::printf("%-14s failed\n", qPrintable(name));
            continue;
        }
        const auto [chosen, drawn] = nearestMeans(diverse.vectors, plain.vectors);
        std::printf("%-14s time %.2fx (%.1f s / %.1f s, aim <= 4.5)   nearest neighbour %.2fx "
                    "(%.2f / %.2f, aim >= 1.5)   plain run: duplicates %.1f %% of %d, by "
                    "features %.1f %%\n",
                    qPrintable(name), diverse.seconds / plain.seconds, diverse.seconds,
                    plain.seconds, drawn > 0 ? chosen / drawn : 0.0, chosen, drawn,
                    100.0 * plain.duplicates / std::max(1, plain.judged), plain.judged,
                    100.0 * plain.nearDuplicates / std::max(1, plain.judged));
        std::fflush(stdout);
    }
    return 0;
}
