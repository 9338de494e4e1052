/*
 * Drives the main dialog as a user would and checks what it writes, shows and says when programs
 * are rendered, judged, drawn anew, bred and kept. A typical test imports a fake plug-in, sets the
 * rows of the parameter table, queues the answers to the coming dialogs in a DialogHelper and
 * clicks the generate button. The answers must be queued before the click, in the order the
 * dialogs open, because the click returns only when the run is over. The test then compares the
 * box texts, the files on disk and the table of the AuditionWindow, which should all tell the same
 * story. The expected sounds follow from the thresholds in the fake synth, so the two must change
 * together.
 */
#include "auditionwindow.h"
#include "breeder.h"
#include "dialoghelper.h"
#include "fxheader.h"
#include "kelvsthost.h"
#include "kelxml.h"
#include "maindialog.h"
#include "parammanager.h"
#include "presetcontent.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QAction>
#include <QAudioDevice>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QListView>
#include <QMediaDevices>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstring>

namespace {

// Sizes of the headers in front of a bank and in front of each program. A bank of ten programs
// with eight parameters takes 156 + 10 × (56 + 4 × 8) = 1036 bytes.
constexpr int kBankHead = 156;
constexpr int kProgramHead = 56;
// Must equal kParams of the fake synth: it sets both the rows filled in the table and the size of
// a program in the bytes read back.
constexpr int kSynthParams = 8;

// The numbers are written to the table's mode column as plain ints and compared with the modes of
// a recipe, so they must stay equal to the model's own.
enum TableMode
{
    UniformMode = 0,
    ConstantMode = 2
};

// Answers the file type dialog: a program file for 0, a bank of count, or count program files;
// the listening box set as asked. seen keeps whether the box could be turned on.
DialogAnswer fileType(int count, bool listen, bool programFiles = false, bool* possible = nullptr)
{
    // The lambda captures by copy because it runs when the dialog opens, after fileType has
    // returned. What possible points to is not copied: the caller's bool must live until then.
    return DialogAnswer::custom([=](QDialog* dialog) {
        // The widgets are found by their exact labels, so a changed label in the dialog ends in
        // the failure branch below.
        auto* program = childWithText<QRadioButton>(dialog, "program preset file (.fxp)");
        auto* bank = childWithText<QRadioButton>(dialog, "bank preset file (.fxb)");
        auto* files = childWithText<QRadioButton>(dialog, "several program files (.fxp)");
        auto* check = childWithText<QCheckBox>(dialog, "Listen and reject bad programs");
        auto* next = childWithText<QPushButton>(dialog, "&Next");
        auto* spin = dialog->findChild<QSpinBox*>();
        // The dialog is rejected before QFAIL, which only leaves the lambda: a modal dialog left
        // open would keep the generate click from ever returning.
        if (!program || !bank || !files || !check || !next || !spin) {
            dialog->reject();
            QFAIL("not the file type dialog");
        }
        // Read before the box is changed below, so that it tells the state the dialog opened with:
        // both enabled and already ticked.
        if (possible)
            *possible = check->isEnabled() && check->isChecked();
        // setChecked also acts on a disabled box, so a test can ask to listen where the user could
        // not.
        check->setChecked(listen);
        // A count of 0 means one program file and leaves the spin box alone; otherwise the kind is
        // chosen first and the count typed after it.
        if (count == 0) {
            program->click();
        } else {
            (programFiles ? files : bank)->click();
            spin->setValue(count);
        }
        next->click();
    });
}

// Calls the slot by its name, directly since both sides are in one thread, so the plug-in's rows
// are in the table on return. The result of invokeMethod is not checked: a misspelt name shows up
// only as a warning and a window without a plug-in.
void importPlugin(MainDialog& window, const QString& variant)
{
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, fakePath(variant)));
}

// One row of the window's table: its mode and its two values (min and max, or the constant).
void setRow(MainDialog& window, int row, int mode, double first, double second = 0.0)
{
    // Column 1 holds the mode, column 2 the minimum or the constant, column 3 the maximum. A
    // QVERIFY that fails here marks the test as failed but returns only from this helper.
    QAbstractItemModel* model = window.findChild<QTableView*>()->model();
    // The mode goes first, as it decides what the value columns mean.
    QVERIFY(model->setData(model->index(row, 1), mode));
    if (mode == UniformMode) {
        // The maximum first, so that a minimum above the old maximum is not clamped.
        QVERIFY(model->setData(model->index(row, 3), second));
        QVERIFY(model->setData(model->index(row, 2), first));
        // Written again for the opposite move: from 0.5 – 1 to 0 – 0.2, a maximum held up by the
        // old minimum of 0.5 gets through once the minimum is 0.
        QVERIFY(model->setData(model->index(row, 3), second));
    } else {
        QVERIFY(model->setData(model->index(row, 2), first));
    }
}

// The fake synth's quiet table: a sound at -20 dBFS that no rule rejects; the test changes rows.
void soundingTable(MainDialog& window)
{
    // p0 at 0.5 gives 10^((100 × 0.5 − 70) / 20) = 0.1, well above the silence threshold of 0.1 on
    // the parameter itself.
    setRow(window, 0, ConstantMode, 0.5);
    // Zero keeps p1 to p4 and p6 under the thresholds at which the fake gives NaN, crashes, hangs,
    // plays its fixed sound or adds an offset. It also overwrites earlier settings, so a test must
    // change its rows after this call.
    for (int row = 1; row < kSynthParams; ++row)
        setRow(window, row, ConstantMode, 0.0);
    // The pitch is the one row drawn at random, from 220 Hz at 0 to 880 Hz at 1, which is what
    // makes the programs sound different from each other.
    setRow(window, 5, UniformMode, 0.0, 1.0);
}

