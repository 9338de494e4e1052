// Import → "Vary a preset…" through the real window: regular programs and banks give their values
// directly, chunk presets go through the header's own plug-in (the chunk fake), and a preset of
// another plug-in or no preset at all leaves the table as it was.

#include "dialoghelper.h"
#include "fakes/fakeplugin.h"
#include "fxheader.h"
#include "kelxml.h"
#include "maindialog.h"
#include "parammanager.h"
#include "testhelpers.h"
#include "testmain.h"
#include "vst2abi.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QUndoStack>

// Builds preset files byte by byte, feeds them to a real main window with scripted dialog answers,
// and compares the whole table as text. The helpers below make the bytes and the expected rows,
// and Window drives the menu and reads the table back. The chunk tests also look at the calls
// recorded by the fake plug-in: its handle is opened before the window and reset just before the
// preset is varied, so the counts cover that step alone. Answers are queued before an action is
// triggered, because the dialogs open while it runs.
class TestVaryPreset : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs a function ending in _data first and then calls its namesake once for each row,
    // so the column names and types there must match the QFETCH lines.
    void regularPresets_data();
    void regularPresets();
    void chunkProgramThroughLoadedPlugin();
    void chunkBankLoadsThePluginFromItsPath();
    void refusals_data();
    void refusals();
    void setValuesKeepsWhatWasNotChanged_data();
    void setValuesKeepsWhatWasNotChanged();
};

namespace {

// Gives the four bytes of a float as a preset file stores them, most significant byte first. For
// instance 1.0f has the bits 0x3F800000.
QByteArray beFloat(float value)
{
    // The bits are copied, not converted: a cast from float to integer would turn 0.5 into 0, and
    // reading through a cast pointer would be undefined.
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return be32(qint32(bits));
}

// chunkMagic, byteSize, fxMagic, version, fxID, fxVersion, numParams, a 28-byte name, the values.
QByteArray programBytes(const QByteArray& id, const QByteArray& name, const QList<float>& values)
{
    // The size field leaves out the magic and itself, the first 8 bytes. The rest of the header is
    // five 4-byte fields and the 28-byte name, 48 bytes, so 8 values give 48 + 32 = 80 in a file
    // of 88 bytes. The id must be four bytes and the name at most 28, since leftJustified pads but
    // does not cut and a longer name would shift the values.
    QByteArray bytes = "CcnK" + be32(48 + 4 * int(values.size())) + "FxCk" + be32(1) + id +
                       be32(1) + be32(int(values.size())) + name.leftJustified(28, '\0');
    for (float v : values)
        bytes += beFloat(v);
    return bytes;
}

// Makes a bank's header up to where its programs or its chunk begin; the caller appends exactly
// the number of bytes announced in rest.
QByteArray bankHead(const QByteArray& kind, const QByteArray& id, qint32 programs, qint64 rest)
{
    // Five 4-byte fields and 128 zero bytes follow the size field, which makes the 148. Two
    // regular programs of 88 bytes give 148 + 176 = 324.
    return "CcnK" + be32(qint32(148 + rest)) + kind + be32(1) + id + be32(1) + be32(programs) +
           QByteArray(128, '\0');
}

// Steps of 1/16 are exact in binary and short in decimal, so the values survive the file and the
// text comparison unchanged. Eight values from 0.5 end at 0.9375, still inside 0 … 1.
QList<float> valuesFrom(float start, int count)
{
    QList<float> values;
    for (int i = 0; i < count; ++i)
        values.append(start + 0.0625f * float(i));
    return values;
}

FakeProgram fakeProgram(const char* name, const QList<float>& values)
{
    return FakeProgram{name, std::vector<float>(values.begin(), values.end())};
}

// Lays out a single program the way the chunk fake reads it, using the fake's own writers so that
// both sides agree on the format.
QByteArray programChunk(const FakeProgram& program)
{
    std::vector<char> out{'F', 'k', 'P', 'g'};
    fakechunk::writeInt(out, 0);
    fakechunk::writeInt(out, int32_t(program.values.size()));
    fakechunk::writeProgram(out, program);
    return QByteArray(out.data(), qsizetype(out.size()));
}

// The bank counterpart of programChunk. The value count is taken from the first program, so the
// list must not be empty and its programs must all have the same number of values.
QByteArray bankChunk(const std::vector<FakeProgram>& programs)
{
    std::vector<char> out{'F', 'k', 'B', 'k'};
    fakechunk::writeInt(out, int32_t(programs.size()));
    fakechunk::writeInt(out, int32_t(programs.front().values.size()));
    fakechunk::writeInt(out, 0);
    for (const FakeProgram& program : programs)
        fakechunk::writeProgram(out, program);
    return QByteArray(out.data(), qsizetype(out.size()));
}

// The main window with shortcuts to what the tests touch. Objects are looked up again on each
// call, so no pointer is kept that the window might have replaced.
struct Window
{
    MainDialog window;

