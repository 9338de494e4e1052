/*
 * Checks KelRandom's draws against results worked out by hand, mostly by replacing its engine with
 * ScriptedEngine. That engine hands out the values given to script() and then goes on with a small
 * generator of fixed start, so edge draws come on demand and the statistical tests repeat exactly.
 * Script, generator state and draw count are globals of the test, reset by init(), so a script can
 * be set before or after the KelRandom is built. The last two tests use the default engine and
 * PortableEngine instead, to tie their streams to std::rand and std::mt19937.
 */
#include "kelrandom.h"
#include "portableengine.h"

#include <QtTest>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>

// A scripted engine over [0, RAND_MAX]: no seed of any generator yields 0 or RAND_MAX on demand.
// Once the script runs out, a small LCG takes over.
namespace {
std::deque<int> scripted;
std::uint64_t lcgState = 1;
// Counts the calls of next() since the last script() or init(), which lets a test prove how many
// draws a method used, or that it used none.
long long drawCount = 0;

// Replaces what is left of an earlier script instead of adding to it, and starts the draw count
// again from 0.
void script(std::initializer_list<int> values)
{
    scripted.assign(values);
    drawCount = 0;
}

class ScriptedEngine final : public RandomEngine
{
public:
    std::uint32_t next() override
    {
        ++drawCount;
        if (!scripted.empty()) {
            const int value = scripted.front();
            scripted.pop_front();
            return std::uint32_t(value);
        }
        // The product is meant to wrap: unsigned 64-bit arithmetic gives the generator its modulus
        // of 2^64.
        lcgState = lcgState * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, and the bell-shaped draw
        // reads its sign from the lowest bit, so the top 31 bits are used. Masking with RAND_MAX
        // keeps the values evenly spread only where RAND_MAX is one less than a power of two.
        return std::uint32_t((lcgState >> 33) & RAND_MAX);
    }
    // Must agree with the largest value next() can give, since a draw of RAND_MAX has to come out
    // as exactly 1.
    std::uint32_t max() const override { return RAND_MAX; }
};

std::unique_ptr<RandomEngine> scriptedEngine()
{
    return std::make_unique<ScriptedEngine>();
}
} // namespace

namespace {
constexpr int kHalf = RAND_MAX / 2; // u just below 0.5: x = ln 2, always accepted
// Taken from the actual quotient and not from ln 2, because kHalf / RAND_MAX is slightly less than
// one half.
const double kHalfX = -std::log(kHalf / double(RAND_MAX));

struct Figures
{
    double mean = 0, deviation = 0, low = 0, high = 0;
};

// Collects all figures in one pass without storing the draws. The count must be above 0, as it is
// the divisor of both mean and deviation.
template <typename Draw> Figures figuresOf(int count, Draw draw)
{
    double sum = 0, squares = 0;
    Figures f;
    // The lowest value starts at plus infinity and the highest at minus infinity, so the first
    // draw replaces both.
    f.low = std::numeric_limits<double>::infinity();
    f.high = -f.low;
    for (int i = 0; i < count; ++i) {
        const double v = draw();
        sum += v;
        squares += v * v;
        f.low = std::min(f.low, v);
        f.high = std::max(f.high, v);
    }
    f.mean = sum / count;
    // The deviation is the root of the mean square less the squared mean, divided by the count and
    // not by one less. Draws of 1 and 3 give a mean of 2, a mean square of 5 and a deviation of 1.
    f.deviation = std::sqrt(squares / count - f.mean * f.mean);
    return f;
}
} // namespace

class TestKelRandom : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void uniformEdges_data();
    void uniformEdges();
    void uniformValue_data();
    void uniformValue();
    void reversedBoundsStayBetween();
    void exponentialEdges();
    void normalhelperSign_data();
    void normalhelperSign();
    void normalhelperRejectsAndRedraws();
    void normalValueWithoutDeviationIsMid();
    void normalValueClamps_data();
    void normalValueClamps();
    void normalFigures_data();
    void normalFigures();
    void combinatorics_data();
    void combinatorics();
    void bernoulli_data();
    void bernoulli();
    void countingArgumentChecks();
    void countingMeans_data();
    void countingMeans();
    void countingEndsAtTopDraw();
    void fixedResults();
    void defaultEngineIsTheCLibrary();
    void portableStreams();
};

