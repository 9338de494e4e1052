#pragma once

// What a preset file holds, read in full to vary a table around it: the values of each program of
// a regular program or bank, or the opaque chunk that only the plug-in itself can read. Pure byte
// work, plus the few plug-in calls that turn a chunk back into values.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class KelVstHost;

struct PresetProgram
{
    QString name;
    QVector<float> values;
};

struct PresetContent
{
    enum class Status
    {
        Ok,
        NotPreset, // does not begin with "CcnK"
        Invalid,   // unknown kind, or fields and counts that the bytes do not hold
    };
    enum class Kind
    {
        Program,      // "FxCk"
        Bank,         // "FxBk"
        ProgramChunk, // "FPCh"
        BankChunk,    // "FBCh"
    };

    Status status = Status::Invalid;
    Kind kind = Kind::Program;
    QString fxId;
    qint32 fxVersion = 0;
    // The regular kinds: one program, or every program of the bank.
    QVector<PresetProgram> programs;
    // The chunk kinds: the chunk's bytes, and for a bank the programs it says it holds.
    QByteArray chunk;
    qint32 programCount = 0;

    bool isChunk() const { return kind == Kind::ProgramChunk || kind == Kind::BankChunk; }
};

PresetContent readPresetContent(const QByteArray& bytes);

// The names of the first count programs of the loaded plug-in, as it gives them.
QStringList pluginProgramNames(KelVstHost& host, int count);
// The value of each of the first count parameters of the loaded plug-in, after making program its
// current one (a negative program leaves the current one).
QVector<float> pluginValues(KelVstHost& host, int program, int count);
