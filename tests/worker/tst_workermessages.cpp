// The worker's message schema: what one side encodes the other decodes, and a message whose
// numbers are of the wrong type or out of range is refused with the reason, by the decoder and
// by a running worker, which goes on answering.

#include "workermessages.h"
#include "workerprotocol.h"

#include <QCborArray>
#include <QProcess>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace WorkerMessages;

namespace {

// A render request as the client encodes it, with one field replaced: the hostile sender.
QCborMap renderWith(const QString& field, const QCborValue& value)
{
    // The request is valid as built here, so a refusal can only come from the one field the caller
    // replaces.
    Request request;
    request.op = Op::Render;
    request.programs = {{0.5f, 0.25f}};
    request.hasOnly = true;
    request.only = {0};
    QCborMap map = request.encode();
    // Indexing a QCborMap by key overwrites the entry or adds it when absent, so a row's value
    // reaches the decoder whether or not encode() wrote that field.
    map[field] = value;
    return map;
}

} // namespace

class TestWorkerMessages : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void hostileNumbers_data();
    void hostileNumbers();
    void workerAnswersABadRequest();
};

// Each message is encoded and decoded in memory, without a worker or frames, and compared field by
// field with what went in.
void TestWorkerMessages::roundTrip()
{
    Request request;
    request.op = Op::Verify;
    request.many = true;
    // One file carries the values it was made from and the other an empty list, so both forms have
    // to pass through the same array.
    request.files = {{QByteArray("CcnK1"), {{0.5f}}}, {QByteArray("CcnK2"), {}}};
    request.parallel = 3;
    Request back;
    QString error;
    QVERIFY2(Request::decode(request.encode(), &back, &error), qPrintable(error));
    QCOMPARE(back.op, Op::Verify);
    QVERIFY(back.many);
    QCOMPARE(back.files.size(), 2);
    QCOMPARE(back.files[0].expected, (ValueLists{{0.5f}}));
    QCOMPARE(back.parallel, 3);

    Request readRequest;
    readRequest.op = Op::Read;
    readRequest.preset = QByteArray("CcnK3");
    // back still holds the decoded Verify request, so the check of op below also shows that
    // decoding replaces what an earlier message left there.
    QVERIFY2(Request::decode(readRequest.encode(), &back, &error), qPrintable(error));
    QCOMPARE(back.op, Op::Read);
    QCOMPARE(back.preset, readRequest.preset);
    // All these values are exact in binary floating point, so comparing them with plain equality
    // is sound even if they travel in another float width.
    ValuesReply values{{{0.25f, 1.0f}, {0.0f, 0.5f}}};
    ValuesReply valuesBack;
    QVERIFY2(ValuesReply::decode(values.encode(), &valuesBack, &error), qPrintable(error));
    QCOMPARE(valuesBack.programs, values.programs);

    ProgramReport program;
    program.index = 4;
    program.verdict = Verdict::Kind::TooLoud;
    program.flags = {QStringLiteral("clips")};
    program.signal = {0.25f, -0.5f};
    program.channels = 1;
    ProgramReport read;
    QVERIFY(ProgramReport::decode(program.encode(), &read, &error));
    QCOMPARE(read.verdict, Verdict::Kind::TooLoud);
    QCOMPARE(read.signal, program.signal);
    QCOMPARE(read.flags, program.flags);

    // A verdict that is not one of ours is no verdict.
    QCborMap strange = program.encode();
    strange[QStringLiteral("verdict")] = QStringLiteral("splendid");
    QVERIFY(!ProgramReport::decode(strange, &read, &error));
}

