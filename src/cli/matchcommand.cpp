/*
 * Runs a search for plug-in programs whose sound comes close to a target recording, then writes
 * the best as program files with a manifest and, on request, previews. parse fills the settings;
 * run reads the target, opens the plug-in, picks the note and hands the search a callback that
 * renders each generation. The kept programs then go through generation, which is driven here
 * through its draw, write, verify, decide and save stages and relies on the matching methods of
 * this class. Those methods leave their failure in stepError, so that the exit code survives a
 * path that carries only a text. A signal ends the search early, but what was found so far is
 * still written.
 */
#include "matchcommand.h"

#include "batchplan.h"
#include "filenumbering.h"
#include "filesaver.h"
#include "generatecommand.h"
#include "interruptflag.h"
#include "jsonkey.h"
#include "kelconfig.h"
#include "listentry.h"
#include "loudnessmatch.h"
#include "manifestreader.h"
#include "manifestwriter.h"
#include "matchrenders.h"
#include "programdraw.h"
#include "soundanalyser.h"
#include "wavwriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <cmath>
#include <csignal>

namespace {

// Seeds are written as text because a JSON number read as a double is exact only up to 2^53, and a
// seed may use all 64 bits.
QString seedText(std::uint64_t seed)
{
    return QString::number(quint64(seed));
}

// A distance in the manifest: the same bytes on every machine, and JSON has no infinity.
QJsonValue distanceValue(double distance)
{
    if (!std::isfinite(distance))
        return QJsonValue();
    // Six decimals are kept: 0.12345678 becomes 123456.78, rounds to 123457 and is stored as
    // 0.123457.
    return std::round(distance * 1e6) / 1e6;
}

// The value is set only on success, so a refused text leaves the caller's default as it was. Both
// limits are allowed values.
bool parseWhole(const QString& text, int least, int most, int* value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    if (!ok || parsed < least || parsed > most)
        return false;
    *value = parsed;
    return true;
}

} // namespace

MatchCommand::MatchCommand(Console& terminal) : console(terminal) {}

MatchCommand::~MatchCommand() = default;

QString MatchCommand::summary()
{
    return QStringLiteral("Searches for the programs that sound closest to a recording and writes "
                          "the best as program files.");
}

void MatchCommand::addOptions(QCommandLineParser& parser)
{
    parser.addPositionalArgument(jsonKey("TARGET"),
                                 jsonKey("The sound to match: WAV, FLAC, Ogg/Vorbis or AIFF."));
    parser.addOptions({
        {jsonKey("plugin"), jsonKey("The plug-in library."), jsonKey("LIB")},
        {jsonKey("list"), jsonKey("A list file (.kel) holding the entry."), jsonKey("FILE")},
        {jsonKey("entry"), jsonKey("The list entry's name."), jsonKey("NAME")},
        {jsonKey("budget"),
         jsonKey(
             "Renders the search may spend, the failed ones too (1 to 1000000; 1000 without it)."),
         jsonKey("N")},
        {jsonKey("keep"),
         jsonKey("How many of the best programs are written (1 to 1000; 1 without it)."),
         jsonKey("K")},
        {jsonKey("seed"), jsonKey("The search's seed, 0 to 18446744073709551615."), jsonKey("S")},
        {jsonKey("note"), jsonKey("The MIDI note a synth plays (0 to 127; 60 without it)."),
         jsonKey("N")},
        {jsonKey("follow-pitch"), jsonKey("Play the target's own pitch, rounded to a MIDI note.")},
        {jsonKey("out"), jsonKey("The folder of program files."), jsonKey("DIR")},
        {jsonKey("previews"), jsonKey("Keep the target and the kept programs as WAV files."),
         jsonKey("DIR")},
        {jsonKey("json"), jsonKey("Print the result as JSON.")},
        {jsonKey("quiet"), jsonKey("Print nothing but errors.")},
    });
}

