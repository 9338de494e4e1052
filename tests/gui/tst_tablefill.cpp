#include "maindialog.h"
#include "parammanager.h"
#include "testmain.h"

#include <QFile>
#include <QHeaderView>
#include <QListView>
#include <QTableView>
#include <QTemporaryDir>

// The fill fits the table from a few measured rows instead of every row; what it shows must be what
// fitting every row to its contents shows.
class TestTableFill : public QObject
{
    Q_OBJECT
private slots:
    void fitsLikeEveryRowMeasured_data();
    void fitsLikeEveryRowMeasured();
    void defaultWindowCutsNothing_data();
    void defaultWindowCutsNothing();
};

void TestTableFill::fitsLikeEveryRowMeasured_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("chunk");
    QTest::newRow("8 names from a chunk plug-in") << 8 << true;
    QTest::newRow("1,500 names, the widest far down") << 1500 << true;
    QTest::newRow("30 rows named unknow") << 30 << false;
}

void TestTableFill::fitsLikeEveryRowMeasured()
{
    QFETCH(int, count);
    QFETCH(bool, chunk);
    qputenv("FAKE_PARAM_COUNT", QByteArray::number(count));
    qputenv("FAKE_CHUNK", chunk ? "1" : "0");
    MainDialog window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QMetaObject::invokeMethod(&window, "LoadParamFromVst",
                              Q_ARG(QString, QStringLiteral(KEL_FAKE_DIR "/fake_sized.so")));
    auto* view = window.findChild<QTableView*>();
    QVERIFY(view);
    QCOMPARE(view->model()->rowCount(), count);

    QList<int> widths;
    for (int column = 0; column < 4; ++column)
        widths << view->columnWidth(column);
    const int height = view->rowHeight(count - 1);
    QCOMPARE(view->rowHeight(0), height);

    // Every row measured: the widest name wherever it is, and each row's own height.
    QAbstractItemView* items = view;
    int widestName = 0;
    for (int row = 0; row < count; ++row)
        widestName =
            qMax(widestName, items->sizeHintForIndex(view->model()->index(row, 0)).width());
    QCOMPARE(widths[0], qMax(widestName + 1, view->horizontalHeader()->sectionSizeHint(0)));

    view->resizeRowsToContents();
    for (int row = 0; row < count; ++row)
        QCOMPARE(view->rowHeight(row), height);
    view->resizeColumnsToContents();
    QCOMPARE(view->columnWidth(1), widths[1]);
    if (count <= 1000) // Qt's own fit samples the first thousand rows only
        QCOMPARE(view->columnWidth(0), widths[0]);
    // The value columns leave room for what an edit shows, so editing cuts no text.
    for (int column = 2; column < 4; ++column)
        QVERIFY(widths[column] >= view->columnWidth(column));
    QAbstractItemModel* model = view->model();
    model->setData(model->index(0, 1), Normal);
    model->setData(model->index(0, 2), 0.55);
    model->setData(model->index(0, 3), 0.88);
    for (int column = 2; column < 4; ++column)
        QVERIFY2(items->sizeHintForIndex(model->index(0, column)).width() + 1 <= widths[column],
                 qPrintable(model->index(0, column).data().toString()));
}

// At the window's first size every cell of a real plug-in's table shows whole, with no scrolling
// sideways: amsynth's 41 parameters have long names and long shown values.
void TestTableFill::defaultWindowCutsNothing_data()
{
    QTest::addColumn<int>("listed"); // entries with long names in the list before the import
    QTest::newRow("alone") << 0;
    // A long list of long names must not widen the dock over the table.
    QTest::newRow("long list") << 200;
}

void TestTableFill::defaultWindowCutsNothing()
{
    QFETCH(int, listed);
    const QString amsynth = QStringLiteral("/usr/lib/vst/amsynth_vst.so");
    if (!QFile::exists(amsynth))
        QSKIP("amsynth is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray list = "<kel_vst_list>\n";
    for (int i = 0; i < listed; ++i)
        list += QStringLiteral("<vst name=\"LSP Multiband Dynamics Processor x8 Left/Right %1\" "
                               "fx_id=\"L%2\" fx_version=\"1\" nb_param=\"4\" chunk=\"0\" "
                               "fx_path=\"\"/>\n")
                    .arg(i)
                    .arg(i, 3, 10, QLatin1Char('0'))
                    .toUtf8();
    list += "</kel_vst_list>\n";
    QFile file(dir.filePath("long.kel"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(list) == list.size());
    file.close();
    MainDialog window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(700, 500));
    if (listed > 0) {
        QVERIFY(window.openListFile(file.fileName()));
        // The last entry made current: its long name is in the summary too.
        auto* entries = window.findChild<QListView*>();
        QMetaObject::invokeMethod(entries->model(), "loadVst",
                                  Q_ARG(QModelIndex, entries->model()->index(listed - 1, 0)));
        QCoreApplication::processEvents();
    }
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, amsynth));
    auto* view = window.findChild<QTableView*>();
    QAbstractItemModel* model = view->model();
    QCOMPARE(model->rowCount(), 41);
    QCoreApplication::processEvents();

    QAbstractItemView* items = view;
    int total = 0;
    for (int column = 0; column < model->columnCount(); ++column) {
        total += view->columnWidth(column);
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex cell = model->index(row, column);
            QVERIFY2(items->sizeHintForIndex(cell).width() <= view->columnWidth(column),
                     qPrintable(QStringLiteral("row %1, column %2: %3 in %4 pixels")
                                    .arg(row)
                                    .arg(column)
                                    .arg(cell.data().toString())
                                    .arg(view->columnWidth(column))));
        }
    }
    QVERIFY2(total <= view->viewport()->width(),
             qPrintable(QStringLiteral("%1 pixels of columns in %2")
                            .arg(total)
                            .arg(view->viewport()->width())));
}

KEL_TEST_MAIN(TestTableFill)
#include "tst_tablefill.moc"
