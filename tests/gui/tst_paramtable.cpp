// The table as a plug-in fills it and as each list entry keeps it: names, units and shown values
// asked of every plug-in at its import, and every edit kept with the entry it was made on.

#include "dialoghelper.h"
#include "fakes/fakeplugin.h"
#include "fxheader.h"
#include "kelxml.h"
#include "maindialog.h"
#include "parammanager.h"
#include "testhelpers.h"
#include "testmain.h"
#include "vst2abi.h"

#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTemporaryDir>

// Drives a MainDialog through its menus with fake plug-ins and reads the result from two models:
// the parameter table and the plug-in list whose entries each hold a table of their own. File
// dialogs are answered by a DialogHelper that has to exist before the menu action is triggered. An
// edit goes in through the table model, then is looked for in the current entry; loadVst switches
// the entry, which shows whether tables stay apart. The list's dataSaved flag is checked around
// the edits, so a test first brings the list to a saved state.
class TestParamTable : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this with pluginTexts by the _data suffix and runs that test once per row;
    // rename both together.
    void pluginTexts_data();
    void pluginTexts();
    void eachParameterAskedOnce();
    void entryKeepsItsTable();
    void entryWithoutTableGetsOneByAnEdit();
};

namespace {

// The position counts separators too, as QMenu lists them among its actions. A position past the
// end gives null, like an unknown menu title.
QAction* menuAction(MainDialog& window, const QString& menuText, int position)
{
    for (QAction* menu : window.menuBar()->actions())
        if (menu->text() == menuText)
            return menu->menu()->actions().value(position);
    return nullptr;
}

// Imports the variants in order, one dialog answer and one trigger for each. The last one imported
// is left as the current entry.
void import(MainDialog& window, const QStringList& variants)
{
    QList<DialogAnswer> answers;
    for (const QString& variant : variants)
        answers.append(DialogAnswer::file(fakePath(variant)));
    DialogHelper helper(answers);
    for (int i = 0; i < variants.size(); ++i)
        menuAction(window, "&Import", 0)->trigger();
    QCOMPARE(helper.records().size(), variants.size());
}

KelXml* plugInList(MainDialog& window)
{
    return qobject_cast<KelXml*>(window.findChild<QListView*>()->model());
}

ParamManager* table(MainDialog& window)
{
    return qobject_cast<ParamManager*>(window.findChild<QTableView*>()->model());
}

// Every field of every row, so that "restored exactly" means every bit of it.
QStringList rowsOf(const Recipe& recipe)
{
    // Nine significant digits tell any two different float values apart, so equal strings mean
    // equal numbers. Each arg call fills the lowest marker still left, so the order of the calls
    // must follow the order of the fields.
    QStringList rows;
    for (const paramStruct& p : recipe.params)
        rows << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10")
                    .arg(p.name)
                    .arg(p.mode)
                    .arg(double(p.min), 0, 'g', 9)
                    .arg(double(p.max), 0, 'g', 9)
                    .arg(double(p.mid), 0, 'g', 9)
                    .arg(double(p.dev), 0, 'g', 9)
                    .arg(double(p.val), 0, 'g', 9)
                    .arg(p.label, p.display)
                    .arg(double(p.now), 0, 'g', 9);
    return rows;
}

} // namespace

void TestParamTable::pluginTexts_data()
{
    // The row is the parameter's index in the fake plug-in. The shown text joins value and unit
    // with one space, so the 200-byte case expects 401 characters.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QVariant>("tip");
    const QString w200(200, 'W');
    QTest::newRow("value and unit") << 0 << "Gain"
                                    << "-6.0 dB" << QVariant("0.25");
    QTest::newRow("UTF-8 name and unit") << 1 << "Température"
                                         << "50 °C" << QVariant("0.5");
    QTest::newRow("Latin-1 unit") << 2 << "Delay"
                                  << "750 µs" << QVariant("0.75");
    QTest::newRow("200 bytes each") << 3 << w200 << w200 + " " + w200 << QVariant("1");
    // With no text from the plug-in the cell is empty, without a lone space, and the tooltip is an
    // invalid QVariant, not an empty string.
    QTest::newRow("nothing written") << 4 << ""
                                     << "" << QVariant();
}

void TestParamTable::pluginTexts()
{
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QFETCH(QVariant, tip);
    MainDialog window;
    import(window, {"texts"});
    ParamManager* model = table(window);
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(model->index(row, 0).data().toString(), name);
    const QModelIndex plugin = model->index(row, ParamManager::kPluginColumn);
    QCOMPARE(plugin.data().toString(), shown);
    QCOMPARE(plugin.data(Qt::ToolTipRole), tip);
    // The random settings of a new row, whatever the plug-in's value.
    QCOMPARE(model->index(row, 1).data().toString(), QStringLiteral("uniform"));
    // Columns 2 and 3 depend on the mode in column 1: a uniform row shows min and max there, while
    // a normal row shows mid in column 2.
    QCOMPARE(model->index(row, 2).data().toString(), QStringLiteral("min: 0"));
    QCOMPARE(model->index(row, 3).data().toString(), QStringLiteral("max: 1"));
    // The entry keeps what was read, and its path though the plug-in is regular.
    const FxHeaderStruct* entry = plugInList(window)->headers().at(0);
    QCOMPARE(rowsOf(entry->table), rowsOf(model->recipe()));
    QCOMPARE(entry->fx_path, fakePath("texts"));
    QCOMPARE(entry->nb_program, 1);
}

