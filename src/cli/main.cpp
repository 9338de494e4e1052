#include "console.h"
#include "filesaver.h"
#include "interruptflag.h"
#include "kelcli.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // Before Qt starts any thread, so that a signal stops the command wherever it is.
    InterruptFlag::install();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kel"));
    FileSaver::setReplacedLinkHandler(
        [](const QString& path) { Console::error(FileSaver::replacedLinkNote(path)); });
    KelCli cli;
    return cli.run(QCoreApplication::arguments());
}