// Reads a big-endian float, as preset files store them, unlike the little-endian chunks of the
// fakes: the bytes 3f 00 00 00 become 0x3f000000, which is 0.5. Four bytes must be there from at
// on.
float floatAt(const QByteArray& bytes, qsizetype at)
{
    quint32 bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = bits << 8 | quint8(bytes.at(at + i));
    float value;
    // The bits are copied rather than cast, since reading an integer through a float pointer is
    // undefined behaviour.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened gives an empty array, which then fails the caller's checks of
    // size or content.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

AuditionWindow* results(MainDialog& window)
{
    // Null as long as no run has given the window a list of results; some tests use exactly this
    // to show that nothing was listened to.
    return window.findChild<AuditionWindow*>();
}

QTableWidget* resultsTable(MainDialog& window)
{
    // Passes the missing window on as a null table instead of following a null pointer.
    AuditionWindow* shown = results(window);
    return shown ? shown->findChild<QTableWidget*>() : nullptr;
}

// "N of M programs were drawn anew; K stayed bad." as numbers.
bool drawCounts(const QString& summary, int* redrawn, int* total, int* bad)
{
    // Static, so the expression is compiled once. It matches anywhere in the text, since the
    // summary may follow or precede other lines.
    static const QRegularExpression pattern(
        QStringLiteral("(\\d+) of (\\d+) programs were drawn anew; (\\d+) stayed bad\\."));
    // Without a match the three outputs are left untouched, so the caller must look at the result
    // first.
    const QRegularExpressionMatch match = pattern.match(summary);
    if (!match.hasMatch())
        return false;
    *redrawn = match.captured(1).toInt();
    *total = match.captured(2).toInt();
    *bad = match.captured(3).toInt();
    return true;
}

// A real plug-in that may not be installed; the rows that use it are skipped when the file is
// missing.
const QString kAmsynth = QStringLiteral("/usr/lib/vst/amsynth_vst.so");

// Looked for both ways: it must be in the box after a file that was read back, and must be absent
// when a bank was kept although it does not load as written.
const QString kReadBack =
    QStringLiteral("The file was read back through the plug-in: it loads as written.");

} // namespace

// Qt Test finds the private slots by name through the meta-object and runs them in the order
// declared here. A slot ending in _data fills the rows for the test of the same name; initTestCase
// runs once before the tests and cleanup after each row.
class TestAudition : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void gateDrawsRejectedProgramsAnew();
    void crashAndHangContained_data();
    void crashAndHangContained();
    void cancelStopsBeforeWriting();
    void unverifiedBankOffersProgramFiles_data();
    void unverifiedBankOffersProgramFiles();
    void keepThePreviews_data();
    void keepThePreviews();
    void namesAsTheFilesHoldThem_data();
    void namesAsTheFilesHoldThem();
    void allProgramsSoundTheSame();
    void featureColumns();
    void playWithoutSoundDevice_data();
    void playWithoutSoundDevice();
    void withoutLibraryNoGate();
    void breedFromMarkedPrograms_data();
    void breedFromMarkedPrograms();
    void anotherPluginLoadedSinceRefuses();
    void stopABreed();
    void keepTheWholeGenerationAsABank();
};

void TestAudition::initTestCase()
{
    // Set before any test makes a window, so that the runs use the worker built with the tests;
    // the path is a macro given at compile time.
    qputenv("KEL_WORKER", KEL_WORKER_PATH);
}

void TestAudition::cleanup()
{
    // Runs after failed tests too. The loop walks a list made before the first window closes, so
    // closing one does not disturb it.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<AuditionWindow*>(widget))
            widget->close();
}

// p0 uniform 0-0.2: about half the draws are silent, so some programs are drawn anew; a program
// that stayed bad is one whose last draw is still silent, and the bank holds the draws kept.
void TestAudition::gateDrawsRejectedProgramsAnew()
{
    QTemporaryDir dir;
    MainDialog window;
    importPlugin(window, "synth");
    soundingTable(window);
    // The range straddles the fake's silence threshold of 0.1 in the middle, so a redraw has an
    // even chance to turn out audible.
    setRow(window, 0, UniformMode, 0.0, 0.2);

    const QString target = dir.filePath("gated.fxb");
    // Starts as false, so the check below also fails if the dialog's answer never ran.
    bool possible = false;
    DialogHelper helper({fileType(10, true, false, &possible), DialogAnswer::file(target),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);
    QVERIFY(possible);
    const DialogRecord& box = helper.records().last();
    verifyBox(box, "information", "Saving Preset File",
              "The preset file:\n" + target + "\nhas been created. Enjoy !");
    int redrawn = 0, total = 0, bad = 0;
    QVERIFY2(drawCounts(box.informativeText, &redrawn, &total, &bad),
             qPrintable(box.informativeText));
    QCOMPARE(total, 10);
    // At even odds, ten first draws are all audible about once in 1024 tries, so some program is
    // expected to have been drawn again.
    QVERIFY(redrawn > 0);
    QVERIFY(box.informativeText.contains(kReadBack));

    const QByteArray bytes = readAll(target);
    // The size of a plain bank with its values stored one by one: 1036 bytes here. The fake synth
    // does not set the chunk flag.
    QCOMPARE(bytes.size(), kBankHead + 10 * (kProgramHead + 4 * kSynthParams));
    int silent = 0;
    // Reads p0, the first value after each program's header: at byte 156 + 56 = 212 for the first
    // program, then every 88 bytes, so 300 for the second.
    for (int k = 0; k < 10; ++k)
        silent +=
            floatAt(bytes, kBankHead + k * (kProgramHead + 4 * kSynthParams) + kProgramHead) < 0.1f
                ? 1
                : 0;
    // A silent program may be in the file only if it was reported as one that stayed bad.
    QCOMPARE(silent, bad);

    QTableWidget* table = resultsTable(window);
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 10);
    // Counts the same two figures once more from the table, so that the summary, the file and the
    // rows are checked against each other.
    int drawnAgain = 0, silentRows = 0;
    for (int row = 0; row < 10; ++row) {
        const int draws = table->item(row, AuditionWindow::DrawsColumn)->text().toInt();
        drawnAgain += draws > 1 ? 1 : 0;
        silentRows += table->item(row, AuditionWindow::VerdictColumn)->text() == "silent" ? 1 : 0;
        // The tooltip tells each draw's verdict: the earlier ones were silent, here.
        const QStringList tip =
            table->item(row, AuditionWindow::DrawsColumn)->toolTip().split(QLatin1Char('\n'));
        // The tooltip has a heading line and then one line for each draw: three draws give four
        // lines. The last draw is the one kept, whatever its verdict.
        if (draws > 1) {
            QCOMPARE(tip.size(), draws + 1);
            QCOMPARE(tip.at(1), QStringLiteral("draw 1: silent, drawn anew"));
            QVERIFY(tip.last().endsWith(QLatin1String(" (kept)")));
        }
    }
    QCOMPARE(drawnAgain, redrawn);
    QCOMPARE(silentRows, bad);
}

