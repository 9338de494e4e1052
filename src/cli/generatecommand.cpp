/*
 * Generates random programs for a plug-in and writes them, with a manifest, as one program file, a
 * bank or a folder of files. parse turns the options into a plan without touching the plug-in; run
 * finds the recipe, checks capacity, opens the output and sends batches through drawing,
 * listening, building, verifying, deciding and saving. GenerationRun steers those stages and calls
 * back into this class, which talks to the plug-in and keeps a failed step's error in stepError. A
 * source, when set, supplies the values instead of the random draw. Totals over all batches decide
 * the closing lines and exit code.
 */
#include "generatecommand.h"
#include "jsonkey.h"

#include "commandinput.h"
#include "diversechoice.h"
#include "featurelog.h"
#include "filenumbering.h"
#include "filesaver.h"
#include "interruptflag.h"
#include "kelconfig.h"
#include "listentry.h"
#include "loudnessmatch.h"
#include "manifestreader.h"
#include "manifestwriter.h"
#include "programdraw.h"
#include "programsource.h"
#include "wavwriter.h"
#include "workerprotocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <csignal>

namespace {

// Programs drawn, judged and written together; small enough that memory stays flat, large
// enough that the worker's slots render and verify in parallel and start once for many files.
constexpr int kBatchSize = 256;
// Rendered signals are kept for the previews: fewer at a time.
constexpr int kPreviewBatchSize = 8;
constexpr int kPreviewSampleRate = kHostSampleRate;

// "1 program", "2 programs".
QString programsText(std::uint64_t count)
{
    return count == 1 ? QStringLiteral("1 program")
                      : QStringLiteral("%1 programs").arg(quint64(count));
}

QString seedText(std::uint64_t seed)
{
    // Seeds are written as text because many JSON readers hold numbers as doubles, exact only up
    // to 2^53, while a seed may use all 64 bits.
    return QString::number(quint64(seed));
}

QJsonObject recipeEntry(const paramStruct& p)
{
    static const char* const modes[] = {"uniform", "normal", "constant"};
    QJsonObject entry;
    entry[jsonKey("name")] = p.name;
    // A mode outside 0 to 2 is listed as "uniform", which also keeps the index inside the table.
    entry[jsonKey("mode")] = jsonKey(p.mode >= 0 && p.mode <= 2 ? modes[p.mode] : modes[0]);
    entry[jsonKey("min")] = double(p.min);
    entry[jsonKey("max")] = double(p.max);
    entry[jsonKey("mid")] = double(p.mid);
    entry[jsonKey("dev")] = double(p.dev);
    entry[jsonKey("val")] = double(p.val);
    return entry;
}

QJsonObject verdictEntry(const RunProgram& program)
{
    QJsonObject entry;
    entry[jsonKey("index")] = qint64(program.index);
    entry[jsonKey("verdict")] = Verdict::name(program.render.verdict);
    entry[jsonKey("flags")] = QJsonArray::fromStringList(program.render.flags);
    entry[jsonKey("redraws")] = int(program.redraw);
    // A diverse run's choice: the stream and draw its values come from.
    if (program.drawnFrom() != program.index || program.firstDraw != 0) {
        // Both keys are left out when a program comes from its own stream starting at draw 0, so
        // their absence carries meaning: a reader then takes the program's index as the stream.
        // Ordinary redraws alone do not bring them in.
        entry[jsonKey("drawn_from")] = qint64(program.drawnFrom());
        entry[jsonKey("draw")] = qint64(program.drawNumber());
    }
    if (program.render.hasFeatures)
        entry[jsonKey("features")] = program.render.features.toJson();
    return entry;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

GenerateCommand::GenerateCommand(Console& terminal) : console(terminal) {}

GenerateCommand::~GenerateCommand() = default;

QString GenerateCommand::summary()
{
    return QStringLiteral("Writes seeded random programs: one program file, one bank or a folder "
                          "of program files.");
}

void GenerateCommand::addOptions(QCommandLineParser& parser)
{
    parser.addOptions({
        {jsonKey("plugin"), jsonKey("The plug-in library."), jsonKey("LIB")},
        {jsonKey("list"), jsonKey("A list file (.kel) holding the entry."), jsonKey("FILE")},
        {jsonKey("entry"), jsonKey("The list entry's name."), jsonKey("NAME")},
        {jsonKey("kind"), jsonKey("program, bank or programs."), jsonKey("KIND")},
        {jsonKey("count"),
         jsonKey("Programs in the bank (1 to 10000) or files (1 to 1000000); required with both."),
         jsonKey("N")},
        {jsonKey("seed"), jsonKey("The batch's seed, 0 to 18446744073709551615."), jsonKey("S")},
        {jsonKey("out"), jsonKey("The file, or the folder of program files."), jsonKey("PATH")},
        {jsonKey("prefix"), jsonKey("File name prefix: ASCII letters, digits, - and _."),
         jsonKey("P")},
        {jsonKey("shard"), jsonKey("Only the programs i with (i - 1) mod N = K."), jsonKey("K/N")},
        {jsonKey("gate"), jsonKey("Render and judge every program; draw a rejected one anew.")},
        {jsonKey("previews"), jsonKey("Keep the gate's renders as WAV files."), jsonKey("DIR")},
        {jsonKey("diverse"),
         jsonKey("Draw F candidates per program, keep the most different good ones (2 to 16; 4 "
                 "without a value; with --gate)."),
         jsonKey("F")},
        {jsonKey("features"),
         jsonKey("Write DIR/features.jsonl beside the previews: a JSON line per program.")},
        {jsonKey("no-verify"), jsonKey("Do not read the files back through the plug-in.")},
        {jsonKey("keep-unverified"), jsonKey("Write files that do not read back as written.")},
        {jsonKey("keep-bad"), jsonKey("Write the programs that the gate left bad too.")},
        {jsonKey("json"), jsonKey("Print the result as JSON.")},
        {jsonKey("quiet"), jsonKey("Print nothing but errors.")},
    });
    parser.addOption(jobsOption());
}

// Kept apart from addOptions so that the breeding command can offer the same option with the same
// text.
QCommandLineOption GenerateCommand::jobsOption()
{
    return {jsonKey("jobs"),
            jsonKey("Programs rendered or read back at once (1 to 64; min(8, cores) without it)."),
            jsonKey("N")};
}

CliError GenerateCommand::applyJobs(const QCommandLineParser& parser)
{
    // Without --jobs, a KEL_JOBS that is already in the environment stays as it is.
    if (!parser.isSet(jsonKey("jobs")))
        return CliError::none();
    bool ok = false;
    const QString text = parser.value(jsonKey("jobs"));
    const int jobs = text.toInt(&ok, 10);
    if (!ok || jobs < 1 || jobs > WorkerProtocol::kMaxJobs)
        return CliError::of(ExitCode::Usage, QStringLiteral("--jobs must be 1 to %1, not \"%2\"")
                                                 .arg(WorkerProtocol::kMaxJobs)
                                                 .arg(text));
    // The worker reads it when it starts; every worker of this run starts after this.
    qputenv("KEL_JOBS", QByteArray::number(jobs));
    return CliError::none();
}

// QCommandLineParser has no options with an optional value, so the default is put in before it
// sees the words. "--diverse --gate" gains a number between the two, as "--gate" is not one, while
// "--diverse 6" stays as it is. At the end of the list value(k + 1) yields an empty string, which
// counts as no number. The form "--diverse=6" does not match and passes through unchanged.
QStringList GenerateCommand::withDefaults(const QStringList& arguments)
{
    QStringList out;
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        out << arguments.at(k);
        const QString& word = arguments.at(k);
        if (word != QLatin1String("--diverse") && word != QLatin1String("-diverse"))
            continue;
        bool number = false;
        arguments.value(k + 1).toInt(&number, 10);
        if (!number)
            out << QString::number(DiverseChoice::kDefaultFactor);
    }
    return out;
}

// The first rule that is broken gives the message. Two effects reach beyond this object: applyJobs
// sets an environment variable for the workers, and the last step sets the console's quietness.
CliError GenerateCommand::parse(const QCommandLineParser& parser, const QStringList& arguments)
{
    commandLine = arguments;
    const auto usage = [](const QString& reason) { return CliError::of(ExitCode::Usage, reason); };
    if (CliError e = applyJobs(parser); e.failed())
        return e;
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument \"%1\"")
                         .arg(parser.positionalArguments().constFirst()));
    pluginPath = parser.value(jsonKey("plugin"));
    listPath = parser.value(jsonKey("list"));
    entryName = parser.value(jsonKey("entry"));
    fromList = parser.isSet(jsonKey("list"));
    // Equal answers mean that both options were given or neither was, so exactly one of the two
    // gets past this line.
    if (parser.isSet(jsonKey("plugin")) == fromList)
        return usage(QStringLiteral("give either --plugin LIB or --list FILE.kel --entry NAME"));
    // Refuses --list without --entry and also --entry beside --plugin.
    if (fromList != parser.isSet(jsonKey("entry")))
        return usage(QStringLiteral("--list and --entry go together"));
    if (!parser.isSet(jsonKey("kind")))
        return usage(QStringLiteral("--kind program|bank|programs is required"));
    if (!BatchPlan::parseKind(parser.value(jsonKey("kind")), &plan.kind))
        return usage(QStringLiteral("--kind must be program, bank or programs, not \"%1\"")
                         .arg(parser.value(jsonKey("kind"))));
    if (plan.kind == BatchKind::Program) {
        if (parser.isSet(jsonKey("count")))
            return usage(QStringLiteral("--count is not allowed with --kind program"));
        plan.count = 1;
    } else {
        const std::uint64_t most =
            plan.kind == BatchKind::Bank ? BatchPlan::kMaxBankPrograms : BatchPlan::kMaxPrograms;
        if (!parser.isSet(jsonKey("count")))
            return usage(QStringLiteral("--count is required with --kind %1")
                             .arg(parser.value(jsonKey("kind"))));
        // parseCount takes any 64-bit number, so the limits are applied here. They also keep later
        // conversions of counts and indexes to int within range.
        if (!BatchPlan::parseCount(parser.value(jsonKey("count")), &plan.count) || plan.count < 1 ||
            plan.count > most)
            return usage(QStringLiteral("--count must be from 1 to %1, not \"%2\"")
                             .arg(most)
                             .arg(parser.value(jsonKey("count"))));
    }
    seedGiven = parser.isSet(jsonKey("seed"));
    if (seedGiven && !BatchPlan::parseSeed(parser.value(jsonKey("seed")), &seed))
        return usage(QStringLiteral("--seed must be from 0 to 18446744073709551615, not \"%1\"")
                         .arg(parser.value(jsonKey("seed"))));
    outPath = parser.value(jsonKey("out"));
    // Catches a missing --out and an empty value alike.
    if (outPath.isEmpty())
        return usage(QStringLiteral("--out PATH is required"));
    if (parser.isSet(jsonKey("prefix"))) {
        if (plan.kind != BatchKind::Programs)
            return usage(QStringLiteral("--prefix goes with --kind programs only"));
        plan.prefix = parser.value(jsonKey("prefix"));
        if (!BatchPlan::isValidPrefix(plan.prefix))
            return usage(
                QStringLiteral("--prefix may hold ASCII letters, digits, - and _ only, not \"%1\"")
                    .arg(plan.prefix));
    }
    if (parser.isSet(jsonKey("shard"))) {
        if (plan.kind != BatchKind::Programs)
            return usage(QStringLiteral("--shard goes with --kind programs only"));
        // "0/1" is accepted and behaves as no shard at all, since isSharded asks for more than
        // one.
        if (!BatchPlan::parseShard(parser.value(jsonKey("shard")), &plan.shardIndex,
                                   &plan.shardCount))
            return usage(QStringLiteral("--shard must be K/N with 0 <= K < N, not \"%1\"")
                             .arg(parser.value(jsonKey("shard"))));
    }
    gated = parser.isSet(jsonKey("gate"));
    previewsDir = parser.value(jsonKey("previews"));
    if (parser.isSet(jsonKey("previews")) && !gated)
        return usage(QStringLiteral("--previews goes with --gate"));
    if (parser.isSet(jsonKey("diverse"))) {
        bool ok = false;
        const QString text = parser.value(jsonKey("diverse"));
        diverse = text.toInt(&ok, 10);
        if (!ok || diverse < DiverseChoice::kMinFactor || diverse > DiverseChoice::kMaxFactor)
            return usage(QStringLiteral("--diverse must be from %1 to %2, not \"%3\"")
                             .arg(DiverseChoice::kMinFactor)
                             .arg(DiverseChoice::kMaxFactor)
                             .arg(text));
        if (!gated)
            return usage(QStringLiteral("--diverse goes with --gate"));
    }
    featuresWanted = parser.isSet(jsonKey("features"));
    if (featuresWanted && !parser.isSet(jsonKey("previews")))
        return usage(QStringLiteral("--features goes with --previews DIR"));
    verifying = !parser.isSet(jsonKey("no-verify"));
    keepUnverified = parser.isSet(jsonKey("keep-unverified"));
    // Without a read-back no file is ever found unverified, so there would be nothing for
    // --keep-unverified to keep.
    if (keepUnverified && !verifying)
        return usage(QStringLiteral("--keep-unverified and --no-verify exclude each other"));
    keepBad = parser.isSet(jsonKey("keep-bad"));
    if (keepBad && !gated)
        return usage(QStringLiteral("--keep-bad goes with --gate"));
    json = parser.isSet(jsonKey("json"));
    // From here on notes and the progress bar are silenced if asked; Console::error takes no
    // notice of this setting.
    console.setQuiet(parser.isSet(jsonKey("quiet")));
    return CliError::none();
}

