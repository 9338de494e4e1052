#include "interruptflag.h"
#include "kelcli.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // Before Qt starts any thread, so that a signal stops the command wherever it is.
    InterruptFlag::install();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kel"));
    KelCli cli;
    return cli.run(QCoreApplication::arguments());
}
