#pragma once

// The VST preset file format as this program writes and reads it: big-endian fields, four kinds
// ("FxCk", "FxBk", "FPCh", "FBCh"). Pure byte work, callable without a window.

#include <QByteArray>
#include <QList>
#include <QString>

class KelRandom;
class ChunkPlugin;
class QIODevice;
struct FxHeaderStruct;
struct Recipe;

enum class PresetWriteResult
{
    Ok,
    WriteFailed,  // the device refused a write
    InvalidChunk, // the plug-in answered a chunk that cannot be read safely
};

// Each writer draws every value from the recipe with the given generator; the chunk kinds set the
// drawn values into the plug-in and store the chunk it answers.
PresetWriteResult writeProgram(QIODevice* device, const FxHeaderStruct& header,
                               const Recipe& recipe, KelRandom& random, int number);
PresetWriteResult writeBank(QIODevice* device, const FxHeaderStruct& header, const Recipe& recipe,
                            KelRandom& random, int count);
PresetWriteResult writeProgramChunk(QIODevice* device, const FxHeaderStruct& header,
                                    const Recipe& recipe, KelRandom& random, ChunkPlugin& host,
                                    int number);
PresetWriteResult writeBankChunk(QIODevice* device, const FxHeaderStruct& header,
                                 const Recipe& recipe, KelRandom& random, ChunkPlugin& host,
                                 int count);

// The values of one program in the order the writers draw them; empty when the table is short.
QList<float> drawProgram(const FxHeaderStruct& header, const Recipe& recipe, KelRandom& random);
// The same files from programs drawn before: each program holds a value per parameter.
PresetWriteResult writeProgramValues(QIODevice* device, const FxHeaderStruct& header,
                                     const QList<float>& values, int number);
PresetWriteResult writeBankValues(QIODevice* device, const FxHeaderStruct& header,
                                  const QList<QList<float>>& programs);
PresetWriteResult writeProgramChunkValues(QIODevice* device, const FxHeaderStruct& header,
                                          const QList<float>& values, ChunkPlugin& host,
                                          int number);
// At most as many programs as the plug-in has.
PresetWriteResult writeBankChunkValues(QIODevice* device, const FxHeaderStruct& header,
                                       const QList<QList<float>>& programs, ChunkPlugin& host);

// What the reader takes from an existing preset file.
struct PresetInfo
{
    enum class Status
    {
        Ok,
        NotPreset,   // does not begin with "CcnK"
        OpaqueChunk, // "FPCh" or "FBCh": the plug-in library must be imported instead
        Invalid,     // unknown kind, truncated fields or an impossible parameter count
    };
    Status status = Status::Invalid;
    QString fxId;
    qint32 fxVersion = 0;
    qint32 numParams = 0;
};

PresetInfo parsePreset(const QByteArray& bytes);