// Qt Test runs a slot of this name before each test function and each data row, so no row sees the
// script, generator state or count another has left.
void TestKelRandom::init()
{
    scripted.clear();
    lcgState = 12345;
    drawCount = 0;
}

void TestKelRandom::uniformEdges_data()
{
    QTest::addColumn<int>("drawn");
    QTest::addColumn<double>("expected");
    QTest::newRow("zero") << 0 << 0.0;
    QTest::newRow("RAND_MAX") << RAND_MAX << 1.0;
    QTest::newRow("one") << 1 << 1.0 / RAND_MAX;
}

void TestKelRandom::uniformEdges()
{
    QFETCH(int, drawn);
    QFETCH(double, expected);
    script({drawn});
    KelRandom random(scriptedEngine());
    const double u = random.uniform();
    // Compared with == because QCOMPARE allows doubles a small relative difference, and the ends
    // of the range must be hit exactly.
    QVERIFY(u == expected);
}

void TestKelRandom::uniformValue_data()
{
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<int>("drawn");
    QTest::addColumn<float>("expected");
    QTest::newRow("full range, bottom") << 0.0f << 1.0f << 0 << 0.0f;
    QTest::newRow("full range, top") << 0.0f << 1.0f << RAND_MAX << 1.0f;
    // With equal bounds the result must be that very float for low, middle and high draws, with no
    // rounding added.
    QTest::newRow("min = max, bottom") << 0.2f << 0.2f << 0 << 0.2f;
    QTest::newRow("min = max, top") << 0.2f << 0.2f << RAND_MAX << 0.2f;
    QTest::newRow("min = max, middle") << 0.2f << 0.2f << kHalf << 0.2f;
    // Reversed bounds are not swapped: a draw of 0 still gives the first argument and the top draw
    // the second.
    QTest::newRow("reversed, bottom gives min") << 0.8f << 0.2f << 0 << 0.8f;
    QTest::newRow("reversed, top gives max") << 0.8f << 0.2f << RAND_MAX << 0.2f;
    QTest::newRow("inner bounds, top") << 0.3f << 0.7f << RAND_MAX << 0.7f;
}

void TestKelRandom::uniformValue()
{
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(int, drawn);
    QFETCH(float, expected);
    script({drawn});
    KelRandom random(scriptedEngine());
    const float v = random.getUniformValue(min, max);
    // Nine significant digits are enough to tell any two floats apart, so a failure shows a miss
    // by one rounding step.
    QVERIFY2(v == expected, qPrintable(QString::number(double(v), 'g', 9)));
}

void TestKelRandom::reversedBoundsStayBetween()
{
    // No script is set, so all 10,000 draws come from the generator behind it.
    KelRandom random(scriptedEngine());
    for (int i = 0; i < 10000; ++i) {
        const float v = random.getUniformValue(0.8f, 0.2f);
        QVERIFY(v >= 0.2f && v <= 0.8f);
    }
}

void TestKelRandom::exponentialEdges()
{
    KelRandom random(scriptedEngine());
    // The top draw is u = 1, whose negative logarithm is 0; a draw of 0 is u = 0, whose negative
    // logarithm is infinite.
    script({RAND_MAX, 0});
    QCOMPARE(random.exponential(1.0), 0.0);
    QVERIFY(std::isinf(random.exponential(1.0)));
}

// The second draw decides the sign by its parity: odd leaves the value positive, even turns it
// negative, and 0 counts as even.
void TestKelRandom::normalhelperSign_data()
{
    QTest::addColumn<int>("signDraw");
    QTest::addColumn<double>("sign");
    QTest::newRow("odd keeps positive") << 7 << 1.0;
    QTest::newRow("even makes negative") << 8 << -1.0;
    QTest::newRow("zero is even") << 0 << -1.0;
}

