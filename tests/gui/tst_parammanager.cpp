/*
 * Tests the table model that keeps one row of random settings per parameter, covering what its
 * cells show, what edits do to them, how rows come and go, and which values are drawn from them.
 * The table-driven tests take a record from a data row, load it into a one-row model through the
 * helpers below, then compare the model's answers with the expected column. Each test builds its
 * own model, so no state passes between them. Qt's model tester is attached before the first row
 * is inserted, so it also checks the insertions and removals that the filling causes.
 */
#include "parammanager.h"
#include "testmain.h"

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QImage>
#include <QSignalSpy>
#include <QTableView>

// Lets whole records travel through a QVariant, which the data tables of setData and randomValue
// need for their paramStruct column. The macro specialises a template in Qt's global scope, so it
// has to stay outside the unnamed namespace below and ahead of the first use.
Q_DECLARE_METATYPE(paramStruct)

namespace {
// After name and mode the numbers are min, max, mid, dev and val. Expected texts throughout the
// tables, such as "mid: 0.5" and "dev: 0.01", come from these values, so changing one here means
// changing those rows too. The members not listed keep their defaults.
const paramStruct kNewRow{QStringLiteral("Cutoff"), Uniform, 0.0f, 1.0f, 0.5f, 0.01f, 0.0f};

// A model of one row holding the given record.
void fill(ParamManager& model, const paramStruct& record)
{
    model.clear();
    model.setParamNb(1);
    // The position given to add counts from 1, so 1 fills row 0. The row has to exist already,
    // which is why setParamNb comes first.
    model.add(1, record);
}

// The mode is a plain number and not one of the three named modes, so that tests can also pass
// values outside them, such as 5 or 7.
paramStruct withMode(qint32 mode)
{
    paramStruct p = kNewRow;
    p.mode = mode;
    return p;
}

// Qt's own model checker, reporting as test failures, watches every model of these tests.
struct Checker
{
    // Create it right after the model and before filling it. The tester follows the model's
    // signals, so rows inserted earlier would escape its checks. As it is declared after the
    // model, it is also destroyed before it.
    explicit Checker(QAbstractItemModel* model)
        : tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest)
    {
    }
    QAbstractItemModelTester tester;
};

// QIcon has no equality operator, so icons are compared as 16 by 16 renderings. An icon without a
// picture yields a null image, which the caller has to rule out itself.
QImage imageOf(const QVariant& icon)
{
    return icon.value<QIcon>().pixmap(16, 16).toImage();
}
} // namespace

// Qt Test runs the slots in the order of their declaration and pairs a slot with the one of the
// same name ending in _data, running it once for each row of that table.
class TestParamManager : public QObject
{
    Q_OBJECT
private slots:
    void display_data();
    void display();
    void decoration_data();
    void decoration();
    void flags_data();
    void flags();
    void setData_data();
    void setData();
    void setDataRefused();
    void modeSwitchKeepsValues();
    void pluginColumn_data();
    void pluginColumn();
    void headerData_data();
    void headerData();
    void sizingAndFilling();
    void rebuildDropsIndexesOfGoneRows();
    void randomValue_data();
    void randomValue();
    void randomValueDrawsAnew();
};

