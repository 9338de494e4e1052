/*
 * Checks that presets give back the values they were written with when the plug-in loads them.
 * checkOf works out the expected values of a file; handle loads each readable file in a job of its
 * own and, where the plug-in rounds values in its chunks, makes a second chunk from the same
 * values and loads it as a reference. readBack then compares what was read with the expected
 * values and the reference. The runs must keep this order, as each needs what an earlier one
 * reported. In a request for many files, one that cannot be read or loaded keeps its own error and
 * the others go on.
 */
#include "verifyrequest.h"

#include <cmath>

using namespace WorkerMessages;

// A chunk's values come with the request, one list per program, while other presets carry them in
// the file itself. A non-empty failed marks a file that gets no job.
VerifyRequest::Check VerifyRequest::checkOf(const VerifyFile& file)
{
    Check check;
    check.bytes = file.preset;
    check.content = PresetContent::parse(check.bytes);
    if (check.content.status != PresetContent::Status::Ok) {
        check.failed =
            check.content.problem.isEmpty()
                ? QStringLiteral("the preset cannot be read")
                : QStringLiteral("the preset cannot be read: %1").arg(check.content.problem);
        return check;
    }
    if (check.content.isChunk()) {
        check.expected = file.expected;
        if (check.expected.size() != check.content.numPrograms)
            check.failed = QStringLiteral("the values the chunk was made from are missing");
    } else {
        for (const PresetContent::Program& program : check.content.programs)
            check.expected.append(program.values);
    }
    return check;
}

VerifyReply VerifyRequest::readBack(const Check& check, const Traits& traits,
                                    const Renderer::JobResult& result)
{
    const QList<QList<float>>& expected = check.expected;
    VerifyReply reply;
    int restoredCount = 0;
    QStringList named;
    int wrong = 0;
    for (int i = 0; i < expected.size(); ++i) {
        const QList<float> back = result.values.value(i);
        const QList<float> reference = result.reference.value(i);
        double maxError = 0.0;
        int worst = -1;
        int compared = 0;
        // A shorter list read back still has its values compared, but the program can no longer
        // count as restored.
        bool complete = back.size() >= qsizetype(expected[i].size()) || expected[i].isEmpty();
        for (int p = 0; p < expected[i].size() && p < back.size(); ++p) {
            // value(p) gives false past the end of the list, so a parameter without an entry from
            // the probe is skipped.
            if (!traits.roundTrip.value(p))
                continue;
            // A parameter the plug-in rounds in its own chunk (a switch, a choice, a value
            // snapped near an end) is measured by what it makes of the drawn value, or by the
            // drawn value itself; without that measure it cannot be compared.
            // A program chunk's reading may match the reference in any parameter: it is what the
            // plug-in makes of those values. In a bank only the rounded ones: a bank that keeps
            // one program loses the others in the reference as well.
            double target = double(expected[i][p]);
            double error = std::abs(double(back.at(p)) - target);
            const bool chunk = check.content.isChunk();
            if (chunk && traits.lost.value(p))
                continue;
            if (chunk && traits.reshaped.value(p) && p >= reference.size())
                continue;
            if (chunk && p < reference.size() &&
                (traits.reshaped.value(p) ||
                 check.content.kind == PresetContent::Kind::ProgramChunk)) {
                // The smaller error counts: a switch drawn as 0.7 and read back as 1.0 is off by
                // 0.3, but against a reference of 1.0 the error is 0.
                const double rounded = std::abs(double(back.at(p)) - double(reference[p]));
                if (rounded < error) {
                    target = double(reference[p]);
                    error = rounded;
                }
            }
            ++compared;
            if (error > Verdict::kRestoredTolerance) {
                // wrong counts on past the named ones, so only the text of the reason is limited.
                if (++wrong <= kNamedFailures)
                    named << QStringLiteral("\"%1\" (%2) written %3, read back %4")
                                 .arg(traits.names.value(p))
                                 .arg(p)
                                 .arg(target)
                                 .arg(double(back.at(p)));
            }
            // worst stays -1 when every compared value came back exactly.
            if (error > maxError) {
                maxError = error;
                worst = p;
            }
        }
        // The highest count of a single program, not the sum: with 20 parameters and at best 17
        // compared, unchecked becomes 3.
        reply.checked = std::max(reply.checked, compared);
        // Without the test of compared, a complete program in which nothing could be compared
        // would pass with an error of 0.
        const bool restored = complete && compared > 0 && maxError <= Verdict::kRestoredTolerance;
        restoredCount += restored ? 1 : 0;
        reply.programs.append(ProgramCheck{i, restored, maxError, worst});
    }
    const int params = expected.isEmpty() ? 0 : int(expected.constFirst().size());
    reply.unchecked = std::max(0, params - reply.checked);
    // The second condition turns down an empty list, where 0 of 0 programs are restored.
    reply.verified = restoredCount == expected.size() && reply.checked > 0;
    if (!reply.verified) {
        // Tested first: with nothing compared no program counts as restored, so the later reasons
        // would apply as well and hide the real one.
        if (reply.checked == 0)
            reply.reason = QStringLiteral("no parameter could be compared: the plug-in keeps none "
                                          "of its values as written");
        else if (check.content.kind == PresetContent::Kind::BankChunk && expected.size() > 1 &&
                 restoredCount <= 1)
            reply.reason = QStringLiteral("the plug-in keeps only its current program in a bank");
        else
            reply.reason =
                QStringLiteral("%1 of %2 programs do not come back as written")
                    .arg(expected.size() - restoredCount)
                    .arg(expected.size()) +
                (named.isEmpty() ? QString()
                                 : QStringLiteral(": ") + named.join(QStringLiteral("; ")));
    }
    return reply;
}

