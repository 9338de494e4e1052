/*
 * Minimises a cost over a box by sampling generations of points from a normal distribution that
 * adapts to the costs told. A caller loops over ask, evaluation and tell until done: ask keeps the
 * raw points, and tell needs them to update the mean, the covariance and the step size. Those raw
 * points live in an unbounded copy of the unit cube and are folded and scaled only on their way
 * out. Restarts reset the distribution, while the best point and the counters carry on.
 */
#include "cmaes.h"

#include "searchdraws.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The distribution has shrunk to nothing (in the unit cube) below this step…
constexpr double kTolX = 1e-11;
// … or the covariance matrix has become too ill-conditioned to be trusted.
constexpr double kMaxCondition = 1e14;

// Folds a coordinate of the unbounded search space into [0, 1] by reflection at the faces.
double reflect(double y)
{
    // The folding has period 2: 1.3 becomes 0.7, and -0.2 becomes 1.8 and then 0.2. std::fmod
    // keeps the sign of y, hence the shift for negative values.
    if (!std::isfinite(y))
        return 0.5;
    double t = std::fmod(y, 2.0);
    if (t < 0.0)
        t += 2.0;
    return t > 1.0 ? 2.0 - t : t;
}

} // namespace

struct CmaEs::Private
{
    int n = 0;
    Settings settings;
    Eigen::VectorXd lower, range;
    std::vector<double> bestPoint;
    double bestCost = kInfinity;
    int evaluations = 0;
    int generation = 0;
    int restarts = 0;
    bool stopped = false;

    // The strategy's state, in the unit cube's coordinates (before reflection).
    int lambda = 0, mu = 0;
    Eigen::VectorXd weights;
    double mueff = 0, cc = 0, cs = 0, c1 = 0, cmu = 0, damps = 0, chiN = 0;
    Eigen::VectorXd mean, pc, ps;
    Eigen::MatrixXd C, B;
    Eigen::VectorXd D; // square roots of C's eigenvalues
    double sigma = 0;
    int eigenAt = 0; // the generation whose C, B and D agree
    int localGeneration = 0;

    // The last ask: the raw points y and the standard normal draws behind them.
    std::vector<Eigen::VectorXd> asked;

    // Resets the distribution for a first start or a restart. It needs n > 0, since several rates
    // divide by n, and leaves the best point and the counters alone.
    void begin(int populationSize, const Eigen::VectorXd& start)
    {
        // At least 2, so that mu is at least 1 and there is a weight to normalise. With lambda =
        // 6, mu is 3 and the weights come to about 0.64, 0.28 and 0.08, best point first.
        lambda = std::max(2, populationSize);
        mu = lambda / 2;
        weights.resize(mu);
        for (int i = 0; i < mu; ++i)
            weights[i] = std::log(lambda / 2.0 + 0.5) - std::log(i + 1.0);
        weights /= weights.sum();
        mueff = 1.0 / weights.squaredNorm();
        const double dn = n;
        cc = (4.0 + mueff / dn) / (dn + 4.0 + 2.0 * mueff / dn);
        cs = (mueff + 2.0) / (dn + mueff + 5.0);
        c1 = 2.0 / ((dn + 1.3) * (dn + 1.3) + mueff);
        // The cap keeps c1 + cmu at or below 1, so that the old covariance does not get a negative
        // weight in update.
        cmu = std::min(1.0 - c1,
                       2.0 * (mueff - 2.0 + 1.0 / mueff) / ((dn + 2.0) * (dn + 2.0) + mueff));
        damps = 1.0 + 2.0 * std::max(0.0, std::sqrt((mueff - 1.0) / (dn + 1.0)) - 1.0) + cs;
        // Approximates the expected length of an n-dimensional standard normal vector, the
        // yardstick for the length of ps in update.
        chiN = std::sqrt(dn) * (1.0 - 1.0 / (4.0 * dn) + 1.0 / (21.0 * dn * dn));
        mean = start;
        pc = Eigen::VectorXd::Zero(n);
        ps = Eigen::VectorXd::Zero(n);
        C = Eigen::MatrixXd::Identity(n, n);
        B = Eigen::MatrixXd::Identity(n, n);
        D = Eigen::VectorXd::Ones(n);
        sigma = settings.sigma;
        eigenAt = 0;
        localGeneration = 0;
    }

