#pragma once

// One entry of a list file for the commands that start from one: read by name, or written back
// with its table while the list keeps every other entry.

#include "clierror.h"
#include "console.h"
#include "fxheader.h"

#include <QString>

namespace ListEntry {

// The first entry named `name`; `others` hears how many more carry that name.
CliError read(const QString& listPath, const QString& name, FxHeaderStruct* entry, int* others);
// The same, for a command that opens the entry's plug-in: a second entry of the name is noted, and
// an entry that names no plug-in library is refused.
CliError readToOpen(const QString& listPath, const QString& name, Console& console,
                    FxHeaderStruct* entry);
// Puts the entry in the list (in place of the first of its name, else at the end) and saves the
// list whole; a list that does not exist yet is made. A list this writer would spoil (not
// well-formed, another root, elements it would drop) is left as it is.
CliError write(const QString& listPath, const FxHeaderStruct& entry);

} // namespace ListEntry
