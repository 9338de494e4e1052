/*
 * Tests the way from preset files to a recipe: PresetHarvest collects the parameter values of
 * programs from files, and TableLearner fits one row per parameter to such values. Most inputs are
 * generated here with Recipe and ProgramDraw from fixed numbers, so the outcome can be compared
 * with the table or program it came from. The harvest tests write their files to a temporary
 * folder and check both what is taken and the reason given for what is passed over.
 */
#include "fxheader.h"
#include "kelrandom.h"
#include "portableengine.h"
#include "presetfile.h"
#include "programdraw.h"
#include "tablelearner.h"

#include <QtTest>
#include <memory>
#include <unistd.h>

class TestTableLearner : public QObject
{
    Q_OBJECT
private slots:
    void fitRow_data();
    void fitRow();
    void learnsTheRowsOfGeneratedPrograms();
    void readsPresetsAndPassesOverTheRest();
    void chunkFilesGoThroughTheReader();
};

namespace {
// Draws count values from a single row by way of a recipe that holds nothing else. The fixed seed
// makes a test row repeatable, and another stream gives other values.
QList<float> draw(int count, const paramStruct& row, std::uint32_t stream)
{
    KelRandom random(std::make_unique<PortableEngine>(42, stream));
    Recipe recipe;
    recipe.params.append(row);
    QList<float> values;
    for (int i = 0; i < count; ++i)
        values.append(recipe.draw(0, random));
    return values;
}

// The meaning of a and b follows the mode: middle and deviation for Normal, otherwise the lower
// and upper bound. A Constant row needs val, which this helper does not set.
paramStruct mode(qint32 m, float a, float b)
{
    paramStruct p = Recipe::newRow();
    p.mode = m;
    if (m == Normal) {
        p.mid = a;
        p.dev = b;
    } else {
        p.min = a;
        p.max = b;
    }
    return p;
}
} // namespace

void TestTableLearner::fitRow_data()
{
    QTest::addColumn<QList<float>>("values");
    QTest::addColumn<int>("mode");
    QTest::newRow("all equal") << QList<float>(30, 0.4f) << int(Constant);
    QTest::newRow("one value") << QList<float>{0.7f} << int(Constant);
    // Three of the five values lie close together, but so few are no ground for a Normal row;
    // compare the 40 values of the last row.
    QTest::newRow("few gathered") << QList<float>{0.5f, 0.51f, 0.49f, 0.0f, 1.0f} << int(Uniform);
    QTest::newRow("uniform 0.2…0.9") << draw(500, mode(Uniform, 0.2f, 0.9f), 1) << int(Uniform);
    QTest::newRow("uniform, few") << draw(30, mode(Uniform, 0.0f, 1.0f), 2) << int(Uniform);
    // The mean of these eight values is 0.5, where none of them lies, so a Normal row would favour
    // values that never occurred.
    QTest::newRow("two clusters at the ends")
        << QList<float>{0.0f, 0.0f, 0.01f, 0.02f, 1.0f, 0.99f, 0.98f, 1.0f} << int(Uniform);
    QTest::newRow("normal 0.5, 0.05") << draw(500, mode(Normal, 0.5f, 0.05f), 3) << int(Normal);
    // Zero lies 3.3 deviations below the middle (0.1 / 0.03), so the values crowd towards one end
    // of the range.
    QTest::newRow("normal near a bound") << draw(500, mode(Normal, 0.1f, 0.03f), 4) << int(Normal);
    // 36 values climb from 0.48 to 0.515, two stay at 0.5, and one each sits at 0 and 1. The two
    // extremes must not turn the row into a Uniform one.
    QList<float> outliers(40, 0.5f);
    for (int i = 0; i < 36; ++i)
        outliers[i] = 0.48f + 0.001f * float(i);
    outliers[36] = 0.0f;
    outliers[39] = 1.0f;
    QTest::newRow("gathered with outliers") << outliers << int(Normal);
}

void TestTableLearner::fitRow()
{
    QFETCH(QList<float>, values);
    QFETCH(int, mode);
    const paramStruct row = TableLearner::fitRow(values);
    QCOMPARE(row.mode, mode);
    // Yields iterators, which are dereferenced below, so a data row must hold at least one value.
    const auto [low, high] = std::minmax_element(values.cbegin(), values.cend());
    double sum = 0.0;
    for (const float v : values)
        sum += v;
    if (mode == Constant)
        QCOMPARE(row.val, values.first());
    if (mode == Uniform) {
        // A Uniform row takes the smallest and largest value seen as its bounds, without widening
        // them.
        QCOMPARE(row.min, *low);
        QCOMPARE(row.max, *high);
    }
    if (mode == Normal) {
        // The middle is the mean of all values, outliers included: for the last data row 19.91 /
        // 40, about 0.498.
        QVERIFY(qAbs(row.mid - sum / values.size()) < 1e-5);
        // The fitted deviation has a floor, however close together the values lie.
        QVERIFY(row.dev >= TableLearner::kMinDev);
    }
}

