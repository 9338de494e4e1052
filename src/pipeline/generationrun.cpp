/*
 * Takes batches of programs from drawn values to saved files, while the front end's steps do the
 * drawing, rendering and file work. A batch is drawn, listened to with bad sounds redrawn, written
 * and verified; decide then marks the files that save may store, so it needs the verdicts and
 * verification results first. Each stage returns Done, Cancelled or Failed, and a failure leaves
 * its reason in one shared field. The counts and the memory of earlier sounds carry over from
 * batch to batch.
 */
#include "generationrun.h"

#include "diversechoice.h"
#include "verdict.h"

#include <algorithm>

GenerationRun::GenerationRun(GenerationSteps& frontEnd) : steps(frontEnd) {}

bool GenerationRun::isDuplicate(const WorkerClient::Program& render)
{
    return render.verdict == Verdict::Kind::Duplicate;
}

bool GenerationRun::isBad(const WorkerClient::Program& render)
{
    // A duplicate is not bad: it is neither redrawn nor a reason for decide to leave a file out.
    return render.verdict != Verdict::Kind::Ok && !isDuplicate(render);
}

bool GenerationRun::needsRedraw(const WorkerClient::Program& render)
{
    return isBad(render);
}

GenerationRun::Outcome GenerationRun::fail(const QString& why)
{
    failure = why;
    return Outcome::Failed;
}

GenerationRun::Outcome GenerationRun::draw(QList<RunProgram>& batch)
{
    for (RunProgram& program : batch) {
        if (steps.cancelled())
            return Outcome::Cancelled;
        program.redraw = 0;
        program.values = steps.draw(program);
    }
    return Outcome::Done;
}

void GenerationRun::setDiverse(int factor, std::uint64_t seed)
{
    // A factor of 1 or less turns the diverse choice off, stored as 0; a factor of 40 is cut to
    // 16.
    diverse = factor > 1 ? std::min(factor, DiverseChoice::kMaxFactor) : 0;
    diverseSeed = seed;
}

void GenerationRun::judgeNear(QList<RunProgram>& batch, NearDuplicates& kept,
                              const NearDuplicates* earlier)
{
    for (RunProgram& program : batch) {
        if (kept.judge(program.render, earlier)) {
            program.nearDuplicate = true;
            ++sums.nearDuplicates;
            // listenEach logged the verdict before this comparison, so the last entry is replaced
            // rather than a second one added for the same render.
            if (!program.history.isEmpty())
                program.history.last() = program.render.verdict;
        }
    }
}

GenerationRun::Outcome GenerationRun::listen(QList<RunProgram>& batch)
{
    const Outcome outcome = diverse > 1 ? listenDiverse(batch) : listenEach(batch);
    if (outcome != Outcome::Done)
        return outcome;
    // A diverse batch was already compared while it was a pool of candidates; doing it again here
    // would match the chosen programs against themselves in near.
    if (diverse <= 1)
        judgeNear(batch, near);
    // Counted once per program, after its redraws, so a program that turned good on a later draw
    // does not count as bad.
    for (const RunProgram& program : std::as_const(batch)) {
        ++sums.judged;
        if (isBad(program.render)) {
            ++sums.bad;
            ++sums.badVerdicts[program.render.verdict];
        }
        sums.duplicates += isDuplicate(program.render) ? 1 : 0;
    }
    return Outcome::Done;
}

GenerationRun::Outcome GenerationRun::listenDiverse(QList<RunProgram>& batch)
{
    QList<RunProgram> pool = DiverseChoice::candidates(batch, diverse);
    for (RunProgram& candidate : pool)
        candidate.values = steps.draw(candidate);
    if (const Outcome outcome = listenEach(pool); outcome != Outcome::Done)
        return outcome;
    // Candidates near a program kept before, or an earlier candidate, are not chosen; only the
    // ones chosen are remembered for the rest of the run.
    NearDuplicates candidates;
    // judgeNear counts the whole pool, but only chosen programs should count. With 3 before and 5
    // near duplicates in the pool, the sum reaches 8, returns to 3, and ends at 4 if one of them
    // is chosen.
    const std::uint64_t before = sums.nearDuplicates;
    judgeNear(pool, candidates, &near);
    sums.nearDuplicates = before;
    const DiverseChoice::Counts counts =
        DiverseChoice::choose(batch, pool, diverseSeed, chosenBefore);
    sums.candidates += counts.drawn;
    sums.rejected += counts.rejected;
    sums.passedOver += counts.passedOver;
    for (const RunProgram& program : std::as_const(batch)) {
        near.keep(program.render);
        if (!isBad(program.render) && program.render.hasFeatures)
            chosenBefore.append(program.render.features.vector());
        // A duplicate kept because too few candidates were good.
        sums.nearDuplicates += program.nearDuplicate ? 1 : 0;
    }
    // The oldest vectors go first, which bounds the work of later choices.
    if (chosenBefore.size() > kMaxChosenBefore)
        chosenBefore.remove(0, chosenBefore.size() - kMaxChosenBefore);
    return Outcome::Done;
}

