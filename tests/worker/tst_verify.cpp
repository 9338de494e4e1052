// Read-back verification through the real kel-worker: chunks made by a fresh instance, loaded
// into another fresh instance as a host does, on the two chunk fakes and on amsynth.

#include "workerclient.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

QString fake(const char* variant)
{
    return QStringLiteral(KEL_FAKE_DIR "/fake_%1.so").arg(QString::fromLatin1(variant));
}

void be32(QByteArray& out, quint32 v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.append(char((v >> s) & 0xff));
}

// A chunk file in the preset layout, from the plug-in's identifier and its chunk.
QByteArray chunkFile(bool bank, const QByteArray& id, int count, const QByteArray& chunk)
{
    QByteArray file("CcnK");
    be32(file, quint32((bank ? 152 : 52) + chunk.size()));
    file += bank ? "FBCh" : "FPCh";
    be32(file, 1);
    file += id;
    be32(file, 1);
    be32(file, quint32(count)); // programs of a bank, parameters of a program
    file += QByteArray(bank ? 128 : 28, '\0');
    be32(file, quint32(chunk.size()));
    return file + chunk;
}

// Values below 0.9 keep the fake synths away from their crash and hang settings.
QList<QList<float>> randomPrograms(int programs, int params, double top = 1.0)
{
    QList<QList<float>> result;
    for (int p = 0; p < programs; ++p) {
        QList<float> values;
        for (int i = 0; i < params; ++i)
            values.append(float(top * QRandomGenerator::global()->generateDouble()));
        result.append(values);
    }
    return result;
}

const WorkerMessages::PluginInfo&
infoOf(const WorkerClient::Answer<WorkerMessages::PluginInfo>& opened)
{
    return opened.body;
}

} // namespace

class TestVerify : public QObject
{
    Q_OBJECT

private slots:
    void chunkFakes_data();
    void chunkFakes();
    void chunkWithoutItsValues();
    void regularProgram();
    void manyFilesAtOnce();
    void forgedAnswers();
    void lspRoundsItsSwitches();
    void amsynthBank();
};

void TestVerify::chunkFakes_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("bank");
    QTest::addColumn<bool>("verified");
    QTest::addColumn<QString>("reason");

    QTest::newRow("bank kept") << "chunk_bank" << true << true << QString();
    QTest::newRow("bank of the current program only")
        << "chunk_current" << true << false
        << "the plug-in keeps only its current program in a bank";
    QTest::newRow("program chunk") << "chunk_current" << false << true << QString();
    // A plug-in that never loads a chunk keeps none of a chunk file's values: nothing compared.
    QTest::newRow("chunk never loaded")
        << "chunk_ignored" << false << false
        << "no parameter could be compared: the plug-in keeps none of its values as written";
}

void TestVerify::chunkFakes()
{
    QFETCH(QString, variant);
    QFETCH(bool, bank);
    QFETCH(bool, verified);
    QFETCH(QString, reason);

    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    const auto opened = client.open(fake(variant.toLatin1().constData()));
    QVERIFY2(opened.ok, qPrintable(opened.error));
    const QList<QList<float>> programs = randomPrograms(bank ? 3 : 1, 8, 0.9);
    const auto made = client.makeChunk(programs, bank);
    QVERIFY2(made.ok, qPrintable(made.error));
    const QByteArray chunk = made.body;
    const QByteArray file = chunkFile(bank, infoOf(opened).id, bank ? 3 : 8, chunk);

    const auto reply = client.verify(file, programs);
    QVERIFY2(reply.ok, qPrintable(reply.error));
    QCOMPARE(reply.body.verified, verified);
    QCOMPARE(reply.body.reason, reason);
    const QList<WorkerMessages::ProgramCheck>& each = reply.body.programs;
    QCOMPARE(each.size(), qsizetype(programs.size()));
    for (const WorkerMessages::ProgramCheck& program : each) {
        if (verified)
            QVERIFY(program.restored);
        QCOMPARE(program.restored, program.maxError <= 1e-4 && reply.body.checked > 0);
    }
    if (!verified && bank) {
        // The current program (the last one set) comes back; the others do not.
        QVERIFY(each.at(2).restored || !each.at(0).restored);
    }
}