void TestKelRandom::normalhelperSign()
{
    QFETCH(int, signDraw);
    QFETCH(double, sign);
    script({kHalf, signDraw});
    KelRandom random(scriptedEngine());
    // The accepted candidate is doubled, so the result here is about plus or minus 1.386.
    QCOMPARE(random.normalhelper(), sign * 2.0 * kHalfX);
    QCOMPARE(drawCount, 2);
}

void TestKelRandom::normalhelperRejectsAndRedraws()
{
    // A candidate above 1 is refused by comparing it with r; an infinite one is drawn again.
    const int farOut = int(0.05 * RAND_MAX); // x ≈ 3
    // In order: farOut gives about 3 and is refused, 0 gives infinity and is refused, kHalf gives
    // about 0.693 and is accepted, and the odd 1 keeps the result positive.
    script({farOut, 0, kHalf, 1});
    KelRandom random(scriptedEngine());
    QCOMPARE(random.normalhelper(), 2.0 * kHalfX);
    // Four draws show that no sign is drawn for a refused candidate; otherwise the 0 would have
    // been used up as one.
    QCOMPARE(drawCount, 4);
}

void TestKelRandom::normalValueWithoutDeviationIsMid()
{
    KelRandom random(scriptedEngine());
    // The first draw makes the exponential infinite: dev · ∞ would not be a number.
    script({0, kHalf, 1});
    QVERIFY(random.getNormalValue(0.5f, 0.0f) == 0.5f);
    for (int i = 0; i < 10000; ++i)
        QVERIFY(random.getNormalValue(0.3f, 0.0f) == 0.3f);
}

void TestKelRandom::normalValueClamps_data()
{
    QTest::addColumn<float>("mid");
    QTest::addColumn<float>("edge");
    // With a deviation of 0.5 a draw strays up to 1 from the middle. From 0.95 it passes the edge
    // once the undoubled candidate exceeds 0.05, which happens in about 46 of 100 draws, well over
    // the third asked for below.
    QTest::newRow("above 1") << 0.95f << 1.0f;
    QTest::newRow("below 0") << 0.05f << 0.0f;
}

void TestKelRandom::normalValueClamps()
{
    QFETCH(float, mid);
    QFETCH(float, edge);
    KelRandom random(scriptedEngine());
    int atEdge = 0;
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        const float v = random.getNormalValue(mid, 0.5f);
        QVERIFY(v >= 0.0f && v <= 1.0f);
        // Comparing floats with == is right here, since a clamped value is the edge itself; the
        // result adds 0 or 1.
        atEdge += v == edge;
    }
    // Half the draws fall beyond the edge on the one side, most of them far beyond.
    QVERIFY2(atEdge > draws / 3, qPrintable(QString::number(atEdge)));
}

void TestKelRandom::normalFigures_data()
{
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("dev");
    QTest::newRow("standard") << 0.0 << 1.0;
    QTest::newRow("shifted, narrow") << 0.5 << 0.1;
    // A negative deviation only mirrors a symmetric shape, which is why the limits below are built
    // from its absolute value.
    QTest::newRow("negative deviation") << 2.0 << -0.5;
}

void TestKelRandom::normalFigures()
{
    QFETCH(double, mean);
    QFETCH(double, dev);
    KelRandom random(scriptedEngine());
    const Figures f = figuresOf(200000, [&] { return random.normal(mean, dev); });
    const double spread = std::abs(dev);
    // The draw is plus or minus 2x, where x is exponential and cut off at 1. The mean square of x
    // is (2 - 5/e) / (1 - 1/e), about 0.254; times 4 that is about 1.016, and the root is about
    // 1.008.
    const double expectedDeviation = std::sqrt(4 * (2 - 5 / M_E) / (1 - 1 / M_E)) * spread;
    QVERIFY(std::abs(expectedDeviation / spread - 1.008) < 0.001);
    // The mean of 200,000 draws strays by about 0.0023 of the spread, so the tolerance of 0.01 is
    // more than four times that.
    QVERIFY2(std::abs(f.mean - mean) < 0.01 * spread, qPrintable(QString::number(f.mean)));
    QVERIFY2(std::abs(f.deviation - expectedDeviation) < 0.01 * spread,
             qPrintable(QString::number(f.deviation)));
    // These limits are hard, not statistical, because x never exceeds 1: a mean of 0.5 with a
    // deviation of 0.1 stays between 0.3 and 0.7.
    QVERIFY(f.low >= mean - 2 * spread);
    QVERIFY(f.high <= mean + 2 * spread);
    // The whole range is used, not a narrower one.
    QVERIFY(f.low < mean - 1.9 * spread);
    QVERIFY(f.high > mean + 1.9 * spread);
}

