// Rendering through the real kel-worker: every verdict on the fake synth, crashes and hangs kept
// in their children, a plug-in with threads of its own, plug-ins without network, and real
// synths from Debian's packages.

#include "workerclient.h"

#include <QtTest>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

QString fake(const char* variant)
{
    return QStringLiteral(KEL_FAKE_DIR "/fake_%1.so").arg(QString::fromLatin1(variant));
}

// The fake synth's parameters: level, NaN, crash, hang, fixed sound, pitch, DC, unused.
QList<float> synth(float level, float pitch = 0.5f)
{
    return {level, 0.0f, 0.0f, 0.0f, 0.0f, pitch, 0.0f, 0.0f};
}

QList<float> with(QList<float> values, int index, float value)
{
    values[index] = value;
    return values;
}

// The processes a process has started and not yet reaped (children of each of its threads).
QList<int> childrenOf(int pid)
{
    QList<int> found;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& word : file.readAll().split(' ')) {
            if (!word.trimmed().isEmpty())
                found.append(word.trimmed().toInt());
        }
    }
    return found;
}

} // namespace

class TestRender : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
    void offsetDoesNotHoldTheTail();
    void duplicates();
    void duplicatesAcrossRequests_data();
    void duplicatesAcrossRequests();
    void crashAndHangStayInTheirChildren();
    void workerDeathCostsOneProgram();
    void slotDeathCostsItsProgram();
    void threadedPlugin();
    void noNetwork();
    void presetFileRender();
    void realSynths_data();
    void realSynths();
};

void TestRender::verdicts_data()
{
    QTest::addColumn<QList<float>>("values");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QStringList>("flags");

    QTest::newRow("ok at -20 dBFS") << synth(0.5f) << "ok" << QStringList();
    QTest::newRow("silent below p0 0.1") << synth(0.05f) << "silent" << QStringList{"quiet"};
    QTest::newRow("quiet at -45 dBFS") << synth(0.25f) << "ok" << QStringList{"quiet"};
    QTest::newRow("clips at +5 dBFS") << synth(0.75f) << "ok" << QStringList{"clips"};
    QTest::newRow("too loud at +25 dBFS") << synth(0.95f) << "too-loud" << QStringList{"clips"};
    QTest::newRow("broken: NaN") << with(synth(0.5f), 1, 0.95f) << "broken" << QStringList();
    QTest::newRow("crashed") << with(synth(0.5f), 2, 0.99f) << "crashed" << QStringList();
    QTest::newRow("hung") << with(synth(0.5f), 3, 0.99f) << "hung" << QStringList();
    QTest::newRow("dc offset") << with(synth(0.5f), 6, 0.95f) << "ok" << QStringList{"dc"};
}

void TestRender::verdicts()
{
    QFETCH(QList<float>, values);
    QFETCH(QString, verdict);
    QFETCH(QStringList, flags);

    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    const auto opened = client.open(fake("synth"));
    QVERIFY2(opened.ok, qPrintable(opened.error));
    const WorkerClient::Render render = client.renderValues({values});
    QVERIFY2(render.ok, qPrintable(render.error));
    QCOMPARE(render.programs.size(), 1);
    QCOMPARE(Verdict::name(render.programs[0].verdict), verdict);
    QCOMPARE(render.programs[0].flags, flags);
}

// A plug-in that leaves a constant offset after its note has faded is done as soon as one without
// it: the offset is flagged, not heard as a tail that never ends.
void TestRender::offsetDoesNotHoldTheTail()
{
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    QVERIFY(client.open(fake("synth")).ok);
    const WorkerClient::Render render =
        client.renderValues({synth(0.5f), with(synth(0.5f), 6, 0.95f)});
    QVERIFY2(render.ok, qPrintable(render.error));
    QCOMPARE(render.programs.size(), 2);
    QCOMPARE(render.programs[1].flags, QStringList{"dc"});
    // Within one hold of the plain render; the offset used to run to the longest tail, 4 s on.
    QVERIFY2(render.programs[1].frames <
                 render.programs[0].frames + qint64(Verdict::kTailHoldSeconds * 48000),
             qPrintable(QStringLiteral("%1 frames against %2")
                            .arg(render.programs[1].frames)
                            .arg(render.programs[0].frames)));
}

void TestRender::duplicates()
{
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    QVERIFY(client.open(fake("synth")).ok);
    // p4 above 0.5 gives the same sound whatever the rest; the first of them stays ok.
    const QList<float> fixedA = with(synth(0.3f, 0.1f), 4, 0.9f);
    const QList<float> fixedB = with(synth(0.7f, 0.8f), 4, 0.6f);
    const WorkerClient::Render render =
        client.renderValues({synth(0.5f, 0.2f), fixedA, synth(0.5f, 0.3f), fixedB, fixedA}, true);
    QVERIFY2(render.ok, qPrintable(render.error));
    QStringList verdicts;
    for (const WorkerClient::Program& program : render.programs)
        verdicts << Verdict::name(program.verdict);
    QCOMPARE(verdicts, (QStringList{"ok", "ok", "ok", "duplicate", "duplicate"}));
    // Nearly the same pitch is another sound.
    QVERIFY(!render.programs[0].signal.isEmpty());
    QCOMPARE(render.programs[0].channels, 2);
}

