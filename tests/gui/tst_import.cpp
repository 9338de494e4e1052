// The import command through the real window: the file dialog, the routing by suffix, the plug-in
// library route with its failure messages, and the preset route with its name dialog and refusals.

#include "dialoghelper.h"
#include "fakes/fakeplugin.h"
#include "fxheader.h"
#include "kelxml.h"
#include "maindialog.h"
#include "testhelpers.h"
#include "testmain.h"
#include "vst2abi.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>

// The data table of nameDialogAnswers has a column of this type, and QTest stores and fetches
// columns by their meta-type.
Q_DECLARE_METATYPE(DialogAnswer)

class TestImport : public QObject
{
    Q_OBJECT
private slots:
    // QTest runs each private slot as a test. A slot ending in _data fills the table for the slot
    // of the same name, which then runs once per row, so the two names have to be changed
    // together.
    void importDialog();
    void routing_data();
    void routing();
    void loadFailures_data();
    void loadFailures();
    void libraryHeaders_data();
    void libraryHeaders();
    void oneCharacterId();
    void longNameIsCut();
    void sameLibraryTwice();
    void presetRoute_data();
    void presetRoute();
    void nameDialogAnswers_data();
    void nameDialogAnswers();
    void presetRefusals_data();
    void presetRefusals();
    void presetReadFails();
    void listDoubleClick();
    void doubleClickNamesRowsOnlyFromItsPlugin_data();
    void doubleClickNamesRowsOnlyFromItsPlugin();
};

namespace {

// The menu is found by its exact text, ampersand included, and its first entry is taken. A renamed
// menu gives null, and so does an empty one, through value(0).
QAction* importAction(MainDialog& window)
{
    for (QAction* menu : window.menuBar()->actions())
        if (menu->text() == QLatin1String("&Import"))
            return menu->menu()->actions().value(0);
    return nullptr;
}

// The cast works only while the list view shows the KelXml model directly; a proxy model put
// between them would make this null.
KelXml* plugInList(MainDialog& window)
{
    return qobject_cast<KelXml*>(window.findChild<QListView*>()->model());
}

// What the list view shows, top to bottom.
QStringList listedNames(MainDialog& window)
{
    QStringList names;
    QAbstractItemModel* model = window.findChild<QListView*>()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 0).data().toString());
    return names;
}

// Column 0 of the table view, which holds the parameter names of the entry being shown.
QStringList rowNames(MainDialog& window)
{
    QStringList names;
    QAbstractItemModel* model = window.findChild<QTableView*>()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 0).data().toString());
    return names;
}

// Counts from 1, as the fakes number their parameters: numberedNames("Cut ", 8) gives "Cut 1" to
// "Cut 8".
QStringList numberedNames(const QString& prefix, int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(prefix + QString::number(i));
    return names;
}

// Where the next import dialog opens, which is the window's lastPath; the dialog is cancelled.
QString nextStartDirectory(MainDialog& window)
{
    // The answer has to be queued before the trigger, because the dialog opens and closes within
    // that call.
    DialogHelper helper({DialogAnswer::cancel()});
    importAction(window)->trigger();
    // The QTest check macros leave with a bare return, which a function returning a string cannot
    // use. The failure therefore comes back as text that matches no directory, and the caller's
    // comparison shows it.
    if (!helper.failure().isEmpty() || helper.records().size() != 1)
        return QStringLiteral("<no single dialog: %1>").arg(helper.failure());
    return helper.records().at(0).directory;
}

// A copy under another name is another library to the loader, with its own record.
bool copyFake(const QString& variant, const QString& to)
{
    // QFile::copy does not overwrite, so a file already at the target would make the copy fail.
    QFile::remove(to);
    return QFile::copy(fakePath(variant), to);
}

// A program file laid out field by field: chunkMagic, byteSize, fxMagic, version, fxID,
// fxVersion, numParams, a 28-byte name, then the values (all 0.5).
QByteArray programBytes(const QByteArray& id, qint32 version, qint32 count,
                        const QByteArray& kind = "FxCk")
{
    // A negative count is still written to numParams as given but brings no values, so
    // programBytes("ABCD", 1, -1) is a bare header.
    const qint32 values = count > 0 ? count : 0;
    // byteSize leaves out chunkMagic and itself: the header is 56 bytes, hence 48, plus 4 for each
    // value. With 8 parameters it says 80 and the whole file has 88 bytes.
    QByteArray bytes = "CcnK" + be32(48 + 4 * values) + kind + be32(1) + id + be32(version) +
                       be32(count) + QByteArray("Prog").leftJustified(28, '\0');
    for (qint32 i = 0; i < values; ++i)
        bytes += QByteArray::fromHex("3F000000");
    return bytes;
}