void TestParamManager::display_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");
    const int show = Qt::DisplayRole;
    // For the display role the mode decides the label and the field in columns 2 and 3. Column 2
    // reads min, mid or val, and column 3 reads max, dev or, for a constant, a single space.
    QTest::newRow("name") << int(Uniform) << 0 << show << QVariant("Cutoff");
    QTest::newRow("uniform mode") << int(Uniform) << 1 << show << QVariant("uniform");
    QTest::newRow("uniform min") << int(Uniform) << 2 << show << QVariant("min: 0");
    QTest::newRow("uniform max") << int(Uniform) << 3 << show << QVariant("max: 1");
    QTest::newRow("normal name") << int(Normal) << 0 << show << QVariant("Cutoff");
    QTest::newRow("normal mode") << int(Normal) << 1 << show << QVariant("normal");
    QTest::newRow("normal mid") << int(Normal) << 2 << show << QVariant("mid: 0.5");
    QTest::newRow("normal dev") << int(Normal) << 3 << show << QVariant("dev: 0.01");
    QTest::newRow("constant mode") << int(Constant) << 1 << show << QVariant("constant");
    QTest::newRow("constant val") << int(Constant) << 2 << show << QVariant("val: 0");
    QTest::newRow("constant blank") << int(Constant) << 3 << show << QVariant(" ");
    // With a mode outside the three known ones the name is still shown, but the mode and value
    // cells answer with an invalid QVariant, not with an empty text.
    QTest::newRow("unknown mode, name") << 7 << 0 << show << QVariant("Cutoff");
    QTest::newRow("unknown mode, mode") << 7 << 1 << show << QVariant();
    QTest::newRow("unknown mode, value") << 7 << 2 << show << QVariant();
    const int edit = Qt::EditRole;
    QTest::newRow("edit: name") << int(Uniform) << 0 << edit << QVariant();
    // The edit role gives the mode as its number: 0 for uniform, 1 for normal and 2 for constant.
    // The setData rows use the same numbers.
    QTest::newRow("edit: uniform mode") << int(Uniform) << 1 << edit << QVariant(0);
    QTest::newRow("edit: uniform min") << int(Uniform) << 2 << edit << QVariant(0.0);
    QTest::newRow("edit: uniform max") << int(Uniform) << 3 << edit << QVariant(1.0);
    QTest::newRow("edit: normal mode") << int(Normal) << 1 << edit << QVariant(1);
    QTest::newRow("edit: normal mid") << int(Normal) << 2 << edit << QVariant(0.5);
    // The record stores floats, and 0.01f widened to double is not the double 0.01. The expected
    // value takes the same route from float to double, or the exact comparison could fail. The
    // other expected numbers here, 0, 0.5 and 1, are exact in both types.
    QTest::newRow("edit: normal dev") << int(Normal) << 3 << edit << QVariant(double(0.01f));
    QTest::newRow("edit: constant mode") << int(Constant) << 1 << edit << QVariant(2);
    QTest::newRow("edit: constant val") << int(Constant) << 2 << edit << QVariant(0.0);
    QTest::newRow("edit: constant blank") << int(Constant) << 3 << edit << QVariant();
    QTest::newRow("edit: unknown mode") << 7 << 2 << edit << QVariant();
    QTest::newRow("tool tip role") << int(Normal) << 1 << int(Qt::ToolTipRole) << QVariant();
}

void TestParamManager::display()
{
    QFETCH(int, mode);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    ParamManager model;
    const Checker checker(&model);
    fill(model, withMode(mode));
    const QVariant shown = model.data(model.index(0, column), role);
    // Validity is compared first because an invalid QVariant also converts to an empty string, so
    // the text comparison below could not tell "no answer" from "an empty answer".
    QCOMPARE(shown.isValid(), expected.isValid());
    if (!expected.isValid())
        return;
    // The edit role answers numbers, never texts to parse back.
    if (role == Qt::EditRole)
        QCOMPARE(shown, expected);
    else
        QCOMPARE(shown.toString(), expected.toString());
}

void TestParamManager::decoration_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("image");
    // Only the mode column carries a picture. An empty image path in this table stands for "no
    // decoration at all", and the test then expects an invalid QVariant.
    QTest::newRow("uniform") << int(Uniform) << 1 << ":/images/uniform.png";
    QTest::newRow("normal") << int(Normal) << 1 << ":/images/normal.png";
    QTest::newRow("constant") << int(Constant) << 1 << ":/images/constant.png";
    QTest::newRow("unknown mode") << 5 << 1 << QString();
    QTest::newRow("name column") << int(Uniform) << 0 << QString();
    QTest::newRow("value column") << int(Normal) << 2 << QString();
    QTest::newRow("second value column") << int(Constant) << 3 << QString();
}

void TestParamManager::decoration()
{
    QFETCH(int, mode);
    QFETCH(int, column);
    QFETCH(QString, image);
    ParamManager model;
    const Checker checker(&model);
    fill(model, withMode(mode));
    const QVariant icon = model.data(model.index(0, column), Qt::DecorationRole);
    if (image.isEmpty()) {
        QVERIFY(!icon.isValid());
        return;
    }
    // Without this check a missing image resource would go unnoticed: both sides would render to
    // null images and compare equal.
    QVERIFY(!imageOf(icon).isNull());
    QCOMPARE(imageOf(icon), imageOf(QIcon(image)));
}

