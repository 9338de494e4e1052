#include "generatecommand.h"

#include "filenumbering.h"
#include "filesaver.h"
#include "interruptflag.h"
#include "kelconfig.h"
#include "kellistfile.h"
#include "loudnessmatch.h"
#include "manifestwriter.h"
#include "programdraw.h"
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
constexpr std::uint32_t kMaxRedraws = 5;
constexpr int kPreviewSampleRate = kHostSampleRate;

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

QString seedText(std::uint64_t seed)
{
    return QString::number(quint64(seed));
}

// A duplicate depends on which programs share a render request, so it never draws a program
// anew: every program's bytes depend on the seed and its index alone, however the run is split.
bool needsRedraw(Verdict::Kind verdict)
{
    return PluginSession::isRejected(verdict) && verdict != Verdict::Kind::Duplicate;
}

QJsonObject recipeEntry(const paramStruct& p)
{
    static const char* const modes[] = {"uniform", "normal", "constant"};
    QJsonObject entry;
    entry[key("name")] = p.name;
    entry[key("mode")] = key(p.mode >= 0 && p.mode <= 2 ? modes[p.mode] : modes[0]);
    entry[key("min")] = double(p.min);
    entry[key("max")] = double(p.max);
    entry[key("mid")] = double(p.mid);
    entry[key("dev")] = double(p.dev);
    entry[key("val")] = double(p.val);
    return entry;
}