    std::vector<double> toBox(const Eigen::VectorXd& y) const
    {
        std::vector<double> x(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            x[size_t(i)] = lower[i] + range[i] * reflect(y[i]);
        return x;
    }

    bool converged() const
    {
        // The tests below are negated so that a NaN counts as converged and leads to a restart. D
        // holds square roots, so its ratio is squared to get the condition number.
        const double spread = sigma * std::sqrt(C.diagonal().maxCoeff());
        const double condition = D.maxCoeff() / std::max(D.minCoeff(), 1e-300);
        return !(spread > kTolX) || !(condition * condition < kMaxCondition) ||
               !std::isfinite(sigma);
    }

    // Expects a full generation: lambda raw points in asked and at least as many costs. The mean
    // moves first, and the steps are then measured from the old mean with the old sigma, so sigma
    // may only change after C has been updated.
    void update(const std::vector<double>& costs)
    {
        std::vector<int> order(static_cast<size_t>(lambda));
        std::iota(order.begin(), order.end(), 0);
        // Failed points last; ties keep the order asked, so the result does not depend on the
        // sort's implementation.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            // NaN is turned into infinity because comparing it directly would give the sort an
            // inconsistent order.
            const double ca = std::isfinite(costs[size_t(a)]) ? costs[size_t(a)] : kInfinity;
            const double cb = std::isfinite(costs[size_t(b)]) ? costs[size_t(b)] : kInfinity;
            return ca < cb;
        });
        const Eigen::VectorXd old = mean;
        mean = Eigen::VectorXd::Zero(n);
        for (int i = 0; i < mu; ++i)
            mean += weights[i] * asked[size_t(order[size_t(i)])];
        const Eigen::VectorXd yw = (mean - old) / sigma;
        // C^(-1/2) yw = B D^-1 B^T yw
        const Eigen::VectorXd invSqrt = B * (B.transpose() * yw).cwiseQuotient(D);
        ps = (1.0 - cs) * ps + std::sqrt(cs * (2.0 - cs) * mueff) * invSqrt;
        ++localGeneration;
        const double psNorm = ps.norm();
        // False while ps is unusually long, which holds back pc during fast step growth. The
        // square root corrects for ps having started at zero; localGeneration is already at least
        // 1 here, so the divisor is not zero.
        const bool hsig =
            psNorm / std::sqrt(1.0 - std::pow(1.0 - cs, 2.0 * localGeneration)) / chiN <
            1.4 + 2.0 / (n + 1.0);
        pc = (1.0 - cc) * pc + (hsig ? std::sqrt(cc * (2.0 - cc) * mueff) : 0.0) * yw;
        Eigen::MatrixXd rankMu = Eigen::MatrixXd::Zero(n, n);
        for (int i = 0; i < mu; ++i) {
            const Eigen::VectorXd yi = (asked[size_t(order[size_t(i)])] - old) / sigma;
            rankMu += weights[i] * yi * yi.transpose();
        }
        // Makes up for the variance that pc misses in a generation where hsig is false.
        const double lost = hsig ? 0.0 : c1 * cc * (2.0 - cc);
        C = (1.0 - c1 - cmu + lost) * C + c1 * pc * pc.transpose() + cmu * rankMu;
        // A path longer than expected raises sigma and a shorter one lowers it; the cap limits
        // growth to a factor of e per generation.
        sigma *= std::exp(std::min(1.0, (cs / damps) * (psNorm / chiN - 1.0)));
        // In the unit cube a step beyond the whole range says nothing more.
        sigma = std::min(sigma, 2.0);
        // The eigendecomposition is brought up to date lazily, as the tutorial advises.
        if (localGeneration - eigenAt > lambda / (c1 + cmu) / n / 10.0) {
            // Until the next refresh, ask keeps sampling with the older B and D. With n = 10 and
            // lambda = 10 the threshold is about 2.8, so this runs every third generation.
            eigenAt = localGeneration;
            // Mirrors the upper triangle so that rounding cannot leave C slightly asymmetric.
            C = C.triangularView<Eigen::Upper>();
            C = C.selfadjointView<Eigen::Upper>();
            Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(C);
            B = solver.eigenvectors();
            // Rounding can make an eigenvalue zero or negative; the floor keeps the root real and
            // the division by D in update defined.
            D = solver.eigenvalues().cwiseMax(1e-300).cwiseSqrt();
        }
    }
};

