/*
 * Spreads jobs over forked slot processes and collects their answers in one poll loop in the
 * worker. There run hands out jobs through fill and hand; at the other end of the socket slotMain
 * runs each in a child and writes back an answer, while the samples stay in shared records. On the
 * worker's side, held and free say which jobs and records a slot has, and answers must come in the
 * order of held. A slot that fails goes through lose, which kills and reaps it and settles its
 * jobs; fill starts it again when there is more to do.
 */
#include "slotpool.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// As the children's own: a slot's backstop allows its child's load and exit.
constexpr double kLoadSeconds = 60.0;
constexpr int kExitWaitMs = 2000;

} // namespace

// Serves the first start of a slot and each restart after a loss; on a restart the records have
// been touched already and are not written again.
bool SlotPool::start(Slot& slot)
{
    UniqueFd mine;
    UniqueFd theirs;
    if (!UniqueFd::socketPair(&mine, &theirs))
        return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        mine.reset();
        // Another slot's end held open here would hide that slot's death from the parent.
        for (Slot& other : pool)
            other.fd.reset();
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after the prctl call. If it died between
        // fork and there, getppid names another process and the slot leaves by itself.
        if (getppid() != parent)
            _exit(0);
        // Each slot makes the pages of its own records, all slots at once; no other slot's
        // child ever writes them.
        if (!slot.started) {
            for (int r : slot.free)
                engine.records[size_t(r)].touch();
        }
        slotMain(theirs.release());
    }
    if (pid < 0)
        return false;
    slot.pid = pid;
    // The parent's copy of the other end closes when this function returns; while it stayed open,
    // a read here would not see the end after the slot died.
    slot.fd = std::move(mine);
    slot.started = true;
    slot.held.clear();
    slot.reader = WorkerProtocol();
    slot.clock.start();
    return true;
}

// Works each order to its end before taking the next, so an order sent ahead waits until the one
// before it is answered.
void SlotPool::slotMain(int fd)
{
    using Outcome = Renderer::Outcome;
    using JobResult = Renderer::JobResult;
    using Signal = Renderer::Signal;
    // From here on the instance is only ever the untouched copy each child is forked from.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    WorkerProtocol reader;
    char buffer[65536];
    for (;;) {
        QCborMap order;
        WorkerProtocol::Status status;
        while ((status = reader.take(order)) == WorkerProtocol::Status::Frame) {
            WorkerMessages::SlotOrder given;
            if (!WorkerMessages::SlotOrder::decode(order, &given, nullptr))
                _exit(2);
            engine.watchdog.give(given.limit);
            const int record = given.record;
            const QList<int> own = record >= 0 && record < int(engine.records.size())
                                       ? QList<int>{record}
                                       : QList<int>{};
            WorkerMessages::SlotAnswer answer;
            answer.index = given.index;
            // Stands if runHere returns without a callback, so the worker still gets an answer for
            // the order.
            answer.outcome = int(Outcome::Crashed);
            engine.runHere({given.job}, 1, own,
                           [&](int, Outcome outcome, const JobResult& result, const Signal&) {
                               answer.outcome = int(outcome);
                               answer.result = result;
                           });
            if (!WorkerProtocol::writeAll(fd, WorkerProtocol::encode(answer.encode())))
                _exit(0);
        }
        if (status == WorkerProtocol::Status::Bad)
            _exit(2);
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // The run is over (or the worker gone): no destructors of the plug-in's here.
        if (n <= 0)
            _exit(0);
        reader.feed(QByteArray(buffer, int(n)));
    }
}

SlotPool::SlotPool(Renderer& renderer, int width, const QList<int>& freeRecords)
    : engine(renderer), pool(static_cast<size_t>(width))
{
    // With width 3, records 0 to 5 are dealt as 0 and 3, 1 and 4, 2 and 5, so no two slots share a
    // record.
    for (int r : freeRecords)
        pool[size_t(r % width)].free.append(r);
}

SlotPool::~SlotPool()
{
    for (Slot& slot : pool)
        stop(slot);
}

void SlotPool::stop(Slot& slot)
{
    slot.fd.reset(); // an idle slot reads the end and exits
    if (slot.pid > 0)
        waitpid(slot.pid, nullptr, 0);
    slot.pid = -1;
}