void TestParamManager::flags_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("editable");
    QTest::newRow("uniform name") << int(Uniform) << 0 << false;
    QTest::newRow("uniform mode") << int(Uniform) << 1 << true;
    QTest::newRow("uniform min") << int(Uniform) << 2 << true;
    QTest::newRow("uniform max") << int(Uniform) << 3 << true;
    QTest::newRow("normal dev") << int(Normal) << 3 << true;
    QTest::newRow("constant name") << int(Constant) << 0 << false;
    QTest::newRow("constant mode") << int(Constant) << 1 << true;
    QTest::newRow("constant val") << int(Constant) << 2 << true;
    // The second value cell of a constant has no field behind it, so it is the one value cell in
    // this table that cannot be edited.
    QTest::newRow("constant blank") << int(Constant) << 3 << false;
}

void TestParamManager::flags()
{
    QFETCH(int, mode);
    QFETCH(int, column);
    QFETCH(bool, editable);
    ParamManager model;
    const Checker checker(&model);
    fill(model, withMode(mode));
    const Qt::ItemFlags f = model.flags(model.index(0, column));
    QVERIFY(f & Qt::ItemIsEnabled);
    QVERIFY(f & Qt::ItemIsSelectable);
    QCOMPARE(bool(f & Qt::ItemIsEditable), editable);

    // The invalid index stands for the table's root, which is not a cell, so it must have no
    // flags, not even enabled or selectable.
    QCOMPARE(model.flags(QModelIndex()), Qt::ItemFlags(Qt::NoItemFlags));
}

void TestParamManager::setData_data()
{
    QTest::addColumn<paramStruct>("record");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    paramStruct uniform = kNewRow;
    QTest::newRow("min within") << uniform << 2 << QVariant(0.25) << "uniform"
                                << "min: 0.25"
                                << "max: 1";
    QTest::newRow("max within") << uniform << 3 << QVariant(0.75) << "uniform"
                                << "min: 0"
                                << "max: 0.75";
    // The bounds may not cross. Setting min to 0.8 while max is 0.6 stores 0.6 as min and leaves
    // max alone, so the edited bound gives way and not the other one.
    uniform.max = 0.6f;
    QTest::newRow("min above max takes max") << uniform << 2 << QVariant(0.8) << "uniform"
                                             << "min: 0.6"
                                             << "max: 0.6";
    // Starts again from the default record, because the lowered max of the row above would
    // otherwise carry over. With min at 0.4, a max of 0.2 is raised to 0.4. The row after it
    // reuses this record to show that equal bounds are accepted.
    uniform = kNewRow;
    uniform.min = 0.4f;
    QTest::newRow("max below min takes min") << uniform << 3 << QVariant(0.2) << "uniform"
                                             << "min: 0.4"
                                             << "max: 0.4";
    QTest::newRow("max equal to min") << uniform << 3 << QVariant(0.4) << "uniform"
                                      << "min: 0.4"
                                      << "max: 0.4";
    QTest::newRow("normal mid") << withMode(Normal) << 2 << QVariant(0.3) << "normal"
                                << "mid: 0.3"
                                << "dev: 0.01";
    QTest::newRow("normal dev") << withMode(Normal) << 3 << QVariant(0.2) << "normal"
                                << "mid: 0.5"
                                << "dev: 0.2";
    // The model itself puts no 0..1 limit on mid. Keeping a normal draw inside that range is left
    // to the drawing, which the "normal clamped" row of randomValue covers.
    QTest::newRow("not clamped to 0..1") << withMode(Normal) << 2 << QVariant(1.5) << "normal"
                                         << "mid: 1.5"
                                         << "dev: 0.01";
    QTest::newRow("constant val") << withMode(Constant) << 2 << QVariant(0.9) << "constant"
                                  << "val: 0.9"
                                  << " ";
    // A write to the blank cell leaves val at 0. Like the ignored modes and the name column below,
    // it still has to return true and announce one change, since setData checks both for every
    // row.
    QTest::newRow("constant second cell") << withMode(Constant) << 3 << QVariant(0.9) << "constant"
                                          << "val: 0"
                                          << " ";
    QTest::newRow("mode normal") << kNewRow << 1 << QVariant(1) << "normal"
                                 << "mid: 0.5"
                                 << "dev: 0.01";
    QTest::newRow("mode constant") << kNewRow << 1 << QVariant(2) << "constant"
                                   << "val: 0"
                                   << " ";
    // The valid modes are 0 to 2, so 3 and -1 lie just outside on either side. The records start
    // as normal and not as uniform, so that a fall back to mode 0 would show up as a changed row.
    QTest::newRow("mode 3 ignored") << withMode(Normal) << 1 << QVariant(3) << "normal"
                                    << "mid: 0.5"
                                    << "dev: 0.01";
    QTest::newRow("mode -1 ignored") << withMode(Normal) << 1 << QVariant(-1) << "normal"
                                     << "mid: 0.5"
                                     << "dev: 0.01";
    QTest::newRow("name column changes nothing") << kNewRow << 0 << QVariant(0.5) << "uniform"
                                                 << "min: 0"
                                                 << "max: 1";
}