QJsonObject verdictEntry(std::uint64_t index, std::uint32_t redraw,
                         const WorkerClient::Program& program)
{
    QJsonObject entry;
    entry[key("index")] = qint64(index);
    entry[key("verdict")] = Verdict::name(program.verdict);
    entry[key("flags")] = QJsonArray::fromStringList(program.flags);
    entry[key("redraws")] = int(redraw);
    if (program.hasFeatures)
        entry[key("features")] = program.features.toJson();
    return entry;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

GenerateCommand::GenerateCommand(Console& console) : console(console) {}

GenerateCommand::~GenerateCommand() = default;

void GenerateCommand::addOptions(QCommandLineParser& parser)
{
    parser.addOptions({
        {key("plugin"), key("The plug-in library."), key("LIB")},
        {key("list"), key("A list file (.kel) holding the entry."), key("FILE")},
        {key("entry"), key("The list entry's name."), key("NAME")},
        {key("kind"), key("program, bank or programs."), key("KIND")},
        {key("count"), key("Programs in the bank (1 to 10000) or files (1 to 1000000)."), key("N")},
        {key("seed"), key("The batch's seed, 0 to 18446744073709551615."), key("S")},
        {key("out"), key("The file, or the folder of program files."), key("PATH")},
        {key("prefix"), key("File name prefix: ASCII letters, digits, - and _."), key("P")},
        {key("shard"), key("Only the programs i with (i - 1) mod N = K."), key("K/N")},
        {key("gate"), key("Render and judge every program; draw a rejected one anew.")},
        {key("previews"), key("Keep the gate's renders as WAV files."), key("DIR")},
        {key("no-verify"), key("Do not read the files back through the plug-in.")},
        {key("keep-unverified"), key("Write files that do not read back as written.")},
        {key("json"), key("Print the result as JSON.")},
        {key("quiet"), key("Print nothing but errors.")},
    });
    parser.addOption(jobsOption());
}

QCommandLineOption GenerateCommand::jobsOption()
{
    return {key("jobs"),
            key("Programs rendered or read back at once (1 to 64; min(8, cores) without it)."),
            key("N")};
}

CliError GenerateCommand::applyJobs(const QCommandLineParser& parser)
{
    if (!parser.isSet(key("jobs")))
        return CliError::none();
    bool ok = false;
    const QString text = parser.value(key("jobs"));
    const int jobs = text.toInt(&ok, 10);
    if (!ok || jobs < 1 || jobs > WorkerProtocol::kMaxJobs)
        return CliError::of(ExitCode::Usage, QStringLiteral("--jobs must be 1 to %1, not \"%2\"")
                                                 .arg(WorkerProtocol::kMaxJobs)
                                                 .arg(text));
    // The worker reads it when it starts; every worker of this run starts after this.
    qputenv("KEL_JOBS", QByteArray::number(jobs));
    return CliError::none();
}

CliError GenerateCommand::parse(const QCommandLineParser& parser, const QStringList& arguments)
{
    commandLine = arguments;
    const auto usage = [](const QString& reason) { return CliError::of(ExitCode::Usage, reason); };
    if (CliError e = applyJobs(parser); e.failed())
        return e;
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument \"%1\"")
                         .arg(parser.positionalArguments().constFirst()));
    pluginPath = parser.value(key("plugin"));
    listPath = parser.value(key("list"));
    entryName = parser.value(key("entry"));
    fromList = parser.isSet(key("list"));
    if (parser.isSet(key("plugin")) == fromList)
        return usage(QStringLiteral("give either --plugin LIB or --list FILE.kel --entry NAME"));
    if (fromList != parser.isSet(key("entry")))
        return usage(QStringLiteral("--list and --entry go together"));
    if (!parser.isSet(key("kind")))
        return usage(QStringLiteral("--kind program|bank|programs is required"));
    if (!BatchPlan::parseKind(parser.value(key("kind")), &plan.kind))
        return usage(QStringLiteral("--kind must be program, bank or programs, not \"%1\"")
                         .arg(parser.value(key("kind"))));
    if (plan.kind == BatchKind::Program) {
        if (parser.isSet(key("count")))
            return usage(QStringLiteral("--count is not allowed with --kind program"));
        plan.count = 1;
    } else {
        const std::uint64_t most =
            plan.kind == BatchKind::Bank ? BatchPlan::kMaxBankPrograms : BatchPlan::kMaxPrograms;
        if (!parser.isSet(key("count")))
            return usage(QStringLiteral("--count is required with --kind %1")
                             .arg(parser.value(key("kind"))));
        if (!BatchPlan::parseCount(parser.value(key("count")), &plan.count) || plan.count < 1 ||
            plan.count > most)
            return usage(QStringLiteral("--count must be from 1 to %1, not \"%2\"")
                             .arg(most)
                             .arg(parser.value(key("count"))));
    }
    seedGiven = parser.isSet(key("seed"));
    if (seedGiven && !BatchPlan::parseSeed(parser.value(key("seed")), &seed))
        return usage(QStringLiteral("--seed must be from 0 to 18446744073709551615, not \"%1\"")
                         .arg(parser.value(key("seed"))));
    outPath = parser.value(key("out"));
    if (outPath.isEmpty())
        return usage(QStringLiteral("--out PATH is required"));
    if (parser.isSet(key("prefix"))) {
        if (plan.kind != BatchKind::Programs)
            return usage(QStringLiteral("--prefix goes with --kind programs only"));
        plan.prefix = parser.value(key("prefix"));
        if (!BatchPlan::isValidPrefix(plan.prefix))
            return usage(
                QStringLiteral("--prefix may hold ASCII letters, digits, - and _ only, not \"%1\"")
                    .arg(plan.prefix));
    }
    if (parser.isSet(key("shard"))) {
        if (plan.kind != BatchKind::Programs)
            return usage(QStringLiteral("--shard goes with --kind programs only"));
        if (!BatchPlan::parseShard(parser.value(key("shard")), &plan.shardIndex, &plan.shardCount))
            return usage(QStringLiteral("--shard must be K/N with 0 <= K < N, not \"%1\"")
                             .arg(parser.value(key("shard"))));
    }
    gated = parser.isSet(key("gate"));
    previewsDir = parser.value(key("previews"));
    if (parser.isSet(key("previews")) && !gated)
        return usage(QStringLiteral("--previews goes with --gate"));
    verifying = !parser.isSet(key("no-verify"));
    keepUnverified = parser.isSet(key("keep-unverified"));
    if (keepUnverified && !verifying)
        return usage(QStringLiteral("--keep-unverified and --no-verify exclude each other"));
    json = parser.isSet(key("json"));
    console.setQuiet(parser.isSet(key("quiet")));
    return CliError::none();
}

