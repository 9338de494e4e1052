/*
 * Runs the VST list commands of a real MainDialog (open, save, new, close, quit, and Return on an
 * entry) and checks the list, the summary, the table and the files written. A test usually imports
 * a fake plug-in first, which leaves an unsaved entry that the next command must ask about.
 * Answers are queued in a DialogHelper before the command runs, because the command blocks in its
 * dialogs; KEL_VERIFY_DIALOGS comes next, and the recorded dialogs are examined after it. The save
 * questions share one outcome value, which selects the answers, the target path and the error
 * expected, so the helpers of one test must be given the same one.
 */
#include "dialoghelper.h"
#include "fakes/fakeplugin.h"
#include "filesizelimit.h"
#include "fxheader.h"
#include "kellistfile.h"
#include "kelxml.h"
#include "maindialog.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace {

// The sole name filter of both the open and the save dialog; verifyFileDialog() compares the whole
// list of filters with it.
const QString kFilter = QStringLiteral("Olvanteramiskorpelun file (*.kel)");
// What the summary label shows while no entry is current. The field names stay and the numbers
// fall back to 0, so a cleared header can be told by exact comparison.
const QString kEmptySummary = QStringLiteral(
    "Vst name: \nVst ID: \nVst Version: 0\nnumber of parameters: 0\npreset type: parameters");

// The lookups below start from the dock's content, so the first label and the first button found
// are those of this pane and not of the rest of the window. Another label or button placed ahead
// of them would change what the tests read.
QWidget* dockPane(MainDialog& window)
{
    return window.findChild<QDockWidget*>()->widget();
}

QString summary(MainDialog& window)
{
    return dockPane(window)->findChild<QLabel*>()->text();
}

// isEnabled() is also false when a parent widget is disabled, so this tells whether the button can
// really be pressed.
bool canGenerate(MainDialog& window)
{
    return dockPane(window)->findChild<QPushButton*>()->isEnabled();
}

int tableRows(MainDialog& window)
{
    return window.findChild<QTableView*>()->model()->rowCount();
}

// Null if the list view holds anything but a KelXml, such as a proxy around it.
KelXml* listOf(MainDialog& window)
{
    return qobject_cast<KelXml*>(window.findChild<QListView*>()->model());
}

// One line per record, every field, so that a comparison shows what differs.
QStringList describe(const QList<FxHeaderStruct*>& records)
{
    QStringList lines;
    for (const FxHeaderStruct* r : records)
        lines.append(QStringLiteral("%1|%2|%3|%4|%5|%6")
                         .arg(r->name, r->fx_id)
                         .arg(r->fx_version)
                         .arg(r->nb_param)
                         .arg(r->chunk)
                         .arg(r->fx_path));
    return lines;
}

QAction* listAction(MainDialog& window, const QString& text)
{
    return menuAction(window, QStringLiteral("&VST List"), text);
}

// Calls the slot by name, past the menu and its file dialog, so no answer has to be queued for it.
// The name is looked up at run time: after a rename this still compiles, and the tests fail on an
// empty list.
void import(MainDialog& window, const char* variant)
{
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, fakePath(variant)));
}

// The window lives in the calling thread, so the slot runs directly and this returns only after
// its dialogs are finished. That is why answers have to be queued first.
void run(MainDialog& window, const char* slot)
{
    QMetaObject::invokeMethod(&window, slot);
}

// A failing QCOMPARE returns from this helper only. The calling test goes on, but is still
// reported as failed.
void verifyFileDialog(const DialogRecord& record, const QString& title, bool save,
                      const QString& directory)
{
    QCOMPARE(record.kind, QStringLiteral("file"));
    QCOMPARE(record.title, title);
    QCOMPARE(record.saveDialog, save);
    QCOMPARE(record.nameFilters, QStringList{kFilter});
    QCOMPARE(record.directory, directory);
}

