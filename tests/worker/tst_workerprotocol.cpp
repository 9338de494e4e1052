// The worker's frames, and the client against workers that misbehave: every failure is an error
// for the request at hand, never a hang, and the next request starts a worker anew.

#include "workerclient.h"
#include "workerprotocol.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

namespace {

// Builds the 12 bytes before a payload: four of magic, the version in two, two zero bytes, and the
// length in four, high byte first. A length of 64 ends in 00 00 00 40 hex. The magic must have at
// least four characters, because exactly four are read.
QByteArray header(const char* magic, quint16 version, quint32 length)
{
    QByteArray bytes(magic, 4);
    bytes.append(char(version >> 8)).append(char(version & 0xff)).append(2, '\0');
    for (int s = 24; s >= 0; s -= 8)
        bytes.append(char((length >> s) & 0xff));
    return bytes;
}

// Serves as a small payload for the framing tests only. It has no version field and is not sent to
// a worker.
QCborMap hello()
{
    QCborMap map;
    map[QStringLiteral("op")] = QStringLiteral("hello");
    return map;
}

} // namespace

class TestWorkerProtocol : public QObject
{
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
    void framesArriveInPieces();
    void brokenWorker_data();
    void brokenWorker();
    void missingWorker();
    void refusals();
    void absurdCounts();
    void orphanStops();

private:
    // Shared by all tests of the object and removed with it. It holds the worker scripts and the
    // fifo, and gives paths at which nothing exists.
    QTemporaryDir dir;
};

void TestWorkerProtocol::frames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");

    const QByteArray payload = QCborValue(hello()).toCbor();
    const int frame = int(WorkerProtocol::Status::Frame);
    const int more = int(WorkerProtocol::Status::NeedMore);
    const int bad = int(WorkerProtocol::Status::Bad);
    QTest::newRow("whole frame") << header("KELW", 1, quint32(payload.size())) + payload << frame;
    QTest::newRow("empty") << QByteArray() << more;
    // The explicit size keeps the zero byte; without it the string would end after KELW.
    QTest::newRow("half a header") << QByteArray("KELW\0", 5) << more;
    QTest::newRow("short payload")
        << header("KELW", 1, quint32(payload.size())) + payload.left(3) << more;
    QTest::newRow("noise") << QByteArray("hello\n") << bad;
    // The first byte already differs from the magic, so the reader must refuse it at once. Waiting
    // for a full header would leave a client hanging on a worker that prints a little text and
    // falls silent.
    QTest::newRow("noise, one byte") << QByteArray("x") << bad;
    QTest::newRow("other version") << header("KELW", 2, quint32(payload.size())) + payload << bad;
    // Only the header is given, so the refusal has to come from the length itself. Answering that
    // more is needed would mean waiting for 4 GiB.
    QTest::newRow("huge length") << header("KELW", 1, 0xffffffffu) << bad;
    // 0xff is CBOR's break code and cannot start an item. In the next row 0x01 is valid CBOR, the
    // integer 1, but a message has to be a map.
    QTest::newRow("not CBOR") << header("KELW", 1, 2) + QByteArray("\xff\xff", 2) << bad;
    QTest::newRow("not a map") << header("KELW", 1, 1) + QByteArray("\x01", 1) << bad;
}

void TestWorkerProtocol::frames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    WorkerProtocol reader;
    reader.feed(bytes);
    QCborMap message;
    QCOMPARE(int(reader.take(message)), status);
    if (status == int(WorkerProtocol::Status::Frame))
        QCOMPARE(message, hello());
    if (status == int(WorkerProtocol::Status::Bad))
        QVERIFY(!reader.error().isEmpty());
}

