/*
 * Turns a plug-in library or a preset file into an FxHeaderStruct, and reads the parameter values
 * of a preset made for the current header's plug-in. Plug-ins are loaded into one host shared with
 * the caller, so each load replaces what was there. The values of a regular preset come from the
 * file itself; those of an opaque chunk have to be asked of the plug-in, so headerPluginReady
 * first finds it or asks the user for it. The last folder used is written back through lastPath, a
 * reference to the caller's string.
 */
#include "pluginimport.h"

#include "bigendian.h"
#include "fxheader.h"
#include "inputfile.h"
#include "kelvsthost.h"
#include "message.h"
#include "presetcontent.h"
#include "presetfile.h"
#include "presetlayout.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Up to the last field the reader takes: the first program's numParams of a bank.
constexpr qint64 kPresetPrefixSize =
    PresetLayout::kBankHeaderSize + PresetLayout::kCountOffset + PresetLayout::kFieldSize;
static_assert(kPresetPrefixSize == 184);

// The names of the first count programs of the loaded plug-in, as it gives them.
QStringList pluginProgramNames(KelVstHost& host, int count)
{
    QStringList names;
    std::vector<char> buffer(kNameBufferSize);
    for (int program = 0; program < count; ++program) {
        // Cleared for each program, so that a plug-in that writes nothing does not repeat the name
        // before.
        std::fill(buffer.begin(), buffer.end(), '\0');
        host.getProgramNameIndexed(program, buffer.data());
        // The last byte stays zero, whatever the plug-in wrote.
        names.append(pluginText(buffer.data(), int(buffer.size()) - 1));
    }
    return names;
}

// The value of each of the first count parameters of the loaded plug-in, after making program its
// current one (a negative program leaves the current one).
QList<float> pluginValues(KelVstHost& host, int program, int count)
{
    // A program past the plug-in's last is ignored too, and the values are then those of its
    // current program.
    if (program >= 0 && program < host.getNumberPrograms())
        host.setProgram(program);
    // Never past the plug-in's own count: a preset of another build may name more.
    count = std::min(count, host.getNumberParams());
    // The list may be shorter than asked: 20 rows against a plug-in of 16 parameters give 16
    // values, and a negative count gives none.
    QList<float> values(std::max(0, count));
    for (int i = 0; i < count; ++i)
        values[i] = host.getParameter(i);
    return values;
}

} // namespace

PluginImport::PluginImport(QWidget* parentWindow, KelVstHost& vstHost, const FxHeader& fxHeader,
                           QString& folder)
    : window(parentWindow), host(vstHost), header(fxHeader), lastPath(folder)
{
}

// The earlier plug-in is closed before the attempt and is not brought back, so a failed load
// leaves the host closed. An empty path, as a cancelled file dialog gives, answers false without a
// box and leaves the loaded plug-in alone.
bool PluginImport::load(const QString& path)
{
    if (path.isEmpty())
        return false;
    lastPath = QFileInfo(path).absolutePath();
    host.Close();
    if (beforeLoad)
        beforeLoad();
    const int answer = host.Load(path);
    if (answer == KelVstHost::LoadOk)
        return true;
    // Taken before the host is closed, so the text does not depend on what Close leaves of it.
    const QString why = Message::fileReason(path, host.errorString());
    host.Close();
    QString reason;
    switch (answer) {
    case KelVstHost::LoadNoEntryPoint:
        reason = tr("VST Plugin main entry not found");
        break;
    case KelVstHost::LoadNoInstance:
        reason = tr("failed to create effect instance");
        break;
    case KelVstHost::LoadBadMagic:
        reason = tr("it's not a valid VST plugin");
        break;
    default:
        reason = tr("failed to load VST Plugin library") + "\n" + path;
        break;
    }
    Message::critical(window, tr("Loading plugin VST"), tr("Error: ") + reason, why);
    return false;
}

bool PluginImport::matchesHeader() const
{
    const int id = host.getFxId();
    if (id == 0)
        return false;
    char text[5];
    import_long_char(id, text);
    return std::strcmp(text, header.fx_id.toLatin1().constData()) == 0;
}

