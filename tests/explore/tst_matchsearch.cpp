/*
 * Exercises MatchSearch, which looks for the program whose rendered sound comes closest to a
 * target sound. A small synth stands in for the plug-in: the tests make the target from known
 * values, and the search passes each generation of programs to a render callback that returns
 * their sounds. Kept results, render counts and distance curves are then compared with the known
 * values, with random draws or with a second run. Settings given in braces are budget, number of
 * programs to keep, and seed.
 */
#include "kelrandom.h"
#include "matchsearch.h"
#include "portableengine.h"

#include <QtTest>
#include <cmath>

namespace {
// Taken from the distance, so that the synth and the comparison agree on the rate.
constexpr int kRate = SoundDistance::kSampleRate;

// A small synth in the test: pitch, brightness (how many harmonics weigh), decay and level
// from four parameters; a fifth parameter above 0.9 breaks it (no sound).
std::optional<std::vector<float>> synth(const QList<float>& v)
{
    // Programs with four values or fewer skip this check, so targets made from four values always
    // have a sound and can be dereferenced directly.
    if (v.size() > 4 && v.at(4) > 0.9f)
        return std::nullopt;
    // Three octaves from 110 to 880 Hz: 0.42 gives about 263 Hz, and a change of 0.01 is 36 cents.
    const double hz = 110.0 * std::pow(2.0, 3.0 * v.at(0));
    const double bright = v.at(1);
    const double decay = 1.0 + 20.0 * v.at(2);
    const double gain = 0.05 + 0.5 * v.at(3);
    double weights[6];
    // Harmonic k + 1 weighs bright to the power k. At brightness 0 only the fundamental is left,
    // since pow(0, 0) is 1.
    for (int k = 0; k < 6; ++k)
        weights[k] = std::pow(bright, k);
    std::vector<float> s(size_t(kRate / 2));
    // Multiplying by this factor once a sample gives an exponential decay without calling exp for
    // each sample. The decay rate runs from 1 to 21 a second.
    const double fall = std::exp(-decay / kRate);
    double envelope = gain / 3.0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double phase = 2.0 * M_PI * hz * double(i) / kRate;
        double x = 0.0;
        for (int k = 0; k < 6; ++k)
            x += weights[k] * std::sin((k + 1) * phase);
        s[i] = float(envelope * x);
        envelope *= fall;
    }
    return s;
}

// The callback must return one entry for each program, in the same order, and an empty one where
// the synth fails. calls counts batches, not programs, and must outlive the callback, which holds
// only the pointer.
MatchSearch::Render renderer(int* calls = nullptr)
{
    return [calls](const QList<QList<float>>& programs) {
        if (calls)
            ++*calls;
        std::vector<std::optional<MatchSearch::Rendered>> sounds;
        for (const QList<float>& p : programs) {
            std::optional<std::vector<float>> sound = synth(p);
            if (sound)
                sounds.push_back(MatchSearch::Rendered{std::move(*sound), std::nullopt});
            else
                sounds.emplace_back();
        }
        return sounds;
    };
}

Recipe recipeOf(int rows)
{
    Recipe recipe = Recipe::uniform(rows);
    return recipe;
}
} // namespace

class TestMatchSearch : public QObject
{
    Q_OBJECT
private slots:
    void findsAKnownProgram();
    void fixedRowsStayAndBrokenProgramsAreNeverKept();
    void sameSeedSameResult();
    void stopKeepsTheBest();
    void noteFor_data();
    void noteFor();
    void manyRows_data();
    void manyRows();
};