// The checks run in order and the first one that fails is reported. Nothing is opened here, so a
// usage error costs no reading of the target and no start of the plug-in.
CliError MatchCommand::parse(const QCommandLineParser& parser, const QStringList& arguments)
{
    commandLine = arguments;
    const auto usage = [](const QString& reason) { return CliError::of(ExitCode::Usage, reason); };
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usage(QStringLiteral("the TARGET sound file is required"));
    if (positional.size() > 1)
        return usage(QStringLiteral("unexpected argument \"%1\"").arg(positional.at(1)));
    targetPath = positional.constFirst();
    pluginPath = parser.value(jsonKey("plugin"));
    listPath = parser.value(jsonKey("list"));
    entryName = parser.value(jsonKey("entry"));
    fromList = parser.isSet(jsonKey("list"));
    // The two flags are equal when both options are given or neither is, and either case is
    // refused; exactly one source gets through.
    if (parser.isSet(jsonKey("plugin")) == fromList)
        return usage(QStringLiteral("give either --plugin LIB or --list FILE.kel --entry NAME"));
    if (fromList != parser.isSet(jsonKey("entry")))
        return usage(QStringLiteral("--list and --entry go together"));
    if (parser.isSet(jsonKey("budget")) &&
        !parseWhole(parser.value(jsonKey("budget")), 1, kMaxBudget, &budget))
        return usage(QStringLiteral("--budget must be from 1 to %1, not \"%2\"")
                         .arg(kMaxBudget)
                         .arg(parser.value(jsonKey("budget"))));
    if (parser.isSet(jsonKey("keep")) &&
        !parseWhole(parser.value(jsonKey("keep")), 1, kMaxKeep, &keep))
        return usage(QStringLiteral("--keep must be from 1 to %1, not \"%2\"")
                         .arg(kMaxKeep)
                         .arg(parser.value(jsonKey("keep"))));
    // Compared only once both numbers are settled, so defaults count too: --keep 50 with --budget
    // 20 is refused, since 20 renders cannot yield 50 programs.
    if (keep > budget)
        return usage(QStringLiteral("--keep %1 is more than the budget of %2 renders")
                         .arg(keep)
                         .arg(budget));
    // Remembered apart from the value, because 0 is a seed like any other; run draws a random one
    // only when none was given.
    seedGiven = parser.isSet(jsonKey("seed"));
    if (seedGiven && !BatchPlan::parseSeed(parser.value(jsonKey("seed")), &seed))
        return usage(QStringLiteral("--seed must be from 0 to 18446744073709551615, not \"%1\"")
                         .arg(parser.value(jsonKey("seed"))));
    followPitch = parser.isSet(jsonKey("follow-pitch"));
    noteGiven = parser.isSet(jsonKey("note"));
    if (noteGiven) {
        if (followPitch)
            return usage(QStringLiteral("--note and --follow-pitch exclude each other"));
        if (!parseWhole(parser.value(jsonKey("note")), 0, 127, &fixedNote))
            return usage(QStringLiteral("--note must be a MIDI note from 0 to 127, not \"%1\"")
                             .arg(parser.value(jsonKey("note"))));
    }
    outPath = parser.value(jsonKey("out"));
    if (outPath.isEmpty())
        return usage(QStringLiteral("--out DIR is required"));
    previewsDir = parser.value(jsonKey("previews"));
    json = parser.isSet(jsonKey("json"));
    console.setQuiet(parser.isSet(jsonKey("quiet")));
    return GenerateCommand::applyJobs(parser);
}

// The steps depend on each other: the list entry supplies the library's path, the opened library
// supplies the facts, and the recipe and header are built from those facts. The prefix set last
// names the manifest, the program files and the previews.
CliError MatchCommand::openPlugin()
{
    if (fromList) {
        if (CliError e = ListEntry::readToOpen(listPath, entryName, console, &entry); e.failed())
            return e;
        pluginPath = entry.fx_path;
    }
    QString reason;
    if (!plugin.open(pluginPath, &reason))
        return CliError::at(ExitCode::Plugin, pluginPath, reason);
    const PluginFacts& facts = plugin.facts();
    if (CliError e = recipeFor(facts, fromList, entry, &recipe); e.failed())
        return e;
    setHeaderFacts(&header, facts);
    prefix = BatchPlan::defaultPrefix(facts.name) + QStringLiteral("-match");
    return CliError::none();
}

// The target is analysed as a single channel. When the analyser returns no features the pitch is
// 0.0, which chooseNote reports as no clear pitch.
double MatchCommand::targetPitch() const
{
    SoundAnalyser analyser;
    const float* channel = target.samples.data();
    const std::optional<SoundFeatures> features =
        analyser.analyse(&channel, 1, qsizetype(target.samples.size()));
    return features ? features->f0Hz : 0.0;
}

