// A plug-in that crashes in the window's process takes the window with it, never the unsaved list:
// the window is run in a child process that imports a plug-in crashing in its entry point, and the
// next window offers the list back.

#include "dialoghelper.h"
#include "fxheader.h"
#include "kellistfile.h"
#include "kelxml.h"
#include "listrecovery.h"
#include "maindialog.h"
#include "testhelpers.h"

#include <QApplication>
#include <QListView>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <sys/resource.h>

namespace {

KelXml* listOf(MainDialog& window)
{
    return qobject_cast<KelXml*>(window.findChild<QListView*>()->model());
}

void import(MainDialog& window, const QString& path)
{
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, path));
}

// The child: a window with an unsaved list of one plug-in, then the crashing import.
int crashingWindow()
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    MainDialog window;
    window.show();
    import(window, fakePath("regular"));
    import(window, fakePath("crash"));
    return 0; // not reached: the import crashes, and a window that survived it fails the test
}

// Runs the child with the same data folder; true when it died in the import. A sanitizer's own
// handler turns the crash into an exit with a failure code: that counts too.
bool runCrashingWindow()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--crashing-window")});
    if (!child.waitForFinished(60000))
        return false;
    return child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0;
}

} // namespace

class TestRecovery : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void crashLeavesTheListToRestore();
    void declinedCopyIsRemoved();
    void normalEndsLeaveNoCopy();
};

void TestRecovery::init()
{
    ListRecovery::remove();
    for (QString copy = ListRecovery::leftover(); !copy.isEmpty(); copy = ListRecovery::leftover())
        QFile::remove(copy);
}

void TestRecovery::crashLeavesTheListToRestore()
{
    QVERIFY(runCrashingWindow());
    QVERIFY(!ListRecovery::leftover().isEmpty());

    MainDialog window;
    const QString title = window.windowTitle();
    DialogHelper helper({DialogAnswer::button(QMessageBox::Yes)});
    QVERIFY(window.offerRecovery());
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().size(), 1);
    QCOMPARE(helper.records().first().kind, QStringLiteral("question"));
    QCOMPARE(helper.records().first().text,
             QStringLiteral("Restore the plug-in list that was not saved?"));
    const QList<FxHeaderStruct*>& headers = listOf(window)->headers();
    QCOMPARE(headers.size(), 1);
    QCOMPARE(headers.first()->fx_path, fakePath("regular"));
    QCOMPARE(headers.first()->table.params.size(), 8);
    // Restored, not saved: closing still asks, and the title names no file; the copy is this
    // window's own now.
    QVERIFY(!listOf(window)->dataSaved());
    QCOMPARE(window.windowTitle(), title);
    QVERIFY(ListRecovery::leftover().isEmpty());
    QVERIFY(ListRecovery::exists());
}

void TestRecovery::declinedCopyIsRemoved()
{
    QVERIFY(runCrashingWindow());
    MainDialog window;
    DialogHelper helper({DialogAnswer::button(QMessageBox::No)});
    QVERIFY(!window.offerRecovery());
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(listOf(window)->rowCount(), 0);
    QVERIFY(ListRecovery::leftover().isEmpty());
    // Nothing left to offer: no question at all.
    DialogHelper none;
    QVERIFY(!window.offerRecovery());
    KEL_VERIFY_DIALOGS(none);
    QCOMPARE(none.records().size(), 0);
}

// A copy is made only while plug-in code runs with an unsaved list, and goes with a save or a
// normal close.
void TestRecovery::normalEndsLeaveNoCopy()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        MainDialog window;
        window.show();
        import(window, fakePath("regular"));
        QVERIFY(!ListRecovery::exists()); // the list was empty when the plug-in loaded
        import(window, fakePath("chunk"));
        QVERIFY(ListRecovery::exists());
        DialogHelper helper({DialogAnswer::file(dir.filePath("list.kel"))});
        QMetaObject::invokeMethod(&window, "SaveVstList");
        KEL_VERIFY_DIALOGS(helper);
        QVERIFY(!ListRecovery::exists());
    }
    MainDialog window;
    window.show();
    import(window, fakePath("regular"));
    import(window, fakePath("chunk"));
    QVERIFY(ListRecovery::exists());
    {
        // The copy of a window that still runs is not another window's to offer.
        MainDialog other;
        DialogHelper none;
        QVERIFY(!other.offerRecovery());
        KEL_VERIFY_DIALOGS(none);
        QCOMPARE(none.records().size(), 0);
    }
    DialogHelper helper({DialogAnswer::button(QMessageBox::Discard)});
    QVERIFY(window.close());
    KEL_VERIFY_DIALOGS(helper);
    QVERIFY(!ListRecovery::exists());
}

int main(int argc, char** argv)
{
    // Parent and child share a data folder of their own, never the user's.
    std::unique_ptr<QTemporaryDir> data;
    if (!qEnvironmentVariableIsSet("KEL_TEST_DATA_HOME")) {
        data = std::make_unique<QTemporaryDir>();
        qputenv("KEL_TEST_DATA_HOME", "1");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data->path()));
    }
    Q_INIT_RESOURCE(kel);
    QApplication app(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    if (argc == 2 && std::strcmp(argv[1], "--crashing-window") == 0)
        return crashingWindow();
    TestRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recovery.moc"