    ParamManager* model() const
    {
        return qobject_cast<ParamManager*>(window.findChild<QTableView*>()->model());
    }
    QUndoStack* history() const { return window.findChild<QUndoStack*>(); }
    // Finds the menu by its exact text, ampersand included, then takes the entry by position: 0
    // imports, 1 varies a preset. A position past the end gives null, as does a missing menu.
    QAction* importAction(int position) const
    {
        for (QAction* menu : window.menuBar()->actions())
            if (menu->text() == QLatin1String("&Import"))
                return menu->menu()->actions().value(position);
        return nullptr;
    }
    // True means the file question was asked and answered with nothing left over. It says nothing
    // about the rows the import produced, which callers check themselves.
    bool import(const QString& path)
    {
        DialogHelper helper({DialogAnswer::file(path)});
        importAction(0)->trigger();
        return helper.failure().isEmpty() && helper.pending() == 0;
    }
    // Every row as "mode mid dev".
    QStringList rows() const
    {
        QStringList texts;
        for (int row = 0; row < model()->rowCount(); ++row) {
            const RowSettings s = model()->settings(row);
            texts.append(QStringLiteral("%1 %2 %3").arg(s.mode).arg(s.mid).arg(s.dev));
        }
        return texts;
    }
};

// The rows expected after a preset is varied: Normal mode, the preset's value as the centre and
// one deviation for all. Numbers are formatted as in Window::rows, to six significant digits, so
// 0.1f reads "0.1".
QStringList variedRows(const QList<float>& values, float dev = 0.1f)
{
    QStringList texts;
    for (float v : values)
        texts.append(QStringLiteral("%1 %2 %3").arg(int(Normal)).arg(v).arg(dev));
    return texts;
}

// The program question: records what it offers and picks one.
DialogAnswer pickProgram(const QString& item, QStringList& offered)
{
    // The list is captured by reference and filled while the dialog is open, so it must outlive
    // the helper that holds this answer.
    return DialogAnswer::custom([item, &offered](QDialog* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        if (!input)
            return;
        offered = input->comboBoxItems();
        input->setTextValue(item);
        input->accept();
    });
}

} // namespace

void TestVaryPreset::regularPresets_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("program"); // the bank program chosen; empty for a program file
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QList<float>>("values");

    const QList<float> first = valuesFrom(0.125f, 8);
    const QList<float> second = valuesFrom(0.5f, 8);
    QTest::newRow("program") << programBytes("FkRg", "Warm", first) << QString() << QStringList()
                             << first;
    // Both programs have the same id and differ only in name and values, so the result shows which
    // one was taken.
    const QByteArray programs =
        programBytes("FkRg", "Warm", first) + programBytes("FkRg", "Bright", second);
    QTest::newRow("bank") << bankHead("FxBk", "FkRg", 2, programs.size()) + programs << "2: Bright"
                          << QStringList{"1: Warm", "2: Bright"} << second;
    // A value outside 0 … 1 is taken at the nearest end.
    QList<float> wild = first;
    // Only the third value leaves the range: 1.5 must arrive as 1, and its seven neighbours must
    // stay as they were.
    wild[2] = 1.5f;
    QList<float> kept = first;
    kept[2] = 1.0f;
    QTest::newRow("outside") << programBytes("FkRg", "Wild", wild) << QString() << QStringList()
                             << kept;
}

