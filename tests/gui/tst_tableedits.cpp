// The table's edits through the real window: the row operations of the Edit menu on a selection,
// an edit of one cell reaching every selected row, and undo and redo of each as one step.

#include "dialoghelper.h"
#include "fxheader.h"
#include "maindialog.h"
#include "parammanager.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QUndoStack>

// Each test, and each data row, builds its own Fixture, so no selection or undo history passes
// from one to the next.
class TestTableEdits : public QObject
{
    Q_OBJECT
private slots:
    void rowOperations_data();
    void rowOperations();
    void cellEdit_data();
    void cellEdit();
    void historyBelongsToTheShownTable();
    void shortcutsAndAvailability();
};

namespace {

// Four rows of different modes and plug-in values.
struct Fixture
{
    // The window owns the table and the model; the two pointers below are only looked up in it and
    // hold no ownership.
    MainDialog window;
    QTableView* table = nullptr;
    ParamManager* model = nullptr;

    // The order matters: the header gives the window a table of four parameters, the model is then
    // found through the view, and the recipe fills its rows.
    Fixture()
    {
        FxHeaderStruct header;
        header.name = "Four";
        header.fx_id = "Four";
        header.nb_param = 4;
        emit window.validHeader(&header);
        table = window.findChild<QTableView*>();
        model = qobject_cast<ParamManager*>(table->model());
        Recipe recipe;
        // Each line gives the mode, min, max, mid, dev and val, and ends with the plug-in's own
        // value. That last number shows up in the expected rows of "keep" and "vary": 0.6 for B
        // and 0.8 for D.
        recipe.params = {
            {"A", Uniform, 0.2f, 0.7f, 0.5f, 0.01f, 0.0f, "", "", 0.3f},
            {"B", Normal, 0.0f, 1.0f, 0.4f, 0.05f, 0.0f, "", "", 0.6f},
            {"C", Constant, 0.0f, 1.0f, 0.5f, 0.01f, 0.9f, "", "", 0.1f},
            {"D", Uniform, 0.1f, 0.3f, 0.5f, 0.01f, 0.0f, "", "", 0.8f},
        };
        model->setRecipe(recipe);
    }

    // Replaces the selection with whole rows, from the first column to the last, and applies them
    // in one call. The rows need not be neighbours.
    void select(const QList<int>& rows)
    {
        QItemSelection selection;
        for (int row : rows)
            selection.select(model->index(row, 0), model->index(row, model->columnCount() - 1));
        table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

    // Matches the full text, ampersand included. It gives null both when no action has the text
    // and when two have it, so a caller's QVERIFY also proves that the name is unique. Undo and
    // redo change their text with the stack, so their step name must be part of the text asked
    // for.
    QAction* action(const QString& text)
    {
        QAction* found = nullptr;
        for (QAction* a : window.findChildren<QAction*>()) {
            if (a->text() == text) {
                if (found)
                    return nullptr; // not one action of that name
                found = a;
            }
        }
        return found;
    }

    // Turns each row into one line of text, so a failed comparison of two lists shows the settings
    // of the row that differs. The plug-in's value is not included.
    QStringList rows() const
    {
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row) {
            const RowSettings s = model->settings(row);
            texts.append(QStringLiteral("%1 %2 %3 %4 %5 %6")
                             .arg(s.mode)
                             .arg(double(s.min))
                             .arg(double(s.max))
                             .arg(double(s.mid))
                             .arg(double(s.dev))
                             .arg(double(s.val)));
        }
        return texts;
    }
};

// Must write the same fields in the same order and format as Fixture::rows(), since the tests
// compare the two texts. Both widen the floats to double, so equal floats give equal text.
QString settingsText(qint32 mode, float min, float max, float mid, float dev, float val)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(mode)
        .arg(double(min))
        .arg(double(max))
        .arg(double(mid))
        .arg(double(dev))
        .arg(double(val));
}

// The fixture's recipe as rows() reports it, and the state every undo must bring back. A change to
// the recipe in Fixture has to be made here too.
const QStringList kFixtureRows{
    settingsText(Uniform, 0.2f, 0.7f, 0.5f, 0.01f, 0.0f),
    settingsText(Normal, 0.0f, 1.0f, 0.4f, 0.05f, 0.0f),
    settingsText(Constant, 0.0f, 1.0f, 0.5f, 0.01f, 0.9f),
    settingsText(Uniform, 0.1f, 0.3f, 0.5f, 0.01f, 0.0f),
};

} // namespace

