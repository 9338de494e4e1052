/*
 * Drives the mode and value delegates of the parameter table through a real QTableView. A test
 * wraps one record in a Table, opens the editor of a cell in row 0, changes it or leaves it alone,
 * commits it with Return and reads the result back from the model. The checks therefore cover
 * editor, delegate and model together, and a wrong text can come from any of the three. Columns 2
 * and 3 show different fields depending on the mode in column 1, which is why the data rows carry
 * a whole record and a column number.
 */
#include "parammanager.h"
#include "paramvaluedelegate.h"
#include "randommodedelegate.h"
#include "testmain.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QTableView>

// The test tables keep their cells as QVariant, so a record can be a column of type paramStruct
// only after this declaration.
Q_DECLARE_METATYPE(paramStruct)

namespace {
// After name and mode come min, max, mid, dev and val. All of them are stored whatever the mode
// is, so a mode change shows values that were already there.
const paramStruct kNewRow{QStringLiteral("Cutoff"), Uniform, 0.0f, 1.0f, 0.5f, 0.01f, 0.0f};

paramStruct withMode(qint32 mode)
{
    paramStruct p = kNewRow;
    p.mode = mode;
    return p;
}

// QIcon has no comparison of its own, so icons are compared by the pixels they draw at one fixed
// size. An icon whose file is not found gives a null image.
QImage imageOf(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

// The parameter table as the window sets it up, with the row under test first and a new row
// after it.
struct Table
{
    // The view owns neither the model nor the delegates. Being declared last, it is destroyed
    // first and never points to objects that are gone.
    ParamManager model;
    ParamValueDelegate valueDelegate;
    RandomModeDelegate modeDelegate;
    QTableView view;

    explicit Table(const paramStruct& row)
    {
        model.setParamNb(2);
        // The numbers given to add start at 1 while the model's rows start at 0, so this record
        // lands in the row 0 that open and text use.
        model.add(1, row);
        model.add(2, kNewRow);
        view.setModel(&model);
        view.setItemDelegateForColumn(0, &valueDelegate);
        view.setItemDelegateForColumn(1, &modeDelegate);
        view.setItemDelegateForColumn(2, &valueDelegate);
        view.setItemDelegateForColumn(3, &valueDelegate);
        view.resize(600, 200);
        view.show();
    }

    // Returns null when the view made no editor, as for a cell that is not editable;
    // choosingConstantBlanksSecondValue relies on that.
    QWidget* open(int column)
    {
        const QModelIndex index = model.index(0, column);
        view.edit(index);
        return view.indexWidget(index);
    }

    // Return commits and closes the editor, as a user's key press does.
    void commit(QWidget* editor)
    {
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor need not be gone when keyClick returns, so this polls and lets the event loop
        // run. It looks at all three editable columns because the caller does not say which one
        // was open.
        QTRY_VERIFY(!view.indexWidget(view.model()->index(0, 1)) &&
                    !view.indexWidget(view.model()->index(0, 2)) &&
                    !view.indexWidget(view.model()->index(0, 3)));
    }

    QString text(int column) const { return model.index(0, column).data().toString(); }
};
} // namespace

class TestDelegates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void valueEditorStartsFromCell_data();
    void valueEditorStartsFromCell();
    void unchangedCommitStoresSingle();
    void typedValue_data();
    void typedValue();
    void upArrowStopsAtOne();
    void modeList();
    void modeListPreselectsRow_data();
    void modeListPreselectsRow();
    void choosingConstantBlanksSecondValue();
};

// Runs once before the first test. Widgets take the default locale when they are created, so it
// has to be set before an editor exists.
void TestDelegates::initTestCase()
{
    // Typed numbers use a point, whatever the machine's locale.
    QLocale::setDefault(QLocale::c());
}

// Uniform rows show min and max in columns 2 and 3, normal rows mid and dev, and constant rows val
// in column 2. The committed text equals the starting one, because the editor is not touched in
// between.
void TestDelegates::valueEditorStartsFromCell_data()
{
    QTest::addColumn<paramStruct>("record");
    QTest::addColumn<int>("column");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("committed");
    QTest::newRow("min: 0") << kNewRow << 2 << 0.0 << "min: 0";
    QTest::newRow("max: 1") << kNewRow << 3 << 1.0 << "max: 1";
    QTest::newRow("mid: 0.5") << withMode(Normal) << 2 << 0.5 << "mid: 0.5";
    QTest::newRow("dev: 0.01") << withMode(Normal) << 3 << 0.01 << "dev: 0.01";
    paramStruct constant = withMode(Constant);
    constant.val = 0.37f;
    QTest::newRow("val: 0.37") << constant << 2 << 0.37 << "val: 0.37";
}

void TestDelegates::valueEditorStartsFromCell()
{
    QFETCH(paramStruct, record);
    QFETCH(int, column);
    QFETCH(double, start);
    QFETCH(QString, committed);
    Table table(record);
    auto* spinBox = qobject_cast<QDoubleSpinBox*>(table.open(column));
    QVERIFY(spinBox);
    // A float such as 0.37f is about 0.370000005 as a double. The spin box rounds to its four
    // decimals, which is what makes the value equal to 0.37 here.
    QCOMPARE(spinBox->value(), start);
    QCOMPARE(spinBox->minimum(), 0.0);
    QCOMPARE(spinBox->maximum(), 1.0);
    QCOMPARE(spinBox->singleStep(), 0.1);
    QCOMPARE(spinBox->decimals(), 4);
    QCOMPARE(spinBox->geometry(), table.view.visualRect(table.model.index(0, column)));

    table.commit(spinBox);
    QCOMPARE(table.text(column), committed);
}