void TestVaryPreset::regularPresets()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, program);
    QFETCH(QStringList, offered);
    QFETCH(QList<float>, values);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The single program is written under the bank extension too, so its kind has to be recognised
    // from its contents.
    const QString path = dir.filePath("preset.fxb");
    QVERIFY(writeBytes(path, file));
    Window w;
    QVERIFY(w.import(fakePath("regular")));
    QCOMPARE(w.model()->rowCount(), 8);

    QStringList seen;
    QList<DialogAnswer> answers{DialogAnswer::file(path)};
    // A program file must raise no second question. The answer is queued for banks alone, and for
    // a program the list of offers stays empty, as its row expects.
    if (!program.isEmpty())
        answers.append(pickProgram(program, seen));
    DialogHelper helper(answers);
    w.importAction(1)->trigger();
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().at(0).title, QStringLiteral("Vary a preset"));
    QCOMPARE(seen, offered);
    QCOMPARE(w.rows(), variedRows(values));

    // One step, undone as one.
    QCOMPARE(w.history()->count(), 1);
    // The import left no step of its own, so undoing this one brings back the rows of a freshly
    // imported plug-in.
    w.history()->undo();
    QCOMPARE(w.rows(), QStringList(8, QStringLiteral("0 0.5 0.01")));
}

void TestVaryPreset::chunkProgramThroughLoadedPlugin()
{
    const QByteArray fake = QFile::encodeName(fakePath("chunk"));
    FakeHandle handle(fake.constData());
    QVERIFY(handle.isReady());
    Window w;
    QVERIFY(w.import(fakePath("chunk")));

    const QList<float> values = valuesFrom(0.25f, 8);
    const QByteArray chunk = programChunk(fakeProgram("Pad", values));
    // Here the size is 48 for the header after the size field, 4 for the chunk's length and then
    // the chunk itself. The id is that of the imported plug-in, without which the preset would be
    // refused.
    const QByteArray file = "CcnK" + be32(52 + int(chunk.size())) + "FPCh" + be32(1) + "FkCh" +
                            be32(5) + be32(8) + QByteArray("Pad").leftJustified(28, '\0') +
                            be32(int(chunk.size())) + chunk;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("pad.fxp");
    QVERIFY(writeBytes(path, file));

    // Clears what the import recorded; otherwise its own entry call would hide whether varying the
    // preset loaded the plug-in again.
    handle.reset();
    DialogHelper helper({DialogAnswer::file(path)});
    w.importAction(1)->trigger();
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(w.rows(), variedRows(values));

    // The loaded instance took the chunk as a program chunk of its size, and was not reloaded.
    const FakeState& state = handle.state();
    // No entry call means the library was not entered anew. The count of one also guarantees that
    // the checks inside the loop below really run.
    QCOMPARE(state.entryCalls, 0);
    QCOMPARE(fakeDispatchCount(state, effSetChunk), 1);
    for (int i = 0; i < state.dispatchCount; ++i) {
        if (state.dispatches[i].opcode == effSetChunk) {
            // In VST 2 the index of effSetChunk tells a single program, 1, from a whole bank, 0,
            // and the value carries the size in bytes.
            QCOMPARE(state.dispatches[i].index, 1);
            QCOMPARE(state.dispatches[i].value, intptr_t(chunk.size()));
            QVERIFY(!state.dispatches[i].ptrNull);
        }
    }
}