CliError GenerateCommand::readList()
{
    // Counts the further entries of the same name, not the one used, hence others + 1 in the note.
    int others = 0;
    if (CliError e = ListEntry::read(listPath, entryName, &entry, &others); e.failed())
        return e;
    if (others > 0)
        console.note(QStringLiteral("%1: %2 entries are named \"%3\"; the first is used")
                         .arg(listPath)
                         .arg(others + 1)
                         .arg(entryName));
    // With --list, parse has refused --plugin, so the path comes from the entry alone and has to
    // be set before openPlugin runs.
    pluginPath = entry.fx_path;
    return CliError::none();
}

CliError GenerateCommand::openPlugin()
{
    QString reason;
    if (pluginPath.isEmpty())
        return CliError::at(
            ExitCode::Plugin, listPath,
            QStringLiteral("the entry \"%1\" names no plug-in library").arg(entryName));
    if (!plugin.open(pluginPath, &reason))
        return CliError::at(ExitCode::Plugin, pluginPath, reason);
    // The facts exist only once the library is open, and the recipe, the header and the default
    // prefix are all derived from them.
    const PluginFacts& facts = plugin.facts();
    if (CliError e = recipeFor(facts, fromList, entry, &recipe); e.failed())
        return e;
    setHeaderFacts(&header, facts);
    // Cannot be done in parse, because the default is built from the plug-in's own name. It has to
    // be settled before prepareOutput, which names the manifest after the prefix.
    if (plan.prefix.isEmpty())
        plan.prefix = BatchPlan::defaultPrefix(facts.name);
    return CliError::none();
}