void TestDelegates::unchangedCommitStoresSingle()
{
    paramStruct constant = withMode(Constant);
    constant.val = 0.01f;
    Table table(constant);
    QWidget* editor = table.open(2);
    QVERIFY(editor);
    table.commit(editor);
    // A constant row hands back its stored value untouched.
    QVERIFY(table.model.getRandomValue(0) == 0.01f);
}

void TestDelegates::typedValue_data()
{
    QTest::addColumn<paramStruct>("record");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("min") << kNewRow << 2 << "0.75"
                         << "min: 0.75";
    // The editor's own range stays 0 to 1, so it accepts 0.75. The limit set by the other bound
    // shows only in the stored text, which ends at max, 0.6.
    paramStruct narrow = kNewRow;
    narrow.max = 0.6f;
    QTest::newRow("min above max") << narrow << 2 << "0.75"
                                   << "min: 0.6";
    // Starts again from a fresh row, or the max of 0.6 would still apply. Typing 0.2 as max then
    // stops at min, 0.4.
    narrow = kNewRow;
    narrow.min = 0.4f;
    QTest::newRow("max below min") << narrow << 3 << "0.2"
                                   << "max: 0.4";
    QTest::newRow("dev") << withMode(Normal) << 3 << "0.25"
                         << "dev: 0.25";
    QTest::newRow("val") << withMode(Constant) << 2 << "1"
                         << "val: 1";
}

void TestDelegates::typedValue()
{
    QFETCH(paramStruct, record);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    Table table(record);
    auto* spinBox = qobject_cast<QDoubleSpinBox*>(table.open(column));
    QVERIFY(spinBox);
    // Without the selection the digits would be added to the number already shown instead of
    // replacing it.
    spinBox->selectAll();
    QTest::keyClicks(spinBox, typed);
    table.commit(spinBox);
    QCOMPARE(table.text(column), stored);
}

void TestDelegates::upArrowStopsAtOne()
{
    paramStruct record = kNewRow;
    record.min = 0.95f;
    Table table(record);
    auto* spinBox = qobject_cast<QDoubleSpinBox*>(table.open(2));
    QVERIFY(spinBox);
    QCOMPARE(spinBox->value(), 0.95);
    // A step is 0.1, so 0.95 would go to 1.05; the spin box stops at its maximum of 1 instead.
    QTest::keyClick(spinBox, Qt::Key_Up);
    QCOMPARE(spinBox->value(), 1.0);
    table.commit(spinBox);
    QCOMPARE(table.text(2), QStringLiteral("min: 1"));
}

void TestDelegates::modeList()
{
    Table table(kNewRow);
    auto* comboBox = qobject_cast<QComboBox*>(table.open(1));
    QVERIFY(comboBox);
    QCOMPARE(comboBox->geometry(), table.view.visualRect(table.model.index(0, 1)));
    // The order matters: a mode's number is also its position in this list.
    const QStringList texts{"uniform", "normal", "constant"};
    const QStringList images{":/images/uniform.png", ":/images/normal.png",
                             ":/images/constant.png"};
    QCOMPARE(comboBox->count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(comboBox->itemText(i), texts[i]);
        // Checked first because two missing images would compare as equal.
        QVERIFY(!imageOf(comboBox->itemIcon(i)).isNull());
        QCOMPARE(imageOf(comboBox->itemIcon(i)), imageOf(QIcon(images[i])));
        // The items carry no data, so the index alone tells the delegate which mode was chosen.
        QVERIFY(!comboBox->itemData(i).isValid());
    }
}

void TestDelegates::modeListPreselectsRow_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("shown");
    QTest::newRow("uniform") << int(Uniform) << "uniform";
    QTest::newRow("normal") << int(Normal) << "normal";
    QTest::newRow("constant") << int(Constant) << "constant";
}

void TestDelegates::modeListPreselectsRow()
{
    QFETCH(int, mode);
    QFETCH(QString, shown);
    Table table(withMode(mode));
    auto* comboBox = qobject_cast<QComboBox*>(table.open(1));
    QVERIFY(comboBox);
    QCOMPARE(comboBox->currentIndex(), mode);
    table.commit(comboBox);
    QCOMPARE(table.text(1), shown);
}

void TestDelegates::choosingConstantBlanksSecondValue()
{
    Table table(kNewRow);
    auto* comboBox = qobject_cast<QComboBox*>(table.open(1));
    QVERIFY(comboBox);
    comboBox->setCurrentIndex(2);
    table.commit(comboBox);

    QCOMPARE(table.text(1), QStringLiteral("constant"));
    // The 0 is the val that kNewRow held all along; the min and max shown before are not carried
    // over.
    QCOMPARE(table.text(2), QStringLiteral("val: 0"));
    QCOMPARE(table.text(3), QStringLiteral(" "));
    QVERIFY(!(table.model.flags(table.model.index(0, 3)) & Qt::ItemIsEditable));
    QVERIFY(!table.open(3));
    // The other row keeps its own mode.
    QCOMPARE(table.model.index(1, 1).data().toString(), QStringLiteral("uniform"));
}

KEL_TEST_MAIN(TestDelegates)
#include "tst_delegates.moc"
