/*
 * Decides whether a preset file is sound, either by reading it back through a plug-in or by first
 * holding it against the manifest of the run that made it. run picks the route by whether a
 * manifest path was given; both routes load the file into the shared bytes and content fields,
 * open a plug-in session and end in readBack. For a chunk file the manifest route also works out
 * the values the run drew, as the chunk gives none to compare with. A CliError means the check
 * could not be carried out, while a file that fails it is an Outcome with verified false, which
 * report prints.
 */
#include "verifycommand.h"
#include "jsonkey.h"

#include "batchplan.h"
#include "commandinput.h"
#include "console.h"
#include "filesaver.h"
#include "manifestreader.h"
#include "programdraw.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// The recipe a manifest records, row by row as the run drew it.
Recipe recipeOf(const QJsonArray& rows)
{
    // The position in this list is the number stored in p.mode, so the order matters: "normal"
    // gives 1. An unknown or missing mode gives -1 from indexOf, which is raised to 0, "uniform".
    static const QStringList modes = {jsonKey("uniform"), jsonKey("normal"), jsonKey("constant")};
    Recipe recipe;
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        paramStruct p = Recipe::newRow(row.value(jsonKey("name")).toString());
        p.mode =
            qint32(std::max<qsizetype>(0, modes.indexOf(row.value(jsonKey("mode")).toString())));
        // A key missing from the row reads as 0.
        p.min = float(row.value(jsonKey("min")).toDouble());
        p.max = float(row.value(jsonKey("max")).toDouble());
        p.mid = float(row.value(jsonKey("mid")).toDouble());
        p.dev = float(row.value(jsonKey("dev")).toDouble());
        p.val = float(row.value(jsonKey("val")).toDouble());
        recipe.params.append(p);
    }
    return recipe;
}

// Program i's values as the run's verdicts record them: its redraw, or in a diverse run the
// stream and draw of the candidate chosen; its own first draw when nothing is recorded.
QList<float> valuesOf(const ProgramDraw& draw, const QJsonObject& entry, qint64 index)
{
    // The first verdict with the program's index decides. For index 3, a record with drawn_from 41
    // and draw 2 gives draw.values(41, 2); one with only redraws 2 gives draw.values(3, 2); with
    // no record it is draw.values(3, 0).
    for (const QJsonValue& value : entry.value(jsonKey("verdicts")).toArray()) {
        const QJsonObject verdict = value.toObject();
        if (qint64(verdict.value(jsonKey("index")).toDouble()) != index)
            continue;
        // Tested before redraws, because a chosen candidate comes from another stream than the
        // program's own index.
        if (verdict.contains(jsonKey("drawn_from")))
            return draw.values(std::uint64_t(verdict.value(jsonKey("drawn_from")).toDouble()),
                               std::uint32_t(verdict.value(jsonKey("draw")).toDouble()));
        return draw.values(std::uint64_t(index),
                           std::uint32_t(verdict.value(jsonKey("redraws")).toInt()));
    }
    return draw.values(std::uint64_t(index), 0);
}

} // namespace

QString VerifyCommand::summary()
{
    return QStringLiteral("Checks a preset file through its plug-in or against its manifest.");
}

void VerifyCommand::addOptions(QCommandLineParser& parser)
{
    parser.addPositionalArgument(jsonKey("FILE"), jsonKey("The preset file."));
    parser.addOption(
        {jsonKey("plugin"), jsonKey("Read the file back through this plug-in."), jsonKey("LIB")});
    parser.addOption({jsonKey("manifest"),
                      jsonKey("Check the file against this manifest, and read it back through the "
                              "run's plug-in."),
                      jsonKey("M")});
    parser.addOption({jsonKey("json"), jsonKey("Print the result as JSON.")});
}

CliError VerifyCommand::parse(const QCommandLineParser& parser)
{
    if (parser.positionalArguments().size() != 1)
        return CliError::of(ExitCode::Usage, QStringLiteral("kel verify takes exactly one file"));
    // The two are equal when both options are given or neither is, so this one test refuses both
    // cases.
    if (parser.isSet(jsonKey("plugin")) == parser.isSet(jsonKey("manifest")))
        return CliError::of(ExitCode::Usage,
                            QStringLiteral("give either --plugin LIB or --manifest M"));
    path = parser.positionalArguments().constFirst();
    library = parser.value(jsonKey("plugin"));
    manifestPath = parser.value(jsonKey("manifest"));
    json = parser.isSet(jsonKey("json"));
    return CliError::none();
}

