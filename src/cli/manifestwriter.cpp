/*
 * Streams one JSON object to a file descriptor in pieces: a head left open inside the list of
 * files, one line per entry, and a tail that closes both. A successful open comes first, then any
 * number of add calls, then close. The final name is not touched until close has synced the
 * partial file and renames it.
 */
#include "manifestwriter.h"

#include "console.h"
#include "filesaver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

ManifestWriter::ManifestWriter(const QString& path) : finalPath(path) {}

ManifestWriter::~ManifestWriter()
{
    // An unclosed manifest stays as NAME.partial: it names the files that are complete.
    if (fd >= 0)
        ::close(fd);
}

bool ManifestWriter::fail()
{
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// A write may take fewer bytes than asked, so the loop moves on by what was taken; one cut short
// by a signal is simply tried again.
bool ManifestWriter::put(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, and fail() would otherwise report a stale
            // reason.
            if (n == 0)
                errno = EIO;
            return fail();
        }
        data += n;
        left -= n;
    }
    return true;
}

bool ManifestWriter::open(const QJsonObject& run)
{
    const QByteArray name = QFile::encodeName(partialPath());
    // A link planted at the name is replaced, never written through.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    // O_NOFOLLOW makes a link at the name fail with ELOOP. The link is then removed, and O_EXCL
    // makes the second try fail if something has taken the name again.
    fd = ::open(name.constData(), flags, 0644);
    if (fd < 0 && errno == ELOOP && ::unlink(name.constData()) == 0)
        fd = ::open(name.constData(), flags | O_EXCL, 0644);
    if (fd < 0)
        return fail();
    // The run's object without its closing brace, then the list of files.
    QByteArray head = compact(run);
    head.chop(1);
    if (!run.isEmpty())
        head.append(',');
    head.append("\n\"files\": [");
    return put(head);
}

bool ManifestWriter::add(const QJsonObject& entry)
{
    // The comma goes before each entry but the first, so the list never ends in one, wherever the
    // run stops.
    QByteArray line = first ? QByteArray("\n") : QByteArray(",\n");
    first = false;
    line.append(compact(entry));
    return put(line);
}

bool ManifestWriter::close(const QJsonObject& totals)
{
    if (fd < 0)
        return false;
    QByteArray tail("\n]");
    const QByteArray rest = compact(totals);
    if (!totals.isEmpty()) {
        tail.append(",\n");
        tail.append(rest.mid(1, rest.size() - 2));
    }
    tail.append("}\n");
    bool ok = put(tail) && (::fdatasync(fd) == 0 || fail());
    // The descriptor is closed even after a failed write or sync, but the earlier reason is kept.
    if (::close(fd) != 0 && ok)
        ok = fail();
    fd = -1;
    if (!ok)
        return false;
    // The link is looked for before the rename, which would leave no trace of it.
    const QByteArray name = QFile::encodeName(finalPath);
    struct stat existing = {};
    const bool link = ::lstat(name.constData(), &existing) == 0 && S_ISLNK(existing.st_mode);
    // A rename replaces a link at the name itself: its target is never written.
    if (::rename(QFile::encodeName(partialPath()).constData(), name.constData()) != 0)
        return fail();
    if (link)
        Console::error(FileSaver::replacedLinkNote(finalPath));
    const int dir = ::open(QFile::encodeName(QFileInfo(finalPath).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
