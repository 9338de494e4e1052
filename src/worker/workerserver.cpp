/*
 * Runs a blocking loop that turns request frames into answer frames, handling one request at a
 * time. Bytes from the input go into a frame reader, each complete frame is decoded and
 * dispatched, and the result is written back before the next frame is looked at. The plug-in must
 * be opened before any request that works on it, and the open plug-in, its probe results and the
 * kept programs last as long as the server object.
 */
#include "workerserver.h"

#include "renderrequest.h"
#include "verifyrequest.h"
#include "workerprotocol.h"

#include <cerrno>
#include <unistd.h>

using namespace WorkerMessages;

WorkerServer::WorkerServer(int answers, QString networkReason)
    : out(answers), network(std::move(networkReason))
{
}

bool WorkerServer::send(const QCborMap& message)
{
    return WorkerProtocol::writeAll(out, WorkerProtocol::encode(message));
}

// Returns 0 after a quit or an input that ends between frames, 1 when an answer cannot be written,
// and 2 when a frame is unreadable or the input ends inside one.
int WorkerServer::serve(int input)
{
    WorkerProtocol reader;
    char buffer[65536];
    for (;;) {
        QCborMap frame;
        WorkerProtocol::Status status;
        // One read may bring several frames or only part of one, so everything complete is
        // answered before the loop blocks in read again.
        while ((status = reader.take(frame)) == WorkerProtocol::Status::Frame) {
            Request request;
            QString error;
            // A frame that reads but asks nothing sound is refused; the worker goes on.
            if (!Request::decode(frame, &request, &error)) {
                if (!send(failure(QStringLiteral("bad request: %1").arg(error))))
                    return 1;
                continue;
            }
            if (request.op == Op::Quit)
                return 0;
            if (!send(handle(request)))
                return 1;
        }
        if (status == WorkerProtocol::Status::Bad) {
            send(failure(QStringLiteral("bad request: %1").arg(reader.error())));
            return 2;
        }
        const ssize_t n = ::read(input, buffer, sizeof buffer);
        // A signal that interrupts the read is no end of input, so the read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes means the other end closed. Bytes still pending then belong to a frame that
        // was cut off.
        if (n <= 0)
            return reader.pending() > 0 ? 2 : 0;
        reader.feed(QByteArray(buffer, n));
    }
}

// Hello and open are answered first because they need no renderer. Past the null check below, each
// case may dereference it.
QCborMap WorkerServer::handle(const Request& request)
{
    if (request.op == Op::Hello) {
        HelloReply reply;
        reply.version = WorkerProtocol::kVersion;
        reply.isolated = network.isEmpty();
        reply.parallel = Renderer::defaultParallel();
        return reply.encode();
    }
    if (request.op == Op::Open)
        return open(request.path);
    if (!renderer)
        return failure(QStringLiteral("no plug-in is open"));
    switch (request.op) {
    case Op::Info:
        return InfoReply{renderer->info()}.encode();
    case Op::Render:
        // Frames sent through the callback go out ahead of the returned map, which serve sends
        // last as the final answer.
        return RenderRequest::handle(*renderer, kept, request,
                                     [this](const QCborMap& frame) { return send(frame); });
    case Op::Probe: {
        ProbeReply reply;
        QString error;
        return probe.get(*renderer, &reply, &error) ? reply.encode() : failure(error);
    }
    case Op::Verify:
        return VerifyRequest::handle(*renderer, probe, request);
    case Op::Chunk:
        return chunk(request);
    case Op::Read:
        return read(request);
    // Hello and open returned above and serve handles quit itself, so only a direct call with quit
    // gets here.
    case Op::Hello:
    case Op::Open:
    case Op::Quit:
        break;
    }
    return failure(QStringLiteral("unknown request"));
}

QCborMap WorkerServer::open(const QString& path)
{
    if (renderer)
        return failure(QStringLiteral("a plug-in is already open; start a new worker"));
    // The new renderer is moved into the member only once it has opened. A failed open thus leaves
    // the member null, and the same worker can take another open request.
    auto next = std::make_unique<Renderer>();
    QString error;
    if (!next->open(path, &error))
        return failure(error);
    renderer = std::move(next);
    return InfoReply{renderer->info()}.encode();
}

QCborMap WorkerServer::chunk(const Request& request)
{
    Renderer::Job job;
    job.kind = JobKind::Chunk;
    job.programs = request.programs;
    job.bank = request.bank;
    job.number = request.number;
    Renderer::JobResult result;
    QString error;
    if (!ProbeCache::single(*renderer, job, QStringLiteral("its chunk was made"), &result, &error))
        return failure(error);
    // A job can succeed and still yield no bytes. That becomes a failure here, so a chunk reply
    // from this method is not empty.
    if (result.chunk.isEmpty())
        return failure(QStringLiteral("the plug-in gave no chunk"));
    return ChunkReply{result.chunk}.encode();
}

QCborMap WorkerServer::read(const Request& request)
{
    const PresetContent content = PresetContent::parse(request.preset);
    // The preset is parsed before any job is set up, so unreadable bytes are refused without
    // loading them into the plug-in.
    if (content.status != PresetContent::Status::Ok)
        return failure(content.problem.isEmpty()
                           ? QStringLiteral("the preset cannot be read")
                           : QStringLiteral("the preset cannot be read: %1").arg(content.problem));
    // The read-back of verification, without values to compare: what a fresh instance holds.
    Renderer::Job job;
    job.kind = JobKind::Verify;
    job.preset = request.preset;
    Renderer::JobResult result;
    QString error;
    if (!ProbeCache::single(*renderer, job, QStringLiteral("the preset was loaded"), &result,
                            &error))
        return failure(error);
    return ValuesReply{result.values}.encode();
}