// How the save dialog inside a save prompt is answered.
enum class SaveOutcome
{
    Cancelled,  // the save dialog is cancelled
    NotCreated, // a path whose parent is a regular file
    DiskFull,   // the write fails part-way
    Saved
};

// Queues the answers for a save prompt answered `button`, then for its save dialog as `outcome`
// says, and the OK of the error box a failed save shows.
void answerSavePrompt(DialogHelper& helper, QMessageBox::StandardButton button, SaveOutcome outcome,
                      const QString& target)
{
    helper.push(DialogAnswer::button(button));
    // With Discard or Cancel no save dialog follows, so the outcome is not used. The data rows
    // give Saved there, for which no error box is expected and no size limit is set.
    if (button != QMessageBox::Save)
        return;
    // Cancelling the save dialog shows no error box, so no OK is queued after it.
    if (outcome == SaveOutcome::Cancelled) {
        helper.push(DialogAnswer::cancel());
        return;
    }
    helper.push(DialogAnswer::file(target));
    if (outcome != SaveOutcome::Saved)
        helper.push(DialogAnswer::button(QMessageBox::Ok));
}

// For NotCreated the path runs through "plain", which the test must already have written as a
// regular file. Without it the system would report a missing directory rather than "Not a
// directory".
QString targetFor(const QTemporaryDir& dir, SaveOutcome outcome)
{
    return outcome == SaveOutcome::NotCreated ? dir.filePath("plain/list.kel")
                                              : dir.filePath("list.kel");
}

// The error box a failed save shows, checked against the outcome.
void verifySaveError(const QList<DialogRecord>& records, SaveOutcome outcome, const QString& target)
{
    // The error box must be the last dialog recorded. Cancelled and Saved show none, so nothing is
    // checked for them. The second line of the details is the system's own text for the failure,
    // so these comparisons expect English messages.
    if (outcome == SaveOutcome::NotCreated) {
        verifyBox(records.last(), "critical", "Saving Vst List",
                  "Could not opening the file: " + target);
        QCOMPARE(records.last().informativeText, target + "\nNot a directory");
    } else if (outcome == SaveOutcome::DiskFull) {
        verifyBox(records.last(), "critical", "Saving Vst List",
                  "Could not write the file: " + target);
        QCOMPARE(records.last().informativeText, target + "\nFile too large");
    }
}

// What becomes of a list file between the open dialog's answer and the read: the dialog takes
// only a file that exists, so an unreadable one is one that another program took away meanwhile.
enum class ChosenFile
{
    Kept,
    Removed,
    Directory
};

DialogAnswer chooseFile(const QString& path, ChosenFile after)
{
    // Both values are captured by copy, because the answer is carried out long after chooseFile()
    // has returned.
    return DialogAnswer::custom([path, after](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(files);
        // This is the object name of the line edit in Qt's own file dialog; a native dialog has no
        // such child.
        files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        // The dialog checks the name while the file still exists. The file is changed straight
        // after, before control returns to the command that reads it.
        dialog->accept();
        if (after != ChosenFile::Kept)
            QVERIFY(QFile::remove(path));
        // The directory takes the path of the file just removed, so the chosen name exists but
        // cannot be read as a list.
        if (after == ChosenFile::Directory)
            QVERIFY(QDir().mkdir(path));
    });
}

// A minimal valid list with one entry of 4 parameters, which differs from both fakes in name and
// ID, so the tests can tell an opened list from an imported one.
const QByteArray kListed("<kel_vst_list>\n <vst name=\"Listed\" fx_id=\"LIST\" fx_version=\"2\" "
                         "nb_param=\"4\" chunk=\"0\" fx_path=\"\"/>\n</kel_vst_list>\n");
// kListed as describe() prints it: name, ID, version 2, 4 parameters, then the chunk flag, where
// false appears as 0.
const QStringList kListedRecords{"Listed|LIST|2|4|0|"};

} // namespace

