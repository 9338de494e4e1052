/*
 * Builds a table of random-draw settings, one row for each parameter, from the programs found in
 * existing preset files of one plug-in. After parse(), run() calls openPlugin() and then learn(),
 * and the order matters: learn() needs the open plug-in and the header that openPlugin() fills.
 * The header, the harvest and the table are members that carry the results from step to step until
 * run() saves and prints them. A list file is written only if both steps succeed, and before any
 * result is printed.
 */
#include "learncommand.h"

#include "inputfile.h"
#include "jsonkey.h"
#include "listentry.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

// A mode outside 0 to 2 is named "uniform", which also keeps the index inside the array: both -1
// and 3 read entry 0.
const char* modeName(qint32 mode)
{
    static const char* const modes[] = {"uniform", "normal", "constant"};
    return modes[mode >= 0 && mode <= 2 ? mode : 0];
}

// The settings that the row's mode draws with.
QString settingsOf(const paramStruct& row)
{
    if (row.mode == Constant)
        return QStringLiteral("val %1").arg(double(row.val));
    if (row.mode == Normal)
        return QStringLiteral("mid %1 dev %2").arg(double(row.mid)).arg(double(row.dev));
    // Any mode that is neither Constant nor Normal ends here, so an unknown mode is shown with its
    // range.
    return QStringLiteral("min %1 max %2").arg(double(row.min)).arg(double(row.max));
}

} // namespace

LearnCommand::LearnCommand(Console& terminal) : console(terminal) {}

QString LearnCommand::summary()
{
    return QStringLiteral("Learns a table from the programs of a plug-in's preset files.");
}

void LearnCommand::addOptions(QCommandLineParser& parser)
{
    parser.addPositionalArgument(
        jsonKey("DIR"), jsonKey("Folders (searched with their subfolders) or preset files."),
        jsonKey("DIR..."));
    parser.addOptions({
        {jsonKey("plugin"), jsonKey("The plug-in library (.so)."), jsonKey("LIB")},
        {jsonKey("list"), jsonKey("A list file (.kel) holding the entry."), jsonKey("FILE")},
        {jsonKey("entry"), jsonKey("The list entry's name."), jsonKey("NAME")},
        {jsonKey("out"), jsonKey("Write the entry with the learned table into this list file."),
         jsonKey("FILE.kel")},
        {jsonKey("json"), jsonKey("Print the result as JSON.")},
        {jsonKey("quiet"), jsonKey("Only errors on standard error.")},
    });
}

// Looks at the command line alone. Whether the paths exist and the library loads is found out
// later, in openPlugin() and learn().
CliError LearnCommand::parse(const QCommandLineParser& parser)
{
    const auto usage = [](const QString& reason) { return CliError::of(ExitCode::Usage, reason); };
    folders = parser.positionalArguments();
    if (folders.isEmpty())
        return usage(QStringLiteral("kel learn takes at least one folder of presets"));
    pluginPath = parser.value(jsonKey("plugin"));
    listPath = parser.value(jsonKey("list"));
    entryName = parser.value(jsonKey("entry"));
    fromList = parser.isSet(jsonKey("list"));
    // The two sides are equal when both options are given or when neither is, and both cases are
    // refused. Past this line exactly one source of the plug-in is set.
    if (parser.isSet(jsonKey("plugin")) == fromList)
        return usage(QStringLiteral("give either --plugin LIB or --list FILE.kel --entry NAME"));
    // Refuses --list without --entry, and also --entry beside --plugin, where there is no list to
    // look it up in.
    if (fromList != parser.isSet(jsonKey("entry")))
        return usage(QStringLiteral("--list and --entry go together"));
    outPath = parser.value(jsonKey("out"));
    // run() takes an empty outPath to mean that nothing is to be saved. An explicit but empty
    // --out must therefore fail here, or the learned table would be dropped without a word.
    if (parser.isSet(jsonKey("out")) && outPath.isEmpty())
        return usage(QStringLiteral("--out FILE.kel names no file"));
    json = parser.isSet(jsonKey("json"));
    console.setQuiet(parser.isSet(jsonKey("quiet")));
    return CliError::none();
}