void TestVaryPreset::chunkBankLoadsThePluginFromItsPath()
{
    const QByteArray fake = QFile::encodeName(fakePath("chunk"));
    FakeHandle handle(fake.constData());
    QVERIFY(handle.isReady());
    Window w;
    QVERIFY(w.import(fakePath("chunk")));
    // A regular plug-in made current closes the chunk one; its entry made current again leaves
    // nothing loaded.
    QVERIFY(w.import(fakePath("regular")));
    auto* list = w.window.findChild<QListView*>();
    // Row 0 is the chunk plug-in, imported first. Emitting the signal stands for the user's double
    // click.
    emit list->doubleClicked(list->model()->index(0, 0));
    QCOMPARE(w.model()->rowCount(), 8);
    // The starting point this test depends on: with the plug-in closed, the single entry call
    // counted later can only come from loading it again.
    QVERIFY(handle.state().closed);

    const std::vector<FakeProgram> programs{fakeProgram("Zero", valuesFrom(0.0f, 8)),
                                            fakeProgram("One", valuesFrom(0.3125f, 8)),
                                            fakeProgram("Two", valuesFrom(0.5f, 8))};
    const QByteArray chunk = bankChunk(programs);
    // The 4 added to the chunk's size is the length field between the bank header and the chunk.
    const QByteArray file =
        bankHead("FBCh", "FkCh", 3, 4 + chunk.size()) + be32(int(chunk.size())) + chunk;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("bank.fxb");
    QVERIFY(writeBytes(path, file));

    handle.reset();
    QStringList offered;
    DialogHelper helper({DialogAnswer::file(path), pickProgram("2: One", offered)});
    w.importAction(1)->trigger();
    KEL_VERIFY_DIALOGS(helper);
    // Names as the plug-in gives them once it holds the bank, only for the programs the file has.
    QCOMPARE(offered, (QStringList{"1: Zero", "2: One", "3: Two"}));
    QCOMPARE(w.rows(), variedRows(valuesFrom(0.3125f, 8)));

    const FakeState& state = handle.state();
    QCOMPARE(state.entryCalls, 1);
    QCOMPARE(fakeDispatchCount(state, effGetProgramNameIndexed), 3);
    bool chunkSet = false;
    bool programSet = false;
    for (int i = 0; i < state.dispatchCount; ++i) {
        const FakeDispatchRecord& r = state.dispatches[i];
        if (r.opcode == effSetChunk) {
            QCOMPARE(r.index, 0);
            QCOMPARE(r.value, intptr_t(chunk.size()));
            chunkSet = true;
        }
        // Selecting the program counts only after the chunk was set, since the values must come
        // from the bank just loaded. The dialog numbers from 1 and the plug-in from 0, so "2: One"
        // is program 1.
        if (r.opcode == effSetProgram && r.value == 1)
            programSet = chunkSet;
    }
    QVERIFY(chunkSet && programSet);
}

void TestVaryPreset::refusals_data()
{
    QTest::addColumn<bool>("fromPresetFile"); // the header comes from a preset, without a library
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");

    const QList<float> values = valuesFrom(0.0f, 8);
    QTest::newRow("another plug-in") << false << programBytes("Othr", "X", values)
                                     << "This preset is not one of the current plug-in";
    QTest::newRow("no preset") << false << QByteArray("not a preset at all")
                               << "This is not a valid Vst preset file";
    // The header takes 56 bytes and 12 more hold three values, while the file still announces
    // eight.
    QTest::newRow("values cut short") << false << programBytes("FkRg", "X", values).left(56 + 12)
                                      << "This is not a valid Vst preset file";
    // Without a library to load, the plug-in is asked for as generation asks for it; cancelled.
    QTest::newRow("chunk without a library")
        << true
        << "CcnK" + be32(56) + "FPCh" + be32(1) + "FkRg" + be32(1) + be32(8) +
               QByteArray(28, '\0') + be32(4) + "abcd"
        << "Please load the VST file (.dll) corresponding to the specified choice";
}