void TestAudition::crashAndHangContained_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("verdict");
    // The number is both the table row and the parameter index. The value 1.0 set by the test is
    // above the 0.95 at which p2 writes through a null pointer and p3 loops for ever.
    QTest::newRow("p2 crashes") << 2 << "crashed";
    QTest::newRow("p3 hangs") << 3 << "hung";
}

// Every draw of the program crashes or hangs the plug-in: the worker contains it, the window
// lives on with its list, and the file is written with the program reported bad.
void TestAudition::crashAndHangContained()
{
    QFETCH(int, row);
    QFETCH(QString, verdict);
    QTemporaryDir dir;
    MainDialog window;
    window.show();
    importPlugin(window, "synth");
    soundingTable(window);
    // Constant, so drawing again cannot help: every draw has the same 1.0 and the program runs
    // into the limit of draws.
    setRow(window, row, ConstantMode, 1.0);
    auto* list = window.findChild<QListView*>()->model();
    QCOMPARE(list->rowCount(), 1);

    const QString target = dir.filePath("bad.fxp");
    DialogHelper helper(
        {fileType(0, true), DialogAnswer::file(target), DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);
    // Only the first line is compared; what the box says about the file itself comes after it.
    QCOMPARE(helper.records().last().informativeText.section('\n', 0, 0),
             QString("1 of 1 programs were drawn anew; 1 stayed bad."));
    QVERIFY(window.isVisible());
    QCOMPARE(list->rowCount(), 1);
    QVERIFY(QFile::exists(target));
    QTableWidget* table = resultsTable(window);
    QVERIFY(table);
    QCOMPARE(table->item(0, AuditionWindow::VerdictColumn)->text(), verdict);
    // Six draws are the first one and five more, the most a program gets before it is kept as bad.
    QCOMPARE(table->item(0, AuditionWindow::DrawsColumn)->text(), QString("6"));
    // The button must come back after a bad run as after a good one, or the window could not
    // generate again.
    QVERIFY(generateButton(window)->isEnabled());
}

// Cancel while a hung program holds the worker: nothing is written and no box follows.
void TestAudition::cancelStopsBeforeWriting()
{
    QTemporaryDir dir;
    MainDialog window;
    window.show();
    importPlugin(window, "synth");
    soundingTable(window);
    // p3 at 1.0 keeps the process call from returning, which holds the run open long enough for
    // the timer to find the Cancel button.
    setRow(window, 3, ConstantMode, 1.0);

    const QString target = dir.filePath("cancelled.fxp");
    // Two answers and no third: after a cancelled run no success box may open.
    DialogHelper helper({fileType(0, true), DialogAnswer::file(target)});
    QPushButton* cancel = nullptr;
    QTimer poll;
    // The timer can fire only because the run handles events while the generate click has not
    // returned. The lambda refers to locals declared before or with the timer, which outlive its
    // last call.
    connect(&poll, &QTimer::timeout, [&] {
        cancel = childWithText<QPushButton>(&window, "&Cancel");
        // Looked up anew at every tick, as the button may not be visible or enabled until the run
        // is under way.
        if (cancel && cancel->isVisible() && cancel->isEnabled()) {
            QVERIFY(!generateButton(window)->isEnabled());
            cancel->click();
            poll.stop();
        }
    });
    poll.start(100);
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);
    // The pointer is also the proof that Cancel was found; had the run ended some other way it
    // would still be null or never have been clicked.
    QVERIFY(cancel && !cancel->isVisible());
    QVERIFY(!QFile::exists(target));
    QVERIFY(!results(window));
    QVERIFY(generateButton(window)->isEnabled());
}

void TestAudition::unverifiedBankOffersProgramFiles_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<int>("answer"); // to the question; NoButton when none is asked
    // chunk_bank puts all its programs in a bank chunk, so the check passes and no question comes.
    // chunk_current answers a request for a bank with its current program alone, which makes the
    // check fail.
    QTest::newRow("keeps its programs") << fakePath("chunk_bank") << int(QMessageBox::NoButton);
    QTest::newRow("program files instead") << fakePath("chunk_current") << int(QMessageBox::Yes);
    QTest::newRow("bank kept anyway") << fakePath("chunk_current") << int(QMessageBox::Save);
    QTest::newRow("cancelled") << fakePath("chunk_current") << int(QMessageBox::Cancel);
    QTest::newRow("amsynth") << kAmsynth << int(QMessageBox::Yes);
}

