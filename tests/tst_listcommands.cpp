/*
 * Runs the window's new, open, save and close commands against real files in a temporary
 * directory, while the dialogs they raise take their answers from a queue. Each test imports a
 * fake plug-in to get a list entry, queues the answers in the order the dialogs will open, runs
 * the command, and only then checks the recorded dialogs, the list and the dock pane. The helpers
 * find widgets by type alone and turn records into text lines, so a list can be compared before
 * and after a command.
 */
#include "dialoghelper.h"
#include "fakes/fakeplugin.h"
#include "filesizelimit.h"
#include "fxheader.h"
#include "kelxml.h"
#include "maindialog.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace {

const QString kFilter = QStringLiteral("Olvanteramiskorpelun file (*.kel)");
// The label's text while no header is current. It is compared whole, so a change of wording or
// line order in the pane has to be made here too.
const QString kEmptySummary = QStringLiteral(
    "Vst name: \nVst ID: \nVst Version: 0\nnumber of parameters: 0\npreset type: parameters");

QWidget* dockPane(MainDialog& window)
{
    return window.findChild<QDockWidget*>()->widget();
}

// findChild() without a name gives the first label in the pane's child tree, so the summary has to
// stay ahead of other labels there.
QString summary(MainDialog& window)
{
    return dockPane(window)->findChild<QLabel*>()->text();
}

bool canGenerate(MainDialog& window)
{
    return dockPane(window)->findChild<QPushButton*>()->isEnabled();
}

int tableRows(MainDialog& window)
{
    return window.findChild<QTableView*>()->model()->rowCount();
}

// The cast gives null for another kind of model, such as a proxy put in front of the list. Callers
// use the result directly, so the view's own model has to be the KelXml.
KelXml* listOf(MainDialog& window)
{
    return qobject_cast<KelXml*>(window.findChild<QListView*>()->model());
}

// One line per record, every field, so that a comparison shows what differs.
QStringList describe(const QList<FxHeaderStruct*>& records)
{
    // The lines are copies of the fields and stay usable after an open has replaced the records. A
    // false chunk prints as 0 and an empty path leaves a trailing bar, as in "Listed|LIST|2|4|0|".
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

// The slot is looked up by name at run time, whatever its access level. Window and test share a
// thread, so the call is direct and the entry is in the list on return.
void import(MainDialog& window, const char* variant)
{
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, fakePath(variant)));
}

// The command's dialogs open and are answered before this returns, so their answers must be queued
// first.
void run(MainDialog& window, const char* slot)
{
    QMetaObject::invokeMethod(&window, slot);
}

// A failed QCOMPARE leaves only this function: the test is marked as failed, but the caller goes
// on with its next line.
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
    // Brought about by a 32-byte FileSizeLimit around the command, not by filling a disk.
    DiskFull,   // the write fails part-way
    Saved
};

// Queues the answers for a save prompt answered `button`, then for its save dialog as `outcome`
// says, and the OK of the error box a failed save shows.
void answerSavePrompt(DialogHelper& helper, QMessageBox::StandardButton button, SaveOutcome outcome,
                      const QString& target)
{
    // Answers are taken in the order they are pushed: prompt, save dialog, error box.
    helper.push(DialogAnswer::button(button));
    // Discard and Cancel lead to no save dialog, so the outcome is ignored for them; their rows
    // carry Saved as a filler.
    if (button != QMessageBox::Save)
        return;
    // Without a chosen path nothing is written, so no error box follows.
    if (outcome == SaveOutcome::Cancelled) {
        helper.push(DialogAnswer::cancel());
        return;
    }
    helper.push(DialogAnswer::file(target));
    if (outcome != SaveOutcome::Saved)
        helper.push(DialogAnswer::button(QMessageBox::Ok));
}

QString targetFor(const QTemporaryDir& dir, SaveOutcome outcome)
{
    // "plain" is a file that the test writes. A path below it cannot be created even by root,
    // which a mere lack of permission would not ensure.
    return outcome == SaveOutcome::NotCreated ? dir.filePath("plain/list.kel")
                                              : dir.filePath("list.kel");
}

// The error box a failed save shows, checked against the outcome.
void verifySaveError(const QList<DialogRecord>& records, SaveOutcome outcome, const QString& target)
{
    // The error box opens after the prompt and the save dialog, so it is the last record.
    // Cancelled and Saved raise none and nothing is checked for them.
    if (outcome == SaveOutcome::NotCreated)
        verifyBox(records.last(), "critical", "Saving Vst List",
                  "Could not opening the file: " + target);
    else if (outcome == SaveOutcome::DiskFull)
        verifyBox(records.last(), "critical", "Saving Vst List",
                  "Could not write the file: " + target);
}

} // namespace

