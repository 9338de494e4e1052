/*
 * Drives preset generation in a MainDialog through its dialogs, then checks which boxes appeared,
 * in what order, and what bytes reached the disk. A test gives the window a header or a fake
 * plug-in, queues its answers in a DialogHelper, triggers the generation, and then reads the
 * helper's records and the target folder. The queue has to match the dialogs in number and order,
 * and it is filled before the trigger, because the dialogs run inside that call. Helpers in the
 * unnamed namespace build the answers, the expected texts and file names, and decode the
 * big-endian preset layouts that several tests share.
 */
#include "dialoghelper.h"
#include "fakes/fakeplugin.h"
#include "filesizelimit.h"
#include "fxheader.h"
#include "maindialog.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A folder holding a copy of a file, where the test's user cannot create files: 0555 for a
// normal user; for root, who ignores permission bits, a tmpfs mounted there and made read-only.
class ReadOnlyFolder
{
public:
    // The folder must exist before this runs. A step that fails returns early and leaves readOnly
    // false, so a caller has to ask isReadOnly() before it relies on the folder. The copy comes
    // before the locking, since nothing can be created in the folder afterwards.
    ReadOnlyFolder(const QString& folder, const QString& source, const QString& copyName)
        : path(QFile::encodeName(folder))
    {
        if (geteuid() == 0) {
            // Being root is not enough for this to succeed: inside a container the mount may be
            // refused, and then nothing is mounted and the destructor takes its permission branch.
            // The new tmpfs covers whatever the folder held, so the source is copied only after it
            // is in place.
            mounted = ::mount("tmpfs", path.constData(), "tmpfs", 0, "size=16m") == 0;
            if (!mounted)
                return;
        }
        if (!QFile::copy(source, folder + '/' + copyName))
            return;
        // Neither branch looks at its own result, because the probe below tests the outcome that
        // matters. The remount changes the flags of the existing tmpfs, so the copied file stays
        // in it.
        if (mounted)
            ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        else
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Trying to create a file answers the question for a normal user and for root alike, where
        // reading permission bits would mislead for root. If the probe does open, QTemporaryFile
        // deletes it when the constructor ends.
        QTemporaryFile probe(folder + "/probe-XXXXXX");
        readOnly = !probe.open();
    }
    ~ReadOnlyFolder()
    {
        // Undoes just what the constructor did. MNT_DETACH takes the mount out of the tree even
        // while a file in it is still in use, such as a loaded plug-in. Without this step the
        // enclosing temporary folder could not be removed, so this object has to be destroyed
        // before its QTemporaryDir.
        if (mounted)
            ::umount2(path.constData(), MNT_DETACH);
        else
            QFile::setPermissions(QFile::decodeName(path), QFileDevice::ReadOwner |
                                                               QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner);
    }
    // A copy would unmount the folder or restore its permissions a second time, and the first of
    // the two to go would unlock it while the other still counted on it.
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool isReadOnly() const { return readOnly; }

private:
    // Kept as encoded bytes because mount() and umount2() take a C string; it is decoded again for
    // the Qt call in the destructor.
    QByteArray path;
    // Selects the way back in the destructor: true means unmount, false means restore the
    // permissions.
    bool mounted = false;
    // Set by the probe alone, so it stays false after an early return.
    bool readOnly = false;
};

// Answers the file type dialog as a user would: a program file when count is 0, otherwise a bank
// of that many programs. A spin value set first is left in the field for a program.
DialogAnswer fileType(int count, int spinFirst = 0)
{
    // The values are captured by copy because the function object runs later, when the dialog is
    // shown, and fileType has returned by then.
    return DialogAnswer::custom([count, spinFirst](QDialog* dialog) {
        auto* program = childWithText<QRadioButton>(dialog, "program preset file (.fxp)");
        auto* bank = childWithText<QRadioButton>(dialog, "bank preset file (.fxb)");
        auto* next = childWithText<QPushButton>(dialog, "&Next");
        auto* spin = dialog->findChild<QSpinBox*>();
        // QFAIL returns from this lambda at once, so the dialog is rejected before it. In the
        // other order the modal dialog would stay open and the test would hang instead of failing.
        if (!program || !bank || !next || !spin) {
            dialog->reject();
            QFAIL("not the file type dialog");
        }
        // This happens before the radio button is chosen. With fileType(10, 40) the field holds 40
        // and then 10, so a bank of 10 is asked for; with fileType(0, 40) the 40 stays in the
        // field while a program is asked for.
        if (spinFirst != 0)
            spin->setValue(spinFirst);
        if (count == 0) {
            program->click();
        } else {
            bank->click();
            spin->setValue(count);
        }
        next->click();
    });
}

// Answers the file type dialog with several program files of that many programs.
DialogAnswer programFilesType(int count)
{
    // The same scheme as fileType, with the count going to the third radio button. The count is
    // set after the button is clicked, and Next is pressed last because it ends the dialog.
    return DialogAnswer::custom([count](QDialog* dialog) {
        auto* files = childWithText<QRadioButton>(dialog, "several program files (.fxp)");
        auto* next = childWithText<QPushButton>(dialog, "&Next");
        auto* spin = dialog->findChild<QSpinBox*>();
        if (!files || !next || !spin) {
            dialog->reject();
            QFAIL("not the file type dialog");
        }
        files->click();
        spin->setValue(count);
        next->click();
    });
}

// Clicks the dialog's own Cancel button, so that button's wiring is tested too;
// DialogAnswer::cancel() serves the Escape case in nothingChosenNothingWritten.
DialogAnswer pressCancel()
{
    return DialogAnswer::custom([](QDialog* dialog) {
        auto* cancel = childWithText<QPushButton>(dialog, "&Cancel");
        if (!cancel) {
            dialog->reject();
            QFAIL("not the file type dialog");
        }
        cancel->click();
    });
}