CliError GenerateCommand::readList()
{
    QFile file(listPath);
    if (!file.open(QIODevice::ReadOnly))
        return CliError::at(ExitCode::Input, listPath, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return CliError::at(ExitCode::Input, listPath, file.errorString());
    const KelListContent content = parseKelList(bytes);
    if (content.status == KelListContent::Status::NotWellFormed)
        return CliError::at(ExitCode::Input, listPath,
                            QStringLiteral("not a well-formed list file (line %1, column %2: %3)")
                                .arg(content.errorLine)
                                .arg(content.errorColumn)
                                .arg(content.errorText));
    if (content.status == KelListContent::Status::ForeignRoot)
        return CliError::at(
            ExitCode::Input, listPath,
            QStringLiteral("not a list file (its root is \"%1\")").arg(content.rootName));
    int found = 0;
    for (const FxHeaderStruct& record : content.records) {
        if (record.name != entryName)
            continue;
        if (found++ == 0)
            entry = record;
    }
    if (found == 0)
        return CliError::at(ExitCode::Input, listPath,
                            QStringLiteral("no entry named \"%1\"").arg(entryName));
    if (found > 1)
        console.note(QStringLiteral("%1: %2 entries are named \"%3\"; the first is used")
                         .arg(listPath)
                         .arg(found)
                         .arg(entryName));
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
    const PluginFacts& facts = plugin.facts();
    if (fromList && entry.fx_id != facts.id)
        return CliError::at(ExitCode::Plugin, pluginPath,
                            QStringLiteral("its identifier \"%1\" is not the entry's \"%2\"")
                                .arg(facts.id, entry.fx_id));
    if (fromList && entry.hasTable()) {
        if (entry.table.size() != facts.parameters)
            return CliError::at(ExitCode::Plugin, pluginPath,
                                QStringLiteral("it has %1 parameters, the entry's table %2")
                                    .arg(facts.parameters)
                                    .arg(entry.table.size()));
        recipe = entry.table;
    } else {
        recipe = Recipe::uniform(facts.parameters);
        for (int i = 0; i < recipe.size() && i < facts.params.size(); ++i)
            recipe.params[i].name = facts.params.at(i).toObject().value(key("name")).toString();
    }
    header.name = facts.name;
    header.fx_id = facts.id;
    header.fx_version = facts.version;
    header.nb_param = facts.parameters;
    header.chunk = facts.chunk;
    header.fx_path = facts.path;
    header.nb_program = facts.programs;
    if (plan.prefix.isEmpty())
        plan.prefix = BatchPlan::defaultPrefix(facts.name);
    return CliError::none();
}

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
    const ProgramDraw sizes(header, recipe, 0);
    if (!header.chunk && sizes.bankFileSize(qint64(plan.count)) > ProgramDraw::kMaxFileSize)
        return tooSmall(
            QStringLiteral("a bank of %1 programs would pass 2^31 - 1 bytes").arg(plan.count));
    return CliError::none();
}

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
        manifestPath = outPath + QStringLiteral(".manifest.json");
    }
    if (!previewsDir.isEmpty() && !QDir().mkpath(previewsDir))
        return CliError::at(ExitCode::Write, previewsDir,
                            QStringLiteral("the folder cannot be made"));
    manifest = std::make_unique<ManifestWriter>(manifestPath);
    if (!manifest->open(runFacts()))
        return CliError::at(ExitCode::Write, manifestPath, manifest->errorString());
    return CliError::none();
}