void TestKelRandom::combinatorics_data()
{
    QTest::addColumn<char>("op");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("factor(-1)") << 'f' << -1 << 0 << 0;
    QTest::newRow("factor(0)") << 'f' << 0 << 0 << 1;
    QTest::newRow("factor(5)") << 'f' << 5 << 0 << 120;
    // The largest factorial a 32-bit int can hold; the next one is 6,227,020,800.
    QTest::newRow("factor(12)") << 'f' << 12 << 0 << 479001600;
    QTest::newRow("P(2, 5)") << 'P' << 2 << 5 << 20;
    QTest::newRow("P(0, 5)") << 'P' << 0 << 5 << 1;
    QTest::newRow("P(6, 5)") << 'P' << 6 << 5 << 0;
    QTest::newRow("P(-1, 5)") << 'P' << -1 << 5 << 0;
    QTest::newRow("P(2, -5)") << 'P' << 2 << -5 << 0;
    QTest::newRow("C(2, 5)") << 'C' << 2 << 5 << 10;
    QTest::newRow("C(6, 5)") << 'C' << 6 << 5 << 0;
    QTest::newRow("C(0, 0)") << 'C' << 0 << 0 << 1;
    QTest::newRow("C(5, 5)") << 'C' << 5 << 5 << 1;
    // Outside the domain: these must answer, not divide by zero.
    QTest::newRow("C(-1, 5)") << 'C' << -1 << 5 << 0;
    QTest::newRow("C(40, 50)") << 'C' << 40 << 50 << 0;
}

void TestKelRandom::combinatorics()
{
    QFETCH(char, op);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, expected);
    KelRandom random(scriptedEngine());
    const int result = op == 'f' ? random.factor(a) : op == 'P' ? random.P(a, b) : random.C(a, b);
    QCOMPARE(result, expected);
}

// The result is 1 only for u strictly below p. That is why p = 1 still gives 0 at the top draw,
// and p = 0 gives 0 even at the bottom one.
void TestKelRandom::bernoulli_data()
{
    QTest::addColumn<double>("p");
    QTest::addColumn<int>("drawn");
    QTest::addColumn<int>("expected");
    QTest::newRow("p 1, bottom") << 1.0 << 0 << 1;
    QTest::newRow("p 1, just below top") << 1.0 << RAND_MAX - 1 << 1;
    QTest::newRow("p 1, top") << 1.0 << RAND_MAX << 0;
    QTest::newRow("p 0, bottom") << 0.0 << 0 << 0;
    QTest::newRow("p 0, top") << 0.0 << RAND_MAX << 0;
    QTest::newRow("p 0.5, below") << 0.5 << RAND_MAX / 4 << 1;
    // Dividing before multiplying keeps the product within int; RAND_MAX * 3 could overflow.
    QTest::newRow("p 0.5, above") << 0.5 << RAND_MAX / 4 * 3 << 0;
}

void TestKelRandom::bernoulli()
{
    QFETCH(double, p);
    QFETCH(int, drawn);
    QFETCH(int, expected);
    script({drawn});
    KelRandom random(scriptedEngine());
    QCOMPARE(random.bernoulli(p), expected);
}

