#pragma once

// Everything a preset file holds, for each of the four kinds: per program its values, or the
// opaque chunk the plug-in gave. Reads bytes only (Qt Core), so the render worker can use it.

#include <QByteArray>
#include <QList>
#include <QString>

class PresetContent
{
public:
    enum class Kind
    {
        Program,      // "FxCk"
        Bank,         // "FxBk"
        ProgramChunk, // "FPCh"
        BankChunk,    // "FBCh"
    };
    enum class Status
    {
        Ok,
        NotPreset, // does not begin with "CcnK"
        Invalid,   // unknown kind, or a field or count that does not fit the bytes
    };
    struct Program
    {
        QByteArray name;
        QList<float> values; // empty for the chunk kinds
    };

    static PresetContent parse(const QByteArray& bytes);

    Status status = Status::Invalid;
    Kind kind = Kind::Program;
    QByteArray fxId; // the four identifier bytes
    qint32 fxVersion = 0;
    // Regular kinds: each program with its values. Program chunk: one entry (its name).
    // Bank chunk: none (the chunk holds them).
    QList<Program> programs;
    qint32 numPrograms = 0; // every kind
    qint32 numParams = 0;   // as the file states it (regular kinds and program chunk)
    QByteArray chunk;       // the chunk kinds only
    // Why an Invalid file was refused, when a count was what gave it away; empty otherwise.
    QString problem;

    bool isChunk() const { return kind == Kind::ProgramChunk || kind == Kind::BankChunk; }
    bool isBank() const { return kind == Kind::Bank || kind == Kind::BankChunk; }
};