// Needs the opened plug-in and the target already read. For an effect, note stays empty: the
// manifest then shows null, and the render calls fall back on the search's default note.
void MatchCommand::chooseNote()
{
    const PluginFacts& facts = plugin.facts();
    if (!facts.synth) {
        // The worker feeds an effect its reference signal; a note would go unheard.
        if (followPitch || noteGiven)
            console.note(QStringLiteral("%1 is an effect: it is heard answering the reference "
                                        "signal and plays no note")
                             .arg(facts.name));
        return;
    }
    note = fixedNote;
    if (!followPitch)
        return;
    const double hz = targetPitch();
    // The search turns the pitch into a note even when there is none to go by, so note is set on
    // both branches below and only the message differs.
    note = MatchSearch::noteFor(hz);
    if (hz > 0.0)
        console.note(QStringLiteral("the target's pitch (%1 Hz) is played as MIDI note %2")
                         .arg(QString::number(hz, 'f', 0))
                         .arg(*note));
    else
        console.note(
            QStringLiteral("the target has no clear pitch: MIDI note %1 is played").arg(*note));
}

// The search calls this for each generation. The result has one slot per program, in the same
// order, and an empty slot means there is no sound to compare.
std::vector<std::optional<MatchSearch::Rendered>>
MatchCommand::renderGeneration(const QList<QList<float>>& programs)
{
    std::vector<std::optional<MatchSearch::Rendered>> sounds(size_t(programs.size()));
    // After a failure or a signal, empty slots are returned at once, so no further request goes to
    // the worker while the search winds down.
    if (stepError.failed() || InterruptFlag::raised())
        return sounds;
    QList<WorkerClient::Program> renders;
    QString why;
    QElapsedTimer clock;
    clock.start();
    const bool ok = plugin.renderValues(programs, true, &renders, &why,
                                        note.value_or(MatchSearch::kDefaultNote));
    // Time is added up over all generations, before the result is checked, so a failed request
    // counts as well. It covers the rendering alone, not the search's own work.
    renderSeconds += double(clock.nsecsElapsed()) / 1e9;
    if (!ok) {
        stepError = CliError::at(ExitCode::Plugin, pluginPath, why);
        // The failure is stored before the search is told to stop; run picks it up from stepError
        // afterwards, since the slots returned here say nothing of the reason.
        search->stop();
        return sounds;
    }
    sounds = MatchRenders::of(renders, programs.size());
    // Broken, crashed, hung, too loud or silent: spent, never kept, counted for the reason.
    for (qsizetype i = 0; i < renders.size() && i < programs.size(); ++i)
        if (!sounds[size_t(i)])
            ++unusable[renders.at(i).verdict];
    return sounds;
}

// Why the search kept nothing: how many programs it rendered, with their verdicts.
QString MatchCommand::noneComparable() const
{
    // An Ok verdict can be among the counts, when a render passed yet gave no comparable sound. It
    // is worded as a missing signal, because its own name would read as a success.
    QStringList kinds;
    for (auto it = unusable.cbegin(); it != unusable.cend(); ++it)
        kinds << QStringLiteral("%1 %2")
                     .arg(it.value())
                     .arg(it.key() == Verdict::Kind::Ok ? QStringLiteral("without a signal")
                                                        : Verdict::name(it.key()));
    return QStringLiteral("none of the %1 programs rendered can be compared (%2)")
        .arg(search ? search->renders() : 0)
        .arg(kinds.join(QStringLiteral(", ")));
}

// The note a synth plays; an effect plays none.
QJsonValue MatchCommand::noteValue() const
{
    return note ? QJsonValue(*note) : QJsonValue();
}