void TestKelRandom::countingArgumentChecks()
{
    KelRandom random(scriptedEngine());
    script({kHalf});
    QCOMPARE(random.poisson(0), -1);
    QCOMPARE(random.poisson(-3), -1);
    QCOMPARE(random.binomial(0.5, -1), -1);
    QCOMPARE(random.negativeBinomial(0.5, 0), -1);
    // The refused calls must return before drawing: the scripted kHalf is still unread here.
    QCOMPARE(drawCount, 0);

    // A draw of 0 gives −1 once the argument is accepted.
    script({0, 0, 0, 0});
    QCOMPARE(random.binomial(0.5, 0), -1);
    QCOMPARE(random.poisson(3), -1);
    QCOMPARE(random.geometric(0.5), -1);
    QCOMPARE(random.negativeBinomial(0.5, 2), -1);
    // One draw for each of the four calls, so a draw of 0 ends the call and is not replaced by
    // another.
    QCOMPARE(drawCount, 4);

    script({kHalf, RAND_MAX});
    // With no trials the only outcome is 0. The first call reads kHalf and the second RAND_MAX,
    // and neither may step past it.
    QCOMPARE(random.binomial(0.5, 0), 0);
    QCOMPARE(random.binomial(0.5, 0), 0);
}

void TestKelRandom::countingMeans_data()
{
    QTest::addColumn<QString>("distribution");
    QTest::addColumn<double>("expectedMean");
    // The result counts the failures before the first success, so its mean is (1 - p) / p = 0.75 /
    // 0.25 = 3, not 1 / p = 4.
    QTest::newRow("geometric(0.25)") << "geometric" << 3.0;
    QTest::newRow("poisson(4)") << "poisson" << 4.0;
    QTest::newRow("binomial(0.3, 10)") << "binomial" << 3.0;
    // With the weight C(j, j + r − 1) the terms are the negative binomial's: mean r(1 − p)/p.
    QTest::newRow("negativeBinomial(0.5, 3)") << "negativeBinomial" << 3.0;
    // This name matches none of the comparisons in countingMeans() and so reaches its final
    // return, with p = 0.4 and r = 1: a mean of 0.6 / 0.4 = 1.5.
    QTest::newRow("negativeBinomial(0.4, 1)") << "negativeBinomial1" << 1.5;
}

void TestKelRandom::countingMeans()
{
    QFETCH(QString, distribution);
    QFETCH(double, expectedMean);
    KelRandom random(scriptedEngine());
    const Figures f = figuresOf(40000, [&]() -> double {
        if (distribution == "geometric")
            return random.geometric(0.25);
        if (distribution == "poisson")
            return random.poisson(4);
        if (distribution == "binomial")
            return random.binomial(0.3, 10);
        if (distribution == "negativeBinomial")
            return random.negativeBinomial(0.5, 3);
        return random.negativeBinomial(0.4, 1);
    });
    // Also shows that no call in the run answered with the -1 used for refusals.
    QVERIFY(f.low >= 0);
    // The geometric row spreads the most, with a deviation of about 3.46. Over 40,000 draws its
    // mean strays by about 0.017, so 0.06 leaves it more than three times that.
    QVERIFY2(std::abs(f.mean - expectedMean) < 0.06, qPrintable(QString::number(f.mean)));
}

void TestKelRandom::countingEndsAtTopDraw()
{
    // With u = 1 the rounded sums of these stay just below 1 while their terms fade to nothing.
    KelRandom random(scriptedEngine());
    script({RAND_MAX});
    // Ten trials cannot give more than 10, so here the end is exact. The other three have no
    // largest outcome and are checked against a window.
    QCOMPARE(random.binomial(0.3, 10), 10);
    script({RAND_MAX});
    const int poisson = random.poisson(4);
    QVERIFY2(poisson > 20 && poisson < 40, qPrintable(QString::number(poisson)));
    script({RAND_MAX});
    const int geometric = random.geometric(0.25);
    // The terms 0.25 · 0.75^j shrink slowly and reach the rounding limit of a double near 1 only
    // at about j = 123, hence a higher window than for Poisson.
    QVERIFY2(geometric > 100 && geometric < 200, qPrintable(QString::number(geometric)));
    script({RAND_MAX});
    const int negative = random.negativeBinomial(0.5, 4);
    QVERIFY2(negative > 40 && negative < 100, qPrintable(QString::number(negative)));
}

