/*
 * Exercises CmaEs, a minimiser driven from outside: ask() hands out a generation of points, the
 * caller works out their costs, and tell() takes these back in the same order until done() is
 * true. Most tests run this loop on functions whose minimum is known, either through minimise() or
 * by hand where the generations themselves matter. They check the result, the box, the budget,
 * repeatability, failed points and the case of no dimensions. Settings given in braces have the
 * budget first and the seed last.
 */
#include "cmaes.h"

#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>

namespace {
using Function = std::function<double(const std::vector<double>&)>;

// Runs the search to its end; checks on the way that every point lies in the box.
double minimise(CmaEs& search, const Function& f, const std::vector<double>& lower,
                const std::vector<double>& upper, bool* inside = nullptr)
{
    if (inside)
        *inside = true;
    // The search never calls the function itself, so this loop is the whole contract: one tell()
    // for each ask(), with one cost for each point. It ends only when the search says so.
    while (!search.done()) {
        const auto points = search.ask();
        std::vector<double> costs;
        for (const auto& x : points) {
            for (size_t i = 0; i < x.size(); ++i) {
                // Written as a negated "inside" so that a NaN coordinate, which fails both
                // comparisons, also counts as outside.
                if (inside && !(x[i] >= lower[i] && x[i] <= upper[i]))
                    *inside = false;
            }
            costs.push_back(f(x));
        }
        search.tell(costs);
    }
    return search.bestCost();
}

// The minimum is 0 at 0, 0.02, 0.04 and so on. A different target for each coordinate would expose
// mixed-up coordinates, and with 40 of them the last target is 0.78, still inside the unit cube.
double sphere(const std::vector<double>& x)
{
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        sum += (x[i] - 0.02 * double(i)) * (x[i] - 0.02 * double(i));
    return sum;
}

// Rosenbrock's valley, moved and scaled so that its minimum (0) lies at 0.3, 0.35, … inside
// the unit cube.
double rosenbrock(const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    // At x[i] = 0.3 + 0.05 i this gives y[i] = 1, where both terms of each summand vanish.
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = 4.0 * (x[i] - (0.3 + 0.05 * double(i))) + 1.0;
    double sum = 0.0;
    for (size_t i = 0; i + 1 < y.size(); ++i)
        sum += 100.0 * std::pow(y[i + 1] - y[i] * y[i], 2) + std::pow(1.0 - y[i], 2);
    return sum;
}

// Its minimum on the box lies on the lower faces.
double beyondTheFace(const std::vector<double>& x)
{
    // Without the box the minimum would be at -0.5. In the unit cube the nearest point is 0, where
    // each coordinate still costs 0.25.
    double sum = 0.0;
    for (const double v : x)
        sum += (v + 0.5) * (v + 0.5);
    return sum;
}
} // namespace

// Each slot builds its own searches, so no state passes from one test to the next.
class TestCmaEs : public QObject
{
    Q_OBJECT
private slots:
    void findsTheMinimum_data();
    void findsTheMinimum();
    void sameSeedSameSearch();
    void budgetAndStop();
    void failedPointsAreNeverTheBest();
    void nothingToSearch();
};

void TestCmaEs::findsTheMinimum_data()
{
    QTest::addColumn<int>("dimension");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    // An index into the array f of findsTheMinimum: 0 is sphere, 1 rosenbrock and 2 beyondTheFace.
    // Both lists must keep the same order.
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("budget");
    QTest::addColumn<double>("reached");
    QTest::newRow("sphere, 10 dimensions") << 10 << -5.0 << 5.0 << 0 << 6000 << 1e-8;
    QTest::newRow("sphere, 40 dimensions in the unit cube")
        << 40 << 0.0 << 1.0 << 0 << 30000 << 1e-6;
    QTest::newRow("shifted Rosenbrock, 5 dimensions") << 5 << 0.0 << 1.0 << 1 << 20000 << 1e-6;
    // Eight coordinates at 0 cost 8 × 0.25 = 2, the least possible in this box, so only the 1e-6
    // is slack.
    QTest::newRow("minimum on the faces") << 8 << 0.0 << 1.0 << 2 << 4000 << 8 * 0.25 + 1e-6;
}

void TestCmaEs::findsTheMinimum()
{
    QFETCH(int, dimension);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, function);
    QFETCH(int, budget);
    QFETCH(double, reached);
    const std::vector<double> lower(size_t(dimension), low);
    const std::vector<double> upper(size_t(dimension), high);
    CmaEs::Settings settings;
    settings.budget = budget;
    settings.seed = 2024;
    CmaEs search(lower, upper, {}, settings);
    const Function f[] = {sphere, rosenbrock, beyondTheFace};
    bool inside = false;
    const double best = minimise(search, f[function], lower, upper, &inside);
    QVERIFY(inside);
    QVERIFY2(best <= reached, qPrintable(QString::number(best)));
    // The point and the cost that are kept must belong together: evaluating the point again has to
    // give the stored cost.
    QCOMPARE(f[function](search.best()), best);
    // The search spends its budget to the last evaluation, even after it has got close enough.
    QCOMPARE(search.evaluations(), budget);
}