GenerationRun::Outcome GenerationRun::listenEach(QList<RunProgram>& batch)
{
    // Positions in the batch that still need a render. If programs 1 and 3 of four come back bad,
    // the next round asks for those two alone and progress shows 2 of 4.
    QList<int> pending;
    for (int k = 0; k < batch.size(); ++k)
        pending.append(k);
    while (!pending.isEmpty()) {
        if (steps.cancelled())
            return Outcome::Cancelled;
        QList<const RunProgram*> asked;
        for (int k : pending)
            asked.append(&batch.at(k));
        QList<WorkerClient::Program> renders;
        QString why;
        // A render can fail because the user stopped it, which is reported as a cancel and not as
        // an error.
        if (!steps.render(asked, &renders, &why))
            return steps.cancelled() ? Outcome::Cancelled : fail(why);
        if (steps.cancelled())
            return Outcome::Cancelled;
        // Answers are matched to programs by position alone, so a short or long reply cannot be
        // used.
        if (renders.size() != pending.size())
            return fail(QStringLiteral("the render worker answered for %1 of %2 programs")
                            .arg(renders.size())
                            .arg(pending.size()));
        QList<int> again;
        for (qsizetype n = 0; n < pending.size(); ++n) {
            RunProgram& program = batch[pending.at(n)];
            program.render = renders.at(n);
            program.judged = true;
            program.history.append(program.render.verdict);
            // At the limit a bad program keeps its last render and leaves the loop, so each
            // program is rendered at most kMaxRedraws + 1 times.
            if (needsRedraw(program.render) && program.redraw < kMaxRedraws) {
                // Counts programs that needed a redraw, not the redraws themselves.
                if (program.redraw == 0)
                    ++sums.redrawn;
                // Raised before drawing, so that the front end sees the number of the new attempt.
                ++program.redraw;
                program.values = steps.draw(program);
                again.append(pending.at(n));
            }
        }
        pending = again;
        steps.progressed(GenerationSteps::Stage::Listen, batch.size() - pending.size(),
                         batch.size());
    }
    return Outcome::Done;
}

GenerationRun::Outcome GenerationRun::write(QList<RunFile>& files, const QList<RunProgram>& batch)
{
    for (RunFile& file : files) {
        if (steps.cancelled())
            return Outcome::Cancelled;
        QString why;
        if (!steps.write(file, batch, &why))
            return fail(why);
    }
    return Outcome::Done;
}

GenerationRun::Outcome GenerationRun::verify(QList<RunFile>& files, const QList<RunProgram>& batch)
{
    if (steps.cancelled())
        return Outcome::Cancelled;
    // The front end gets pointers to the caller's own files, and the results are read back from
    // those files below.
    QList<RunFile*> asked;
    for (RunFile& file : files)
        asked.append(&file);
    QString why;
    if (!steps.verify(asked, batch, &why))
        return steps.cancelled() ? Outcome::Cancelled : fail(why);
    for (const RunFile& file : std::as_const(files)) {
        // A file whose verification did not run is not counted as unverified, and decide treats it
        // the same way.
        if (file.verificationRan && !file.verified) {
            ++sums.unverified;
            sums.unverifiedFiles.append(file.path + QStringLiteral(": ") + file.reason);
        }
    }
    return Outcome::Done;
}

void GenerationRun::decide(QList<RunFile>& files, const QList<RunProgram>& batch, bool keepBad,
                           bool keepUnverified)
{
    for (RunFile& file : files) {
        bool bad = false;
        // One bad program marks the whole file, since a file is kept or left out as a unit.
        // Programs that were never listened to do not count against it.
        for (int k : std::as_const(file.programs))
            bad = bad || (batch.at(k).judged && isBad(batch.at(k).render));
        const bool unverified = file.verificationRan && !file.verified;
        file.keep = (keepBad || !bad) && (keepUnverified || !unverified);
    }
}

GenerationRun::Outcome GenerationRun::save(QList<RunFile>& files)
{
    for (qsizetype k = 0; k < files.size(); ++k) {
        RunFile& file = files[k];
        if (!file.keep) {
            ++sums.leftOut;
        } else {
            // A file begun is finished: the save is whole or nothing; a stop comes between files.
            if (steps.cancelled())
                return Outcome::Cancelled;
            QString why;
            if (!steps.save(file, &why))
                return fail(why);
            file.saved = true;
        }
        // Files left out advance the progress too, so it reaches the full count.
        steps.progressed(GenerationSteps::Stage::Save, k + 1, files.size());
    }
    return Outcome::Done;
}

bool GenerationRun::allSame() const
{
    // The first of a set of equal sounds has nothing to repeat, so five programs that sound alike
    // give four duplicates. A single program proves nothing, hence the minimum of two.
    return sums.judged >= 2 && sums.duplicates == sums.judged - 1;
}

QString GenerationRun::allSameText() const
{
    return QStringLiteral(
               "All %1 programs sound the same: this plug-in's parameters do not change its sound")
        .arg(quint64(sums.judged));
}
