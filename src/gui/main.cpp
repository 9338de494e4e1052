#include "maindialog.h"
#include "startoptions.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

int qInitResources_kel();

int main(int argc, char* argv[])
{
    // Read before the application object exists: --help, --version and a wrong argument need no
    // display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const StartOptions options = parseStartOptions(arguments);
    if (options.action != StartOptions::Action::Run) {
        std::fputs(options.text.toLocal8Bit().constData(),
                   options.action == StartOptions::Action::Usage ? stderr : stdout);
        return options.exitCode();
    }

    qInitResources_kel();
    // Only the program name reaches Qt: the arguments are ours, and a list file named like one of
    // Qt's own options must stay a file name.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    auto* window = new MainDialog;
    window->show();
    // A list restored from a crash is not replaced by the one named here without asking.
    const bool restored = window->offerRecovery();
    if (!options.listFile.isEmpty() && (!restored || window->askToReplaceList()))
        window->openListFile(options.listFile);
    const int result = app.exec();
    delete window;
    return result;
}