void TestParamManager::setData()
{
    QFETCH(paramStruct, record);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QString, mode);
    QFETCH(QString, first);
    QFETCH(QString, second);
    ParamManager model;
    const Checker checker(&model);
    fill(model, record);
    // Attached after the filling, because add announces a change of its own that would spoil the
    // count of one expected below.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    QVERIFY(model.setData(model.index(0, column), value, Qt::EditRole));

    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Cutoff"));
    QCOMPARE(model.index(0, 1).data().toString(), mode);
    QCOMPARE(model.index(0, 2).data().toString(), first);
    QCOMPARE(model.index(0, 3).data().toString(), second);
    QCOMPARE(changed.count(), 1);
    const auto from = changed.at(0).at(0).value<QModelIndex>();
    const auto to = changed.at(0).at(1).value<QModelIndex>();
    QCOMPARE(from, model.index(0, column));
    // A mode change reaches the value cells too; any other change only its own cell.
    QCOMPARE(to, model.index(0, column == 1 ? 3 : column));
}

void TestParamManager::setDataRefused()
{
    ParamManager model;
    const Checker checker(&model);
    fill(model, kNewRow);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Refused writes are the other half of the contract: a role other than edit, an invalid index
    // or a row beyond the last one returns false. They must neither signal nor alter the record,
    // unlike the edits above that are accepted without effect.
    QVERIFY(!model.setData(model.index(0, 2), 0.5, Qt::DisplayRole));
    QVERIFY(!model.setData(model.index(0, 1), 2, Qt::DisplayRole));
    QVERIFY(!model.setData(QModelIndex(), 0.5, Qt::EditRole));
    QVERIFY(!model.setData(model.index(1, 2), 0.5, Qt::EditRole));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("uniform"));
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("min: 0"));
}

// Column 2 writes a different field in each mode, and the modes must not overwrite one another.
// Here 0.25 goes to min, then 0.75 to val after the switch to constant. Going back to uniform has
// to show 0.25 again, and a second switch to constant 0.75.
void TestParamManager::modeSwitchKeepsValues()
{
    ParamManager model;
    const Checker checker(&model);
    fill(model, kNewRow);
    QVERIFY(model.setData(model.index(0, 2), 0.25));
    QVERIFY(model.setData(model.index(0, 1), int(Constant)));
    QVERIFY(model.setData(model.index(0, 2), 0.75));
    QVERIFY(model.setData(model.index(0, 1), int(Uniform)));
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("min: 0.25"));
    QVERIFY(model.setData(model.index(0, 1), int(Constant)));
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("val: 0.75"));
}

void TestParamManager::pluginColumn_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QVariant>("tip");
    QTest::newRow("value and unit") << "-6.0"
                                    << "dB"
                                    << "-6.0 dB" << QVariant("0.25");
    // The value and its unit are trimmed before they are joined by one space, so "  1.20 " and "
    // kHz" become "1.20 kHz". If either is empty, no stray space may remain, as the two rows below
    // show.
    QTest::newRow("padded by the plug-in") << "  1.20 "
                                           << " kHz"
                                           << "1.20 kHz" << QVariant("0.25");
    QTest::newRow("no unit") << "On"
                             << ""
                             << "On" << QVariant("0.25");
    QTest::newRow("a unit only") << ""
                                 << "°C"
                                 << "°C" << QVariant("0.25");
    // With neither a value nor a unit there is no tool tip either, although the record still holds
    // 0.25 in its now field.
    QTest::newRow("nothing written") << ""
                                     << ""
                                     << "" << QVariant();
}