// Lets these types be used as columns of test data. The macro has to stand outside any namespace,
// even for types declared inside one.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)
Q_DECLARE_METATYPE(SaveOutcome)
Q_DECLARE_METATYPE(ChosenFile)

class TestListCommands : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots as tests and takes a slot ending in _data as the table of rows for
    // the test of the same name.
    void saveThenOpen();
    void openClearsCurrentHeader();
    void openRefused_data();
    void openRefused();
    void openQuestion_data();
    void openQuestion();
    void emptyListAsksNothing_data();
    void emptyListAsksNothing();
    void newListAsksNothingWhenSaved_data();
    void newListAsksNothingWhenSaved();
    void newListQuestion_data();
    void newListQuestion();
    void closePromptSaves_data();
    void closePromptSaves();
    void titleAndOwnSave();
    void quitAsksAsClosing();
    void enterMakesEntryCurrent();
};

void TestListCommands::saveThenOpen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fakeDir = QStringLiteral(KEL_FAKE_DIR);
    const QString file = dir.filePath("list.kel");

    MainDialog first;
    import(first, "chunk");
    auto* escaped = new FxHeaderStruct;
    // These values need care in XML: quotes, ampersands and angle brackets must be escaped, and a
    // plain tab in an attribute would be read back as a space. The negative version and the
    // accented path must survive the round trip too.
    escaped->name = "Amp & \"Cab\" <1>\tB";
    escaped->fx_id = "A&<\"";
    escaped->fx_version = -3;
    escaped->nb_param = 12;
    escaped->chunk = true;
    escaped->fx_path = "/plug ins/é & co.so";
    listOf(first)->addVst(escaped);
    // Kept as text, so the second window is compared with what the first held at the time of
    // saving.
    const QStringList saved = describe(listOf(first)->headers());
    QCOMPARE(saved.size(), 2);

    // The import moved the start directory to the plug-in's; saving elsewhere does not move it.
    DialogHelper helper({DialogAnswer::file(file), DialogAnswer::cancel()});
    run(first, "SaveVstList");
    QVERIFY(listOf(first)->dataSaved());
    // This save is cancelled. It must leave the list marked as saved, since the list has not
    // changed since the first one.
    run(first, "SaveVstList");
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().size(), 2);
    verifyFileDialog(helper.records().at(0), "Save Vst List", true, fakeDir);
    verifyFileDialog(helper.records().at(1), "Save Vst List", true, fakeDir);
    QVERIFY(listOf(first)->dataSaved());

    // Opening replaces the entry the second window already has.
    MainDialog second;
    import(second, "regular");
    QVERIFY(!listOf(second)->dataSaved());
    // The first open uses Discard and the file. The cancel is left for the second open, which goes
    // straight to its file dialog.
    helper.push(DialogAnswer::button(QMessageBox::Discard));
    helper.push(DialogAnswer::file(file));
    helper.push(DialogAnswer::cancel());
    run(second, "OpenVstList");
    QCOMPARE(describe(listOf(second)->headers()), saved);
    QVERIFY(listOf(second)->dataSaved());
    // A cancelled open changes nothing and starts where the last did; the list it read is saved,
    // so nothing is asked.
    run(second, "OpenVstList");
    KEL_VERIFY_DIALOGS(helper);
    // Two save dialogs, then the question and the open dialog of the first open, then the open
    // dialog of the second: 2 + 2 + 1. The indices below follow that order.
    QCOMPARE(helper.records().size(), 5);
    QCOMPARE(helper.records().at(2).kind, QStringLiteral("question"));
    verifyFileDialog(helper.records().at(3), "Open Vst List", false, fakeDir);
    verifyFileDialog(helper.records().at(4), "Open Vst List", false, fakeDir);
    QCOMPARE(describe(listOf(second)->headers()), saved);
    QVERIFY(listOf(second)->dataSaved());
}

