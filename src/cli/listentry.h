#pragma once

// One entry of a list file for the commands that start from one: read by name, or written back
// with its table while the list keeps every other entry.

#include "clierror.h"
#include "fxheader.h"

#include <QString>

namespace ListEntry {

// The first entry named `name`; `others` hears how many more carry that name.
CliError read(const QString& listPath, const QString& name, FxHeaderStruct* entry, int* others);
// Puts the entry in the list (in place of the first of its name, else at the end) and saves the
// list whole; a list that does not exist yet is made. A list this writer would spoil (not
// well-formed, another root, elements it would drop) is left as it is.
CliError write(const QString& listPath, const FxHeaderStruct& entry);

} // namespace ListEntry