// Reduces the records to their kinds, so that one comparison checks how many dialogs appeared and
// in which order. A failure then prints both lists.
QStringList kinds(const QList<DialogRecord>& records)
{
    QStringList result;
    for (const DialogRecord& record : records)
        result.append(record.kind);
    return result;
}

// Hidden and system entries are included so that a leftover temporary file shows up, whatever its
// name. The sorting by name makes the result comparable with a literal list.
QStringList entries(const QString& directory)
{
    return QDir(directory).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Reads a four-character code at a byte offset. Past the end of the data mid() gives fewer bytes
// or none, so a file that is too short fails the comparison instead of being read out of bounds.
QByteArray code(const QByteArray& bytes, int at)
{
    return bytes.mid(at, 4);
}

// The name field is 28 bytes wide and padded with zero bytes. The length stops at the first zero
// or at the end of the field, so "KEL 1" comes back as 5 bytes, and a name filling all 28 without
// a terminator is still read correctly.
QByteArray name(const QByteArray& bytes, int at)
{
    const QByteArray raw = bytes.mid(at, 28);
    return raw.left(qstrnlen(raw.constData(), raw.size()));
}

// Its identifier, version and parameter count come back in the byte checks of
// regularHeaderLeavesHostAlone. They differ from what the chunk plug-in reports, "FkCh" for
// instance, so the written file shows which of the two the values came from.
FxHeaderStruct regularRecord()
{
    FxHeaderStruct record;
    record.name = "Emitted";
    record.fx_id = "EmTd";
    record.fx_version = 7;
    record.nb_param = 5;
    return record;
}

// The identifier is a parameter so that a test can pass an empty one. fx_path matters as well: the
// plug-in dialog is expected to start in the folder of that path.
FxHeaderStruct chunkRecord(const QString& id)
{
    FxHeaderStruct record;
    record.name = "Fake Chunk";
    record.fx_id = id;
    record.fx_version = 5;
    record.nb_param = 8;
    record.chunk = true;
    record.fx_path = fakePath("chunk");
    return record;
}

QString successText(const QString& fileName)
{
    return "The preset file:\n" + fileName + "\nhas been created. Enjoy !";
}

QString filesSuccessText(const QString& first, const QString& last)
{
    return "The preset files:\n" + first + "\nto\n" + last + "\nhave been created. Enjoy !";
}

// Gives the names expected for a series: "set" and 10 make "set-001.fxp" to "set-010.fxp". With
// the number padded to three digits, sorting by name equals sorting by number, so the list can be
// compared directly with entries().
QStringList numberedFiles(const QString& name, int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(QStringLiteral("%1-%2.fxp").arg(name).arg(i, 3, 10, QLatin1Char('0')));
    return names;
}

// The box for a failure: its text as the program has it, the file's name and a reason under it.
void verifyFailure(const DialogRecord& record, const QString& title, const QString& text,
                   const QString& fileName)
{
    verifyBox(record, "critical", title, text);
    // Only the file name and the line break after it are fixed. The reason that follows depends on
    // the system, so its wording is not compared.
    QVERIFY2(record.informativeText.startsWith(fileName + "\n"),
             qPrintable(record.informativeText));
    // The name plus the line break take fileName.size() + 1 characters; anything longer means that
    // a reason is really there.
    QVERIFY(record.informativeText.size() > fileName.size() + 1);
}

// Checks program files 1 ... count of a kind: each "KEL i", values drawn for each file anew.
void verifyProgramFiles(const QStringList& paths, bool chunk)
{
    // Raw parameter bytes of the files checked so far, in file order, for the comparison at the
    // end. Both kinds are stored as bytes, so one loop can compare either.
    QList<QByteArray> values;
    // Counts from 1 because the program names do: the file at index 0 must hold "KEL 1". A failed
    // check in here returns from this helper only, not from the test that called it.
    for (int i = 1; i <= paths.size(); ++i) {
        const QByteArray bytes = readBytes(paths.at(i - 1));
        QCOMPARE(code(bytes, 0), QByteArray("CcnK"));
        // The size field leaves out the first 8 bytes, which are the magic and the field itself. A
        // regular program with 8 parameters has 56 + 4 * 8 = 88 bytes, so the field must say 80.
        QCOMPARE(bigEndian32(bytes, 4), qint32(bytes.size() - 8));
        QCOMPARE(code(bytes, 8), chunk ? QByteArray("FPCh") : QByteArray("FxCk"));
        QCOMPARE(code(bytes, 16), chunk ? QByteArray("FkCh") : QByteArray("FkRg"));
        QCOMPARE(bigEndian32(bytes, 24), 8);
        if (!chunk) {
            QCOMPARE(name(bytes, 28), "KEL " + QByteArray::number(i));
            QCOMPARE(bytes.size(), 56 + 4 * 8);
            values.append(bytes.mid(56));
            continue;
        }
        // A chunk program has no parameter list after the 56-byte header. A 4-byte size stands
        // there instead, and the plug-in's own data follows from offset 60 to the end of the file.
        const int size = bigEndian32(bytes, 56);
        QCOMPARE(bytes.size(), 60 + size);
        FakeProgramChunk program;
        QVERIFY(fakeDecodeProgramChunk(bytes.constData() + 60, size_t(size), program));
        QCOMPARE(program.content.name, "KEL " + std::to_string(i));
        // QByteArray copies the floats here, which is needed because program is destroyed at the
        // end of this pass.
        values.append(QByteArray(reinterpret_cast<const char*>(program.content.values.data()),
                                 qsizetype(program.content.values.size() * sizeof(float))));
    }
    // Compares neighbours only, which is enough to notice one set of values being reused for the
    // whole series. With a single file there is nothing to compare.
    for (int i = 1; i < values.size(); ++i)
        QVERIFY2(values.at(i) != values.at(i - 1), "the same values in two program files");
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot named before that suffix. Each test creates its own MainDialog, so a window's state does
// not pass from one row to the next.
class TestGenerate : public QObject
{
    Q_OBJECT
private slots:
    void regularHeaderLeavesHostAlone_data();
    void regularHeaderLeavesHostAlone();
    void writesChosenKind_data();
    void writesChosenKind();
    void chunkWithoutItsPlugin_data();
    void chunkWithoutItsPlugin();
    void nothingChosenNothingWritten_data();
    void nothingChosenNothingWritten();
    void fullDisk_data();
    void fullDisk();
    void targetCannotBeCreated();
    void invalidChunk_data();
    void invalidChunk();
    void programFiles_data();
    void programFiles();
    void bankTooSmall_data();
    void bankTooSmall();
    void programFilesReplaced_data();
    void programFilesReplaced();
    void programFileFails();
    void typedNameGetsSuffix_data();
    void typedNameGetsSuffix();
    void saveDialogsLeaveReadOnlyFolder();
    void typedCountIsWritten();
    void fewProgramsPreselectFiles();
};

void TestGenerate::regularHeaderLeavesHostAlone_data()
{
    QTest::addColumn<bool>("pluginLoaded");
    QTest::newRow("nothing loaded") << false;
    QTest::newRow("a chunk plug-in loaded") << true;
}

// The header alone is enough to write a regular bank. The test passes one to the window, in one
// row with an unrelated plug-in loaded as well, and expects that plug-in to be left out of the
// generation.
void TestGenerate::regularHeaderLeavesHostAlone()
{
    QFETCH(bool, pluginLoaded);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A handle of the test's own on the same fake plug-in that the window loads in the second row;
    // the call counters are read through it.
    FakeHandle fake(qPrintable(fakePath("chunk")));
    QVERIFY(fake.isReady());

    MainDialog window;
    FxHeaderStruct record = regularRecord();
    emit window.validHeader(&record);
    if (pluginLoaded)
        QVERIFY(window.LoadVst(fakePath("chunk")));
    // Clears the counters after the loading and before the click, so that the zeros checked below
    // speak for the generation alone.
    fake.reset();

    const QString target = dir.filePath("regular.fxb");
    DialogHelper helper(
        {fileType(10), DialogAnswer::file(target), DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    // No identifier check, so no warning and no plug-in dialog; nothing asked of the plug-in.
    QCOMPARE(kinds(helper.records()), (QStringList{"dialog", "file", "information"}));
    QCOMPARE(fake.state().recordCalls, 0);
    QCOMPARE(fake.state().entryCalls, 0);
    const QByteArray bytes = readBytes(target);
    QCOMPARE(code(bytes, 8), QByteArray("FxBk"));
    // The identifier and the version must be those of the record. With the chunk plug-in loaded,
    // "FkCh" here would mean that the plug-in had replaced the chosen header.
    QCOMPARE(code(bytes, 16), QByteArray("EmTd"));
    QCOMPARE(bigEndian32(bytes, 20), 7);
    QCOMPARE(bigEndian32(bytes, 24), 10);
    // A bank has a 156-byte header followed by its programs, each with 56 bytes and 4 per
    // parameter. Here that is 156 + 10 * 76 = 916 bytes.
    QCOMPARE(bytes.size(), 156 + 10 * (56 + 4 * 5));
}

// A choice of 0 stands for a program, as in fileType; other values are bank sizes. The magic
// separates the four layouts: regular or chunk, program or bank. It also picks the branch of
// checks at the end of the test.
void TestGenerate::writesChosenKind_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("regular program") << "regular" << 0 << "a.fxp" << QByteArray("FxCk");
    QTest::newRow("regular bank of 10") << "regular" << 10 << "a.fxb" << QByteArray("FxBk");
    QTest::newRow("chunk program") << "chunk" << 0 << "c.fxp" << QByteArray("FPCh");
    QTest::newRow("chunk bank of 10 from 16 programs")
        << "chunk" << 10 << "c.fxb" << QByteArray("FBCh");
}

void TestGenerate::writesChosenKind()
{
    QFETCH(QString, plugin);
    QFETCH(int, choice);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, magic);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("presets"));

    MainDialog window;
    // The slot is invoked by name through the meta-object. The window lives in the calling thread,
    // so the call is direct and the plug-in has been dealt with when it returns; the button can be
    // checked on the next line.
    QMetaObject::invokeMethod(&window, "LoadParamFromVst",
                              Q_ARG(QString, fakePath(qPrintable(plugin))));
    QVERIFY(generateButton(window)->isEnabled());

    // The spin box is left at 40: a program ignores it, a bank takes its own count.
    const QString target = dir.filePath("presets/" + fileName);
    DialogHelper helper(
        {fileType(choice, 40), DialogAnswer::file(target), DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    QCOMPARE(kinds(helper.records()), (QStringList{"dialog", "file", "information"}));
    const DialogRecord& save = helper.records().at(1);
    QVERIFY(save.saveDialog);
    QCOMPARE(save.title, choice == 0 ? QStringLiteral("Generate Preset Program")
                                     : QStringLiteral("Generate Preset Bank"));
    QCOMPARE(save.nameFilters, choice == 0 ? QStringList{"Preset Program (*.fxp)"}
                                           : QStringList{"Preset Bank (*.fxb)"});
    // The file dialog answers the path as typed, and the message repeats it unchanged.
    verifyBox(helper.records().at(2), "information", "Saving Preset File", successText(target));

    const QByteArray bytes = readBytes(target);
    QCOMPARE(code(bytes, 0), QByteArray("CcnK"));
    QCOMPARE(bigEndian32(bytes, 4), qint32(bytes.size() - 8));
    QCOMPARE(code(bytes, 8), magic);
    QCOMPARE(bigEndian32(bytes, 12), 1);
    const QByteArray id = plugin == "regular" ? "FkRg" : "FkCh";
    QCOMPARE(code(bytes, 16), id);
    // The target must be the only entry in its folder, so a temporary file left behind would fail
    // here.
    QCOMPARE(entries(dir.filePath("presets")), QStringList{fileName});

    if (magic == "FxCk") {
        QCOMPARE(bigEndian32(bytes, 24), 8);
        QCOMPARE(name(bytes, 28), QByteArray("KEL 1"));
        QCOMPARE(bytes.size(), 56 + 4 * 8);
    } else if (magic == "FxBk") {
        QCOMPARE(bigEndian32(bytes, 24), choice);
        const int programSize = 56 + 4 * 8;
        // With 8 parameters a program takes 88 bytes, so a bank of 10 has 156 + 880 = 1036.
        QCOMPARE(bytes.size(), 156 + choice * programSize);
        for (int k = 0; k < choice; ++k) {
            // Programs follow each other without gaps, each a complete program record with its own
            // magic. Program 0 starts at 156, program 1 at 244 and program 9 at 948.
            const int at = 156 + k * programSize;
            QCOMPARE(code(bytes, at), QByteArray("CcnK"));
            QCOMPARE(code(bytes, at + 8), QByteArray("FxCk"));
            QCOMPARE(code(bytes, at + 16), id);
            QCOMPARE(bigEndian32(bytes, at + 24), 8);
            // Names in a bank count from 0, unlike a single program file, which is called "KEL 1".
            QCOMPARE(name(bytes, at + 28), "KEL " + QByteArray::number(k));
        }
    } else if (magic == "FPCh") {
        const int size = bigEndian32(bytes, 56);
        QCOMPARE(bytes.size(), 60 + size);
        FakeProgramChunk chunk;
        QVERIFY(fakeDecodeProgramChunk(bytes.constData() + 60, size_t(size), chunk));
        QCOMPARE(int(chunk.content.values.size()), 8);
    } else {
        // The header carries the 10 that was asked for, while the chunk keeps the 16 programs of
        // the plug-in. The names are checked for the first 10 only, those that belong to the bank.
        QCOMPARE(bigEndian32(bytes, 24), 10);
        // In a chunk bank the size field follows the 156-byte header, so the data starts at 160.
        const int size = bigEndian32(bytes, 156);
        QCOMPARE(bytes.size(), 160 + size);
        FakeBankChunk chunk;
        QVERIFY(fakeDecodeBankChunk(bytes.constData() + 160, size_t(size), chunk));
        QCOMPARE(int(chunk.programs.size()), 16);
        for (int k = 0; k < 10; ++k)
            QCOMPARE(chunk.programs[size_t(k)].name, "KEL " + std::to_string(k));
    }
}

// The rows vary what is loaded, what is picked in the plug-in dialog and whether the target
// exists. An empty lastKind means that nothing may appear after the plug-in dialog, as when it is
// cancelled.
void TestGenerate::chunkWithoutItsPlugin_data()
{
    QTest::addColumn<QString>("headerId");
    QTest::addColumn<QString>("loaded");   // plug-in in the host when generating, or empty
    QTest::addColumn<QString>("answer");   // plug-in chosen in the plug-in dialog, or empty
    QTest::addColumn<bool>("existing");    // the target exists before
    QTest::addColumn<QString>("lastKind"); // the last box shown, or empty
    QTest::addColumn<QString>("lastTitle");
    QTest::addColumn<QString>("lastText");

    const QString wrongId = "the VST file (.dll) don't have the same ID has the specified "
                            "choice\nPlease try again.";
    const QString generating = "Generating Preset File";
    QTest::newRow("nothing loaded, cancelled, new") << "FkCh"
                                                    << ""
                                                    << "" << false << ""
                                                    << ""
                                                    << "";
    QTest::newRow("nothing loaded, cancelled, existing") << "FkCh"
                                                         << ""
                                                         << "" << true << ""
                                                         << ""
                                                         << "";
    QTest::newRow("empty identifier, nothing loaded, cancelled") << ""
                                                                 << ""
                                                                 << "" << false << ""
                                                                 << ""
                                                                 << "";
    QTest::newRow("another plug-in loaded, cancelled") << "FkCh"
                                                       << "regular"
                                                       << "" << true << ""
                                                       << ""
                                                       << "";
    QTest::newRow("wrong plug-in, new")
        << "FkCh"
        << ""
        << "regular" << false << "critical" << generating << wrongId;
    QTest::newRow("wrong plug-in, existing")
        << "FkCh"
        << ""
        << "regular" << true << "critical" << generating << wrongId;
    // Two different mismatches in one run: the plug-in already in the host is not the right one,
    // and neither is the one chosen to replace it.
    QTest::newRow("another loaded, wrong plug-in again")
        << "FkCh"
        << "negchunk"
        << "regular" << true << "critical" << generating << wrongId;
    QTest::newRow("plug-in that does not load, existing") << "FkCh"
                                                          << ""
                                                          << "badmagic" << true << "critical"
                                                          << "Loading plugin VST"
                                                          << "Error: it's not a valid VST plugin";
    // The last text is empty because the success message contains the target's path, which exists
    // only once the test has made its folder. The test builds that text itself.
    QTest::newRow("right plug-in, existing") << "FkCh"
                                             << ""
                                             << "chunk" << true << "information"
                                             << "Saving Preset File"
                                             << "";
}

// A chunk can only come from the plug-in itself, so a header without its plug-in must lead to a
// warning and a plug-in dialog. The target is chosen before that, and the test follows what
// becomes of it on each way out.
void TestGenerate::chunkWithoutItsPlugin()
{
    QFETCH(QString, headerId);
    QFETCH(QString, loaded);
    QFETCH(QString, answer);
    QFETCH(bool, existing);
    QFETCH(QString, lastKind);
    QFETCH(QString, lastTitle);
    QFETCH(QString, lastText);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("chunk.fxb");
    const QByteArray before = "an earlier preset";
    if (existing)
        QVERIFY(writeBytes(target, before));

    MainDialog window;
    FxHeaderStruct record = chunkRecord(headerId);
    emit window.validHeader(&record);
    if (!loaded.isEmpty())
        QVERIFY(window.LoadVst(fakePath(qPrintable(loaded))));

    // The answers are pushed in the order the boxes appear, so the optional ones go in at their
    // place between the fixed ones.
    DialogHelper helper({fileType(10), DialogAnswer::file(target)});
    if (existing)
        helper.push(DialogAnswer::button(QMessageBox::Yes)); // the file dialog's "replace?"
    helper.push(DialogAnswer::button(QMessageBox::Ok));
    helper.push(answer.isEmpty() ? DialogAnswer::cancel()
                                 : DialogAnswer::file(fakePath(qPrintable(answer))));
    if (!lastKind.isEmpty())
        helper.push(DialogAnswer::button(QMessageBox::Ok));
    QMetaObject::invokeMethod(&window, "GeneratePreset");
    KEL_VERIFY_DIALOGS(helper);

    // The sequence for a new target. An existing one adds the replace warning at index 2, giving
    // dialog, file, warning, warning, file, and the final box, if there is one, comes last.
    QStringList expected{"dialog", "file", "warning", "file"};
    if (existing)
        expected.insert(2, "warning");
    if (!lastKind.isEmpty())
        expected.append(lastKind);
    QCOMPARE(kinds(helper.records()), expected);
    // Index of the load warning, moved by one when the replace warning comes before it. The
    // plug-in dialog is the record right after.
    const int at = existing ? 3 : 2;
    verifyBox(helper.records().at(at), "warning", "Generating Preset File",
              "Please load the VST file (.dll) corresponding to the specified choice");
    const DialogRecord& pluginDialog = helper.records().at(at + 1);
    QCOMPARE(pluginDialog.title, QStringLiteral("Load a Plugin VST"));
    QVERIFY(!pluginDialog.saveDialog);
    QCOMPARE(pluginDialog.directory, QFileInfo(record.fx_path).absolutePath());
    QCOMPARE(pluginDialog.nameFilters, QStringList{"VST Plugin (*.dll *.so)"});

    if (lastKind == "information") {
        verifyBox(helper.records().last(), lastKind, lastTitle, successText(target));
        QCOMPARE(code(readBytes(target), 8), QByteArray("FBCh"));
        QCOMPARE(entries(dir.path()), QStringList{"chunk.fxb"});

        // The plug-in stays loaded: the next generation for it asks for nothing.
        const qsizetype shown = helper.records().size();
        helper.push(fileType(10));
        helper.push(DialogAnswer::file(dir.filePath("again.fxb")));
        helper.push(DialogAnswer::button(QMessageBox::Ok));
        QMetaObject::invokeMethod(&window, "GeneratePreset");
        KEL_VERIFY_DIALOGS(helper);
        QCOMPARE(kinds(helper.records().mid(shown)),
                 (QStringList{"dialog", "file", "information"}));
        return;
    }
    if (!lastKind.isEmpty())
        verifyBox(helper.records().last(), lastKind, lastTitle, lastText);
    // The named file is untouched, and no empty or temporary file is left beside it.
    QCOMPARE(entries(dir.path()), existing ? QStringList{"chunk.fxb"} : QStringList{});
    if (existing)
        QCOMPARE(readBytes(target), before);
}

// The dialogs column is the number of boxes the user gets to see: 1 when the file type dialog is
// dismissed, 2 when only the save dialog is.
void TestGenerate::nothingChosenNothingWritten_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("dialogs");
    QTest::newRow("file type dismissed with Escape") << "escape" << 1;
    QTest::newRow("file type cancelled") << "cancel" << 1;
    QTest::newRow("save dialog cancelled") << "save" << 2;
}

void TestGenerate::nothingChosenNothingWritten()
{
    QFETCH(QString, how);
    QFETCH(int, dialogs);

    MainDialog window;
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, fakePath("regular")));
    DialogHelper helper;
    if (how == "escape")
        helper.push(DialogAnswer::cancel());
    else if (how == "cancel")
        helper.push(pressCancel());
    else
        helper.push(fileType(10));
    // The save row needs a second answer, because its first one completes the file type dialog.
    if (how == "save")
        helper.push(DialogAnswer::cancel());
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    // Only the dialogs answered: a save dialog or a message after them has no answer and fails.
    QCOMPARE(helper.records().size(), dialogs);
}

