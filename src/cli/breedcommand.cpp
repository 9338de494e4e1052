/*
 * Breeds children from parent presets by wrapping a generation of program files. parse checks the
 * breeding options, rebuilds a command line for GenerateCommand and registers this object as its
 * source of programs. run hands control over, and the generation calls back: prepare loads the
 * parents and builds the breeder, values supplies a child's parameters, and the two fact methods
 * put the parentage into the records. So parse must succeed before run, and prepare before the
 * other callbacks.
 */
#include "breedcommand.h"

#include "breeder.h"
#include "commandinput.h"
#include "filesaver.h"
#include "generatecommand.h"
#include "jsonkey.h"
#include "pluginsession.h"

#include <QJsonArray>

namespace {

// A number from 0 to 1, as --rate and --amount take.
bool parseUnit(const QString& text, double* value)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !(v >= 0.0 && v <= 1.0))
        return false;
    *value = v;
    return true;
}

// Options that go on to the generation as they were given.
const char* const kPassedValues[] = {"plugin", "list",   "entry", "count",    "seed",
                                     "out",    "prefix", "shard", "previews", "jobs"};
// A name in either table must also be in GenerateCommand::addOptions, since the rebuilt command
// line is parsed against those options and an unknown one ends in a usage error.
const char* const kPassedFlags[] = {"gate",     "no-verify", "keep-unverified",
                                    "keep-bad", "json",      "quiet"};

} // namespace

BreedCommand::BreedCommand(Console& terminal) : console(terminal) {}

BreedCommand::~BreedCommand() = default;

QString BreedCommand::summary()
{
    return QStringLiteral("Writes children of parent programs: a folder of program files.");
}

void BreedCommand::addOptions(QCommandLineParser& parser)
{
    parser.addPositionalArgument(
        jsonKey("PARENT"),
        jsonKey("Program files of the plug-in, or banks whose programs are "
                "all parents."),
        jsonKey("PARENT.fxp..."));
    parser.addOptions({
        {jsonKey("plugin"), jsonKey("The plug-in library."), jsonKey("LIB")},
        {jsonKey("list"), jsonKey("A list file (.kel) holding the entry."), jsonKey("FILE")},
        {jsonKey("entry"), jsonKey("The list entry's name."), jsonKey("NAME")},
        {jsonKey("count"), jsonKey("Children to write (1 to 1000000)."), jsonKey("N")},
        {jsonKey("rate"), jsonKey("Chance that a parameter moves (0 to 1; 0.2 without it)."),
         jsonKey("P")},
        {jsonKey("amount"), jsonKey("Deviation of a move (0 to 1; 0.1 without it)."), jsonKey("A")},
        {jsonKey("seed"), jsonKey("The run's seed, 0 to 18446744073709551615."), jsonKey("S")},
        {jsonKey("out"), jsonKey("The folder of program files."), jsonKey("DIR")},
        {jsonKey("prefix"), jsonKey("File name prefix: ASCII letters, digits, - and _."),
         jsonKey("P")},
        {jsonKey("shard"), jsonKey("Only the children i with (i - 1) mod N = K."), jsonKey("K/N")},
        {jsonKey("gate"), jsonKey("Render and judge every child; breed a rejected one anew.")},
        {jsonKey("previews"), jsonKey("Keep the gate's renders as WAV files."), jsonKey("DIR")},
        {jsonKey("no-verify"), jsonKey("Do not read the files back through the plug-in.")},
        {jsonKey("keep-unverified"), jsonKey("Write files that do not read back as written.")},
        {jsonKey("keep-bad"), jsonKey("Write the children that the gate left bad too.")},
        {jsonKey("json"), jsonKey("Print the result as JSON.")},
        {jsonKey("quiet"), jsonKey("Print nothing but errors.")},
    });
    // Taken from GenerateCommand, so that both commands describe --jobs alike and the option can
    // be passed on.
    parser.addOption(GenerateCommand::jobsOption());
}

CliError BreedCommand::parse(const QCommandLineParser& parser, const QStringList& arguments)
{
    const auto usage = [](const QString& reason) { return CliError::of(ExitCode::Usage, reason); };
    parentPaths = parser.positionalArguments();
    if (parentPaths.isEmpty())
        return usage(QStringLiteral("kel breed takes at least one parent program file"));
    // Asked here because the generation's own message would speak of --kind, an option that
    // breeding does not offer.
    if (!parser.isSet(jsonKey("count")))
        return usage(QStringLiteral("--count N is required"));
    // The defaults go in first: parseUnit writes its result only on success and is not called at
    // all for an option left out.
    rate = Breeder::kDefaultRate;
    amount = Breeder::kDefaultAmount;
    if (parser.isSet(jsonKey("rate")) && !parseUnit(parser.value(jsonKey("rate")), &rate))
        return usage(QStringLiteral("--rate must be from 0 to 1, not \"%1\"")
                         .arg(parser.value(jsonKey("rate"))));
    if (parser.isSet(jsonKey("amount")) && !parseUnit(parser.value(jsonKey("amount")), &amount))
        return usage(QStringLiteral("--amount must be from 0 to 1, not \"%1\"")
                         .arg(parser.value(jsonKey("amount"))));
    // The children run as a generation of program files: the same checks, numbering, manifest.
    QStringList passed{QStringLiteral("kel breed"), QStringLiteral("--kind"),
                       QStringLiteral("programs")};
    // Only options that were set are passed on, so the generation still sees which ones are
    // absent; without --seed, for example, it draws a seed itself.
    for (const char* name : kPassedValues) {
        if (parser.isSet(jsonKey(name)))
            passed << QStringLiteral("--") + jsonKey(name) << parser.value(jsonKey(name));
    }
    for (const char* name : kPassedFlags) {
        if (parser.isSet(jsonKey(name)))
            passed << QStringLiteral("--") + jsonKey(name);
    }
    QCommandLineParser generation;
    generation.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    GenerateCommand::addOptions(generation);
    if (!generation.parse(passed))
        return usage(generation.errorText());
    generate = std::make_unique<GenerateCommand>(console);
    // The generation parses the rebuilt options but is handed the words the user typed, and those
    // are what the manifest records as the command.
    if (CliError e = generate->parse(generation, arguments); e.failed())
        return e;
    // The generation now points back at this object, which therefore has to stay in place until
    // run has returned.
    generate->setSource(this);
    return CliError::none();
}