ExitCode VerifyCommand::run()
{
    Outcome outcome;
    // Either route returns an error only when it could not reach a verdict. That error goes out
    // with its own exit code, and the outcome is then not reported.
    const CliError e = manifestPath.isEmpty() ? throughPlugin(&outcome) : againstManifest(&outcome);
    if (e.failed()) {
        Console::error(e.message);
        return e.code;
    }
    report(outcome);
    // A file that was checked and found wrong has been reported in full by now; only the exit code
    // sets it apart from a good one.
    return outcome.verified ? ExitCode::Done : ExitCode::Unverified;
}

// Expects bytes and content to be filled and the plug-in to be open. An empty `expected` means no
// values are known, which for a chunk file leaves only the render check.
CliError VerifyCommand::readBack(PluginSession& plugin, const QList<QList<float>>& expected,
                                 Outcome* outcome)
{
    QString reason;
    if (content.isChunk() && expected.isEmpty()) {
        // A chunk keeps no values to compare with: what can be checked is that the plug-in loads
        // it and renders every program without fault.
        QList<WorkerClient::Program> programs;
        if (!plugin.renderPreset(bytes, false, &programs, &reason))
            return CliError::at(ExitCode::Plugin, plugin.facts().path, reason);
        QStringList failed;
        for (const WorkerClient::Program& program : programs) {
            QJsonObject entry;
            entry[jsonKey("index")] = program.index;
            entry[jsonKey("verdict")] = Verdict::name(program.verdict);
            outcome->programs.append(entry);
            // Only these three verdicts count against the file. Any other, however the program
            // sounds, shows that the chunk was loaded and rendered.
            if (program.verdict == Verdict::Kind::Crashed ||
                program.verdict == Verdict::Kind::Hung || program.verdict == Verdict::Kind::Broken)
                failed.append(QStringLiteral("program %1 %2")
                                  .arg(program.index)
                                  .arg(Verdict::name(program.verdict)));
        }
        outcome->checked = QStringLiteral("renders");
        // An empty list of renders has no failures either, so it must be ruled out or a chunk that
        // gave no program would pass.
        outcome->verified = failed.isEmpty() && !programs.isEmpty();
        outcome->reason =
            outcome->verified ? QStringLiteral("loads and renders without fault; a chunk keeps no "
                                               "values, give its manifest to compare them")
            : programs.isEmpty() ? QStringLiteral("the plug-in rendered no program of it")
                                 : failed.join(QStringLiteral(", "));
        return CliError::none();
    }
    ReadBack back;
    if (!plugin.verify(bytes, expected, &back, &reason))
        return CliError::at(ExitCode::Plugin, plugin.facts().path, reason);
    // Only this path sets the parameter counts; report prints them when checkedParameters is 0 or
    // more.
    outcome->verified = back.verified;
    outcome->reason = back.reason;
    outcome->programs = back.programs;
    outcome->checkedParameters = back.checked;
    outcome->uncheckedParameters = back.unchecked;
    return CliError::none();
}

CliError VerifyCommand::throughPlugin(Outcome* outcome)
{
    // The file is read before the plug-in is opened, so a bad file is reported without loading the
    // library. checkFor has to wait for the plug-in's facts.
    if (CliError e = CommandInput::read(path, &bytes, &content); e.failed())
        return e;
    PluginSession plugin;
    QString reason;
    if (!plugin.open(library, &reason))
        return CliError::at(ExitCode::Plugin, library, reason);
    if (CliError e = CommandInput::checkFor(path, content, plugin.facts()); e.failed())
        return e;
    // With no manifest there are no values to expect, so a chunk file gets the render check and
    // any other file the read-back.
    return readBack(plugin, {}, outcome);
}

