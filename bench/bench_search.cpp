// The search of a sound match, against a well-kept library's searches: the best cost that each
// reaches within a budget of evaluations on box-bounded test functions, as the median over
// seeds, beside the mutation search of many rows. Without NLopt at build time, those two alone.

#include "cmaes.h"
#include "mutationsearch.h"
#include "sounddistance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef KEL_HAVE_NLOPT
#include <nlopt.hpp>
#endif

namespace {
using Function = std::function<double(const std::vector<double>&)>;

struct Problem
{
    const char* name;
    Function f;
};

// Every function has its minimum 0 inside the unit cube, off its centre.
double target(size_t i)
{
    return 0.2 + 0.6 * std::fmod(0.37 * double(i + 1), 1.0);
}

double sphere(const std::vector<double>& x)
{
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        sum += std::pow(x[i] - target(i), 2);
    return sum;
}

double ellipsoid(const std::vector<double>& x)
{
    double sum = 0.0;
    const double n = double(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        sum += std::pow(1e4, double(i) / std::max(1.0, n - 1.0)) * std::pow(x[i] - target(i), 2);
    return sum;
}

double rosenbrock(const std::vector<double>& x)
{
    double sum = 0.0;
    for (size_t i = 0; i + 1 < x.size(); ++i) {
        const double a = 4.0 * (x[i] - target(i)) + 1.0;
        const double b = 4.0 * (x[i + 1] - target(i + 1)) + 1.0;
        sum += 100.0 * std::pow(b - a * a, 2) + std::pow(1.0 - a, 2);
    }
    return sum;
}

double rastrigin(const std::vector<double>& x)
{
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double y = 5.12 * (x[i] - target(i));
        sum += 10.0 + y * y - 10.0 * std::cos(2.0 * M_PI * y);
    }
    return sum;
}

// A start spread over the cube, the same for every method: the search of a sound starts wherever
// the recipe puts it.
std::vector<double> start(int n, unsigned seed)
{
    std::vector<double> x;
    for (int i = 0; i < n; ++i)
        x.push_back(std::fmod(0.5 + 0.61803398875 * double(seed * 7 + unsigned(i)), 1.0));
    return x;
}

// As a plug-in with stepped parameters (switches, wave shapes) hears it: plateaus everywhere.
double steps(const std::vector<double>& x)
{
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double q = std::floor(x[i] * 8.0) / 8.0 + 1.0 / 16.0;
        sum += std::pow(q - target(i), 2) + 0.2 * std::pow(x[i] - target(i), 2);
    }
    return sum;
}

// A cost measured with an error of its own, as a distance between sounds that differ in
// details the distance does not weigh the same twice (the error depends on the point only).
double noisy(const std::vector<double>& x)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (const double v : x) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        h = (h ^ bits) * 1099511628211ULL;
    }
    const double u = double(h >> 11) / double(1ULL << 53);
    return sphere(x) * (1.0 + 0.5 * (u - 0.5)) + 0.01 * u;
}

// A search's asks and tells until its budget is spent: the best cost it reached.
template <typename Search>
double runToBudget(const Function& f, int n, unsigned seed,
                   const typename Search::Settings& settings)
{
    Search search(std::vector<double>(size_t(n), 0.0), std::vector<double>(size_t(n), 1.0),
                  start(n, seed), settings);
    while (!search.done()) {
        const auto points = search.ask();
        std::vector<double> costs;
        for (const auto& x : points)
            costs.push_back(f(x));
        search.tell(costs);
    }
    return search.bestCost();
}

double cmaes(const Function& f, int n, int budget, unsigned seed)
{
    CmaEs::Settings settings;
    settings.budget = budget;
    settings.seed = seed;
    return runToBudget<CmaEs>(f, n, seed, settings);
}

double mutation(const Function& f, int n, int budget, unsigned seed)
{
    MutationSearch::Settings settings;
    settings.budget = budget;
    settings.seed = seed;
    return runToBudget<MutationSearch>(f, n, seed, settings);
}