CliError LearnCommand::openPlugin()
{
    // With --plugin this stays a default entry, so the header built from it below starts without a
    // table from a list.
    FxHeaderStruct entry;
    if (fromList) {
        if (CliError e = ListEntry::readToOpen(listPath, entryName, console, &entry); e.failed())
            return e;
        pluginPath = entry.fx_path;
    }
    QString reason;
    if (!plugin.open(pluginPath, &reason))
        return CliError::at(ExitCode::Plugin, pluginPath, reason);
    const PluginFacts& facts = plugin.facts();
    // The library found at the entry's path may be a different plug-in by now. Learning from it
    // would put one plug-in's rows under another's entry, so the identifiers must match. With
    // --plugin there is nothing to compare.
    if (fromList && entry.fx_id != facts.id)
        return CliError::at(ExitCode::Plugin, pluginPath,
                            QStringLiteral("its identifier \"%1\" is not the entry's \"%2\"")
                                .arg(facts.id, entry.fx_id));
    // The entry's table and name stay; what the plug-in tells of itself is taken anew.
    header = entry;
    // The entry is copied first and the plug-in's facts are laid over it. The other way round, the
    // copy would wipe out the fresh facts.
    setHeaderFacts(&header, facts);
    // Set after setHeaderFacts(), so that the list's name stands whatever that call puts there.
    // With --plugin the name is the one that call leaves.
    if (fromList)
        header.name = entry.name;
    return CliError::none();
}

CliError LearnCommand::learn()
{
    // Every path is checked before the search begins, so one mistyped folder ends the command
    // instead of quietly giving a table learned from fewer presets.
    for (const QString& folder : folders) {
        if (!QFileInfo::exists(folder))
            return CliError::at(ExitCode::Input, folder, QStringLiteral("no such file or folder"));
    }
    const QStringList files = PresetHarvest::presetFiles(folders);
    if (files.isEmpty())
        return CliError::at(ExitCode::Input, folders.join(QStringLiteral(", ")),
                            QStringLiteral("no .fxp or .fxb files"));
    // A chunk only the plug-in can read: loaded in a fresh instance, each program read back.
    const auto readChunk = [this](const QString& path, const PresetContent& content,
                                  QList<QList<float>>* programs, QString* why) {
        // The plug-in selects a bank's programs among its own: one past them is not read.
        if (content.isBank() && content.numPrograms > plugin.facts().programs) {
            *why = QStringLiteral("a bank of %1 programs; the plug-in keeps %2")
                       .arg(content.numPrograms)
                       .arg(plugin.facts().programs);
            // A bank of 128 programs for a plug-in that keeps 64 is refused here, before its bytes
            // are read. Equal counts go on.
            return false;
        }
        // The callback is given parsed content, but the plug-in needs the raw file, so the bytes
        // are read from the path, with kMaxPresetBytes as the limit.
        QByteArray bytes;
        QString error;
        if (!InputFile::read(path, InputFile::kMaxPresetBytes, &bytes, &error)) {
            *why = QStringLiteral("cannot be read: %1").arg(error);
            return false;
        }
        // The plug-in must still be open here, which is why openPlugin() comes first. The wording
        // of the reason tells a file that could not be read from one the plug-in would not load.
        if (!plugin.readValues(bytes, programs, &error)) {
            *why = QStringLiteral("the plug-in could not load it: %1").arg(error);
            return false;
        }
        return true;
    };
    // The header tells the harvest which plug-in the programs must belong to. Files it passes over
    // are only noted below and do not end the command.
    harvest = PresetHarvest::read(files, header, readChunk);
    for (const PresetHarvest::PassedOver& passed : harvest.passedOver)
        console.note(QStringLiteral("%1: passed over: %2").arg(passed.path, passed.reason));
    // Without a single program there is nothing to learn from, so this is an input error and not
    // an empty table.
    if (harvest.programs.isEmpty())
        return CliError::at(ExitCode::Input, folders.join(QStringLiteral(", ")),
                            QStringLiteral("no program of \"%1\" among %2 preset files")
                                .arg(header.name)
                                .arg(files.size()));
    // The learner is sized by the plug-in's parameter count and must be given all the programs
    // before learn() is called.
    TableLearner learner(header.nb_param);
    for (const QList<float>& program : harvest.programs)
        learner.addProgram(program);
    // Names are collected in the order of the plug-in's own parameter list. A parameter without a
    // name adds an empty string, so later names keep their positions.
    QStringList names;
    for (const QJsonValue& param : plugin.facts().params)
        names.append(param.toObject().value(jsonKey("name")).toString());
    table = learner.learn(names);
    return CliError::none();
}