// Stricter than matchesHeader: version and library file must agree too, so headerPluginReady loads
// the header's library anew in place of another build with the same identifier.
bool PluginImport::loadedIsHeader() const
{
    if (!host.isVstLoaded() || !matchesHeader() || host.getFxVersion() != header.fx_version)
        return false;
    const QString loaded = host.libraryPath();
    if (loaded == header.fx_path)
        return true;
    // The same file reached by another path (a link, a relative name) is the same plug-in.
    const QString canonical = QFileInfo(loaded).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, and two empty results would
    // otherwise count as the same file.
    return !canonical.isEmpty() && canonical == QFileInfo(header.fx_path).canonicalFilePath();
}

// A plug-in already loaded is accepted on its identifier alone, whatever its version or path. One
// chosen here with another identifier is still in the host after the false answer.
bool PluginImport::askForHeaderPlugin(const QString& title)
{
    if (matchesHeader())
        return true;
    Message::warning(window, title,
                     tr("Please load the VST file (.dll) corresponding to the specified choice"));
    const QString pluginPath = QFileDialog::getOpenFileName(
        window, tr("Load a Plugin VST"), header.fx_path, tr("VST Plugin (*.dll *.so)"));
    if (!load(pluginPath))
        return false;
    if (!matchesHeader()) {
        Message::critical(window, title,
                          tr("the VST file (.dll) don't have the same ID has the "
                             "specified choice\nPlease try again."));
        return false;
    }
    return true;
}

bool PluginImport::headerPluginReady(const QString& title)
{
    if (loadedIsHeader())
        return true;
    // The library the header was learned from needs no question while it is the same plug-in.
    if (!header.fx_path.isEmpty() && QFileInfo::exists(header.fx_path)) {
        // A library that is there but will not load ends the attempt, load having shown its box;
        // one that loads with another identifier goes on to the question below.
        if (!load(header.fx_path))
            return false;
        if (matchesHeader())
            return true;
    }
    return askForHeaderPlugin(title);
}

// After success the plug-in stays loaded in the host; a refused parameter count closes it again.
std::unique_ptr<FxHeaderStruct> PluginImport::fromPlugin(const QString& fileName,
                                                         const Progress& progress)
{
    if (!load(fileName))
        return nullptr;
    if (!isParamCountAcceptable(host.getNumberParams())) {
        host.Close();
        Message::critical(window, tr("Loading plugin VST"),
                          tr("Error: ") + tr("it's not a valid VST plugin"), fileName);
        return nullptr;
    }
    auto record = std::make_unique<FxHeaderStruct>();
    // Every plug-in keeps its path: its table, and later its sound, need the library again.
    record->fx_path = fileName;
    record->nb_program = host.getNumberPrograms();
    record->nb_param = host.getNumberParams();
    record->table = host.readParameters(progress(record->nb_param));
    char id[5];
    import_long_char(host.getFxId(), id);
    record->fx_id = QString::fromLatin1(id);
    record->fx_version = host.getFxVersion();
    const std::unique_ptr<char[]> name = host.getName();
    if (name)
        record->name = pluginText(name.get(), kEffectNameLength);
    record->chunk = host.useChunk();
    return record;
}

std::unique_ptr<FxHeaderStruct> PluginImport::fromPreset(const QString& fileName)
{
    if (fileName.isEmpty())
        return nullptr;
    QFile file;
    QString reason;
    if (!InputFile::open(fileName, &file, &reason)) {
        Message::critical(window, tr("Opening Preset File"), tr("Could not read the file"),
                          Message::fileReason(fileName, reason));
        return nullptr;
    }
    lastPath = QFileInfo(fileName).absolutePath();
    // The start of the file is enough for the identifier, version and parameter count, so a large
    // bank is not read whole.
    const QByteArray prefix = file.read(kPresetPrefixSize);
    // A failed read is not an empty file: say so instead of calling it no preset.
    if (file.error() != QFileDevice::NoError) {
        Message::critical(window, tr("Opening Preset File"), tr("Could not read the file"),
                          Message::fileReason(fileName, file.errorString()));
        return nullptr;
    }
    file.close();
    const PresetInfo info = parsePreset(prefix);
    switch (info.status) {
    case PresetInfo::Status::Ok:
        break;
    case PresetInfo::Status::NotPreset:
        Message::critical(window, tr("Opening Preset File"),
                          tr("This is not a valid Vst preset file"));
        return nullptr;
    case PresetInfo::Status::OpaqueChunk:
        Message::critical(
            window, tr("Loading Preset File"),
            tr("Opaque Chunk method : please import informations from the VST file (.dll)"));
        return nullptr;
    case PresetInfo::Status::Invalid:
        Message::critical(window, tr("Loading Preset File"),
                          tr("This is not a valid Vst preset file"));
        return nullptr;
    }

    bool ok = false;
    const QString name = QInputDialog::getText(window, tr("Name of the Vst"),
                                               tr("Please enter the name of your Vst:"),
                                               QLineEdit::Normal, tr("My Vst"), &ok);
    auto record = std::make_unique<FxHeaderStruct>();
    // Cancelling the question does not cancel the import: the record is still made, under the
    // replacement name.
    record->name = (ok && !name.isEmpty()) ? name : QStringLiteral("Invalid name");
    record->fx_id = info.fxId;
    record->fx_version = info.fxVersion;
    record->nb_param = info.numParams;
    return record;
}

