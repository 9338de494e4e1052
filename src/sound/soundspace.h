#pragma once

// The space of a set of sounds: their feature vectors standardized over the set (each feature's
// mean removed, divided by its spread over the set, but never by less than the feature's
// smallest audible step, so that a few nearly equal sounds are not blown apart), the distance
// between two of them, a diverse pick and a plane to show them on; and the near-duplicate test,
// which never depends on the rest of the set: the features' differences in audible steps.

#include <QList>
#include <QPointF>
#include <QtGlobal>
#include <vector>

class SoundSpace
{
public:
    // Vectors of equal size (SoundFeatures::vector()); floors of the same size, or none for
    // SoundFeatures' own (featureFloors()).
    explicit SoundSpace(const QList<QList<double>>& vectors, QList<double> floors = {});

    int size() const { return count; }
    int dimensions() const { return width; }
    QList<double> standardized(int i) const;
    // Euclidean, between standardized vectors.
    double distance(int a, int b) const;
    // Between two feature vectors (SoundFeatures::vector()), each feature's difference counted
    // in its audible steps (featureFloors()), Euclidean: 1 is one feature a step apart.
    static double audibleDistance(const QList<double>& a, const QList<double>& b);
    // Closer than the threshold in audible steps (Verdict::kNearDuplicateDistance).
    bool nearDuplicate(int a, int b, double threshold) const;
    // How spread a part of the set is: the mean distance from each of the `size` vectors from
    // `from` on to its nearest other among them; 0 for fewer than two.
    double meanNearest(int from, int size) const;
    // `n` of the candidates (every index when none are given), each the farthest from those
    // picked before it; the first drawn by the seed, unless some are picked already (`picked`,
    // which the answer does not repeat). The same seed gives the same pick.
    QList<int> farthest(int n, quint64 seed, const QList<int>& candidates = {},
                        const QList<int>& picked = {}) const;
    // Every vector on the first two principal components of the standardized set (0 where the
    // set has fewer components); the signs fixed, so the same set gives the same map.
    QList<QPointF> map() const;

    // About the smallest step of each feature of SoundFeatures::vector() that a listener
    // hears: the least spread a feature is given, and the unit of audibleDistance().
    static QList<double> featureFloors();

private:
    const double* row(int i) const { return values.data() + size_t(i) * size_t(width); }

    int count = 0;
    int width = 0;
    std::vector<double> values; // row after row
    QList<QList<double>> raw;
};