void TestGenerate::fullDisk_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<int>("choice");
    QTest::newRow("regular program") << "regular" << 0;
    QTest::newRow("regular bank") << "regular" << 10;
    QTest::newRow("chunk bank") << "chunk" << 10;
}

// A write that fails partway must leave an earlier file as it was. The target exists beforehand,
// so the sequence includes the file dialog's replace warning, answered with Yes.
void TestGenerate::fullDisk()
{
    QFETCH(QString, plugin);
    QFETCH(int, choice);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(choice == 0 ? "full.fxp" : "full.fxb");
    const QByteArray before = "an earlier preset";
    QVERIFY(writeBytes(target, before));

    MainDialog window;
    QMetaObject::invokeMethod(&window, "LoadParamFromVst",
                              Q_ARG(QString, fakePath(qPrintable(plugin))));
    DialogHelper helper({fileType(choice), DialogAnswer::file(target),
                         DialogAnswer::button(QMessageBox::Yes),
                         DialogAnswer::button(QMessageBox::Ok)});
    {
        // Every file kind is larger than this; the limit is lifted before anything is checked.
        FileSizeLimit limit(64);
        // The smallest file among the rows is the regular program with 56 + 4 * 8 = 88 bytes,
        // already more than 64. If the limit did not take hold, the write would succeed and the
        // later checks would fail for a misleading reason, so that is ruled out first.
        QVERIFY(limit.isActive());
        generateButton(window)->click();
    }
    KEL_VERIFY_DIALOGS(helper);

    QCOMPARE(kinds(helper.records()), (QStringList{"dialog", "file", "warning", "critical"}));
    verifyFailure(helper.records().last(), "Saving Preset File", "Could not write the file",
                  target);
    // Compares the content as well as the folder listing: the old file may be neither cut short
    // nor emptied, and nothing else may lie beside it.
    QCOMPARE(readBytes(target), before);
    QCOMPARE(entries(dir.path()), QStringList{QFileInfo(target).fileName()});
}