// Programs drawn from a known table (two rows constant, one gathered, one spread) give the
// table back: the constant rows exactly, the others in their mode around the values drawn.
void TestTableLearner::learnsTheRowsOfGeneratedPrograms()
{
    FxHeaderStruct header;
    header.fx_id = "Test";
    header.nb_param = 4;
    paramStruct constantA = Recipe::newRow();
    constantA.mode = Constant;
    constantA.val = 0.125f;
    // The copy keeps the mode Constant; a value of 0 is a constant like any other.
    paramStruct constantB = constantA;
    constantB.val = 0.0f;
    Recipe recipe;
    recipe.params = {constantA, mode(Normal, 0.3f, 0.04f), mode(Uniform, 0.1f, 0.9f), constantB};
    const ProgramDraw programs(header, recipe, 99);
    TableLearner learner(4);
    for (int i = 1; i <= 300; ++i)
        QVERIFY(learner.addProgram(programs.values(i, 0)));
    // Two values do not fit a learner of four parameters. The program is refused, and the count
    // below shows that it left no trace.
    QVERIFY(!learner.addProgram({0.1f, 0.2f}));
    QCOMPARE(learner.programCount(), 300);
    const Recipe learned = learner.learn({"a", "b", "c", "d"});
    QCOMPARE(learned.size(), 4);
    QCOMPARE(learned.params.at(0).mode, int(Constant));
    QCOMPARE(learned.params.at(0).val, 0.125f);
    QCOMPARE(learned.params.at(3).mode, int(Constant));
    QCOMPARE(learned.params.at(3).val, 0.0f);
    QCOMPARE(learned.params.at(1).mode, int(Normal));
    // The mean of 300 draws strays by about 0.04 / sqrt(300) = 0.0023, so 0.01 is a wide margin.
    QVERIFY(qAbs(learned.params.at(1).mid - 0.3f) < 0.01f);
    QVERIFY(qAbs(learned.params.at(1).dev - 0.04f) < 0.01f);
    QCOMPARE(learned.params.at(2).mode, int(Uniform));
    // The bounds come from values drawn, so they cannot lie outside 0.1 to 0.9. With 300 draws the
    // outermost value is on average 0.8 / 301, about 0.003, inside the bound.
    QVERIFY(learned.params.at(2).min >= 0.1f && learned.params.at(2).min < 0.12f);
    QVERIFY(learned.params.at(2).max <= 0.9f && learned.params.at(2).max > 0.88f);
    // Names go to the rows by position.
    QCOMPARE(learned.params.at(2).name, QString("c"));
}

namespace {
// The file is closed when the function ends, so its bytes are written out before a harvest reads
// it. A failed check marks the running test as failed but returns from this helper alone.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The id and the parameter count are what the tests vary, as the harvest compares both with the
// plug-in's.
FxHeaderStruct headerOf(const char* id, int count)
{
    FxHeaderStruct header;
    header.name = "Plug";
    header.fx_id = id;
    header.fx_version = 1;
    header.nb_param = count;
    return header;
}
} // namespace

