// Matching a sound: on targets rendered from programs drawn at random from a plug-in (so that a
// perfect answer exists), the distance the search reaches within a budget against the best of
// as many random draws, with the wall time per 1,000 renders. Prints one line per target and the
// mean ratio (aim: at most 0.5); writes the curves of both as JSON for tools/plot-match.py.
//
// bench_match PLUGIN [TARGETS | SOUND-FILE [BUDGET [OUT.json]]]: with a sound file, that one
// target, played at its own pitch.

#include "matchrenders.h"
#include "matchsearch.h"
#include "pluginsession.h"
#include "programdraw.h"
#include "soundanalyser.h"
#include "targetsound.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Random draws are rendered in groups of this size, and the last group may be smaller: a budget of
// 200 gives 64, 64, 64 and 8.
constexpr int kRandomBatch = 64;
// The target's number is added to both bases. Up to 1,000 targets the two ranges stay apart (1001
// to 2000 and 2001 to 3000), so the random draws do not start from a seed that made a target.
constexpr std::uint64_t kTargetSeeds = 1000;
constexpr std::uint64_t kRandomSeeds = 2000;

QJsonArray arrayOf(const std::vector<double>& curve)
{
    QJsonArray out;
    // JSON has no infinity, so points before the first usable sound are written as null, which
    // keeps each position equal to a render number.
    for (double d : curve)
        out.append(std::isfinite(d) ? QJsonValue(d) : QJsonValue());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "bench_match PLUGIN [TARGETS [BUDGET [OUT.json]]]\n");
        return 1;
    }
    // A worker path already set by the user wins; otherwise the built one is put in place before
    // the session opens the plug-in.
    if (qEnvironmentVariableIsEmpty("KEL_WORKER"))
        qputenv("KEL_WORKER", KEL_WORKER_PATH);
    const QString pluginPath = args.at(1);
    bool counted = true;
    // A second argument that does not parse as a number clears counted and is then read as a sound
    // file: 20 means twenty targets, while bass.wav means one recording.
    int targets = args.size() > 2 ? args.at(2).toInt(&counted) : 10;
    TargetSound recording;
    int note = MatchSearch::kDefaultNote;
    if (!counted) {
        recording = TargetSound::read(args.at(2));
        if (!recording.isValid()) {
            std::fprintf(stderr, "%s\n", qPrintable(recording.error));
            return 1;
        }
        SoundAnalyser analyser;
        const float* channel = recording.samples.data();
        const auto features = analyser.analyse(&channel, 1, qsizetype(recording.samples.size()));
        // When the analysis gives no features, 0 Hz is passed on as the pitch, and noteFor settles
        // the note.
        note = MatchSearch::noteFor(features ? features->f0Hz : 0.0);
        std::printf("%s: note %d\n", qPrintable(args.at(2)), note);
        targets = 1;
    }
    const int budget = args.size() > 3 ? args.at(3).toInt() : MatchSearch::kDefaultBudget;
    const QString outPath = args.size() > 4 ? args.at(4) : QString();

    PluginSession plugin;
    QString error;
    if (!plugin.open(pluginPath, &error)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(pluginPath), qPrintable(error));
        return 1;
    }
    FxHeaderStruct header;
    header.name = plugin.facts().name;
    header.fx_id = plugin.facts().id;
    header.nb_param = plugin.facts().parameters;
    const Recipe recipe = Recipe::uniform(header.nb_param);
    SoundDistance distance;

    QJsonArray runs;
    // Written again after every target, so that a run stopped part-way keeps its curves.
    const auto writeCurves = [&] {
        // Having no output path counts as success, since the caller ends the program when this
        // returns false.
        if (outPath.isEmpty())
            return true;
        QJsonObject out;
        out[QStringLiteral("plugin")] = header.name;
        out[QStringLiteral("budget")] = budget;
        out[QStringLiteral("runs")] = runs;
        // Opening for writing empties the file, so each call replaces it with the full list of
        // runs so far.
        QFile file(outPath);
        return file.open(QIODevice::WriteOnly) &&
               file.write(QJsonDocument(out).toJson(QJsonDocument::Compact)) >= 0;
    };
    double ratioSum = 0.0;
    double searchSeconds = 0.0;
    double randomSeconds = 0.0;
    int measured = 0;
    for (int t = 1; t <= targets; ++t) {
        // The target: the first draw of its seed that renders a sound.
        const ProgramDraw targetDraw(header, recipe, kTargetSeeds + std::uint64_t(t));
        std::vector<float> target = recording.samples;
        // A recording is not empty, so this loop is skipped for it. A drawn target gets up to 20
        // tries, each with another j, until one gives a comparable sound.
        for (std::uint32_t j = 0; j < 20 && target.empty(); ++j) {
            QList<WorkerClient::Program> renders;
            if (plugin.renderValues({targetDraw.values(1, j)}, true, &renders, &error))
                if (const auto rendered = MatchRenders::comparable(renders.value(0)))
                    target = rendered->sound;
        }
        // A target without a sound is left out of measured too, so it does not weigh on the mean.
        if (target.empty())
            continue;

        MatchSearch::Settings settings;
        settings.budget = budget;
        settings.seed = std::uint64_t(t);
        MatchSearch search(recipe, {}, target, settings);
        QElapsedTimer clock;
        clock.start();
        search.run([&](const QList<QList<float>>& programs) {
            QList<WorkerClient::Program> renders;
            // After a failed batch the list is emptied, and the number of programs asked for goes
            // along separately because the list no longer shows it.
            if (!plugin.renderValues(programs, true, &renders, &error, note))
                renders.clear();
            return MatchRenders::of(renders, programs.size());
        });
        searchSeconds += clock.nsecsElapsed() / 1e9;

        // As many random draws, judged by the same distance.
        distance.setTarget(target);
        const ProgramDraw randomDraw(header, recipe, kRandomSeeds + std::uint64_t(t));
        std::vector<double> randomCurve;
        double bestRandom = std::numeric_limits<double>::infinity();
        clock.restart();
        for (int first = 1; first <= budget; first += kRandomBatch) {
            QList<QList<float>> programs;
            for (int i = first; i < first + kRandomBatch && i <= budget; ++i)
                programs.append(randomDraw.values(std::uint64_t(i), 0));
            QList<WorkerClient::Program> renders;
            if (!plugin.renderValues(programs, true, &renders, &error, note))
                renders.clear();
            // The loop runs over the programs and not the renders, so a draw that failed still
            // uses up budget and adds a point to the curve.
            for (qsizetype i = 0; i < programs.size(); ++i) {
                const auto r = MatchRenders::comparable(renders.value(i));
                if (i < renders.size() && r) {
                    const double d = r->traits ? distance.toTarget(r->sound, *r->traits).total
                                               : distance.toTarget(r->sound).total;
                    bestRandom = std::min(bestRandom, d);
                }
                // The curve holds the best distance so far: distances of 9, 12 and 7 give 9, 9 and
                // 7.
                randomCurve.push_back(bestRandom);
            }
        }
        randomSeconds += clock.nsecsElapsed() / 1e9;

        const double bestSearch = search.curve().empty() ? NAN : search.curve().back();
        // Below 1 the search came closer than the random draws; 3 against 8 gives 0.375, which
        // meets the aim.
        const double ratio = bestSearch / bestRandom;
        ratioSum += ratio;
        ++measured;
        std::printf("%s target %2d: search %8.3f  random %8.3f  ratio %.3f\n",
                    qPrintable(header.name), t, bestSearch, bestRandom, ratio);
        std::fflush(stdout);
        QJsonObject run;
        run[QStringLiteral("target")] = t;
        run[QStringLiteral("search")] = arrayOf(search.curve());
        run[QStringLiteral("random")] = arrayOf(randomCurve);
        runs.append(run);
        if (!writeCurves())
            return 1;
    }
    // Leaving here keeps the averages below from dividing by zero.
    if (measured == 0)
        return 1;
    // Each measured target counts as one full budget per side: 10 targets at a budget of 1,000
    // make 10,000 renders, so 50 s in total prints as 5.0 s.
    const double renders = double(measured) * budget;
    std::printf("%s: %d targets, mean ratio %.3f (aim <= 0.5); wall time per 1,000 renders: "
                "search %.1f s, random %.1f s\n",
                qPrintable(header.name), measured, ratioSum / measured,
                searchSeconds / renders * 1000.0, randomSeconds / renders * 1000.0);
    return 0;
}
