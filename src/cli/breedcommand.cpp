#include "breedcommand.h"

#include "breeder.h"
#include "commandinput.h"
#include "filesaver.h"
#include "generatecommand.h"
#include "pluginsession.h"

#include <QJsonArray>

namespace {

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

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
    parser.addPositionalArgument(key("PARENT"),
                                 key("Program files of the plug-in, or banks whose programs are "
                                     "all parents."),
                                 key("PARENT.fxp..."));
    parser.addOptions({
        {key("plugin"), key("The plug-in library."), key("LIB")},
        {key("list"), key("A list file (.kel) holding the entry."), key("FILE")},
        {key("entry"), key("The list entry's name."), key("NAME")},
        {key("count"), key("Children to write (1 to 1000000)."), key("N")},
        {key("rate"), key("Chance that a parameter moves (0 to 1; 0.2 without it)."), key("P")},
        {key("amount"), key("Deviation of a move (0 to 1; 0.1 without it)."), key("A")},
        {key("seed"), key("The run's seed, 0 to 18446744073709551615."), key("S")},
        {key("out"), key("The folder of program files."), key("DIR")},
        {key("prefix"), key("File name prefix: ASCII letters, digits, - and _."), key("P")},
        {key("shard"), key("Only the children i with (i - 1) mod N = K."), key("K/N")},
        {key("gate"), key("Render and judge every child; breed a rejected one anew.")},
        {key("previews"), key("Keep the gate's renders as WAV files."), key("DIR")},
        {key("no-verify"), key("Do not read the files back through the plug-in.")},
        {key("keep-unverified"), key("Write files that do not read back as written.")},
        {key("keep-bad"), key("Write the children that the gate left bad too.")},
        {key("json"), key("Print the result as JSON.")},
        {key("quiet"), key("Print nothing but errors.")},
    });
    parser.addOption(GenerateCommand::jobsOption());
}

CliError BreedCommand::parse(const QCommandLineParser& parser, const QStringList& arguments)
{
    const auto usage = [](const QString& reason) { return CliError::of(ExitCode::Usage, reason); };
    parentPaths = parser.positionalArguments();
    if (parentPaths.isEmpty())
        return usage(QStringLiteral("kel breed takes at least one parent program file"));
    if (!parser.isSet(key("count")))
        return usage(QStringLiteral("--count N is required"));
    rate = Breeder::kDefaultRate;
    amount = Breeder::kDefaultAmount;
    if (parser.isSet(key("rate")) && !parseUnit(parser.value(key("rate")), &rate))
        return usage(QStringLiteral("--rate must be from 0 to 1, not \"%1\"")
                         .arg(parser.value(key("rate"))));
    if (parser.isSet(key("amount")) && !parseUnit(parser.value(key("amount")), &amount))
        return usage(QStringLiteral("--amount must be from 0 to 1, not \"%1\"")
                         .arg(parser.value(key("amount"))));
    // The children run as a generation of program files: the same checks, numbering, manifest.
    QStringList passed{QStringLiteral("kel breed"), QStringLiteral("--kind"),
                       QStringLiteral("programs")};
    for (const char* name : kPassedValues) {
        if (parser.isSet(key(name)))
            passed << QStringLiteral("--") + key(name) << parser.value(key(name));
    }
    for (const char* name : kPassedFlags) {
        if (parser.isSet(key(name)))
            passed << QStringLiteral("--") + key(name);
    }
    QCommandLineParser generation;
    generation.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    GenerateCommand::addOptions(generation);
    if (!generation.parse(passed))
        return usage(generation.errorText());
    generate = std::make_unique<GenerateCommand>(console);
    if (CliError e = generate->parse(generation, arguments); e.failed())
        return e;
    generate->setSource(this);
    return CliError::none();
}

ExitCode BreedCommand::run()
{
    return generate->run();
}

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
        const QString id = QString::fromLatin1(
            content.fxId.left(qstrnlen(content.fxId.constData(), content.fxId.size())));
        if (id != header.fx_id)
            return CliError::at(ExitCode::Input, path,
                                QStringLiteral("a preset of another plug-in (\"%1\", not \"%2\")")
                                    .arg(id, header.fx_id));
        if (content.isBank() && content.numPrograms == 0)
            return CliError::at(ExitCode::Input, path, QStringLiteral("a bank of zero programs"));
        QList<QList<float>> programs;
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
        for (const QList<float>& program : std::as_const(programs)) {
            if (program.size() != header.nb_param)
                return CliError::at(ExitCode::Input, path,
                                    QStringLiteral("it holds %1 values a program, the plug-in "
                                                   "has %2 parameters")
                                        .arg(program.size())
                                        .arg(header.nb_param));
        }
        for (int p = 0; p < programs.size(); ++p)
            parents.append({int(parentFiles.size()), p});
        parentFiles.append({path, FileSaver::sha256(bytes), int(programs.size())});
        values.append(programs);
    }
    chunkFiles = header.chunk;
    breeder = std::make_unique<Breeder>(recipe, values, seed, rate, amount);
    if (const QString problem = breeder->problem(); !problem.isEmpty())
        return CliError::of(ExitCode::Input, problem);
    return CliError::none();
}

QList<float> BreedCommand::values(const RunProgram& program) const
{
    return breeder->child(program.index, program.redraw).values;
}

void BreedCommand::addRunFacts(QJsonObject& run) const
{
    run[key("breed")] = QJsonObject{{key("rate"), rate}, {key("amount"), amount}};
    QJsonArray files;
    for (const ParentFile& file : parentFiles)
        files.append(QJsonObject{{key("file"), file.path},
                                 {key("sha256"), QString::fromLatin1(file.sha256)},
                                 {key("programs"), file.programs}});
    run[key("parents")] = files;
}

void BreedCommand::addFileFacts(QJsonObject& file, const RunProgram& program) const
{
    const Breeder::Child child = breeder->child(program.index, program.redraw);
    QJsonArray from;
    for (const int i : {child.first, child.second}) {
        if (i < 0 || i >= parents.size())
            continue;
        from.append(QJsonObject{{key("file"), parents.at(i).file},
                                {key("program"), parents.at(i).program}});
    }
    file[key("parents")] = from;
    // A chunk keeps its values from anyone but the plug-in: kel verify --manifest needs them.
    if (chunkFiles) {
        QJsonArray values;
        for (const float v : child.values)
            values.append(double(v));
        file[key("values")] = values;
    }
}
