/*
 * Finds one entry of a list file by name, or puts one entry back and saves the list whole. Both
 * directions load the file through the same helper, which turns an unreadable or foreign file into
 * an input error before a record is looked at. Names need not be unique: reading and writing both
 * settle on the first match, so an entry read and written back under its name lands in the same
 * place while the file is unchanged. No state is kept between calls; each one parses the file
 * anew.
 */
#include "listentry.h"

#include "commandinput.h"
#include "filesaver.h"
#include "kellistfile.h"

#include <QFileInfo>

namespace {

CliError contentError(const QString& listPath, const KelListContent& content)
{
    switch (content.status) {
    case KelListContent::Status::TooLarge:
        return CliError::at(ExitCode::Input, listPath, content.errorText);
    case KelListContent::Status::NotWellFormed:
        return CliError::at(ExitCode::Input, listPath,
                            QStringLiteral("not a well-formed list file (line %1, column %2: %3)")
                                .arg(content.errorLine)
                                .arg(content.errorColumn)
                                .arg(content.errorText));
    case KelListContent::Status::ForeignRoot:
        return CliError::at(
            ExitCode::Input, listPath,
            QStringLiteral("not a list file (its root is \"%1\")").arg(content.rootName));
    case KelListContent::Status::Ok:
        break;
    }
    return CliError::none();
}

// When the bytes cannot be read, content is left untouched; when they parse badly it has already
// been replaced, so a caller checks the error before using it.
CliError readContent(const QString& listPath, KelListContent* content)
{
    QByteArray bytes;
    if (CliError e = CommandInput::readAll(listPath, CommandInput::kMaxListBytes, &bytes);
        e.failed())
        return e;
    *content = parseKelList(bytes);
    return contentError(listPath, *content);
}

} // namespace

// The scan runs on past the first match to count the rest: three entries of the name leave found
// at 3 and others at 2. On an error others is not set, though entry may already be filled.
CliError ListEntry::read(const QString& listPath, const QString& name, FxHeaderStruct* entry,
                         int* others)
{
    KelListContent content;
    if (CliError e = readContent(listPath, &content); e.failed())
        return e;
    int found = 0;
    for (qsizetype i = 0; i < content.records.size(); ++i) {
        const FxHeaderStruct& record = content.records.at(i);
        if (record.name != name)
            continue;
        // The count rises for each match, but only the first is copied and checked, so a bad row
        // in a later entry of the same name refuses nothing.
        if (found++ == 0) {
            *entry = record;
            // A row the file spoils is not used some other way: the entry is refused.
            const QList<KelListBadRow> bad = content.badRowsOf(i);
            if (!bad.isEmpty())
                return CliError::at(ExitCode::Input, listPath,
                                    QStringLiteral("the entry \"%1\" has a bad row: %2")
                                        .arg(name, bad.first().describe()));
        }
    }
    if (found == 0)
        return CliError::at(ExitCode::Input, listPath,
                            QStringLiteral("no entry named \"%1\"").arg(name));
    *others = found - 1;
    return CliError::none();
}

CliError ListEntry::readToOpen(const QString& listPath, const QString& name, Console& console,
                               FxHeaderStruct* entry)
{
    int others = 0;
    if (CliError e = read(listPath, name, entry, &others); e.failed())
        return e;
    if (others > 0)
        console.note(QStringLiteral("%1: %2 entries are named \"%3\"; the first is used")
                         .arg(listPath)
                         .arg(others + 1)
                         .arg(name));
    if (entry->fx_path.isEmpty())
        return CliError::at(ExitCode::Plugin, listPath,
                            QStringLiteral("the entry \"%1\" names no plug-in library").arg(name));
    return CliError::none();
}

CliError ListEntry::write(const QString& listPath, const FxHeaderStruct& entry)
{
    KelListContent content;
    // exists() follows links and is false for a dangling one; the second test sends such a link to
    // the reader instead of taking it for a list yet to be made.
    if (QFileInfo::exists(listPath) || QFileInfo(listPath).isSymLink()) {
        if (CliError e = readContent(listPath, &content); e.failed())
            return e;
        // Writing back what was read would drop what the reader left out.
        if (content.errorMark)
            return CliError::at(ExitCode::Input, listPath,
                                QStringLiteral("holds elements that writing it would drop; open "
                                               "it in the window to mend it first"));
    }
    QList<FxHeaderStruct> records = content.records;
    bool replaced = false;
    for (FxHeaderStruct& record : records) {
        if (record.name == entry.name) {
            record = entry;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        records.append(entry);
    // The pointers lead into records, so they are gathered only after the append, which may move
    // the elements.
    QList<FxHeaderStruct*> pointers;
    for (FxHeaderStruct& record : records)
        pointers.append(&record);
    QString error;
    if (!FileSaver::save(listPath, serializeKelList(pointers), &error))
        return CliError::at(ExitCode::Write, listPath, error);
    return CliError::none();
}