// A bank whose own identifier and version differ from its programs', so that a reader taking the
// wrong fields shows it: chunkMagic, byteSize, fxMagic, version, fxID, fxVersion, numPrograms,
// 128 reserved bytes, then the programs.
QByteArray bankBytes(const QByteArray& id, qint32 version, qint32 count, int programs,
                     const QByteArray& kind = "FxBk")
{
    QByteArray body;
    for (int i = 0; i < programs; ++i)
        body += programBytes(id, version, count);
    // The bank's header is 156 bytes, of which byteSize leaves out the first 8, hence 148. Ten
    // programs of 8 parameters add 880, so byteSize says 1028 and the first program starts at
    // offset 156.
    return "CcnK" + be32(148 + int(body.size())) + kind + be32(1) + "BANK" + be32(99) +
           be32(programs) + QByteArray(128, '\0') + body;
}

// Chooses the file in the import dialog, then removes it as the dialog closes: a file that is gone
// by the time it is opened, as when another program deletes it meanwhile.
DialogAnswer chooseThenRemove(const QString& path)
{
    // The path is captured by value because the lambda runs later, when the dialog is up. The
    // checks inside return from the lambda only, not from the test.
    return DialogAnswer::custom([path](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(files);
        // The line edit is found by the object name it has in Qt's own file dialog; a native
        // dialog has no such child.
        auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(path);
        // The signal is sent while accept() runs, so the connection has to come first. Removing
        // the file any earlier would leave the dialog with a name that does not exist.
        QObject::connect(files, &QFileDialog::fileSelected, files, [path] { QFile::remove(path); });
        dialog->accept();
    });
}

} // namespace

void TestImport::importDialog()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two separate directories, so that a start directory taken from the cancelled browsing could
    // be told from the one of the last import.
    QVERIFY(QDir(dir.path()).mkpath("first") && QDir(dir.path()).mkpath("elsewhere"));
    const QString first = dir.filePath("first");
    QVERIFY(copyFake("regular", first + "/regular.so"));

    MainDialog window;
    // Read from a fresh window, so that the check after the cancel compares against what the
    // window really shows when nothing is imported.
    const QString emptySummary = summaryLabel(window)->text();
    {
        DialogHelper helper({DialogAnswer::cancel()});
        importAction(window)->trigger();
        KEL_VERIFY_DIALOGS(helper);
        QCOMPARE(helper.records().size(), 1);
        const DialogRecord& record = helper.records().at(0);
        QCOMPARE(record.kind, QStringLiteral("file"));
        QCOMPARE(record.title, QStringLiteral("Load a Plugin VST"));
        // A single filter offers libraries and preset files together; the route is chosen
        // afterwards from the suffix.
        QCOMPARE(record.nameFilters, QStringList{"VST File (*.dll *.so *.fxp *.fxb)"});
        QVERIFY(!record.saveDialog);
    }
    QCOMPARE(listedNames(window), QStringList());
    QCOMPARE(summaryLabel(window)->text(), emptySummary);

    {
        DialogHelper helper({DialogAnswer::file(first + "/regular.so")});
        importAction(window)->trigger();
        KEL_VERIFY_DIALOGS(helper);
    }
    // An import moves the start directory to that of the chosen file. Asking for it opens and
    // cancels one more dialog, which adds nothing to the list.
    QCOMPARE(nextStartDirectory(window), first);

    // Browsing elsewhere and cancelling leaves the start directory where it was.
    {
        const QString elsewhere = dir.filePath("elsewhere");
        DialogHelper helper({DialogAnswer::custom([elsewhere](QDialog* dialog) {
            qobject_cast<QFileDialog*>(dialog)->setDirectory(elsewhere);
            dialog->reject();
        })});
        importAction(window)->trigger();
        KEL_VERIFY_DIALOGS(helper);
    }
    QCOMPARE(nextStartDirectory(window), first);
    // One entry from four dialogs: the three that were cancelled added none.
    QCOMPARE(listedNames(window), QStringList{"Fake Regular"});
}

void TestImport::routing_data()
{
    // The two last columns pick the expected route: no content and no refusal is a library,
    // content is a preset, and no content with a refusal is a library that ends up at the preset
    // reader.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content"); // empty: a copy of the regular fake plug-in
    QTest::addColumn<QString>("refusal");    // title of the reader's refusal, if any

    const QByteArray program = programBytes("ABCD", 3, 8);
    // Libraries by suffix: "dll" without looking for a dot, and this platform's ".so".
    QTest::newRow("so") << "regular.so" << QByteArray() << QString();
    // A copy of the same shared library under a Windows suffix: the name alone decides the route,
    // and the loader still takes the file.
    QTest::newRow("dll") << "regular.dll" << QByteArray() << QString();
    QTest::newRow("dll without a dot") << "regulardll" << QByteArray() << QString();
    // Everything else goes to the preset reader, libraries with upper-case suffixes included.
    QTest::newRow("fxp") << "preset.fxp" << program << QString();
    QTest::newRow("fxb") << "preset.fxb" << bankBytes("ABCD", 3, 8, 10) << QString();
    QTest::newRow("DLL") << "regular.DLL" << QByteArray() << "Opening Preset File";
    QTest::newRow("SO") << "regular.SO" << QByteArray() << "Opening Preset File";
}