// The target's parent is an ordinary file, so creating the target fails for root as well, whom a
// permission bit would not stop. Nothing exists at that path, hence no replace warning.
void TestGenerate::targetCannotBeCreated()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath("plain"), "a file, not a directory"));

    MainDialog window;
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, fakePath("regular")));
    DialogHelper helper({fileType(10), DialogAnswer::file(dir.filePath("plain/a.fxb")),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    QCOMPARE(kinds(helper.records()), (QStringList{"dialog", "file", "critical"}));
    verifyFailure(helper.records().last(), "Saving Preset File", "Could not create the file",
                  dir.filePath("plain/a.fxb"));
    QCOMPARE(entries(dir.path()), QStringList{"plain"});
    QCOMPARE(readBytes(dir.filePath("plain")), QByteArray("a file, not a directory"));
}

void TestGenerate::invalidChunk_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<int>("choice");
    QTest::newRow("negative size, bank") << "negchunk" << 10;
    QTest::newRow("negative size, program") << "negchunk" << 0;
    QTest::newRow("null chunk with a size, bank") << "nullchunk" << 10;
    QTest::newRow("null chunk with a size, program") << "nullchunk" << 0;
}

// These plug-ins load and enable the button; the bad chunk is found only when it is asked for,
// after the target has been chosen. The failure must therefore come before anything is created,
// which the empty folder shows.
void TestGenerate::invalidChunk()
{
    QFETCH(QString, plugin);
    QFETCH(int, choice);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    MainDialog window;
    QMetaObject::invokeMethod(&window, "LoadParamFromVst",
                              Q_ARG(QString, fakePath(qPrintable(plugin))));
    QVERIFY(generateButton(window)->isEnabled());
    DialogHelper helper({fileType(choice), DialogAnswer::file(dir.filePath("bad.fxb")),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    QCOMPARE(kinds(helper.records()), (QStringList{"dialog", "file", "critical"}));
    verifyBox(helper.records().last(), "critical", "Generating Preset File",
              "The VST plugin did not return a valid preset chunk");
    QCOMPARE(entries(dir.path()), QStringList{});
}

// The count of 30 is typed without a suffix and must still give numbered .fxp names. The plug-in
// that keeps no programs is included because separate files, unlike a bank, do not depend on how
// many it keeps.
void TestGenerate::programFiles_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("typed"); // the name typed in the save dialog
    QTest::newRow("regular, 10") << "regular" << 10 << "set.fxp";
    QTest::newRow("regular, 30, typed without suffix") << "regular" << 30 << "set";
    QTest::newRow("chunk, 20") << "chunk" << 20 << "set.fxp";
    QTest::newRow("chunk without programs, 10") << "chunk_noprograms" << 10 << "set.fxp";
}

void TestGenerate::programFiles()
{
    QFETCH(QString, plugin);
    QFETCH(int, count);
    QFETCH(QString, typed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    MainDialog window;
    QMetaObject::invokeMethod(&window, "LoadParamFromVst",
                              Q_ARG(QString, fakePath(qPrintable(plugin))));
    QVERIFY(generateButton(window)->isEnabled());
    DialogHelper helper({programFilesType(count), DialogAnswer::file(dir.filePath(typed)),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    QCOMPARE(kinds(helper.records()), (QStringList{"dialog", "file", "information"}));
    const DialogRecord& save = helper.records().at(1);
    QVERIFY(save.saveDialog);
    QCOMPARE(save.title, QStringLiteral("Generate Preset Program"));
    QCOMPARE(save.nameFilters, QStringList{"Preset Program (*.fxp)"});
    // The number goes between the base name and the suffix, so "set" and "set.fxp" both lead to
    // "set-001.fxp" onwards. The chosen name itself must not appear in the folder.
    const QStringList names = numberedFiles("set", count);
    QCOMPARE(entries(dir.path()), names);
    QStringList paths;
    for (const QString& file : names)
        paths.append(dir.filePath(file));
    verifyBox(helper.records().last(), "information", "Saving Preset File",
              filesSuccessText(paths.first(), paths.last()));
    // The two other plug-ins in the rows are of the chunk kind, so anything but "regular" is
    // decoded as a chunk.
    verifyProgramFiles(paths, plugin != "regular");
}

// In each row the bank asked for is larger than what the plug-in keeps: 10 against 0, 20 or 30
// against 16. A bank of 10 from 16 programs raises no question, as writesChosenKind shows.
void TestGenerate::bankTooSmall_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("programs");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("no programs, accepted") << "chunk_noprograms" << 10 << 0 << true;
    QTest::newRow("no programs, cancelled") << "chunk_noprograms" << 10 << 0 << false;
    QTest::newRow("16 programs, bank of 30, accepted") << "chunk" << 30 << 16 << true;
    QTest::newRow("16 programs, bank of 20, cancelled") << "chunk" << 20 << 16 << false;
    // A regular plug-in keeps its programs too: its bank is refused the same way.
    QTest::newRow("regular, 16 programs, bank of 30, accepted") << "regular" << 30 << 16 << true;
    QTest::newRow("regular, 16 programs, bank of 20, cancelled") << "regular" << 20 << 16 << false;
}

// The window offers separate files in place of a bank it cannot fill. Accepting must give as many
// files as the bank would have had programs, and cancelling must give none.
void TestGenerate::bankTooSmall()
{
    QFETCH(QString, plugin);
    QFETCH(int, count);
    QFETCH(int, programs);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    MainDialog window;
    QMetaObject::invokeMethod(&window, "LoadParamFromVst",
                              Q_ARG(QString, fakePath(qPrintable(plugin))));
    DialogHelper helper({fileType(count), DialogAnswer::file(dir.filePath("b.fxb")),
                         DialogAnswer::button(accepted ? QMessageBox::Yes : QMessageBox::Cancel)});
    if (accepted)
        helper.push(DialogAnswer::button(QMessageBox::Ok));
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    QStringList expected{"dialog", "file", "question"};
    if (accepted)
        expected.append("information");
    QCOMPARE(kinds(helper.records()), expected);
    const DialogRecord& question = helper.records().at(2);
    QCOMPARE(question.title, QStringLiteral("Generating Preset File"));
    QCOMPARE(question.text, QStringLiteral("The plug-in has %1 programs: a bank of %2 cannot hold "
                                           "them.\nWrite %2 separate program files instead?")
                                .arg(programs)
                                .arg(count));
    QCOMPARE(question.buttons, (QStringList{"Yes", "Cancel"}));
    // An empty name means that no button is preset as the default.
    QCOMPARE(question.defaultButton, QString());

    // No bank that holds fewer programs than asked, whatever the answer.
    if (!accepted) {
        QCOMPARE(entries(dir.path()), QStringList{});
        return;
    }
    // Although "b.fxb" was chosen, the files are programs, so they are named "b-001.fxp" and so
    // on.
    const QStringList names = numberedFiles("b", count);
    QCOMPARE(entries(dir.path()), names);
    QStringList paths;
    for (const QString& file : names)
        paths.append(dir.filePath(file));
    verifyBox(helper.records().last(), "information", "Saving Preset File",
              filesSuccessText(paths.first(), paths.last()));
    verifyProgramFiles(paths, plugin != "regular");
}

// A plug-in that keeps fewer programs than the count shown starts the dialog at several program
// files; one whose count is not known (a header from a preset file) keeps the last choice.
void TestGenerate::fewProgramsPreselectFiles()
{
    // The variable is set only around the loading, which is when the fake has to pick it up.
    // Removing it right away keeps the value from reaching plug-ins loaded by later tests in the
    // same process.
    qputenv("FAKE_PROGRAM_COUNT", "1");
    MainDialog window;
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, fakePath("sized")));
    qunsetenv("FAKE_PROGRAM_COUNT");
    QString checked;
    // Capturing by reference works here because the lambda runs during the click below, while
    // checked is still in scope.
    DialogHelper helper({DialogAnswer::custom([&checked](QDialog* dialog) {
        for (auto* radio : dialog->findChildren<QRadioButton*>()) {
            if (radio->isChecked())
                checked = radio->text();
        }
        // The test only looks at the preselection; rejecting ends the generation, so no save
        // dialog needs an answer.
        dialog->reject();
    })});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(checked, QStringLiteral("several program files (.fxp)"));
}

void TestGenerate::programFilesReplaced_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("replaced") << true;
    QTest::newRow("cancelled") << false;
}