QCborMap VerifyRequest::handle(Renderer& renderer, ProbeCache& probe, const Request& request)
{
    QList<Check> checks;
    for (const VerifyFile& file : request.files)
        checks.append(checkOf(file));
    // A request for one file fails here at once with its reason; with many files the error stays
    // with its file.
    if (!request.many && (checks.isEmpty() || !checks[0].failed.isEmpty()))
        return failure(checks.isEmpty() ? QStringLiteral("no preset to verify") : checks[0].failed);

    ProbeReply probed;
    QString error;
    if (!probe.get(renderer, &probed, &error))
        return failure(error);
    Traits traits{probed.roundTrip, probed.reshaped, probed.lost, {}};
    for (const ParamInfo& param : renderer.info().params)
        traits.names.append(param.name);
    QList<Renderer::Job> jobs;
    QList<int> checked;
    // With file 1 of files 0, 1 and 2 unreadable, checked is {0, 2}, and the result of job 1
    // belongs to answers[2].
    for (int i = 0; i < checks.size(); ++i) {
        if (!checks[i].failed.isEmpty())
            continue;
        Renderer::Job job;
        job.kind = JobKind::Verify;
        job.preset = checks[i].bytes;
        if (checks[i].content.isChunk())
            job.programs = checks[i].expected;
        jobs.append(job);
        checked.append(i);
    }
    QList<FileCheck> answers(checks.size());
    for (int i = 0; i < checks.size(); ++i)
        answers[i].error = checks[i].failed;
    const int parallel = request.parallel > 0 ? std::min(request.parallel, Renderer::kMaxJobs)
                                              : Renderer::defaultParallel();
    auto why = [](Renderer::Outcome outcome, const char* what) {
        return QStringLiteral("the plug-in %1 while %2")
            .arg(Renderer::outcomeText(outcome), QString::fromLatin1(what));
    };
    QList<Renderer::JobResult> reads(checks.size());
    renderer.run(jobs, parallel,
                 [&](int job, Renderer::Outcome outcome, const Renderer::JobResult& result,
                     const Renderer::Signal&) {
                     const int i = checked[job];
                     // Done says only that the load ran through; whether the values are right is
                     // for readBack to decide.
                     answers[i].ok = outcome == Renderer::Outcome::Done;
                     if (answers[i].ok)
                         reads[i] = result;
                     else
                         answers[i].error = why(outcome, "the preset was loaded");
                 });

    // Where the plug-in rounds parameters in its own chunk, the measure is a second file made
    // from the same values by a fresh instance and loaded into another: what the plug-in itself
    // makes of the drawn values.
    QList<int> measured;
    QList<Renderer::Job> makes;
    // Without such a parameter the references stay empty and the drawn values are the only
    // measure.
    if (probed.reshaped.contains(true)) {
        for (int i = 0; i < checks.size(); ++i) {
            if (!answers[i].ok || !checks[i].content.isChunk())
                continue;
            Renderer::Job make;
            make.kind = JobKind::Chunk;
            make.programs = checks[i].expected;
            make.bank = checks[i].content.isBank();
            makes.append(make);
            measured.append(i);
        }
    }
    // makes, loads, made and measured share one index, so a failed make keeps its place in loads
    // and the test of made drops what its load reports.
    QList<Renderer::Job> loads(makes.size());
    QList<bool> made(makes.size(), false);
    renderer.run(makes, parallel,
                 [&](int job, Renderer::Outcome outcome, const Renderer::JobResult& result,
                     const Renderer::Signal&) {
                     made[job] = outcome == Renderer::Outcome::Done && !result.chunk.isEmpty();
                     loads[job].kind = JobKind::Verify;
                     loads[job].hasChunk = true;
                     loads[job].chunk = result.chunk;
                     loads[job].bank = makes[job].bank;
                     loads[job].number = int(makes[job].programs.size());
                 });
    renderer.run(loads, parallel,
                 [&](int job, Renderer::Outcome outcome, const Renderer::JobResult& result,
                     const Renderer::Signal&) {
                     // A failure here does not fail the file: its reference stays empty, and
                     // readBack then leaves out the reshaped parameters.
                     if (made[job] && outcome == Renderer::Outcome::Done)
                         reads[measured[job]].reference = result.values;
                 });
    for (int i = 0; i < checks.size(); ++i) {
        if (answers[i].ok)
            answers[i].reply = readBack(checks[i], traits, reads[i]);
    }
    // The check near the top has turned away an empty single request, so answers[0] exists.
    if (!request.many)
        return answers[0].ok ? answers[0].reply.encode() : failure(answers[0].error);
    VerifyManyReply reply;
    reply.results = answers;
    return reply.encode();
}
