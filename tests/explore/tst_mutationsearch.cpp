/*
 * Exercises MutationSearch, which is driven by the same ask() and tell() loop as CmaEs but works
 * in two phases: it first spreads points evenly over the box, then changes a few coordinates of
 * the best point so far. The tests run it on functions with known minima and also look into each
 * phase by hand, through exploring() and by comparing children with their parent. Budget,
 * stopping, failed points and repeatability are checked as well. Settings given in braces have the
 * budget first and the seed third.
 */
#include "mutationsearch.h"

#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>

namespace {
using Function = std::function<double(const std::vector<double>&)>;

// Tests the points against the unit cube, so inside is meaningful only for searches whose bounds
// are 0 and 1.
double minimise(MutationSearch& search, const Function& f, bool* inside = nullptr)
{
    if (inside)
        *inside = true;
    // Costs go back in the order of the points, one for each; this order is the only link between
    // a cost and its point.
    while (!search.done()) {
        const auto points = search.ask();
        std::vector<double> costs;
        for (const auto& x : points) {
            for (const double v : x)
                if (inside && !(v >= 0.0 && v <= 1.0))
                    *inside = false;
            costs.push_back(f(x));
        }
        search.tell(costs);
    }
    return search.bestCost();
}

// The minimum is at 0.3, 0.35, 0.4 and so on. From the sixteenth coordinate on the target lies
// above 1, so with 40 dimensions the least cost in the unit cube is above 0.
double sphere(const std::vector<double>& x)
{
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        sum += (x[i] - 0.3 - 0.05 * double(i)) * (x[i] - 0.3 - 0.05 * double(i));
    return sum;
}

// What a synth with many parameters is like: a third of them stepped (a wrong step costs 1),
// a sixth changing nothing, the others continuous with weights from 0.1 to 3.
double stepped(const std::vector<double>& x)
{
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        // Multiples of 0.37 without their whole part scatter the targets over 0 to 1, so no single
        // value suits all coordinates.
        const double target = std::fmod(0.37 * double(i + 1), 1.0);
        // These coordinates cost nothing wherever they are. With 40 dimensions there are 6 of
        // them, besides 14 stepped and 20 continuous ones.
        if (i % 6 == 5)
            continue;
        if (i % 3 == 0) {
            // From 2 to 8 steps. For i = 3 there are 5 steps and the target 0.48 falls in step 2,
            // so any x from 0.4 up to 0.6 costs nothing. The min() puts x = 1 into the last step
            // instead of one beyond it.
            const int steps = 2 + int(i % 7);
            sum +=
                std::min(steps - 1, int(x[i] * steps)) != std::min(steps - 1, int(target * steps));
        } else {
            // The square root is steepest at the target: being off by 0.01 still costs a tenth of
            // the weight, so coming near is not enough.
            sum += (0.1 + 2.9 * double(i % 5) / 4.0) * std::sqrt(std::fabs(x[i] - target));
        }
    }
    return sum;
}
} // namespace

// The slots share no searches; each one builds its own with a fixed seed, so a failure can be
// repeated.
class TestMutationSearch : public QObject
{
    Q_OBJECT
private slots:
    void findsTheMinimum_data();
    void findsTheMinimum();
    void firstPhaseCoversTheBox();
    void childrenChangeFewCoordinates();
    void sameSeedSameSearch();
    void budgetStopAndFailures();
};

void TestMutationSearch::findsTheMinimum_data()
{
    QTest::addColumn<int>("dimension");
    // An index into the array f of findsTheMinimum: 0 is sphere and 1 is stepped.
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("budget");
    QTest::addColumn<double>("reached");
    QTest::newRow("sphere, 3 dimensions") << 3 << 0 << 1000 << 1e-5;
    // CMA-ES reaches 10 there, the best of as many random draws 20.
    QTest::newRow("stepped, 40 dimensions") << 40 << 1 << 1000 << 6.0;
}