// Two of the ten numbered targets exist, and one question must cover both. The answer applies to
// the whole series: after Cancel the files looked at here are unchanged, after Yes ten complete
// program files are in place.
void TestGenerate::programFilesReplaced()
{
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray before = "an earlier preset";
    QVERIFY(writeBytes(dir.filePath("p-002.fxp"), before));
    QVERIFY(writeBytes(dir.filePath("p-010.fxp"), before));
    // The chosen name itself is not written, so it is no reason to ask.
    QVERIFY(writeBytes(dir.filePath("p.fxp"), before));

    MainDialog window;
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, fakePath("regular")));
    DialogHelper helper({programFilesType(10), DialogAnswer::file(dir.filePath("p.fxp")),
                         DialogAnswer::button(accepted ? QMessageBox::Yes : QMessageBox::Cancel)});
    if (accepted)
        helper.push(DialogAnswer::button(QMessageBox::Ok));
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    QStringList expected{"dialog", "file", "question"};
    if (accepted)
        expected.append("information");
    QCOMPARE(kinds(helper.records()), expected);
    const DialogRecord& question = helper.records().at(2);
    QCOMPARE(question.title, QStringLiteral("Generating Preset File"));
    QCOMPARE(question.text,
             QStringLiteral("2 of the 10 program files already exist.\nReplace them?"));
    QCOMPARE(question.buttons, (QStringList{"Yes", "Cancel"}));
    QCOMPARE(question.defaultButton, QString());

    QCOMPARE(readBytes(dir.filePath("p.fxp")), before);
    if (!accepted) {
        // In this order because '-' sorts before '.', which puts "p-002.fxp" and "p-010.fxp" ahead
        // of "p.fxp".
        QCOMPARE(entries(dir.path()), (QStringList{"p-002.fxp", "p-010.fxp", "p.fxp"}));
        QCOMPARE(readBytes(dir.filePath("p-002.fxp")), before);
        return;
    }
    QStringList paths;
    for (const QString& file : numberedFiles("p", 10))
        paths.append(dir.filePath(file));
    // This also proves the replacement: the earlier text in files 2 and 10 would fail the check of
    // the magic at offset 0.
    verifyProgramFiles(paths, false);
}

