// Preview files and the playback level, and the preset reader that feeds the worker.

#include "presetcontent.h"
#include "wavwriter.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <cmath>

namespace {

// Offsets are in bytes and unchecked: at + 4 must not pass the end of the array.
quint32 le32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

quint16 le16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

// Copies the bits into the float, since converting the integer would change its value.
float leFloat(const QByteArray& b, int at)
{
    const quint32 bits = le32(b, at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Appends the highest byte first, so 148 becomes 00 00 00 94. The counter must be signed: the loop
// ends when it reaches -8.
void be32(QByteArray& out, quint32 v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.append(char((v >> s) & 0xff));
}

// Builds a program by hand: 56 header bytes, then the values, so two values give 64 bytes. The id
// has to be four bytes long, and the version is fixed at 7, which presetContent expects back.
QByteArray regularProgram(const QByteArray& id, const QList<float>& values, const char* name)
{
    QByteArray p("CcnK");
    be32(p, quint32(48 + 4 * values.size()));
    p += "FxCk";
    be32(p, 1);
    p += id;
    be32(p, 7);
    be32(p, quint32(values.size()));
    QByteArray field(name);
    // Pads the name with zeros, and would also cut one longer than 28 bytes.
    field.resize(28, '\0');
    p += field;
    for (float v : values) {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        be32(p, bits);
    }
    return p;
}

} // namespace

class TestWavWriter : public QObject
{
    Q_OBJECT

private slots:
    void wavBytes_data();
    void wavBytes();
    void writtenFile();
    void normalization_data();
    void normalization();
    void presetContent_data();
    void presetContent();
};

void TestWavWriter::wavBytes_data()
{
    QTest::addColumn<int>("channels");
    QTest::newRow("mono") << 1;
    QTest::newRow("stereo") << 2;
}

void TestWavWriter::wavBytes()
{
    QFETCH(int, channels);
    // Planar: channel 0 is 0.25, -0.5, 1; channel 1 is 2, 3, 4.
    QList<float> planar{0.25f, -0.5f, 1.0f};
    if (channels == 2)
        planar << 2.0f << 3.0f << 4.0f;
    const QByteArray wav = WavWriter::bytes(planar, channels, 48000);

    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    // The RIFF size excludes the tag and the size field itself.
    QCOMPARE(le32(wav, 4), quint32(wav.size() - 8));
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    // The usual 16 bytes of the format block plus the two of cbSize. This puts the fact chunk at
    // 38 and the first sample at 58.
    QCOMPARE(le32(wav, 16), 18u);
    QCOMPARE(le16(wav, 20), quint16(3)); // IEEE float
    QCOMPARE(le16(wav, 22), quint16(channels));
    QCOMPARE(le32(wav, 24), 48000u);
    // Bytes per second: 192000 for mono and 384000 for stereo.
    QCOMPARE(le32(wav, 28), quint32(48000 * 4 * channels));
    QCOMPARE(le16(wav, 32), quint16(4 * channels));
    QCOMPARE(le16(wav, 34), quint16(32));
    QCOMPARE(le16(wav, 36), quint16(0)); // cbSize
    QCOMPARE(wav.mid(38, 4), QByteArray("fact"));
    QCOMPARE(le32(wav, 42), 4u);
    // Frames, not samples: stereo has six samples here but still three frames.
    QCOMPARE(le32(wav, 46), 3u); // frames
    QCOMPARE(wav.mid(50, 4), QByteArray("data"));
    QCOMPARE(le32(wav, 54), quint32(3 * 4 * channels));
    QCOMPARE(wav.size(), 58 + 3 * 4 * channels);
    // Interleaved frame by frame.
    QCOMPARE(leFloat(wav, 58), 0.25f);
    // Stereo comes out as 0.25, 2, -0.5, 3, 1, 4, four bytes apart from 58 on, so the last is at
    // 78. In mono the third sample is at 66.
    if (channels == 2) {
        QCOMPARE(leFloat(wav, 62), 2.0f);
        QCOMPARE(leFloat(wav, 66), -0.5f);
        QCOMPARE(leFloat(wav, 78), 4.0f);
    } else {
        QCOMPARE(leFloat(wav, 66), 1.0f);
    }
}

void TestWavWriter::writtenFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NAME-001.wav"));
    const QList<float> planar{0.1f, 0.2f, 0.3f, 0.4f};
    QString error;
    QVERIFY(WavWriter::write(path, planar, 2, 48000, &error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), WavWriter::bytes(planar, 2, 48000));
    // The folder doesn't exist and write doesn't create it, so the call must fail and leave a
    // message.
    QVERIFY(
        !WavWriter::write(dir.filePath(QStringLiteral("missing/x.wav")), planar, 2, 48000, &error));
    QVERIFY(!error.isEmpty());
}

void TestWavWriter::normalization_data()
{
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<QList<float>>("expected");
    // The playback peak, -1 dBFS, is about 0.891 of full scale.
    const float top = float(std::pow(10.0, -1.0 / 20.0));
    // 20 · log10(80000) is about 98. One gain is applied to the whole list, so the second sample
    // keeps half the size of the first and its sign.
    QTest::newRow("+98 dBFS comes down")
        << QList<float>{80000.0f, -40000.0f} << QList<float>{top, -top / 2};
    QTest::newRow("quiet goes up")
        << QList<float>{0.0f, 0.001f, -0.0005f} << QList<float>{0.0f, top, -top / 2};
    // With a peak of zero there is no gain to compute, and the samples must stay zero.
    QTest::newRow("silence stays") << QList<float>{0.0f, 0.0f} << QList<float>{0.0f, 0.0f};
    // Samples that aren't finite become zero and don't count towards the peak, so 0.5 is still
    // raised to the top.
    QTest::newRow("NaN is silenced")
        << QList<float>{NAN, 0.5f, INFINITY} << QList<float>{0.0f, top, 0.0f};
}

void TestWavWriter::normalization()
{
    QFETCH(QList<float>, samples);
    QFETCH(QList<float>, expected);
    const QList<float> out = WavWriter::normalizedForPlayback(samples);
    QCOMPARE(out.size(), expected.size());
    // The tolerance allows for rounding in the gain. A NaN left in the output fails as well,
    // because comparing it gives false.
    for (qsizetype i = 0; i < out.size(); ++i)
        QVERIFY2(std::abs(out[i] - expected[i]) < 1e-6f, qPrintable(QString::number(out[i])));
}

void TestWavWriter::presetContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("programs");