void TestParamManager::pluginColumn()
{
    QFETCH(QString, display);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    QFETCH(QVariant, tip);
    ParamManager model;
    const Checker checker(&model);
    paramStruct record = kNewRow;
    record.display = display;
    record.label = label;
    // The tool tip shows this number as it is, next to the plug-in's own text in the cell. Since
    // 0.25 differs from each number in the default record, a tip taken from the wrong field would
    // be caught.
    record.now = 0.25f;
    fill(model, record);
    const QModelIndex cell = model.index(0, ParamManager::kPluginColumn);
    QCOMPARE(cell.data().toString(), shown);
    QCOMPARE(cell.data(Qt::ToolTipRole), tip);
    QVERIFY(!(cell.flags() & Qt::ItemIsEditable));
    // The random settings stay what they were.
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("min: 0"));
    QVERIFY(!model.index(0, 2).data(Qt::ToolTipRole).isValid());
}

void TestParamManager::headerData_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");
    const int h = Qt::Horizontal;
    const int v = Qt::Vertical;
    const int show = Qt::DisplayRole;
    QTest::newRow("name") << 0 << h << show << QVariant("name");
    QTest::newRow("random mode") << 1 << h << show << QVariant("random mode");
    QTest::newRow("val 1") << 2 << h << show << QVariant("val 1");
    QTest::newRow("val 2") << 3 << h << show << QVariant("val 2");
    QTest::newRow("plug-in") << 4 << h << show << QVariant("plug-in");
    // Past the last column the answer is a valid QVariant holding a null string, unlike the
    // invalid one given for other roles.
    QTest::newRow("beyond the columns") << 5 << h << show << QVariant(QString());
    QTest::newRow("row 0") << 0 << v << show << QVariant("1");
    QTest::newRow("row 9") << 9 << v << show << QVariant("10");
    // Vertical headers count from 1. The model in this test has no rows, so the number has to come
    // from the section alone and not from a lookup of the row.
    QTest::newRow("row 9999") << 9999 << v << show << QVariant("10000");
    QTest::newRow("other role") << 0 << h << int(Qt::ToolTipRole) << QVariant();
    QTest::newRow("other role, vertical") << 0 << v << int(Qt::EditRole) << QVariant();
}

void TestParamManager::headerData()
{
    QFETCH(int, section);
    QFETCH(int, orientation);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    ParamManager model;
    const Checker checker(&model);
    const QVariant header = model.headerData(section, Qt::Orientation(orientation), role);
    QCOMPARE(header.isValid(), expected.isValid());
    if (!expected.isValid())
        return;
    QCOMPARE(header.toString(), expected.toString());
    // Comparing two strings treats null and empty as equal, so the null string expected beyond the
    // columns needs this separate check.
    QCOMPARE(header.toString().isNull(), expected.toString().isNull());
}

void TestParamManager::sizingAndFilling()
{
    ParamManager model;
    const Checker checker(&model);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 5);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);

    model.setParamNb(3);
    // Three new rows are announced as one insertion, not three.
    QCOMPARE(inserted.count(), 1);
    // Index (0, 0) is a real cell only from here on. A table cell has no children, so both counts
    // under it must be 0, or views and the model tester would take the table for a tree.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
    QCOMPARE(model.rowCount(), 3);
    // Rows not filled yet read as new rows.
    QCOMPARE(model.index(2, 1).data().toString(), QStringLiteral("uniform"));
    QCOMPARE(model.index(2, 2).data().toString(), QStringLiteral("min: 0"));
    QCOMPARE(model.index(2, 3).data().toString(), QStringLiteral("max: 1"));

    paramStruct named = kNewRow;
    named.name = QStringLiteral("Resonance");
    // Position 2 is row 1, as add counts from 1. Row 0 must keep its empty name, and the one
    // change signal spans the whole row, from column 0 to the plug-in column 4.
    model.add(2, named);
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("Resonance"));
    QVERIFY(model.index(0, 0).data().toString().isEmpty());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), model.index(1, 0));
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), model.index(1, 4));

    // Growing and shrinking are announced as insertions and removals, clearing as a removal.
    model.setParamNb(5);
    QCOMPARE(inserted.count(), 2);
    model.setParamNb(2);
    QCOMPARE(removed.count(), 1);
    // Resizing keeps the rows that remain: "Resonance" in row 1 outlives the growth to five rows
    // and the cut to two.
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("Resonance"));
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(removed.count(), 2);
    // Sizing an empty model to 0 removes nothing, so the count of removals stays at 2. Qt has no
    // way to announce a removal of zero rows.
    model.setParamNb(0);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(removed.count(), 2);

    Recipe recipe = Recipe::uniform(4);
    recipe.params[3].name = QStringLiteral("Drive");
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Loading a recipe replaces the whole content, so it is announced as one model reset. Its four
    // parameters become four rows, with params[3] in row 3.
    model.setRecipe(recipe);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.index(3, 0).data().toString(), QStringLiteral("Drive"));
}

