/*
 * Draws programs, has a worker render and judge them, builds the files in memory, has them read
 * back and only then saves them. A Generation carries one such pass: prepare() fills it, listen()
 * and verify() run its worker under a BusyScope, and generateFile() or generateProgramFiles()
 * takes it to disk through GenerationRun and Steps. Breeding stops after listening and hands back
 * a report; keeping enters with a generation already filled. The order is prepare, listen, write,
 * verify, save, since each step uses what earlier ones left in the batch or the files.
 */
#include "generationcontroller.h"

#include "auditionwindow.h"
#include "breeder.h"
#include "busyscope.h"
#include "diversechoice.h"
#include "filenumbering.h"
#include "filesaver.h"
#include "filetypedialog.h"
#include "fxheader.h"
#include "generationrun.h"
#include "kelvsthost.h"
#include "message.h"
#include "parammanager.h"
#include "presetfile.h"
#include "workerthread.h"

#include <QBuffer>
#include <QFileInfo>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <algorithm>

namespace {

// NAME-001.EXT, NAME-002.EXT, ... for a chosen name, its preset suffix taken off: the program
// files, or the previews next to a preset.
QStringList numberedFileNames(const QString& chosenName, int count, const char* extension)
{
    const QString stem = FileNumbering::stem(chosenName);
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(FileNumbering::name(stem, std::uint64_t(i), FileNumbering::kPresetDigits,
                                         QLatin1String(extension)));
    return names;
}

QStringList programFileNames(const QString& chosenName, int count)
{
    return numberedFileNames(chosenName, count, "fxp");
}

QStringList previewFileNames(const QString& presetName, int count)
{
    return numberedFileNames(presetName, count, "wav");
}

// A failure of a step, as the box that tells it.
struct StepError
{
    QString title;
    QString text;
    QString informative;
};

} // namespace

// The window's side of each step: draws from the table's generator, the worker through the gate,
// the files through the window's writers and host, saves whole or not at all.
class GenerationController::Steps : public GenerationSteps
{
public:
    Steps(const FxHeaderStruct& fxHeader, const Recipe& table, KelRandom& generator,
          KelVstHost& vstHost)
        : header(fxHeader), recipe(table), random(generator), host(vstHost)
    {
    }

    QList<float> draw(const RunProgram& program) override
    {
        // A source stands in for the table: bred children and kept programs bring their own
        // values, and the table's generator is then not advanced here.
        return source ? source(program) : drawProgram(header, recipe, random);
    }

    bool render(const QList<const RunProgram*>& programs, QList<WorkerClient::Program>* renders,
                QString* reason) override
    {
        QList<QList<float>> values;
        QList<int> numbers;
        for (const RunProgram* program : programs) {
            values.append(program->values);
            numbers.append(program->number);
        }
        const ProgramGate::Outcome outcome = gate->render(values, numbers, renders, reason);
        details = gate->details();
        return outcome == ProgramGate::Outcome::Done;
    }

    bool write(RunFile& file, const QList<RunProgram>& batch, QString* reason) override
    {
        // Builds the file in memory and touches nothing on disk: verify() reads these bytes and
        // save() writes the same ones. A header with chunks needs the plug-in loaded in host,
        // which generateFile() and generateProgramFiles() see to before the run.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QList<QList<float>> values;
        for (int k : std::as_const(file.programs))
            values.append(batch.at(k).values);
        // file.programs holds indexes into the batch and must not be empty. A program file takes
        // only the first of them; a bank takes them all in list order.
        const QList<float>& first = values.constFirst();
        const int number = batch.at(file.programs.constFirst()).number;
        PresetWriteResult result;
        if (!header.chunk)
            result = bank ? writeBankValues(&buffer, header, values)
                          : writeProgramValues(&buffer, header, first, number);
        else
            result = bank ? writeBankChunkValues(&buffer, header, values, host)
                          : writeProgramChunkValues(&buffer, header, first, host, number);
        if (result == PresetWriteResult::InvalidChunk)
            return failed({QObject::tr("Generating Preset File"),
                           QObject::tr("The VST plugin did not return a valid preset chunk"),
                           file.path},
                          reason);
        if (result != PresetWriteResult::Ok)
            return failed({QObject::tr("Saving Preset File"),
                           QObject::tr("Could not write the file"), file.path},
                          reason);
        file.bytes = buffer.data();
        return true;
    }