void TestListCommands::openClearsCurrentHeader()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("open.kel");
    QVERIFY(writeBytes(file, kListed));
    // Held for the whole test, so that the fake's opened and closed flags can still be read after
    // the window has let go of the plug-in.
    FakeHandle fake(qPrintable(fakePath("chunk")));
    QVERIFY(fake.isReady());

    MainDialog window;
    import(window, "chunk");
    // Makes sure that there is a current header and an open plug-in to clear; otherwise the checks
    // at the end would prove nothing.
    QVERIFY(canGenerate(window));
    QVERIFY(fake.state().opened && !fake.state().closed);

    DialogHelper helper({DialogAnswer::button(QMessageBox::Discard), DialogAnswer::file(file)});
    run(window, "OpenVstList");
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().size(), 2);
    QCOMPARE(describe(listOf(window)->headers()), kListedRecords);
    QVERIFY(listOf(window)->dataSaved());
    // No header is current any more and the plug-in is closed.
    QCOMPARE(summary(window), kEmptySummary);
    QVERIFY(!canGenerate(window));
    QCOMPARE(tableRows(window), 0);
    QVERIFY(fake.state().closed);
}

void TestListCommands::openRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ChosenFile>("after");
    QTest::addColumn<QString>("text");   // the critical box's text, %1 for the path
    QTest::addColumn<QString>("reason"); // empty: what the system says about the file

    const QString unreadable = QStringLiteral("Could not opening the file: %1");
    const QString invalid = QStringLiteral("The file: %1 is not a valid kel file");
    // The reason is left empty because the text belongs to the system; the test gets it by failing
    // to open the same path itself.
    QTest::newRow("removed") << kListed << ChosenFile::Removed << unreadable << "";
    QTest::newRow("now a directory")
        << kListed << ChosenFile::Directory << unreadable << "not a regular file (it is a folder)";
    // The length is given because the bytes contain zeros, at which a plain string would end. The
    // first character is not a tag, hence column 1.
    QTest::newRow("not XML") << QByteArray("CcnK\0\0\0\x10", 8) << ChosenFile::Kept << invalid
                             << "Line 1, column 1: Start tag expected.";
    // The root tag takes 14 characters and "<vst" another 4, so the text breaks off at column 18.
    QTest::newRow("cut short") << QByteArray("<kel_vst_list><vst") << ChosenFile::Kept << invalid
                               << "Line 1, column 18: Premature end of document.";
    // Well-formed XML that parses without error, so it is the name of the root that gets it
    // refused.
    QTest::newRow("foreign root") << QByteArray("<other_list><vst name=\"X\"/></other_list>\n")
                                  << ChosenFile::Kept << invalid
                                  << "The root element is <other_list>, not <kel_vst_list>.";
}

// A list that cannot be read says why and leaves the list, the header and the table as they were,
// even after the user discarded the unsaved list to open it.
void TestListCommands::openRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ChosenFile, after);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("chosen.kel");
    QVERIFY(writeBytes(file, bytes));
    FakeHandle fake(qPrintable(fakePath("chunk")));
    QVERIFY(fake.isReady());

    MainDialog window;
    import(window, "chunk");
    const QString current = summary(window);
    const QStringList before = describe(listOf(window)->headers());
    // The chunk fake has 8 parameters; the same count is expected after the refusal.
    QCOMPARE(tableRows(window), 8);

    DialogHelper helper({DialogAnswer::button(QMessageBox::Discard), chooseFile(file, after),
                         DialogAnswer::button(QMessageBox::Ok)});
    run(window, "OpenVstList");
    KEL_VERIFY_DIALOGS(helper);
    // Only the removed file comes here. It is gone only once the command has run, so the expected
    // text cannot be fetched earlier.
    if (reason.isEmpty()) {
        QFile probe(file);
        QVERIFY(!probe.open(QIODevice::ReadOnly));
        reason = probe.errorString();
    }

    QCOMPARE(helper.records().size(), 3);
    verifyBox(helper.records().last(), "critical", "Opening Vst List", text.arg(file));
    QCOMPARE(helper.records().last().informativeText, file + "\n" + reason);
    QCOMPARE(describe(listOf(window)->headers()), before);
    // Discard is permission to replace the list, not a save: as the open failed, the entries are
    // still there and still unsaved.
    QVERIFY(!listOf(window)->dataSaved());
    QCOMPARE(summary(window), current);
    QVERIFY(canGenerate(window));
    QCOMPARE(tableRows(window), 8);
    // The plug-in may be closed only once the new list has been read, so a refusal leaves it open.
    QVERIFY(!fake.state().closed);
}