void TestRender::duplicatesAcrossRequests_data()
{
    QTest::addColumn<QString>("variant");
    QTest::newRow("forked children") << "synth";
    QTest::newRow("fresh instances") << "synth_threaded";
}

void TestRender::duplicatesAcrossRequests()
{
    // Every program of the run is compared with every earlier one kept, however the run was
    // split into requests and whichever instance rendered it; a rejected one is never kept.
    QFETCH(QString, variant);
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    QVERIFY(client.open(fake(variant.toLatin1().constData())).ok);
    client.startRun();
    const QList<float> same = synth(0.5f, 0.2f);
    const QList<float> silent = synth(0.0f);
    QStringList verdicts;
    for (const QList<QList<float>>& batch :
         {QList<QList<float>>{same, silent}, {silent, same}, {synth(0.5f, 0.7f)}, {same}}) {
        const WorkerClient::Render render = client.renderValues(batch, true);
        QVERIFY2(render.ok, qPrintable(render.error));
        for (const WorkerClient::Program& program : render.programs)
            verdicts << Verdict::name(program.verdict);
    }
    QCOMPARE(verdicts, (QStringList{"ok", "silent", "silent", "duplicate", "ok", "duplicate"}));
    // The same renders are bit for bit the same sound: the judgement is not the print's alone.
    client.startRun();
    const WorkerClient::Render again = client.renderValues({same}, true);
    QCOMPARE(again.programs.value(0).verdict, Verdict::Kind::Ok);
    const WorkerClient::Render repeat = client.renderValues({same}, true);
    QCOMPARE(repeat.programs.value(0).verdict, Verdict::Kind::Duplicate);
    QCOMPARE(again.programs.value(0).signal, repeat.programs.value(0).signal);
}

void TestRender::crashAndHangStayInTheirChildren()
{
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    QVERIFY(client.open(fake("synth")).ok);
    const QList<float> ok = synth(0.5f);
    const WorkerClient::Render render = client.renderValues(
        {ok, with(ok, 2, 0.99f), with(synth(0.5f, 0.9f), 3, 0.99f), synth(0.5f, 0.1f)});
    QVERIFY2(render.ok, qPrintable(render.error));
    QCOMPARE(render.restarts, 0);
    QStringList verdicts;
    for (const WorkerClient::Program& program : render.programs)
        verdicts << Verdict::name(program.verdict);
    QCOMPARE(verdicts, (QStringList{"ok", "crashed", "hung", "ok"}));
    // The same worker goes on.
    // The same program again is a repeat within the run, and heard anew in a new run.
    QCOMPARE(client.renderValues({ok}).programs.value(0).verdict, Verdict::Kind::Duplicate);
    client.startRun();
    QCOMPARE(client.renderValues({ok}).programs.value(0).verdict, Verdict::Kind::Ok);
}

void TestRender::workerDeathCostsOneProgram()
{
    // Rendered in the worker itself, the crash takes the worker down: that program is reported
    // crashed, a new worker opens the plug-in again and the batch goes on.
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    client.setIsolated(false);
    QVERIFY(client.open(fake("synth")).ok);
    const WorkerClient::Render render =
        client.renderValues({synth(0.5f, 0.1f), with(synth(0.5f), 2, 0.99f), synth(0.5f, 0.9f)});
    QVERIFY2(render.ok, qPrintable(render.error));
    QStringList verdicts;
    for (const WorkerClient::Program& program : render.programs)
        verdicts << Verdict::name(program.verdict);
    QCOMPARE(verdicts, (QStringList{"ok", "crashed", "ok"}));
    QCOMPARE(render.restarts, 1);
}

void TestRender::slotDeathCostsItsProgram()
{
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    QVERIFY(client.open(fake("synth")).ok);
    const QList<int> workers = childrenOf(getpid());
    QCOMPARE(workers.size(), 1);
    // Both slots hold a hanging program when they are stopped from outside: each program is
    // reported crashed, new slots render the rest.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int slot : childrenOf(workers[0]))
            kill(slot, SIGKILL);
    });
    const QList<float> hangs = with(synth(0.5f), 3, 0.99f);
    const WorkerClient::Render render = client.renderValues(
        {hangs, with(hangs, 5, 0.9f), synth(0.5f), synth(0.5f, 0.9f)}, false, 2);
    stopper.join();
    QVERIFY2(render.ok, qPrintable(render.error));
    QCOMPARE(render.restarts, 0);
    QStringList verdicts;
    for (const WorkerClient::Program& program : render.programs)
        verdicts << Verdict::name(program.verdict);
    QCOMPARE(verdicts, (QStringList{"crashed", "crashed", "ok", "ok"}));
    // Every slot and child is reaped once the run is over.
    QCOMPARE(childrenOf(workers[0]), QList<int>());
    QVERIFY(client.renderValues({synth(0.5f), synth(0.5f, 0.2f), synth(0.5f, 0.3f)}, false, 8).ok);
    QCOMPARE(childrenOf(workers[0]), QList<int>());
}