void TestCmaEs::sameSeedSameSearch()
{
    const std::vector<double> lower(6, 0.0), upper(6, 1.0);
    const std::vector<double> start{0.9, 0.9, 0.1, 0.1, 0.5, 0.5};
    CmaEs::Settings settings;
    settings.budget = 300;
    settings.seed = 77;
    CmaEs a(lower, upper, start, settings), b(lower, upper, start, settings);
    settings.seed = 78;
    // Built after the seed was changed, while a and b took their settings before it.
    CmaEs c(lower, upper, start, settings);
    // The first generation already tells the seeds apart.
    QVERIFY(a.ask() != c.ask());
    // A new search is needed because a has already handed out a generation that was never
    // answered; b has not been asked yet.
    CmaEs a2(lower, upper, start, {300, 0.3, 0, 77});
    minimise(a2, rosenbrock, lower, upper);
    minimise(b, rosenbrock, lower, upper);
    QCOMPARE(a2.best(), b.best());
    QCOMPARE(a2.bestCost(), b.bestCost());
    QCOMPARE(a2.generation(), b.generation());
    // Pinned: a seed searches the same in later versions (a match's manifest can be made anew).
    CmaEs pinned({0.0, 0.0}, {1.0, 2.0}, {}, {100, 0.3, 0, 3});
    const auto first = pinned.ask();
    QCOMPARE(first.size(), size_t(6));
    QCOMPARE(first[0], (std::vector<double>{0.47173217481143137, 0.044572319226547474}));
    QCOMPARE(first[5], (std::vector<double>{0.2971186029180054, 0.54590237235586891}));
}

void TestCmaEs::budgetAndStop()
{
    const std::vector<double> lower(3, 0.0), upper(3, 1.0);
    CmaEs search(lower, upper, {}, {25, 0.3, 0, 1});
    int asked = 0;
    std::vector<int> sizes;
    while (!search.done()) {
        const auto points = search.ask();
        sizes.push_back(int(points.size()));
        asked += int(points.size());
        // Equal costs tell the search nothing, yet it must go on until the budget is spent: 7 + 7
        // + 7 leaves 4 of 25.
        search.tell(std::vector<double>(points.size(), 1.0));
    }
    // 3 dimensions: 7 a generation; the last one is cut to the budget.
    QCOMPARE(asked, 25);
    QCOMPARE(sizes, (std::vector<int>{7, 7, 7, 4}));
    QVERIFY(search.ask().empty());

    CmaEs stopped(lower, upper, {}, {1000, 0.3, 0, 1});
    const auto points = stopped.ask();
    std::vector<double> costs(points.size(), 5.0);
    // One point is clearly cheapest, so best() can be checked against exactly this point after the
    // stop.
    costs[2] = 1.0;
    stopped.tell(costs);
    stopped.stop();
    QVERIFY(stopped.done());
    QVERIFY(stopped.ask().empty());
    QCOMPARE(stopped.bestCost(), 1.0);
    QCOMPARE(stopped.best(), points[2]);
}

void TestCmaEs::failedPointsAreNeverTheBest()
{
    const std::vector<double> lower(4, 0.0), upper(4, 1.0);
    CmaEs search(lower, upper, {}, {400, 0.3, 0, 9});
    // Before any cost is told the best is infinite, so the first finite cost is an improvement.
    QCOMPARE(search.bestCost(), std::numeric_limits<double>::infinity());
    // Half the box fails (a broken program): the search keeps to the other half.
    const double best = minimise(
        search,
        [](const std::vector<double>& x) {
            // NaN stands for a failed evaluation. It compares false with every number, so it needs
            // its own handling to keep it from upsetting the ranking or becoming the best.
            return x[0] < 0.5 ? std::numeric_limits<double>::quiet_NaN() : sphere(x);
        },
        lower, upper);
    QVERIFY(std::isfinite(best));
    QVERIFY(search.best()[0] >= 0.5);
    // In the working half the least cost is 0.5² = 0.25, with the first coordinate at the edge and
    // the others on target, so 0.3 demands a result close to it.
    QVERIFY(best < 0.3);
}

void TestCmaEs::nothingToSearch()
{
    // Without dimensions there is one possible point, so a single evaluation ends the search
    // although the budget allows 1000.
    CmaEs search({}, {}, {}, {1000, 0.3, 0, 1});
    QCOMPARE(search.dimension(), 0);
    const auto points = search.ask();
    QCOMPARE(points.size(), size_t(1));
    search.tell({2.5});
    QVERIFY(search.done());
    QCOMPARE(search.bestCost(), 2.5);
}

QTEST_GUILESS_MAIN(TestCmaEs)
#include "tst_cmaes.moc"