void TestListCommands::openQuestion_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<SaveOutcome>("outcome");
    QTest::addColumn<bool>("opened");
    // The list is opened only after Discard or after a save that succeeded. A save that is
    // cancelled or fails stops the command, so the old list is not lost.
    QTest::newRow("cancel") << QMessageBox::Cancel << SaveOutcome::Saved << false;
    QTest::newRow("discard") << QMessageBox::Discard << SaveOutcome::Saved << true;
    QTest::newRow("save, dialog cancelled") << QMessageBox::Save << SaveOutcome::Cancelled << false;
    QTest::newRow("save, file not created")
        << QMessageBox::Save << SaveOutcome::NotCreated << false;
    QTest::newRow("save, disk full") << QMessageBox::Save << SaveOutcome::DiskFull << false;
    QTest::newRow("save") << QMessageBox::Save << SaveOutcome::Saved << true;
}

void TestListCommands::openQuestion()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(SaveOutcome, outcome);
    QFETCH(bool, opened);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath("plain"), "a file, not a directory"));
    const QString target = targetFor(dir, outcome);
    // The list to open lies in a directory of its own, so the final look into the other one shows
    // only what saving left there.
    QTemporaryDir other;
    QVERIFY(other.isValid());
    const QString file = other.filePath("open.kel");
    QVERIFY(writeBytes(file, kListed));

    MainDialog window;
    import(window, "regular");
    const QString current = summary(window);
    const QStringList before = describe(listOf(window)->headers());

    DialogHelper helper;
    answerSavePrompt(helper, answer, outcome, target);
    // The open dialog appears only when the question lets the command go on, so its answer is
    // queued only then.
    if (opened)
        helper.push(DialogAnswer::file(file));
    {
        // 32 bytes are fewer than the list needs, so the write breaks off. The block ends the
        // limit before the checks, which may themselves write to a log file.
        FileSizeLimit limit(outcome == SaveOutcome::DiskFull ? 32 : RLIM_INFINITY);
        // If the limit could not be set, the save would succeed and the disk-full row would test
        // nothing. The other rows do not depend on it.
        QVERIFY(limit.isActive() || outcome != SaveOutcome::DiskFull);
        run(window, "OpenVstList");
    }
    KEL_VERIFY_DIALOGS(helper);

    const DialogRecord& question = helper.records().first();
    QCOMPARE(question.kind, QStringLiteral("question"));
    QCOMPARE(question.title, QStringLiteral("Open Vst List..."));
    QCOMPARE(question.text,
             QStringLiteral("Save your actual Vst list before opening another one ?"));
    QCOMPARE(question.buttons, (QStringList{"Save", "Discard", "Cancel"}));
    QCOMPARE(question.defaultButton, QString());
    if (!opened)
        verifySaveError(helper.records(), outcome, target);

    QCOMPARE(describe(listOf(window)->headers()), opened ? kListedRecords : before);
    QCOMPARE(summary(window), opened ? kEmptySummary : current);
    // An opened list has no current entry, so there is nothing to generate from until one is
    // chosen.
    QCOMPARE(canGenerate(window), !opened);
    // A completed save must hold the old entry, not the one opened afterwards. In the other rows
    // only "plain" may remain; hidden files are listed too, so that a partial or temporary file
    // left by a failed write is noticed.
    if (answer == QMessageBox::Save && outcome == SaveOutcome::Saved)
        QVERIFY(readBytes(target).contains("name=\"Fake Regular\" fx_id=\"FkRg\""));
    else
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"plain"});
}