// QTest::addColumn() and QFETCH need both types known to the meta-type system. The macro has to
// stand outside any namespace, hence its place after the closing brace.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)
Q_DECLARE_METATYPE(SaveOutcome)

class TestListCommands : public QObject
{
    Q_OBJECT
private slots:
    void saveThenOpen();
    // QtTest pairs a test with its rows by the _data suffix, so the two have to be renamed
    // together.
    void openClearsCurrentHeader_data();
    void openClearsCurrentHeader();
    void newListAsksNothingWhenSaved_data();
    void newListAsksNothingWhenSaved();
    void newListQuestion_data();
    void newListQuestion();
    void closePromptSaves_data();
    void closePromptSaves();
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
    // Holds the characters that XML must escape. The tab matters too: a parser turns a literal tab
    // in an attribute into a space, so it survives only as a character reference.
    escaped->name = "Amp & \"Cab\" <1>\tB";
    escaped->fx_id = "A&<\"";
    escaped->fx_version = -3;
    escaped->nb_param = 12;
    escaped->chunk = true;
    escaped->fx_path = "/plug ins/é & co.so";
    listOf(first)->addVst(escaped);
    // Taken before the save and used as the expected content of the second window.
    const QStringList saved = describe(listOf(first)->headers());
    QCOMPARE(saved.size(), 2);

    // The import moved the start directory to the plug-in's; saving elsewhere does not move it.
    DialogHelper helper({DialogAnswer::file(file), DialogAnswer::cancel()});
    run(first, "SaveVstList");
    QVERIFY(listOf(first)->dataSaved());
    run(first, "SaveVstList");
    KEL_VERIFY_DIALOGS(helper);
    // Records pile up over the helper's life: two from the saves here, four after the opens, which
    // are therefore at 2 and 3.
    QCOMPARE(helper.records().size(), 2);
    verifyFileDialog(helper.records().at(0), "Save Vst List", true, fakeDir);
    verifyFileDialog(helper.records().at(1), "Save Vst List", true, fakeDir);
    QVERIFY(listOf(first)->dataSaved());

    // Opening replaces the entry the second window already has.
    MainDialog second;
    import(second, "regular");
    // The second list is unsaved, yet opening replaces it without a question: the four records
    // counted below leave no room for a prompt.
    QVERIFY(!listOf(second)->dataSaved());
    helper.push(DialogAnswer::file(file));
    helper.push(DialogAnswer::cancel());
    run(second, "OpenVstList");
    QCOMPARE(describe(listOf(second)->headers()), saved);
    QVERIFY(listOf(second)->dataSaved());
    // A cancelled open changes nothing and starts where the last did.
    run(second, "OpenVstList");
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().size(), 4);
    // The opened file lies in the temporary directory, but both dialogs still start where the
    // import left them.
    verifyFileDialog(helper.records().at(2), "Open Vst List", false, fakeDir);
    verifyFileDialog(helper.records().at(3), "Open Vst List", false, fakeDir);
    QCOMPARE(describe(listOf(second)->headers()), saved);
    QVERIFY(listOf(second)->dataSaved());
}

void TestListCommands::openClearsCurrentHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("message"); // text of the critical box, with %1 for the path
    QTest::newRow("list file") << QByteArray("<kel_vst_list>\n <vst name=\"Listed\" fx_id=\"LIST\" "
                                             "fx_version=\"2\" nb_param=\"4\" chunk=\"0\" "
                                             "fx_path=\"\"/>\n</kel_vst_list>\n")
                               << true << "";
    QTest::newRow("foreign root") << QByteArray("<other_list><vst name=\"X\"/></other_list>\n")
                                  << false << "The file: %1 is not a valid kel file";
    // Broken XML is turned down without a box, unlike a foreign root, so only the file dialog is
    // expected.
    QTest::newRow("not well-formed") << QByteArray("<kel_vst_list><vst") << false << "";
}

