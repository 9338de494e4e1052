#pragma once

// The list file of known plug-ins: UTF-8 XML, root "kel_vst_list", one "vst" element per plug-in.
// Pure byte work over Qt Core, so that every front end reads and writes it the same way.

#include "fxheader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

// What a list file's bytes hold, or why they hold nothing usable.
struct KelListContent
{
    enum class Status
    {
        Ok,
        NotWellFormed,
        ForeignRoot
    };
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
};

// An entry's table and program count are written only when they are known, so that an entry
// without them keeps the one-line form that readers without tables know.
KelListContent parseKelList(const QByteArray& bytes);
QByteArray serializeKelList(const QList<FxHeaderStruct*>& records);

// A float as the list file writes it (the shortest text that reads back as the same float): true
// and the value when the whole text is one; no sign other than '-', no spaces, no hexadecimal.
bool readListFloat(QStringView text, float* value);
