#include "kelcli.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kel"));
    KelCli cli;
    return cli.run(QCoreApplication::arguments());
}
