// Raw bytes into the worker's frame decoder, as they come down a pipe: in two pieces split where
// the first byte says, every whole frame taken. It must never read outside the bytes, a bad
// stream stays bad, nothing is lost or invented (every byte is a taken frame, pending, or the
// stream went bad), and a taken message encodes to a frame that decodes to the same bytes again.

#include "workerprotocol.h"

#include <QByteArray>
#include <QCborMap>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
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