// The first piece of 777 bytes holds the whole small frame and the start of the big one, whose
// 100000 bytes of signal then spread over more than a hundred further pieces. This covers both
// several frames in one feed and one frame over many feeds.
void TestWorkerProtocol::framesArriveInPieces()
{
    QCborMap big;
    big[QStringLiteral("signal")] = QByteArray(100000, 'x');
    const QByteArray bytes = WorkerProtocol::encode(hello()) + WorkerProtocol::encode(big);
    WorkerProtocol reader;
    QList<QCborMap> seen;
    for (qsizetype at = 0; at < bytes.size(); at += 777) {
        reader.feed(bytes.mid(at, 777));
        QCborMap message;
        WorkerProtocol::Status status;
        // One feed can complete more than one frame, so take() is repeated until it has none left.
        // Stopping after the first would leave finished frames waiting for later input.
        while ((status = reader.take(message)) == WorkerProtocol::Status::Frame)
            seen.append(message);
        QCOMPARE(status, WorkerProtocol::Status::NeedMore);
    }
    QCOMPARE(seen, (QList<QCborMap>{hello(), big}));
    QCOMPARE(reader.pending(), 0);
}

void TestWorkerProtocol::brokenWorker_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("error");

    QTest::newRow("exits at once") << QByteArray("exit 0") << "stopped without answering";
    // The script stays alive after printing, so the error must come from the bytes themselves and
    // not from the process ending.
    QTest::newRow("bad frame") << QByteArray("printf 'Segmentation fault\\n'; sleep 30")
                               << "answered wrongly";
    // The octal escapes spell a valid header: version 1, two zero bytes and length 64 (octal 100).
    // Only the two bytes "ab" of those 64 follow before the script ends.
    QTest::newRow("short frame") << QByteArray(
                                        "printf 'KELW\\000\\001\\000\\000\\000\\000\\000\\100ab'")
                                 << "stopped in the middle of an answer";
    QTest::newRow("silence") << QByteArray("sleep 30") << "did not answer within 1 s";
}

void TestWorkerProtocol::brokenWorker()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, error);
    const QString path = dir.filePath(QStringLiteral("worker-%1.sh").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + script + "\n");
    // The script has to be closed before it is started: this flushes it, and Linux refuses to
    // execute a file that is still open for writing.
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));

    // Found through the environment, as programs find it.
    qputenv("KEL_WORKER", path.toLocal8Bit());
    WorkerClient client;
    // The variable is gone before the first request, so the client has to pick up the path while
    // it is constructed.
    qunsetenv("KEL_WORKER");
    client.setTimeout(1000);
    QElapsedTimer clock;
    clock.start();
    const auto reply = client.open(QStringLiteral("/nowhere.so"));
    QVERIFY(!reply.ok);
    QVERIFY2(reply.error.contains(error), qPrintable(reply.error));
    // The limit lies below the 30 s that two of the scripts sleep, so a client that waited for the
    // script to end would fail here.
    QVERIFY(clock.elapsed() < 15000);
    // A render is an error too, not a hang.
    const WorkerClient::Render render = client.renderValues({{0.5f}});
    QVERIFY(!render.ok);
    QVERIFY(!render.error.isEmpty());
}

void TestWorkerProtocol::missingWorker()
{
    WorkerClient client(dir.filePath(QStringLiteral("no-such-worker")));
    const WorkerClient::Reply reply = client.start();
    QVERIFY(!reply.ok);
    QVERIFY2(reply.error.startsWith(QStringLiteral("The render worker")), qPrintable(reply.error));
}

void TestWorkerProtocol::refusals()
{
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    QVERIFY(client.start().ok);
    const auto notOpen = client.probe();
    QVERIFY(!notOpen.ok);
    QCOMPARE(notOpen.error, QStringLiteral("no plug-in is open"));
    const auto missing = client.open(dir.filePath(QStringLiteral("none.so")));
    QVERIFY(!missing.ok);
    QVERIFY2(missing.error.startsWith(QStringLiteral("the library cannot be loaded")),
             qPrintable(missing.error));
    QVERIFY(client.open(QStringLiteral(KEL_FAKE_DIR "/fake_synth.so")).ok);
    // The junk starts with the right four letters, so the refusal has to come from what follows
    // them.
    const WorkerClient::Render bad = client.renderPreset(QByteArray("CcnK junk"));
    QVERIFY(!bad.ok);
    QCOMPARE(bad.error, QStringLiteral("the preset cannot be read"));
}

