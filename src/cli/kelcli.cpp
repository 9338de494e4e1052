/*
 * Turns the process's arguments into one subcommand's run and its exit code. run() calls
 * dispatch(), which answers the calls that name no subcommand, builds the named command's parser,
 * and then lets that command check its options before it runs. The same parser setup feeds real
 * parsing, --help and the general usage text, so an option added to a command shows up in all of
 * them. Once dispatch() returns, run() may still replace its code, because a signal or lost output
 * outranks what the command reported.
 */
#include "kelcli.h"
#include "jsonkey.h"

#include "breedcommand.h"
#include "generatecommand.h"
#include "infocommand.h"
#include "interruptflag.h"
#include "kelconfig.h"
#include "learncommand.h"
#include "matchcommand.h"
#include "rendercommand.h"
#include "verifycommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

QCommandLineOption helpOption()
{
    return {{jsonKey("h"), jsonKey("help")}, jsonKey("Shows this help.")};
}

// Render is the unnamed last case here, in prepare() and in dispatch(). A command added to
// commands() without its own branch in each would silently be treated as render.
QString summaryOf(const QString& command)
{
    if (command == QLatin1String("info"))
        return InfoCommand::summary();
    if (command == QLatin1String("generate"))
        return GenerateCommand::summary();
    if (command == QLatin1String("verify"))
        return VerifyCommand::summary();
    if (command == QLatin1String("learn"))
        return LearnCommand::summary();
    if (command == QLatin1String("breed"))
        return BreedCommand::summary();
    if (command == QLatin1String("match"))
        return MatchCommand::summary();
    return RenderCommand::summary();
}

// The parser of one subcommand, with its options, and --help and --jobs as every command has.
void prepare(QCommandLineParser& parser, const QString& command)
{
    // With this mode "-json" is read as "--json" and not as the short options j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(summaryOf(command));
    parser.addOption(helpOption());
    if (command == QLatin1String("info"))
        InfoCommand::addOptions(parser);
    else if (command == QLatin1String("generate"))
        GenerateCommand::addOptions(parser);
    else if (command == QLatin1String("verify"))
        VerifyCommand::addOptions(parser);
    else if (command == QLatin1String("learn"))
        LearnCommand::addOptions(parser);
    else if (command == QLatin1String("breed"))
        BreedCommand::addOptions(parser);
    else if (command == QLatin1String("match"))
        MatchCommand::addOptions(parser);
    else
        RenderCommand::addOptions(parser);
    // For generate and breed this function adds no --jobs beyond what their own addOptions() may
    // declare.
    if (command != QLatin1String("generate") && command != QLatin1String("breed"))
        parser.addOption(GenerateCommand::jobsOption());
}

// Qt's help begins "Usage: " and the program's path as it was started; a user reads "kel verify".
QString helpOf(const QCommandLineParser& parser, const QString& command)
{
    QString text = parser.helpText();
    const QString start = QStringLiteral("Usage: ");
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::arguments().value(0) : QString();
    // Only the program's path is replaced, right after the seven characters of "Usage: ". "Usage:
    // /usr/bin/kel [options] PATH" becomes "Usage: kel info [options] PATH". If the text starts in
    // another way, it is left as it is.
    if (text.startsWith(start + program))
        text.replace(start.size(), program.size(), QStringLiteral("kel ") + command);
    return text;
}

// The usage line of a command's own help, without "Usage: ".
QString usageLineOf(const QString& command)
{
    // Each call builds a fresh parser, so the options of one command do not leak into another's
    // usage line.
    QCommandLineParser parser;
    prepare(parser, command);
    const QString help = helpOf(parser, command);
    // Takes the first line and drops its first seven characters: "Usage: kel info [options] PATH"
    // gives "kel info [options] PATH".
    return help.left(help.indexOf(QLatin1Char('\n'))).mid(int(qstrlen("Usage: ")));
}

} // namespace

// Besides ordering the usage text, this list decides which names dispatch() accepts.
QStringList KelCli::commands()
{
    return {jsonKey("info"),  jsonKey("generate"), jsonKey("verify"), jsonKey("render"),
            jsonKey("learn"), jsonKey("breed"),    jsonKey("match")};
}

QString KelCli::usage()
{
    QString text = QStringLiteral("Usage: kel COMMAND [OPTIONS]\n"
                                  "Writes VST 2 preset files with seeded random values, in "
                                  "batches.\n\nCommands:\n");
    // The two-argument arg() fills both places in one pass, so a percent sign and digit inside a
    // usage line would not be taken for a place to fill.
    for (const QString& command : commands())
        text += QStringLiteral("  %1\n      %2\n").arg(usageLineOf(command), summaryOf(command));
    text += QStringLiteral(
        "\nkel COMMAND --help tells each command's options.\n"
        "\n"
        "Exit codes: 0 done, 1 usage, 2 an input cannot be read, 3 the plug-in failed,\n"
        "4 a write failed, 5 the gate left bad programs, 6 verification failed,\n"
        "130 stopped by Ctrl+C (SIGINT), 143 stopped by SIGTERM.\n");
    return text;
}