void TestMutationSearch::findsTheMinimum()
{
    QFETCH(int, dimension);
    QFETCH(int, function);
    QFETCH(int, budget);
    QFETCH(double, reached);
    const Function f[] = {sphere, stepped};
    MutationSearch::Settings settings;
    settings.budget = budget;
    settings.seed = 2024;
    MutationSearch search(std::vector<double>(size_t(dimension), 0.0),
                          std::vector<double>(size_t(dimension), 1.0), {}, settings);
    bool inside = false;
    const double best = minimise(search, f[function], &inside);
    QVERIFY(inside);
    QVERIFY2(best <= reached, qPrintable(QString::number(best)));
    // Checks that the best point and the best cost come from the same evaluation.
    QCOMPARE(f[function](search.best()), best);
    QCOMPARE(search.evaluations(), budget);
}

// The first phase is a Latin hypercube of the box: each coordinate falls once in each of as
// many slices as there are points.
void TestMutationSearch::firstPhaseCoversTheBox()
{
    MutationSearch::Settings settings;
    settings.budget = 200;
    settings.explore = 0.25;
    settings.seed = 3;
    // Three ranges of different place and width, so a mistake in scaling to the box would show up
    // in the slices.
    MutationSearch search({-1.0, 0.0, 10.0}, {1.0, 1.0, 20.0}, {}, settings);
    std::vector<std::vector<double>> first;
    while (search.exploring()) {
        const auto points = search.ask();
        QCOMPARE(points.size(), size_t(7)); // 4 + floor(3 ln 3)
        first.insert(first.end(), points.begin(), points.end());
        // Equal costs are enough, because the points of this phase are meant to cover the box
        // whatever they cost.
        search.tell(std::vector<double>(points.size(), 1.0));
    }
    QCOMPARE(first.size(), size_t(49)); // 0.25 × 200 in whole generations
    const double lower[] = {-1.0, 0.0, 10.0}, range[] = {2.0, 1.0, 10.0};
    for (int i = 0; i < 3; ++i) {
        std::vector<int> slices(first.size(), 0);
        for (const auto& x : first)
            ++slices[size_t((x[size_t(i)] - lower[i]) / range[i] * double(first.size()))];
        // 49 points over 49 slices: if each slice holds exactly one point, none is empty and none
        // is used twice.
        QCOMPARE(std::count(slices.begin(), slices.end(), 1), qsizetype(first.size()));
    }
}

// After the first phase every child is the best point with a few coordinates changed, and
// the best moves to a better child.
void TestMutationSearch::childrenChangeFewCoordinates()
{
    MutationSearch::Settings settings;
    settings.budget = 10000;
    // Leaves out the first phase, so that the very first children already come from the start
    // point, 0.5 everywhere.
    settings.explore = 0.0;
    settings.seed = 8;
    const int n = 40;
    MutationSearch search(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                          std::vector<double>(n, 0.5), settings);
    std::vector<double> parent(n, 0.5);
    double changedSum = 0.0;
    int children = 0;
    // 50 generations of 4 + floor(3 ln 40) = 15 points are 750 children, far below the budget, so
    // the search cannot run out in this loop.
    for (int g = 0; g < 50; ++g) {
        const auto points = search.ask();
        std::vector<double> costs;
        for (const auto& x : points) {
            int changed = 0;
            for (int i = 0; i < n; ++i)
                changed += x[size_t(i)] != parent[size_t(i)];
            // The exact comparison relies on untouched coordinates being copied bit for bit. A
            // child without any change would waste an evaluation on a known cost.
            QVERIFY(changed >= 1);
            changedSum += changed;
            ++children;
            costs.push_back(sphere(x));
        }
        search.tell(costs);
        // Has to follow tell(), which may have moved the best: the next generation is bred from
        // this point, and an old parent would make the counts of changes wrong.
        parent = search.best();
        QCOMPARE(search.bestCost(), sphere(parent));
    }
    // About two a child.
    QVERIFY2(changedSum / children > 1.5 && changedSum / children < 3.5,
             qPrintable(QString::number(changedSum / children)));
}

