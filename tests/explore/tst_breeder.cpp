/*
 * Exercises Breeder, which makes children from a recipe's rows and the value lists of some
 * parents. Each test builds a small recipe, constructs a breeder from recipe, parents, seed,
 * mutation rate and amount, and compares the children with the parents, either exactly or within
 * loose statistical limits. The seeds are fixed, so those statistics repeat from run to run as
 * long as the order of the draws stays the same. Children are numbered from 1, and a child depends
 * on the seed and its own number, not on which children were asked for before it.
 */
#include "breeder.h"

#include <QtTest>

namespace {
// Sets val to 0.25 whatever the mode, because fixedRowsNeverChange expects that value from its
// Constant row. min and max are stored as given, so a caller can pass them reversed.
paramStruct row(qint32 mode, float min = 0.0f, float max = 1.0f)
{
    paramStruct p = Recipe::newRow();
    p.mode = mode;
    p.min = min;
    p.max = max;
    p.val = 0.25f;
    return p;
}

Recipe recipeOf(std::initializer_list<paramStruct> rows)
{
    Recipe r;
    for (const paramStruct& p : rows)
        r.params.append(p);
    return r;
}
} // namespace

// Qt Test runs each private slot as a test, except those ending in _data: they fill the table for
// the slot of the same name, which then runs once for each table row.
class TestBreeder : public QObject
{
    Q_OBJECT
private slots:
    void crossoverTakesEachValueFromAParent();
    void mutationStaysInTheRowsBounds_data();
    void mutationStaysInTheRowsBounds();
    void fixedRowsNeverChange();
    void oneParentMutatesOnly();
    void sameSeedSameChildrenHoweverSplit();
    void problems_data();
    void problems();
};

// Without mutation each value is one of the two recorded parents', and both parents give some.
void TestBreeder::crossoverTakesEachValueFromAParent()
{
    const int n = 200;
    Recipe recipe = Recipe::uniform(n);
    QList<QList<float>> parents;
    for (int p = 0; p < 4; ++p) {
        // Parents differ by 0.1 and rows by 0.0001, so over 200 rows a parent spans less than 0.02
        // and no two parents share a value in a row. Parent 2 holds 0.205 in row 50 where parent 3
        // holds 0.305, so a value names the parent it came from.
        QList<float> v;
        for (int i = 0; i < n; ++i)
            v.append(float(p) / 10.0f + float(i) / 10000.0f);
        parents.append(v);
    }
    // A rate of 0 switches mutation off, which is what allows the exact float comparisons below.
    Breeder breeder(recipe, parents, 7, 0.0, 0.1);
    QSet<QPair<int, int>> pairs;
    for (const Breeder::Child& c : breeder.children(1, 40)) {
        QVERIFY(c.first >= 0 && c.first < 4);
        QVERIFY(c.second >= 0 && c.second < 4);
        QVERIFY(c.first != c.second);
        // The pairs are ordered, so (1, 2) and (2, 1) count as two; four parents give twelve
        // possible pairs.
        pairs.insert({c.first, c.second});
        // Since no value belongs to both parents, the two counts add up to 200. The standard
        // deviation of an even split is about 7, so the limit of 60 lies more than five deviations
        // below the expected 100.
        int fromFirst = 0, fromSecond = 0;
        for (int i = 0; i < n; ++i) {
            const float v = c.values.at(i);
            const bool a = v == parents.at(c.first).at(i);
            const bool b = v == parents.at(c.second).at(i);
            QVERIFY2(a || b, qPrintable(QString("row %1").arg(i)));
            fromFirst += a;
            fromSecond += b;
        }
        // Uniform crossover: about half from each (200 rows: far from all or none).
        QVERIFY(fromFirst > 60 && fromSecond > 60);
    }
    // Parents are picked at random: many different pairs over 40 children.
    QVERIFY(pairs.size() >= 6);
}