void SlotPool::run(const QList<Renderer::Job>& jobs, const Renderer::ResultProc& onResult)
{
    using Outcome = Renderer::Outcome;
    using JobResult = Renderer::JobResult;
    using Signal = Renderer::Signal;
    // Jobs not yet given, or given to a slot that died before it started them.
    QList<int> waiting;
    // Filled backwards because jobs are taken from the end: job 0 goes out first, and a job given
    // back by lose goes out next.
    for (int j = int(jobs.size()) - 1; j >= 0; --j)
        waiting.append(j);

    // The slot's running job has the outcome; a job still waiting in it goes to another.
    auto lose = [&](Slot& slot, Outcome outcome) {
        // Killed before stop, whose waitpid would otherwise block on a slot that hangs.
        kill(slot.pid, SIGKILL);
        stop(slot);
        const QList<QPair<int, int>> held = slot.held;
        slot.held.clear();
        // With job 4 running and job 7 behind it, 7 goes back to waiting, both records become
        // free, and 4 is reported with the outcome.
        for (qsizetype h = held.size() - 1; h >= 0; --h) {
            if (held[h].second >= 0)
                slot.free.append(held[h].second);
            if (h > 0)
                waiting.append(held[h].first);
        }
        if (!held.isEmpty())
            onResult(held[0].first, outcome, JobResult(), Signal());
    };
    auto hand = [&](Slot& slot) {
        const int job = waiting.takeLast();
        int record = -1;
        if (jobs[job].kind == WorkerMessages::JobKind::Render && !slot.free.isEmpty())
            record = slot.free.takeLast();
        WorkerMessages::SlotOrder order;
        order.index = job;
        order.job = jobs[job];
        order.record = record;
        order.limit = engine.watchdogSeconds();
        // A job queued behind a running one must not restart the clock, or the running job would
        // gain time.
        if (slot.held.isEmpty())
            slot.clock.start();
        slot.held.append({job, record});
        return WorkerProtocol::writeAll(slot.fd.get(), WorkerProtocol::encode(order.encode()));
    };
    auto fill = [&](Slot& slot, int depth) {
        while (slot.held.size() < depth && !waiting.isEmpty()) {
            // Every failure here costs the job at hand, so the run always moves on.
            if (slot.pid < 0 && !start(slot)) {
                onResult(waiting.takeLast(), Outcome::Crashed, JobResult(), Signal());
                continue;
            }
            if (!hand(slot)) {
                // Taken out of held first, so that lose neither gives it out again nor reports it;
                // its one report comes below.
                const auto [job, record] = slot.held.takeLast();
                if (record >= 0)
                    slot.free.append(record);
                lose(slot, Outcome::Crashed);
                waiting.removeAll(job);
                onResult(job, Outcome::Crashed, JobResult(), Signal());
            }
        }
    };

    for (;;) {
        // Every slot gets a job before any gets its second.
        for (int depth = 1; depth <= kHeldPerSlot; ++depth) {
            for (Slot& slot : pool)
                fill(slot, depth);
        }

        // A slot runs its own watchdog; this one only catches a slot that stopped answering.
        const qint64 backstop =
            qint64((kLoadSeconds + engine.watchdogSeconds()) * 1000) + 2 * kExitWaitMs;
        QList<pollfd> fds;
        QList<Slot*> busy;
        qint64 waitMs = std::numeric_limits<int>::max();
        for (Slot& slot : pool) {
            if (slot.held.isEmpty())
                continue;
            fds.append(pollfd{slot.fd.get(), POLLIN, 0});
            busy.append(&slot);
            // With a watchdog limit of 10 seconds the backstop is 74000 ms, so a slot whose clock
            // stands at 70000 lets poll sleep 4000 ms at most. An overdue slot gives a negative
            // value, which is clamped to 0 for the call.
            waitMs = std::min<qint64>(waitMs, backstop - slot.clock.elapsed());
        }
        // fill stops only when a slot is full or nothing waits, so no busy slot here means that no
        // job is left.
        if (busy.isEmpty())
            break;
        const int ready =
            poll(fds.data(), nfds_t(fds.size()), int(std::clamp<qint64>(waitMs, 0, INT_MAX - 1)));
        if (ready < 0 && errno != EINTR) {
            for (Slot* slot : busy) {
                while (!slot->held.isEmpty())
                    lose(*slot, Outcome::Crashed);
            }
            waiting.clear();
            break;
        }
        for (qsizetype i = 0; i < busy.size(); ++i) {
            Slot& slot = *busy[i];
            if (!fds[i].revents) {
                if (slot.clock.elapsed() > backstop)
                    lose(slot, Outcome::Hung);
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(slot.fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                lose(slot, Outcome::Crashed); // started anew for the next job
                continue;
            }
            slot.reader.feed(QByteArray(buffer, int(n)));
            QCborMap frame;
            WorkerProtocol::Status status = WorkerProtocol::Status::NeedMore;
            while (!slot.held.isEmpty() &&
                   (status = slot.reader.take(frame)) == WorkerProtocol::Status::Frame) {
                const auto [job, record] = slot.held.constFirst();
                WorkerMessages::SlotAnswer answer;
                // An answer for another job than the oldest one held means that answers and jobs
                // can no longer be matched, so the slot is given up.
                if (!WorkerMessages::SlotAnswer::decode(frame, &answer, nullptr) ||
                    answer.index != job) {
                    status = WorkerProtocol::Status::Bad;
                    break;
                }
                slot.held.removeFirst();
                // The next held job starts now, so its time counts from here.
                slot.clock.restart();
                const int said = answer.outcome;
                // The outcome arrives as a plain number; one that matches no enumerator counts as
                // a crash, and the result is passed on only with Done.
                const Outcome outcome = said == int(Outcome::Done)       ? Outcome::Done
                                        : said == int(Outcome::Hung)     ? Outcome::Hung
                                        : said == int(Outcome::Tampered) ? Outcome::Tampered
                                                                         : Outcome::Crashed;
                const JobResult result = outcome == Outcome::Done ? answer.result : JobResult();
                if (result.hasSeconds)
                    engine.watchdog.add(result.seconds);
                // Comes before the record is freed, because the fill below may hand that record to
                // the next render at once.
                onResult(job, outcome, result,
                         outcome == Outcome::Done
                             ? engine.signalOf(result, record >= 0
                                                           ? engine.records[size_t(record)].data()
                                                           : nullptr)
                             : Signal());
                // Reported: the record is free for the slot's next job.
                if (record >= 0)
                    slot.free.append(record);
                fill(slot, kHeldPerSlot);
            }
            if (status == WorkerProtocol::Status::Bad)
                lose(slot, Outcome::Crashed);
        }
    }
}
