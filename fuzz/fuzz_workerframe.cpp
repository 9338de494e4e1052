// Raw bytes into the worker's frame decoder, as they come down a pipe: in two pieces split where
// the first byte says, every whole frame taken. It must never read outside the bytes, a bad
// stream stays bad, nothing is lost or invented (every byte is a taken frame, pending, or the
// stream went bad), and a taken message encodes to a frame that decodes to the same bytes again.
// Every taken message then goes through each message type's decoder, as the worker and its
// client read what they are sent: no undefined behaviour on any number (NaN, infinities, 1.8e19
// where a count goes), a refused order says why, and what decodes encodes to a message that
// decodes to the same.

#include "workermessages.h"
#include "workerprotocol.h"

#include <QByteArray>
#include <QCborMap>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A broken check names its line, so that the finding says which rule it broke.
void require(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "%s:%d: check failed\n", __FILE__, line);
        std::abort();
    }
}

// Encoding what was decoded is stable: a second round gives the same frame.
void requireRoundTrip(const QCborMap& message)
{
    const QByteArray frame = WorkerProtocol::encode(message);
    WorkerProtocol again;
    again.feed(frame);
    QCborMap decoded;
    require(again.take(decoded) == WorkerProtocol::Status::Frame);
    require(again.pending() == 0);
    require(WorkerProtocol::encode(decoded) == frame);
}

// By its bytes: a NaN value read back is the same value.
QByteArray bytesOf(const QCborMap& map)
{
    return map.toCborValue().toCbor();
}

// Orders to the worker are refused with a reason, which the worker sends back; a reply that is not
// "ok" carries the reason its sender gave, if any.
enum class Refusal
{
    SaysWhy,
    AsSent,
};

template <typename Message> void decodeAs(const QCborMap& map, Refusal refusal = Refusal::AsSent)
{
    Message message;
    QString error;
    if (!Message::decode(map, &message, &error)) {
        require(refusal == Refusal::AsSent || !error.isEmpty());
        return;
    }
    const QCborMap encoded = message.encode();
    Message again;
    const bool decodes = Message::decode(encoded, &again, &error);
    if (!decodes)
        std::fprintf(stderr, "what it encodes does not decode: %s\n", qPrintable(error));
    require(decodes);
    require(bytesOf(again.encode()) == bytesOf(encoded));
}

void decodeEvery(const QCborMap& map)
{
    using namespace WorkerMessages;
    decodeAs<Request>(map, Refusal::SaysWhy);
    decodeAs<PluginInfo>(map);
    decodeAs<InfoReply>(map);
    decodeAs<HelloReply>(map);
    decodeAs<ProgramReport>(map);
    decodeAs<Progress>(map);
    decodeAs<RenderReply>(map);
    decodeAs<ProbeReply>(map);
    decodeAs<VerifyReply>(map);
    decodeAs<VerifyManyReply>(map);
    decodeAs<ChunkReply>(map);
    decodeAs<Job>(map, Refusal::SaysWhy);
    decodeAs<JobResult>(map);
    decodeAs<SlotOrder>(map, Refusal::SaysWhy);
    decodeAs<SlotAnswer>(map);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype split = qsizetype(data[0]) * qsizetype(size - 1) / 255;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    WorkerProtocol protocol;
    qsizetype taken = 0;
    bool bad = false;
    for (const QByteArray& piece : {bytes.left(split), bytes.mid(split)}) {
        protocol.feed(piece);
        for (;;) {
            const qsizetype before = protocol.pending();
            QCborMap message;
            const WorkerProtocol::Status status = protocol.take(message);
            if (status == WorkerProtocol::Status::Bad) {
                require(!protocol.error().isEmpty());
                bad = true;
                break;
            }
            if (status == WorkerProtocol::Status::NeedMore) {
                require(protocol.pending() == before);
                break;
            }
            require(protocol.pending() < before);
            taken += before - protocol.pending();
            requireRoundTrip(message);
            decodeEvery(message);
        }
        if (bad)
            break;
    }
    if (bad) {
        QCborMap message;
        require(protocol.take(message) == WorkerProtocol::Status::Bad);
    } else {
        require(taken + protocol.pending() == bytes.size());
    }
    return 0;
}
