// Every VST 2 plug-in library installed on this machine, imported through the window and written
// out as a program and a bank that the reader takes back.

#include "dialoghelper.h"
#include "fxheader.h"
#include "kelvsthost.h"
#include "kelxml.h"
#include "maindialog.h"
#include "presetfile.h"
#include "testmain.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QListView>
#include <QTableView>

class TestRealPlugins : public QObject
{
    Q_OBJECT
private slots:
    void importAndWrite_data();
    void importAndWrite();
};

namespace {

const QString kPluginRoot = QStringLiteral("/usr/lib/vst");

// The file sizes of the preset layout: a program's 56 bytes of fields and name, 4 bytes a value;
// a bank's 156 bytes of header before its programs.
qint64 programSize(int count)
{
    return 56 + 4 * qint64(count);
}

qint64 bankSize(int programs, int count)
{
    return 156 + programs * programSize(count);
}

QString idText(int id)
{
    char text[5];
    import_long_char(id, text);
    return QString::fromLatin1(text);
}

} // namespace

void TestRealPlugins::importAndWrite_data()
{
    QTest::addColumn<QString>("path");

    QStringList libraries;
    // Some packages put each plug-in in a folder of its own.
    QDirIterator it(kPluginRoot, {QStringLiteral("*.so")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        libraries.append(it.next());
    if (libraries.isEmpty())
        QSKIP("No plug-in library under /usr/lib/vst: install dpf-plugins-vst and zam-plugins "
              "(tools/deps.sh) to run this test");
    libraries.sort();
    const QDir root(kPluginRoot);
    for (const QString& library : std::as_const(libraries))
        QTest::newRow(qPrintable(root.relativeFilePath(library))) << library;
}

void TestRealPlugins::importAndWrite()
{
    QFETCH(QString, path);

    // What the instance itself reports, from a host of the test's own.
    int id = 0;
    int version = 0;
    int count = 0;
    bool chunk = false;
    {
        KelVstHost probe;
        const int answer = probe.Load(path);
        if (answer == KelVstHost::LoadNoEntryPoint) {
            probe.Close();
            QSKIP("not a VST 2 plug-in: no entry point");
        }
        QCOMPARE(answer, int(KelVstHost::LoadOk));
        id = probe.getFxId();
        version = probe.getFxVersion();
        count = probe.getNumberParams();
        chunk = probe.useChunk();
        probe.Close();
    }
    QVERIFY2(isParamCountAcceptable(count), qPrintable(QString::number(count)));

    MainDialog window;
    auto* list = qobject_cast<KelXml*>(window.findChild<QListView*>()->model());
    QVERIFY(list);
    {
        // A sound plug-in imports without a single message.
        DialogHelper helper;
        QVERIFY(QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, path)));
        KEL_VERIFY_DIALOGS(helper);
        QCOMPARE(helper.records().size(), 0);
    }

    QCOMPARE(list->headers().size(), 1);
    const FxHeaderStruct* header = list->headers().at(0);
    QVERIFY(!header->name.isEmpty());
    QVERIFY2(header->name.size() <= kEffectNameLength, qPrintable(header->name));
    QCOMPARE(header->fx_id.size(), 4);
    QCOMPARE(header->fx_id, idText(id));
    QCOMPARE(header->fx_version, version);
    QCOMPARE(header->nb_param, count);
    QCOMPARE(header->chunk, chunk);
    QCOMPARE(header->fx_path, chunk ? path : QString());
    QCOMPARE(window.findChild<QTableView*>()->model()->rowCount(), count);

    if (count == 0)
        return;

    QBuffer program;
    QVERIFY(program.open(QIODevice::WriteOnly));
    QCOMPARE(window.WriteProgram(&program, 0), PresetWriteResult::Ok);
    QCOMPARE(program.data().size(), programSize(count));
    const PresetInfo read = parsePreset(program.data());
    QCOMPARE(read.status, PresetInfo::Status::Ok);
    QCOMPARE(read.fxId, header->fx_id);
    QCOMPARE(read.fxVersion, version);
    QCOMPARE(read.numParams, count);

    QBuffer bank;
    QVERIFY(bank.open(QIODevice::WriteOnly));
    QCOMPARE(window.WriteBank(&bank, 10), PresetWriteResult::Ok);
    QCOMPARE(bank.data().size(), bankSize(10, count));
    const PresetInfo first = parsePreset(bank.data());
    QCOMPARE(first.status, PresetInfo::Status::Ok);
    QCOMPARE(first.fxId, header->fx_id);
    QCOMPARE(first.fxVersion, version);
    QCOMPARE(first.numParams, count);
}

KEL_TEST_MAIN(TestRealPlugins)
#include "tst_realplugins.moc"
