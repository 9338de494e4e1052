/*
 * Holds the plug-in entries as a list model that owns its records, and moves them to and from a
 * file. read and write report through a ListProblem and open no box; ReadFile and WriteFile wrap
 * them and show it. The saved flag turns true after a finished read or write and false on a change
 * to the list. Choosing an entry sends out its pointer, which stays good only until the list is
 * cleared or read anew.
 */
#include "kelxml.h"

#include "filesaver.h"
#include "inputfile.h"
#include "message.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QWidget>

KelXml::KelXml(QWidget* parent) : QAbstractListModel(parent), widgetParent(parent), saved(false) {}

KelXml::~KelXml()
{
    qDeleteAll(headerList);
}

int KelXml::rowCount(const QModelIndex& parent) const
{
    // A list: no entry has children.
    return parent.isValid() ? 0 : int(headerList.size());
}

QVariant KelXml::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= headerList.size())
        return {};
    return headerList.at(index.row())->name;
}

QVariant KelXml::headerData(int, Qt::Orientation, int) const
{
    return {};
}

// Takes ownership of header, which must come from new because the list frees it with qDeleteAll.
// Null is ignored.
void KelXml::addVst(FxHeaderStruct* header)
{
    if (!header)
        return;
    const int row = int(headerList.size());
    beginInsertRows(QModelIndex(), row, row);
    headerList.append(header);
    // Set before endInsertRows, whose rowsInserted signal makes ListCommands read the flag for the
    // window's title.
    saved = false;
    endInsertRows();
}

void KelXml::clearVst()
{
    // The signal that a reset is coming goes out here, while the records still exist, so a holder
    // of a pointer to one can drop it in time.
    beginResetModel();
    qDeleteAll(headerList);
    headerList.clear();
    saved = false;
    endResetModel();
}

bool KelXml::dataSaved() const
{
    return saved;
}

void KelXml::markChanged()
{
    saved = false;
}

void KelXml::WriteFile(const char* fileName)
{
    WriteFile(QFile::decodeName(fileName));
}

void KelXml::WriteFile(const QString& name)
{
    ListProblem problem;
    write(name, &problem);
    showProblem(problem);
}

// problem must not be null, since a failure is written through it; on success it is left as it
// was. A failed save also leaves the saved flag alone.
bool KelXml::write(const QString& name, ListProblem* problem)
{
    FileSaver file(name);
    if (!file.open()) {
        *problem = {QMessageBox::Critical, tr("Saving Vst List"),
                    tr("Could not opening the file: ") + name,
                    Message::fileReason(name, file.errorString())};
        return false;
    }
    if (!file.write(serializeKelList(headerList)) || !file.commit()) {
        *problem = {QMessageBox::Critical, tr("Saving Vst List"),
                    tr("Could not write the file: ") + name,
                    Message::fileReason(name, file.errorString())};
        return false;
    }
    saved = true;
    return true;
}

bool KelXml::ReadFile(const char* fileName)
{
    return ReadFile(QFile::decodeName(fileName));
}

bool KelXml::ReadFile(const QString& name)
{
    ListProblem problem;
    const bool replaced = read(name, &problem);
    showProblem(problem);
    return replaced;
}

bool KelXml::read(const QString& name, ListProblem* problem)
{
    QByteArray bytes;
    QString reason;
    if (!InputFile::read(name, KelListContent::kMaxBytes, &bytes, &reason)) {
        *problem = {QMessageBox::Critical, tr("Opening Vst List"),
                    tr("Could not opening the file: ") + name, Message::fileReason(name, reason)};
        return false;
    }

    // Parsed before the list is touched, so a file that is refused leaves the old entries in
    // place.
    const KelListContent content = parseKelList(bytes);
    if (content.status != KelListContent::Status::Ok) {
        const QString why =
            content.status == KelListContent::Status::ForeignRoot
                ? tr("The root element is <%1>, not <kel_vst_list>.").arg(content.rootName)
            : content.status == KelListContent::Status::TooLarge ? content.errorText
                                                                 : tr("Line %1, column %2: %3")
                                                                       .arg(content.errorLine)
                                                                       .arg(content.errorColumn)
                                                                       .arg(content.errorText);
        *problem = {QMessageBox::Critical, tr("Opening Vst List"),
                    tr("The file: ") + name + tr(" is not a valid kel file"),
                    Message::fileReason(name, why)};
        return false;
    }

    beginResetModel();
    qDeleteAll(headerList);
    headerList.clear();
    // Each record is copied to the heap: content ends with this call, while the list keeps its
    // entries.
    for (const FxHeaderStruct& record : content.records)
        headerList.append(new FxHeaderStruct(record));
    // As in addVst, the flag must be right before the signal that ends the change.
    saved = true;
    endResetModel();

    // Told after the reset, so that its box opens over views of a whole model.
    if (content.errorMark) {
        // Which rows of which entry were reset, and why; the rest of the file was read as it is.
        // A box the screen can hold: the first rows, then how many more.
        constexpr int kShownRows = 20;
        QStringList details;
        for (const KelListBadRow& bad :
             content.badRows.first(std::min<qsizetype>(content.badRows.size(), kShownRows)))
            details.append(tr("Entry \"%1\", %2: %3")
                               .arg(bad.entryName, bad.describe(),
                                    bad.element > 0
                                        ? tr("the row was reset to uniform from 0 to 1.")
                                        : tr("the table was left out.")));
        // A badRowCount of 27 gives a last line that tells of 7 more.
        if (content.badRowCount > kShownRows)
            details.append(tr("... and %1 more rows.").arg(content.badRowCount - kShownRows));
        *problem = {QMessageBox::Information, tr("Opening Vst List"),
                    tr("The program has dectected error in the file: ") + name,
                    details.join(u'\n')};
    }
    // True even when problem was filled just above: the list was replaced, and the reset rows are
    // only reported.
    return true;
}

void KelXml::showProblem(const ListProblem& problem) const
{
    if (!problem.title.isEmpty())
        Message::show(widgetParent, problem.icon, problem.title, problem.text, QMessageBox::Ok,
                      problem.informative);
}

void KelXml::loadVst(const QModelIndex& index)
{
    // Enter in a list with no current entry passes an invalid index, whose row is -1.
    if (index.row() < 0 || index.row() >= headerList.size())
        return;
    emit validHeader(headerList.at(index.row()));
}