// A list with no entries has nothing to lose, although a new one counts as not saved.
void TestListCommands::emptyListAsksNothing_data()
{
    QTest::addColumn<bool>("byOpening");
    QTest::newRow("open") << true;
    QTest::newRow("new") << false;
}

void TestListCommands::emptyListAsksNothing()
{
    QFETCH(bool, byOpening);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("open.kel");
    QVERIFY(writeBytes(file, kListed));

    MainDialog window;
    QVERIFY(!listOf(window)->dataSaved());
    DialogHelper helper;
    if (byOpening)
        helper.push(DialogAnswer::file(file));
    // Opening shows just its file dialog and a new list shows nothing, so 1 or 0 records are
    // expected.
    run(window, byOpening ? "OpenVstList" : "NewVstList");
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().size(), byOpening ? 1 : 0);
    QCOMPARE(describe(listOf(window)->headers()), byOpening ? kListedRecords : QStringList());
    QCOMPARE(summary(window), kEmptySummary);
}

void TestListCommands::newListAsksNothingWhenSaved_data()
{
    QTest::addColumn<bool>("byOpening");
    QTest::newRow("after a save") << false;
    QTest::newRow("after an open") << true;
}

void TestListCommands::newListAsksNothingWhenSaved()
{
    QFETCH(bool, byOpening);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("list.kel");

    MainDialog window;
    import(window, "regular");
    DialogHelper helper({DialogAnswer::file(file)});
    run(window, "SaveVstList");
    // The second import makes the list unsaved again, so this open does ask. Reading the file then
    // leaves a saved list, reached by opening rather than by saving.
    if (byOpening) {
        import(window, "chunk");
        QVERIFY(!listOf(window)->dataSaved());
        helper.push(DialogAnswer::button(QMessageBox::Discard));
        helper.push(DialogAnswer::file(file));
        run(window, "OpenVstList");
    }
    KEL_VERIFY_DIALOGS(helper);
    QVERIFY(listOf(window)->dataSaved());
    // In the opening case the file's single entry has replaced the two that were in the window.
    QCOMPARE(listOf(window)->rowCount(), 1);
    // The helper keeps its earlier records: 1 after the save alone, 3 when the question and the
    // open dialog came too. Only a rise above this number would be a new dialog.
    const qsizetype shown = helper.records().size();

    // Any question now would open with no answer left and fail.
    run(window, "NewVstList");
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().size(), shown);
    QCOMPARE(listOf(window)->rowCount(), 0);
    // The new list counts as unsaved although the one before it was saved.
    QVERIFY(!listOf(window)->dataSaved());
    QCOMPARE(summary(window), kEmptySummary);
    QVERIFY(!canGenerate(window));
}

void TestListCommands::newListQuestion_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<SaveOutcome>("outcome");
    QTest::addColumn<bool>("emptied");
    // The rows match those of openQuestion_data(): the list is emptied only after Discard or a
    // successful save.
    QTest::newRow("cancel") << QMessageBox::Cancel << SaveOutcome::Saved << false;
    QTest::newRow("discard") << QMessageBox::Discard << SaveOutcome::Saved << true;
    QTest::newRow("save, dialog cancelled") << QMessageBox::Save << SaveOutcome::Cancelled << false;
    QTest::newRow("save, file not created")
        << QMessageBox::Save << SaveOutcome::NotCreated << false;
    QTest::newRow("save, disk full") << QMessageBox::Save << SaveOutcome::DiskFull << false;
    QTest::newRow("save") << QMessageBox::Save << SaveOutcome::Saved << true;
}