// Needs the open plug-in, the header and the recipe. Only a bank can be too large: separate
// program files do not depend on how many programs the plug-in keeps.
CliError GenerateCommand::checkCapacity() const
{
    if (plan.kind != BatchKind::Bank)
        return CliError::none();
    const auto tooSmall = [&](const QString& reason) {
        return CliError::of(ExitCode::Usage,
                            QStringLiteral("%1: %2; use --kind programs for %3 program files")
                                .arg(pluginPath, reason)
                                .arg(plan.count));
    };
    if (quint64(plugin.facts().programs) < plan.count)
        return tooSmall(QStringLiteral("the plug-in keeps %1 programs, not %2")
                            .arg(plugin.facts().programs)
                            .arg(plan.count));
    // Only sizes are asked of this object, so seed 0 serves; the one that draws is made in run
    // once the seed is known. A chunk bank is not measured, because its size is unknown until the
    // plug-in has made the chunk.
    const ProgramDraw sizes(header, recipe, 0);
    if (!header.chunk && sizes.bankFileSize(qint64(plan.count)) > ProgramDraw::kMaxFileSize)
        return tooSmall(
            QStringLiteral("a bank of %1 programs would pass 2^31 - 1 bytes").arg(plan.count));
    return CliError::none();
}

// Makes the folders and opens the manifest before anything is drawn, so that an unusable
// destination shows up before the long work. Prefix, seed and source must be settled by now, since
// they go into the manifest's opening facts.
CliError GenerateCommand::prepareOutput()
{
    QString manifestPath;
    if (plan.kind == BatchKind::Programs) {
        const QFileInfo folder(outPath);
        if (folder.exists() && !folder.isDir())
            return CliError::at(ExitCode::Write, outPath, QStringLiteral("not a folder"));
        if (!QDir().mkpath(outPath))
            return CliError::at(ExitCode::Write, outPath,
                                QStringLiteral("the folder cannot be made"));
        manifestPath = QDir(outPath).filePath(plan.manifestName());
    } else {
        if (QFileInfo(outPath).isDir())
            return CliError::at(ExitCode::Write, outPath, QStringLiteral("is a folder"));
        // The suffix is added to the whole file name: "a.fxb" gets "a.fxb.manifest.json", so
        // outputs that differ only in their extension do not share a manifest.
        manifestPath = outPath + QStringLiteral(".manifest.json");
    }
    if (!previewsDir.isEmpty() && !QDir().mkpath(previewsDir))
        return CliError::at(ExitCode::Write, previewsDir,
                            QStringLiteral("the folder cannot be made"));
    // Must come before the feature log is opened: opening truncates it, and a run that is refused
    // here should leave another run's list as it was.
    if (CliError e = checkManifestOwner(manifestPath); e.failed())
        return e;
    if (featuresWanted) {
        // Shards side by side each keep a list of their own: lines of two machines appended
        // to one file on a shared folder could interleave.
        const QString name = plan.isSharded() ? QStringLiteral("features-%1-of-%2.jsonl")
                                                    .arg(plan.shardIndex)
                                                    .arg(plan.shardCount)
                                              : QStringLiteral("features.jsonl");
        featureLog = std::make_unique<FeatureLog>();
        if (!featureLog->open(QDir(previewsDir).filePath(name)))
            return CliError::at(ExitCode::Write, featureLog->path(), featureLog->errorString());
    }
    manifest = std::make_unique<ManifestWriter>(manifestPath);
    if (!manifest->open(runFacts()))
        return CliError::at(ExitCode::Write, manifest->partialPath(), manifest->errorString());
    return CliError::none();
}