    bool verify(const QList<RunFile*>& files, const QList<RunProgram>& batch, QString*) override
    {
        if (!gate)
            return true;
        for (RunFile* file : files) {
            if (cancelled())
                return false;
            QList<QList<float>> expected;
            for (int k : std::as_const(file->programs))
                expected.append(batch.at(k).values);
            bool verified = false;
            QString found;
            const ProgramGate::Outcome outcome =
                gate->verify(file->bytes, expected, &verified, &found);
            details = gate->details();
            // A worker that cannot read the file back is no finding about the file.
            file->verificationRan = outcome == ProgramGate::Outcome::Done;
            file->verified = verified;
            file->reason = found;
        }
        return !cancelled();
    }

    bool save(RunFile& file, QString* reason) override
    {
        // own is opened only without single: single was opened by generateFile() before the run,
        // and the bytes must go into that same saver.
        FileSaver own(file.path);
        FileSaver& target = single ? *single : own;
        if (!single && !own.open())
            return failed({QObject::tr("Saving Preset File"),
                           QObject::tr("Could not create the file"),
                           Message::fileReason(file.path, own.errorString())},
                          reason);
        *lastPath = QFileInfo(file.path).absolutePath();
        // Empty bytes count as a failure, so a file that write() did not fill cannot replace an
        // existing one.
        if (file.bytes.isEmpty() || !(target.write(file.bytes) && target.commit())) {
            const QString why = Message::fileReason(file.path, target.errorString());
            target.cancel();
            return failed(
                {QObject::tr("Saving Preset File"), QObject::tr("Could not write the file"), why},
                reason);
        }
        return true;
    }

    bool cancelled() const override { return worker && worker->isCancelled(); }

    const FxHeaderStruct& header;
    const Recipe& recipe;
    KelRandom& random;
    KelVstHost& host;
    ProgramGate* gate = nullptr; // null without the plug-in's library
    WorkerThread* worker = nullptr;
    QString* lastPath = nullptr;
    bool bank = false;
    FileSaver* single = nullptr; // the one named file, opened before the run
    ValueSource source;          // given values, in place of the table's draw
    StepError error;
    QString details;

private:
    bool failed(const StepError& what, QString* reason)
    {
        error = what;
        *reason = what.text;
        return false;
    }
};

// The programs of one generation, what was heard of them and the worker that heard them.
struct GenerationController::Generation
{
    QList<RunProgram> batch;
    AuditionReport report;
    // Members are destroyed from the last to the first: the run goes before the steps it was made
    // with, these before the gate and worker they point to, and the gate before its worker.
    // Another order would leave pointers to freed objects during destruction.
    std::unique_ptr<WorkerThread> worker;
    std::unique_ptr<ProgramGate> gate;
    std::unique_ptr<Steps> steps;
    std::unique_ptr<GenerationRun> run;
    bool listens = false;
    bool kept = false; // from the results window, which shows it already
};

GenerationController::GenerationController(const Members& windowMembers, QObject* parent)
    : QObject(parent), parts(windowMembers)
{
}

GenerationController::~GenerationController() = default;

void GenerationController::cancel()
{
    // activeWorker is set only while listen() or verify() waits for the worker, so a cancel at
    // another time does nothing.
    if (!activeWorker)
        return;
    activeWorker->cancel();
    parts.cancelButton->setEnabled(false);
}

