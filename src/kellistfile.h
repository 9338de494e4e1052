#pragma once

// The list file of known plug-ins: UTF-8 XML, root "kel_vst_list", one "vst" element per plug-in.
// Pure byte work over Qt Core, so that every front end reads and writes it the same way.

#include "fxheader.h"

#include <QByteArray>
#include <QList>
#include <QString>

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
    // Children of the root that were not "vst" elements, or entries with an impossible count.
    bool errorMark = false;
    // Why the bytes were refused: the parser's message and where it stopped (NotWellFormed), or
    // the root element found (ForeignRoot).
    QString errorText;
    qint64 errorLine = 0;
    qint64 errorColumn = 0;
    QString rootName;
};

KelListContent parseKelList(const QByteArray& bytes);
QByteArray serializeKelList(const QList<FxHeaderStruct*>& records);