// A series is written file by file and is not undone as a whole. The folder named like the third
// file first counts as existing, hence the question about 1 of 10, and after Yes it makes the
// creation fail.
void TestGenerate::programFileFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder where the third file would go: it cannot be created, the others around it can.
    QVERIFY(QDir(dir.path()).mkdir("f-003.fxp"));

    MainDialog window;
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, fakePath("regular")));
    DialogHelper helper({programFilesType(10), DialogAnswer::file(dir.filePath("f.fxp")),
                         DialogAnswer::button(QMessageBox::Yes),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    QCOMPARE(kinds(helper.records()), (QStringList{"dialog", "file", "question", "critical"}));
    QCOMPARE(helper.records().at(2).text,
             QStringLiteral("1 of the 10 program files already exist.\nReplace them?"));
    verifyFailure(helper.records().last(), "Saving Preset File", "Could not create the file",
                  dir.filePath("f-003.fxp"));
    // The files written before the failure stay; nothing after it is written.
    QCOMPARE(entries(dir.path()), (QStringList{"f-001.fxp", "f-002.fxp", "f-003.fxp"}));
    // Files 1 and 2 must be complete and not just present.
    verifyProgramFiles({dir.filePath("f-001.fxp"), dir.filePath("f-002.fxp")}, false);
}

// A bare name gets the suffix of its kind, .fxp or .fxb. A name that already has a suffix is kept,
// even an unknown one such as "mine.preset".
void TestGenerate::typedNameGetsSuffix_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("program") << 0 << "plain"
                             << "plain.fxp";
    QTest::newRow("bank") << 10 << "plain"
                          << "plain.fxb";
    QTest::newRow("bank, suffix typed") << 10 << "mine.fxb"
                                        << "mine.fxb";
    QTest::newRow("program, another suffix kept") << 0 << "mine.preset"
                                                  << "mine.preset";
}

