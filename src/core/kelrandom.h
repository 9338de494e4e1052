#pragma once

#include "randomengine.h"

#include <memory>

// Draws from continuous and discrete distributions over a uniform engine: the C library's rand()
// unless another engine is given (a seeded portable one, or a test's script).
class KelRandom
{
public:
    KelRandom();
    explicit KelRandom(std::unique_ptr<RandomEngine> source);
    ~KelRandom();
    KelRandom(const KelRandom&) = delete;
    KelRandom& operator=(const KelRandom&) = delete;

    // Seeds the C library's generator, which the default engine reads.
    void initSeed(int seed);
    void setEngine(std::unique_ptr<RandomEngine> source);
    RandomEngine& engine() { return *source; }

    // Inline: every generated value is drawn through these two.
    double uniform() { return source->next() / double(source->max()); }
    float getUniformValue(float min, float max)
    {
        const float u = float(uniform());
        return float(double(min) + (double(max) - double(min)) * double(u));
    }
    float getNormalValue(float mid, float dev);
    double normal(double mean, double dev);
    double normalhelper();
    double exponential(double rate);
    int factor(int n);

    int geometric(double p);
    int poisson(int lambda);
    int bernoulli(double p);
    double weibull(double shape, double scale);
    double lognormal(double a, double b);
    double chisquare(int n);
    double t(int n);
    double F(int n, int m);
    double erlang(int k, double rate);
    int P(int r, int n);
    int C(int r, int n);
    int negativeBinomial(double p, int r);
    int binomial(double p, int n);

private:
    std::unique_ptr<RandomEngine> source;
};
