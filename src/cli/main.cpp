#include "console.h"
#include "filesaver.h"
#include "kelcli.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kel"));
    FileSaver::setReplacedLinkHandler(
        [](const QString& path) { Console::error(FileSaver::replacedLinkNote(path)); });
    KelCli cli;
    return cli.run(QCoreApplication::arguments());
}
