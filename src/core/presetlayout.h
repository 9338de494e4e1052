#pragma once

// The layout of the VST 2 preset files, for every reader and writer of them: a program of values
// ("FxCk"), a bank of them ("FxBk"), and a program or bank chunk ("FPCh", "FBCh"). Every field is
// four bytes, big-endian.

#include <QtGlobal>

namespace PresetLayout {

constexpr int kFieldSize = 4;
constexpr int kNameSize = 28;
constexpr int kFutureSize = 128;
constexpr int kFormatVersion = 1;
// chunkMagic and byteSize precede what byteSize counts.
constexpr int kByteSizeEnd = 8;
// chunkMagic up to the count field: the part every kind shares.
constexpr int kCommonSize = 28;
// Offsets within that common part.
constexpr int kKindOffset = 8;
constexpr int kIdOffset = 16;
constexpr int kVersionOffset = 20;
constexpr int kCountOffset = 24;
// A program's header: the common part and its name; a bank's: the common part and its reserve.
constexpr int kProgramHeaderSize = kCommonSize + kNameSize;
constexpr int kBankHeaderSize = kCommonSize + kFutureSize;
// Far beyond any real plug-in, low enough that a count times four cannot overflow.
constexpr qint32 kMaxCount = 1 << 24;

inline constexpr char kChunkMagic[5] = "CcnK";
inline constexpr char kProgramKind[5] = "FxCk";
inline constexpr char kBankKind[5] = "FxBk";
inline constexpr char kChunkProgramKind[5] = "FPCh";
inline constexpr char kChunkBankKind[5] = "FBCh";

} // namespace PresetLayout
