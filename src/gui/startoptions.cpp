/*
 * Turns an argument list into a StartOptions value and neither prints nor exits: the texts are
 * left in the result for the caller. The first case that applies decides: a parse error, then
 * help, then version, then the checks on the list file, so --help beside two files still gives the
 * help. With no case met, the default action Run stands, with listFile empty or naming the one
 * file.
 */
#include "startoptions.h"

#include "kelconfig.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

const char* const kProgram = "olvanteramiskorpelun";
const char* const kVersion = KEL_VERSION;

QString usageLine()
{
    return QStringLiteral("Usage: %1 [options] [file.kel]\n").arg(QLatin1String(kProgram));
}

} // namespace

StartOptions parseStartOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "StartOptions", "Writes VST 2 preset files (.fxp, .fxb) of random parameter values."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QCoreApplication::translate("StartOptions", "Show this help."));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QCoreApplication::translate("StartOptions", "Show the program's version."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(
        QStringLiteral("file.kel"),
        QCoreApplication::translate("StartOptions", "A list of plug-ins to open at start-up."),
        QStringLiteral("[file.kel]"));

    StartOptions options;
    const auto usage = [&options](const QString& reason) {
        options.action = StartOptions::Action::Usage;
        options.text = QLatin1String(kProgram) + QStringLiteral(": ") + reason + QLatin1Char('\n') +
                       usageLine();
        return options;
    };
    // parse() only reports, where process() would print and end the program by itself.
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    if (parser.isSet(help)) {
        // Without an application object Qt cannot name the program in its own usage line.
        const QString qtHelp = parser.helpText();
        options.action = StartOptions::Action::Help;
        // Qt's own first line is cut up to and including its line feed, and usageLine() takes its
        // place. Without a line feed indexOf() gives -1, so mid(0) keeps the whole text.
        options.text = usageLine() + qtHelp.mid(qtHelp.indexOf(QLatin1Char('\n')) + 1);
        return options;
    }
    if (parser.isSet(version)) {
        options.action = StartOptions::Action::Version;
        options.text =
            QStringLiteral("%1 %2\n").arg(QLatin1String(kProgram), QLatin1String(kVersion));
        return options;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return usage(
            QCoreApplication::translate("StartOptions", "only one list file can be opened."));
    // An argument of "" counts as present. Let through, it could not be told from no file at all,
    // as an empty listFile means none.
    if (!files.isEmpty() && files.first().isEmpty())
        return usage(QCoreApplication::translate("StartOptions", "the list file name is empty."));
    if (!files.isEmpty())
        options.listFile = files.first();
    return options;
}