void TestParamTable::eachParameterAskedOnce()
{
    // The handle is opened before the import, and the calls recorded in its state are read
    // afterwards.
    const QByteArray path = QFile::encodeName(fakePath("texts"));
    FakeHandle fake(path.constData());
    QVERIFY(fake.isReady());
    MainDialog window;
    import(window, {"texts"});
    const FakeState& state = fake.state();
    for (int32_t opcode : {effGetParamLabel, effGetParamDisplay, effGetParamName}) {
        QList<int> indexes;
        for (int i = 0; i < state.dispatchCount; ++i) {
            const FakeDispatchRecord& call = state.dispatches[i];
            // The record mixes all opcodes in call order, so each pass picks out one of them.
            if (call.opcode != opcode)
                continue;
            indexes << call.index;
            QCOMPARE(call.value, intptr_t(0));
            QCOMPARE(call.opt, 0.0f);
            // The plug-in writes its text through this pointer.
            QVERIFY(!call.ptrNull);
        }
        // Comparing the whole list catches a skipped, repeated or reordered request: 0, 1, 1, 2,
        // 3, 4 would fail.
        QCOMPARE(indexes, (QList<int>{0, 1, 2, 3, 4}));
    }
}

void TestParamTable::entryKeepsItsTable()
{
    QTemporaryDir dir;
    MainDialog window;
    import(window, {"texts", "chunk"});
    KelXml* list = plugInList(window);
    ParamManager* model = table(window);
    {
        // Saving first sets the flag, so that the edits below can be seen to clear it.
        DialogHelper helper({DialogAnswer::file(dir.filePath("list.kel"))});
        menuAction(window, "&VST List", 2)->trigger();
    }
    QVERIFY(list->dataSaved());

    // Edits on the chunk plug-in's table, the current one.
    QVERIFY(model->setData(model->index(2, 1), int(Normal)));
    QVERIFY(model->setData(model->index(2, 2), 0.125));
    QVERIFY(model->setData(model->index(5, 1), int(Constant)));
    QVERIFY(model->setData(model->index(5, 2), 0.3333));
    QVERIFY(!list->dataSaved());
    // A copy as text, which later edits and switches of entry cannot change.
    const QStringList edited = rowsOf(model->recipe());
    // The entry already holds the edits while it is still current; no switch is needed to store
    // them.
    QCOMPARE(rowsOf(list->headers().at(1)->table), edited);
    QCOMPARE(model->index(2, 2).data().toString(), QStringLiteral("mid: 0.125"));

    list->loadVst(list->index(0));
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Température"));
    QCOMPARE(rowsOf(model->recipe()), rowsOf(list->headers().at(0)->table));
    // A different edit on the first entry: it must not reach the second one's table, and must
    // still be there after going away and back.
    QVERIFY(model->setData(model->index(0, 3), 0.5));

    list->loadVst(list->index(1));
    QCOMPARE(rowsOf(model->recipe()), edited);
    list->loadVst(list->index(0));
    QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("max: 0.5"));
}

// A list entry may have a parameter count but no table. The window then shows placeholder rows,
// and the entry gets a table only when one of them is edited.
void TestParamTable::entryWithoutTableGetsOneByAnEdit()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.kel");
    // The count of 3 with no parameters listed is what makes three placeholder rows.
    QVERIFY(writeBytes(path, "<kel_vst_list>\n <vst name=\"Old\" fx_id=\"OlDd\" fx_version=\"1\" "
                             "nb_param=\"3\" chunk=\"0\" fx_path=\"\"/>\n</kel_vst_list>\n"));
    MainDialog window;
    {
        DialogHelper helper({DialogAnswer::file(path)});
        menuAction(window, "&VST List", 1)->trigger();
    }
    KelXml* list = plugInList(window);
    QCOMPARE(list->rowCount(), 1);
    list->loadVst(list->index(0));
    ParamManager* model = table(window);
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("unknow"));
    // Looking at the entry neither gives it a table nor marks the list as changed.
    QVERIFY(!list->headers().at(0)->hasTable());
    QVERIFY(list->dataSaved());

    QVERIFY(model->setData(model->index(1, 2), 0.25));
    QVERIFY(list->headers().at(0)->hasTable());
    // One edited cell stores the whole table, so the two untouched rows are compared as well.
    QCOMPARE(rowsOf(list->headers().at(0)->table), rowsOf(model->recipe()));
    QVERIFY(!list->dataSaved());
}

// The class has Q_OBJECT in a .cpp file, so the moc output has to be included below for the test
// to link.
KEL_TEST_MAIN(TestParamTable)
#include "tst_paramtable.moc"