void TestListCommands::newListQuestion()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(SaveOutcome, outcome);
    QFETCH(bool, emptied);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath("plain"), "a file, not a directory"));
    const QString target = targetFor(dir, outcome);

    MainDialog window;
    import(window, "regular");
    const QString current = summary(window);
    const QStringList before = describe(listOf(window)->headers());

    DialogHelper helper;
    // No further answer is queued, because a new list needs no file dialog once the question is
    // settled.
    answerSavePrompt(helper, answer, outcome, target);
    {
        // Lifted before anything is checked; the list's one line is longer than this.
        FileSizeLimit limit(outcome == SaveOutcome::DiskFull ? 32 : RLIM_INFINITY);
        QVERIFY(limit.isActive() || outcome != SaveOutcome::DiskFull);
        run(window, "NewVstList");
    }
    KEL_VERIFY_DIALOGS(helper);

    const DialogRecord& question = helper.records().first();
    QCOMPARE(question.kind, QStringLiteral("question"));
    QCOMPARE(question.title, QStringLiteral("New Vst List..."));
    QCOMPARE(question.text, QStringLiteral("Save your actual Vst list before create a new one ?"));
    QCOMPARE(question.buttons, (QStringList{"Save", "Discard", "Cancel"}));
    QCOMPARE(question.defaultButton, QString());
    // Needs no condition here: no dialog follows the save, so an error box is the last record
    // whenever there is one.
    verifySaveError(helper.records(), outcome, target);

    QCOMPARE(listOf(window)->rowCount(), emptied ? 0 : 1);
    // An entry count of 1 would not show a changed entry, so the list that was kept is compared
    // field by field.
    if (!emptied)
        QCOMPARE(describe(listOf(window)->headers()), before);
    QCOMPARE(summary(window), emptied ? kEmptySummary : current);
    QCOMPARE(canGenerate(window), !emptied);
    if (answer == QMessageBox::Save && outcome == SaveOutcome::Saved)
        QVERIFY(readBytes(target).contains("name=\"Fake Regular\" fx_id=\"FkRg\""));
    else
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"plain"});
}

// Only the Save answer is varied. The window may close just when the list has reached the disk.
void TestListCommands::closePromptSaves_data()
{
    QTest::addColumn<SaveOutcome>("outcome");
    QTest::addColumn<bool>("closes");
    QTest::newRow("save dialog cancelled") << SaveOutcome::Cancelled << false;
    QTest::newRow("file not created") << SaveOutcome::NotCreated << false;
    QTest::newRow("disk full") << SaveOutcome::DiskFull << false;
    QTest::newRow("saved") << SaveOutcome::Saved << true;
}

void TestListCommands::closePromptSaves()
{
    QFETCH(SaveOutcome, outcome);
    QFETCH(bool, closes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath("plain"), "a file, not a directory"));
    const QString target = targetFor(dir, outcome);

    MainDialog window;
    // The window has to be visible first, or the visibility check after close() could not tell a
    // refused close from an accepted one.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    import(window, "regular");

    DialogHelper helper;
    answerSavePrompt(helper, QMessageBox::Save, outcome, target);
    // Declared outside the block, so that the result of close() can be checked after the size
    // limit has ended.
    bool closed = false;
    {
        FileSizeLimit limit(outcome == SaveOutcome::DiskFull ? 32 : RLIM_INFINITY);
        QVERIFY(limit.isActive() || outcome != SaveOutcome::DiskFull);
        closed = window.close();
    }
    KEL_VERIFY_DIALOGS(helper);

    QCOMPARE(helper.records().first().title, QStringLiteral("Close Program..."));
    verifySaveError(helper.records(), outcome, target);
    QCOMPARE(closed, closes);
    QCOMPARE(window.isVisible(), !closes);
    QCOMPARE(listOf(window)->rowCount(), 1);
    // The file must be there exactly when the window closed. After a full disk not even a partial
    // file may remain under the chosen name.
    QCOMPARE(QFile::exists(target), closes);
}

