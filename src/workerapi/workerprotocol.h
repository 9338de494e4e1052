#pragma once

// The frames between a program and kel-worker (see docs/worker-protocol.md): a 12-byte header
// ("KELW", the protocol version, the payload length) and a CBOR map. Encoding is one call;
// decoding takes bytes as they arrive and hands out whole frames or the reason they are bad.

#include <QByteArray>
#include <QCborMap>
#include <QString>

class WorkerProtocol
{
public:
    static constexpr quint16 kVersion = 1;
    static constexpr qsizetype kHeaderSize = 12;
    // A frame larger than this is refused unread: it cannot be a sane answer.
    static constexpr quint32 kMaxPayload = 1u << 30;
    // The most programs a worker renders or reads back at once.
    static constexpr int kMaxJobs = 64;

    enum class Status
    {
        Frame,    // a whole frame was taken
        NeedMore, // the bytes so far are a good beginning
        Bad,      // the bytes cannot be a frame; error() says why
    };

    static QByteArray encode(const QCborMap& message);
    // Writes every byte to the descriptor, again after a signal; false when the other end is gone.
    // Plain system calls only, so that a forked child may use it too.
    static bool writeAll(int fd, const QByteArray& bytes);

    void feed(const QByteArray& bytes) { buffer.append(bytes); }
    Status take(QCborMap& message);
    // Bytes received that are not yet a whole frame (a short frame at the end of the stream).
    qsizetype pending() const { return buffer.size(); }
    QString error() const { return reason; }

private:
    QByteArray buffer;
    QString reason;
};