void TestGenerate::typedNameGetsSuffix()
{
    QFETCH(int, choice);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    MainDialog window;
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, fakePath("regular")));
    DialogHelper helper({fileType(choice), DialogAnswer::file(dir.filePath(typed)),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    QCOMPARE(entries(dir.path()), QStringList{written});
    // The message must name the file as written, with the added suffix, not as it was typed.
    verifyBox(helper.records().last(), "information", "Saving Preset File",
              successText(dir.filePath(written)));
}

// Importing a plug-in makes its folder the last one used, and that folder cannot take new files.
// The save dialogs must then start in the home folder instead.
void TestGenerate::saveDialogsLeaveReadOnlyFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath("plugins");
    QVERIFY(QDir(dir.path()).mkdir("plugins"));
    // Declared after dir and before the window, so the window goes first, then the folder becomes
    // writable or is unmounted, and only then does dir delete its content.
    const ReadOnlyFolder readOnly(folder, fakePath("regular"), "regular.so");
    if (!readOnly.isReadOnly())
        QSKIP("no folder where this user cannot create a file (needs non-root, or root and tmpfs)");

    MainDialog window;
    const QString home = QDir(QDir::homePath()).absolutePath();
    const QString target = dir.filePath("out.fxb");
    // One queue serves three actions: the plug-in to import, the name for the list, and then the
    // file type, target and message of the generation.
    DialogHelper helper({DialogAnswer::file(folder + "/regular.so"),
                         DialogAnswer::file(dir.filePath("list")), fileType(10),
                         DialogAnswer::file(target), DialogAnswer::button(QMessageBox::Ok)});
    QMetaObject::invokeMethod(&window, "ImportParamFromVstOrPreset");
    QVERIFY(generateButton(window)->isEnabled());
    QMetaObject::invokeMethod(&window, "SaveVstList");
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    QCOMPARE(kinds(helper.records()),
             (QStringList{"file", "file", "dialog", "file", "information"}));
    const DialogRecord& list = helper.records().at(1);
    QCOMPARE(list.title, QStringLiteral("Save Vst List"));
    QCOMPARE(list.directory, home);
    QCOMPARE(list.nameFilters, QStringList{"Olvanteramiskorpelun file (*.kel)"});
    const DialogRecord& bank = helper.records().at(3);
    QCOMPARE(bank.title, QStringLiteral("Generate Preset Bank"));
    // The list has just been saved in a writable folder, yet the bank dialog is still expected to
    // start at home: saving the list does not set the start for presets.
    QCOMPARE(bank.directory, home);
    QCOMPARE(bank.nameFilters, QStringList{"Preset Bank (*.fxb)"});
    QCOMPARE(code(readBytes(target), 8), QByteArray("FxBk"));
    // The typed name without a suffix gets the list file's.
    QVERIFY(readBytes(dir.filePath("list.kel")).contains("fx_id=\"FkRg\""));

    // Where files can be created, the last folder used stays the start.
    helper.push(DialogAnswer::cancel());
    QMetaObject::invokeMethod(&window, "SaveVstList");
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().last().directory, QDir(dir.path()).absolutePath());
}