// Runs that share a folder keep their own manifests: one is replaced only by a run that writes
// the same files again (same kind, prefix, count and shard), else its files would be listed
// nowhere.
CliError GenerateCommand::checkManifestOwner(const QString& manifestPath) const
{
    // A single file's manifest is named after that file and is replaced together with it.
    if (plan.kind != BatchKind::Programs)
        return CliError::none();
    // The partial file is looked at too, since a run still going or cut short may have only that.
    // The symlink test catches a dangling link, which exists() reports as absent.
    for (const QString& path : {manifestPath, manifestPath + QStringLiteral(".partial")}) {
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        ManifestReader other;
        const bool readable = !other.open(path).failed();
        const QJsonObject run = other.run();
        const QJsonObject ours = runFacts();
        // A manifest that cannot be read counts as somebody else's, so it is refused and not
        // overwritten.
        bool same = readable;
        // A field missing on both sides compares equal, so two unsharded runs match, while an
        // unsharded run and shard 0/4 do not. Seed and recipe are left out of the comparison: a
        // run with another seed may replace the files and their manifest.
        for (const char* field : {"kind", "prefix", "count", "shard"})
            same = same && run.value(jsonKey(field)) == ours.value(jsonKey(field));
        if (!same)
            return CliError::at(ExitCode::Write, path,
                                QStringLiteral("another run's manifest (not the same files); "
                                               "give another --prefix or --out"));
    }
    return CliError::none();
}

QJsonObject GenerateCommand::runFacts() const
{
    // Indexed by the enumerator's number, so the order must follow BatchKind.
    static const char* const kinds[] = {"program", "bank", "programs"};
    QJsonObject run;
    run[jsonKey("tool")] = jsonKey("kel");
    run[jsonKey("version")] = jsonKey(KEL_VERSION);
    run[jsonKey("command")] = QJsonArray::fromStringList(commandLine);
    run[jsonKey("seed")] = seedText(seed);
    run[jsonKey("kind")] = jsonKey(kinds[int(plan.kind)]);
    // QJsonValue has no unsigned integer; the cast loses nothing, as parse caps the count at
    // 1000000.
    run[jsonKey("count")] = qint64(plan.count);
    if (plan.kind == BatchKind::Programs)
        run[jsonKey("prefix")] = plan.prefix;
    if (plan.isSharded())
        run[jsonKey("shard")] = QStringLiteral("%1/%2").arg(plan.shardIndex).arg(plan.shardCount);
    run[jsonKey("gate")] = gated;
    run[jsonKey("verify")] = verifying;
    const PluginFacts& facts = plugin.facts();
    QJsonObject library;
    library[jsonKey("name")] = facts.name;
    library[jsonKey("id")] = facts.id;
    library[jsonKey("version")] = facts.version;
    library[jsonKey("path")] = facts.path;
    // Records the library file's contents and not just its stated version, so a library replaced
    // under the same version number can be told apart. The file is hashed again on each call of
    // runFacts.
    library[jsonKey("sha256")] = QString::fromLatin1(FileSaver::sha256Of(facts.path));
    run[jsonKey("plugin")] = library;
    QJsonArray table;
    for (const paramStruct& p : recipe.params)
        table.append(recipeEntry(p));
    run[jsonKey("recipe")] = table;
    // The source comes last and may add to or replace what is set above. Its prepare must have run
    // by then, or it would have no parents to list.
    if (source)
        source->addRunFacts(run);
    return run;
}

// Without a source the values follow from the seed, a stream and a draw number. The stream is
// usually the program's own index, but a diverse run can take it from another candidate.
QList<float> GenerateCommand::draw(const RunProgram& program)
{
    return source ? source->values(program)
                  : drawn->values(program.drawnFrom(), program.drawNumber());
}

// The generation passes on only a line of text, so the whole error, with its exit code, is kept in
// stepError for runBatch to return. The result is always false, which lets a step end with "return
// stepFailed(...)".
bool GenerateCommand::stepFailed(const CliError& error, QString* reason)
{
    stepError = error;
    *reason = error.message;
    return false;
}