void TestImport::routing()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(fileName);
    QVERIFY(content.isEmpty() ? copyFake("regular", path) : writeBytes(path, content));
    // Empty content alone does not mean the library route: "regular.DLL" is also a copy of the
    // fake, but its refusal makes this false.
    const bool library = content.isEmpty() && refusal.isEmpty();

    MainDialog window;
    DialogHelper helper({DialogAnswer::file(path)});
    // Answers are used up in the order the dialogs open, so the second has to suit the route: a
    // message box for a refusal, the name dialog for a preset. A library opens nothing after the
    // file dialog.
    if (!refusal.isEmpty())
        helper.push(DialogAnswer::button(QMessageBox::Ok));
    else if (!library)
        helper.push(DialogAnswer::text("Named"));
    importAction(window)->trigger();
    KEL_VERIFY_DIALOGS(helper);

    if (library) {
        // Just the file dialog: the name and the other header fields come from the plug-in, so
        // nothing is asked.
        QCOMPARE(helper.records().size(), 1);
        QCOMPARE(listedNames(window), QStringList{"Fake Regular"});
        QCOMPARE(summaryLabel(window)->text(), summaryText("Fake Regular", "FkRg", 3, 8, false));
    } else if (refusal.isEmpty()) {
        QCOMPARE(helper.records().size(), 2);
        QCOMPARE(helper.records().at(1).kind, QStringLiteral("input"));
        QCOMPARE(listedNames(window), QStringList{"Named"});
        // The name comes from the dialog, while identifier, version and count come from the bytes
        // of the file. For the bank row they are its programs' and not the bank's own "BANK" and
        // 99.
        QCOMPARE(summaryLabel(window)->text(), summaryText("Named", "ABCD", 3, 8, false));
    } else {
        // A library does not begin with the preset files' chunk magic.
        QCOMPARE(helper.records().size(), 2);
        const DialogRecord& box = helper.records().at(1);
        QCOMPARE(box.kind, QStringLiteral("critical"));
        QCOMPARE(box.title, refusal);
        QCOMPARE(box.text, QStringLiteral("This is not a valid Vst preset file"));
        QCOMPARE(listedNames(window), QStringList());
    }
}

void TestImport::loadFailures_data()
{
    QTest::addColumn<QString>("variant");    // empty: a file that is no library at all
    QTest::addColumn<QString>("reason");     // "%1" stands for the library's path
    QTest::addColumn<QString>("systemSays"); // a part of the system's reason under the path

    // The system's reason is expected to name the file too, which is checked apart from the path
    // that the window itself puts in front.
    QTest::newRow("not a library") << QString() << "failed to load VST Plugin library\n%1"
                                   << "plugin.so";
    QTest::newRow("no entry point") << "noentry"
                                    << "VST Plugin main entry not found"
                                    << "neither \"main\" nor \"VSTPluginMain\"";
    // With no reason from the system, the informative text has to be the path and nothing more.
    QTest::newRow("no instance") << "nullentry"
                                 << "failed to create effect instance" << QString();
    QTest::newRow("wrong magic") << "badmagic"
                                 << "it's not a valid VST plugin" << QString();
    QTest::newRow("impossible parameter count") << "hugecount"
                                                << "it's not a valid VST plugin" << QString();
}

