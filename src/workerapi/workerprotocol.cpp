/*
 * Turns a CBOR map into one length-prefixed frame and gets maps back out of bytes that arrive in
 * pieces of any size. A receiver appends with feed() and then calls take() until it stops
 * answering Frame, since one read may bring several frames. The first bad frame sets the reason,
 * and from then on take() keeps answering Bad: once a boundary is in doubt, nothing later in the
 * buffer can be known to start a frame.
 */
#include "workerprotocol.h"

#include <QCborValue>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <unistd.h>

QByteArray WorkerProtocol::encode(const QCborMap& message)
{
    const QByteArray payload = message.toCborValue().toCbor();
    QByteArray frame(kHeaderSize, Qt::Uninitialized);
    std::memcpy(frame.data(), "KELW", 4);
    qToBigEndian<quint16>(kVersion, frame.data() + 4);
    qToBigEndian<quint16>(0, frame.data() + 6);
    // The length counts the payload alone: a 5-byte payload makes a 17-byte frame.
    qToBigEndian<quint32>(quint32(payload.size()), frame.data() + 8);
    return frame + payload;
}

bool WorkerProtocol::writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or a descriptor that accepts nothing would keep the loop
        // turning.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

WorkerProtocol::Status WorkerProtocol::take(QCborMap& message)
{
    if (!reason.isEmpty())
        return Status::Bad;
    // The magic is checked as soon as its bytes are there: noise fails at once, not at a timeout.
    const qsizetype magicBytes = std::min<qsizetype>(buffer.size(), 4);
    // An empty buffer compares zero bytes, which is equal, and goes on to NeedMore.
    if (std::memcmp(buffer.constData(), "KELW", size_t(magicBytes)) != 0) {
        reason = QStringLiteral("bytes that are not a frame");
        return Status::Bad;
    }
    if (buffer.size() < kHeaderSize)
        return Status::NeedMore;
    const quint16 version = qFromBigEndian<quint16>(buffer.constData() + 4);
    if (version != kVersion) {
        reason = QStringLiteral("protocol version %1 instead of %2").arg(version).arg(kVersion);
        return Status::Bad;
    }
    const quint32 size = qFromBigEndian<quint32>(buffer.constData() + 8);
    if (size > kMaxPayload) {
        reason = QStringLiteral("a frame of %1 bytes").arg(size);
        return Status::Bad;
    }
    // The header is known to be there, so the difference cannot be negative.
    if (buffer.size() - kHeaderSize < qsizetype(size))
        return Status::NeedMore;

    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(buffer.mid(kHeaderSize, qsizetype(size)), &error);
    buffer.remove(0, kHeaderSize + qsizetype(size));
    if (error.error != QCborError::NoError || !value.isMap()) {
        reason = QStringLiteral("a frame that cannot be read");
        return Status::Bad;
    }
    message = value.toMap();
    return Status::Frame;
}