// row1 and row3 are the expected texts of the two selected rows; rows 0 and 2 are expected to stay
// as they were.
void TestTableEdits::rowOperations_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialog"); // "", "amount" or "values"
    QTest::addColumn<QString>("row1");
    QTest::addColumn<QString>("row3");

    // Only the mode changes. The value stays 0, in contrast to "keep" below, which also makes the
    // rows constant but fills in the plug-in's value.
    QTest::newRow("mode") << "constant"
                          << "" << settingsText(Constant, 0.0f, 1.0f, 0.4f, 0.05f, 0.0f)
                          << settingsText(Constant, 0.1f, 0.3f, 0.5f, 0.01f, 0.0f);
    // The rows become constant at the plug-in's values, 0.6 and 0.8, while bounds, middle and
    // deviation are left alone.
    QTest::newRow("keep") << "Keep the plug-in's value"
                          << "" << settingsText(Constant, 0.0f, 1.0f, 0.4f, 0.05f, 0.6f)
                          << settingsText(Constant, 0.1f, 0.3f, 0.5f, 0.01f, 0.8f);
    // The middle becomes the plug-in's value and the deviation the amount typed, 0.25. The bounds
    // are not adjusted: row 3 gets a middle of 0.8 although its range is 0.1 to 0.3.
    QTest::newRow("vary") << "Vary around the plug-in's value"
                          << "amount" << settingsText(Normal, 0.0f, 1.0f, 0.6f, 0.25f, 0.0f)
                          << settingsText(Normal, 0.1f, 0.3f, 0.8f, 0.25f, 0.0f);
    // Both rows end up identical, so nothing of their different earlier settings remains.
    QTest::newRow("reset") << "Reset"
                           << "" << settingsText(Uniform, 0.0f, 1.0f, 0.5f, 0.01f, 0.0f)
                           << settingsText(Uniform, 0.0f, 1.0f, 0.5f, 0.01f, 0.0f);
    // Bounds given in the wrong order are kept in order; four decimals reach the row.
    QTest::newRow("values") << "Set the &values..."
                            << "values" << settingsText(Uniform, 0.1234f, 0.75f, 0.4f, 0.05f, 0.0f)
                            << settingsText(Uniform, 0.1234f, 0.75f, 0.5f, 0.01f, 0.0f);
}

void TestTableEdits::rowOperations()
{
    QFETCH(QString, action);
    QFETCH(QString, dialog);
    QFETCH(QString, row1);
    QFETCH(QString, row3);

    Fixture f;
    // Rows that are not neighbours, so an operation that filled the span between them would show
    // up in row 2.
    f.select({1, 3});
    QAction* operation = f.action(action);
    QVERIFY(operation);
    QVERIFY(operation->isEnabled());

    // A value the dialog would not offer: if the answer never ran, the comparison with 0.1 below
    // fails.
    double startAmount = -1.0;
    QString startMode;
    QList<DialogAnswer> answers;
    if (dialog == "amount") {
        answers.append(DialogAnswer::custom([&startAmount](QDialog* d) {
            auto* input = qobject_cast<QInputDialog*>(d);
            if (!input)
                return;
            startAmount = input->doubleValue();
            input->setDoubleValue(0.25);
            input->accept();
        }));
    } else if (dialog == "values") {
        answers.append(DialogAnswer::custom([&startMode](QDialog* d) {
            // It opens on the first selected row: normal.
            startMode = d->findChild<QComboBox*>()->currentText();
            d->findChild<QComboBox*>()->setCurrentIndex(Uniform);
            const QList<QDoubleSpinBox*> boxes = d->findChildren<QDoubleSpinBox*>();
            // The larger number goes into the first box on purpose. The expected rows have 0.1234
            // as minimum and 0.75 as maximum, while middle and deviation keep each row's own
            // values.
            boxes.at(0)->setValue(0.75);
            boxes.at(1)->setValue(0.1234);
            d->accept();
        }));
    }
    // The helper is built before the trigger, so its answers are ready when the operation opens a
    // dialog. For operations without one the list is empty.
    DialogHelper helper(answers);
    operation->trigger();
    KEL_VERIFY_DIALOGS(helper);
    // The amount the dialog proposed, read before the answer changed it.
    if (dialog == "amount")
        QCOMPARE(startAmount, 0.1);
    if (dialog == "values")
        QCOMPARE(startMode, QStringLiteral("normal"));

    const QStringList edited{kFixtureRows[0], row1, kFixtureRows[2], row3};
    QCOMPARE(f.rows(), edited);

    // One step for the whole selection, named in the Edit menu.
    const QString step = action == "constant"             ? QStringLiteral("Set the mode")
                         : action == "Set the &values..." ? QStringLiteral("Set the values")
                                                          : action;
    // The undo action carries the name of the step it would take back, so finding it by this text
    // checks the name as well.
    QAction* undo = f.action("&Undo " + step);
    QVERIFY(undo);
    undo->trigger();
    QCOMPARE(f.rows(), kFixtureRows);
    // Nothing is left to undo after one step, which shows that the two rows were not recorded
    // separately.
    QVERIFY(!undo->isEnabled());
    QAction* redo = f.action("&Redo " + step);
    QVERIFY(redo);
    redo->trigger();
    QCOMPARE(f.rows(), edited);
}

