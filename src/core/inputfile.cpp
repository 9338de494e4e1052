/*
 * Opens and reads input files after checking, on the open descriptor, that they are regular. Both
 * open() and read() start in openRegular(), which returns a descriptor that its caller must close
 * or hand on: open() gives it to the QFile, while read() fills a growing buffer and closes it.
 * Output arguments for the data are set only on success, and the reason only on failure.
 * specialFile() stands apart, asking about a name without opening it.
 */
#include "inputfile.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Meant for modes already known not to be regular; a folder gives "not a regular file (it is a
// folder)".
QString whatItIs(mode_t mode)
{
    const char* kind = S_ISDIR(mode)    ? "a folder"
                       : S_ISFIFO(mode) ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a special file";
    return QCoreApplication::translate("InputFile", "not a regular file (it is %1)")
        .arg(QCoreApplication::translate("InputFile", kind));
}

// A descriptor on the regular file at path, or -1 with the reason.
int openRegular(const QString& path, qint64* size, QString* error)
{
    // O_NONBLOCK: opening a FIFO without a writer would wait for one forever.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = systemReason(errno);
        return -1;
    }
    struct stat st;
    // The descriptor is examined, not the path, so the file that was checked is the file that is
    // read even if the name changes hands in between.
    if (::fstat(fd, &st) != 0) {
        *error = systemReason(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = whatItIs(st.st_mode);
        ::close(fd);
        return -1;
    }
    // A regular file never blocks; reads go on as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *size = st.st_size;
    return fd;
}

} // namespace

bool InputFile::open(const QString& path, QFile* file, QString* error)
{
    qint64 size = 0;
    const int fd = openRegular(path, &size, error);
    if (fd < 0)
        return false;
    // On success the QFile owns the descriptor and closes it; on failure it is still closed here.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = file->errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool InputFile::read(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error)
{
    qint64 size = 0;
    const int fd = openRegular(path, &size, error);
    if (fd < 0)
        return false;
    // Refused before the buffer is made, so a huge sparse file costs no memory.
    if (size > maxBytes) {
        *error = tooLarge(maxBytes);
        ::close(fd);
        return false;
    }
    // One byte more than the cap is asked for, to see a file that grew past it meanwhile.
    QByteArray out(qsizetype(size) + 1, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        // A file of 100 bytes gets a buffer of 101: the first read brings 100 and the next one
        // finds the end, without a resize. If all 101 fill, the buffer grows to 4298 bytes, but
        // never beyond one byte over the cap. A file that reports size 0 yet has content, as under
        // /proc, grows from 1 byte the same way.
        if (done == out.size()) {
            if (done > maxBytes)
                break;
            out.resize(qsizetype(std::min(maxBytes + 1, done * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, out.data() + done, size_t(out.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = systemReason(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    if (done > maxBytes) {
        *error = tooLarge(maxBytes);
        return false;
    }
    // Drops the spare part of the buffer, which was never initialised.
    out.truncate(qsizetype(done));
    *bytes = std::move(out);
    return true;
}

QString InputFile::specialFile(const QString& path)
{
    struct stat st;
    // A name that cannot be examined also gives an empty answer, so empty does not mean that the
    // file can be opened. Links are followed.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return QString();
    return whatItIs(st.st_mode);
}

QString InputFile::tooLarge(qint64 maxBytes)
{
    return QCoreApplication::translate("InputFile", "larger than the %1 MB this program reads")
        .arg(maxBytes >> 20);
}