void TestWorkerProtocol::absurdCounts()
{
    // A plug-in that declares two billion parameters is refused at once, with the reason.
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    QElapsedTimer clock;
    clock.start();
    const auto huge = client.open(QStringLiteral(KEL_FAKE_DIR "/fake_hugecount.so"));
    QVERIFY(!huge.ok);
    QCOMPARE(huge.error, QStringLiteral("the plug-in declares 2000000000 parameters; at most "
                                        "65536 can be worked with"));
    QVERIFY(clock.elapsed() < 10000);

    // A chunk bank of 165 bytes that claims 16.7 million programs renders none of them.
    const auto opened = client.open(QStringLiteral(KEL_FAKE_DIR "/fake_chunk_bank.so"));
    QVERIFY2(opened.ok, qPrintable(opened.error));
    QByteArray bank("CcnK");
    auto be32 = [&](quint32 v) {
        for (int s = 24; s >= 0; s -= 8)
            bank.append(char((v >> s) & 0xff));
    };
    // The size field leaves out the first 8 bytes, the magic and the field itself: 160 bytes of
    // header and 5 of chunk make 165, less 8 is 157.
    be32(152 + 5);
    bank += "FBCh";
    be32(1);
    bank += opened.body.id;
    be32(1);
    be32(0xffffff);
    bank += QByteArray(128, '\0');
    be32(5);
    bank += "junk!";
    const WorkerClient::Render render = client.renderPreset(bank);
    QVERIFY(!render.ok);
    // The reader refuses the count against the bytes before the worker compares it with the
    // plug-in's.
    QCOMPARE(render.error, QStringLiteral("the preset cannot be read: a bank chunk of 5 bytes "
                                          "that claims 16777215 programs"));
}

void TestWorkerProtocol::orphanStops()
{
    // The worker's parent is killed while its input stays open (held by another process): the
    // worker goes at once, not at the end of its input.
    const QString fifo = dir.filePath(QStringLiteral("requests"));
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QProcess shell;
    // In the script $0 is the worker's path and $1 the fifo. Opening a fifo blocks until its other
    // end is opened too, so both commands run in the background. The sleep holds the write end,
    // which keeps the worker from seeing the end of its input once the shell is gone.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("sleep 60 > \"$1\" & echo $!; \"$0\" < \"$1\" & echo $!; wait"),
                 QStringLiteral(KEL_WORKER_PATH), fifo});
    // Gives the next process id the shell prints, first the sleep's, then the worker's. If no line
    // comes within 10 s of silence the conversion yields 0, which the check below rejects.
    auto line = [&] {
        while (!shell.canReadLine() && shell.waitForReadyRead(10000)) {
        }
        return shell.readLine().trimmed().toInt();
    };
    const int holder = line();
    const int worker = line();
    QVERIFY(holder > 0 && worker > 0);
    // A dead process nobody has reaped yet still has its entry in /proc, with state Z after the
    // bracketed name, so it is counted as gone.
    auto alive = [](int pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
    };
    QTest::qWait(300);
    QVERIFY(alive(worker));
    // This kills the shell alone. The sleep lives on with the fifo open, so the worker can only
    // end by noticing that its parent is gone; the 5 s allowed are far less than the sleep's 60.
    shell.kill();
    shell.waitForFinished();
    QTRY_VERIFY_WITH_TIMEOUT(!alive(worker), 5000);
    kill(holder, SIGKILL);
}

QTEST_GUILESS_MAIN(TestWorkerProtocol)
#include "tst_workerprotocol.moc"