void GenerationController::generate()
{
    FileTypeDialog& dialog = *parts.fileTypeDialog;
    dialog.preferProgramFilesFor(parts.knownProgramCount());
    dialog.setListeningPossible(!parts.header->fx_path.isEmpty());
    const int choice = dialog.exec();
    if (choice < 0)
        return;
    // A choice of 30 with the bank button gives a bank and number 30; with several files it gives
    // programFiles, and the count stays in choice while number is 1 and unused; a choice of 0
    // gives one program, number 1.
    const bool programFiles = choice != 0 && dialog.isProgramFiles();
    const bool bank = choice != 0 && !programFiles;
    const int number = bank ? choice : 1;

    // The program files' own question covers replacing them; the chosen name is not written.
    const QString fileName =
        bank ? parts.askSaveFileName(tr("Generate Preset Bank"), tr("Preset Bank (*.fxb)"),
                                     QStringLiteral("fxb"), true)
             : parts.askSaveFileName(tr("Generate Preset Program"), tr("Preset Program (*.fxp)"),
                                     QStringLiteral("fxp"), !programFiles);
    if (fileName.isEmpty())
        return;
    if (programFiles)
        generateProgramFiles(fileName, choice);
    else
        generateFile(fileName, bank, number);
}

void GenerationController::generateFile(const QString& fileName, bool bank, int number,
                                        Generation* drawn)
{
    QWidget* window = parts.window;
    // The named file changes only once everything is written; any stop before leaves it whole.
    FileSaver file(fileName);
    if (!file.open()) {
        Message::critical(window, tr("Saving Preset File"), tr("Could not create the file"),
                          Message::fileReason(fileName, file.errorString()));
        return;
    }
    *parts.lastPath = QFileInfo(fileName).absolutePath();

    if (parts.header->chunk && !parts.loadHeaderPlugin(tr("Generating Preset File")))
        return;

    // A bank holds only the programs the plug-in has: fewer than asked is not the bank asked
    // for, so separate program files are offered instead. Without a known count (a header from
    // a preset file) the bank is written as asked.
    const int programs = parts.knownProgramCount();
    // For example, 16 known programs and a bank of 20 ask the question; 20 or more, or a negative
    // count, go on. drawn is passed along, so programs already chosen are not drawn anew; without
    // one, generateProgramFiles() draws them.
    if (bank && programs >= 0 && programs < number) {
        const auto answer = Message::question(
            window, tr("Generating Preset File"),
            tr("The plug-in has %1 programs: a bank of %2 cannot hold them.\nWrite %2 separate "
               "program files instead?")
                .arg(programs)
                .arg(number),
            QMessageBox::Yes | QMessageBox::Cancel);
        file.cancel();
        if (answer == QMessageBox::Yes)
            generateProgramFiles(fileName, number, drawn);
        return;
    }

    // drawn is a generation filled before the call, whose programs are taken as they stand; else
    // own is filled here and lives until the return, by when the results window has a report of
    // its own.
    Generation own;
    Generation& generation = drawn ? *drawn : own;
    generation.report.presetPath = fileName;
    if (!drawn) {
        prepare(generation, bank ? number : 1, bank);
        if (!listen(generation)) {
            file.cancel();
            return;
        }
    }
    // A bank's programs are numbered from 0 in their names.
    for (int k = 0; k < generation.batch.size(); ++k)
        generation.batch[k].number = bank ? k : k + 1;
    GenerationRun& run = *generation.run;
    QList<RunFile> files(1);
    files[0].path = fileName;
    for (int k = 0; k < generation.batch.size(); ++k)
        files[0].programs.append(k);
    // Steps::write() reads this flag to pick the format, so it is set before run.write(). A
    // generation that comes back from a refused bank still has it true, which is why
    // generateProgramFiles() sets it again.
    generation.steps->bank = bank;
    if (run.write(files, generation.batch) != GenerationRun::Outcome::Done) {
        file.cancel();
        showStepError(generation);
        return;
    }
    // The bytes are checked before the saver commits them, so a file that does not read back can
    // still be given up with the old one in place.
    if (!verify(generation, files)) {
        file.cancel();
        return;
    }
    // A read-back that did not run says nothing against the file, so it is saved without a
    // question; the report tells that it was not checked.
    if (files[0].verificationRan && !files[0].verified) {
        switch (askAboutUnverified(generation.report.verification, bank)) {
        case QMessageBox::Yes:
            file.cancel();
            generateProgramFiles(fileName, int(generation.batch.size()), &generation);
            return;
        case QMessageBox::Save:
            generation.report.keptUnverified = true;
            break;
        default:
            file.cancel();
            return;
        }
    }
    // Steps::save() writes through this pointer instead of opening a saver of its own. It is
    // cleared straight after, since file ends with this function and a generation passed in lives
    // longer.
    generation.steps->single = &file;
    const GenerationRun::Outcome saved = run.save(files);
    generation.steps->single = nullptr;
    if (saved != GenerationRun::Outcome::Done) {
        showStepError(generation);
        return;
    }
    // Each preview is numbered as its program is in the file: a bank's from 0.
    const QString stem = FileNumbering::stem(fileName);
    // A bank of 10 gets previews from -000.wav to -009.wav and a single program gets -001.wav.
    // These are only paths: no sound is written here.
    for (const auto& program : generation.batch)
        generation.report.previewPaths.append(
            FileNumbering::name(stem, std::uint64_t(program.number), FileNumbering::kPresetDigits,
                                QStringLiteral("wav")));
    tellSaved(generation, tr("The preset file:\n") + fileName + tr("\nhas been created."));
    showResults(generation);
}

