/*
 * Takes the main window through a full run with a fake plug-in: import its parameters, edit modes
 * and values in the table, generate a bank, then decode the bytes of the written file. The run is
 * done for a plug-in stored as plain parameter values and for one stored as a chunk. A reader for
 * each layout turns the file into the same list of programs, so the final checks are shared.
 * Dialogs are answered by a DialogHelper whose answers must be queued before the action that opens
 * them.
 */
#include "dialoghelper.h"
#include "fakes/fakeplugin.h"
#include "maindialog.h"
#include "parammanager.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace {

// Must agree with the fake plug-ins: the table has to show this many rows after the import, and
// both files are checked against it.
constexpr int kParams = 8;
// Ten is the smallest count the file type dialog accepts. It is also below the 16 programs of the
// chunk fake, which leaves six that must stay as they were.
constexpr int kPrograms = 10;

DialogAnswer bankOf(int count)
{
    return DialogAnswer::custom([count](QDialog* dialog) {
        auto* bank = childWithText<QRadioButton>(dialog, "bank preset file (.fxb)");
        auto* next = childWithText<QPushButton>(dialog, "&Next");
        auto* spin = dialog->findChild<QSpinBox*>();
        if (!bank || !next || !spin) {
            // The dialog is closed before QFAIL, because QFAIL returns from the function at once
            // and the window would go on waiting for an answer.
            dialog->reject();
            QFAIL("not the file type dialog");
        }
        bank->click();
        spin->setValue(count);
        next->click();
    });
}

