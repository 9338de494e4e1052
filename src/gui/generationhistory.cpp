/*
 * Keeps bred generations in order, with shown as the cursor at the one on display. Adding cuts off
 * what follows the cursor, appends and moves it to the end; back and forward move only the cursor.
 * Marks belong to the generation shown.
 */
#include "generationhistory.h"

void GenerationHistory::add(const AuditionReport& report)
{
    // Taken from the one shown, before the cut: from generation 2 of 4 the new one is 3, and the
    // old 3 and 4 go. When empty, shown is -1 and the erase below starts at the end.
    const int number = generations.isEmpty() ? 1 : current().number + 1;
    generations.erase(generations.begin() + (shown + 1), generations.end());
    Generation generation;
    generation.report = report;
    generation.marks = QList<bool>(report.programs.size(), false);
    generation.number = number;
    generations.append(generation);
    shown = int(generations.size()) - 1;
    letOldSoundsGo();
}

void GenerationHistory::letOldSoundsGo()
{
    qint64 bytes = 0;
    // Counted from the newest back, so the oldest sounds go first.
    for (qsizetype g = generations.size() - 1; g >= 0; --g) {
        for (AuditionEntry& entry : generations[g].report.programs) {
            bytes += entry.render.signal.size() * qint64(sizeof(float));
            // The newest generation keeps its sounds whatever they weigh.
            if (bytes > soundLimit && g < generations.size() - 1)
                entry.render.signal.clear();
        }
    }
}

void GenerationHistory::back()
{
    if (canGoBack())
        --shown;
}

void GenerationHistory::forward()
{
    if (canGoForward())
        ++shown;
}

void GenerationHistory::setMarked(int program, bool marked)
{
    if (shown < 0)
        return;
    QList<bool>& marks = generations[shown].marks;
    if (program >= 0 && program < marks.size())
        marks[program] = marked;
}

bool GenerationHistory::isMarked(int program) const
{
    return shown >= 0 && current().marks.value(program, false);
}

QList<int> GenerationHistory::marked() const
{
    QList<int> rows;
    if (shown < 0)
        return rows;
    for (int k = 0; k < current().marks.size(); ++k)
        if (current().marks.at(k))
            rows.append(k);
    return rows;
}

QList<QList<float>> GenerationHistory::markedValues() const
{
    QList<QList<float>> values;
    for (int k : marked())
        values.append(current().report.programs.at(k).values);
    return values;
}