ExitCode LearnCommand::run()
{
    const auto fail = [](const CliError& error) {
        Console::error(error.message);
        return error.code;
    };
    if (CliError e = openPlugin(); e.failed())
        return fail(e);
    if (CliError e = learn(); e.failed())
        return fail(e);
    if (!outPath.isEmpty()) {
        // A copy is saved, so the header keeps the table it had before learning, which the loop
        // below reads from.
        FxHeaderStruct entry = header;
        // What the plug-in told of each row at its import stays with the row.
        for (int i = 0; i < table.size() && i < header.table.size(); ++i) {
            // The loop stops at the shorter of the two tables. With 10 learned rows and 8 in the
            // header, rows 8 and 9 keep what the learner gave them.
            const paramStruct& told = header.table.params.at(i);
            paramStruct& row = table.params[i];
            row.label = told.label;
            row.display = told.display;
            row.now = told.now;
            // A learned name has priority and the header's only fills a gap. The change is made in
            // the member table itself, so the output below shows the filled name too.
            if (row.name.isEmpty())
                row.name = told.name;
        }
        entry.table = table;
        // A failed write returns before anything goes to standard output, so a printed result
        // means that the requested file was written.
        if (CliError e = ListEntry::write(outPath, entry); e.failed())
            return fail(e);
    }
    if (json) {
        QJsonObject result;
        result[jsonKey("plugin")] = header.fx_path;
        result[jsonKey("id")] = header.fx_id;
        result[jsonKey("entry")] = header.name;
        result[jsonKey("programs")] = int(harvest.programs.size());
        QJsonArray files;
        for (const PresetHarvest::File& file : harvest.files)
            files.append(
                QJsonObject{{jsonKey("path"), file.path}, {jsonKey("programs"), file.programs}});
        result[jsonKey("files")] = files;
        QJsonArray passed;
        for (const PresetHarvest::PassedOver& p : harvest.passedOver)
            passed.append(QJsonObject{{jsonKey("path"), p.path}, {jsonKey("reason"), p.reason}});
        // Passed-over files are listed here as well, so --quiet does not hide them from a reader
        // of the JSON.
        result[jsonKey("passed_over")] = passed;
        QJsonArray rows;
        // Each row carries every setting whatever its mode, while the text output shows only those
        // its mode draws with.
        for (int i = 0; i < table.size(); ++i) {
            const paramStruct& row = table.params.at(i);
            rows.append(QJsonObject{{jsonKey("index"), i},
                                    {jsonKey("name"), row.name},
                                    {jsonKey("mode"), jsonKey(modeName(row.mode))},
                                    {jsonKey("min"), double(row.min)},
                                    {jsonKey("max"), double(row.max)},
                                    {jsonKey("mid"), double(row.mid)},
                                    {jsonKey("dev"), double(row.dev)},
                                    {jsonKey("val"), double(row.val)}});
        }
        result[jsonKey("table")] = rows;
        // The key is present only when a file was written, so its absence means that nothing was
        // saved.
        if (!outPath.isEmpty())
            result[jsonKey("out")] = outPath;
        result[jsonKey("summary")] = harvest.summary();
        Console::out(QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n');
        return ExitCode::Done;
    }
    QString out;
    QTextStream lines(&out);
    // One line for each parameter, with tabs between index, name, mode and settings. The summary
    // follows after the last row.
    for (int i = 0; i < table.size(); ++i) {
        const paramStruct& row = table.params.at(i);
        lines << i << '\t' << row.name << '\t' << modeName(row.mode) << '\t' << settingsOf(row)
              << '\n';
    }
    lines << harvest.summary() << '\n';
    if (!outPath.isEmpty())
        lines << "Wrote the entry \"" << header.name << "\" into " << outPath << '\n';
    lines.flush();
    Console::out(out.toUtf8());
    return ExitCode::Done;
}
