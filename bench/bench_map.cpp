// The sound map with 1,000 programs: building it (the plane and its dots), one full repaint and
// one hover (the pointer moved onto a dot: the dot found, its text shown and what changed drawn),
// each against one frame at 60 Hz (aim: a repaint and a hover well under one frame, 1.0x).

#include "soundmapview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDots = 1000;
constexpr double kFrameMs = 1000.0 / 60.0;

// Features spread as a synth's random programs spread, drawn from a fixed seed.
QList<SoundMapView::Program> programs()
{
    QRandomGenerator random(2026);
    const QList<Verdict::Kind> kinds = {Verdict::Kind::Ok,      Verdict::Kind::Ok,
                                        Verdict::Kind::Ok,      Verdict::Kind::Duplicate,
                                        Verdict::Kind::TooLoud, Verdict::Kind::Silent};
    QList<SoundMapView::Program> list;
    for (int k = 0; k < kDots; ++k) {
        SoundMapView::Program p;
        p.name = QStringLiteral("Program %1").arg(k + 1);
        p.verdict = kinds.at(k % kinds.size());
        p.hasFeatures = true;
        SoundFeatures& f = p.features;
        f.loudnessLufs = -50.0 + 45.0 * random.generateDouble();
        f.truePeakDbtp = f.loudnessLufs + 12.0;
        f.centroidHz = 200.0 * std::pow(2.0, 5.0 * random.generateDouble());
        f.spreadHz = f.centroidHz * (0.2 + random.generateDouble());
        f.flatness = random.generateDouble() * 0.5;
        f.rolloffHz = f.centroidHz * 2.0;
        for (int m = 0; m < SoundFeatures::kMfccCount; ++m) {
            f.mfccMean[size_t(m)] = 10.0 * (random.generateDouble() - 0.5);
            f.mfccStd[size_t(m)] = 2.0 * random.generateDouble();
        }
        f.f0Hz = 55.0 * std::pow(2.0, 5.0 * random.generateDouble());
        f.attackSeconds = 0.001 + random.generateDouble() * 0.5;
        f.lengthSeconds = 0.2 + random.generateDouble() * 3.0;
        f.soundingSeconds = f.lengthSeconds;
        list.append(p);
    }
    return list;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QList<SoundMapView::Program> list = programs();
    SoundMapView map;
    map.resize(800, 600);
    map.show();
    QElapsedTimer timer;
    timer.start();
    map.setPrograms(list);
    const double buildMs = double(timer.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();

    std::vector<double> repaints;
    for (int i = 0; i < 30; ++i) {
        timer.restart();
        map.viewport()->repaint();
        repaints.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::vector<double> hovers;
    for (int i = 0; i < 200; ++i) {
        const QPointF at = map.dotCentre((i * 37) % kDots);
        QHelpEvent help(QEvent::ToolTip, at.toPoint(), map.viewport()->mapToGlobal(at.toPoint()));
        timer.restart();
        QCoreApplication::sendEvent(map.viewport(), &help);
        // What the move asked to be drawn again, drawn.
        QCoreApplication::processEvents();
        hovers.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("sound map, %d dots, 800 x 600\n", kDots);
    std::printf("  build (plane and dots) %.2f ms\n", buildMs);
    std::printf("  full repaint %.2f ms: %.2fx a 60 Hz frame (aim < 1.0)\n", median(repaints),
                median(repaints) / kFrameMs);
    std::printf(
        "  hover (dot found, its text shown, redrawn) %.2f ms: %.2fx a 60 Hz frame (aim < 1.0)\n",
        median(hovers), median(hovers) / kFrameMs);
    return 0;
}