// Every file is drawn, listened to and read back before the first one is written. A failure
// stops there: the files already written stay, and the box names the one that failed.
void GenerationController::generateProgramFiles(const QString& chosenName, int count,
                                                Generation* drawn)
{
    QWidget* window = parts.window;
    const QStringList names = programFileNames(chosenName, count);
    const auto existing = std::count_if(
        names.cbegin(), names.cend(), [](const QString& name) { return QFileInfo::exists(name); });
    if (existing > 0) {
        const auto answer = Message::question(
            window, tr("Generating Preset File"),
            tr("%1 of the %2 program files already exist.\nReplace them?").arg(existing).arg(count),
            QMessageBox::Yes | QMessageBox::Cancel, names.first() + tr("\nto\n") + names.last());
        if (answer != QMessageBox::Yes)
            return;
    }
    if (parts.header->chunk && !parts.loadHeaderPlugin(tr("Generating Preset File")))
        return;

    Generation own;
    Generation& generation = drawn ? *drawn : own;
    generation.report.presetPath = names.first();
    if (!drawn) {
        prepare(generation, count, false);
        if (!listen(generation))
            return;
    }
    // A bank's programs, numbered from 0 there, are numbered as program files now.
    for (int i = 0; i < count; ++i) {
        generation.batch[i].number = i + 1;
        generation.report.programs[i].name = QFileInfo(names.at(i)).fileName();
        generation.report.programs[i].file = names.at(i);
    }

    GenerationRun& run = *generation.run;
    generation.steps->bank = false;
    QList<RunFile> files(count);
    for (int i = 0; i < count; ++i) {
        files[i].path = names.at(i);
        files[i].programs = {i};
    }
    if (run.write(files, generation.batch) != GenerationRun::Outcome::Done) {
        showStepError(generation);
        return;
    }
    if (!verify(generation, files))
        return;
    // A file whose read-back did not run counts as passed here; one checked file that came back
    // different is enough for the question, asked once for the whole set.
    const bool allVerified = std::all_of(files.cbegin(), files.cend(), [](const RunFile& f) {
        return !f.verificationRan || f.verified;
    });
    if (!allVerified) {
        if (askAboutUnverified(generation.report.verification, false) != QMessageBox::Save)
            return;
        generation.report.keptUnverified = true;
    }
    if (run.save(files) != GenerationRun::Outcome::Done) {
        showStepError(generation);
        return;
    }
    generation.report.previewPaths = previewFileNames(chosenName, count);
    tellSaved(generation, tr("The preset files:\n") + names.first() + tr("\nto\n") + names.last() +
                              tr("\nhave been created."));
    showResults(generation);
}

