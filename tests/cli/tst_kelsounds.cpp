// kel generate's judgement of sounds, run as a user runs it: near-duplicates, diverse sets and
// the data set's feature list, with the fake synth through the real render worker.

#include "fixtures.h"
#include "kelconfig.h"
#include "kelprocess.h"
#include "soundfeatures.h"
#include "soundspace.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QJsonObject jsonOf(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// A list of the fake synth whose level (p0) and pitch (p5) are drawn between the bounds given;
// every other row constant at 0, so that nothing crashes, hangs or breaks.
QString synthList(const QString& dir, double levelMin, double levelMax, double pitchMax)
{
    QByteArray rows;
    for (int i = 0; i < 8; ++i) {
        const bool drawn = i == 0 || i == 5;
        rows += QStringLiteral("<param index=\"%1\" name=\"p%1\" mode=\"%2\" min=\"%3\" max=\"%4\" "
                               "mid=\"0.5\" dev=\"0.1\" val=\"%5\"/>")
                    .arg(i)
                    .arg(drawn ? "uniform" : "constant")
                    .arg(i == 0 ? levelMin : 0.0, 0, 'g', 17)
                    .arg(i == 0 ? levelMax : pitchMax, 0, 'g', 17)
                    .arg(i == 0 ? levelMin : 0.0)
                    .toUtf8();
    }
    const QString path = QDir(dir).filePath(QStringLiteral("synth.kel"));
    writeBytes(path, "<kel_vst_list><vst name=\"S\" fx_id=\"FkSy\" fx_version=\"1\" nb_param=\"8\" "
                     "chunk=\"false\" fx_path=\"" +
                         fakePath("synth").toUtf8() + "\">" + rows + "</vst></kel_vst_list>");
    return path;
}

// Every program file of a folder with its bytes.
QMap<QString, QByteArray> presets(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList({"*.fxp"}, QDir::Files))
        files.insert(name, readBytes(QDir(folder).filePath(name)));
    return files;
}

// The feature vectors of the good programs a manifest lists.
QList<QList<double>> goodVectors(const QString& manifest)
{
    QList<QList<double>> vectors;
    const QJsonArray files = jsonOf(readBytes(manifest)).value("files").toArray();
    for (const QJsonValue& file : files) {
        for (const QJsonValue& v : file.toObject().value("verdicts").toArray()) {
            const QJsonObject verdict = v.toObject();
            if (verdict.value("verdict").toString() != QLatin1String("ok"))
                continue;
            SoundFeatures features;
            const QJsonObject f = verdict.value("features").toObject();
            features.loudnessLufs = f.value("loudness_lufs").toDouble();
            features.centroidHz = f.value("centroid_hz").toDouble();
            features.spreadHz = f.value("spread_hz").toDouble();
            features.flatness = f.value("flatness").toDouble();
            features.rolloffHz = f.value("rolloff_hz").toDouble();
            for (int k = 0; k < SoundFeatures::kMfccCount; ++k) {
                features.mfccMean[size_t(k)] = f.value("mfcc_mean").toArray().at(k).toDouble();
                features.mfccStd[size_t(k)] = f.value("mfcc_std").toArray().at(k).toDouble();
            }
            features.attackSeconds = f.value("attack_s").toDouble();
            features.lengthSeconds = f.value("length_s").toDouble();
            vectors.append(features.vector());
        }
    }
    return vectors;
}

// The mean distance from each of a set to its nearest neighbour in the set, in the space of
// both sets standardized together.
QPair<double, double> nearestMeans(const QList<QList<double>>& first,
                                   const QList<QList<double>>& second)
{
    const SoundSpace space(first + second);
    return {space.meanNearest(0, int(first.size())),
            space.meanNearest(int(first.size()), int(second.size()))};
}

} // namespace

class TestKelSounds : public QObject
{
    Q_OBJECT
private slots:
    void nearDuplicatesAreDuplicates();
    void diverseSetsRepeatAndDiffer();
    void featureListOfADataSet();
    void optionsAreChecked_data();
    void optionsAreChecked();
};

// Levels 0.02 dB apart at one pitch: no two renders are bit-identical, yet all are one sound.
void TestKelSounds::nearDuplicatesAreDuplicates()
{
    QTemporaryDir dir;
    const QString list = synthList(dir.path(), 0.5, 0.5002, 0.0);
    const Run run = kel({"generate", "--list", list, "--entry", "S", "--kind", "programs",
                         "--prefix", "S", "--count", "6", "--seed", "5", "--gate", "--json",
                         "--quiet", "--out", dir.filePath("n")});
    QCOMPARE(run.code, 5);
    QVERIFY2(run.err.contains("kel: All 6 programs sound the same"), run.err.constData());
    const QJsonObject json = jsonOf(run.out);
    QCOMPARE(json.value("duplicates").toInt(), 5);
    // The worker alone catches the few renders that are equal to the sample.
    QVERIFY(json.value("near_duplicates").toInt() > 0);
    // Their loudness, as the manifest records it, tells the same.
    const QJsonArray files =
        jsonOf(readBytes(dir.filePath("n/S.manifest.json"))).value("files").toArray();
    QCOMPARE(files.size(), 6);
    const double first = files.at(0)["verdicts"][0]["features"]["loudness_lufs"].toDouble();
    for (const QJsonValue& file : files)
        QVERIFY(std::abs(file["verdicts"][0]["features"]["loudness_lufs"].toDouble() - first) <
                0.1);

    // Levels tens of dB apart are told apart.
    const QString apart = synthList(dir.path(), 0.3, 0.9, 1.0);
    const Run different = kel({"generate", "--list", apart, "--entry", "S", "--kind", "programs",
                               "--prefix", "S", "--count", "6", "--seed", "5", "--gate", "--json",
                               "--quiet", "--out", dir.filePath("a")});
    QVERIFY2(jsonOf(different.out).value("duplicates").toInt() < 2, different.err.constData());
}