void TestListCommands::openClearsCurrentHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, replaced);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("open.kel");
    QVERIFY(writeBytes(file, bytes));
    // Held for the whole test, so that the fake's state can still be read after the window has
    // closed the plug-in.
    FakeHandle fake(qPrintable(fakePath("chunk")));
    QVERIFY(fake.isReady());

    MainDialog window;
    import(window, "chunk");
    QVERIFY(canGenerate(window));
    QCOMPARE(tableRows(window), 8);
    QVERIFY(fake.state().opened && !fake.state().closed);
    const QStringList before = describe(listOf(window)->headers());

    DialogHelper helper({DialogAnswer::file(file)});
    if (!message.isEmpty())
        helper.push(DialogAnswer::button(QMessageBox::Ok));
    run(window, "OpenVstList");
    KEL_VERIFY_DIALOGS(helper);

    QCOMPARE(helper.records().size(), message.isEmpty() ? 1 : 2);
    if (!message.isEmpty())
        verifyBox(helper.records().last(), "critical", "Opening Vst List", message.arg(file));
    if (replaced)
        QCOMPARE(describe(listOf(window)->headers()), QStringList{"Listed|LIST|2|4|0|"});
    else
        QCOMPARE(describe(listOf(window)->headers()), before);
    // Whatever the read gave, no header is current any more and the plug-in is closed.
    QCOMPARE(summary(window), kEmptySummary);
    QVERIFY(!canGenerate(window));
    QCOMPARE(tableRows(window), 0);
    QVERIFY(fake.state().closed);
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
    // The second import adds an unsaved entry. Opening the file drops it again, so one row is left
    // on either path.
    if (byOpening) {
        import(window, "chunk");
        QVERIFY(!listOf(window)->dataSaved());
        helper.push(DialogAnswer::file(file));
        run(window, "OpenVstList");
    }
    KEL_VERIFY_DIALOGS(helper);
    QVERIFY(listOf(window)->dataSaved());
    QCOMPARE(listOf(window)->rowCount(), 1);
    // One dialog after a save, two after an open; the new list must add none.
    const qsizetype shown = helper.records().size();

    // Any question now would open with no answer left and fail.
    run(window, "NewVstList");
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().size(), shown);
    QCOMPARE(listOf(window)->rowCount(), 0);
    // A new list counts as unsaved although it is empty and the one before it was saved.
    QVERIFY(!listOf(window)->dataSaved());
    QCOMPARE(summary(window), kEmptySummary);
    QVERIFY(!canGenerate(window));
}

void TestListCommands::newListQuestion_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<SaveOutcome>("outcome");
    // True only where the user gives the list up or the file was written; a save that stops
    // half-way keeps the list.
    QTest::addColumn<bool>("emptied");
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
    // Written for each row, not just the one that needs it, so the directory listing at the end
    // has the same expected content.
    QVERIFY(writeBytes(dir.filePath("plain"), "a file, not a directory"));
    const QString target = targetFor(dir, outcome);

    MainDialog window;
    import(window, "regular");
    const QString current = summary(window);
    const QStringList before = describe(listOf(window)->headers());

    DialogHelper helper;
    answerSavePrompt(helper, answer, outcome, target);
    {
        // Lifted before anything is checked; the list's one line is longer than this.
        FileSizeLimit limit(outcome == SaveOutcome::DiskFull ? 32 : RLIM_INFINITY);
        // The disk-full row proves nothing unless the limit is in force; for the others it is
        // infinite and its state is irrelevant.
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
    verifySaveError(helper.records(), outcome, target);

    QCOMPARE(listOf(window)->rowCount(), emptied ? 0 : 1);
    if (!emptied)
        QCOMPARE(describe(listOf(window)->headers()), before);
    QCOMPARE(summary(window), emptied ? kEmptySummary : current);
    QCOMPARE(canGenerate(window), !emptied);
    if (answer == QMessageBox::Save && outcome == SaveOutcome::Saved)
        QVERIFY(readBytes(target).contains("name=\"Fake Regular\" fx_id=\"FkRg\""));
    else
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"plain"});
}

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
    // Shown first, because isVisible() tells a refused close from an accepted one only if the
    // window was visible before.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    import(window, "regular");

    DialogHelper helper;
    answerSavePrompt(helper, QMessageBox::Save, outcome, target);
    // Declared outside the block so that the comparison runs once the size limit is gone.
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
    // Closing does not empty the list, whether or not it was saved.
    QCOMPARE(listOf(window)->rowCount(), 1);
    QCOMPARE(QFile::exists(target), closes);
}

KEL_TEST_MAIN(TestListCommands)
#include "tst_listcommands.moc"