// Called when the manifest is opened, after the search has ended, so the renders and the trace are
// the final ones. The library's file is hashed here as well.
QJsonObject MatchCommand::runFacts() const
{
    QJsonObject run;
    run[jsonKey("tool")] = jsonKey("kel");
    run[jsonKey("version")] = jsonKey(KEL_VERSION);
    run[jsonKey("command")] = QJsonArray::fromStringList(commandLine);
    run[jsonKey("seed")] = seedText(seed);
    run[jsonKey("budget")] = budget;
    run[jsonKey("keep")] = keep;
    run[jsonKey("renders")] = search ? search->renders() : 0;
    run[jsonKey("note")] = noteValue();
    run[jsonKey("follow_pitch")] = followPitch;
    QJsonObject sound;
    sound[jsonKey("name")] = QFileInfo(targetPath).fileName();
    sound[jsonKey("sha256")] = QString::fromLatin1(targetHash);
    // Rounded to milliseconds: 1.23456 becomes 1234.56, then 1235, and is stored as 1.235.
    sound[jsonKey("seconds")] = std::round(target.fileSeconds * 1000.0) / 1000.0;
    run[jsonKey("target")] = sound;
    const PluginFacts& facts = plugin.facts();
    QJsonObject library;
    library[jsonKey("name")] = facts.name;
    library[jsonKey("id")] = facts.id;
    library[jsonKey("version")] = facts.version;
    library[jsonKey("path")] = facts.path;
    library[jsonKey("sha256")] = QString::fromLatin1(FileSaver::sha256Of(facts.path));
    run[jsonKey("plugin")] = library;
    run[jsonKey("free_rows")] = search ? search->freeRows() : 0;
    QJsonArray trace;
    if (search)
        for (double d : search->trace())
            trace.append(distanceValue(d));
    run[jsonKey("trace_step")] = MatchSearch::kTraceStep;
    run[jsonKey("trace")] = trace;
    return run;
}

// Program indexes start at 1 and best starts at 0, so index 1 takes the first kept program.
// Nothing is drawn at random: the values are those the search found.
QList<float> MatchCommand::draw(const RunProgram& program)
{
    return best.at(qsizetype(program.index - 1)).values;
}

// The caller gets only false and a text; the whole error with its exit code stays in stepError,
// where writeKept looks first. It always returns false, so a step can return its result directly.
bool MatchCommand::stepFailed(const CliError& error, QString* reason)
{
    stepError = error;
    *reason = error.message;
    return false;
}

bool MatchCommand::render(const QList<const RunProgram*>&, QList<WorkerClient::Program>*, QString*)
{
    // Every kept program was rendered and judged by the search.
    return true;
}

// Fills the file's bytes in memory only; nothing reaches the disk before save, which lets verify
// check the bytes first.
bool MatchCommand::write(RunFile& file, const QList<RunProgram>& batch, QString* reason)
{
    const RunProgram& program = batch.at(file.programs.constFirst());
    // The one writer, drawing from a table that holds the program's values as constants.
    Recipe values = recipe;
    // Both sizes bound the loop, so a difference between the table and the program's values reads
    // past neither. This works on a copy, and the recipe used by the search stays as it was.
    for (int i = 0; i < values.size() && i < program.values.size(); ++i) {
        values.params[i].mode = Constant;
        values.params[i].val = program.values.at(i);
    }
    const ProgramDraw layout(header, values, 0);
    // A plug-in that stores its programs as chunks has to make the chunk from the values itself;
    // otherwise the layout writes the values into the file directly.
    if (header.chunk) {
        QByteArray chunk;
        QString why;
        if (!plugin.makeChunk({program.values}, false, program.number, &chunk, &why))
            return stepFailed(CliError::at(ExitCode::Plugin, pluginPath, why), reason);
        file.bytes = layout.programChunkFile(program.index, chunk);
    } else {
        file.bytes = layout.programFile(program.index, 0);
    }
    // An empty result means no file could be built, and it is stopped here before it can be
    // verified or saved as a file of no bytes.
    if (file.bytes.isEmpty())
        return stepFailed(CliError::at(ExitCode::Write, file.path,
                                       QStringLiteral("the program cannot be laid out")),
                          reason);
    return true;
}

// All files go to the plug-in in one request. Checks are added in the order of the files, which
// are then passed on together with the answers.
bool MatchCommand::verify(const QList<RunFile*>& files, const QList<RunProgram>& batch,
                          QString* reason)
{
    WorkerMessages::VerifyFiles checks;
    for (const RunFile* file : files) {
        WorkerMessages::VerifyFile check{file->bytes, {}};
        // Only chunk files carry expected values along, taken from the batch by the positions the
        // file lists; for the others that list stays empty.
        if (header.chunk)
            for (int k : file->programs)
                check.expected.append(batch.at(k).values);
        checks.append(check);
    }
    QList<ReadBack> backs;
    QStringList failures;
    QString why;
    if (!plugin.verifyMany(checks, &backs, &failures, &why))
        return stepFailed(CliError::at(ExitCode::Plugin, pluginPath, why), reason);
    if (CliError e = GenerateCommand::applyReadBacks(files, backs, failures, pluginPath);
        e.failed())
        return stepFailed(e, reason);
    return true;
}

