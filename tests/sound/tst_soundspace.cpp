// The feature space on vectors whose distances are known by construction: standardization over
// the set and its floors, the near-duplicate test, the diverse pick and the map.

#include "soundfeatures.h"
#include "soundspace.h"

#include <QRandomGenerator>
#include <QTest>
#include <cmath>

class TestSoundSpace : public QObject
{
    Q_OBJECT

private slots:
    void standardizesOverTheSet()
    {
        // The second feature spreads a thousand times wider; standardized, both weigh alike.
        const SoundSpace space({{0.0, 0.0}, {1.0, 1000.0}, {2.0, 2000.0}}, {1e-9, 1e-9});
        QCOMPARE(space.dimensions(), 2);
        QCOMPARE(space.distance(0, 0), 0.0);
        QVERIFY(std::abs(space.distance(0, 1) - std::sqrt(2.0)) < 1e-9); // one spread each
        QCOMPARE(space.distance(0, 2), 2.0 * space.distance(0, 1));
        QCOMPARE(space.distance(1, 2), space.distance(2, 1));
    }

    // The near-duplicate test counts audible steps and ignores the rest of the set: a pair stays
    // a pair whatever else was drawn beside it.
    void nearDuplicatesInAudibleSteps()
    {
        const QList<double> steps = SoundSpace::featureFloors();
        QCOMPARE(steps.size(), SoundFeatures::kVectorSize);
        QList<double> a(SoundFeatures::kVectorSize, 1.0);
        QList<double> b = a, c = a;
        b[0] += 0.5 * steps[0];
        c[3] += 2.0 * steps[3];
        QVERIFY(std::abs(SoundSpace::audibleDistance(a, b) - 0.5) < 1e-12);
        QVERIFY(std::abs(SoundSpace::audibleDistance(a, c) - 2.0) < 1e-12);
        QList<double> far(SoundFeatures::kVectorSize, 1000.0);
        for (const QList<QList<double>>& set :
             {QList<QList<double>>{a, b, c}, QList<QList<double>>{a, b, c, far}}) {
            const SoundSpace space(set);
            QVERIFY(space.nearDuplicate(0, 1, 1.0));
            QVERIFY(!space.nearDuplicate(0, 2, 1.0));
            QVERIFY(!space.nearDuplicate(0, 0, 0.0));
        }
    }

    // Two sounds a hair apart are not blown apart by a set that holds only them: the floor of
    // each feature stands in for a spread the set does not have.
    void floorsKeepNearSoundsNear()
    {
        QList<double> a(SoundFeatures::kVectorSize, 1.0);
        QList<double> b = a;
        b[0] += 0.01; // a hundredth of a LU
        const SoundSpace pair({a, b});
        QVERIFY(pair.distance(0, 1) <= 0.01 + 1e-12);
    }

    void farthestPicksSpreadAndRepeat()
    {
        // A tight cluster of 20 and four far corners: four picks after the first find the
        // corners, whatever the seed.
        QRandomGenerator random(4);
        QList<QList<double>> vectors;
        for (int i = 0; i < 20; ++i)
            vectors.append({random.generateDouble() * 0.1, random.generateDouble() * 0.1});
        const QList<QList<double>> corners{{10, 10}, {-10, 10}, {10, -10}, {-10, -10}};
        vectors += corners;
        const SoundSpace space(vectors, {1e-9, 1e-9});
        for (quint64 seed : {1ull, 2ull, 99ull}) {
            const QList<int> picked = space.farthest(5, seed);
            QCOMPARE(picked.size(), 5);
            QCOMPARE(space.farthest(5, seed), picked);
            int cornersPicked = 0;
            for (int i : picked)
                cornersPicked += i >= 20 ? 1 : 0;
            QVERIFY(cornersPicked >= 4);
            QCOMPARE(QSet<int>(picked.begin(), picked.end()).size(), 5);
        }
        // Only among the candidates given, never more than there are.
        const QList<int> some = space.farthest(10, 1, {0, 1, 2});
        QCOMPARE(QSet<int>(some.begin(), some.end()), (QSet<int>{0, 1, 2}));
        QVERIFY(space.farthest(0, 1).isEmpty());
        QVERIFY(SoundSpace({}).farthest(3, 1).isEmpty());
    }

    // Points on a line in three features: the first component is the line, the second is 0,
    // and the order along it is kept.
    void mapFindsTheMainDirection()
    {
        QList<QList<double>> vectors;
        for (int i = 0; i < 10; ++i)
            vectors.append({double(i), 2.0 * i, -double(i)});
        const QList<QPointF> points = SoundSpace(vectors, {1e-9, 1e-9, 1e-9}).map();
        QCOMPARE(points.size(), 10);
        for (int i = 1; i < 10; ++i) {
            QVERIFY(std::abs(points[i].y()) < 1e-9);
            QVERIFY(std::abs(std::abs(points[i].x() - points[i - 1].x()) -
                             std::abs(points[1].x() - points[0].x())) < 1e-9);
        }
        QVERIFY(points[9].x() != points[0].x());
        QCOMPARE(SoundSpace({{1.0, 2.0}}).map(), QList<QPointF>{QPointF()});
    }
};

QTEST_GUILESS_MAIN(TestSoundSpace)
#include "tst_soundspace.moc"