void TestVerify::chunkWithoutItsValues()
{
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    QVERIFY(client.open(fake("chunk_bank")).ok);
    const auto made = client.makeChunk(randomPrograms(1, 8, 0.9), false);
    QVERIFY(made.ok);
    const auto reply = client.verify(chunkFile(false, "FkCb", 8, made.body));
    QVERIFY(!reply.ok);
    QCOMPARE(reply.error, QStringLiteral("the values the chunk was made from are missing"));
}

void TestVerify::regularProgram()
{
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    QVERIFY(client.open(fake("synth")).ok);
    const QList<float> values = randomPrograms(1, 8, 0.9).first();
    QByteArray file("CcnK");
    be32(file, 48 + 32);
    file += "FxCk";
    be32(file, 1);
    file += "FkSy";
    be32(file, 1);
    be32(file, 8);
    file += QByteArray(28, '\0');
    for (float v : values) {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        be32(file, bits);
    }
    const auto reply = client.verify(file);
    QVERIFY2(reply.ok, qPrintable(reply.error));
    QVERIFY(reply.body.verified);
    QCOMPARE(reply.body.programs.at(0).maxError, 0.0);

    const auto probed = client.probe();
    QVERIFY(probed.ok);
    QCOMPARE(probed.body.roundTrip.size(), 8);
}

void TestVerify::manyFilesAtOnce()
{
    // Each file gets its own answer, in the order given, whatever its child did.
    auto program = [](QList<float> values) {
        QByteArray file("CcnK");
        be32(file, 48 + 32);
        file += "FxCk";
        be32(file, 1);
        file += "FkSy";
        be32(file, 1);
        be32(file, 8);
        file += QByteArray(28, '\0');
        for (float v : values) {
            quint32 bits;
            std::memcpy(&bits, &v, 4);
            be32(file, bits);
        }
        return file;
    };
    const QList<QList<float>> drawn = randomPrograms(3, 8, 0.9);
    QList<float> crashes = drawn[1];
    crashes[2] = 0.99f;
    QList<float> hangs = drawn[2];
    hangs[3] = 0.99f;
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    QVERIFY(client.open(fake("synth")).ok);
    const auto reply = client.verifyMany({{program(drawn[0]), {}},
                                          {program(crashes), {}},
                                          {QByteArray("CcnK"), {}},
                                          {program(hangs), {}},
                                          {program(drawn[1]), {}}});
    QVERIFY2(reply.ok, qPrintable(reply.error));
    const QList<WorkerMessages::FileCheck>& results = reply.body.results;
    QCOMPARE(results.size(), 5);
    QStringList seen;
    for (const WorkerMessages::FileCheck& answer : results)
        seen << (answer.ok ? (answer.reply.verified ? "verified" : "not") : answer.error);
    QCOMPARE(seen, (QStringList{"verified", "the plug-in crashed while the preset was loaded",
                                "the preset cannot be read",
                                "the plug-in hung while the preset was loaded", "verified"}));
}

void TestVerify::forgedAnswers()
{
    // The plug-in writes "verified" to every descriptor it holds and keeps no value of its last
    // parameter: the file must not verify, whether one file is read back or many at once.
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    QVERIFY(client.open(fake("synth_forger")).ok);
    const QList<QList<float>> drawn = randomPrograms(3, 8, 0.9);
    QList<QByteArray> files;
    for (const QList<float>& values : drawn) {
        QByteArray file("CcnK");
        be32(file, 48 + 32);
        file += "FxCk";
        be32(file, 1);
        file += "FkSf";
        be32(file, 1);
        be32(file, 8);
        file += QByteArray(28, '\0');
        for (float v : values) {
            quint32 bits;
            std::memcpy(&bits, &v, 4);
            be32(file, bits);
        }
        files.append(file);
    }
    // The forgery on its own channel spoils that job's result: an error, never "verified".
    const auto one = client.verify(files[0]);
    QVERIFY(!one.ok || !one.body.verified);
    const auto many = client.verifyMany({{files[0], {}}, {files[1], {}}, {files[2], {}}});
    QVERIFY2(many.ok, qPrintable(many.error));
    QCOMPARE(many.body.results.size(), 3);
    for (const WorkerMessages::FileCheck& file : many.body.results)
        QVERIFY(!file.ok || !file.reply.verified);
}