// Column 1 is the mode, 2 the first value and 3 the second. The first value is the minimum of a
// uniform row, the middle of a normal one and the value of a constant one; the second is the
// maximum or the deviation. In the first case 0.8 becomes 0.7 in row 0, whose maximum is 0.7,
// while rows 1 and 2 take 0.8 as it is.
void TestTableEdits::cellEdit_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<double>("value");
    QTest::addColumn<QStringList>("expected");

    // Each selected row takes the value as its own mode reads the cell; the uniform row keeps its
    // minimum under its maximum.
    QTest::newRow("first value, three modes")
        << QList<int>{0, 1, 2} << 1 << 2 << 0.8
        << QStringList{settingsText(Uniform, 0.7f, 0.7f, 0.5f, 0.01f, 0.0f),
                       settingsText(Normal, 0.0f, 1.0f, 0.8f, 0.05f, 0.0f),
                       settingsText(Constant, 0.0f, 1.0f, 0.5f, 0.01f, 0.8f), kFixtureRows[3]};
    // The constant row has no second value: it stays.
    QTest::newRow("second value")
        << QList<int>{1, 2, 3} << 3 << 3 << 0.25
        << QStringList{kFixtureRows[0], settingsText(Normal, 0.0f, 1.0f, 0.4f, 0.25f, 0.0f),
                       kFixtureRows[2], settingsText(Uniform, 0.1f, 0.25f, 0.5f, 0.01f, 0.0f)};
    // The mode travels as a double like the other values and is cast back to an index for the
    // combo box. The other settings stay: row 2 keeps its 0.9 although it is no longer constant.
    QTest::newRow("mode") << QList<int>{0, 2} << 2 << 1 << double(Normal)
                          << QStringList{settingsText(Normal, 0.2f, 0.7f, 0.5f, 0.01f, 0.0f),
                                         kFixtureRows[1],
                                         settingsText(Normal, 0.0f, 1.0f, 0.5f, 0.01f, 0.9f),
                                         kFixtureRows[3]};
    // The edited row 3 is not selected, so it changes alone, its minimum going from 0.1 to 0.2,
    // and the selected rows 0 and 1 keep their values.
    QTest::newRow("outside the selection")
        << QList<int>{0, 1} << 3 << 2 << 0.2
        << QStringList{kFixtureRows[0], kFixtureRows[1], kFixtureRows[2],
                       settingsText(Uniform, 0.2f, 0.3f, 0.5f, 0.01f, 0.0f)};
}

