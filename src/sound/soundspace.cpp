/*
 * Standardizes a set of feature vectors once, in the constructor, and answers all later questions
 * from the result without changing it. The standardized numbers lie row after row in one flat
 * table, which distance() reads for farthest() and meanNearest(), and which map() hands to Eigen
 * as a matrix. The vectors as given are kept beside it for nearDuplicate(). Indexes are positions
 * in the constructor's list and must lie within it.
 */
#include "soundspace.h"

#include "portableengine.h"
#include "soundfeatures.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

} // namespace

SoundSpace::SoundSpace(const QList<QList<double>>& vectors, QList<double> floors)
{
    raw = vectors;
    count = int(vectors.size());
    width = count > 0 ? int(vectors.first().size()) : 0;
    // The default floors fit only the full feature vector. With another width and no floors given,
    // each floor reads as 0 below and only the tiny constant bounds the scale.
    if (floors.isEmpty() && width == SoundFeatures::kVectorSize)
        floors = featureFloors();
    values.assign(size_t(count) * size_t(width), 0.0);
    for (int d = 0; d < width; ++d) {
        double sum = 0.0;
        // value(d) gives 0 past the end of a list, so a vector shorter than the first counts as 0
        // there.
        for (const QList<double>& v : vectors)
            sum += v.value(d);
        const double mean = count > 0 ? sum / count : 0.0;
        double squares = 0.0;
        for (const QList<double>& v : vectors)
            squares += (v.value(d) - mean) * (v.value(d) - mean);
        // The sample deviation divides by count - 1, so a single vector is given a spread of 0
        // instead of 0 / 0.
        const double spread = count > 1 ? std::sqrt(squares / (count - 1)) : 0.0;
        // Two loudnesses of -20.0 and -20.4 have a spread of about 0.28; the floor of 1 wins, so
        // they end up 0.4 apart and not 1.41. The 1e-12 keeps a constant column without a floor
        // from dividing by zero.
        const double scale = std::max({spread, floors.value(d, 0.0), 1e-12});
        for (int i = 0; i < count; ++i)
            values[size_t(i) * size_t(width) + size_t(d)] = (vectors[i].value(d) - mean) / scale;
    }
}

QList<double> SoundSpace::standardized(int i) const
{
    return QList<double>(row(i), row(i) + width);
}

double SoundSpace::distance(int a, int b) const
{
    const double* x = row(a);
    const double* y = row(b);
    double sum = 0.0;
    for (int d = 0; d < width; ++d)
        sum += (x[d] - y[d]) * (x[d] - y[d]);
    return std::sqrt(sum);
}

double SoundSpace::audibleDistance(const QList<double>& a, const QList<double>& b)
{
    static const QList<double> steps = featureFloors();
    double sum = 0.0;
    // Only the features both vectors have are compared. Loudness 2 LU apart and log2 attack 0.3
    // apart make 2 steps and 1 step, so the distance is sqrt(4 + 1), about 2.24.
    for (qsizetype d = 0; d < std::min(a.size(), b.size()); ++d) {
        const double step = d < steps.size() ? steps[d] : 1.0;
        sum += (a[d] - b[d]) * (a[d] - b[d]) / (step * step);
    }
    return std::sqrt(sum);
}

bool SoundSpace::nearDuplicate(int a, int b, double threshold) const
{
    return audibleDistance(raw[a], raw[b]) < threshold;
}