// The target is made from a known program: the search comes far closer to it than as many
// random draws do.
void TestMatchSearch::findsAKnownProgram()
{
    const QList<float> known{0.42f, 0.6f, 0.3f, 0.5f};
    const std::vector<float> target = *synth(known);
    MatchSearch::Settings settings;
    settings.budget = 400;
    settings.keep = 3;
    settings.seed = 5;
    MatchSearch search(recipeOf(4), {}, target, settings);
    search.run(renderer());
    QCOMPARE(search.renders(), 400);
    // Sorted with the closest first, which is why the tests below read index 0 as the result.
    const QList<MatchSearch::Kept> best = search.best();
    QCOMPARE(best.size(), 3);
    QVERIFY(best.at(0).distance <= best.at(1).distance);

    SoundDistance distance;
    distance.setTarget(target);
    double randomBest = std::numeric_limits<double>::infinity();
    for (int i = 1; i <= 400; ++i) {
        // A generator of its own for each draw, with the draw's number as the second argument. The
        // 400 draws equal the search's budget, which makes the comparison fair.
        KelRandom random(std::make_unique<PortableEngine>(5, std::uint32_t(i)));
        QList<float> v;
        for (int r = 0; r < 4; ++r)
            v.append(random.getUniformValue(0.0f, 1.0f));
        randomBest = std::min(randomBest, distance.toTarget(*synth(v)).total);
    }
    QVERIFY2(best.at(0).distance < 0.5 * randomBest,
             qPrintable(QString("%1 vs %2").arg(best.at(0).distance).arg(randomBest)));
    // The pitch is what the ear hears first: found to within a few cents.
    QVERIFY2(qAbs(best.at(0).values.at(0) - known.at(0)) < 0.01,
             qPrintable(QString::number(best.at(0).values.at(0))));
    // The trace: one value a hundred renders, never rising.
    const QList<double> trace = search.trace();
    // 400 renders at one value a hundred.
    QCOMPARE(trace.size(), 4);
    for (int i = 1; i < trace.size(); ++i)
        QVERIFY(trace.at(i) <= trace.at(i - 1));
    QCOMPARE(trace.last(), best.at(0).distance);
}

void TestMatchSearch::fixedRowsStayAndBrokenProgramsAreNeverKept()
{
    // Rows 1, 2 and 3 are each fixed in a different way, which leaves rows 0, 4 and 5 free.
    Recipe recipe = recipeOf(6);
    recipe.params[1].mode = Constant;
    recipe.params[1].val = 0.25f;
    recipe.params[2].now = 0.75f; // kept at the plug-in's value
    recipe.params[3].min = 0.4f;  // a uniform row of no width
    recipe.params[3].max = 0.4f;
    recipe.params[0].mode = Normal; // searched from its mid, inside 0 … 1
    recipe.params[0].mid = 0.2f;
    // The fixed rows hold the same values here as in the recipe, so they do not keep the search
    // from reaching the target.
    const std::vector<float> target = *synth({0.3f, 0.25f, 0.75f, 0.4f, 0.5f, 0.0f});
    // The list of kept rows may be shorter than the recipe; the rows after its end are not kept.
    MatchSearch search(recipe, {false, false, true}, target, {200, 5, 3});
    QCOMPARE(search.freeRows(), 3);
    int broken = 0;
    const MatchSearch::Render base = renderer();
    search.run([&](const QList<QList<float>>& programs) {
        for (const QList<float>& p : programs) {
            // A failing QCOMPARE or QVERIFY executes a plain return, which does not compile in a
            // lambda that returns sounds. The inner void lambda takes that return; the failure is
            // still recorded.
            [&] {
                QCOMPARE(p.at(1), 0.25f);
                QCOMPARE(p.at(2), 0.75f);
                QCOMPARE(p.at(3), 0.4f);
                QVERIFY(p.at(0) >= 0.0f && p.at(0) <= 1.0f);
            }();
            broken += p.at(4) > 0.9f;
        }
        return base(programs);
    });
    // Makes sure that broken programs really came up, since otherwise the check on the kept ones
    // would prove nothing.
    QVERIFY(broken > 0);
    QCOMPARE(search.renders(), 200);
    for (const MatchSearch::Kept& k : search.best())
        QVERIFY(k.values.at(4) <= 0.9f);
}