// Draws the programs and sets up the worker that listens to them and reads their files back.
// Without the plug-in's library neither can happen, and the report says why.
void GenerationController::prepare(Generation& generation, int count, bool bank,
                                   const ValueSource& source)
{
    AuditionReport& report = generation.report;
    report.programs.resize(count);
    generation.batch.resize(count);
    for (int k = 0; k < count; ++k) {
        // A bank's programs are numbered from 0 in their names, a program file's from 1.
        const int number = bank ? k : k + 1;
        // index counts from 1 whatever is written and tells a source which program to give; number
        // follows the kind of file. In a bank of 10 the last program has index 10, number 9 and
        // the name KEL 9.
        generation.batch[k].index = std::uint64_t(k + 1);
        generation.batch[k].number = number;
        report.programs[k].name = QStringLiteral("KEL %1").arg(number);
    }
    generation.steps = std::make_unique<Steps>(*parts.header, parts.params->recipe(),
                                               parts.params->generator(), *parts.host);
    generation.steps->lastPath = parts.lastPath;
    // run->draw() below gets its values through Steps::draw(), so the source has to be in place by
    // then.
    generation.steps->source = source;
    generation.run = std::make_unique<GenerationRun>(*generation.steps);
    generation.run->draw(generation.batch);
    // With no worker and no gate, listen() and verify() return true at once, and the programs are
    // written unheard and unchecked.
    if (parts.header->fx_path.isEmpty()) {
        report.notListened = tr("the header has no plug-in library to render them with");
        report.verification = tr("the header has no plug-in library to load it into");
        return;
    }
    generation.worker = std::make_unique<WorkerThread>();
    generation.gate = std::make_unique<ProgramGate>(
        *parts.header, parts.header->chunk ? parts.host : nullptr, *generation.worker);
    generation.steps->gate = generation.gate.get();
    generation.steps->worker = generation.worker.get();
    generation.listens = parts.fileTypeDialog->listens();
    if (!generation.listens)
        report.notListened = tr("listening was turned off");
    // The choice's seed comes from the table's generator, so a seeded window repeats it.
    if (parts.fileTypeDialog->makesDifferent()) {
        // Two draws make one 64-bit seed, the first as the upper half: 1 and then 2 give
        // 4294967298. Separate statements fix which draw comes first. The draws advance the
        // table's generator, so they happen only when the choice is on.
        RandomEngine& engine = parts.params->generator().engine();
        const std::uint64_t high = engine.next();
        const std::uint64_t seed = (high << 32) | engine.next();
        generation.run->setDiverse(DiverseChoice::kDefaultFactor, seed);
    }
}

// False when the user cancelled; a worker that fails leaves the programs as drawn.
bool GenerationController::listen(Generation& generation)
{
    if (!generation.gate || !generation.listens)
        return true;
    GenerationRun::Outcome outcome;
    {
        // The inner block ends the busy state before the outcome is handled, so the window answers
        // again by the time a caller shows a box.
        const BusyScope busy(parts.window, {parts.paramView, parts.generateButton},
                             parts.progressBar, parts.cancelButton, generation.worker.get());
        activeWorker = generation.worker.get();
        outcome = generation.run->listen(generation.batch);
        activeWorker = nullptr;
    }
    AuditionReport& report = generation.report;
    report.details = generation.steps->details;
    if (outcome == GenerationRun::Outcome::Cancelled)
        return false;
    // The worker failed: the reason goes to the report and generating carries on with unheard
    // programs, while breed() turns such a generation down.
    if (outcome == GenerationRun::Outcome::Failed) {
        report.listened = false;
        report.notListened = generation.run->reason();
        return true;
    }
    const GenerationRun::Totals& totals = generation.run->totals();
    // Entry k describes batch program k, and listening may have replaced its values, so they are
    // copied only now. Keep later writes from the entries alone, after this batch is gone.
    for (int k = 0; k < generation.batch.size(); ++k) {
        AuditionEntry& entry = report.programs[k];
        const RunProgram& program = generation.batch.at(k);
        entry.render = program.render;
        entry.render.index = k;
        entry.draws = program.draws();
        entry.judged = program.judged;
        entry.history = program.history;
        entry.values = program.values;
    }
    report.redrawn = int(totals.redrawn);
    report.stayedBad = int(totals.bad);
    report.duplicates = int(totals.duplicates);
    report.candidates = int(totals.candidates);
    report.rejected = int(totals.rejected);
    report.passedOver = int(totals.passedOver);
    report.allSame = generation.run->allSame() ? generation.run->allSameText() : QString();
    report.listened = true;
    return true;
}

