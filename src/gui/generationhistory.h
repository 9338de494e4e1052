#pragma once

// The generations the results window has shown, each with the programs marked as parents, and
// the one shown now. A generation bred from an earlier one that is shown again replaces the ones
// that followed it, as a browser's history does.

#include "programgate.h"

#include <QList>

class GenerationHistory
{
public:
    struct Generation
    {
        AuditionReport report;
        QList<bool> marks; // one per program
        int number = 1;    // "Generation 3"
    };

    static constexpr qint64 kMaxSoundBytes = qint64(512) << 20;

    explicit GenerationHistory(qint64 maxSoundBytes = kMaxSoundBytes) : soundLimit(maxSoundBytes) {}

    // The first generation, or the one bred from the generation shown: it follows that one.
    void add(const AuditionReport& report);

    bool isEmpty() const { return generations.isEmpty(); }
    int size() const { return int(generations.size()); }
    int position() const { return shown; }
    const Generation& current() const { return generations.at(shown); }

    bool canGoBack() const { return shown > 0; }
    bool canGoForward() const { return shown + 1 < generations.size(); }
    void back();
    void forward();

    void setMarked(int program, bool marked);
    bool isMarked(int program) const;
    // The programs of the generation shown that are marked, in their order.
    QList<int> marked() const;
    // Their values, the parents of a breed.
    QList<QList<float>> markedValues() const;

private:
    void letOldSoundsGo();

    QList<Generation> generations;
    int shown = -1;
    qint64 soundLimit;
};
