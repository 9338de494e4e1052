#pragma once

// What the commands read: preset files and manifests, opened without blocking and refused unless
// they are regular files, preset reads capped; and whether a preset is for a given plug-in.

#include "clierror.h"
#include "pluginsession.h"
#include "presetcontent.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace PresetInput {

// The window's cap on a preset file.
constexpr qint64 kMaxPresetBytes = qint64(256) * 1024 * 1024;

// Opens a regular file for reading (a FIFO or a device is refused, naming the file).
CliError open(const QString& path, QFile& file);
// A preset file's bytes and content, or the reason it cannot be used.
CliError read(const QString& path, QByteArray* bytes, PresetContent* content);
// A preset's identifier and counts against the plug-in's: the plug-in would read another's.
CliError checkFor(const QString& path, const PresetContent& content, const PluginFacts& facts);
// "FxCk", "FxBk", "FPCh" or "FBCh".
QString kindName(PresetContent::Kind kind);

} // namespace PresetInput
