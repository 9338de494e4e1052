#pragma once

// One entry of a list file (.kel), by name, as the commands that take --list FILE --entry NAME
// read it: a faulty file or a spoilt row is refused, naming the file and the reason.

#include "clierror.h"
#include "console.h"
#include "fxheader.h"

#include <QString>

namespace ListEntry {

// The first entry named `name`; a note when more than one is.
CliError read(const QString& listPath, const QString& name, const Console& console,
              FxHeaderStruct* entry);

} // namespace ListEntry