// The same seed gives the same files, whole or split; the kept set is more varied than plain
// draws; each chosen file reads back against the manifest, which names its draw.
void TestKelSounds::diverseSetsRepeatAndDiffer()
{
    QTemporaryDir dir;
    const QString list = synthList(dir.path(), 0.3, 0.9, 1.0);
    const QStringList common{"generate", "--list",   list,       "--entry", "S",
                             "--kind",   "programs", "--prefix", "S",       "--count",
                             "16",       "--seed",   "11",       "--gate",  "--quiet"};
    const auto generate = [&](const QString& out, const QStringList& more) {
        return kel(QStringList(common) << more << "--out" << dir.filePath(out));
    };
    const Run diverse = generate("d1", {"--diverse", "--json"});
    QCOMPARE(diverse.code, 0);
    const QJsonObject totals = jsonOf(diverse.out);
    QCOMPARE(totals.value("candidates").toInt(), 64);
    QCOMPARE(totals.value("candidates").toInt() - totals.value("rejected").toInt() -
                 totals.value("passed_over").toInt(),
             16);
    QCOMPARE(generate("d2", {"--diverse", "4"}).code, 0);
    QCOMPARE(presets(dir.filePath("d1")).size(), 16);
    QCOMPARE(presets(dir.filePath("d1")), presets(dir.filePath("d2")));
    for (const char* shard : {"0/2", "1/2"}) {
        QCOMPARE(generate("s1", {"--diverse", "--shard", QString::fromLatin1(shard)}).code, 0);
        QCOMPARE(generate("s2", {"--diverse", "--shard", QString::fromLatin1(shard)}).code, 0);
    }
    QCOMPARE(presets(dir.filePath("s1")).size(), 16);
    QCOMPARE(presets(dir.filePath("s1")), presets(dir.filePath("s2")));

    QCOMPARE(generate("p", {}).code, 0);
    const auto [chosen, plain] = nearestMeans(goodVectors(dir.filePath("d1/S.manifest.json")),
                                              goodVectors(dir.filePath("p/S.manifest.json")));
    QVERIFY2(chosen > 1.3 * plain,
             qPrintable(QStringLiteral("%1 against %2").arg(chosen).arg(plain)));

    // A file filled from another program's draw is one the plain run does not hold.
    const QMap<QString, QByteArray> plainFiles = presets(dir.filePath("p"));
    const QMap<QString, QByteArray> chosenFiles = presets(dir.filePath("d1"));
    QVERIFY(plainFiles != chosenFiles);
    for (const QString& name : chosenFiles.keys()) {
        const Run verify = kel({"verify", dir.filePath("d1/" + name), "--manifest",
                                dir.filePath("d1/S.manifest.json")});
        QVERIFY2(verify.code == 0, verify.out + verify.err);
    }
}

// One line per program written, beside its preview, with what a data set needs.
void TestKelSounds::featureListOfADataSet()
{
    QTemporaryDir dir;
    const QString list = synthList(dir.path(), 0.3, 0.9, 1.0);
    const QString previews = dir.filePath("w");
    const Run run = kel({"generate", "--list",         list,       "--entry",    "S",
                         "--kind",   "programs",       "--prefix", "S",          "--count",
                         "5",        "--seed",         "3",        "--gate",     "--diverse",
                         "2",        "--previews",     previews,   "--features", "--quiet",
                         "--out",    dir.filePath("f")});
    QCOMPARE(run.code, 0);
    const QList<QByteArray> lines =
        readBytes(QDir(previews).filePath("features.jsonl")).split('\n');
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines.last().isEmpty());
    for (int k = 0; k < 5; ++k) {
        const QJsonObject line = jsonOf(lines.at(k));
        QCOMPARE(line.value("program").toInt(), k + 1);
        QCOMPARE(line.value("file").toString(),
                 QStringLiteral("S-%1.fxp").arg(k + 1, 7, 10, QChar('0')));
        QVERIFY(QFile::exists(QDir(previews).filePath(line.value("preview").toString())));
        QCOMPARE(line.value("seed").toString(), QStringLiteral("3"));
        QCOMPARE(line.value("values").toArray().size(), 8);
        QCOMPARE(line.value("verdict").toString(), QStringLiteral("ok"));
        QVERIFY(line.value("flags").isArray());
        QVERIFY(line.value("features").toObject().contains("centroid_hz"));
    }
}

void TestKelSounds::optionsAreChecked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("error");
    QTest::newRow("too few") << QStringList{"--gate", "--diverse", "1"}
                             << "--diverse must be from 2 to 16, not \"1\"";
    QTest::newRow("too many") << QStringList{"--gate", "--diverse=17"}
                              << "--diverse must be from 2 to 16, not \"17\"";
    QTest::newRow("no gate") << QStringList{"--diverse"} << "--diverse goes with --gate";
    QTest::newRow("no previews") << QStringList{"--gate", "--features"}
                                 << "--features goes with --previews DIR";
}

void TestKelSounds::optionsAreChecked()
{
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const Run run = kel(QStringList{"generate", "--plugin", fakePath("synth"), "--kind", "programs",
                                    "--prefix", "S", "--count", "2", "--out", dir.filePath("x")}
                        << options);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(error.toUtf8()), run.err.constData());
    QVERIFY(!QFileInfo::exists(dir.filePath("x")));
}

QTEST_GUILESS_MAIN(TestKelSounds)
#include "tst_kelsounds.moc"