bool GenerateCommand::render(const QList<const RunProgram*>& programs,
                             QList<WorkerClient::Program>* renders, QString* reason)
{
    QList<QList<float>> values;
    for (const RunProgram* program : programs)
        values.append(program->values);
    QString why;
    // A diverse run listens to many candidates: their signals would not fit in memory, so the
    // previews of the chosen ones are rendered again as their files are saved.
    if (!plugin.renderValues(values, !previewsDir.isEmpty() && diverse == 0, renders, &why))
        return stepFailed(CliError::at(ExitCode::Plugin, pluginPath, why), reason);
    return true;
}

// Builds the file's bytes in memory only. Nothing reaches the disk before save, so a file that
// fails its read-back can still be dropped.
bool GenerateCommand::write(RunFile& file, const QList<RunProgram>& batch, QString* reason)
{
    // file.programs holds positions in the batch, not program numbers: in a second batch, position
    // 0 may be program 257.
    const RunProgram& first = batch.at(file.programs.constFirst());
    const bool bank = plan.kind == BatchKind::Bank;
    if (header.chunk) {
        QList<QList<float>> values;
        for (int k : std::as_const(file.programs))
            values.append(batch.at(k).values);
        // The same argument means two things: the number of programs for a bank, the program's own
        // number for a single one.
        const int number = bank ? int(plan.count) : int(first.index);
        QByteArray chunk;
        QString why;
        if (!plugin.makeChunk(values, bank, number, &chunk, &why))
            return stepFailed(CliError::at(ExitCode::Plugin, pluginPath, why), reason);
        file.bytes = bank ? drawn->bankChunkFile(int(plan.count), chunk)
                          : drawn->programChunkFile(first.index, chunk);
    } else if (bank) {
        file.bytes = drawn->bankHead(int(plan.count));
        // Reserved after the head is assigned, so that appending the programs does not keep moving
        // a growing buffer. The size was held below the format's limit by checkCapacity.
        file.bytes.reserve(drawn->bankFileSize(qint64(plan.count)));
        // A plain bank is its head followed by complete program files, in the order of
        // file.programs.
        for (int k : std::as_const(file.programs))
            file.bytes.append(source
                                  ? drawn->programFileOf(batch.at(k).values, int(batch.at(k).index))
                                  : drawn->programFile(batch.at(k).index, batch.at(k).drawnFrom(),
                                                       batch.at(k).drawNumber()));
    } else {
        // Without a source the values are worked out again from stream and draw number, so these
        // must be the pair that draw used; otherwise the file would differ from the program that
        // was judged.
        file.bytes = source
                         ? drawn->programFileOf(first.values, int(first.index))
                         : drawn->programFile(first.index, first.drawnFrom(), first.drawNumber());
    }
    return true;
}

// Every file of the batch is read back before any is saved: in parallel, in the worker.
bool GenerateCommand::verify(const QList<RunFile*>& files, const QList<RunProgram>& batch,
                             QString* reason)
{
    if (!verifying)
        return true;
    WorkerMessages::VerifyFiles checks;
    for (const RunFile* file : files) {
        WorkerMessages::VerifyFile check{file->bytes, {}};
        // A plain file shows its own values, whereas a chunk does not, so only for chunks are the
        // expected values sent along. For the other formats the list stays empty.
        if (header.chunk)
            for (int k : file->programs)
                check.expected.append(batch.at(k).values);
        checks.append(check);
    }
    QList<ReadBack> backs;
    QStringList failures;
    QString why;
    // A program or bank run has exactly one file. Its result is put into lists of length one so
    // that applyReadBacks can treat both cases alike.
    if (plan.kind != BatchKind::Programs) {
        backs.resize(1);
        failures.append(QString());
        if (!plugin.verify(checks.constFirst().preset, checks.constFirst().expected, &backs[0],
                           &why))
            return stepFailed(CliError::at(ExitCode::Plugin, pluginPath, why), reason);
    } else if (!plugin.verifyMany(checks, &backs, &failures, &why)) {
        return stepFailed(CliError::at(ExitCode::Plugin, pluginPath, why), reason);
    }
    if (CliError e = applyReadBacks(files, backs, failures, pluginPath); e.failed())
        return stepFailed(e, reason);
    return true;
}

// Keeps two outcomes apart. A text in failures means that the check itself could not be done, and
// the run stops. A file that was checked but differs is only marked and reported, and the later
// decision settles whether it is written.
CliError GenerateCommand::applyReadBacks(const QList<RunFile*>& files, const QList<ReadBack>& backs,
                                         const QStringList& failures, const QString& pluginPath)
{
    for (qsizetype k = 0; k < files.size(); ++k) {
        if (!failures.value(k).isEmpty())
            return CliError::at(ExitCode::Plugin, pluginPath, failures.at(k));
        RunFile& file = *files.at(k);
        file.verificationRan = true;
        file.verified = backs.value(k).verified;
        file.reason = backs.value(k).reason;
        if (!file.verified)
            Console::error(QStringLiteral("%1: does not read back as written: %2")
                               .arg(file.path, file.reason));
    }
    return CliError::none();
}