// The file is saved before its line goes into the manifest, so a failed save leaves no line for a
// file that is not there.
bool MatchCommand::save(RunFile& file, QString* reason)
{
    // The position in the batch also serves as the position in best, because writeKept builds both
    // in the same order with one program per file.
    const MatchSearch::Kept& kept = best.at(file.programs.constFirst());
    QJsonObject record;
    record[jsonKey("name")] = QFileInfo(file.path).fileName();
    record[jsonKey("size")] = file.bytes.size();
    record[jsonKey("sha256")] = QString::fromLatin1(FileSaver::sha256(file.bytes));
    record[jsonKey("verified")] = file.verified;
    record[jsonKey("distance")] = distanceValue(kept.distance);
    record[jsonKey("render")] = kept.render;
    // A chunk keeps its values from anyone but the plug-in: kel verify --manifest needs them.
    if (header.chunk) {
        QJsonArray values;
        for (const float v : kept.values)
            values.append(double(v));
        record[jsonKey("values")] = values;
    }
    QString why;
    if (!FileSaver::save(file.path, file.bytes, &why))
        return stepFailed(CliError::at(ExitCode::Write, file.path, why), reason);
    // Counted and recorded for the JSON result as soon as the file is saved, so it is included
    // there even if the manifest line then fails.
    ++written;
    writtenFiles.append(record);
    if (!manifest->add(record))
        return stepFailed(
            CliError::at(ExitCode::Write, manifest->partialPath(), manifest->errorString()),
            reason);
    return true;
}

// Makes the folders and looks for an earlier run's manifest, the partial one included, since an
// interrupted run leaves its list of files under that name.
CliError MatchCommand::prepareOutput() const
{
    const QFileInfo folder(outPath);
    if (folder.exists() && !folder.isDir())
        return CliError::at(ExitCode::Write, outPath, QStringLiteral("not a folder"));
    if (!QDir().mkpath(outPath))
        return CliError::at(ExitCode::Write, outPath, QStringLiteral("the folder cannot be made"));
    // A manifest is replaced only by a run that writes as many files again, else the files
    // beyond this run's would be listed nowhere.
    const QString manifestPath = QDir(outPath).filePath(prefix + QStringLiteral(".manifest.json"));
    for (const QString& path : {manifestPath, manifestPath + QStringLiteral(".partial")}) {
        // The link test catches a dangling link, for which exists() is false; it then fails to
        // open as a manifest and is refused.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        ManifestReader other;
        // A manifest with keep 10 blocks a run with --keep 5 but not one with --keep 10. One that
        // cannot be read, or that has no such field, is refused too.
        if (other.open(path).failed() || other.run().value(jsonKey("keep")) != keep)
            return CliError::at(ExitCode::Write, path,
                                QStringLiteral("another run's manifest (not the same files); "
                                               "give another --out"));
    }
    if (!previewsDir.isEmpty() && !QDir().mkpath(previewsDir))
        return CliError::at(ExitCode::Write, previewsDir,
                            QStringLiteral("the folder cannot be made"));
    return CliError::none();
}

// Each stage runs only if the one before it is Done. The manifest is opened first because save
// adds a line to it for each file.
CliError MatchCommand::writeKept()
{
    manifest = std::make_unique<ManifestWriter>(
        QDir(outPath).filePath(prefix + QStringLiteral(".manifest.json")));
    if (!manifest->open(runFacts()))
        return CliError::at(ExitCode::Write, manifest->partialPath(), manifest->errorString());
    QList<RunProgram> batch;
    QList<RunFile> files;
    // Positions start at 0, while indexes and program numbers start at 1: the first kept program
    // has index 1, number 1 and a file that lists position 0.
    for (qsizetype k = 0; k < best.size(); ++k) {
        RunProgram program;
        program.index = std::uint64_t(k + 1);
        program.number = int(k + 1);
        RunFile file;
        file.path = QDir(outPath).filePath(FileNumbering::name(
            prefix, program.index, FileNumbering::kBatchDigits, QStringLiteral("fxp")));
        file.programs = {int(k)};
        batch.append(program);
        files.append(file);
    }
    GenerationRun::Outcome outcome = generation.draw(batch);
    if (outcome == GenerationRun::Outcome::Done)
        outcome = generation.write(files, batch);
    if (outcome == GenerationRun::Outcome::Done)
        outcome = generation.verify(files, batch);
    if (outcome == GenerationRun::Outcome::Done) {
        generation.decide(files, batch, true, false);
        outcome = generation.save(files);
    }
    // The error stored by a step is preferred, as it names the right file and exit code; the run's
    // own reason stands in when no step left one. An outcome that is neither Done nor Failed
    // returns no error, and run goes by the signal instead.
    if (outcome == GenerationRun::Outcome::Failed)
        return stepError.failed() ? stepError
                                  : CliError::at(ExitCode::Plugin, pluginPath, generation.reason());
    return CliError::none();
}

