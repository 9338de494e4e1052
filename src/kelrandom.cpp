/*
 * Draws uniform numbers from the C library's rand() and scales them to a range. The generator's
 * state belongs to the process, so two KelRandom objects share one sequence, and seeding either
 * restarts it for both.
 */
#include "kelrandom.h"

#include <cstdlib>

KelRandom::KelRandom() = default;
KelRandom::~KelRandom() = default;
void KelRandom::initSeed(int seed)
{
    std::srand(static_cast<unsigned>(seed));
}
double KelRandom::uniform()
{
    // Both ends can occur: a draw of 0 gives 0.0 and RAND_MAX gives 1.0.
    return std::rand() / double(RAND_MAX);
}
float KelRandom::getUniformValue(float min, float max)
{
    // With min 2 and max 6, a draw of 0.25 gives 3.
    return min + (max - min) * float(uniform());
}
float KelRandom::getNormalValue(float mid, float) { return mid; }
double KelRandom::normal(double mean, double) { return mean; }
double KelRandom::normalhelper() { return 0; }
double KelRandom::exponential(double) { return 0; }
int KelRandom::factor(int) { return 0; }
int KelRandom::geometric(double) { return 0; }
int KelRandom::poisson(int) { return 0; }
int KelRandom::bernoulli(double) { return 0; }
double KelRandom::weibull(double, double) { return 0; }
double KelRandom::lognormal(double, double) { return 0; }
double KelRandom::chisquare(int) { return 0; }
double KelRandom::t(int) { return 0; }
double KelRandom::F(int, int) { return 0; }
double KelRandom::erlang(int, double) { return 0; }
int KelRandom::P(int, int) { return 0; }
int KelRandom::C(int, int) { return 0; }
int KelRandom::negativeBinomial(double, int) { return 0; }
int KelRandom::binomial(double, int) { return 0; }