void TestTableEdits::cellEdit()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(double, value);
    QFETCH(QStringList, expected);

    Fixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.select(selected);
    const QModelIndex cell = f.model->index(row, column);
    // NoUpdate makes the cell current without touching the selection. The view's own
    // setCurrentIndex would select the cell's row instead, and the edit would no longer meet
    // several selected rows.
    f.table->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    f.table->edit(cell);
    // While an editor is open on the cell, indexWidget returns it; null means that edit() opened
    // none.
    QWidget* editor = f.table->indexWidget(cell);
    QVERIFY(editor);
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor))
        spin->setValue(value);
    else if (auto* modes = qobject_cast<QComboBox*>(editor))
        modes->setCurrentIndex(int(value));
    else
        QFAIL("no editor opened");
    // The editor commits on Return, from the event loop.
    QTest::keyClick(editor, Qt::Key_Return);
    // Keeps the event loop running until the rows match or the time is up, because the commit
    // comes after the key press returns.
    QTRY_COMPARE(f.rows(), expected);
    // However many rows the edit reached, it is a single step, and one undo restores them all.
    QCOMPARE(f.window.findChild<QUndoStack*>()->count(), 1);
    f.window.findChild<QUndoStack*>()->undo();
    QCOMPARE(f.rows(), kFixtureRows);
}

void TestTableEdits::historyBelongsToTheShownTable()
{
    Fixture f;
    f.select({0});
    f.action("Reset")->trigger();
    auto* stack = f.window.findChild<QUndoStack*>();
    QCOMPARE(stack->count(), 1);

    // Another table restored: its rows are not the ones the step names.
    Recipe other = f.model->recipe();
    // The recipe is an unchanged copy of the current one, so the history is dropped by the
    // restoring itself and not by a difference in the rows.
    f.model->setRecipe(other);
    QCOMPARE(stack->count(), 0);

    f.select({1});
    f.action("Reset")->trigger();
    QCOMPARE(stack->count(), 1);
    // Another header: the table is rebuilt.
    FxHeaderStruct header;
    header.name = "Four";
    header.fx_id = "Four";
    header.nb_param = 4;
    // Name, id and parameter count equal the fixture's, so here too the history goes although the
    // header describes the same plug-in.
    emit f.window.validHeader(&header);
    QCOMPARE(stack->count(), 0);
    // With an empty stack the action's text is the bare "&Undo"; a remaining step would add its
    // name and the lookup would give null.
    QVERIFY(!f.action("&Undo")->isEnabled());
}

void TestTableEdits::shortcutsAndAvailability()
{
    Fixture f;
    // The plain names are found only because the fixture leaves the undo stack empty.
    QAction* undo = f.action("&Undo");
    QAction* redo = f.action("&Redo");
    QVERIFY(undo && redo);
    QCOMPARE(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    QCOMPARE(redo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));

    // The table's context menu holds the Edit menu's actions.
    QMenu* edit = nullptr;
    for (QAction* menu : f.window.menuBar()->actions())
        if (menu->text() == "&Edit")
            edit = menu->menu();
    QVERIFY(edit);
    QCOMPARE(f.table->contextMenuPolicy(), Qt::ActionsContextMenu);
    // The lists hold pointers, so this asks for the very same actions in the same order. Enabling
    // or disabling one therefore shows in both menus.
    QCOMPARE(f.table->actions(), edit->actions());
    QCOMPARE(f.table->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(f.table->selectionBehavior(), QAbstractItemView::SelectRows);

    const QStringList rowOperations{"uniform",
                                    "normal",
                                    "constant",
                                    "Set the &mode",
                                    "Set the &values...",
                                    "Keep the plug-in's value",
                                    "Vary around the plug-in's value",
                                    "Reset"};
    // The fixture selects nothing, so each operation on rows starts out disabled.
    for (const QString& text : rowOperations)
        QVERIFY2(!f.action(text)->isEnabled(), qPrintable(text));
    // One selected row is enough to enable them all.
    f.select({2});
    for (const QString& text : rowOperations)
        QVERIFY2(f.action(text)->isEnabled(), qPrintable(text));
    QVERIFY(f.action("Vary a preset…")->isEnabled());

    // A header with nothing filled in, sent while row 2 is still selected: both the preset action
    // and the row operations must become unavailable again.
    FxHeaderStruct empty;
    emit f.window.validHeader(&empty);
    QVERIFY(!f.action("Vary a preset…")->isEnabled());
    QVERIFY(!f.action("Reset")->isEnabled());
}

KEL_TEST_MAIN(TestTableEdits)
#include "tst_tableedits.moc"