CmaEs::CmaEs(const std::vector<double>& lower, const std::vector<double>& upper,
             const std::vector<double>& start, const Settings& settings)
    : d(std::make_unique<Private>())
{
    // Extra entries in the longer bound are ignored. Swapped bounds are put in order below, and
    // missing start coordinates take the middle of their range.
    d->n = int(std::min(lower.size(), upper.size()));
    d->settings = settings;
    d->lower.resize(d->n);
    d->range.resize(d->n);
    Eigen::VectorXd first(d->n);
    for (int i = 0; i < d->n; ++i) {
        const double low = std::min(lower[size_t(i)], upper[size_t(i)]);
        const double high = std::max(lower[size_t(i)], upper[size_t(i)]);
        d->lower[i] = low;
        d->range[i] = high - low;
        const double x = size_t(i) < start.size() ? start[size_t(i)] : low + 0.5 * (high - low);
        // A range of zero width would divide by zero; any position in it maps back to the same
        // value, so the centre serves.
        first[i] = d->range[i] > 0.0 ? std::clamp((x - low) / d->range[i], 0.0, 1.0) : 0.5;
    }
    // For n = 10 this is 4 + floor(6.9) = 10.
    const int standard = 4 + int(std::floor(3.0 * std::log(std::max(1, d->n))));
    if (d->n > 0)
        d->begin(settings.populationSize > 0 ? settings.populationSize : standard, first);
}

// Defined here because the unique_ptr needs the complete Private to destroy it.
CmaEs::~CmaEs() = default;

int CmaEs::dimension() const
{
    return d->n;
}

std::vector<std::vector<double>> CmaEs::ask()
{
    std::vector<std::vector<double>> points;
    d->asked.clear();
    if (done())
        return points;
    if (d->n == 0) {
        // Nothing to search: the one point there is.
        d->asked.emplace_back();
        points.emplace_back();
        return points;
    }
    // With a budget of 25 and lambda = 10 the generations have 10, 10 and 5 points.
    const int count = std::min(d->lambda, d->settings.budget - d->evaluations);
    // Only tell advances the generation, so asking again before telling returns the same points.
    SearchDraws random(d->settings.seed, std::uint32_t(d->generation));
    for (int k = 0; k < count; ++k) {
        Eigen::VectorXd z(d->n);
        for (int i = 0; i < d->n; ++i)
            z[i] = random.gaussian();
        // D stretches the draw along the principal axes and B rotates it, which gives the points
        // the covariance sigma² C.
        const Eigen::VectorXd y = d->mean + d->sigma * (d->B * d->D.cwiseProduct(z));
        d->asked.push_back(y);
        points.push_back(d->toBox(y));
    }
    return points;
}

void CmaEs::tell(const std::vector<double>& costs)
{
    // Surplus costs are ignored. Without a preceding ask that returned points, nothing happens.
    const size_t count = std::min(costs.size(), d->asked.size());
    if (count == 0)
        return;
    for (size_t k = 0; k < count; ++k) {
        // The strict comparison keeps the earlier of two equally good points.
        if (std::isfinite(costs[k]) && costs[k] < d->bestCost) {
            d->bestCost = costs[k];
            d->bestPoint = d->toBox(d->asked[k]);
        }
    }
    d->evaluations += int(count);
    const int told = d->generation++;
    if (d->n == 0) {
        d->stopped = true;
        return;
    }
    // A short last generation (the end of the budget) only counts towards the best.
    if (int(count) == d->lambda)
        d->update(costs);
    d->asked.clear();
    if (!done() && d->converged()) {
        ++d->restarts;
        // Generation numbers are not negative, so setting the top bit gives the restart a stream
        // index that no generation uses.
        SearchDraws random(d->settings.seed, std::uint32_t(told) ^ 0x80000000u);
        Eigen::VectorXd start(d->n);
        for (int i = 0; i < d->n; ++i)
            start[i] = random.uniform();
        // The population doubles with each restart, for example 10, 20, 40; the new search starts
        // from a random point with the initial sigma.
        d->begin(2 * d->lambda, start);
    }
}

// Points already asked for can still be told afterwards and may still improve the best.
void CmaEs::stop()
{
    d->stopped = true;
}

bool CmaEs::done() const
{
    return d->stopped || d->evaluations >= d->settings.budget;
}

int CmaEs::evaluations() const
{
    return d->evaluations;
}

int CmaEs::generation() const
{
    return d->generation;
}

int CmaEs::restarts() const
{
    return d->restarts;
}

// Empty until a finite cost has been told. The reference points into this object, and a later tell
// can change what it shows.
const std::vector<double>& CmaEs::best() const
{
    return d->bestPoint;
}

double CmaEs::bestCost() const
{
    return d->bestCost;
}