bool GenerationController::verify(Generation& generation, QList<RunFile>& files)
{
    if (!generation.gate)
        return true;
    GenerationRun::Outcome outcome;
    {
        const BusyScope busy(parts.window, {parts.paramView, parts.generateButton},
                             parts.progressBar, parts.cancelButton, generation.worker.get());
        activeWorker = generation.worker.get();
        outcome = generation.run->verify(files, generation.batch);
        activeWorker = nullptr;
    }
    AuditionReport& report = generation.report;
    report.details = generation.steps->details;
    // A file that fails its read-back does not end here: that stands in the report, and the caller
    // asks about it. False makes the caller stop without saving.
    if (outcome != GenerationRun::Outcome::Done)
        return false;
    // One file: what its read-back found. Several: every file that failed, named.
    const bool several = files.size() > 1;
    QStringList failures;
    QString notRun;
    bool allRan = true;
    // Say file 1 passes, file 2 differs and file 3 could not be read back: verificationRan and
    // verified are both false, and the text names file 2 with its finding. Findings outrank the
    // reason for a missing check, which is used only when no file failed.
    for (const RunFile& file : std::as_const(files)) {
        allRan = allRan && file.verificationRan;
        if (!file.verificationRan && notRun.isEmpty())
            notRun = file.reason;
        if (file.verificationRan && !file.verified)
            failures << (several
                             ? QFileInfo(file.path).fileName() + QLatin1String(": ") + file.reason
                             : file.reason);
    }
    report.verificationRan = allRan;
    report.verified = allRan && failures.isEmpty();
    report.verification = !failures.isEmpty() ? failures.join(QLatin1String("; ")) : notRun;
    return true;
}

void GenerationController::showStepError(const Generation& generation)
{
    // Steps::failed() fills this in when write() or save() gives up, so this method is for use
    // only after one of them has failed.
    const StepError& error = generation.steps->error;
    Message::critical(parts.window, error.title, error.text, error.informative);
}