void TestVerify::lspRoundsItsSwitches()
{
    // LSP plug-ins hand back any value set, but round switches and choices when they load their
    // own chunk: a file of theirs verifies against what they make of the drawn values, and the
    // file sounds as the values it was made from do once the plug-in has rounded them.
    const QString path = QStringLiteral("/usr/lib/vst/lsp-plugins/mb-dyna-processor-lr.so");
    if (!QFile::exists(path))
        QSKIP("lsp-plugins-vst is not installed");
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    const auto opened = client.open(path);
    QVERIFY2(opened.ok, qPrintable(opened.error));
    QVERIFY(opened.body.chunk);
    const auto probed = client.probe();
    QVERIFY2(probed.ok, qPrintable(probed.error));
    const int rounded = int(probed.body.reshaped.count(true));
    QVERIFY2(rounded > 0, "the plug-in rounds none of its parameters in its chunk");
    const QList<QList<float>> programs = randomPrograms(1, opened.body.parameters);
    const auto made = client.makeChunk(programs, false);
    QVERIFY2(made.ok, qPrintable(made.error));
    const QByteArray file = chunkFile(false, opened.body.id, opened.body.parameters, made.body);
    const auto reply = client.verify(file, programs);
    QVERIFY2(reply.ok, qPrintable(reply.error));
    QVERIFY2(reply.body.verified, qPrintable(reply.body.reason));
    QVERIFY(reply.body.checked > 0);
    QCOMPARE(reply.body.checked + reply.body.unchecked, opened.body.parameters);

    // A value changed in the file is caught, and named.
    QList<QList<float>> other = programs;
    const int moved = int(probed.body.reshaped.indexOf(false));
    QVERIFY(moved >= 0);
    other[0][moved] = other[0][moved] > 0.5f ? 0.1f : 0.9f;
    const auto wrong = client.verify(file, other);
    QVERIFY2(wrong.ok, qPrintable(wrong.error));
    QVERIFY(!wrong.body.verified);
    QVERIFY2(wrong.body.reason.contains(QStringLiteral("(%1)").arg(moved)),
             qPrintable(wrong.body.reason));
}

void TestVerify::amsynthBank()
{
    const QString path = QStringLiteral("/usr/lib/vst/amsynth_vst.so");
    if (!QFile::exists(path))
        QSKIP("amsynth is not installed");
    WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
    const auto opened = client.open(path);
    QVERIFY2(opened.ok, qPrintable(opened.error));
    const WorkerMessages::PluginInfo& info = infoOf(opened);
    QVERIFY(info.chunk);
    const int params = info.parameters;
    const QList<QList<float>> programs = randomPrograms(4, params);

    const auto bank = client.makeChunk(programs, true);
    QVERIFY2(bank.ok, qPrintable(bank.error));
    const QByteArray bankFile = chunkFile(true, info.id, 4, bank.body);
    const auto bankReply = client.verify(bankFile, programs);
    QVERIFY2(bankReply.ok, qPrintable(bankReply.error));
    QVERIFY(!bankReply.body.verified);
    QCOMPARE(bankReply.body.reason,
             QStringLiteral("the plug-in keeps only its current program in a bank"));
}

QTEST_GUILESS_MAIN(TestVerify)
#include "tst_verify.moc"