void TestImport::loadFailures()
{
    QFETCH(QString, variant);
    QFETCH(QString, reason);
    QFETCH(QString, systemSays);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("failing"));
    const QString failingDir = dir.filePath("failing");
    const QString path = failingDir + "/plugin.so";
    QVERIFY(variant.isEmpty() ? writeBytes(path, QByteArray(4096, 'x')) : copyFake(variant, path));
    // Only the row for a file that is no library has a place for the path; QString::arg warns when
    // there is none to fill.
    if (reason.contains("%1"))
        reason = reason.arg(path);

    // A chunk plug-in stays loaded after its import: the failure must unload it.
    const QByteArray chunkPath = QFile::encodeName(fakePath("chunk"));
    // Opened by the same path as the window will use, so both see one library and one record. The
    // encoded path is a variable of its own, declared first, so that its bytes outlive the handle.
    FakeHandle chunk(chunkPath.constData());
    QVERIFY(chunk.isReady());
    MainDialog window;
    {
        DialogHelper helper({DialogAnswer::file(fakePath("chunk"))});
        importAction(window)->trigger();
        KEL_VERIFY_DIALOGS(helper);
    }
    QVERIFY(chunk.state().opened);
    // Still open at this point, so the close seen at the end can only come from the failed import.
    QVERIFY(!chunk.state().closed);
    const QString before = summaryLabel(window)->text();
    QCOMPARE(before, summaryText("Fake Chunk", "FkCh", 5, 8, true));

    {
        // The failing file is chosen in the same window, which still holds the chunk plug-in.
        DialogHelper helper({DialogAnswer::file(path), DialogAnswer::button(QMessageBox::Ok)});
        importAction(window)->trigger();
        KEL_VERIFY_DIALOGS(helper);

        QCOMPARE(helper.records().size(), 2);
        const DialogRecord& box = helper.records().at(1);
        QCOMPARE(box.kind, QStringLiteral("critical"));
        QCOMPARE(box.title, QStringLiteral("Loading plugin VST"));
        QCOMPARE(box.text, "Error: " + reason);
        QCOMPARE(box.buttons, QStringList{"OK"});
        QCOMPARE(box.defaultButton, QString());
        // The library's name, and what the system said when there is something it said.
        if (systemSays.isEmpty()) {
            QCOMPARE(box.informativeText, path);
        } else {
            QVERIFY2(box.informativeText.startsWith(path + "\n"), qPrintable(box.informativeText));
            // The text after the path and its line break is searched by itself. Otherwise
            // "plugin.so" would already be found in the path and the check would pass without any
            // reason from the system.
            QVERIFY2(box.informativeText.mid(path.size() + 1).contains(systemSays),
                     qPrintable(box.informativeText));
        }
    }

    // The failure closes the plug-in that was loaded but leaves its entry and the summary as they
    // were.
    QVERIFY(chunk.state().closed);
    QCOMPARE(listedNames(window), QStringList{"Fake Chunk"});
    QCOMPARE(summaryLabel(window)->text(), before);
    // The start directory follows the chosen file even though its import failed.
    QCOMPARE(nextStartDirectory(window), failingDir);
}

void TestImport::libraryHeaders_data()
{
    // The chunk column drives three checks: the header's flag, whether the plug-in is closed after
    // the import, and how many close calls it received.
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("chunk");
    QTest::addColumn<QStringList>("rows");

    // Every plug-in names its rows and keeps its path; a chunk one stays loaded, a regular one is
    // closed after the fill.
    QTest::newRow("chunk") << "chunk" << summaryText("Fake Chunk", "FkCh", 5, 8, true) << true
                           << numberedNames("Cut ", 8);
    QTest::newRow("regular") << "regular" << summaryText("Fake Regular", "FkRg", 3, 8, false)
                             << false << numberedNames("Gain ", 8);
}

void TestImport::libraryHeaders()
{
    QFETCH(QString, variant);
    QFETCH(QString, summary);
    QFETCH(bool, chunk);
    QFETCH(QStringList, rows);

    const QString path = fakePath(variant);
    const QByteArray encoded = QFile::encodeName(path);
    // Taken before the import, so that the plug-in's record can be read after the window has
    // closed it.
    FakeHandle fake(encoded.constData());
    QVERIFY(fake.isReady());

    MainDialog window;
    DialogHelper helper({DialogAnswer::file(path)});
    importAction(window)->trigger();
    KEL_VERIFY_DIALOGS(helper);

    QCOMPARE(summaryLabel(window)->text(), summary);
    QCOMPARE(plugInList(window)->headers().size(), 1);
    const FxHeaderStruct* header = plugInList(window)->headers().at(0);
    QCOMPARE(header->chunk, chunk);
    QCOMPARE(header->fx_path, path);
    // The names have to be there for the regular plug-in as well, which means they were read
    // before it was closed.
    QCOMPARE(rowNames(window), rows);
    QCOMPARE(fake.state().closed, !chunk);
    // The closed flag would look the same after two closes; the count shows that effClose was sent
    // exactly once, or not at all for a chunk plug-in.
    QCOMPARE(fakeDispatchCount(fake.state(), effClose), chunk ? 0 : 1);
}

void TestImport::oneCharacterId()
{
    MainDialog window;
    DialogHelper helper({DialogAnswer::file(fakePath("zeroid"))});
    importAction(window)->trigger();
    KEL_VERIFY_DIALOGS(helper);

    // The identifier A 00 C D ends at its zero byte.
    QCOMPARE(plugInList(window)->headers().size(), 1);
    // The characters C and D after the zero must not show up, neither in the header nor in the
    // summary.
    QCOMPARE(plugInList(window)->headers().at(0)->fx_id, QStringLiteral("A"));
    QCOMPARE(summaryLabel(window)->text(), summaryText("Fake Zero Id", "A", 1, 8, false));
}