int KelCli::run(const QStringList& arguments)
{
    ExitCode code = dispatch(arguments);
    // The signal wins over whatever the command returned, since a command that was cut short may
    // report a failure that is only a result of being stopped. SIGINT is signal 2, which gives 128
    // + 2 = 130.
    if (InterruptFlag::raised())
        return InterruptFlag::exitCode();
    // A result that did not reach standard output is no success.
    const QString lost = Console::outputError();
    // A write cut short by Ctrl+C is the interruption, not a fault of the output.
    if (!lost.isEmpty() && !InterruptFlag::raised()) {
        Console::error(QStringLiteral("standard output: write error: %1").arg(lost));
        // A failure the command already reported keeps its own code. Only a success turns into a
        // write error.
        if (code == ExitCode::Done)
            code = ExitCode::Write;
    }
    return int(code);
}

ExitCode KelCli::dispatch(const QStringList& arguments)
{
    const auto fail = [](const CliError& error) {
        Console::error(error.message);
        return error.code;
    };
    // Index 0 is the program itself. value() gives an empty string when there is no index 1, so a
    // bare "kel" reaches the usage error below.
    const QString command = arguments.value(1);
    if (command.isEmpty())
        return fail(CliError::of(ExitCode::Usage,
                                 QStringLiteral("a command is required: info, generate, verify, "
                                                "render, learn, breed or match (kel --help)")));
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        Console::out(usage().toUtf8());
        return ExitCode::Done;
    }
    if (command == QLatin1String("--version") || command == QLatin1String("-v")) {
        // The version is joined to the text at compile time, so KEL_VERSION has to be a string
        // literal.
        Console::out("kel " KEL_VERSION "\n");
        return ExitCode::Done;
    }
    // Past this check the command is one of the known names, which the fall-through to render at
    // the end relies on.
    if (!commands().contains(command))
        return fail(CliError::of(
            ExitCode::Usage,
            QStringLiteral(
                "unknown command \"%1\": info, generate, verify, render, learn, breed or match")
                .arg(command)));

    QCommandLineParser parser;
    prepare(parser, command);
    QStringList rest = arguments.mid(2);
    // This has to come before parsing, because the parser would refuse an option that lacks its
    // value.
    if (command == QLatin1String("generate"))
        rest = GenerateCommand::withDefaults(rest);
    // QCommandLineParser skips the first element as the program name. For "kel info a.fxp" it gets
    // "kel info" and "a.fxp"; without the prepended element the file would be lost.
    rest.prepend(QStringLiteral("kel %1").arg(command));
    if (!parser.parse(rest))
        return fail(CliError::of(ExitCode::Usage, parser.errorText()));
    // Help is answered before the command's own checks, so it works without the required
    // arguments. An unknown option beside --help has already ended in a usage error above.
    if (parser.isSet(jsonKey("help"))) {
        Console::out(helpOf(parser, command).toUtf8());
        return ExitCode::Done;
    }
    // Generate, match and breed also get the full argument list, not just the parsed options.
    if (command == QLatin1String("generate")) {
        GenerateCommand generate(console);
        if (CliError e = generate.parse(parser, arguments); e.failed())
            return fail(e);
        return generate.run();
    }
    if (command == QLatin1String("match")) {
        MatchCommand match(console);
        if (CliError e = match.parse(parser, arguments); e.failed())
            return fail(e);
        return match.run();
    }
    if (command == QLatin1String("breed")) {
        BreedCommand breed(console);
        if (CliError e = breed.parse(parser, arguments); e.failed())
            return fail(e);
        return breed.run();
    }
    // Only info, verify, learn and render get here, as the branches above have returned. The job
    // count is applied before any of them can start work.
    if (CliError e = GenerateCommand::applyJobs(parser); e.failed())
        return fail(e);
    if (command == QLatin1String("info")) {
        InfoCommand info;
        if (CliError e = info.parse(parser); e.failed())
            return fail(e);
        return info.run();
    }
    if (command == QLatin1String("verify")) {
        VerifyCommand verify;
        if (CliError e = verify.parse(parser); e.failed())
            return fail(e);
        return verify.run();
    }
    if (command == QLatin1String("learn")) {
        LearnCommand learn(console);
        if (CliError e = learn.parse(parser); e.failed())
            return fail(e);
        return learn.run();
    }
    RenderCommand render;
    if (CliError e = render.parse(parser); e.failed())
        return fail(e);
    return render.run();
}