// With 100 left from the last use, a count typed in the field is the count written.
void TestGenerate::typedCountIsWritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A plug-in that keeps enough programs for every bank asked here.
    qputenv("FAKE_PROGRAM_COUNT", "128");
    MainDialog window;
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, fakePath("sized")));
    qunsetenv("FAKE_PROGRAM_COUNT");
    // The first generation leaves 100 behind as the last count, which is the starting point for
    // the typing below.
    DialogHelper helper({fileType(100), DialogAnswer::file(dir.filePath("first.fxb")),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(bigEndian32(readBytes(dir.filePath("first.fxb")), 24), 100);

    bool blocked = false;
    helper.push(DialogAnswer::custom([&blocked](QDialog* dialog) {
        auto* spin = dialog->findChild<QSpinBox*>();
        auto* edit = spin ? spin->findChild<QLineEdit*>() : nullptr;
        auto* next = childWithText<QPushButton>(dialog, "&Next");
        // Unlike the other answers this one does not call QFAIL; blocked simply stays false and
        // the check after the run reports it.
        if (!edit || !next) {
            dialog->reject();
            return;
        }
        // Selecting first makes the typed 5 replace the 100; otherwise the digit would be added to
        // it.
        spin->selectAll();
        QTest::keyClicks(edit, "5");
        QTest::keyClick(spin, Qt::Key_Return);
        // Taken between the two digits, while the field holds just 5: Next must be disabled and
        // Return must not have closed the dialog. Return must also leave the 5 in place, or the 0
        // typed next would not make it 50.
        blocked = !next->isEnabled() && dialog->isVisible();
        QTest::keyClicks(edit, "0");
        QTest::mouseClick(next, Qt::LeftButton);
    }));
    helper.push(DialogAnswer::file(dir.filePath("typed.fxb")));
    helper.push(DialogAnswer::button(QMessageBox::Ok));
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    QVERIFY(blocked);
    // The count is the 32-bit field at offset 24, so this reads the number that reached the file
    // and not what the dialog showed.
    QCOMPARE(bigEndian32(readBytes(dir.filePath("typed.fxb")), 24), 50);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included below for its meta-object to be compiled.
KEL_TEST_MAIN(TestGenerate)
#include "tst_generate.moc"
