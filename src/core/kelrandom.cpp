#include "kelrandom.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Inverse transform by sequential search: adds term(k) for k = 0, 1, ... until the sum reaches u,
// and answers the last k added. Rounding can keep the sum just below u while the terms have become
// too small to move it (or zero, past n for the binomial); the search then ends at the last k that
// still moved the sum.
template <typename Term> int sequentialSearch(double u, Term term)
{
    double sum = 0.0;
    for (int k = 0;; ++k) {
        const double before = sum;
        sum += term(k);
        if (!(u > sum) || k == INT_MAX)
            return k;
        if (sum == before)
            return k > 0 ? k - 1 : 0;
    }
}

// n! or n·(n−1)·…·(n−r+1) in 32 bits; products beyond that range are outside the domain and wrap
// instead of being undefined.
int product(int from, int to)
{
    std::uint32_t result = 1;
    // Any run of 34 factors holds 2^32, so a wrapped product reaches 0 and stays there.
    for (long long i = from; i <= to && result != 0; ++i)
        result *= std::uint32_t(i);
    return int(result);
}

} // namespace

KelRandom::KelRandom() : source(std::make_unique<CRandEngine>()) {}

KelRandom::KelRandom(std::unique_ptr<RandomEngine> engine)
    : source(engine ? std::move(engine) : std::make_unique<CRandEngine>())
{
}

KelRandom::~KelRandom() = default;

void KelRandom::setEngine(std::unique_ptr<RandomEngine> engine)
{
    source = engine ? std::move(engine) : std::make_unique<CRandEngine>();
}

void KelRandom::initSeed(int seed)
{
    std::srand(static_cast<unsigned>(seed));
}

float KelRandom::getNormalValue(float mid, float dev)
{
    const float v = float(normal(double(mid), double(dev)));
    if (v > 1.0f)
        return 1.0f;
    if (v < 0.0f)
        return 0.0f;
    return v;
}

double KelRandom::normal(double mean, double dev)
{
    return normalhelper() * dev + mean;
}

double KelRandom::normalhelper()
{
    double x;
    double r;
    // A uniform draw of 0 makes x infinite; drawing again keeps every derived value finite.
    do {
        x = exponential(1.0);
        r = std::exp(x - 0.5 * x * x) * 0.7978845608028654 / 1.315489246958914;
    } while (!std::isfinite(x) || x > r);
    // The sign comes from the engine too, so that a seeded batch repeats exactly.
    if (source->next() % 2 == 0)
        x = -x;
    return 2.0 * x;
}

double KelRandom::exponential(double rate)
{
    return -std::log(uniform()) / rate;
}

int KelRandom::factor(int n)
{
    if (n < 0)
        return 0;
    return product(1, n);
}

int KelRandom::geometric(double p)
{
    const double u = uniform();
    if (u <= 0.0)
        return -1;
    return sequentialSearch(u, [p](int k) { return p * std::pow(1.0 - p, k); });
}

int KelRandom::poisson(int lambda)
{
    if (lambda <= 0)
        return -1;
    const double u = uniform();
    if (u <= 0.0)
        return -1;
    double term = std::exp(-double(lambda)) / factor(0);
    return sequentialSearch(u, [&term, lambda](int k) {
        if (k > 0)
            term = term * lambda / k;
        return term;
    });
}

int KelRandom::bernoulli(double p)
{
    return uniform() < p ? 1 : 0;
}

double KelRandom::weibull(double shape, double scale)
{
    return scale * std::pow(-std::log(uniform()), 1.0 / shape);
}

double KelRandom::lognormal(double a, double b)
{
    return std::exp(normalhelper() * b + a);
}

double KelRandom::chisquare(int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += std::pow(normalhelper(), 2.0);
    return sum;
}

double KelRandom::t(int n)
{
    const double z = normalhelper();
    return z / std::sqrt(chisquare(n) / n);
}

double KelRandom::F(int n, int m)
{
    const double numerator = chisquare(n) / n;
    return numerator / (chisquare(m) / m);
}

double KelRandom::erlang(int k, double rate)
{
    if (k < 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < k; ++i)
        sum -= std::log(uniform());
    return sum / rate;
}

int KelRandom::P(int r, int n)
{
    if (r > n || r < 0 || n < 0)
        return 0;
    return product(n - r + 1, n);
}

int KelRandom::C(int r, int n)
{
    if (r > n || r < 0)
        return 0;
    // Both factors wrap outside the 32-bit domain; guard the division against what wrapping gives.
    const auto divisor = std::uint32_t(factor(r));
    if (divisor == 0)
        return 0;
    return int(std::uint32_t(P(r, n)) / divisor);
}

int KelRandom::negativeBinomial(double p, int r)
{
    if (r <= 0)
        return -1;
    const double u = uniform();
    if (u <= 0.0)
        return -1;
    // term(j) = C(j, j + r − 1) · p^r · (1 − p)^j, by the ratio of consecutive terms, which stays
    // in double where the coefficient itself would leave 32 bits.
    double term = std::pow(p, r) * std::pow(1.0 - p, 0);
    return sequentialSearch(u, [&term, p, r](int j) {
        if (j > 0)
            term = term * (1.0 - p) * (double(j) + r - 1.0) / j;
        return term;
    });
}

int KelRandom::binomial(double p, int n)
{
    if (n < 0)
        return -1;
    const double u = uniform();
    if (u <= 0.0)
        return -1;
    double term = C(0, n) * std::pow(1.0 - p, n);
    return sequentialSearch(u, [&term, p, n](int k) {
        if (k > 0)
            term = term * (p / (1.0 - p)) * (n - (k - 1)) / k;
        return term;
    });
}
