#pragma once

// What the commands read: presets, lists and manifests, opened without blocking and refused
// unless they are regular files, reads capped; and whether a preset is for a given plug-in.

#include "clierror.h"
#include "inputfile.h"
#include "pluginsession.h"
#include "presetcontent.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace CommandInput {

// The window's cap on a preset file, and the list reader's on a list.
constexpr qint64 kMaxPresetBytes = InputFile::kMaxPresetBytes;
constexpr qint64 kMaxListBytes = InputFile::kMaxListBytes;

// Opens a regular file for reading (a FIFO or a device is refused, naming the file).
CliError open(const QString& path, QFile& file);
// Every byte of a regular file of at most `most` bytes, or the reason it cannot be had.
CliError readAll(const QString& path, qint64 most, QByteArray* bytes);
// A preset file's bytes and content, or the reason it cannot be used.
CliError read(const QString& path, QByteArray* bytes, PresetContent* content);
// A preset's identifier and counts against the plug-in's: the plug-in would read another's.
CliError checkFor(const QString& path, const PresetContent& content, const PluginFacts& facts);
// "FxCk", "FxBk", "FPCh" or "FBCh".
QString kindName(PresetContent::Kind kind);

} // namespace CommandInput
