/*
 * Reads a preset file, checks that it belongs to the opened plug-in, has every program rendered
 * and prints what was heard, as tab-separated lines or one JSON object. parse must succeed before
 * run, which takes the file, the library and the output choices from the fields parse fills. WAV
 * files are written before the listing is printed, so a failed or interrupted write ends the
 * command without a listing.
 */
#include "rendercommand.h"
#include "jsonkey.h"

#include "commandinput.h"
#include "console.h"
#include "filenumbering.h"
#include "hostsamplerate.h"
#include "interruptflag.h"
#include "pluginsession.h"
#include "plugintext.h"
#include "wavwriter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <csignal>

namespace {

// Stamped on each WAV file. It must be the rate the samples were rendered at, or the files would
// play at the wrong speed and pitch.
constexpr int kWavSampleRate = kHostSampleRate;

} // namespace

QString RenderCommand::summary()
{
    return QStringLiteral("Renders and judges every program of a preset file.");
}

void RenderCommand::addOptions(QCommandLineParser& parser)
{
    parser.addPositionalArgument(jsonKey("FILE"), jsonKey("The preset file."));
    parser.addOption({jsonKey("plugin"), jsonKey("The plug-in library."), jsonKey("LIB")});
    parser.addOption(
        {jsonKey("wav"), jsonKey("Write each program's render as a WAV file."), jsonKey("DIR")});
    parser.addOption({jsonKey("json"), jsonKey("Print the result as JSON.")});
}

// The fields are set only after both checks pass. An empty wavDir afterwards means that no WAV
// files are wanted.
CliError RenderCommand::parse(const QCommandLineParser& parser)
{
    if (parser.positionalArguments().size() != 1)
        return CliError::of(ExitCode::Usage, QStringLiteral("kel render takes exactly one file"));
    if (!parser.isSet(jsonKey("plugin")))
        return CliError::of(ExitCode::Usage, QStringLiteral("--plugin LIB is required"));
    path = parser.positionalArguments().constFirst();
    library = parser.value(jsonKey("plugin"));
    wavDir = parser.value(jsonKey("wav"));
    json = parser.isSet(jsonKey("json"));
    return CliError::none();
}

ExitCode RenderCommand::run()
{
    // Prints the message and hands back the error's own exit code, so each early return below is a
    // single statement.
    const auto fail = [](const CliError& error) {
        Console::error(error.message);
        return error.code;
    };
    QByteArray bytes;
    PresetContent content;
    if (CliError e = CommandInput::read(path, &bytes, &content); e.failed())
        return fail(e);
    PluginSession plugin;
    QString reason;
    if (!plugin.open(library, &reason))
        return fail(CliError::at(ExitCode::Plugin, library, reason));
    // Needs the facts that open has just filled, and comes before the render so that a preset of
    // another plug-in is not loaded into this one.
    if (CliError e = CommandInput::checkFor(path, content, plugin.facts()); e.failed())
        return fail(e);
    QList<WorkerClient::Program> programs;
    // The signals are asked for only when WAV files are wanted; the verdicts and levels come back
    // either way.
    if (!plugin.renderPreset(bytes, !wavDir.isEmpty(), &programs, &reason))
        return fail(CliError::at(ExitCode::Plugin, library, reason));
    if (!wavDir.isEmpty()) {
        if (!QDir().mkpath(wavDir))
            return fail(
                CliError::at(ExitCode::Write, wavDir, QStringLiteral("the folder cannot be made")));
        // A signal lets the WAV at hand be finished: none is left half-written.
        const InterruptFlag::Deferral finishing;
        // Only the last extension is dropped: "my.bank.fxb" gives the stem "my.bank".
        const QString stem = QFileInfo(path).completeBaseName();
        for (const WorkerClient::Program& program : programs) {
            // Checked between files, so a signal stops the loop before the next WAV is begun.
            // Files already written stay in the folder.
            if (const int signal = InterruptFlag::raised())
                return signal == SIGINT ? ExitCode::Interrupted : ExitCode::Terminated;
            // Program indexes count from 0 and file numbers from 1, so index 0 is written as
            // number 1.
            const QString wav = QDir(wavDir).filePath(
                FileNumbering::name(stem, std::uint64_t(program.index + 1),
                                    FileNumbering::kPresetDigits, QStringLiteral("wav")));
            // A program without a signal gets no file and is not an error. Its number is skipped,
            // so if index 1 is empty the files run 1, 3, and so on, and each number still points
            // to its program.
            if (!program.signal.isEmpty() &&
                !WavWriter::write(wav, program.signal, program.channels, kWavSampleRate, &reason))
                return fail(CliError::at(ExitCode::Write, wav, reason));
        }
    }
    QJsonArray list;
    QString out;
    QTextStream lines(&out);
    for (const WorkerClient::Program& program : programs) {
        // Names come from the preset file's content, not from the render. The plug-in may render
        // more programs than the file names, and those get an empty name.
        const QString name = program.index < content.programs.size()
                                 ? pluginText(content.programs.at(program.index).name.constData(),
                                              int(content.programs.at(program.index).name.size()))
                                 : QString();
        QJsonObject entry;
        entry[jsonKey("index")] = program.index;
        entry[jsonKey("name")] = name;
        entry[jsonKey("verdict")] = Verdict::name(program.verdict);
        entry[jsonKey("flags")] = QJsonArray::fromStringList(program.flags);
        entry[jsonKey("peak_dbfs")] = program.peakDbfs;
        entry[jsonKey("rms_dbfs")] = program.rmsDbfs;
        // The key is left out when nothing was measured, so a reader of the JSON must test for it.
        if (program.hasFeatures)
            entry[jsonKey("features")] = program.features.toJson();
        list.append(entry);
        // Six fields parted by tabs: index from 0, name, verdict, flags joined by commas, peak and
        // RMS. Levels are rounded to one decimal here, so -6.04 prints as "peak -6.0 dBFS", while
        // the JSON keeps the unrounded value.
        lines << program.index << '\t' << name << '\t' << Verdict::name(program.verdict) << '\t'
              << program.flags.join(QLatin1Char(',')) << '\t' << "peak "
              << QString::number(program.peakDbfs, 'f', 1) << " dBFS\trms "
              << QString::number(program.rmsDbfs, 'f', 1) << " dBFS\n";
    }
    lines.flush();
    if (json) {
        QJsonObject result;
        result[jsonKey("file")] = path;
        result[jsonKey("programs")] = list;
        Console::out(QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n');
    } else {
        Console::out(out.toUtf8());
    }
    // The verdicts do not affect the exit code: a preset whose programs crashed still ends with
    // Done once the results are printed.
    return ExitCode::Done;
}
