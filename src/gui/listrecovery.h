#pragma once

#include <QList>
#include <QString>

struct FxHeaderStruct;

// The copy of an unsaved list kept while plug-in code runs in the window's process: a plug-in that
// crashes takes the window down, and the next start offers the list back from here. Each running
// window keeps its own copy, named after its process, so that one window closing normally never
// takes away the copy of another that may still crash.
class ListRecovery
{
public:
    // In the program's own data folder; tests point it elsewhere through QStandardPaths' test mode
    // or XDG_DATA_HOME.
    static QString folder();
    // This process's copy.
    static QString path();
    static bool exists();
    // Saved whole or not at all; error says why not.
    static bool keep(const QList<FxHeaderStruct*>& records, QString* error);
    static void remove();
    // The newest copy left by a window that is no longer running; empty when there is none.
    static QString leftover();
};