void TestImport::longNameIsCut()
{
    MainDialog window;
    {
        DialogHelper helper({DialogAnswer::file(fakePath("longnames"))});
        importAction(window)->trigger();
        KEL_VERIFY_DIALOGS(helper);
    }

    // The plug-in writes 300 characters with no end where at most 32 belong.
    QCOMPARE(plugInList(window)->headers().size(), 1);
    const QString name = plugInList(window)->headers().at(0)->name;
    // The exact length is left open between 1 and 32, since only the upper bound matters here.
    QVERIFY2(!name.isEmpty() && name.size() <= 32, qPrintable(name));
    // As many L's as the name is long: one stray character read from elsewhere would make this
    // fail.
    QCOMPARE(name, QString(name.size(), 'L'));
    QCOMPARE(rowNames(window).size(), 8);

    // Still working: another import goes through.
    DialogHelper again({DialogAnswer::file(fakePath("regular"))});
    importAction(window)->trigger();
    KEL_VERIFY_DIALOGS(again);
    QCOMPARE(listedNames(window), (QStringList{name, "Fake Regular"}));
}

void TestImport::sameLibraryTwice()
{
    MainDialog window;
    // One helper serves both imports, its two answers being used one after the other. Any further
    // dialog, such as a question about the duplicate, would break the sequence.
    DialogHelper helper(
        {DialogAnswer::file(fakePath("regular")), DialogAnswer::file(fakePath("regular"))});
    importAction(window)->trigger();
    importAction(window)->trigger();
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(listedNames(window), (QStringList{"Fake Regular", "Fake Regular"}));
    // Two equal names could still be one header listed twice; comparing the pointers shows that
    // each import made its own.
    QVERIFY(plugInList(window)->headers().at(0) != plugInList(window)->headers().at(1));
}

void TestImport::presetRoute_data()
{
    // The columns after the content are the values expected in the header, not input to the
    // import.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("count");

    QTest::newRow("program") << programBytes("ABCD", 3, 8) << "ABCD" << 3 << 8;
    // A bank's header is its first program's.
    QTest::newRow("bank of 10") << bankBytes("WXYZ", 7, 8, 10) << "WXYZ" << 7 << 8;
    // The length 4 is passed on purpose: without it the array would end at the zero byte, hold 2
    // bytes, and shift every later field of the file.
    QTest::newRow("identifier ending at a zero")
        << programBytes(QByteArray("AB\0D", 4), 1, 2) << "AB" << 1 << 2;
    // 0xC8 is 200, but a reader that takes the byte as signed would get -56.
    QTest::newRow("count with its low byte above 127")
        << programBytes("ABCD", 1, 0xC8) << "ABCD" << 1 << 200;
    // Four different bytes, so that a wrong order or a dropped byte changes the number: read
    // backwards it would be 0x04030201.
    QTest::newRow("version in all four bytes")
        << programBytes("ABCD", 0x01020304, 1) << "ABCD" << 0x01020304 << 1;
}

void TestImport::presetRoute()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, id);
    QFETCH(int, version);
    QFETCH(int, count);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("preset.fxp");
    QVERIFY(writeBytes(path, content));

    MainDialog window;
    {
        // Two answers, because the file dialog is followed by the one that asks for the name.
        DialogHelper helper({DialogAnswer::file(path), DialogAnswer::text("Synth")});
        importAction(window)->trigger();
        KEL_VERIFY_DIALOGS(helper);

        QCOMPARE(helper.records().size(), 2);
        const DialogRecord& input = helper.records().at(1);
        QCOMPARE(input.kind, QStringLiteral("input"));
        QCOMPARE(input.title, QStringLiteral("Name of the Vst"));
        QCOMPARE(input.text, QStringLiteral("Please enter the name of your Vst:"));
        // The text already in the field before anything is typed; the row "pre-filled kept" of
        // nameDialogAnswers accepts it unchanged.
        QCOMPARE(input.initialText, QStringLiteral("My Vst"));
    }

    QCOMPARE(plugInList(window)->headers().size(), 1);
    const FxHeaderStruct* header = plugInList(window)->headers().at(0);
    QCOMPARE(header->name, QStringLiteral("Synth"));
    QCOMPARE(header->fx_id, id);
    QCOMPARE(header->fx_version, version);
    QCOMPARE(header->nb_param, count);
    // The preset kinds read here hold plain parameter values, so the entry is not a chunk one, and
    // with no library behind it the path stays empty.
    QVERIFY(!header->chunk);
    QCOMPARE(header->fx_path, QString());
    QCOMPARE(summaryLabel(window)->text(), summaryText("Synth", id, version, count, false));
    // A preset file carries no parameter names, so each row shows the same placeholder. The number
    // of rows still has to follow the count, 200 of them in the row with 0xC8.
    QCOMPARE(rowNames(window), QStringList(count, "unknow"));
    QCOMPARE(nextStartDirectory(window), dir.path());
}