// Writes one file and then its records. It reads the programs through savedBatch, so it may be
// called only while runBatch has that set.
bool GenerateCommand::save(RunFile& file, QString* reason)
{
    const QString name = QFileInfo(file.path).fileName();
    QJsonObject listed;
    listed[jsonKey("name")] = name;
    listed[jsonKey("size")] = file.bytes.size();
    listed[jsonKey("sha256")] = QString::fromLatin1(FileSaver::sha256(file.bytes));
    // What a source adds (a child's parents) goes to the manifest and the JSON alike.
    if (source)
        source->addFileFacts(listed, savedBatch->at(file.programs.constFirst()));
    // Copied at this point so that the read-back result and the verdicts go to the manifest alone,
    // while the JSON output lists the shorter set of facts.
    QJsonObject record = listed;
    if (verifying)
        record[jsonKey("verified")] = file.verified;
    if (gated) {
        QJsonArray verdicts;
        for (int k : std::as_const(file.programs))
            verdicts.append(verdictEntry(savedBatch->at(k)));
        record[jsonKey("verdicts")] = verdicts;
    }
    QString why;
    // The file goes first and the manifest second, so the manifest does not list a file that
    // failed to save. written rises between the two and therefore counts what is on disk even if
    // the manifest then fails.
    if (!FileSaver::save(file.path, file.bytes, &why))
        return stepFailed(CliError::at(ExitCode::Write, file.path, why), reason);
    ++written;
    if (!manifest->add(record))
        return stepFailed(
            CliError::at(ExitCode::Write, manifest->partialPath(), manifest->errorString()),
            reason);
    if (json) {
        // The comma goes in front of each entry but the first, so the list can be closed properly
        // wherever the run stops.
        Console::out((firstJsonFile ? QByteArray() : QByteArray(",")) + compact(listed));
        firstJsonFile = false;
    }
    // A preview only for a program whose file is written: a stop leaves none of another.
    if (gated && !previewsDir.isEmpty()) {
        if (CliError e = writePreviews(file); e.failed())
            return stepFailed(e, reason);
        // Comes after the previews, so a preview that cannot be written leaves no line pointing to
        // it.
        if (CliError e = logFeatures(file); e.failed())
            return stepFailed(e, reason);
    }
    return true;
}

void GenerateCommand::progressed(Stage stage, qsizetype, qsizetype)
{
    // Only runPrograms starts a bar, and it counts files in the save stage; the stages before it
    // do not move it.
    if (stage == Stage::Save && plan.kind == BatchKind::Programs)
        console.progress(++done);
}

// Asked by the generation so that it can stop between steps; a stop seen this way is not a
// failure.
bool GenerateCommand::cancelled() const
{
    return InterruptFlag::raised();
}

// With --out lead.fxp the stem is "lead"; in a folder run it is the prefix, with the same number
// of digits as the program files, so a preview sorts and matches beside its program.
QString GenerateCommand::previewName(std::uint64_t index) const
{
    const QString stem =
        plan.kind == BatchKind::Programs ? plan.prefix : QFileInfo(outPath).completeBaseName();
    const int digits = plan.kind == BatchKind::Programs ? FileNumbering::kBatchDigits
                                                        : FileNumbering::kPresetDigits;
    return FileNumbering::name(stem, index, digits, QStringLiteral("wav"));
}

CliError GenerateCommand::logFeatures(const RunFile& file)
{
    if (!featureLog)
        return CliError::none();
    for (int k : file.programs) {
        const RunProgram& program = savedBatch->at(k);
        QJsonObject line;
        line[jsonKey("file")] = QFileInfo(file.path).fileName();
        line[jsonKey("program")] = qint64(program.index);
        line[jsonKey("preview")] = previewName(program.index);
        line[jsonKey("seed")] = seedText(seed);
        QJsonArray values;
        for (float v : program.values)
            values.append(double(v));
        line[jsonKey("values")] = values;
        // The verdict's keys are merged into the line itself. Its "index" is skipped because the
        // line already gives the same number as "program".
        const QJsonObject verdict = verdictEntry(program);
        for (auto it = verdict.begin(); it != verdict.end(); ++it)
            if (it.key() != jsonKey("index"))
                line[it.key()] = it.value();
        if (!featureLog->append(line))
            return CliError::at(ExitCode::Write, featureLog->path(), featureLog->errorString());
    }
    return CliError::none();
}

CliError GenerateCommand::writePreviews(const RunFile& file)
{
    // A diverse run's chosen programs are heard again for their previews, a few at a time.
    QList<WorkerClient::Program> heard;
    // In an ordinary run heard stays empty and the loop below uses the signals kept from
    // listening.
    if (diverse > 0) {
        for (qsizetype from = 0; from < file.programs.size(); from += kPreviewBatchSize) {
            QList<QList<float>> values;
            // The last group may be short: 20 programs are rendered as 8, 8 and 4.
            for (qsizetype k = from; k < std::min(file.programs.size(), from + kPreviewBatchSize);
                 ++k)
                values.append(savedBatch->at(file.programs.at(k)).values);
            QList<WorkerClient::Program> renders;
            QString why;
            if (!plugin.renderValues(values, true, &renders, &why))
                return CliError::at(ExitCode::Plugin, pluginPath, why);
            heard += renders;
        }
    }
    for (qsizetype n = 0; n < file.programs.size(); ++n) {
        // A copy, so that a signal rendered again is freed after its file is written and does not
        // pile up in the batch.
        RunProgram program = savedBatch->at(file.programs.at(n));
        if (n < heard.size())
            program.render.signal = heard.at(n).signal;
        const QString path = QDir(previewsDir).filePath(previewName(program.index));
        QString reason;
        // A program without a signal gets no preview, and that is not treated as an error.
        if (program.render.signal.isEmpty())
            continue;
        // At one loudness, so that programs compare by ear; the file says by how much.
        const LoudnessMatch::Preview preview =
            LoudnessMatch::preview(program.render.signal, program.render.channels);
        if (!WavWriter::write(path, preview.signal, program.render.channels, kPreviewSampleRate,
                              &reason, preview.comment()))
            return CliError::at(ExitCode::Write, path, reason);
    }
    return CliError::none();
}

