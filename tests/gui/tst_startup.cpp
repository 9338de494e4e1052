/*
 * Checks what the program does with its command line, from the parsed options to the running
 * process. The parsing tests compare the action, list file, text and exit code that
 * parseStartOptions returns. The list tests open a file in a window of this process, where the
 * entries and the error box can be examined. The last tests start the built program: once without
 * a display, for answers that print and leave, and once offscreen, to see that it stays running
 * with a list file.
 */
#include "dialoghelper.h"
#include "kelconfig.h"
#include "kelxml.h"
#include "maindialog.h"
#include "startoptions.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QListView>
#include <QProcess>
#include <QTemporaryDir>

// Lets QTest carry the enum as a column of test data; addColumn and QFETCH go through the
// meta-type system.
Q_DECLARE_METATYPE(StartOptions::Action)

namespace {

// The first line of the help text, and the last line of each usage error. The tests compare
// against it both as a prefix and as an ending.
const QString kUsage = QStringLiteral("Usage: olvanteramiskorpelun [options] [file.kel]\n");
// The literals are joined at compile time, so the expected version is the one this test was built
// with.
const QString kVersionLine = QStringLiteral("olvanteramiskorpelun " KEL_VERSION "\n");

// Two entries that differ in every attribute, one with a plug-in path and one without. Their order
// matters: openListFile expects Alpha in row 0 and Beta in row 1.
const QByteArray kTwoEntries = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kel_vst_list>\n"
                               "<vst name=\"Alpha\" fx_id=\"ABCD\" fx_version=\"1\" nb_param=\"3\" "
                               "chunk=\"false\" fx_path=\"\"/>\n"
                               "<vst name=\"Beta\" fx_id=\"WXYZ\" fx_version=\"2\" nb_param=\"5\" "
                               "chunk=\"true\" fx_path=\"/x/beta.so\"/>\n</kel_vst_list>\n";

QAbstractItemModel* listOf(MainDialog& window)
{
    return window.findChild<QListView*>()->model();
}

// The program's environment without any display, so that only what needs none can succeed.
QProcessEnvironment noDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The test run may itself have set another platform, such as offscreen, under which a window
    // would open without a display. Forcing xcb makes such a start fail.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void openListFile();
    void openUnreadableListFile();
    void programPrintsAndLeaves_data();
    void programPrintsAndLeaves();
    void programStartsWithListFile();
};

void TestStartup::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<StartOptions::Action>("action");
    QTest::addColumn<QString>("listFile");
    QTest::addColumn<QString>("textStart");

    using A = StartOptions::Action;
    QTest::newRow("none") << QStringList{} << A::Run << QString() << QString();
    QTest::newRow("a list") << QStringList{"my list.kel"} << A::Run << "my list.kel" << QString();
    // After "--" the parser takes the rest as plain arguments, so a leading dash no longer makes
    // an option of the name.
    QTest::newRow("a list named like an option")
        << QStringList{"--", "-style.kel"} << A::Run << "-style.kel" << QString();
    QTest::newRow("--help") << QStringList{"--help"} << A::Help << QString() << kUsage;
    // Help wins over the list: the file name is dropped and listFile stays empty.
    QTest::newRow("-h with a list") << QStringList{"-h", "a.kel"} << A::Help << QString() << kUsage;
    QTest::newRow("--version") << QStringList{"--version"} << A::Version << QString()
                               << kVersionLine;
    QTest::newRow("-v") << QStringList{"-v"} << A::Version << QString() << kVersionLine;
    QTest::newRow("unknown option") << QStringList{"--bogus"} << A::Usage << QString()
                                    << "olvanteramiskorpelun: Unknown option 'bogus'.\n" + kUsage;
    // Qt's own options are not ours to take: the environment variables do the same.
    QTest::newRow("a Qt option") << QStringList{"-platform", "offscreen"} << A::Usage << QString()
                                 << "olvanteramiskorpelun: Unknown option";
    QTest::newRow("two lists") << QStringList{"a.kel", "b.kel"} << A::Usage << QString()
                               << "olvanteramiskorpelun: only one list file can be opened.\n" +
                                      kUsage;
    // An empty argument is an error, unlike no argument at all, which starts the program with no
    // list.
    QTest::newRow("empty name") << QStringList{""} << A::Usage << QString()
                                << "olvanteramiskorpelun: the list file name is empty.\n" + kUsage;
}