QJsonObject GenerateCommand::runFacts() const
{
    static const char* const kinds[] = {"program", "bank", "programs"};
    QJsonObject run;
    run[key("tool")] = key("kel");
    run[key("version")] = key(KEL_VERSION);
    run[key("command")] = QJsonArray::fromStringList(commandLine);
    run[key("seed")] = seedText(seed);
    run[key("kind")] = key(kinds[int(plan.kind)]);
    run[key("count")] = qint64(plan.count);
    if (plan.isSharded())
        run[key("shard")] = QStringLiteral("%1/%2").arg(plan.shardIndex).arg(plan.shardCount);
    run[key("gate")] = gated;
    run[key("verify")] = verifying;
    const PluginFacts& facts = plugin.facts();
    QJsonObject library;
    library[key("name")] = facts.name;
    library[key("id")] = facts.id;
    library[key("version")] = facts.version;
    library[key("path")] = facts.path;
    library[key("sha256")] = QString::fromLatin1(FileSaver::sha256Of(facts.path));
    run[key("plugin")] = library;
    QJsonArray table;
    for (const paramStruct& p : recipe.params)
        table.append(recipeEntry(p));
    run[key("recipe")] = table;
    return run;
}

CliError GenerateCommand::gate(QList<Slot>& batch)
{
    const bool audio = !previewsDir.isEmpty();
    QList<int> pending(batch.size());
    for (int k = 0; k < batch.size(); ++k)
        pending[k] = k;
    while (!pending.isEmpty()) {
        QList<QList<float>> values;
        for (int k : pending)
            values.append(batch[k].values);
        QList<WorkerClient::Program> verdicts;
        QString reason;
        if (!plugin.renderValues(values, audio, &verdicts, &reason))
            return CliError::at(ExitCode::Plugin, pluginPath, reason);
        QList<int> again;
        for (int n = 0; n < pending.size() && n < verdicts.size(); ++n) {
            Slot& slot = batch[pending[n]];
            slot.verdict = verdicts[n];
            slot.judged = true;
            if (needsRedraw(slot.verdict.verdict) && slot.redraw < kMaxRedraws) {
                if (slot.redraw == 0)
                    ++redrawn;
                ++slot.redraw;
                slot.values = draw->values(slot.index, slot.redraw);
                again.append(pending[n]);
            }
        }
        pending = again;
    }
    for (const Slot& slot : batch)
        bad += needsRedraw(slot.verdict.verdict) ? 1 : 0;
    return CliError::none();
}

CliError GenerateCommand::writePreviews(const QList<Slot>& batch)
{
    const QString stem =
        plan.kind == BatchKind::Programs ? plan.prefix : QFileInfo(outPath).completeBaseName();
    const int digits = plan.kind == BatchKind::Programs ? FileNumbering::kBatchDigits
                                                        : FileNumbering::kPresetDigits;
    for (const Slot& slot : batch) {
        const QString path =
            QDir(previewsDir)
                .filePath(FileNumbering::name(stem, slot.index, digits, QStringLiteral("wav")));
        QString reason;
        if (slot.verdict.signal.isEmpty())
            continue;
        // At one loudness, so that programs compare by ear; the file says by how much.
        const LoudnessMatch::Preview preview =
            LoudnessMatch::preview(slot.verdict.signal, slot.verdict.channels);
        if (!WavWriter::write(path, preview.signal, slot.verdict.channels, kPreviewSampleRate,
                              &reason, preview.comment()))
            return CliError::at(ExitCode::Write, path, reason);
    }
    return CliError::none();
}