// A chunk bank that holds only the plug-in's current program is found out before it is written.
void TestAudition::unverifiedBankOffersProgramFiles()
{
    QFETCH(QString, library);
    QFETCH(int, answer);
    if (!QFile::exists(library))
        QSKIP("the plug-in is not installed");
    QTemporaryDir dir;
    MainDialog window;
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, library));

    const QString target = dir.filePath("b.fxb");
    // The list follows the order of the dialogs: file type, file name, the question if one is
    // expected, and the final box unless the user cancels. That makes four answers for Yes or
    // Save, three without a question or after Cancel.
    QList<DialogAnswer> answers{fileType(10, true), DialogAnswer::file(target)};
    if (answer != QMessageBox::NoButton)
        answers.append(DialogAnswer::button(QMessageBox::StandardButton(answer)));
    if (answer != QMessageBox::Cancel)
        answers.append(DialogAnswer::button(QMessageBox::Ok));
    DialogHelper helper(answers);
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    const QList<DialogRecord>& records = helper.records();
    // The names expected when the bank b.fxb is replaced by program files: the base name and a
    // number from 1 padded to three digits, b-001.fxp to b-010.fxp.
    const QStringList programFiles = [&] {
        QStringList names;
        for (int i = 1; i <= 10; ++i)
            names << dir.filePath(QStringLiteral("b-%1.fxp").arg(i, 3, 10, QLatin1Char('0')));
        return names;
    }();
    if (answer == QMessageBox::NoButton) {
        QCOMPARE(records.size(), 3);
        QVERIFY(records.last().informativeText.contains(kReadBack));
        QVERIFY(QFile::exists(target));
        return;
    }
    // The third dialog, after the file type and the file name.
    const DialogRecord& question = records.at(2);
    QCOMPARE(question.title, QString("Generating Preset File"));
    QVERIFY2(question.text.contains("the plug-in keeps only its current program in a bank"),
             qPrintable(question.text));
    QCOMPARE(question.buttons, (QStringList{"Program files", "Keep the bank", "Cancel"}));
    switch (answer) {
    case QMessageBox::Yes:
        // The bank must not exist even for a moment in the result: the question comes before
        // writing, and Yes writes the program files in its place.
        QVERIFY(!QFile::exists(target));
        for (const QString& name : programFiles)
            QVERIFY2(QFile::exists(name), qPrintable(name));
        verifyBox(records.last(), "information", "Saving Preset File",
                  "The preset files:\n" + programFiles.first() + "\nto\n" + programFiles.last() +
                      "\nhave been created. Enjoy !");
        QVERIFY(records.last().informativeText.contains(kReadBack));
        break;
    case QMessageBox::Save:
        QVERIFY(QFile::exists(target));
        // A bank kept against the advice must not be announced as read back; the reason is given
        // instead.
        QVERIFY(!records.last().informativeText.contains(kReadBack));
        QVERIFY(records.last().informativeText.contains(
            "does not load back as written (the plug-in keeps only its current program in a "
            "bank): kept as asked"));
        QVERIFY(results(window));
        QVERIFY(results(window)->findChildren<QLabel*>().size() >= 2);
        break;
    default:
        // Three dialogs, so no box follows the question, and neither kind of file nor a list of
        // results is left behind.
        QCOMPARE(records.size(), 3);
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(programFiles.first()));
        QVERIFY(!results(window));
        break;
    }
}

// The previews are the renders of the programs kept, as float WAV files next to the preset.
void TestAudition::keepThePreviews_data()
{
    QTest::addColumn<int>("count"); // 0: one program file
    QTest::addColumn<QStringList>("presets");
    QTest::addColumn<QStringList>("previews");
    QStringList presets, previews;
    // Program files and their previews share a number, so p-001.wav belongs to p-001.fxp.
    for (int i = 1; i <= 10; ++i) {
        presets << QStringLiteral("p-%1.fxp").arg(i, 3, 10, QLatin1Char('0'));
        previews << QStringLiteral("p-%1.wav").arg(i, 3, 10, QLatin1Char('0'));
    }
    QTest::newRow("ten program files") << 10 << presets << previews;
    // A single preset file has no number in its name, but its preview still gets one.
    QTest::newRow("one program") << 0 << QStringList{"p.fxp"} << QStringList{"p-001.wav"};
}