void TestParamManager::rebuildDropsIndexesOfGoneRows()
{
    // The table keeps its current cell as a persistent index; a rebuild with fewer rows must not
    // leave it on a row that no longer exists.
    ParamManager model;
    const Checker checker(&model);
    model.setParamNb(10);
    QTableView view;
    view.setModel(&model);
    view.setCurrentIndex(model.index(7, 2));
    QPersistentModelIndex kept(model.index(8, 1));
    // Row 1 exists both before and after the rebuild, while row 8 does not. Both indexes must
    // become invalid all the same, because the row 1 that comes back is a new row and not the old
    // one.
    QPersistentModelIndex survivor(model.index(1, 1));

    model.clear();
    model.setParamNb(3);

    // Clearing removes every row, so no index of the old table survives the rebuild.
    QVERIFY(!kept.isValid());
    QVERIFY(!survivor.isValid());
    // The view may pick another current cell while the rows go away, so either no current cell or
    // one within the three new rows is accepted.
    QVERIFY(!view.currentIndex().isValid() || view.currentIndex().row() < 3);
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("uniform"));
}

void TestParamManager::randomValue_data()
{
    // Both bounds are inclusive, so a row with low equal to high demands that exact value from
    // every draw.
    QTest::addColumn<paramStruct>("record");
    QTest::addColumn<float>("low");
    QTest::addColumn<float>("high");
    paramStruct p = withMode(Constant);
    p.val = 0.37f;
    QTest::newRow("constant is val exactly") << p << 0.37f << 0.37f;
    p.val = 1.5f; // the model keeps what it was given
    QTest::newRow("constant outside 0..1") << p << 1.5f << 1.5f;
    p = kNewRow;
    p.min = p.max = 0.42f;
    QTest::newRow("uniform min = max") << p << 0.42f << 0.42f;
    p.min = 0.2f;
    p.max = 0.3f;
    QTest::newRow("uniform between bounds") << p << 0.2f << 0.3f;
    // The record keeps the bounds 0.2 and 0.3 from the row above, so a draw inside them shows that
    // an unknown mode falls back to uniform.
    p.mode = 9;
    QTest::newRow("unknown mode draws uniform") << p << 0.2f << 0.3f;
    p = withMode(Normal);
    p.mid = 0.6f;
    p.dev = 0.0f;
    QTest::newRow("normal without deviation") << p << 0.6f << 0.6f;
    // Two deviations around 0.95 would span -0.05 to 1.95, so this row only passes if draws are
    // held within 0 to 1.
    p.mid = 0.95f;
    p.dev = 0.5f;
    QTest::newRow("normal clamped") << p << 0.0f << 1.0f;
    // Two deviations of 0.05 around 0.5 give 0.4 to 0.6. A plain normal distribution leaves about
    // 5 in 100 draws outside that span, so roughly 90 of the 2000 would fail if the tails were not
    // cut.
    p.mid = 0.5f;
    p.dev = 0.05f;
    QTest::newRow("normal within two deviations") << p << 0.4f << 0.6f;
}

void TestParamManager::randomValue()
{
    QFETCH(paramStruct, record);
    QFETCH(float, low);
    QFETCH(float, high);
    ParamManager model;
    const Checker checker(&model);
    fill(model, record);
    for (int i = 0; i < 2000; ++i) {
        // Rows count from 0 here, unlike the position passed to add in fill.
        const float v = model.getRandomValue(0);
        // Nine significant digits are enough to tell any two floats apart, so a failure just past
        // a bound can be read from the message.
        QVERIFY2(v >= low && v <= high, qPrintable(QString::number(double(v), 'g', 9)));
    }
}

void TestParamManager::randomValueDrawsAnew()
{
    ParamManager model;
    const Checker checker(&model);
    fill(model, kNewRow);
    QSet<float> seen;
    for (int i = 0; i < 100; ++i)
        seen.insert(model.getRandomValue(0));
    // A draw that kept returning one stored value would leave a single entry in the set. The limit
    // is 90 and not 100 because independent draws may repeat by chance.
    QVERIFY(seen.size() > 90);
}

KEL_TEST_MAIN(TestParamManager)
#include "tst_parammanager.moc"