void TestImport::nameDialogAnswers_data()
{
    QTest::addColumn<DialogAnswer>("answer");
    QTest::addColumn<QString>("name");

    QTest::newRow("typed") << DialogAnswer::text("Synth") << "Synth";
    // Accepts the dialog without touching its field, unlike the rows that type a text.
    QTest::newRow("pre-filled kept")
        << DialogAnswer::custom([](QDialog* d) { d->accept(); }) << "My Vst";
    // An empty name and a cancelled dialog end alike: the entry is still added, under this fixed
    // name. Cancelling here does not take the import back.
    QTest::newRow("empty") << DialogAnswer::text("") << "Invalid name";
    QTest::newRow("cancel") << DialogAnswer::cancel() << "Invalid name";
}

void TestImport::nameDialogAnswers()
{
    QFETCH(DialogAnswer, answer);
    QFETCH(QString, name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("preset.fxp");
    QVERIFY(writeBytes(path, programBytes("ABCD", 3, 4)));

    MainDialog window;
    DialogHelper helper({DialogAnswer::file(path), answer});
    importAction(window)->trigger();
    KEL_VERIFY_DIALOGS(helper);

    // Exactly one entry for each answer, the cancelled one included.
    QCOMPARE(listedNames(window), QStringList{name});
    QCOMPARE(summaryLabel(window)->text(), summaryText(name, "ABCD", 3, 4, false));
    QCOMPARE(rowNames(window).size(), 4);
}

void TestImport::presetRefusals_data()
{
    // The title tells how far the reader got: "Opening" while the file is opened and its first 4
    // bytes are checked, "Loading" for anything refused after them.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("vanishes"); // removed between the choice and the opening
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("systemSays"); // the system's reason under the file's name, if any

    const QString opening = QStringLiteral("Opening Preset File");
    const QString loading = QStringLiteral("Loading Preset File");
    const QString invalid = QStringLiteral("This is not a valid Vst preset file");
    // Chunk presets get a text of their own, which sends the user to the library instead.
    const QString opaque =
        QStringLiteral("Opaque Chunk method : please import informations from the VST file (.dll)");
    const QByteArray program = programBytes("ABCD", 1, 8);
    const QByteArray bank = bankBytes("ABCD", 1, 8, 10);

    // The content is a good program, so the refusal can only come from the file being gone.
    QTest::newRow("cannot be read") << program << true << opening << "Could not read the file"
                                    << "No such file or directory";
    QTest::newRow("empty") << QByteArray() << false << opening << invalid << QString();
    QTest::newRow("3 bytes") << QByteArray("Ccn") << false << opening << invalid << QString();
    // Everything after the first 4 bytes is a good program, so the magic alone causes the refusal.
    QTest::newRow("other magic") << QByteArray("CcnX") + program.mid(4) << false << opening
                                 << invalid << QString();
    // With the 4 magic bytes right the title changes to "Loading", though nothing follows them.
    QTest::newRow("magic only") << QByteArray("CcnK") << false << loading << invalid << QString();
    // Ends inside fxMagic, which takes bytes 8 to 11: only 3 of its 4 bytes are there.
    QTest::newRow("11 bytes") << program.left(11) << false << loading << invalid << QString();
    // Apart from the kind this is an ordinary program file, so the kind alone leads to the text
    // about opaque chunks.
    QTest::newRow("program chunk")
        << programBytes("ABCD", 1, 8, "FPCh") << false << loading << opaque << QString();
    QTest::newRow("bank chunk") << bankBytes("ABCD", 1, 8, 2, "FBCh") << false << loading << opaque
                                << QString();
    QTest::newRow("unknown kind") << programBytes("ABCD", 1, 8, "FxZz") << false << loading
                                  << invalid << QString();
    // numParams starts at offset 24, so 27 bytes hold 3 of its 4.
    QTest::newRow("program cut inside numParams")
        << program.left(27) << false << loading << invalid << QString();
    // The first program starts at 156 and its numParams at 180, so 183 bytes again hold 3 of 4.
    // This cut lies in the program, after a complete bank header.
    QTest::newRow("bank cut inside numParams")
        << bank.left(183) << false << loading << invalid << QString();
    // The count is stored as FF FF FF FF and no values follow.
    QTest::newRow("negative count")
        << programBytes("ABCD", 1, -1) << false << loading << invalid << QString();
    // Cut back to the 56-byte header: the count is one above the bound and none of its values are
    // in the file.
    QTest::newRow("count above the bound") << programBytes("ABCD", 1, kMaxParamCount + 1).left(56)
                                           << false << loading << invalid << QString();
}

void TestImport::presetRefusals()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, vanishes);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, systemSays);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("refused"));
    // A good import comes first, so that the list, summary and rows hold something a refused file
    // could spoil.
    const QString good = dir.filePath("good.fxp");
    QVERIFY(writeBytes(good, programBytes("GOOD", 2, 3)));
    // The refused file lies in a directory of its own, so the start directory checked at the end
    // tells which of the two files set it last.
    const QString refusedDir = dir.filePath("refused");
    const QString path = refusedDir + "/preset.fxp";
    QVERIFY(writeBytes(path, content));

    MainDialog window;
    {
        DialogHelper helper({DialogAnswer::file(good), DialogAnswer::text("Good")});
        importAction(window)->trigger();
        KEL_VERIFY_DIALOGS(helper);
    }
    const QString before = summaryLabel(window)->text();
    QCOMPARE(before, summaryText("Good", "GOOD", 2, 3, false));

    {
        // The name dialog must not open for a refused file: after the file dialog, the only answer
        // left is the message box's OK.
        DialogHelper helper({vanishes ? chooseThenRemove(path) : DialogAnswer::file(path),
                             DialogAnswer::button(QMessageBox::Ok)});
        importAction(window)->trigger();
        KEL_VERIFY_DIALOGS(helper);

        QCOMPARE(helper.records().size(), 2);
        const DialogRecord& box = helper.records().at(1);
        QCOMPARE(box.kind, QStringLiteral("critical"));
        QCOMPARE(box.title, title);
        QCOMPARE(box.text, text);
        QCOMPARE(box.buttons, QStringList{"OK"});
        QCOMPARE(box.defaultButton, QString());
        // The informative text is compared whole, path, line break and reason. Rows without a
        // system reason leave it unchecked.
        if (!systemSays.isEmpty())
            QCOMPARE(box.informativeText, path + "\n" + systemSays);
    }

    QCOMPARE(listedNames(window), QStringList{"Good"});
    QCOMPARE(summaryLabel(window)->text(), before);
    // The table still has the 3 rows of the good file, not the 8 that most of the refused contents
    // announce.
    QCOMPARE(rowNames(window).size(), 3);
    // Only a file that could not be opened leaves the start directory where it was.
    QCOMPARE(nextStartDirectory(window), vanishes ? dir.path() : refusedDir);
}