void TestBreeder::mutationStaysInTheRowsBounds_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("parent");
    QTest::addColumn<float>("low");
    QTest::addColumn<float>("high");
    // The parent starts 0.02 below the upper bound, so many steps would leave the range and must
    // be cut back.
    QTest::newRow("uniform 0.3…0.6") << int(Uniform) << 0.3f << 0.6f << 0.58f << 0.3f << 0.6f;
    // With min above max the range is the same 0.3 to 0.6, so low and high are given in sorted
    // order here.
    QTest::newRow("uniform reversed") << int(Uniform) << 0.6f << 0.3f << 0.31f << 0.3f << 0.6f;
    // A Normal row is held to 0 and 1 only: its min and max do not limit the children, and the
    // parent at 0.98 already lies outside them.
    QTest::newRow("normal near 1") << int(Normal) << 0.3f << 0.6f << 0.98f << 0.0f << 1.0f;
    QTest::newRow("normal near 0") << int(Normal) << 0.3f << 0.6f << 0.01f << 0.0f << 1.0f;
}

void TestBreeder::mutationStaysInTheRowsBounds()
{
    QFETCH(int, mode);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, parent);
    QFETCH(float, low);
    QFETCH(float, high);
    Recipe recipe = recipeOf({row(mode, min, max)});
    // One parent and a rate of 1 leave mutation as the only source of change, and the large amount
    // of 0.5 drives many children into the bounds.
    Breeder breeder(recipe, {{parent}}, 3, 1.0, 0.5);
    int moved = 0, atBound = 0;
    for (const Breeder::Child& c : breeder.children(1, 500)) {
        const float v = c.values.at(0);
        QVERIFY2(v >= low && v <= high, qPrintable(QString::number(v)));
        moved += v != parent;
        // The exact comparison works because a clamped value is the bound itself, not something
        // near it.
        atBound += v == low || v == high;
    }
    QVERIFY(moved > 450);
    // A big step from near a bound is clamped to it, not folded or dropped.
    QVERIFY(atBound > 50);
}

void TestBreeder::fixedRowsNeverChange()
{
    Recipe recipe = recipeOf({row(Constant), row(Uniform), row(Normal), row(Uniform)});
    const QList<QList<float>> parents{{0.25f, 0.1f, 0.2f, 0.3f}, {0.25f, 0.9f, 0.8f, 0.7f}};
    Breeder breeder(recipe, parents, 11, 1.0, 0.3);
    // Row 3 is Uniform and would mutate, but being kept makes it fixed, just as being Constant
    // does for row 0.
    breeder.setKeptRows({false, false, false, true});
    QVERIFY(breeder.isFixed(0) && !breeder.isFixed(1) && !breeder.isFixed(2) && breeder.isFixed(3));
    int changed = 0;
    for (const Breeder::Child& c : breeder.children(1, 100)) {
        QCOMPARE(c.values.at(0), 0.25f);
        // A kept row follows the first parent alone: 0.3 if that is parent 0, 0.7 if it is parent
        // 1. It is neither crossed over nor mutated.
        QCOMPARE(c.values.at(3), parents.at(c.first).at(3));
        // The free row counts as changed when it equals neither parent's value, so crossover alone
        // would leave this count at zero.
        changed += c.values.at(1) != 0.1f && c.values.at(1) != 0.9f;
    }
    QVERIFY(changed > 80);
}

void TestBreeder::oneParentMutatesOnly()
{
    const int n = 1000;
    Recipe recipe = Recipe::uniform(n);
    // Starting at 0.5 puts both bounds about five typical steps away, so clamping hardly disturbs
    // the measured deviation.
    QList<float> parent(n, 0.5f);
    Breeder breeder(recipe, {parent}, 5); // default rate 0.2, amount 0.1
    const Breeder::Child c = breeder.child(1);
    QCOMPARE(c.first, 0);
    // With a single parent there is nobody to cross with, which the child records as a second
    // parent of -1.
    QCOMPARE(c.second, -1);
    int moved = 0;
    double squares = 0.0;
    for (int i = 0; i < n; ++i) {
        moved += c.values.at(i) != 0.5f;
        squares += (c.values.at(i) - 0.5) * (c.values.at(i) - 0.5);
    }
    // About a fifth of the rows move (binomial: 200 ± 13), by steps of about 0.1.
    QVERIFY2(moved > 150 && moved < 250, qPrintable(QString::number(moved)));
    // Dividing by the moved rows, not by all 1000, gives the size of a step; rows that stayed add
    // nothing to the sum.
    const double deviation = std::sqrt(squares / moved);
    QVERIFY2(deviation > 0.07 && deviation < 0.13, qPrintable(QString::number(deviation)));
}

