/*
 * Each writer returns WriteFailed at once and leaves its device and other arguments untouched;
 * parsePreset ignores its bytes and returns a value-initialised PresetInfo.
 */
#include "presetfile.h"

PresetWriteResult writeProgram(QIODevice*, const FxHeader&, ParamManager&, int)
{
    return PresetWriteResult::WriteFailed;
}
PresetWriteResult writeBank(QIODevice*, const FxHeader&, ParamManager&, int)
{
    return PresetWriteResult::WriteFailed;
}
PresetWriteResult writeProgramChunk(QIODevice*, const FxHeader&, ParamManager&, KelVstHost&, int)
{
    return PresetWriteResult::WriteFailed;
}
PresetWriteResult writeBankChunk(QIODevice*, const FxHeader&, ParamManager&, KelVstHost&, int)
{
    return PresetWriteResult::WriteFailed;
}
PresetInfo parsePreset(const QByteArray&)
{
    return {};
}