// A file that opens but cannot be read is not called no preset: the read's own failure is shown.
void TestImport::presetReadFails()
{
    // Reading the process's own memory at address 0 fails with an input/output error.
    const QString path = QStringLiteral("/proc/self/mem");
    // The probe makes sure that this system behaves as the test needs. A read that returns nothing
    // is not enough, as an empty file does the same; it has to set an error as well, or the test
    // is skipped.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly) || !probe.read(4).isEmpty() ||
        probe.error() == QFileDevice::NoError)
        QSKIP("/proc/self/mem cannot be opened, or reads at its start");
    probe.close();

    MainDialog window;
    DialogHelper helper({DialogAnswer::file(path), DialogAnswer::button(QMessageBox::Ok)});
    importAction(window)->trigger();
    KEL_VERIFY_DIALOGS(helper);

    QCOMPARE(helper.records().size(), 2);
    // The box speaks of reading, not of an invalid preset, although a failed read yields as few
    // bytes as the empty file in presetRefusals.
    verifyBox(helper.records().at(1), "critical", "Opening Preset File", "Could not read the file");
    QVERIFY2(helper.records().at(1).informativeText.startsWith(path + "\n"),
             qPrintable(helper.records().at(1).informativeText));
    // The system's wording is not fixed here, only that something follows the path and the line
    // break.
    QVERIFY(helper.records().at(1).informativeText.size() > path.size() + 1);
    QCOMPARE(listedNames(window), QStringList());
}

