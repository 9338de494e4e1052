#pragma once

// The worker's renders of a search generation as the search compares them: each program's signal
// mixed to one channel, with the loudness and MFCCs the worker measured; none for a program
// judged broken, crashed, hung, too loud or silent, which is spent and never kept. One rule for
// the window's search and kel match.

#include "matchsearch.h"
#include "workerclient.h"

#include <optional>
#include <vector>

class MatchRenders
{
public:
    // The signal, its channels averaged.
    static std::vector<float> monoOf(const WorkerClient::Program& render);
    static std::optional<MatchSearch::Rendered> comparable(const WorkerClient::Program& render);
    // count sounds, in the programs' order; a missing render counts as failed.
    static std::vector<std::optional<MatchSearch::Rendered>>
    of(const QList<WorkerClient::Program>& renders, qsizetype count);
};
