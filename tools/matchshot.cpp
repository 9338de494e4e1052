// Matches a sound through the real window (Import → "Match a sound…") with a plug-in, waits for
// the search to spend its budget, and saves a picture of the screen with the match window: its
// curve, its map with the target's star, the best program found. Run through
// tools/screenshot-match.sh. The window's dialogs are answered by the tests' dialog helper.

#include "dialoghelper.h"
#include "maindialog.h"
#include "matchwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <cstdio>

int qInitResources_kel();

int main(int argc, char* argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: kel_matchshot PLUGIN TARGET OUTPUT.png BUDGET [follow]\n");
        return 2;
    }
    qInitResources_kel();
    QApplication app(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    const QString plugin = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    const QString output = QString::fromLocal8Bit(argv[3]);
    const int budget = std::max(1, QString::fromLocal8Bit(argv[4]).toInt());
    const bool follow = argc > 5 && QString::fromLocal8Bit(argv[5]) == QLatin1String("follow");
    MainDialog window;
    window.show();
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, plugin));
    QAction* match = nullptr;
    for (QAction* menu : window.menuBar()->actions())
        if (menu->text() == QLatin1String("&Import"))
            for (QAction* action : menu->menu()->actions())
                if (action->text() == QStringLiteral("Match a sound…"))
                    match = action;
    DialogHelper helper(
        {DialogAnswer::file(target), DialogAnswer::custom([budget, follow](QDialog* dialog) {
             dialog->findChild<QSpinBox*>(QStringLiteral("budget"))->setValue(budget);
             auto* pitch = dialog->findChild<QCheckBox*>(QStringLiteral("followPitch"));
             pitch->setChecked(follow && pitch->isEnabled());
             dialog->accept();
         })});
    if (!match) {
        std::fprintf(stderr, "no Import → Match a sound… in the window\n");
        return 1;
    }
    match->trigger();
    auto* searching = window.findChild<MatchWindow*>();
    if (!searching) {
        std::fprintf(stderr, "no match window: %s\n", qPrintable(helper.failure()));
        return 1;
    }
    searching->move(0, 0);
    QSignalSpy ended(searching, &MatchWindow::ended);
    if (!ended.wait(30 * 60 * 1000)) {
        std::fprintf(stderr, "the search did not end\n");
        return 1;
    }
    QTest::qWait(1000);
    const bool saved = searching->screen()->grabWindow(0).save(output);
    std::printf("%s %s: %s\n", saved ? "saved" : "could not save", qPrintable(output),
                qPrintable(searching->status()));
    return saved ? 0 : 1;
}