// Takes one batch through the stages in order, each only if the one before it ended as Done. An
// interruption is neither Done nor Failed: it skips the remaining stages and returns no error, and
// run learns of it from the interrupt flag.
CliError GenerateCommand::runBatch(QList<RunProgram>& batch, QList<RunFile>& files)
{
    const auto failed = [this](GenerationRun::Outcome outcome) {
        return outcome == GenerationRun::Outcome::Failed;
    };
    GenerationRun::Outcome outcome = generation.draw(batch);
    if (outcome == GenerationRun::Outcome::Done && gated)
        outcome = generation.listen(batch);
    if (outcome == GenerationRun::Outcome::Done)
        outcome = generation.write(files, batch);
    if (outcome == GenerationRun::Outcome::Done)
        outcome = generation.verify(files, batch);
    if (outcome == GenerationRun::Outcome::Done) {
        // Without the gate there are no verdicts to reject by, so bad programs count as wanted.
        // This must follow verify, whose results it weighs, and precede save.
        generation.decide(files, batch, keepBad || !gated, keepUnverified);
        // Lets save and its helpers turn positions in a file into programs. Reset right
        // afterwards, because the batch belongs to the caller and ends with it.
        savedBatch = &batch;
        outcome = generation.save(files);
        savedBatch = nullptr;
    }
    // A step of this class has left its own error with the fitting exit code. If there is none,
    // the fault arose inside the generation, and its reason is reported against the plug-in.
    if (failed(outcome))
        return stepError.failed() ? stepError
                                  : CliError::at(ExitCode::Plugin, pluginPath, generation.reason());
    return CliError::none();
}

// Walks the shard's programs batch by batch, so memory depends on the batch size and not on the
// count. An error returns at once and leaves the bar open; run ends it.
CliError GenerateCommand::runPrograms()
{
    const QDir folder(outPath);
    // A diverse run chooses within each batch: the same batches with previews or without.
    const int batchSize = previewsDir.isEmpty() || diverse > 0 ? kBatchSize : kPreviewBatchSize;
    console.startProgress(plan.programsHere());
    for (std::uint64_t i = plan.first(); i <= plan.count && !InterruptFlag::raised();) {
        QList<RunProgram> batch;
        QList<RunFile> files;
        // Steps by the shard count: shard 1/4 of 10 programs takes 2, 6 and 10. i is carried from
        // batch to batch and advances only here, while the outer loop checks for an interruption
        // between batches.
        for (; i <= plan.count && batch.size() < batchSize; i += plan.step()) {
            RunProgram program;
            program.index = i;
            program.number = int(i);
            RunFile file;
            file.path = folder.filePath(plan.fileName(i));
            // The position this program is about to take in the batch, hence set before the
            // append.
            file.programs = {int(batch.size())};
            batch.append(program);
            files.append(file);
        }
        if (CliError e = runBatch(batch, files); e.failed())
            return e;
    }
    console.endProgress();
    return CliError::none();
}

// A bank is one file made of all its programs, so they form a single batch whatever the count, and
// the file lists all their positions in order. A single program takes the same path with a count
// of 1.
CliError GenerateCommand::runSingle()
{
    QList<RunProgram> batch;
    RunFile file;
    file.path = outPath;
    for (std::uint64_t i = 1; i <= plan.count; ++i) {
        RunProgram program;
        program.index = i;
        program.number = int(i);
        file.programs.append(int(batch.size()));
        batch.append(program);
    }
    // Without a read-back nothing says whether the plug-in put every program in its chunk.
    if (!verifying && header.chunk && plan.kind == BatchKind::Bank)
        console.note(QStringLiteral("%1: not verified: a chunk bank holds what the plug-in puts in "
                                    "its chunk, and some plug-ins keep only their current "
                                    "program there")
                         .arg(outPath));
    QList<RunFile> files{file};
    return runBatch(batch, files);
}

// One line per outcome that is not a plain success; a file that does not read back has had its
// own line already.
QStringList GenerateCommand::outcomeLines() const
{
    const GenerationRun::Totals& sums = generation.totals();
    QStringList lines;
    // When everything sounds the same, that line replaces the count of duplicates, which would
    // only say it again in a weaker form.
    if (gated && generation.allSame()) {
        lines << generation.allSameText();
    } else if (gated && sums.duplicates > 0) {
        lines << QStringLiteral("%1 of %2 sound as an earlier one does (duplicate); written, "
                                "as a duplicate is never drawn anew")
                     .arg(quint64(sums.duplicates))
                     .arg(programsText(sums.judged));
    }
    if (diverse > 0)
        lines << QStringLiteral("%1 candidates drawn (%2 per program): %3 rejected, %4 passed over "
                                "as less different")
                     .arg(quint64(sums.candidates))
                     .arg(diverse)
                     .arg(quint64(sums.rejected))
                     .arg(quint64(sums.passedOver));
    if (gated && sums.bad > 0) {
        QStringList kinds;
        // Breaks the bad programs down by verdict, each as a count and a name, joined by commas
        // inside the brackets.
        for (auto it = sums.badVerdicts.cbegin(); it != sums.badVerdicts.cend(); ++it)
            kinds << QStringLiteral("%1 %2").arg(quint64(it.value())).arg(Verdict::name(it.key()));
        lines << QStringLiteral("%1 of %2 stayed bad after %3 redraws (%4); %5")
                     .arg(quint64(sums.bad))
                     .arg(programsText(sums.judged))
                     .arg(GenerationRun::kMaxRedraws)
                     .arg(kinds.join(QStringLiteral(", ")),
                          keepBad ? QStringLiteral("written, as --keep-bad asks")
                          : plan.kind == BatchKind::Programs
                              ? QStringLiteral(
                                    "their files are not written (--keep-bad writes them)")
                              : QStringLiteral("%1 is not written (--keep-bad writes it)")
                                    .arg(outPath));
    }
    if (sums.unverified > 0)
        lines << QStringLiteral("%1 as written; %2")
                     .arg(sums.unverified == 1 ? QStringLiteral("1 file does not read back")
                                               : QStringLiteral("%1 files do not read back")
                                                     .arg(quint64(sums.unverified)))
                     .arg(
                         keepUnverified
                             ? QStringLiteral("written, as --keep-unverified asks")
                             : QStringLiteral("not written (--keep-unverified writes such files)"));
    return lines;
}