#ifdef KEL_HAVE_NLOPT
double withNlopt(nlopt::algorithm algorithm, const Function& f, int n, int budget, unsigned seed)
{
    nlopt::srand(seed);
    nlopt::opt opt(algorithm, unsigned(n));
    opt.set_lower_bounds(std::vector<double>(size_t(n), 0.0));
    opt.set_upper_bounds(std::vector<double>(size_t(n), 1.0));
    opt.set_maxeval(budget);
    double best = HUGE_VAL;
    struct Data
    {
        const Function* f;
        double* best;
    } data{&f, &best};
    opt.set_min_objective(
        [](const std::vector<double>& x, std::vector<double>&, void* p) {
            auto* d = static_cast<Data*>(p);
            const double cost = (*d->f)(x);
            *d->best = std::min(*d->best, cost);
            return cost;
        },
        &data);
    std::vector<double> x = start(n, seed);
    double value = 0.0;
    try {
        opt.optimize(x, value);
    } catch (const std::exception&) {
        // A stop for round-off or the like: the best seen so far stands.
    }
    return best;
}
#endif

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

// The cost of judging one render against the target, for a sound of the given length.
void distanceCost(bool features)
{
    SoundDistance distance = features ? SoundDistance() : SoundDistance(SoundDistance::Describe());
    std::vector<float> target(size_t(SoundDistance::kSampleRate) * 2);
    for (size_t i = 0; i < target.size(); ++i)
        target[i] = float(0.3 * std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0));
    distance.setTarget(target);
    for (const double seconds : {0.5, 2.0, 5.0}) {
        std::vector<float> sound(size_t(seconds * SoundDistance::kSampleRate));
        for (size_t i = 0; i < sound.size(); ++i)
            sound[i] = float(0.3 * std::sin(2.0 * M_PI * 523.0 * double(i) / 48000.0));
        const int rounds = 50;
        double sink = 0.0;
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r)
            sink += distance.toTarget(sound).total;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count() /
            rounds;
        std::printf("distance to the target, a render of %.1f s, %s: %.2f ms (%g)\n", seconds,
                    features ? "features measured" : "features given", ms, sink / rounds);
    }
}

int main()
{
    distanceCost(false);
    distanceCost(true);
    const Problem problems[] = {{"sphere", sphere},         {"ellipsoid", ellipsoid},
                                {"rosenbrock", rosenbrock}, {"rastrigin", rastrigin},
                                {"steps", steps},           {"noisy", noisy}};
    struct Method
    {
        std::string name;
        std::function<double(const Function&, int, int, unsigned)> run;
    };
    std::vector<Method> methods{{"CMA-ES", cmaes}, {"mutation", mutation}};
#ifdef KEL_HAVE_NLOPT
    const std::pair<const char*, nlopt::algorithm> others[] = {
        {"NLopt BOBYQA", nlopt::LN_BOBYQA}, {"NLopt SBPLX", nlopt::LN_SBPLX},
        {"NLopt CRS2", nlopt::GN_CRS2_LM},  {"NLopt DIRECT-L", nlopt::GN_DIRECT_L},
        {"NLopt ISRES", nlopt::GN_ISRES},   {"NLopt ESCH", nlopt::GN_ESCH}};
    for (const auto& [name, algorithm] : others) {
        const nlopt::algorithm a = algorithm;
        methods.push_back({name, [a](const Function& f, int n, int budget, unsigned seed) {
                               return withNlopt(a, f, n, budget, seed);
                           }});
    }
#else
    std::printf("NLopt not found at build time: CMA-ES and the mutation search alone\n");
#endif
    const int seeds = 11;
    std::printf("median best cost over %d seeds (lower is better); unit cube\n", seeds);
    for (const int n : {8, 32}) {
        for (const Problem& problem : problems) {
            for (const int budget : {200, 500, 1000}) {
                std::printf("%-10s n=%-3d budget=%-5d", problem.name, n, budget);
                for (const Method& method : methods) {
                    std::vector<double> results;
                    for (int s = 1; s <= seeds; ++s)
                        results.push_back(method.run(problem.f, n, budget, unsigned(s)));
                    std::printf("  %s %.3g", method.name.c_str(), median(results));
                }
                std::printf("\n");
            }
        }
    }
    return 0;
}