void TestWorkerMessages::hostileNumbers_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QCborValue>("value");
    QTest::addColumn<bool>("accepted");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("parallel 4") << "parallel" << QCborValue(4) << true;
    // CBOR keeps integers and doubles apart. A double is accepted where a count is due as long as
    // it is whole: 4.0 passes, 2.5 does not.
    QTest::newRow("parallel 4.0") << "parallel" << QCborValue(4.0) << true;
    QTest::newRow("parallel NaN") << "parallel" << QCborValue(nan) << false;
    QTest::newRow("parallel infinite") << "parallel" << QCborValue(inf) << false;
    // This is above the largest signed 64-bit integer, about 9.2e18, so converting it without a
    // range check first would be undefined behaviour.
    QTest::newRow("parallel 1.8e19") << "parallel" << QCborValue(1.8e19) << false;
    QTest::newRow("parallel 2.5") << "parallel" << QCborValue(2.5) << false;
    QTest::newRow("parallel negative") << "parallel" << QCborValue(-1) << false;
    QTest::newRow("parallel a text") << "parallel" << QCborValue(QStringLiteral("8")) << false;
    QTest::newRow("only NaN") << "only" << QCborValue(QCborArray{nan}) << false;
    QTest::newRow("only -1") << "only" << QCborValue(QCborArray{-1}) << false;
    // 1e300 is finite and has no fraction, so tests for NaN, infinity and wholeness all let it
    // through; only a range check stops it.
    QTest::newRow("only 1e300") << "only" << QCborValue(QCborArray{1e300}) << false;
    QTest::newRow("values NaN") << "programs" << QCborValue(QCborArray{QCborArray{nan}}) << false;
    QTest::newRow("values not a list") << "programs" << QCborValue(QCborArray{7}) << false;
    QTest::newRow("audio a number") << "audio" << QCborValue(1) << false;
    QTest::newRow("op unknown") << "op" << QCborValue(QStringLiteral("format")) << false;
    QTest::newRow("op a number") << "op" << QCborValue(3) << false;
}

// The map goes straight to the decoder. For refusals the test asks only that the reason contains a
// double quote, not for its exact wording.
void TestWorkerMessages::hostileNumbers()
{
    QFETCH(QString, field);
    QFETCH(QCborValue, value);
    QFETCH(bool, accepted);
    Request request;
    QString error;
    QCOMPARE(Request::decode(renderWith(field, value), &request, &error), accepted);
    if (!accepted)
        QVERIFY2(error.contains(QLatin1Char('"')), qPrintable(error));
}

// The worker is driven through a bare QProcess, so the test decides exactly which bytes it gets
// and sees the raw answer. Both exchanges use the same process, which is what shows that the
// refusal did not end it.
void TestWorkerMessages::workerAnswersABadRequest()
{
    QProcess worker;
    worker.start(QStringLiteral(KEL_WORKER_PATH), QStringList());
    QVERIFY(worker.waitForStarted());
    auto exchange = [&](const QCborMap& message) {
        worker.write(WorkerProtocol::encode(message));
        WorkerProtocol reader;
        QCborMap answer;
        // The loop ends on a whole frame, on a bad one, or after 10 s without output, and the
        // caller is not told which. The reader is new for each exchange and drops any surplus
        // bytes, so this relies on one answer per request.
        while (reader.take(answer) == WorkerProtocol::Status::NeedMore &&
               worker.waitForReadyRead(10000))
            reader.feed(worker.readAllStandardOutput());
        return answer;
    };
    const QCborMap refused =
        exchange(renderWith(QStringLiteral("parallel"), QCborValue(std::nan(""))));
    QVERIFY(!isOk(refused));
    QVERIFY2(errorOf(refused).startsWith(QStringLiteral("bad request: ")),
             qPrintable(errorOf(refused)));
    // It goes on answering.
    Request hello;
    hello.op = Op::Hello;
    hello.version = WorkerProtocol::kVersion;
    HelloReply reply;
    QString error;
    QVERIFY2(HelloReply::decode(exchange(hello.encode()), &reply, &error), qPrintable(error));
    QCOMPARE(reply.version, int(WorkerProtocol::kVersion));
    // Closing the channel gives the worker the end of its input. It must then leave by itself with
    // code 0, not be killed.
    worker.closeWriteChannel();
    QVERIFY(worker.waitForFinished(10000));
    QCOMPARE(worker.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestWorkerMessages)
#include "tst_workermessages.moc"
