#pragma once

// The list file of known plug-ins: UTF-8 XML, root "kel_vst_list", one "vst" element per plug-in.
// Pure byte work over Qt Core, so that every front end reads and writes it the same way.

#include "fxheader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

// One "param" element that could not be used, and why: its row is a new row instead.
struct KelListBadRow
{
    qsizetype entry = 0; // the entry's place in the list, from 0
    QString entryName;   // its "name"
    int row = -1;        // the row's index, or -1 when the index itself is the fault
    int element = 0;     // the element's place among the entry's "param" elements, from 1
    QString attribute;   // the attribute at fault
    QString reason;      // what is wrong with it
    // "row 5, attribute "val": "7" is not a number from 0 to 1"
    QString describe() const;
};

// What a list file's bytes hold, or why they hold nothing usable.
struct KelListContent
{
    enum class Status
    {
        Ok,
        NotWellFormed,
        ForeignRoot,
        TooLarge,
    };
    // Larger than any list a musician keeps; a bigger file is refused unread.
    static constexpr qint64 kMaxBytes = qint64(256) << 20;
    Status status = Status::Ok;
    QList<FxHeaderStruct> records;
    // Children of the root that were not "vst" elements, entries with an impossible count, and
    // "param" elements that were left out (bad index, second of an index, unknown mode, a value
    // that is not a number from 0 to 1, min above max) or an impossible program count.
    bool errorMark = false;
    // Why the bytes were refused: the parser's message and where it stopped (NotWellFormed), or
    // the root element found (ForeignRoot).
    QString errorText;
    qint64 errorLine = 0;
    qint64 errorColumn = 0;
    QString rootName;
    // The "param" elements left out, in the order of the file: the first kMaxBadRows of them, so
    // that a file of nothing but bad rows costs no more than its bytes; badRowCount counts all.
    static constexpr int kMaxBadRows = 1000;
    QList<KelListBadRow> badRows;
    qint64 badRowCount = 0;
    // The bad rows of one entry.
    QList<KelListBadRow> badRowsOf(qsizetype entry) const;
};

// An entry's table and program count are written only when they are known, so that an entry
// without them keeps the one-line form that readers without tables know.
// Memory stays in proportion to the bytes: rows that an entry's table leaves out are filled with
// new rows only while the rows left out in the whole file stay below one for every
// kBytesPerRowLeftOut bytes of it; an entry past that keeps no table (a bad row says why).
constexpr qint64 kBytesPerRowLeftOut = 16;
KelListContent parseKelList(const QByteArray& bytes);
QByteArray serializeKelList(const QList<FxHeaderStruct*>& records);

// A float as the list file writes it (the shortest text that reads back as the same float): true
// and the value when the whole text is one; no sign other than '-', no spaces, no hexadecimal.
bool readListFloat(QStringView text, float* value);