// Rebuilds the values a chunk file should hold, one list per program in file order. They come from
// the entry itself when recorded there, else from drawing again with the run's seed and recipe;
// nothing is appended when an error is returned.
CliError VerifyCommand::drawnValues(const ManifestReader& manifest, const QJsonObject& entry,
                                    const PluginFacts& facts, QList<QList<float>>* values) const
{
    // Values no seed draws (bred children) are recorded with their file.
    if (entry.contains(jsonKey("values"))) {
        QList<float> recorded;
        for (const QJsonValue& v : entry.value(jsonKey("values")).toArray())
            recorded.append(float(v.toDouble()));
        // The values are matched to parameters by position, so a list of another length cannot
        // belong to this plug-in.
        if (recorded.size() != facts.parameters)
            return CliError::at(ExitCode::Input, manifest.path(),
                                QStringLiteral("the entry's values are not the plug-in's"));
        values->append(recorded);
        return CliError::none();
    }
    const QJsonObject run = manifest.run();
    const QString kind = run.value(jsonKey("kind")).toString();
    std::uint64_t seed = 0;
    const Recipe recipe = recipeOf(run.value(jsonKey("recipe")).toArray());
    // The seed is read as text because a JSON number is a double, exact only up to 2^53, and the
    // seed has 64 bits. The recipe needs one row per parameter for the draw to give a full
    // program.
    if (!BatchPlan::parseSeed(run.value(jsonKey("seed")).toString(), &seed) ||
        recipe.size() != facts.parameters)
        return CliError::at(ExitCode::Input, manifest.path(),
                            QStringLiteral("its seed or recipe is not the plug-in's"));
    // The header describes the plug-in as opened now, while the seed and the recipe come from the
    // manifest.
    FxHeaderStruct header;
    header.name = facts.name;
    header.fx_id = facts.id;
    header.fx_version = facts.version;
    header.nb_param = facts.parameters;
    header.chunk = facts.chunk;
    header.fx_path = facts.path;
    header.nb_program = facts.programs;
    const ProgramDraw draw(header, recipe, seed);
    if (kind == QLatin1String("programs")) {
        // PREFIX-NNNNNNN.fxp: the number is the program's index in the run.
        static const QRegularExpression number(QStringLiteral("-(\\d+)\\.[^.]*$"));
        // The digits between the last hyphen and the extension are taken: "lead-0000012.fxp" gives
        // 12, and so does "lead-7-0000012.fxp".
        const QRegularExpressionMatch match = number.match(entry.value(jsonKey("name")).toString());
        if (!match.hasMatch())
            return CliError::at(ExitCode::Input, manifest.path(),
                                QStringLiteral("the entry's name holds no program number"));
        const qint64 index = match.captured(1).toLongLong();
        // A file of a "programs" run holds one program, so one list is enough, whatever the run's
        // count.
        values->append(valuesOf(draw, entry, index));
        return CliError::none();
    }
    // Program numbers start at 1. A bank run with count 3 appends the values of programs 1, 2 and
    // 3 in that order; any other kind gives program 1 alone.
    const qint64 count =
        kind == QLatin1String("bank") ? qint64(run.value(jsonKey("count")).toDouble()) : 1;
    for (qint64 i = 1; i <= count; ++i)
        values->append(valuesOf(draw, entry, i));
    return CliError::none();
}