void TestStartup::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(StartOptions::Action, action);
    QFETCH(QString, listFile);
    QFETCH(QString, textStart);

    // The first element stands for the program's own path, as in QCoreApplication::arguments();
    // the row's arguments follow it.
    const StartOptions options =
        parseStartOptions(QStringList{"/usr/bin/olvanteramiskorpelun"} + arguments);
    QCOMPARE(options.action, action);
    QCOMPARE(options.listFile, listFile);
    // Only the beginning is compared, since the help text goes on after its first line. An empty
    // textStart matches whatever the text is, so the rows that run the program leave it unchecked.
    QVERIFY2(options.text.startsWith(textStart), qPrintable(options.text));
    QCOMPARE(options.exitCode(), action == StartOptions::Action::Usage ? 1 : 0);
    if (action == StartOptions::Action::Help)
        QVERIFY(options.text.contains("--version") && options.text.contains("file.kel"));
    // The prefix check above would let extra text follow the version, so here the whole text must
    // match.
    if (action == StartOptions::Action::Version)
        QCOMPARE(options.text, textStart);
    // One line end closes the message and one closes kUsage, so a count of two means exactly one
    // line of explanation before the usage line.
    if (action == StartOptions::Action::Usage)
        QVERIFY2(options.text.endsWith(kUsage) && options.text.count('\n') == 2,
                 qPrintable(options.text));
}

void TestStartup::openListFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("start list.kel");
    QVERIFY(writeBytes(path, kTwoEntries));
    MainDialog window;
    window.show();
    // No answers are given because no dialog is expected; the count of records below confirms that
    // none appeared.
    DialogHelper dialogs;
    window.openListFile(path);
    KEL_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.records().size(), 0);
    QAbstractItemModel* list = listOf(window);
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(list->index(0, 0).data().toString(), QStringLiteral("Alpha"));
    QCOMPARE(list->index(1, 0).data().toString(), QStringLiteral("Beta"));
    // As after VST List → Open: no entry current, nothing to generate.
    QVERIFY(!generateButton(window)->isEnabled());
    QCOMPARE(summaryLabel(window)->text(), summaryText("", "", 0, 0, false));
}

void TestStartup::openUnreadableListFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing.kel");
    MainDialog window;
    window.show();
    DialogHelper dialogs({DialogAnswer::button(QMessageBox::Ok)});
    window.openListFile(path);
    KEL_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.records().size(), 1);
    verifyBox(dialogs.records().first(), "critical", "Opening Vst List",
              "Could not opening the file: " + path);
    // A failed open leaves the list empty and the window in use; it does not end the program.
    QCOMPARE(listOf(window)->rowCount(), 0);
    QVERIFY(window.isVisible());
}

// An empty out or err means that nothing may appear on that stream.
void TestStartup::programPrintsAndLeaves_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("--version") << QStringList{"--version"} << 0 << kVersionLine << QString();
    QTest::newRow("--help") << QStringList{"--help"} << 0 << kUsage << QString();
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << QString()
                                    << "olvanteramiskorpelun: Unknown option 'bogus'.\n" + kUsage;
    QTest::newRow("two lists") << QStringList{"a.kel", "b.kel"} << 1 << QString()
                               << "olvanteramiskorpelun: only one list file can be opened.\n" +
                                      kUsage;
}

// Runs the real program without a display: these answers must never need one.
void TestStartup::programPrintsAndLeaves()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess program;
    program.setProcessEnvironment(noDisplay());
    program.start(QStringLiteral(KEL_APP), arguments);
    // A program that went on into its event loop would not end by itself, and the wait would run
    // out after ten seconds.
    QVERIFY(program.waitForFinished(10000));
    // Qt aborts when it cannot load a platform plugin, so an attempt to open a window would end as
    // a crash here, not as an ordinary exit code.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    // Standard output needs only the expected beginning, because help prints more than its first
    // line. Standard error is compared whole.
    QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), err);
}

// The argument is taken and the window keeps running; what it opens is checked in process above.
void TestStartup::programStartsWithListFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("start.kel");
    QVERIFY(writeBytes(path, kTwoEntries));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen lets the window open on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KEL_APP), {path});
    QVERIFY(program.waitForStarted());
    // Here the timeout is the success: waitForFinished returns false while the program is still
    // running after 1.5 seconds. If it left early, its error output becomes the failure message.
    QVERIFY2(!program.waitForFinished(1500), program.readAllStandardError().constData());
    program.kill();
    // kill() only sends the request; the wait lets the process end before the temporary directory
    // is removed.
    program.waitForFinished();
}

KEL_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