void TestVaryPreset::refusals()
{
    QFETCH(bool, fromPresetFile);
    QFETCH(QByteArray, file);
    QFETCH(QString, text);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("preset.fxp");
    QVERIFY(writeBytes(path, file));
    Window w;
    if (fromPresetFile) {
        const QString source = dir.filePath("source.fxp");
        QVERIFY(writeBytes(source, programBytes("FkRg", "S", valuesFrom(0.0f, 8))));
        // Importing from a preset also asks for a name, hence the second answer. This helper ends
        // with the block, before the next one is made.
        DialogHelper helper({DialogAnswer::file(source), DialogAnswer::text("Synth")});
        w.importAction(0)->trigger();
        KEL_VERIFY_DIALOGS(helper);
    } else {
        QVERIFY(w.import(fakePath("regular")));
    }
    const QStringList before = w.rows();
    // Makes sure there are rows to compare, as two empty tables would be equal as well.
    QCOMPARE(before.size(), 8);

    QList<DialogAnswer> answers{DialogAnswer::file(path), DialogAnswer::button(QMessageBox::Ok)};
    if (fromPresetFile)
        answers.append(DialogAnswer::cancel());
    DialogHelper helper(answers);
    w.importAction(1)->trigger();
    KEL_VERIFY_DIALOGS(helper);
    // The file question and the message box come in both cases; without a library the question for
    // one follows and is cancelled.
    QCOMPARE(helper.records().size(), fromPresetFile ? 3 : 2);
    verifyBox(helper.records().at(1), fromPresetFile ? "warning" : "critical", "Vary a preset",
              text);
    QCOMPARE(w.rows(), before);
    QCOMPARE(w.history()->count(), 0);
}

void TestVaryPreset::setValuesKeepsWhatWasNotChanged_data()
{
    QTest::addColumn<int>("box"); // the spin box the user changes: 0 the first value, 1 the second
    QTest::addColumn<QStringList>("expected");
    const QList<float> values = valuesFrom(0.125f, 8);
    // With the deviation set to 0.3 the eight centres, 0.125 to 0.5625, must remain. With the
    // centre set, all rows share 0.3 and keep the deviation of 0.1.
    QTest::newRow("deviation only") << 1 << variedRows(values, 0.3f);
    QTest::newRow("centre only") << 0 << QStringList(8, QStringLiteral("1 0.3 0.1"));
}

// A varied preset gives every row its own centre; "Set the values..." on all of them, with only
// one field changed, changes that field alone.
void TestVaryPreset::setValuesKeepsWhatWasNotChanged()
{
    QFETCH(int, box);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("preset.fxp");
    QVERIFY(writeBytes(path, programBytes("FkRg", "Warm", valuesFrom(0.125f, 8))));
    Window w;
    QVERIFY(w.import(fakePath("regular")));
    {
        DialogHelper helper({DialogAnswer::file(path)});
        w.importAction(1)->trigger();
        KEL_VERIFY_DIALOGS(helper);
    }
    w.window.findChild<QTableView*>()->selectAll();
    QAction* values = nullptr;
    for (QAction* action : w.window.findChild<QTableView*>()->actions())
        if (action->text() == QLatin1String("Set the &values..."))
            values = action;
    QVERIFY(values);
    DialogHelper helper({DialogAnswer::custom([box](QDialog* dialog) {
        const QList<QDoubleSpinBox*> boxes = dialog->findChildren<QDoubleSpinBox*>();
        // A check macro here would only leave the lambda, so with another number of boxes the
        // dialog is accepted unchanged and the row comparison at the end fails.
        if (boxes.size() == 2)
            boxes.at(box)->setValue(0.3);
        dialog->accept();
    })});
    values->trigger();
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(w.rows(), expected);
}

KEL_TEST_MAIN(TestVaryPreset)
#include "tst_varypreset.moc"