void TestRender::threadedPlugin()
{
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    const auto opened = client.open(fake("synth_threaded"));
    QVERIFY2(opened.ok, qPrintable(opened.error));
    QVERIFY(opened.body.threaded);
    QCOMPARE(client.open(fake("synth")).body.threaded, false);
    QVERIFY(client.open(fake("synth_threaded")).ok);
    const WorkerClient::Render render =
        client.renderValues({synth(0.5f), synth(0.05f), with(synth(0.5f), 2, 0.99f)});
    QVERIFY2(render.ok, qPrintable(render.error));
    QStringList verdicts;
    for (const WorkerClient::Program& program : render.programs)
        verdicts << Verdict::name(program.verdict);
    QCOMPARE(verdicts, (QStringList{"ok", "silent", "crashed"}));
}

void TestRender::noNetwork()
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    QCOMPARE(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    qputenv("FAKE_CONNECT_PORT", QByteArray::number(ntohs(address.sin_port)));

    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    const auto opened = client.open(fake("synth_network"));
    qunsetenv("FAKE_CONNECT_PORT");
    QVERIFY2(opened.ok, qPrintable(opened.error));
    if (!client.isIsolated())
        QSKIP("this kernel gives no network namespace");
    QVERIFY(client.renderValues({synth(0.5f)}).ok);
    const int accepted = accept(listener, nullptr, nullptr);
    QCOMPARE(accepted, -1);
    close(listener);
    QVERIFY(client.errorOutput().contains(QStringLiteral("no connection")));
}

void TestRender::presetFileRender()
{
    // A bank of two programs for the fake synth, in the preset layout: the second is silent.
    auto be32 = [](QByteArray& out, quint32 v) {
        for (int s = 24; s >= 0; s -= 8)
            out.append(char((v >> s) & 0xff));
    };
    auto program = [&](const QList<float>& values) {
        QByteArray p("CcnK");
        be32(p, 48 + 4 * values.size());
        p += "FxCk";
        be32(p, 1);
        p += "FkSy";
        be32(p, 1);
        be32(p, quint32(values.size()));
        p += QByteArray(28, '\0');
        for (float v : values) {
            quint32 bits;
            std::memcpy(&bits, &v, 4);
            be32(p, bits);
        }
        return p;
    };
    const QByteArray first = program(synth(0.5f));
    const QByteArray second = program(synth(0.0f));
    QByteArray bank("CcnK");
    be32(bank, quint32(148 + first.size() + second.size()));
    bank += "FxBk";
    be32(bank, 1);
    bank += "FkSy";
    be32(bank, 1);
    be32(bank, 2);
    bank += QByteArray(128, '\0');
    bank += first + second;

    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    QVERIFY(client.open(fake("synth")).ok);
    const WorkerClient::Render render = client.renderPreset(bank);
    QVERIFY2(render.ok, qPrintable(render.error));
    QCOMPARE(render.programs.size(), 2);
    QCOMPARE(render.programs[0].verdict, Verdict::Kind::Ok);
    QCOMPARE(render.programs[1].verdict, Verdict::Kind::Silent);

    QVERIFY(client.open(fake("chunk_bank")).ok);
    const WorkerClient::Render wrongPlugin = client.renderPreset(bank);
    QVERIFY(!wrongPlugin.ok);
    QVERIFY2(wrongPlugin.error.contains(QStringLiteral("FkSy")), qPrintable(wrongPlugin.error));
}

void TestRender::realSynths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("Kars") << QStringLiteral("/usr/lib/vst/Kars-vst.so");
    QTest::newRow("Nekobi") << QStringLiteral("/usr/lib/vst/Nekobi-vst.so");
}

void TestRender::realSynths()
{
    QFETCH(QString, path);
    if (!QFile::exists(path))
        QSKIP("the plug-in is not installed");
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    const auto opened = client.open(path);
    QVERIFY2(opened.ok, qPrintable(opened.error));
    const WorkerMessages::PluginInfo& info = opened.body;
    QVERIFY(info.synth);
    const int count = info.parameters;
    QList<float> values;
    for (const WorkerMessages::ParamInfo& param : info.params)
        values.append(float(param.value));
    QCOMPARE(values.size(), count);
    // The plug-in's own defaults make a sound.
    const WorkerClient::Render render = client.renderValues({values}, true);
    QVERIFY2(render.ok, qPrintable(render.error));
    QVERIFY2(render.programs[0].peakDbfs > -60.0,
             qPrintable(QString::number(render.programs[0].peakDbfs)));
    QCOMPARE(render.programs[0].verdict, Verdict::Kind::Ok);
}

QTEST_GUILESS_MAIN(TestRender)
#include "tst_render.moc"