void TestAudition::keepThePreviews()
{
    QFETCH(int, count);
    QFETCH(QStringList, presets);
    QFETCH(QStringList, previews);
    QTemporaryDir dir;
    MainDialog window;
    importPlugin(window, "synth");
    soundingTable(window);

    const QString target = dir.filePath("p.fxp");
    // A count above 0 asks for program files, 0 for one file. The last OK is for the box that
    // opens when the previews have been written.
    DialogHelper helper({fileType(count, true, count > 0), DialogAnswer::file(target),
                         DialogAnswer::button(QMessageBox::Ok),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    QVERIFY(results(window));
    auto* keep = childWithText<QPushButton>(results(window), "Keep the previews");
    QVERIFY(keep);
    keep->click();
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().last().title, QString("Saving the previews"));
    // One preview is named once, in the singular.
    QCOMPARE(helper.records().last().text,
             previews.size() == 1
                 ? QStringLiteral("1 preview was written next to the preset:\n%1")
                       .arg(dir.filePath(previews.first()))
                 : QStringLiteral("%1 previews were written next to the preset:\n%2\nto\n%3")
                       .arg(previews.size())
                       .arg(dir.filePath(previews.first()), dir.filePath(previews.last())));
    for (const QString& name : previews) {
        const QByteArray wav = readAll(dir.filePath(name));
        // 44 bytes is the size of the plainest WAV header, so more than that means there is
        // something besides it.
        QVERIFY(wav.size() > 44);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(wav.mid(8, 4), QByteArray("WAVE"));
        // With the format chunk right after the 12-byte RIFF header and its own 8-byte head, byte
        // 20 is the low byte of the format tag.
        QCOMPARE(quint8(wav.at(20)), quint8(3)); // IEEE float
        // At one loudness, saying so in its comment.
        QVERIFY(wav.contains("ICMT") && wav.contains("LUFS"));
    }
    for (const QString& name : presets)
        QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
}

// p4 on: one fixed sound whatever the other rows. Said plainly instead of a success; a duplicate
// is kept as drawn, never drawn anew.
void TestAudition::allProgramsSoundTheSame()
{
    QTemporaryDir dir;
    MainDialog window;
    importPlugin(window, "synth");
    soundingTable(window);
    // Above 0.5, p4 makes the fake ignore level and pitch, so the programs differ in p5 and still
    // give the same samples.
    setRow(window, 4, ConstantMode, 1.0);

    const QString target = dir.filePath("same.fxb");
    DialogHelper helper(
        {fileType(10, true), DialogAnswer::file(target), DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);
    const DialogRecord& box = helper.records().last();
    verifyBox(box, "warning", "Saving Preset File",
              "All 10 programs sound the same: this plug-in's parameters do not change its sound.");
    QVERIFY2(box.informativeText.startsWith("The preset file:\n" + target +
                                            "\nhas been created.\n"
                                            "0 of 10 programs were drawn anew; 0 stayed bad."),
             qPrintable(box.informativeText));
    QVERIFY(QFile::exists(target));
    QTableWidget* table = resultsTable(window);
    QVERIFY(table);
    // Starts at the second row: the first program has no earlier one to be a duplicate of.
    for (int row = 1; row < 10; ++row) {
        QCOMPARE(table->item(row, AuditionWindow::VerdictColumn)->text(), QString("duplicate"));
        QCOMPARE(table->item(row, AuditionWindow::DrawsColumn)->text(), QString("1"));
    }
}

// No sound device, as under the offscreen platform: Play says so and nothing else changes.
void TestAudition::playWithoutSoundDevice_data()
{
    QTest::addColumn<QByteArray>("module"); // KEL_PLAYBACK; empty for the one built
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    // Playback is loaded on the first Play, and kept: a missing module is a box, not a failed
    // start, and the next Play tries again.
    QTest::newRow("no module") << QByteArray("/nonexistent/kelplayback.so") << "critical"
                               << "The sound module could not be loaded.";
    QTest::newRow("no device") << QByteArray() << "warning"
                               << "No sound device: the program cannot be played.";
}

void TestAudition::playWithoutSoundDevice()
{
    QFETCH(QByteArray, module);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    // Only the row without a module path needs a machine without sound. The other one fails while
    // loading the module, before any device matters.
    if (module.isEmpty() && !QMediaDevices::audioOutputs().isEmpty())
        QSKIP("this machine has a sound device");
    // An unset variable reads as empty and is put back as empty, which stands for the built module
    // just the same.
    const QByteArray before = qgetenv("KEL_PLAYBACK");
    qputenv("KEL_PLAYBACK", module);
    // A guard rather than a last line, because a failing QVERIFY returns early. Declared before
    // the window, it runs after the window is destroyed.
    const auto restore = qScopeGuard([&] { qputenv("KEL_PLAYBACK", before); });
    QTemporaryDir dir;
    MainDialog window;
    importPlugin(window, "synth");
    soundingTable(window);
    // The first OK answers the box about the written file, the second the one Play opens.
    DialogHelper helper({fileType(0, true), DialogAnswer::file(dir.filePath("a.fxp")),
                         DialogAnswer::button(QMessageBox::Ok),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    QTableWidget* table = resultsTable(window);
    QVERIFY(table);
    // The button is a widget placed in the cell, not a table item, so it has to be fetched with
    // cellWidget.
    auto* play = qobject_cast<QPushButton*>(table->cellWidget(0, AuditionWindow::PlayColumn));
    QVERIFY(play && play->isEnabled());
    play->click();
    KEL_VERIFY_DIALOGS(helper);
    verifyBox(helper.records().last(), kind, "Playing a program", text);
    QVERIFY(results(window));
}

// A header read from a preset file has no library: the box cannot be ticked and nothing is
// listened to or read back, which the success box says.
void TestAudition::withoutLibraryNoGate()
{
    QTemporaryDir dir;
    MainDialog window;
    FxHeaderStruct record;
    record.name = "No library";
    record.fx_id = "NoLb";
    record.fx_version = 1;
    record.nb_param = 4;
    // Emitting the signal by hand stands in for a header read from a file; the record names no
    // library.
    emit window.validHeader(&record);

    const QString target = dir.filePath("plain.fxp");
    // Starts as true, so that false below can only come from the dialog's answer having run.
    bool possible = true;
    // Asks to listen although the box should be disabled; the run must still go without listening.
    DialogHelper helper({fileType(0, true, false, &possible), DialogAnswer::file(target),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);
    QVERIFY(!possible);
    QCOMPARE(helper.records().last().informativeText,
             QString("The programs were not listened to: the header has no plug-in library to "
                     "render them with.\nThe file was not verified: the header has no plug-in "
                     "library to load it into."));
    QVERIFY(QFile::exists(target));
    QVERIFY(!results(window));
}

void TestAudition::namesAsTheFilesHoldThem_data()
{
    QTest::addColumn<bool>("programFiles");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("previews");
    // In a bank, all ten rows name the same file and only the program names and previews count up;
    // as program files, each row has its own file.
    QStringList bankFiles, bankNames, bankPreviews, files, names, previews;
    for (int i = 0; i < 10; ++i) {
        // A bank numbers its programs from 0, and so do their previews.
        bankFiles << "n.fxb";
        bankNames << QStringLiteral("KEL %1").arg(i);
        bankPreviews << QStringLiteral("n-%1.wav").arg(i, 3, 10, QLatin1Char('0'));
        // Program files count from 1: i = 0 gives n-001.fxp, holding KEL 1, with the preview
        // n-001.wav.
        files << QStringLiteral("n-%1.fxp").arg(i + 1, 3, 10, QLatin1Char('0'));
        names << QStringLiteral("KEL %1").arg(i + 1);
        previews << QStringLiteral("n-%1.wav").arg(i + 1, 3, 10, QLatin1Char('0'));
    }
    QTest::newRow("bank") << false << bankFiles << bankNames << bankPreviews;
    QTest::newRow("program files") << true << files << names << previews;
}

// Each row names the file that holds its program and the name stored in it; the previews are
// numbered as the programs are, and the verdict, the flags and the draws explain themselves.
void TestAudition::namesAsTheFilesHoldThem()
{
    QFETCH(bool, programFiles);
    QFETCH(QStringList, files);
    QFETCH(QStringList, names);
    QFETCH(QStringList, previews);
    QTemporaryDir dir;
    MainDialog window;
    importPlugin(window, "synth");
    soundingTable(window);
    DialogHelper helper({fileType(10, true, programFiles),
                         DialogAnswer::file(dir.filePath(programFiles ? "n.fxp" : "n.fxb")),
                         DialogAnswer::button(QMessageBox::Ok),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    QTableWidget* table = resultsTable(window);
    QVERIFY(table);
    QStringList shownFiles, shownNames;
    // The columns are gathered first and compared as whole lists, so a missing or extra row fails
    // as well as a wrong text.
    for (int row = 0; row < table->rowCount(); ++row) {
        shownFiles.append(table->item(row, AuditionWindow::FileColumn)->text());
        shownNames.append(table->item(row, AuditionWindow::NameColumn)->text());
        QVERIFY(!table->item(row, AuditionWindow::VerdictColumn)->toolTip().isEmpty());
        QVERIFY(!table->item(row, AuditionWindow::DrawsColumn)->toolTip().isEmpty());
    }
    QCOMPARE(shownFiles, files);
    QCOMPARE(shownNames, names);
    childWithText<QPushButton>(results(window), "Keep the previews")->click();
    KEL_VERIFY_DIALOGS(helper);
    for (const QString& preview : previews)
        QVERIFY2(QFile::exists(dir.filePath(preview)), qPrintable(preview));
}

void TestAudition::breedFromMarkedPrograms_data()
{
    QTest::addColumn<QString>("library");
    // The fakes cover both ways of storing values: one by one in the file, or in a chunk that only
    // the plug-in can read.
    QTest::newRow("fake synth") << fakePath("synth");
    QTest::newRow("fake chunk synth") << fakePath("chunk_bank");
    QTest::newRow("Kars") << QStringLiteral("/usr/lib/vst/Kars-vst.so");
    QTest::newRow("amsynth") << kAmsynth;
}

// Generate 20 with listening, mark 3 (Space on the selected rows), breed, go back and forward,
// keep two children as program files and read them back apart from the window. Each child's
// value is one of its parents' (for a chunk plug-in, as the plug-in reads it back) or a step from
// it within the row's bounds; the rows that breeding must not change stay the first parent's.
void TestAudition::breedFromMarkedPrograms()
{
    QFETCH(QString, library);
    if (!QFile::exists(library))
        QSKIP("the plug-in is not installed");
    QTemporaryDir dir;
    const QList<int> marked{0, 4, 7};
    const QStringList names{dir.filePath("kept-001.fxp"), dir.filePath("kept-002.fxp")};
    // Declared outside the block below, since the window and everything it owns are gone at its
    // end while the checks after it still need these copies.
    AuditionReport first, children;
    Recipe recipe;
    {
        MainDialog window;
        QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, library));
        if (library.startsWith(KEL_FAKE_DIR)) {
            soundingTable(window);
            // Stays above the silence threshold: 0.3 gives −40 dBFS and 0.7 gives 0 dBFS. With p6
            // below 0.9 there is no offset either, so three rows vary without giving the gate a
            // reason to reject.
            setRow(window, 0, UniformMode, 0.3, 0.7);
            setRow(window, 6, UniformMode, 0.0, 0.8);
        }
        // Copied before anything is generated; the modes and bounds in it are what the children
        // are measured against later.
        recipe = qobject_cast<ParamManager*>(window.findChild<QTableView*>()->model())->recipe();

        DialogHelper helper({fileType(20, true, true), DialogAnswer::file(dir.filePath("g.fxp")),
                             DialogAnswer::button(QMessageBox::Ok)});
        generateButton(window)->click();
        AuditionWindow* shown = results(window);
        QVERIFY(shown);
        QTableWidget* table = resultsTable(window);
        QCOMPARE(table->rowCount(), 20);
        auto* breed = childWithText<QPushButton>(shown, "Breed");
        auto* back = childWithText<QPushButton>(shown, "Back");
        auto* forward = childWithText<QPushButton>(shown, "Forward");
        auto* keep = childWithText<QPushButton>(shown, QString::fromUtf8("Keep…"));
        QVERIFY(breed && back && forward && keep);
        QVERIFY(childWithText<QLabel>(shown, "Generation 1"));
        // Nothing marked: nothing to breed from.
        QVERIFY(!breed->isEnabled() && !back->isEnabled() && !forward->isEnabled());

        // Select without Clear adds each row to the selection, so one press of Space marks the
        // three together.
        for (int row : marked)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select |
                                                QItemSelectionModel::Rows);
        QTest::keyClick(table, Qt::Key_Space);
        QCOMPARE(shown->generations().marked(), marked);
        QVERIFY(breed->isEnabled());
        // Copied now, because after breeding the current generation is the children's.
        first = shown->generations().current().report;

        breed->click();
        QVERIFY(childWithText<QLabel>(shown, "Generation 2"));
        QCOMPARE(table->rowCount(), 20);
        // The new generation has no marks yet, so Breed is off again until some are set.
        QVERIFY(back->isEnabled() && !forward->isEnabled() && !breed->isEnabled());
        children = shown->generations().current().report;

        // The marks of each generation stay with it.
        shown->setMarked(2, true);
        shown->setMarked(5, true);
        back->click();
        QVERIFY(childWithText<QLabel>(shown, "Generation 1"));
        // Checks all 20 rows, so that a mark carried over from the children would show as well as
        // one lost.
        for (int row = 0; row < 20; ++row)
            QCOMPARE(table->item(row, AuditionWindow::ParentColumn)->checkState() == Qt::Checked,
                     marked.contains(row));
        forward->click();
        QVERIFY(childWithText<QLabel>(shown, "Generation 2"));
        QCOMPARE(shown->generations().marked(), (QList<int>{2, 5}));
        QCOMPARE(table->item(5, AuditionWindow::ParentColumn)->checkState(), Qt::Checked);

        // Pushed now, as the Keep button opens these dialogs later with the same helper. Two files
        // for the two marked children, without listening again.
        helper.push(fileType(2, false, true));
        helper.push(DialogAnswer::file(dir.filePath("kept.fxp")));
        helper.push(DialogAnswer::button(QMessageBox::Ok));
        keep->click();
        KEL_VERIFY_DIALOGS(helper);
        verifyBox(helper.records().last(), "information", "Saving Preset File",
                  "The preset files:\n" + names.first() + "\nto\n" + names.last() +
                      "\nhave been created. Enjoy !");
        QVERIFY(helper.records().last().informativeText.contains(kReadBack));
        // A third file would mean that more than the marked children was written.
        QVERIFY(!QFile::exists(dir.filePath("kept-003.fxp")));
        QCOMPARE(results(window), shown);
    }

    // The parents as the plug-in holds them, and the files kept, read through a host of the
    // test's own once the window's is gone.
    KelVstHost host;
    QString why;
    QVERIFY2(host.open(library, &why), qPrintable(why));
    const bool chunk = host.useChunk();
    // Gives the values as the plug-in holds them, which for a chunk plug-in may differ from those
    // set. All are set before the first is read, in case setting one changes another. The list is
    // passed by value, so the reports stay as they were.
    const auto readBack = [&](QList<float> values) {
        if (chunk) {
            for (int i = 0; i < values.size(); ++i)
                host.setValue(i, values.at(i));
            for (int i = 0; i < values.size(); ++i)
                values[i] = host.value(i);
        }
        return values;
    };
    QCOMPARE(children.programs.size(), first.programs.size());
    int moved = 0;
    for (const AuditionEntry& child : std::as_const(children.programs)) {
        // The parents are row numbers in the first generation, so they can be looked up in the
        // marks directly; the two must be different programs.
        QVERIFY(child.judged);
        QCOMPARE(child.parents.size(), 2);
        QVERIFY(marked.contains(child.parents.at(0)) && marked.contains(child.parents.at(1)));
        QVERIFY(child.parents.at(0) != child.parents.at(1));
        const QList<float> a = readBack(first.programs.at(child.parents.at(0)).values);
        const QList<float> b = readBack(first.programs.at(child.parents.at(1)).values);
        QCOMPARE(child.values.size(), recipe.size());
        for (int row = 0; row < recipe.size(); ++row) {
            const float value = child.values.at(row);
            // Constant rows do not take part in breeding: the value must be the first parent's
            // exactly, never the second's.
            if (recipe.params.at(row).mode == ConstantMode) {
                QCOMPARE(value, a.at(row));
                continue;
            }
            float low = 0.0f, high = 1.0f;
            Breeder::bounds(recipe.params.at(row), &low, &high);
            QVERIFY2(value >= low && value <= high, qPrintable(QString::number(value)));
            // An inherited value is a plain copy, so comparing floats for equality is right here.
            if (value == a.at(row) || value == b.at(row))
                continue;
            ++moved;
            // A bell-shaped step of deviation 0.1: farther than 0.6 once in a billion.
            const float step = std::min(std::abs(value - a.at(row)), std::abs(value - b.at(row)));
            QVERIFY2(step <= 0.6f, qPrintable(QString::number(step)));
        }
    }
    // Without this, children that merely mixed their parents' values and never took a step would
    // pass too.
    QVERIFY(moved > 0);

    for (int k = 0; k < 2; ++k) {
        const PresetContent content = PresetContent::parse(readBytes(names.at(k)));
        QCOMPARE(content.status, PresetContent::Status::Ok);
        // The files follow the order of the marks: kept-001 holds child 2 and kept-002 child 5,
        // counted from 0.
        const QList<float>& expected = children.programs.at(k == 0 ? 2 : 5).values;
        // Without a chunk the file holds the floats themselves, so they are compared exactly and
        // the plug-in is not needed.
        if (!chunk) {
            QCOMPARE(content.kind, PresetContent::Kind::Program);
            QCOMPARE(content.programs.at(0).values, expected);
            continue;
        }
        QCOMPARE(content.kind, PresetContent::Kind::ProgramChunk);
        const QList<float> wanted = readBack(expected);
        host.setChunk(content.chunk.constData(), int(content.chunk.size()), true);
        for (int i = 0; i < wanted.size(); ++i)
            QVERIFY(std::abs(host.value(i) - wanted.at(i)) < 1e-4f);
    }
}

// The results are values of the plug-in they were made with: once another is loaded (of the same
// count of parameters here), neither Breed nor Keep writes them as its presets.
void TestAudition::anotherPluginLoadedSinceRefuses()
{
    QTemporaryDir dir;
    MainDialog window;
    importPlugin(window, "synth");
    soundingTable(window);
    DialogHelper helper({fileType(10, true, true), DialogAnswer::file(dir.filePath("s.fxp")),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    AuditionWindow* shown = results(window);
    QVERIFY(shown);
    shown->setMarked(1, true);
    // This fake has the same eight parameters as the first, so comparing the counts would not
    // notice the change; its ID and name differ.
    importPlugin(window, "synth_threaded");
    const QString warning = "These programs are of Fake Synth; another plug-in is loaded now. "
                            "Load Fake Synth again to breed from them or keep them.";
    // Each answer is pushed just before the call that opens its box, because the call does not
    // return until the box is closed.
    helper.push(DialogAnswer::button(QMessageBox::Ok));
    QVERIFY(!shown->breed());
    helper.push(DialogAnswer::button(QMessageBox::Ok));
    shown->keepPrograms();
    KEL_VERIFY_DIALOGS(helper);
    const QList<DialogRecord>& records = helper.records();
    // Three dialogs from generating, then one for each refusal, at indexes 3 and 4.
    QCOMPARE(records.size(), 5);
    verifyBox(records.at(3), "warning", "Breeding", warning);
    verifyBox(records.at(4), "warning", "Breeding", warning);
    QVERIFY(childWithText<QLabel>(shown, "Generation 1"));
    QCOMPARE(shown->generations().size(), 1);
}

// Every child hangs the plug-in (each parameter moved, into p3's 0.96 … 1): Stop ends the breed,
// no generation follows and the window is as it was.
void TestAudition::stopABreed()
{
    QTemporaryDir dir;
    MainDialog window;
    importPlugin(window, "synth");
    soundingTable(window);
    DialogHelper helper({fileType(10, true, true), DialogAnswer::file(dir.filePath("s.fxp")),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);
    AuditionWindow* shown = results(window);
    QVERIFY(shown);
    // Changed after the first generation, which therefore rendered normally. The children are bred
    // with the new bounds, all of them above the 0.95 at which p3 hangs.
    setRow(window, 3, UniformMode, 0.96, 1.0);
    const QList<QDoubleSpinBox*> spins = shown->findChildren<QDoubleSpinBox*>();
    // The two boxes are told apart by their order alone, so a third one must fail here rather than
    // shift the settings below.
    QCOMPARE(spins.size(), 2);
    spins.at(0)->setValue(1.0); // the rate
    // With no step, a parent's p3 of 0 is simply pulled up to the new minimum of 0.96.
    spins.at(1)->setValue(0.0); // the amount: each moved value clamped to the row's bounds
    shown->setMarked(0, true);

    QPushButton* stop = childWithText<QPushButton>(shown, "Stop");
    QVERIFY(stop && !stop->isVisible());
    bool clicked = false;
    QTimer poll;
    // Works as breed() handles events while it waits for the hung worker; the timer looks for the
    // Stop button until it can be clicked.
    connect(&poll, &QTimer::timeout, [&] {
        if (stop->isVisible() && stop->isEnabled()) {
            QVERIFY(childWithText<QLabel>(shown, QString::fromUtf8("Breeding generation 2…")));
            stop->click();
            clicked = true;
            poll.stop();
        }
    });
    poll.start(100);
    QVERIFY(!shown->breed());
    // Shows that breed() returned false because of Stop and not because it refused to start.
    QVERIFY(clicked);
    QVERIFY(!stop->isVisible());
    QVERIFY(childWithText<QLabel>(shown, "Generation 1"));
    QCOMPARE(shown->generations().size(), 1);
    // The mark set before the breed is still there, so Breed can be tried again at once.
    QVERIFY(childWithText<QPushButton>(shown, "Breed")->isEnabled());
}

// Nothing marked: Keep… writes the whole generation; a bank holds the programs as they were heard.
void TestAudition::keepTheWholeGenerationAsABank()
{
    QTemporaryDir dir;
    MainDialog window;
    importPlugin(window, "synth");
    soundingTable(window);
    const QString bank = dir.filePath("all.fxb");
    // Six answers: three for generating program files, then three for keeping the same ten
    // programs as one bank.
    DialogHelper helper({fileType(10, true, true), DialogAnswer::file(dir.filePath("s.fxp")),
                         DialogAnswer::button(QMessageBox::Ok), fileType(10, false),
                         DialogAnswer::file(bank), DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    AuditionWindow* shown = results(window);
    QVERIFY(shown);
    shown->keepPrograms();
    KEL_VERIFY_DIALOGS(helper);
    verifyBox(helper.records().last(), "information", "Saving Preset File",
              "The preset file:\n" + bank + "\nhas been created. Enjoy !");
    QVERIFY(helper.records().last().informativeText.contains(kReadBack));
    const PresetContent content = PresetContent::parse(readBytes(bank));
    QCOMPARE(content.kind, PresetContent::Kind::Bank);
    const AuditionReport& heard = shown->generations().current().report;
    QCOMPARE(content.programs.size(), heard.programs.size());
    // Compares exactly, as the plain bank stores the same floats that were sent to be rendered.
    for (qsizetype k = 0; k < heard.programs.size(); ++k)
        QCOMPARE(content.programs.at(k).values, heard.programs.at(k).values);
}

// Each program's loudness, centroid and pitch are shown as its render measured them; the other
// features are a context-menu action away in the header.
void TestAudition::featureColumns()
{
    QTemporaryDir dir;
    MainDialog window;
    importPlugin(window, "synth");
    soundingTable(window);
    DialogHelper helper({fileType(10, true, true), DialogAnswer::file(dir.filePath("f.fxp")),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    QTableWidget* table = resultsTable(window);
    QVERIFY(table);
    QCOMPARE(table->horizontalHeaderItem(AuditionWindow::LoudnessColumn)->text(),
             QStringLiteral("Loudness (LUFS)"));
    QVERIFY(!table->isColumnHidden(AuditionWindow::LoudnessColumn));
    QVERIFY(table->isColumnHidden(AuditionWindow::FlatnessColumn));
    const AuditionReport& report = results(window)->generations().current().report;
    int measured = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Programs without features, or with an infinite loudness such as silence gives, have no
        // number to compare and are passed over.
        const WorkerClient::Program& render = report.programs.at(row).render;
        if (!render.hasFeatures || !std::isfinite(render.features.loudnessLufs))
            continue;
        ++measured;
        bool ok = false;
        const double shown = table->item(row, AuditionWindow::LoudnessColumn)->text().toDouble(&ok);
        QVERIFY(ok);
        // Half of a tenth, the most that rounding to one decimal can change.
        QVERIFY(std::abs(shown - render.features.loudnessLufs) <= 0.05);
    }
    // Guards the loop above, which would pass without checking anything if every program had been
    // skipped.
    QVERIFY(measured > 0);
    QAction* flatness = nullptr;
    // The header carries one action for a column that can be shown or hidden, found here by its
    // text; triggering it does what a choice in the context menu does.
    for (QAction* action : table->horizontalHeader()->actions())
        if (action->text() == QLatin1String("Flatness"))
            flatness = action;
    QVERIFY(flatness);
    flatness->trigger();
    QVERIFY(!table->isColumnHidden(AuditionWindow::FlatnessColumn));
    results(window)->close();
    KEL_VERIFY_DIALOGS(helper);
}

// The moc output is included at the end because the class with Q_OBJECT is defined in this source
// and not in a header.
KEL_TEST_MAIN(TestAudition)
#include "tst_audition.moc"
