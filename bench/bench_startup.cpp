// Start-up to the first shown window, against a minimal Qt program that shows a window of the same
// size with one label. Each run is a new process, as a user's start is.
//   bench_startup            runs both many times and prints the ratio
//   bench_startup app|label  one start (used by the parent)

#include "maindialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

int qInitResources_kel();

namespace {

// Leaves the event loop once the window has painted its first frame; exit() skips the close prompt
// that quit() would ask for.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        return false;
    }
};

int runOnce(int argc, char* argv[], bool program)
{
    if (program)
        qInitResources_kel();
    QApplication app(argc, argv);
    QMainWindow* window = nullptr;
    if (program) {
        window = new MainDialog;
    } else {
        window = new QMainWindow;
        window->setCentralWidget(new QLabel(QStringLiteral("Olvanteramiskorpelun")));
        window->resize(700, 500);
    }
    FirstPaint watcher;
    window->installEventFilter(&watcher);
    window->show();
    const int result = app.exec();
    delete window;
    return result;
}

double medianStart(const QString& self, const QString& mode, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(self, {mode});
        process.waitForFinished(30000);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1)
        return runOnce(argc, argv, std::strcmp(argv[1], "app") == 0);

    QCoreApplication app(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString self = QCoreApplication::applicationFilePath();
    const int runs = 21;
    medianStart(self, "label", 3); // warm the file cache
    const double program = medianStart(self, "app", runs);
    const double floor = medianStart(self, "label", runs);
    std::printf("%-44s %9.2f ms   %-34s %9.2f ms   ratio %5.2f (aim 1.5)\n",
                "start-up to the first shown window", program, "QMainWindow with one QLabel", floor,
                program / floor);
    return 0;
}
