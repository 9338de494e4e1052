// Shows the real window with the fake chunk plug-in's header current and saves a picture of the
// screen, so that anyone can see what a user sees. Run through tools/screenshot.sh.

#include "maindialog.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int qInitResources_kel();

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kel_screenshot PLUGIN OUTPUT.png [LIST.kel]\n");
        return 2;
    }
    qInitResources_kel();
    QApplication app(argc, argv);
    const QString plugin = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    MainDialog window;
    window.move(0, 0);
    window.show();
    // A list opened first shows the dock as a user's own list would.
    if (argc > 3)
        window.openListFile(QString::fromLocal8Bit(argv[3]));
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, plugin));
    QTimer::singleShot(1000, [&] {
        const bool saved = window.screen()->grabWindow(0).save(output);
        std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(output));
        QCoreApplication::exit(saved ? 0 : 1);
    });
    return app.exec();
}