void TestMutationSearch::sameSeedSameSearch()
{
    const std::vector<double> lower(6, 0.0), upper(6, 1.0);
    MutationSearch::Settings settings;
    settings.budget = 300;
    settings.seed = 77;
    MutationSearch a(lower, upper, {}, settings), b(lower, upper, {}, settings);
    settings.seed = 78;
    MutationSearch c(lower, upper, {}, settings);
    // Uses up the first generation of a without answering it, which is why a2 is built below for
    // the full run.
    QVERIFY(a.ask() != c.ask());
    MutationSearch a2(lower, upper, {}, {300, 0, 77});
    minimise(a2, sphere);
    minimise(b, sphere);
    QCOMPARE(a2.best(), b.best());
    QCOMPARE(a2.bestCost(), b.bestCost());
    // Pinned: a seed searches the same in later versions (a match's manifest can be made anew).
    MutationSearch pinned({0.0, 0.0}, {1.0, 2.0}, {}, {100, 0, 3});
    const auto first = pinned.ask();
    QCOMPARE(first.size(), size_t(6));
    QCOMPARE(first[0], (std::vector<double>{0.21624962953501381, 0.14115884579950944}));
    QCOMPARE(first[5], (std::vector<double>{0.023204505841325346, 0.84956787823466584}));
}

void TestMutationSearch::budgetStopAndFailures()
{
    const std::vector<double> lower(3, 0.0), upper(3, 1.0);
    MutationSearch search(lower, upper, {}, {25, 0, 1});
    std::vector<int> sizes;
    while (!search.done()) {
        const auto points = search.ask();
        sizes.push_back(int(points.size()));
        search.tell(std::vector<double>(points.size(), 1.0));
    }
    // Three dimensions give 4 + floor(3 ln 3) = 7 points, and after 21 evaluations only 4 of the
    // 25 are left.
    QCOMPARE(sizes, (std::vector<int>{7, 7, 7, 4}));
    QVERIFY(search.ask().empty());

    // Half the box fails (a broken program): never the best.
    MutationSearch failing(std::vector<double>(4, 0.0), std::vector<double>(4, 1.0), {},
                           {400, 0, 9});
    QCOMPARE(failing.bestCost(), std::numeric_limits<double>::infinity());
    // Failed points are told as NaN, and the search has to pass over them both as a result and as
    // a parent.
    const double best = minimise(failing, [](const std::vector<double>& x) {
        return x[0] < 0.5 ? std::numeric_limits<double>::quiet_NaN() : sphere(x);
    });
    QVERIFY(std::isfinite(best));
    QVERIFY(failing.best()[0] >= 0.5);

    MutationSearch stopped(lower, upper, {}, {1000, 0, 1});
    const auto points = stopped.ask();
    std::vector<double> costs(points.size(), 5.0);
    costs[2] = 1.0;
    stopped.tell(costs);
    // Stopping after tell() keeps what was learned: the cheapest point, index 2, stays available
    // although the budget is hardly touched.
    stopped.stop();
    QVERIFY(stopped.done());
    QVERIFY(stopped.ask().empty());
    QCOMPARE(stopped.bestCost(), 1.0);
    QCOMPARE(stopped.best(), points[2]);

    // With no coordinates there is nothing to mutate: one evaluation is asked for, its cost
    // becomes the best, and the search is done.
    MutationSearch nothing({}, {}, {}, {1000, 0, 1});
    QCOMPARE(nothing.ask().size(), size_t(1));
    nothing.tell({2.5});
    QVERIFY(nothing.done());
    QCOMPARE(nothing.bestCost(), 2.5);
}

QTEST_GUILESS_MAIN(TestMutationSearch)
#include "tst_mutationsearch.moc"