// A greedy pick that keeps each candidate's distance to its nearest pick and updates it after
// every choice, so earlier picks need not be measured again. For points at 0, 1, 5 and 9 with 1
// drawn first, the distances are 1, 4 and 8, so 9 is next; 5 then stays at 4 and follows before 0.
QList<int> SoundSpace::farthest(int n, quint64 seed, const QList<int>& candidates,
                                const QList<int>& already) const
{
    QList<int> pool = candidates;
    if (pool.isEmpty()) {
        for (int i = 0; i < count; ++i)
            pool.append(i);
    }
    QList<int> picked;
    if (n <= 0 || pool.isEmpty())
        return picked;
    // Each candidate's distance to the nearest one picked; -1 once it is picked.
    std::vector<double> nearest(size_t(pool.size()), std::numeric_limits<double>::infinity());
    const auto pick = [&](qsizetype chosen) {
        picked.append(pool[chosen]);
        // The mark must be negative, because 0 is a real distance: a twin of a picked sound has it
        // and can still be chosen.
        nearest[size_t(chosen)] = -1.0;
        for (qsizetype i = 0; i < pool.size(); ++i) {
            if (nearest[size_t(i)] >= 0.0)
                nearest[size_t(i)] = std::min(nearest[size_t(i)], distance(pool[i], pool[chosen]));
        }
    };
    if (already.isEmpty()) {
        PortableEngine engine(seed, 0);
        pick(qsizetype(engine.next() % std::uint32_t(pool.size())));
    } else {
        // With earlier picks given, they set the starting distances and the seed is not used.
        for (qsizetype i = 0; i < pool.size(); ++i)
            for (int other : already)
                nearest[size_t(i)] = std::min(nearest[size_t(i)], distance(pool[i], other));
    }
    while (picked.size() < std::min<qsizetype>(n, pool.size())) {
        qsizetype best = -1;
        for (qsizetype i = 0; i < pool.size(); ++i) {
            // The strict comparison gives a tie to the earlier candidate, which keeps the result
            // repeatable.
            if (nearest[size_t(i)] >= 0.0 &&
                (best < 0 || nearest[size_t(i)] > nearest[size_t(best)]))
                best = i;
        }
        pick(best);
    }
    return picked;
}

QList<QPointF> SoundSpace::map() const
{
    QList<QPointF> points(count, QPointF());
    if (count < 2 || width == 0)
        return points;
    // This is a view of the table, not a copy; it reads correctly only because Matrix is row-major
    // like the table.
    const Eigen::Map<const Matrix> data(values.data(), count, width);
    // Standardized columns have mean 0: the covariance is the plain product.
    const Eigen::MatrixXd covariance = data.transpose() * data / double(count - 1);
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covariance);
    if (solver.info() != Eigen::Success)
        return points;
    // Eigenvalues come in increasing order: the last two are the first two components.
    Eigen::MatrixXd axes(width, 2);
    for (int k = 0; k < 2; ++k) {
        const int column = width - 1 - k;
        // A set with one feature has no second column, and a variance near zero has no meaningful
        // direction; a zero axis puts that coordinate at 0 for every point.
        if (column < 0 || !(solver.eigenvalues()(column) > 1e-12)) {
            axes.col(k).setZero();
            continue;
        }
        Eigen::VectorXd axis = solver.eigenvectors().col(column);
        Eigen::Index largest = 0;
        // An eigenvector is equally valid negated, so its largest entry by size is made positive:
        // (0.6, -0.8) becomes (-0.6, 0.8). Otherwise the map could come out mirrored.
        axis.cwiseAbs().maxCoeff(&largest);
        if (axis(largest) < 0.0)
            axis = -axis;
        axes.col(k) = axis;
    }
    const Eigen::MatrixXd projected = data * axes;
    for (int i = 0; i < count; ++i)
        points[i] = QPointF(projected(i, 0), projected(i, 1));
    return points;
}

// The order must match SoundFeatures::vector() entry by entry. A step in log2 is a ratio: 0.1 is
// about 7 % in centroid, 0.3 about 23 % in attack time.
QList<double> SoundSpace::featureFloors()
{
    QList<double> floors;
    floors << 1.0;                        // loudness: 1 LU
    floors << 0.1 << 0.15 << 0.5 << 0.15; // log2 of centroid, spread, flatness and roll-off
    for (int i = 0; i < SoundFeatures::kMfccCount; ++i)
        floors << 0.3; // MFCC means (about 1 dB over all bands is 0.3 in the first)
    for (int i = 0; i < SoundFeatures::kMfccCount; ++i)
        floors << 0.3;    // their spreads over time
    floors << 0.3 << 0.2; // log2 of attack and length
    return floors;
}

// Compares every pair within the range, so the cost grows with the square of size. Points at 0, 1
// and 5 have nearest distances 1, 1 and 4, giving 2.
double SoundSpace::meanNearest(int from, int size) const
{
    if (size < 2)
        return 0.0;
    double sum = 0.0;
    for (int a = from; a < from + size; ++a) {
        double nearest = std::numeric_limits<double>::max();
        for (int b = from; b < from + size; ++b)
            if (a != b)
                nearest = std::min(nearest, distance(a, b));
        sum += nearest;
    }
    return sum / double(size);
}