CliError MatchCommand::writePreviews(const QList<MatchSearch::Kept>& kept)
{
    // At one loudness, so that the target and the programs compare by ear.
    const QString targetWav = QDir(previewsDir).filePath(prefix + QStringLiteral("-target.wav"));
    const QList<float> samples(target.samples.cbegin(), target.samples.cend());
    const LoudnessMatch::Preview heard = LoudnessMatch::preview(samples, 1);
    QString reason;
    if (!WavWriter::write(targetWav, heard.signal, 1, TargetSound::kSampleRate, &reason,
                          heard.comment()))
        return CliError::at(ExitCode::Write, targetWav, reason);
    // The kept programs are rendered again from their values, on the same note as in the search,
    // in one request that keeps their order.
    QList<QList<float>> values;
    for (const MatchSearch::Kept& k : kept)
        values.append(k.values);
    QList<WorkerClient::Program> renders;
    if (!plugin.renderValues(values, true, &renders, &reason,
                             note.value_or(MatchSearch::kDefaultNote)))
        return CliError::at(ExitCode::Plugin, pluginPath, reason);
    for (qsizetype k = 0; k < renders.size(); ++k) {
        const WorkerClient::Program& render = renders.at(k);
        // A program without a signal gets no preview, but the numbering does not close up: if the
        // second is skipped, the third is still numbered 3, like its program file.
        if (render.signal.isEmpty())
            continue;
        const QString path =
            QDir(previewsDir)
                .filePath(FileNumbering::name(prefix, std::uint64_t(k + 1),
                                              FileNumbering::kBatchDigits, QStringLiteral("wav")));
        const LoudnessMatch::Preview preview =
            LoudnessMatch::preview(render.signal, render.channels);
        if (!WavWriter::write(path, preview.signal, render.channels, TargetSound::kSampleRate,
                              &reason, preview.comment()))
            return CliError::at(ExitCode::Write, path, reason);
    }
    return CliError::none();
}