void TestImport::listDoubleClick()
{
    MainDialog window;
    // The window has to be on screen, because the clicks below are aimed at positions that the
    // list view lays out.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    {
        DialogHelper helper(
            {DialogAnswer::file(fakePath("regular")), DialogAnswer::file(fakePath("chunk"))});
        importAction(window)->trigger();
        importAction(window)->trigger();
        KEL_VERIFY_DIALOGS(helper);
    }
    QCOMPARE(listedNames(window), (QStringList{"Fake Regular", "Fake Chunk"}));
    // The table shows the entry imported last. The double click on the other one therefore has
    // something to change, from the "Cut" names to the "Gain" ones.
    QCOMPARE(rowNames(window), numberedNames("Cut ", 8));

    auto* view = window.findChild<QListView*>();
    // Row 0 is the regular plug-in, imported first. visualRect answers in viewport coordinates,
    // which is why the clicks go to the viewport and not to the view.
    const QPoint centre = view->visualRect(view->model()->index(0, 0)).center();
    // A double click is a press and release followed by a second press.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);

    QCOMPARE(summaryLabel(window)->text(), summaryText("Fake Regular", "FkRg", 3, 8, false));
    // The entry's own table, read at its import, though its plug-in was closed since.
    QCOMPARE(rowNames(window), numberedNames("Gain ", 8));
    QCOMPARE(listedNames(window), (QStringList{"Fake Regular", "Fake Chunk"}));
}

void TestImport::doubleClickNamesRowsOnlyFromItsPlugin_data()
{
    // Two chunk plug-ins imported in turn; the second stays loaded; their entries then lose their
    // tables, as entries read from a list file without them. The fakes abort on a parameter index
    // past their own count, as real plug-ins crash.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // The row of the list that is double-clicked: 0 is the entry imported first, 1 the one whose
    // plug-in is still loaded.
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QStringList>("rows");
    // "sized" is set up as a chunk plug-in with 50 parameters; the others have 8.
    QTest::newRow("many parameters, then fewer loaded")
        << "sized"
        << "chunk" << 0 << QStringList(50, "unknow");
    // Here the loaded plug-in has more parameters than the entry, so asking it would not abort but
    // would put wrong names on the 8 rows.
    QTest::newRow("fewer parameters, then more loaded") << "chunk"
                                                        << "sized" << 0 << QStringList(8, "unknow");
    // A match on identifier and version alone would take the loaded plug-in for the clicked
    // entry's and name its rows.
    QTest::newRow("same identifier and version, other library")
        << "chunk_noprograms"
        << "chunk" << 0 << QStringList(8, "unknow");
    // The one row where names are expected: the entry has lost its table, but its own plug-in is
    // there to be asked.
    QTest::newRow("the loaded plug-in's own entry") << "sized"
                                                    << "chunk" << 1 << numberedNames("Cut ", 8);
}

void TestImport::doubleClickNamesRowsOnlyFromItsPlugin()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, clicked);
    QFETCH(QStringList, rows);

    // Set before the imports, since the fake has to find its settings when it is loaded.
    qputenv("FAKE_PARAM_COUNT", "50");
    qputenv("FAKE_CHUNK", "1");
    // A failed check returns from the test at once, so the variables are cleared by a guard;
    // otherwise they would reach the tests that follow. The guard needs a name, as a temporary
    // would clear them right here.
    const auto unset = qScopeGuard([] {
        qunsetenv("FAKE_PARAM_COUNT");
        qunsetenv("FAKE_CHUNK");
    });
    MainDialog window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    {
        DialogHelper helper(
            {DialogAnswer::file(fakePath(first)), DialogAnswer::file(fakePath(second))});
        importAction(window)->trigger();
        importAction(window)->trigger();
        KEL_VERIFY_DIALOGS(helper);
        QCOMPARE(helper.records().size(), 2);
    }
    QCOMPARE(plugInList(window)->headers().size(), 2);
    // An empty table takes away the names read at the import. What the double click shows can then
    // come only from the loaded plug-in or be the placeholder.
    for (FxHeaderStruct* header : plugInList(window)->headers())
        header->table = Recipe();

    auto* view = window.findChild<QListView*>();
    const QPoint centre = view->visualRect(view->model()->index(clicked, 0)).center();
    // The same press, release and second press as in listDoubleClick.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(rowNames(window), rows);

    // The chunk writers drive the loaded plug-in only within its own parameters.
    QBuffer program;
    QVERIFY(program.open(QIODevice::WriteOnly));
    // In the first row the shown entry has 50 parameters and the loaded plug-in 8. A writer that
    // counted by the entry would ask for index 8 and beyond, and the fake would abort the whole
    // test run.
    QCOMPARE(window.WriteProgramChunk(&program, 0), PresetWriteResult::Ok);
    QBuffer bank;
    QVERIFY(bank.open(QIODevice::WriteOnly));
    QCOMPARE(window.WriteBankChunk(&bank, 4), PresetWriteResult::Ok);
}

// The class with Q_OBJECT is defined in a source file and not in a header, so its moc output is
// included at the end, where the class is already known.
KEL_TEST_MAIN(TestImport)
#include "tst_import.moc"