// Returns Yes for separate program files, Save for keeping the file and Cancel otherwise; Yes can
// come only for a bank. Escape or closing the box gives Cancel.
QMessageBox::StandardButton GenerationController::askAboutUnverified(const QString& found,
                                                                     bool bank)
{
    QMessageBox box(
        QMessageBox::Warning, tr("Generating Preset File"),
        bank ? tr("The bank does not load back as written: %1.\nWrite its programs "
                  "as separate program files instead, or keep the bank anyway?")
                   .arg(found)
             : tr("The file does not load back as written: %1.\nKeep it anyway?").arg(found),
        (bank ? QMessageBox::Yes : QMessageBox::NoButton) | QMessageBox::Save | QMessageBox::Cancel,
        parts.window);
    if (bank)
        box.button(QMessageBox::Yes)->setText(tr("Program files"));
    box.button(QMessageBox::Save)->setText(bank ? tr("Keep the bank") : tr("Keep it"));
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// created: "The preset file:\n…\nhas been created."; a success ends it with " Enjoy !".
void GenerationController::tellSaved(const Generation& generation, const QString& created)
{
    const AuditionReport& report = generation.report;
    // When the run set allSame, the warning takes the headline and the news of the saved file
    // moves to the smaller text with the summary.
    if (!report.allSame.isEmpty()) {
        Message::show(parts.window, QMessageBox::Warning, tr("Saving Preset File"),
                      report.allSame + QLatin1Char('.'), QMessageBox::Ok,
                      created + QLatin1Char('\n') + report.summary());
        return;
    }
    Message::show(parts.window, QMessageBox::Information, tr("Saving Preset File"),
                  created + tr(" Enjoy !"), QMessageBox::Ok, report.summary());
}

void GenerationController::showResults(const Generation& generation)
{
    if (!generation.report.listened || generation.kept)
        return;
    QPointer<AuditionWindow>& shown = *parts.auditionWindow;
    if (shown)
        shown->close();
    shown = new AuditionWindow(generation.report, parts.window);
    // The window's programs are values of this plug-in: another one loaded since cannot take
    // them.
    const FxHeaderStruct made = *parts.header;
    // made is a copy captured by value, because *parts.header may hold another plug-in by the time
    // a callback runs. The callbacks also hold this controller, which must outlive their use.
    const auto samePlugin = [this, made] { return stillCurrent(made, tr("Breeding")); };
    shown->setBreeding({[this, samePlugin](const QList<QList<float>>& parents, int count,
                                           double rate, double amount, AuditionReport* children) {
                            return samePlugin() && breed(parents, count, rate, amount, children);
                        },
                        [this, samePlugin](const QList<AuditionEntry>& programs) {
                            if (samePlugin())
                                keep(programs);
                        },
                        [this] { cancel(); }});
    shown->show();
}

// Makes count children and hears them, but writes no file: the report goes to *children only on
// success, and on false it is left as it was. parents is a copy because its values may be
// rewritten below.
bool GenerationController::breed(QList<QList<float>> parents, int count, double rate, double amount,
                                 AuditionReport* children)
{
    const QString title = tr("Breeding");
    // The results window is not among the widgets BusyScope is given to turn off, so a call can
    // arrive here while a worker runs.
    if (isBusy() || count <= 0)
        return false;
    if (parts.header->fx_path.isEmpty()) {
        Message::warning(parts.window, title,
                         tr("The header has no plug-in library to listen to the children with."));
        return false;
    }
    if (parts.header->chunk) {
        if (!parts.loadHeaderPlugin(title))
            return false;
        // The plug-in may round what it is given: a chunk parent is what it reads back.
        KelVstHost& host = *parts.host;
        for (QList<float>& parent : parents) {
            // The whole parent goes in before the first value is read back, so each reading is
            // taken with all of them set. The bounds stop at the shorter of the two; values past
            // the host's parameters stay as given.
            for (int i = 0; i < parent.size() && i < host.paramCount(); ++i)
                host.setValue(i, parent.at(i));
            for (int i = 0; i < parent.size() && i < host.paramCount(); ++i)
                parent[i] = host.value(i);
        }
    }
    RandomEngine& engine = parts.params->generator().engine();
    const std::uint64_t seed = std::uint64_t(engine.next()) << 32 ^ std::uint64_t(engine.next());
    // Created before the generation and so destroyed after it: the source below refers to breeder
    // for as long as the generation's steps exist.
    const Breeder breeder(parts.params->recipe(), parents, seed, rate, amount);
    if (const QString problem = breeder.problem(); !problem.isEmpty()) {
        Message::warning(parts.window, title, problem);
        return false;
    }

    Generation generation;
    prepare(generation, count, false, [&breeder](const RunProgram& program) {
        return breeder.child(program.index, program.redraw).values;
    });
    // Children are listened to whatever the main dialog says; the note that prepare() may have
    // left about listening being off is removed with it.
    generation.listens = true;
    generation.report.notListened.clear();
    if (!listen(generation))
        return false;
    if (!generation.report.listened) {
        Message::critical(parts.window, title, tr("The children could not be listened to."),
                          generation.report.notListened);
        return false;
    }
    // The values are in the entries already; this asks the breeder for each child again, with the
    // index and redraw the batch ended with, just to learn its parents. A second below 0 means one
    // parent: first 2 and second -1 give {2}, first 0 and second 3 give {0, 3}.
    for (int k = 0; k < generation.batch.size(); ++k) {
        const RunProgram& program = generation.batch.at(k);
        const Breeder::Child child = breeder.child(program.index, program.redraw);
        AuditionEntry& entry = generation.report.programs[k];
        entry.parents = {child.first};
        if (child.second >= 0)
            entry.parents.append(child.second);
    }
    generation.report.verification =
        tr("the children are not written yet; Keep… writes them and reads them back");
    *children = generation.report;
    return true;
}

void GenerationController::keep(const QList<AuditionEntry>& programs)
{
    if (isBusy() || programs.isEmpty())
        return;
    const int count = int(programs.size());
    // A dialog of its own, so fixing the count and hiding the listening boxes does not change the
    // one generate() uses.
    FileTypeDialog dialog(parts.window);
    dialog.setFixedCount(count);
    const int choice = dialog.exec();
    if (choice < 0)
        return;
    // For three programs kept, the choice is 3 for a bank or for separate files; for one program,
    // 0 is a plain file and 1 a bank or a numbered set of one.
    const bool programFiles = choice != 0 && dialog.isProgramFiles();
    const bool bank = choice != 0 && !programFiles;
    const QString fileName =
        bank ? parts.askSaveFileName(tr("Keep as a Preset Bank"), tr("Preset Bank (*.fxb)"),
                                     QStringLiteral("fxb"), true)
             : parts.askSaveFileName(tr("Keep as Preset Programs"), tr("Preset Program (*.fxp)"),
                                     QStringLiteral("fxp"), !programFiles);
    if (fileName.isEmpty())
        return;

    Generation generation;
    keptGeneration(programs, bank, &generation);
    if (programFiles)
        generateProgramFiles(fileName, count, &generation);
    else
        generateFile(fileName, bank, bank ? count : 1, &generation);
}

bool GenerationController::stillCurrent(const FxHeaderStruct& made, const QString& title) const
{
    // A program is a plain list of values, so id, parameter count, chunk use and library path all
    // have to match. The name is used in the warning alone and is not compared. The warning is
    // shown here, so callers just give up on false.
    const FxHeaderStruct& now = *parts.header;
    if (now.fx_id == made.fx_id && now.nb_param == made.nb_param && now.chunk == made.chunk &&
        now.fx_path == made.fx_path)
        return true;
    Message::warning(parts.window, title,
                     tr("These programs are of %1; another plug-in is loaded now. Load %1 "
                        "again to breed from them or keep them.")
                         .arg(made.name));
    return false;
}

std::function<void(const QList<AuditionEntry>&)> GenerationController::programFileKeeper()
{
    // Copied when the keeper is made, not when it is called, so a later change of header is
    // noticed.
    const FxHeaderStruct made = *parts.header;
    return [this, made](const QList<AuditionEntry>& programs) {
        if (stillCurrent(made, tr("Keeping programs")))
            keepProgramFiles(programs);
    };
}

void GenerationController::keepProgramFiles(const QList<AuditionEntry>& programs)
{
    if (isBusy() || programs.isEmpty())
        return;
    const int count = int(programs.size());
    // One program is one file of the chosen name; more are NAME-001.fxp, NAME-002.fxp, ...
    const QString fileName =
        parts.askSaveFileName(tr("Keep as Preset Programs"), tr("Preset Program (*.fxp)"),
                              QStringLiteral("fxp"), count == 1);
    if (fileName.isEmpty())
        return;
    Generation generation;
    keptGeneration(programs, false, &generation);
    if (count == 1)
        generateFile(fileName, false, 1, &generation);
    else
        generateProgramFiles(fileName, count, &generation);
}

// Fills a fresh generation from entries, ready to be passed as drawn. kept must be newly made,
// since the counts below are added to, and programs must outlive it, because its steps keep a
// source that refers to the list.
void GenerationController::keptGeneration(const QList<AuditionEntry>& programs, bool bank,
                                          Generation* kept)
{
    // Written as they were heard: the values given, the renders and verdicts kept.
    Generation& generation = *kept;
    const int count = int(programs.size());
    generation.kept = true;
    prepare(generation, count, bank, [&programs](const RunProgram& program) {
        // index starts at 1 and the list at 0, so index 1 gives programs.at(0).
        return programs.at(qsizetype(program.index - 1)).values;
    });
    AuditionReport& report = generation.report;
    report.notListened.clear();
    report.listened = true;
    for (int k = 0; k < count; ++k) {
        // The copy keeps the render, verdict, draws and values; only the file is cleared and the
        // name replaced by the one prepare() gave for the new kind of file.
        AuditionEntry entry = programs.at(k);
        entry.file.clear();
        entry.name = report.programs.at(k).name;
        report.programs[k] = entry;
        generation.batch[k].render = entry.render;
        generation.batch[k].judged = entry.judged;
        // The totals are counted anew for the programs kept alone: draws of 1, 3 and 2 add 2 to
        // redrawn, as the first was taken at once. Bad and duplicate count only where the program
        // was judged.
        report.redrawn += entry.draws > 1 ? 1 : 0;
        report.stayedBad += entry.judged && GenerationRun::isBad(entry.render) ? 1 : 0;
        report.duplicates += entry.judged && GenerationRun::isDuplicate(entry.render) ? 1 : 0;
    }
}