// The title names the list's file once it has one, marked while it differs from the file; Save
// writes to that file without asking.
void TestListCommands::titleAndOwnSave()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("mine.kel");
    MainDialog window;
    // Taken before any list has a file; it is both the tail of the later title and the whole title
    // after a new list.
    const QString base = window.windowTitle();
    QVERIFY(base.startsWith(QLatin1String("Olvanteramiskorpelun V")));
    import(window, "regular");
    // An unsaved entry alone does not mark the window: with no file there is nothing for the list
    // to differ from.
    QCOMPARE(window.windowTitle(), base);
    QVERIFY(!window.isWindowModified());

    QAction* save = listAction(window, "Sa&ve");
    QVERIFY(save);
    QCOMPARE(save->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    {
        // Without a file of its own, Save asks for one as "Save VST List..." does.
        DialogHelper helper({DialogAnswer::file(file)});
        save->trigger();
        KEL_VERIFY_DIALOGS(helper);
        QCOMPARE(helper.records().first().title, QStringLiteral("Save Vst List"));
    }
    // Qt shows the [*] as its modified mark or hides it, but windowTitle() returns it as written.
    // The title text is therefore the same in both states, and isWindowModified() tells them
    // apart.
    QCOMPARE(window.windowTitle(), "mine.kel[*] - " + base);
    QVERIFY(!window.isWindowModified());

    import(window, "chunk");
    QVERIFY(window.isWindowModified());
    {
        // Without queued answers, a file dialog opened by this save would fail the test.
        DialogHelper helper;
        save->trigger();
        KEL_VERIFY_DIALOGS(helper);
        QCOMPARE(helper.records().size(), 0);
    }
    QVERIFY(!window.isWindowModified());
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Two records show that the second import reached the file, and not just that the mark was
    // cleared.
    QCOMPARE(parseKelList(written.readAll()).records.size(), 2);

    // An edit of the table is a change of the list.
    auto* table = window.findChild<QTableView*>();
    QVERIFY(table->model()->setData(table->model()->index(0, 1), 2));
    QVERIFY(window.isWindowModified());

    // A new list has no file: the title is as it was at start.
    DialogHelper helper({DialogAnswer::button(QMessageBox::Discard)});
    run(window, "NewVstList");
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(window.windowTitle(), base);
}

void TestListCommands::quitAsksAsClosing()
{
    MainDialog window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    import(window, "regular");
    QAction* quit = listAction(window, "&Quit");
    QVERIFY(quit);
    QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    {
        // Cancel comes first, so the window survives and the same action can be triggered again
        // with Discard.
        DialogHelper helper({DialogAnswer::button(QMessageBox::Cancel)});
        quit->trigger();
        KEL_VERIFY_DIALOGS(helper);
        // The title is that of the close question, which shows that quitting goes through closing
        // the window and not past it.
        QCOMPARE(helper.records().first().title, QStringLiteral("Close Program..."));
        QVERIFY(window.isVisible());
    }
    DialogHelper discard({DialogAnswer::button(QMessageBox::Discard)});
    quit->trigger();
    KEL_VERIFY_DIALOGS(discard);
    QVERIFY(!window.isVisible());
}

void TestListCommands::enterMakesEntryCurrent()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("open.kel");
    QVERIFY(writeBytes(file, kListed));
    MainDialog window;
    window.show();
    // Waits for the window to be active, not just exposed, because the list view can take keyboard
    // focus only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Opens the path directly, so no dialog helper is needed.
    QVERIFY(window.openListFile(file));
    // Opening alone makes no entry current, so the change seen below comes from what is done in
    // the view.
    QCOMPARE(summary(window), kEmptySummary);
    auto* view = window.findChild<QListView*>();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(summary(window).startsWith(QLatin1String("Vst name: Listed\n")));
    // The 4 rows come from the nb_param of the listed entry.
    QCOMPARE(tableRows(window), 4);
}

KEL_TEST_MAIN(TestListCommands)
#include "tst_listcommands.moc"