// Closes the "files" array and the object that run opened. The JSON is put together by hand
// because its entries go out as the files are saved, so this must be called exactly once after the
// opening, even when the run failed.
void GenerateCommand::finishJson()
{
    if (!json)
        return;
    QByteArray tail("]");
    if (gated)
        tail += ",\"redrawn\":" + QByteArray::number(quint64(generation.totals().redrawn)) +
                ",\"bad\":" + QByteArray::number(quint64(generation.totals().bad)) +
                ",\"duplicates\":" + QByteArray::number(quint64(generation.totals().duplicates)) +
                ",\"near_duplicates\":" +
                QByteArray::number(quint64(generation.totals().nearDuplicates));
    if (diverse > 0)
        tail += ",\"candidates\":" + QByteArray::number(quint64(generation.totals().candidates)) +
                ",\"rejected\":" + QByteArray::number(quint64(generation.totals().rejected)) +
                ",\"passed_over\":" + QByteArray::number(quint64(generation.totals().passedOver));
    Console::out(tail + "}\n");
}

// Runs the whole command after a successful parse. Failures before the output is opened return
// directly; after that point every path goes on to close the manifest and the JSON before an exit
// code is chosen.
ExitCode GenerateCommand::run()
{
    CliError failure;
    if (fromList)
        failure = readList();
    // Each step needs what the one before it found: the list names the library, and the library's
    // facts set the limits. The first failure skips the rest.
    if (!failure.failed())
        failure = openPlugin();
    if (!failure.failed())
        failure = checkCapacity();
    if (failure.failed()) {
        Console::error(failure.message);
        return failure.code;
    }
    // The seed is chosen before anything that depends on it is built, and it is printed so that
    // the run can be repeated with --seed.
    if (!seedGiven) {
        seed = QRandomGenerator::system()->generate64();
        console.note(QStringLiteral("seed %1").arg(seedText(seed)));
    }
    drawn = std::make_unique<ProgramDraw>(header, recipe, seed);
    generation.setDiverse(diverse, seed);
    if (source) {
        // Has to come before prepareOutput, which asks the source for the facts it gathers here. A
        // bad parent is also found before any folder is made.
        if (CliError e = source->prepare(plugin, header, recipe, seed); e.failed()) {
            Console::error(e.message);
            return e.code;
        }
    }
    if (CliError e = prepareOutput(); e.failed()) {
        Console::error(e.message);
        return e.code;
    }
    // From here a signal lets the file at hand be finished and the manifest be closed.
    const InterruptFlag::Deferral closing;
    if (json)
        Console::out("{\"seed\":\"" + seedText(seed).toLatin1() + "\",\"files\":[");
    failure = plan.kind == BatchKind::Programs ? runPrograms() : runSingle();
    // runPrograms ends the bar itself on success; this call covers its early returns and does
    // nothing otherwise.
    console.endProgress();
    // Read once, so that the error message, the manifest's "complete" and the exit code agree even
    // if a signal arrives later.
    const int signal = InterruptFlag::raised();
    // A worker stopped by the same Ctrl+C fails its request: that is the interruption, no error.
    if (failure.failed() && !(signal && failure.code == ExitCode::Plugin))
        Console::error(failure.message);
    QJsonObject totals;
    // True only if neither an error nor a signal cut the run short. Bad or unverified programs do
    // not change it; they have counts of their own.
    totals[jsonKey("complete")] = !failure.failed() && !signal;
    totals[jsonKey("written")] = qint64(written);
    const GenerationRun::Totals& sums = generation.totals();
    if (gated) {
        totals[jsonKey("redrawn")] = qint64(sums.redrawn);
        totals[jsonKey("bad")] = qint64(sums.bad);
        totals[jsonKey("duplicates")] = qint64(sums.duplicates);
        totals[jsonKey("near_duplicates")] = qint64(sums.nearDuplicates);
    }
    if (diverse > 0) {
        totals[jsonKey("candidates")] = qint64(sums.candidates);
        totals[jsonKey("rejected")] = qint64(sums.rejected);
        totals[jsonKey("passed_over")] = qint64(sums.passedOver);
    }
    if (verifying)
        totals[jsonKey("unverified")] = qint64(sums.unverified);
    // The manifest is closed whatever happened before, since close stands first in the condition.
    // Its own failure is reported only if nothing failed earlier, so the first cause keeps its
    // exit code.
    if (!manifest->close(totals) && !failure.failed()) {
        failure = CliError::at(ExitCode::Write, manifest->partialPath(), manifest->errorString());
        Console::error(failure.message);
    }
    finishJson();
    for (const QString& line : outcomeLines())
        Console::error(line);
    // The checks from here down are in order of precedence: signal, error, gate, read-back. A run
    // that was interrupted and also has bad programs reports the interruption.
    if (signal)
        return signal == SIGINT ? ExitCode::Interrupted : ExitCode::Terminated;
    if (failure.failed())
        return failure.code;
    // Programs that all sound the same count as a failed gate even when none was judged bad.
    // --keep-bad does not alter the code: the files are written, but scripts still learn of them.
    if (gated && (sums.bad > 0 || generation.allSame()))
        return ExitCode::GateBad;
    if (sums.unverified > 0)
        return ExitCode::Unverified;
    return ExitCode::Done;
}