// Errors up to the start of the search return at once. After that, control runs on to the end, so
// that the manifest is closed and the JSON result printed even after a failure, and the exit code
// is chosen last.
ExitCode MatchCommand::run()
{
    const auto fail = [](const CliError& error) {
        Console::error(error.message);
        return error.code;
    };
    target = TargetSound::read(targetPath);
    if (!target.isValid())
        return fail(CliError::of(ExitCode::Input, target.error));
    if (!target.notice.isEmpty())
        console.note(target.notice);
    targetHash = FileSaver::sha256Of(targetPath);
    if (CliError e = openPlugin(); e.failed())
        return fail(e);
    if (!seedGiven) {
        seed = QRandomGenerator::system()->generate64();
        // The drawn seed is shown so that the same search can be asked for again with --seed.
        console.note(QStringLiteral("seed %1").arg(seedText(seed)));
    }
    // Comes after the plug-in is opened, whose facts tell a synth from an effect, and before the
    // search, whose renders use the note.
    chooseNote();

    MatchSearch::Settings settings;
    settings.budget = budget;
    settings.keep = keep;
    settings.seed = seed;
    search = std::make_unique<MatchSearch>(recipe, QList<bool>(), target.samples, settings);
    if (search->freeRows() == 0)
        return fail(CliError::at(ExitCode::Usage, fromList ? listPath : pluginPath,
                                 QStringLiteral("the table leaves no row free to search")));
    // Before the search: a folder that cannot take the files would waste every render.
    if (CliError e = prepareOutput(); e.failed())
        return fail(e);
    // From here a signal stops the search between generations; the best so far is written.
    const InterruptFlag::Deferral closing;
    console.startProgress(std::uint64_t(budget));
    search->run(
        [this](const QList<QList<float>>& programs) {
            auto sounds = renderGeneration(programs);
            // The generation just rendered is added to the search's own count, so a count of 40
            // and 20 new programs show as 60.
            console.progress(std::uint64_t(search->renders()) + std::uint64_t(programs.size()));
            return sounds;
        },
        [this] { return InterruptFlag::raised() != 0 || stepError.failed(); });
    console.endProgress();
    best = search->best();
    // Read once after the search, so the messages, the complete mark and the exit code below all
    // go by the same answer.
    const int signal = InterruptFlag::raised();
    CliError failure = stepError;
    // A worker stopped by the same Ctrl+C fails its request: that is the interruption.
    if (failure.failed() && !(signal && failure.code == ExitCode::Plugin))
        Console::error(failure.message);
    // A signal outranks a failure of the search: the failure is dropped, and the exit code at the
    // end comes from the signal.
    if (signal)
        failure = CliError::none();
    // With nothing kept, no manifest is opened and no file written. A search that ended with
    // neither a failure nor a signal then gets an error listing the verdicts.
    if (best.isEmpty()) {
        if (!failure.failed() && !signal)
            failure = CliError::at(ExitCode::GateBad, pluginPath, noneComparable());
        if (!signal)
            Console::error(failure.message);
    } else {
        // Wherever it stopped, the best so far is written.
        stepError = CliError::none();
        // stepError was cleared just before, with its content already copied to failure, so an old
        // search error is not mistaken for one of the writing stages.
        CliError outcome = writeKept();
        if (!outcome.failed() && !previewsDir.isEmpty())
            outcome = writePreviews(best);
        if (outcome.failed() && !(signal && outcome.code == ExitCode::Plugin))
            Console::error(outcome.message);
        // The first failure decides the exit code: files written after a failed search do not turn
        // the run into a success.
        if (!failure.failed())
            failure = outcome;
    }
    const GenerationRun::Totals& sums = generation.totals();
    // The manifest exists only if writeKept ran. It is closed even after a failure, with complete
    // set to false, so the files already saved stay listed.
    if (manifest) {
        QJsonObject totals;
        totals[jsonKey("complete")] = !failure.failed() && !signal;
        totals[jsonKey("written")] = written;
        totals[jsonKey("unverified")] = qint64(sums.unverified);
        // Closing also returns false when the manifest was never opened; failure already holds
        // that reason then, and it is not reported twice.
        if (!manifest->close(totals) && !failure.failed()) {
            failure =
                CliError::at(ExitCode::Write, manifest->partialPath(), manifest->errorString());
            Console::error(failure.message);
        }
    }
    // Printed whatever the outcome of the search, so a reader has to look at the exit code as
    // well; when nothing was saved, no file is listed.
    if (json) {
        QJsonObject out;
        out[jsonKey("seed")] = seedText(seed);
        out[jsonKey("note")] = noteValue();
        out[jsonKey("renders")] = search->renders();
        out[jsonKey("seconds")] = std::round(renderSeconds * 1000.0) / 1000.0;
        QJsonArray trace;
        for (double d : search->trace())
            trace.append(distanceValue(d));
        out[jsonKey("trace")] = trace;
        QJsonArray curve;
        for (double d : search->curve())
            curve.append(distanceValue(d));
        out[jsonKey("curve")] = curve;
        out[jsonKey("files")] = writtenFiles;
        Console::out(QJsonDocument(out).toJson(QJsonDocument::Compact) + "\n");
    }
    if (sums.unverified > 0)
        Console::error(
            QStringLiteral("%1 of the %2 kept programs %3 read back as written; not written")
                .arg(quint64(sums.unverified))
                .arg(best.size())
                .arg(sums.unverified == 1 ? QStringLiteral("does not") : QStringLiteral("do not")));
    // The exit code follows a fixed order: a signal first, then a failure, then files that did not
    // read back, and only then success. An interrupted run with one unverified file thus reports
    // the interruption.
    if (signal)
        return signal == SIGINT ? ExitCode::Interrupted : ExitCode::Terminated;
    if (failure.failed())
        return failure.code;
    if (sums.unverified > 0)
        return ExitCode::Unverified;
    return ExitCode::Done;
}