CliError GenerateCommand::saveFile(const QString& path, const QString& name,
                                   const QByteArray& bytes, const QList<QList<float>>& expected,
                                   const QList<Slot>& batch, const ReadBack* verified)
{
    QJsonObject entry;
    entry[key("name")] = name;
    entry[key("size")] = bytes.size();
    entry[key("sha256")] = QString::fromLatin1(FileSaver::sha256(bytes));
    QJsonObject record = entry;
    if (verifying) {
        ReadBack back;
        QString reason;
        if (verified)
            back = *verified;
        else if (!plugin.verify(bytes, header.chunk ? expected : QList<QList<float>>(), &back,
                                &reason))
            return CliError::at(ExitCode::Plugin, pluginPath, reason);
        record[key("verified")] = back.verified;
        if (!back.verified) {
            ++unverified;
            Console::error(
                QStringLiteral("%1: does not read back as written: %2").arg(path, back.reason));
            if (!keepUnverified)
                return CliError::none();
        }
    }
    if (gated) {
        QJsonArray verdicts;
        for (const Slot& slot : batch)
            verdicts.append(verdictEntry(slot.index, slot.redraw, slot.verdict));
        record[key("verdicts")] = verdicts;
    }
    QString reason;
    if (!FileSaver::save(path, bytes, &reason))
        return CliError::at(ExitCode::Write, path, reason);
    ++written;
    if (!manifest->add(record))
        return CliError::at(ExitCode::Write, manifest->path(), manifest->errorString());
    if (json) {
        Console::out((firstJsonFile ? QByteArray() : QByteArray(",")) + compact(entry));
        firstJsonFile = false;
    }
    return CliError::none();
}

CliError GenerateCommand::generateBatch(QList<Slot>& batch)
{
    for (Slot& slot : batch)
        slot.values = draw->values(slot.index, 0);
    if (gated) {
        if (CliError e = gate(batch); e.failed())
            return e;
        if (!previewsDir.isEmpty())
            return writePreviews(batch);
    }
    return CliError::none();
}

CliError GenerateCommand::runPrograms()
{
    const QDir folder(outPath);
    const int batchSize = previewsDir.isEmpty() ? kBatchSize : kPreviewBatchSize;
    std::uint64_t done = 0;
    console.startProgress(plan.programsHere());
    for (std::uint64_t i = plan.first(); i <= plan.count && !InterruptFlag::raised();) {
        QList<Slot> batch;
        for (; i <= plan.count && batch.size() < batchSize; i += plan.step()) {
            Slot slot;
            slot.index = i;
            batch.append(slot);
        }
        if (CliError e = generateBatch(batch); e.failed())
            return e;
        // The batch's files are made, then verified together (in parallel, in the worker), and
        // only then saved: no file is replaced before it has been read back.
        QList<QByteArray> files;
        CliError stopped;
        for (const Slot& slot : batch) {
            if (InterruptFlag::raised())
                break;
            if (header.chunk) {
                QByteArray chunk;
                QString reason;
                if (!plugin.makeChunk({slot.values}, false, int(slot.index), &chunk, &reason)) {
                    stopped = CliError::at(ExitCode::Plugin, pluginPath, reason);
                    break;
                }
                files.append(draw->programChunkFile(slot.index, chunk));
            } else {
                files.append(draw->programFile(slot.index, slot.redraw));
            }
        }
        QList<ReadBack> backs;
        QStringList failures;
        if (verifying && !files.isEmpty()) {
            WorkerMessages::VerifyFiles checks;
            for (int k = 0; k < files.size(); ++k)
                checks.append({files[k], header.chunk ? QList<QList<float>>{batch[k].values}
                                                      : QList<QList<float>>()});
            QString reason;
            if (!plugin.verifyMany(checks, &backs, &failures, &reason))
                return CliError::at(ExitCode::Plugin, pluginPath, reason);
        }
        for (int k = 0; k < files.size(); ++k) {
            if (InterruptFlag::raised())
                break;
            if (verifying && !failures[k].isEmpty())
                return CliError::at(ExitCode::Plugin, pluginPath, failures[k]);
            const Slot& slot = batch[k];
            const QString name = plan.fileName(slot.index);
            if (CliError e = saveFile(folder.filePath(name), name, files[k], {slot.values}, {slot},
                                      verifying ? &backs[k] : nullptr);
                e.failed())
                return e;
            console.progress(++done);
        }
        if (stopped.failed())
            return stopped;
    }
    console.endProgress();
    return CliError::none();
}