void TestTableLearner::readsPresetsAndPassesOverTheRest()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const FxHeaderStruct ours = headerOf("Ours", 3);
    const ProgramDraw draw(ours, Recipe::uniform(3), 5);
    QDir().mkpath(dir.filePath("sub"));
    write(dir.filePath("a.fxp"), draw.programFile(1, 0));
    // A subfolder and capital letters in one: the walk must go down into folders and ignore the
    // case of the extension.
    write(dir.filePath("sub/B.FXP"), draw.programFile(2, 0));
    // A bank of 4 programs.
    QByteArray bank = draw.bankHead(4);
    // The programs are numbered 11 to 14, apart from those of the single files, so that a value
    // list points to one place.
    for (int i = 1; i <= 4; ++i)
        bank.append(draw.programFile(std::uint64_t(10 + i), 0));
    write(dir.filePath("bank.fxb"), bank);
    write(dir.filePath("empty.fxb"), draw.bankHead(0));
    // Starts like a true preset and breaks off after 50 bytes, unlike the next file, which is none
    // from its first byte.
    write(dir.filePath("cut.fxp"), draw.programFile(3, 0).left(50));
    write(dir.filePath("text.fxp"), "not a preset at all");
    write(dir.filePath("notes.txt"), "not looked at");
    // Differs from ours in the id but has the same parameter count, so the id alone must get it
    // refused.
    const ProgramDraw other(headerOf("Else", 3), Recipe::uniform(3), 5);
    write(dir.filePath("other.fxp"), other.programFile(1, 0));
    // The reverse case: the right id with five values a program instead of three.
    const ProgramDraw wider(headerOf("Ours", 5), Recipe::uniform(5), 5);
    write(dir.filePath("wider.fxp"), wider.programFile(1, 0));
    write(dir.filePath("locked.fxp"), draw.programFile(4, 0));
    // The content is a good program; without permissions, reading it fails for an ordinary user.
    QFile::setPermissions(dir.filePath("locked.fxp"), QFileDevice::Permissions());

    const QStringList files = PresetHarvest::presetFiles({dir.path()});
    QVERIFY(!files.contains(dir.filePath("notes.txt")));
    QVERIFY(files.contains(dir.filePath("sub/B.FXP")));
    QStringList all = files;
    // A locked file is not listed by the folder walk; named directly it is unreadable.
    if (!all.contains(dir.filePath("locked.fxp")))
        all.append(dir.filePath("locked.fxp"));
    const PresetHarvest harvest = PresetHarvest::read(all, ours);

    // The superuser reads the locked file too.
    const int locked = getuid() == 0 ? 1 : 0;
    // One program each from a.fxp and B.FXP and four from the bank; the files passed over add
    // none.
    QCOMPARE(harvest.programs.size(), 1 + 1 + 4 + locked);
    QCOMPARE(harvest.files.size(), 3 + locked);
    QMap<QString, QString> reasons;
    for (const PresetHarvest::PassedOver& p : harvest.passedOver)
        reasons[QFileInfo(p.path).fileName()] = p.reason;
    QCOMPARE(reasons.value("empty.fxb"), QString("a bank of zero programs"));
    QCOMPARE(reasons.value("cut.fxp"), QString("truncated or damaged"));
    QCOMPARE(reasons.value("text.fxp"), QString("not a preset file"));
    QCOMPARE(reasons.value("other.fxp"),
             QString("made for another plug-in (\"Else\", not \"Ours\")"));
    QCOMPARE(reasons.value("wider.fxp"),
             QString("holds 5 values a program; the plug-in has 3 parameters"));
    if (getuid() != 0)
        QVERIFY2(reasons.value("locked.fxp").startsWith("cannot be read: "),
                 qPrintable(reasons.value("locked.fxp")));
    // The values are the file's own, and each program knows its file and place.
    const int fourth = int(harvest.programs.indexOf(draw.values(14, 0)));
    QVERIFY(fourth >= 0);
    int file = -1, place = -1;
    QVERIFY(harvest.origin(fourth, &file, &place));
    QCOMPARE(QFileInfo(harvest.files.at(file).path).fileName(), QString("bank.fxb"));
    QCOMPARE(place, 3);
    // Files in name order: a.fxp first.
    QVERIFY(harvest.origin(0, &file, &place));
    QCOMPARE(harvest.files.at(file).path, dir.filePath("a.fxp"));
    QCOMPARE(harvest.programs.at(0), draw.values(1, 0));
    // The first index past the end and a negative one are refused by the return value.
    QVERIFY(!harvest.origin(int(harvest.programs.size()), &file, &place));
    QVERIFY(!harvest.origin(-1, &file, &place));
}

void TestTableLearner::chunkFilesGoThroughTheReader()
{
    QTemporaryDir dir;
    const FxHeaderStruct ours = headerOf("Ours", 2);
    const ProgramDraw draw(ours, Recipe::uniform(2), 5);
    write(dir.filePath("chunk.fxp"), draw.programChunkFile(1, "opaque"));
    const QStringList files{dir.filePath("chunk.fxp")};

    // With no reader given, a chunk cannot be turned into values and the file is passed over.
    const PresetHarvest without = PresetHarvest::read(files, ours);
    QCOMPARE(without.programs.size(), 0);
    QCOMPARE(without.passedOver.size(), 1);
    QCOMPARE(without.passedOver.first().reason,
             QString("holds a chunk that only the plug-in can read"));

    QByteArray seen;
    // The reader gets the path and the content, appends programs of as many values as the plug-in
    // has parameters, here two, and returns true to have them taken.
    const PresetHarvest with = PresetHarvest::read(
        files, ours,
        [&](const QString&, const PresetContent& content, QList<QList<float>>* programs, QString*) {
            seen = content.chunk;
            programs->append({0.25f, 0.75f});
            return true;
        });
    QCOMPARE(seen, QByteArray("opaque"));
    QCOMPARE(with.programs, (QList<QList<float>>{{0.25f, 0.75f}}));

    // Returning false passes the file over, with the text left in the last argument as its reason.
    const PresetHarvest refused = PresetHarvest::read(
        files, ours, [](const QString&, const PresetContent&, QList<QList<float>>*, QString* why) {
            *why = "the plug-in refused the chunk";
            return false;
        });
    QCOMPARE(refused.passedOver.first().reason, QString("the plug-in refused the chunk"));
}

QTEST_GUILESS_MAIN(TestTableLearner)
#include "tst_tablelearner.moc"