// Works from the cheap checks to the costly ones: the manifest's entry, the size, the hash, then
// the plug-in. A mismatch on the way ends with a reason in the outcome and no CliError.
CliError VerifyCommand::againstManifest(Outcome* outcome)
{
    ManifestReader manifest;
    if (CliError e = manifest.open(manifestPath); e.failed())
        return e;
    if (CliError e = CommandInput::read(path, &bytes, &content); e.failed())
        return e;
    // Entries are looked up by file name alone, so a file moved to another folder is still found,
    // but a renamed one is not.
    const QString name = QFileInfo(path).fileName();
    QJsonObject entry;
    if (CliError e = manifest.find(name, &entry); e.failed())
        return e;
    // The first mismatch gives the reason, and the size is compared before the hash is worked out.
    // An entry without a "verified" key counts as verified, so only an explicit false is refused.
    if (entry.isEmpty())
        outcome->reason = QStringLiteral("the manifest has no entry named \"%1\"").arg(name);
    else if (qint64(entry.value(jsonKey("size")).toDouble()) != bytes.size())
        outcome->reason = QStringLiteral("%1 bytes, the manifest says %2")
                              .arg(bytes.size())
                              .arg(qint64(entry.value(jsonKey("size")).toDouble()));
    else if (entry.value(jsonKey("sha256")).toString() !=
             QString::fromLatin1(FileSaver::sha256(bytes)))
        outcome->reason = QStringLiteral("its SHA-256 is not the manifest's");
    else if (!entry.value(jsonKey("verified")).toBool(true))
        outcome->reason = QStringLiteral("the manifest records it as not verified");
    // An empty reason means that the entry matched. Otherwise the verdict is already known and the
    // plug-in is not opened.
    if (!outcome->reason.isEmpty()) {
        outcome->checked = QStringLiteral("manifest");
        return CliError::none();
    }

    // The bytes are the recorded ones: now whether the run's plug-in reads them back as the
    // run's seed and recipe drew them.
    const QString pluginPath =
        manifest.run().value(jsonKey("plugin")).toObject().value(jsonKey("path")).toString();
    PluginSession plugin;
    QString reason;
    // A manifest that records no plug-in path fails here too, as an empty path names no library.
    // The error then names the manifest, since there is no library to name.
    if (!plugin.open(pluginPath, &reason))
        return CliError::at(ExitCode::Plugin, pluginPath.isEmpty() ? manifestPath : pluginPath,
                            reason);
    if (CliError e = CommandInput::checkFor(path, content, plugin.facts()); e.failed())
        return e;
    // Another build of the plug-in may read the file otherwise: the verdict is of this one.
    const QString recorded =
        manifest.run().value(jsonKey("plugin")).toObject().value(jsonKey("sha256")).toString();
    // A warning only: the check goes on with the library found at that path, and the outcome is
    // not changed by it. Without a recorded hash nothing is compared.
    if (!recorded.isEmpty() &&
        recorded != QString::fromLatin1(FileSaver::sha256Of(plugin.facts().path)))
        Console::error(QStringLiteral("%1: not the library the run used (its SHA-256 differs)")
                           .arg(plugin.facts().path));
    QList<QList<float>> expected;
    // Other preset files hold their parameter values themselves, so only a chunk file needs them
    // drawn again.
    if (content.isChunk()) {
        if (CliError e = drawnValues(manifest, entry, plugin.facts(), &expected); e.failed())
            return e;
    }
    return readBack(plugin, expected, outcome);
}

void VerifyCommand::report(const Outcome& outcome) const
{
    if (json) {
        QJsonObject result;
        result[jsonKey("file")] = path;
        result[jsonKey("verified")] = outcome.verified;
        result[jsonKey("checked")] = outcome.checked;
        // The JSON gives a reason only for a failure. The text form below also shows one for a
        // verified file, in brackets, such as the note that a chunk was only rendered.
        if (!outcome.verified)
            result[jsonKey("reason")] = outcome.reason;
        if (!outcome.programs.isEmpty())
            result[jsonKey("programs")] = outcome.programs;
        if (outcome.checkedParameters >= 0) {
            result[jsonKey("checked_parameters")] = outcome.checkedParameters;
            result[jsonKey("unchecked_parameters")] = outcome.uncheckedParameters;
        }
        Console::out(QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n');
        return;
    }
    QString out;
    QTextStream lines(&out);
    for (const QJsonValue& value : outcome.programs) {
        const QJsonObject p = value.toObject();
        // Entries come in two shapes: those of the render check hold a verdict, those of a
        // read-back hold restored and max_error. The verdict key tells them apart.
        if (p.contains(jsonKey("verdict"))) {
            lines << "program " << p.value(jsonKey("index")).toInt() << ": "
                  << p.value(jsonKey("verdict")).toString() << '\n';
            continue;
        }
        lines << "program " << p.value(jsonKey("index")).toInt() << ": "
              << (p.value(jsonKey("restored")).toBool() ? "restored" : "not restored")
              << ", largest difference " << p.value(jsonKey("max_error")).toDouble() << '\n';
    }
    if (outcome.checkedParameters >= 0)
        lines << "parameters compared: " << outcome.checkedParameters
              << ", left out: " << outcome.uncheckedParameters << '\n';
    // The closing line gives the result for the whole file, such as "a.fxp: verified", or the path
    // followed by the reason it failed.
    lines << path << ": " << (outcome.verified ? QStringLiteral("verified") : outcome.reason);
    if (outcome.verified && !outcome.reason.isEmpty())
        lines << " (" << outcome.reason << ')';
    lines << '\n';
    lines.flush();
    Console::out(out.toUtf8());
}