    const QByteArray one = regularProgram("AbCd", {0.25f, 0.5f}, "first");
    const QByteArray two = regularProgram("AbCd", {1.0f, 0.0f}, "second");
    QByteArray bank("CcnK");
    be32(bank, quint32(148 + 2 * one.size()));
    bank += "FxBk";
    be32(bank, 1);
    bank += "AbCd";
    be32(bank, 7);
    be32(bank, 2);
    bank += QByteArray(128, '\0');
    // Copied before the programs are added, so both banks share one header. The size field still
    // says 276 although the chunk bank ends at 163 bytes, and its row expects Ok: the parser
    // doesn't insist on that field.
    QByteArray chunkBank = bank;
    bank += one + two;
    be32(chunkBank, 3);
    chunkBank += "xyz";
    chunkBank.replace(8, 4, "FBCh");

    // Keeps the 56-byte header and puts a chunk size and two bytes where the values were.
    QByteArray chunkProgram = one.left(56);
    chunkProgram.replace(8, 4, "FPCh");
    be32(chunkProgram, 2);
    chunkProgram += "ab";

    const int ok = int(PresetContent::Status::Ok);
    const int invalid = int(PresetContent::Status::Invalid);
    QTest::newRow("program") << one << ok << 1;
    QTest::newRow("bank") << bank << ok << 2;
    QTest::newRow("program chunk") << chunkProgram << ok << 1;
    QTest::newRow("bank chunk") << chunkBank << ok << 2;
    QTest::newRow("not a preset") << QByteArray("RIFF....") << int(PresetContent::Status::NotPreset)
                                  << 0;
    QTest::newRow("program cut in its values") << one.left(one.size() - 1) << invalid << 0;
    QTest::newRow("bank cut in its last program") << bank.left(bank.size() - 4) << invalid << 0;
    // The second program has one value and 60 bytes where the first has 64; the programs of a bank
    // must agree in size.
    QTest::newRow("bank with a program of another size")
        << bank.left(156 + one.size()) + regularProgram("AbCd", {1.0f}, "odd") << invalid << 0;
    // The chunk announces two bytes and only one is left.
    QTest::newRow("chunk past the end")
        << chunkProgram.left(chunkProgram.size() - 1) << invalid << 0;
    QTest::newRow("unknown kind") << QByteArray("CcnK\0\0\0\0FxZz", 12) << invalid << 0;
    QByteArray negative = chunkBank;
    negative.replace(24, 4, QByteArray("\xff\xff\xff\xff", 4));
    QTest::newRow("negative count") << negative << invalid << 0;
    // A 165-byte bank chunk that claims 16.7 million programs: never believed, never rendered.
    QByteArray absurd = chunkBank;
    // As a signed number this is 16777215, still positive, so a check for negative counts lets it
    // through.
    absurd.replace(24, 4, QByteArray("\x00\xff\xff\xff", 4));
    absurd += QByteArray(2, 'z');
    // The chunk size has to follow the two added bytes. If it stayed 3, the message checked in
    // presetContent would not speak of 5 bytes.
    absurd.replace(156, 4, QByteArray("\0\0\0\5", 4));
    QCOMPARE(absurd.size(), 165);
    QTest::newRow("bank chunk claiming more programs than bytes") << absurd << invalid << 0;
    QByteArray asManyAsBytes = chunkBank;
    // The limit case: three programs in a chunk of three bytes are still accepted.
    asManyAsBytes.replace(24, 4, QByteArray("\0\0\0\3", 4));
    QTest::newRow("bank chunk, a byte a program") << asManyAsBytes << ok << 3;
}

