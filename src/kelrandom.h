#pragma once

#include <cstdlib>

// Draws from continuous and discrete distributions over the C library's rand().
class KelRandom
{
public:
    KelRandom();
    ~KelRandom();

    void initSeed(int seed);
    // Inline: every generated value is drawn through these two.
    double uniform() { return std::rand() / double(RAND_MAX); }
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
};