// Opens the cell's editor in the real table, lets `set` change it, and commits it with Return as
// a user does.
template <typename Editor, typename Set>
bool editCell(QTableView* view, int row, int column, Set set)
{
    const QModelIndex index = view->model()->index(row, column);
    view->edit(index);
    // Null both when the cell opened no editor and when the editor is of another kind; either way
    // the caller gets false.
    auto* editor = qobject_cast<Editor*>(view->indexWidget(index));
    if (!editor)
        return false;
    set(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    // Waits until the editor is gone, so that the new value is in the model and the next call does
    // not start while this one is still open.
    return QTest::qWaitFor([view, index] { return !view->indexWidget(index); });
}

// The box is set by position, which works because its entries stand in the order of the mode
// numbers.
bool chooseMode(QTableView* view, int row, RandomMode mode)
{
    return editCell<QComboBox>(view, row, 1,
                               [mode](QComboBox* box) { box->setCurrentIndex(int(mode)); });
}

bool setValue(QTableView* view, int row, int column, double value)
{
    return editCell<QDoubleSpinBox>(view, row, column,
                                    [value](QDoubleSpinBox* spin) { spin->setValue(value); });
}

QString cell(QTableView* view, int row, int column)
{
    return view->model()->index(row, column).data().toString();
}

// The byte order is resolved on the integer, then its bits are copied unchanged into the float. A
// plain conversion would turn the number itself into a float: the bits 0x3F800000 have to become
// 1.0, not about a billion.
float real(const QByteArray& bytes, qsizetype at)
{
    const auto bits = quint32(bigEndian32(bytes, at));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The values of every program of a regular bank, read from the file's layout.
bool readRegularBank(const QByteArray& bytes, std::vector<std::vector<float>>& programs)
{
    // With 8 parameters a program takes 56 + 32 = 88 bytes, so the whole bank must be 156 + 10 *
    // 88 = 1036 bytes.
    constexpr int programSize = 56 + 4 * kParams;
    if (bytes.mid(8, 4) != "FxBk" || bigEndian32(bytes, 24) != kPrograms ||
        bytes.size() != 156 + kPrograms * programSize)
        return false;
    for (int k = 0; k < kPrograms; ++k) {
        // The exact size was checked above, so these offsets stay inside the data: the last
        // program starts at 948 and its last value ends at 1036.
        const int at = 156 + k * programSize;
        if (bytes.mid(at + 8, 4) != "FxCk" || bigEndian32(bytes, at + 24) != kParams)
            return false;
        std::vector<float> values;
        for (int i = 0; i < kParams; ++i)
            values.push_back(real(bytes, at + 56 + 4 * i));
        programs.push_back(values);
    }
    return true;
}

// The values of the programs the generator set, from the chunk the fake gave for the bank.
bool readChunkBank(const QByteArray& bytes, std::vector<std::vector<float>>& programs)
{
    if (bytes.mid(8, 4) != "FBCh" || bigEndian32(bytes, 24) != kPrograms)
        return false;
    // The chunk's length stands at 156 and its data starts at 160. A negative length is ruled out
    // before it is converted to size_t, where it would become huge.
    const qint32 size = bigEndian32(bytes, 156);
    FakeBankChunk chunk;
    if (size < 0 || bytes.size() != 160 + qsizetype(size) ||
        !fakeDecodeBankChunk(bytes.constData() + 160, size_t(size), chunk) ||
        chunk.programs.size() != 16)
        return false;
    for (size_t k = 0; k < chunk.programs.size(); ++k) {
        const FakeProgram& program = chunk.programs[k];
        // Programs 0 to 9 must be named "KEL 0" to "KEL 9", and 10 to 15 still "Init 10" to "Init
        // 15". Only the first ten are handed back, as from the regular bank.
        const bool generated = k < size_t(kPrograms);
        // Programs past the bank's count keep what the plug-in had.
        if (program.name != (generated ? "KEL " : "Init ") + std::to_string(k))
            return false;
        if (generated)
            programs.push_back(program.values);
    }
    return true;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void importEditGenerate_data();
    void importEditGenerate();
};

void TestEndToEnd::importEditGenerate_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::newRow("regular plug-in") << "regular";
    QTest::newRow("chunk plug-in") << "chunk";
}

void TestEndToEnd::importEditGenerate()
{
    QFETCH(QString, plugin);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("explore.fxb");

    MainDialog window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* view = window.findChild<QTableView*>();
    auto* generate = window.findChild<QDockWidget*>()->widget()->findChild<QPushButton*>();
    QAction* importAction = nullptr;
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == "Import informations about &VST Plugin")
            importAction = action;
    QVERIFY(importAction);

    // Has to exist before the trigger, which does not return until the file dialog has been
    // answered.
    DialogHelper helper({DialogAnswer::file(fakePath(plugin))});
    importAction->trigger();
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(view->model()->rowCount(), kParams);
    QVERIFY(generate->isEnabled());

    // Row 0 constant, row 1 a narrow uniform, row 2 a normal, row 3 at the upper edge; row 5
    // constant at the value a new row holds, set where the editor adds nothing.
    QVERIFY(chooseMode(view, 0, Constant));
    QVERIFY(setValue(view, 0, 2, 0.37));
    QVERIFY(setValue(view, 1, 3, 0.45));
    QVERIFY(setValue(view, 1, 2, 0.4));
    QVERIFY(chooseMode(view, 2, Normal));
    QVERIFY(setValue(view, 2, 2, 0.8));
    QVERIFY(setValue(view, 2, 3, 0.05));
    QVERIFY(chooseMode(view, 3, Constant));
    QVERIFY(setValue(view, 3, 2, 1.0));
    QVERIFY(view->model()->setData(view->model()->index(5, 1), int(Constant)));
    // Checked before generating, so that an editing error is not mistaken for one in the written
    // file.
    QCOMPARE(cell(view, 0, 2), QStringLiteral("val: 0.37"));
    QCOMPARE(cell(view, 1, 2) + " " + cell(view, 1, 3), QStringLiteral("min: 0.4 max: 0.45"));
    QCOMPARE(cell(view, 2, 2) + " " + cell(view, 2, 3), QStringLiteral("mid: 0.8 dev: 0.05"));
    QCOMPARE(cell(view, 5, 2), QStringLiteral("val: 0"));

    // One click on the button opens three dialogs in a row: the file type, the file name and the
    // closing message. The target does not exist yet, so no question about replacing it comes
    // between them.
    helper.push(bankOf(kPrograms));
    helper.push(DialogAnswer::file(target));
    helper.push(DialogAnswer::button(QMessageBox::Ok));
    QTest::mouseClick(generate, Qt::LeftButton);
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().last().kind, QStringLiteral("information"));

    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<std::vector<float>> programs;
    QVERIFY(plugin == "regular" ? readRegularBank(bytes, programs)
                                : readChunkBank(bytes, programs));
    QCOMPARE(int(programs.size()), kPrograms);

    for (int k = 0; k < kPrograms; ++k) {
        const std::vector<float>& values = programs[size_t(k)];
        QCOMPARE(int(values.size()), kParams);
        const QByteArray where = "program " + QByteArray::number(k);
        // Constant values are compared exactly, since they must reach the file without any
        // rounding on the way.
        QVERIFY2(values[0] == 0.37f, where);
        QVERIFY2(values[1] >= 0.4f && values[1] <= 0.45f, where);
        QVERIFY2(values[3] == 1.0f, where);
        QVERIFY2(values[5] == 0.0f, where);
        // These rows are random over the full range or, for row 2, spread around 0.8, so only the
        // limits 0 and 1 can be asked of them.
        for (int i : {2, 4, 6, 7})
            QVERIFY2(values[size_t(i)] >= 0.0f && values[size_t(i)] <= 1.0f,
                     where + ", parameter " + QByteArray::number(i));
        // Rows 0, 3 and 5 are the same in every program, so two programs can differ only in the
        // five random rows. All five being equal would point to values reused from an earlier
        // program.
        for (int j = 0; j < k; ++j)
            QVERIFY2(values != programs[size_t(j)], where + " repeats " + QByteArray::number(j));
    }
}

KEL_TEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