void TestKelRandom::fixedResults()
{
    KelRandom random(scriptedEngine());
    // The empty script leaves the generator in charge and sets the count to 0, so the check below
    // shows that these results come without a draw.
    script({});
    QCOMPARE(random.chisquare(0), 0.0);
    QCOMPARE(random.chisquare(-2), 0.0);
    QCOMPARE(random.erlang(-1, 1.0), 0.0);
    QCOMPARE(random.erlang(-1, 0.0), 0.0);
    QCOMPARE(random.erlang(0, 1.0), 0.0);
    QCOMPARE(drawCount, 0);
    // A NaN equals nothing, itself included, so it needs isnan(). It comes after the count check,
    // which therefore says nothing about draws made here.
    QVERIFY(std::isnan(random.t(0)));
}

void TestKelRandom::defaultEngineIsTheCLibrary()
{
    KelRandom random;
    random.initSeed(4242);
    const double first = random.uniform();
    const double second = random.uniform();
    // std::rand has one state for the whole process, so both draws must be taken before it is
    // seeded again to replay them.
    std::srand(4242);
    QCOMPARE(first, std::rand() / double(RAND_MAX));
    QCOMPARE(second, std::rand() / double(RAND_MAX));
}

void TestKelRandom::portableStreams()
{
    // The streams are fixed by the C++ standard's engine and our seeding; these values must hold on
    // every machine, or a seeded batch would not repeat there.
    constexpr std::uint64_t seed = 0x0123456789ABCDEFULL;
    PortableEngine first(seed, 1);
    QCOMPARE(first.max(), 0xFFFFFFFFu);
    const std::uint32_t a = first.next();
    // The 64-bit seed goes in as two 32-bit words, the low half first, followed by the program
    // number.
    std::seed_seq sequence{0x89ABCDEFu, 0x01234567u, 1u};
    std::mt19937 reference(sequence);
    QCOMPARE(a, std::uint32_t(reference()));
    QCOMPARE(first.next(), std::uint32_t(reference()));

    // Another program, a redraw, another seed: other streams; the same arguments: the same one.
    PortableEngine again(seed, 1);
    PortableEngine second(seed, 2);
    PortableEngine redrawn(seed, 1, 1);
    // Changes the upper half of the seed alone, so an engine that used just the lower 32 bits
    // would be caught.
    PortableEngine otherSeed(seed + (1ULL << 32), 1);
    QCOMPARE(again.next(), a);
    QVERIFY(second.next() != a);
    QVERIFY(redrawn.next() != a);
    QVERIFY(otherSeed.next() != a);

    // Every draw of the generator reads the engine, the bell-shaped draw's sign included.
    KelRandom one(std::make_unique<PortableEngine>(seed, 7));
    KelRandom two(std::make_unique<PortableEngine>(seed, 7));
    // The two kinds of draw alternate on purpose: a bell-shaped draw uses a varying number of
    // engine values, and the generators must stay in step after it.
    for (int i = 0; i < 1000; ++i) {
        QCOMPARE(one.getNormalValue(0.5f, 0.2f), two.getNormalValue(0.5f, 0.2f));
        QCOMPARE(one.getUniformValue(0.0f, 1.0f), two.getUniformValue(0.0f, 1.0f));
    }
    // A sign taken from std::rand would differ between the two generators, as they would read in
    // turn from one global sequence.
    std::srand(1);
    KelRandom three(std::make_unique<PortableEngine>(seed, 7));
    std::srand(2);
    KelRandom four(std::make_unique<PortableEngine>(seed, 7));
    for (int i = 0; i < 100; ++i)
        QCOMPARE(three.normalhelper(), four.normalhelper());
}

// No application object is created; nothing in these tests needs an event loop.
QTEST_APPLESS_MAIN(TestKelRandom)
#include "tst_kelrandom.moc"