// values is assigned just before a true answer, so the caller's list is untouched on failure or
// when the user cancels. rows limits only what is read from a chunk; a regular preset gives as
// many values as its program holds.
bool PluginImport::presetValues(const QString& fileName, const QString& title, int rows,
                                QList<float>* values)
{
    QByteArray bytes;
    QString reason;
    if (!InputFile::read(fileName, InputFile::kMaxPresetBytes, &bytes, &reason)) {
        Message::critical(window, title, tr("Could not read the file"),
                          Message::fileReason(fileName, reason));
        return false;
    }
    lastPath = QFileInfo(fileName).absolutePath();
    const PresetContent content = PresetContent::parse(bytes);
    if (content.status != PresetContent::Status::Ok) {
        Message::critical(window, title, tr("This is not a valid Vst preset file"), fileName);
        return false;
    }
    // The identifier's text ends at its first zero byte, or at the full length when it has none.
    const QString presetId = QString::fromLatin1(
        content.fxId.constData(), qstrnlen(content.fxId.constData(), content.fxId.size()));
    if (presetId != header.fx_id) {
        Message::critical(
            window, title, tr("This preset is not one of the current plug-in"),
            tr("It was made for the plug-in %1, the table is for %2.").arg(presetId, header.fx_id));
        return false;
    }

    // Answers the index of the chosen program, or -1 when the user cancels. A single name, or
    // none, gives 0 without a question.
    const auto chooseProgram = [this, &title](const QStringList& names) {
        if (names.size() <= 1)
            return 0;
        QStringList items;
        // The leading number makes each item different, so indexOf finds the right program even
        // when names repeat: two called "Init" become "1: Init" and "2: Init".
        for (int i = 0; i < names.size(); ++i)
            items.append(QStringLiteral("%1: %2").arg(i + 1).arg(names[i]));
        bool ok = false;
        const QString item =
            QInputDialog::getItem(window, title, tr("Program of the bank:"), items, 0, false, &ok);
        return ok ? int(items.indexOf(item)) : -1;
    };
    if (!content.isChunk()) {
        QStringList names;
        for (const PresetContent::Program& program : content.programs)
            names.append(pluginText(program.name.constData(), int(program.name.size())));
        const int program = chooseProgram(names);
        if (program < 0)
            return false;
        *values = content.programs[program].values;
        return true;
    }
    if (!headerPluginReady(title))
        return false;
    const bool bank = content.kind == PresetContent::Kind::BankChunk;
    // The chunk goes in before names or values are asked for, because both are then read back from
    // the plug-in. The last argument is true for a single program and false for a bank.
    host.setChunk(content.chunk.constData(), int(content.chunk.size()), !bank);
    // A single program keeps -1, which makes pluginValues read the current program without
    // switching.
    int program = -1;
    if (bank) {
        // Only the programs the plug-in has can be named or chosen.
        const int count = std::min(content.numPrograms, host.getNumberPrograms());
        program = chooseProgram(pluginProgramNames(host, count));
        if (program < 0)
            return false;
    }
    *values = pluginValues(host, program, rows);
    return true;
}