void TestBreeder::sameSeedSameChildrenHoweverSplit()
{
    Recipe recipe = Recipe::uniform(50);
    QList<QList<float>> parents;
    for (int p = 0; p < 3; ++p)
        parents.append(QList<float>(50, 0.2f * float(p + 1)));
    const Breeder breeder(recipe, parents, 0x123456789ULL);
    const QList<Breeder::Child> whole = breeder.children(1, 20);
    // The arguments are the first child's number and a count: 1 to 7 here and 8 to 20 next, which
    // together match the twenty above. A generator running on from child to child would fail this.
    QList<Breeder::Child> split = breeder.children(1, 7);
    split.append(breeder.children(8, 13));
    for (int k = 0; k < 20; ++k) {
        QCOMPARE(split.at(k).values, whole.at(k).values);
        QCOMPARE(split.at(k).first, whole.at(k).first);
        QCOMPARE(split.at(k).second, whole.at(k).second);
    }
    // A fresh breeder with the same seed agrees; another seed or a redraw does not.
    QCOMPARE(Breeder(recipe, parents, 0x123456789ULL).child(5).values, whole.at(4).values);
    // The seeds differ in their lowest bit only, and child 5 sits at index 4 because numbering
    // starts at 1.
    QVERIFY(Breeder(recipe, parents, 0x123456788ULL).child(5).values != whole.at(4).values);
    QVERIFY(breeder.child(5, 1).values != whole.at(4).values);
    // Pinned: files bred from a seed today are bred the same by later versions (the order of the
    // draws is part of the promise).
    const Breeder pinned(
        Recipe::uniform(4),
        {{0.1f, 0.2f, 0.3f, 0.4f}, {0.9f, 0.8f, 0.7f, 0.6f}, {0.5f, 0.5f, 0.5f, 0.5f}}, 2026, 0.5,
        0.1);
    // The third value, 0.7, is parent 1's own; the other three match neither parent, so both an
    // untouched and a mutated row are pinned.
    const Breeder::Child second = pinned.child(2);
    QCOMPARE(second.first, 1);
    QCOMPARE(second.second, 2);
    QCOMPARE(second.values, (QList<float>{0.975814998f, 0.562954366f, 0.7f, 0.643515885f}));
}

void TestBreeder::problems_data()
{
    QTest::addColumn<int>("parents");
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("problem");
    QTest::newRow("fine") << 2 << 3 << 0.2 << QString();
    QTest::newRow("no parent") << 0 << 3 << 0.2 << "No program is marked as a parent.";
    // Both parents are too short, but the message names only the first, counting from 1.
    QTest::newRow("wrong size") << 2 << 2 << 0.2
                                << "Parent 1 has 2 values; the plug-in has 3 parameters.";
    QTest::newRow("rate") << 1 << 3 << 1.5 << "The rate must lie between 0 and 1.";
}

void TestBreeder::problems()
{
    QFETCH(int, parents);
    QFETCH(int, size);
    QFETCH(double, rate);
    QFETCH(QString, problem);
    QList<QList<float>> values;
    for (int i = 0; i < parents; ++i)
        values.append(QList<float>(size, 0.5f));
    // The constructor accepts bad input and reports it through problem(), so a caller can ask
    // before breeding.
    const Breeder breeder(Recipe::uniform(3), values, 1, rate);
    QCOMPARE(breeder.problem(), problem);
    // A breed that cannot be made gives empty children, never a crash.
    QCOMPARE(breeder.child(1).values.isEmpty(), !problem.isEmpty());
}

// Runs without a GUI application. The moc file has to be included after the class, because
// Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestBreeder)
#include "tst_breeder.moc"