void TestWavWriter::presetContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(int, programs);
    const PresetContent content = PresetContent::parse(bytes);
    QCOMPARE(int(content.status), status);
    // Only the row with this word in its tag has its message compared, so renaming that row would
    // silently drop the check.
    if (QByteArray(QTest::currentDataTag()).contains("claiming"))
        QCOMPARE(content.problem,
                 QStringLiteral("a bank chunk of 5 bytes that claims 16777215 programs"));
    // For a refused file only the status counts; the 0 in its programs column is not compared.
    if (status != int(PresetContent::Status::Ok))
        return;
    QCOMPARE(content.numPrograms, programs);
    QCOMPARE(content.fxId, QByteArray("AbCd"));
    QCOMPARE(content.fxVersion, 7);
    // Regular files are read into programs, while chunk files keep their bytes undecoded in chunk.
    // The second program is checked for a bank, since reaching it depends on stepping over the
    // first correctly.
    if (content.kind == PresetContent::Kind::Bank) {
        QCOMPARE(content.programs[1].name, QByteArray("second"));
        QCOMPARE(content.programs[1].values, (QList<float>{1.0f, 0.0f}));
    } else if (content.kind == PresetContent::Kind::Program) {
        QCOMPARE(content.programs[0].values, (QList<float>{0.25f, 0.5f}));
    } else {
        QCOMPARE(content.chunk, content.kind == PresetContent::Kind::BankChunk ? QByteArray("xyz")
                                                                               : QByteArray("ab"));
    }
}

QTEST_GUILESS_MAIN(TestWavWriter)
#include "tst_wavwriter.moc"