void TestMatchSearch::sameSeedSameResult()
{
    const std::vector<float> target = *synth({0.7f, 0.2f, 0.5f, 0.5f});
    MatchSearch a(recipeOf(4), {}, target, {150, 2, 11});
    MatchSearch b(recipeOf(4), {}, target, {150, 2, 11});
    MatchSearch c(recipeOf(4), {}, target, {150, 2, 12});
    a.run(renderer());
    b.run(renderer());
    c.run(renderer());
    QCOMPARE(a.best().at(0).values, b.best().at(0).values);
    // The curves must agree over the whole run, which is stricter than agreeing on the final
    // result.
    QCOMPARE(a.curve(), b.curve());
    QVERIFY(a.curve() != c.curve());
}

void TestMatchSearch::stopKeepsTheBest()
{
    const std::vector<float> target = *synth({0.5f, 0.5f, 0.5f, 0.5f});
    MatchSearch search(recipeOf(4), {}, target, {1000, 1, 1});
    int generations = 0;
    // The renderer raises the counter that the stop condition reads, so the condition first holds
    // once the third generation has been rendered, and no fourth is started.
    search.run(renderer(&generations), [&] { return generations == 3; });
    QVERIFY(search.done());
    QCOMPARE(generations, 3);
    QCOMPARE(search.renders(), 3 * 8); // 4 + floor(3 ln 4) = 8 a generation
    QCOMPARE(search.best().size(), 1);
    QCOMPARE(search.best().at(0).distance, search.curve().back());
    // Once the search is done, step() renders nothing more and returns false.
    QVERIFY(!search.step(renderer()));
}

// Twenty free rows of which four matter (and one breaks the synth): the mutation search, which
// finds the four among the others.
void TestMatchSearch::manyRows_data()
{
    QTest::addColumn<QList<float>>("known");
    // The pitches are about 167 Hz here and 523 Hz in the next row, so both ends of the range are
    // tried.
    QTest::newRow("low, bright") << QList<float>{0.2f, 0.8f, 0.3f, 0.6f};
    QTest::newRow("high, dull, short") << QList<float>{0.75f, 0.15f, 0.9f, 0.3f};
}

void TestMatchSearch::manyRows()
{
    QFETCH(QList<float>, known);
    const std::vector<float> target = *synth(known);
    MatchSearch::Settings settings;
    settings.seed = 4;
    // The synth reads the first five values only, so fifteen of the twenty rows have no effect on
    // the sound.
    MatchSearch search(recipeOf(20), {}, target, settings);
    QCOMPARE(search.freeRows(), 20);
    search.run(renderer());
    QCOMPARE(search.renders(), MatchSearch::kDefaultBudget);
    const MatchSearch::Kept best = search.best().at(0);
    // Pitch to within a few cents, and a sound close by (0.5 to 1.3 measured; 6 dB louder alone
    // would be 3).
    QVERIFY2(qAbs(best.values.at(0) - known.at(0)) < 0.01,
             qPrintable(QString::number(best.values.at(0))));
    QVERIFY2(best.distance < 2.0, qPrintable(QString::number(best.distance)));
}

void TestMatchSearch::noteFor_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("note");
    QTest::newRow("A4") << 440.0 << 69;
    QTest::newRow("middle C") << 261.63 << 60;
    // 0.51 of a semitone above note 60 is 60.51, which rounds to 61.
    QTest::newRow("a quarter tone above C rounds up") << 261.63 * std::pow(2.0, 0.51 / 12) << 61;
    // Without a usable pitch, zero or NaN, the answer is middle C.
    QTest::newRow("no pitch") << 0.0 << 60;
    QTest::newRow("not a number") << double(NAN) << 60;
    // 2 Hz works out at about -24 and 40000 Hz at about 147; both are clamped to the MIDI range of
    // 0 to 127.
    QTest::newRow("below the keyboard") << 2.0 << 0;
    QTest::newRow("above it") << 40000.0 << 127;
}

void TestMatchSearch::noteFor()
{
    QFETCH(double, hz);
    QFETCH(int, note);
    QCOMPARE(MatchSearch::noteFor(hz), note);
}

QTEST_GUILESS_MAIN(TestMatchSearch)
#include "tst_matchsearch.moc"
