#include "listentry.h"

#include "commandinput.h"
#include "kellistfile.h"

CliError ListEntry::read(const QString& listPath, const QString& entryName, const Console& console,
                         FxHeaderStruct* entry)
{
    QByteArray bytes;
    if (CliError e = CommandInput::readAll(listPath, CommandInput::kMaxListBytes, &bytes);
        e.failed())
        return e;
    const KelListContent content = parseKelList(bytes);
    if (content.status == KelListContent::Status::TooLarge)
        return CliError::at(ExitCode::Input, listPath, content.errorText);
    if (content.status == KelListContent::Status::NotWellFormed)
        return CliError::at(ExitCode::Input, listPath,
                            QStringLiteral("not a well-formed list file (line %1, column %2: %3)")
                                .arg(content.errorLine)
                                .arg(content.errorColumn)
                                .arg(content.errorText));
    if (content.status == KelListContent::Status::ForeignRoot)
        return CliError::at(
            ExitCode::Input, listPath,
            QStringLiteral("not a list file (its root is \"%1\")").arg(content.rootName));
    int found = 0;
    for (qsizetype i = 0; i < content.records.size(); ++i) {
        const FxHeaderStruct& record = content.records.at(i);
        if (record.name != entryName)
            continue;
        if (found++ == 0) {
            *entry = record;
            // A row the file spoils is not drawn some other way: the entry is refused.
            const QList<KelListBadRow> bad = content.badRowsOf(i);
            if (!bad.isEmpty())
                return CliError::at(ExitCode::Input, listPath,
                                    QStringLiteral("the entry \"%1\" has a bad row: %2")
                                        .arg(entryName, bad.first().describe()));
        }
    }
    if (found == 0)
        return CliError::at(ExitCode::Input, listPath,
                            QStringLiteral("no entry named \"%1\"").arg(entryName));
    if (found > 1)
        console.note(QStringLiteral("%1: %2 entries are named \"%3\"; the first is used")
                         .arg(listPath)
                         .arg(found)
                         .arg(entryName));
    return CliError::none();
}