// Needs a successful parse, which is what creates generate.
ExitCode BreedCommand::run()
{
    return generate->run();
}

// Loads the parents in the order given. values and parents grow in step, one entry per program, so
// an index from the breeder into the values finds the file and place of the same parent in
// parents. The first file that does not fit stops the run.
CliError BreedCommand::prepare(PluginSession& plugin, const FxHeaderStruct& header,
                               const Recipe& recipe, std::uint64_t seed)
{
    const PluginFacts& facts = plugin.facts();
    QList<QList<float>> values;
    for (const QString& path : std::as_const(parentPaths)) {
        QByteArray bytes;
        PresetContent content;
        if (CliError e = CommandInput::read(path, &bytes, &content); e.failed())
            return e;
        // Cut at the first zero byte, so that an identifier padded to its field's width still
        // equals the header's text.
        const QString id = QString::fromLatin1(
            content.fxId.left(qstrnlen(content.fxId.constData(), content.fxId.size())));
        if (id != header.fx_id)
            return CliError::at(ExitCode::Input, path,
                                QStringLiteral("a preset of another plug-in (\"%1\", not \"%2\")")
                                    .arg(id, header.fx_id));
        // Such a bank would pass the later checks, as there is no program to test, and add no
        // parent without a word.
        if (content.isBank() && content.numPrograms == 0)
            return CliError::at(ExitCode::Input, path, QStringLiteral("a bank of zero programs"));
        QList<QList<float>> programs;
        // Only the plug-in can take a chunk apart, so it has to load the file and report the
        // values; checkFor comes first so that it is not given a preset that does not match. The
        // other formats hold their values in plain sight.
        if (content.isChunk()) {
            if (CliError e = CommandInput::checkFor(path, content, facts); e.failed())
                return e;
            QString why;
            if (!plugin.readValues(bytes, &programs, &why))
                return CliError::at(ExitCode::Plugin, path,
                                    QStringLiteral("the plug-in could not load it: %1").arg(why));
        } else {
            for (const PresetContent::Program& program : content.programs)
                programs.append(program.values);
        }
        // Applies to both branches: values reported by the plug-in are measured against the header
        // just like those read from a file.
        for (const QList<float>& program : std::as_const(programs)) {
            if (program.size() != header.nb_param)
                return CliError::at(ExitCode::Input, path,
                                    QStringLiteral("it holds %1 values a program, the plug-in "
                                                   "has %2 parameters")
                                        .arg(program.size())
                                        .arg(header.nb_param));
        }
        // Must come before the append to parentFiles, whose size at this point is the index this
        // file is about to get. A bank of three programs given as the second file adds {1, 0}, {1,
        // 1} and {1, 2}.
        for (int p = 0; p < programs.size(); ++p)
            parents.append({int(parentFiles.size()), p});
        parentFiles.append({path, FileSaver::sha256(bytes), int(programs.size())});
        values.append(programs);
    }
    chunkFiles = header.chunk;
    breeder = std::make_unique<Breeder>(recipe, values, seed, rate, amount);
    // The breeder reports parents or settings it cannot work with as text instead of failing in
    // its constructor, so this has to be asked before the first child.
    if (const QString problem = breeder->problem(); !problem.isEmpty())
        return CliError::of(ExitCode::Input, problem);
    return CliError::none();
}

QList<float> BreedCommand::values(const RunProgram& program) const
{
    // The child is bred from its index and redraw number on each call. addFileFacts passes the
    // same pair, so the recorded parents belong to the values written only as long as one pair
    // gives one child.
    return breeder->child(program.index, program.redraw).values;
}

void BreedCommand::addRunFacts(QJsonObject& run) const
{
    run[jsonKey("breed")] = QJsonObject{{jsonKey("rate"), rate}, {jsonKey("amount"), amount}};
    QJsonArray files;
    // Written in the order of parentFiles, because the per-file records refer to these entries by
    // position, counted from 0.
    for (const ParentFile& file : parentFiles)
        files.append(QJsonObject{{jsonKey("file"), file.path},
                                 {jsonKey("sha256"), QString::fromLatin1(file.sha256)},
                                 {jsonKey("programs"), file.programs}});
    run[jsonKey("parents")] = files;
}

void BreedCommand::addFileFacts(QJsonObject& file, const RunProgram& program) const
{
    const Breeder::Child child = breeder->child(program.index, program.redraw);
    QJsonArray from;
    // An index outside parents is skipped, so a child's list can hold fewer than two entries; a
    // child with the same parent twice lists it twice.
    for (const int i : {child.first, child.second}) {
        if (i < 0 || i >= parents.size())
            continue;
        from.append(QJsonObject{{jsonKey("file"), parents.at(i).file},
                                {jsonKey("program"), parents.at(i).program}});
    }
    file[jsonKey("parents")] = from;
    // A chunk keeps its values from anyone but the plug-in: kel verify --manifest needs them.
    if (chunkFiles) {
        QJsonArray values;
        for (const float v : child.values)
            values.append(double(v));
        file[jsonKey("values")] = values;
    }
}