CliError GenerateCommand::runSingle()
{
    QList<Slot> batch;
    for (std::uint64_t i = 1; i <= plan.count; ++i) {
        Slot slot;
        slot.index = i;
        batch.append(slot);
    }
    if (CliError e = generateBatch(batch); e.failed())
        return e;
    if (InterruptFlag::raised())
        return CliError::none();
    QList<QList<float>> expected;
    for (const Slot& slot : batch)
        expected.append(slot.values);
    QByteArray bytes;
    if (header.chunk) {
        QByteArray chunk;
        QString reason;
        const bool bank = plan.kind == BatchKind::Bank;
        if (!plugin.makeChunk(expected, bank, bank ? int(plan.count) : 1, &chunk, &reason))
            return CliError::at(ExitCode::Plugin, pluginPath, reason);
        bytes =
            bank ? draw->bankChunkFile(int(plan.count), chunk) : draw->programChunkFile(1, chunk);
    } else if (plan.kind == BatchKind::Bank) {
        bytes = draw->bankHead(int(plan.count));
        bytes.reserve(draw->bankFileSize(qint64(plan.count)));
        for (const Slot& slot : batch)
            bytes.append(draw->programFile(slot.index, slot.redraw));
    } else {
        bytes = draw->programFile(1, batch.constFirst().redraw);
    }
    return saveFile(outPath, QFileInfo(outPath).fileName(), bytes, expected, batch);
}

void GenerateCommand::finishJson()
{
    if (!json)
        return;
    QByteArray tail("]");
    if (gated)
        tail += ",\"redrawn\":" + QByteArray::number(quint64(redrawn)) +
                ",\"bad\":" + QByteArray::number(quint64(bad));
    Console::out(tail + "}\n");
}

ExitCode GenerateCommand::run()
{
    CliError failure;
    if (fromList)
        failure = readList();
    if (!failure.failed())
        failure = openPlugin();
    if (!failure.failed())
        failure = checkCapacity();
    if (failure.failed()) {
        Console::error(failure.message);
        return failure.code;
    }
    if (!seedGiven) {
        seed = QRandomGenerator::system()->generate64();
        console.note(QStringLiteral("seed %1").arg(seedText(seed)));
    }
    draw = std::make_unique<ProgramDraw>(header, recipe, seed);
    if (CliError e = prepareOutput(); e.failed()) {
        Console::error(e.message);
        return e.code;
    }
    if (json)
        Console::out("{\"seed\":\"" + seedText(seed).toLatin1() + "\",\"files\":[");
    failure = plan.kind == BatchKind::Programs ? runPrograms() : runSingle();
    console.endProgress();
    const int signal = InterruptFlag::raised();
    // A worker stopped by the same Ctrl+C fails its request: that is the interruption, no error.
    if (failure.failed() && !(signal && failure.code == ExitCode::Plugin))
        Console::error(failure.message);
    QJsonObject totals;
    totals[key("complete")] = !failure.failed() && !signal;
    totals[key("written")] = qint64(written);
    if (gated) {
        totals[key("redrawn")] = qint64(redrawn);
        totals[key("bad")] = qint64(bad);
    }
    if (verifying)
        totals[key("unverified")] = qint64(unverified);
    if (!manifest->close(totals) && !failure.failed())
        failure = CliError::at(ExitCode::Write, manifest->path(), manifest->errorString());
    finishJson();
    if (signal)
        return signal == SIGINT ? ExitCode::Interrupted : ExitCode::Terminated;
    if (failure.failed())
        return failure.code;
    if (gated && bad > 0)
        return ExitCode::GateBad;
    if (unverified > 0)
        return ExitCode::Unverified;
    return ExitCode::Done;
}
