/*
 * Runs the main dialog until the event loop ends, deleting it while the QApplication still exists.
 */
#include "maindialog.h"

#include <QApplication>

int qInitResources_kel();

int main(int argc, char* argv[])
{
    qInitResources_kel();
    QApplication app(argc, argv);
    auto* window = new MainDialog;
    window->show();
    const int result = app.exec();
    delete window;
    return result;
}
