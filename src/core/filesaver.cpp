/*
 * Puts a file's bytes into a nameless or hidden file beside the target and gives it the final name
 * only in commit(). The calls go open(), write() as often as needed, then commit(); save() runs
 * the three in a row. They share two descriptors, the folder's and the new file's, and names are
 * resolved against the folder's. A system call that fails before the name is in place goes through
 * fail(), which keeps the reason and cancels, so later calls find no open file and leave the first
 * error standing. The destructor cancels too.
 */
#include "filesaver.h"

#include "inputfile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kNewFileMode = 0666; // narrowed by the umask, as any new file is
// Bounds both loops that try random hidden names. Only EEXIST leads to another try; any other
// error ends the loop.
constexpr int kNameAttempts = 16;
constexpr qsizetype kPendingBytes = 64 * 1024;

// The local static is built at first use, and the reference lets the setter assign the very object
// that commit() calls. It starts empty, and then nobody is told.
std::function<void(const QString&)>& linkHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

// The leading dot hides the name: a.fxp gives .a.fxp.kel- followed by a random number in base 36.
QByteArray randomName(const QByteArray& base)
{
    return "." + base + ".kel-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

FileSaver::FileSaver(const QString& path_) : path(path_) {}

FileSaver::~FileSaver()
{
    cancel();
}

// The code is taken by value because cancel() closes descriptors, which may change errno.
// Returning false lets a caller return the call itself.
bool FileSaver::fail(int code)
{
    error = QString::fromLocal8Bit(std::strerror(code));
    cancel();
    return false;
}

bool FileSaver::open()
{
    // A second open() drops what the first one left pending, and its error with it.
    cancel();
    error.clear();
    linkReplaced = false;
    const QFileInfo info(path);
    baseName = QFile::encodeName(info.fileName());
    // A path that ends in a slash has no file name, so it is refused as a folder.
    if (baseName.isEmpty())
        return fail(EISDIR);
    // Later steps go through this descriptor, so they stay in the same folder even when its path
    // is renamed meanwhile.
    dirFd = ::open(QFile::encodeName(info.absolutePath()).constData(),
                   O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return fail(errno);
    // A folder at the name can never be replaced: said at once, before anything is written.
    struct stat old;
    // The name itself is looked at, so a link to a folder counts as a link, which can be replaced,
    // and not as a folder.
    const bool exists = ::fstatat(dirFd, baseName.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return fail(EISDIR);
    fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A filesystem without unnamed files: a hidden name beside the target, removed on failure.
        for (int i = 0; i < kNameAttempts && fd < 0; ++i) {
            temporaryName = randomName(baseName);
            fd = ::openat(dirFd, temporaryName.constData(),
                          O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, kNewFileMode);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        // cancel() unlinks whatever name is kept here, so a name that this object did not create
        // must not stay.
        if (fd < 0)
            temporaryName.clear();
    }
    if (fd < 0)
        return fail(errno);
    // A file that is replaced keeps its permissions; a link's target tells nothing of the link.
    if (exists && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    return true;
}

bool FileSaver::write(const QByteArray& bytes)
{
    if (fd < 0) {
        if (error.isEmpty())
            error = QCoreApplication::translate("FileSaver", "The file is not open.");
        return false;
    }
    // With 60 KiB pending, 10 KiB more would pass the 64 KiB limit: the 60 go out first, then the
    // 10 at once. Order is kept, and a large block is not gathered with others.
    if (pending.size() + bytes.size() <= kPendingBytes) {
        pending.append(bytes);
        return true;
    }
    if (!flushPending())
        return false;
    pending = bytes;
    return flushPending();
}

bool FileSaver::flushPending()
{
    const char* at = pending.constData();
    qsizetype left = pending.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A short write just moves on to the rest. Zero bytes written sets no errno, so it is
        // reported as a full disk.
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        at += n;
        left -= n;
    }
    pending.clear();
    return true;
}

bool FileSaver::linkInto(int dir, const QByteArray& name)
{
    if (::linkat(fd, "", dir, name.constData(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno != ENOENT && errno != EPERM)
        return false;
    // Without the privilege of linking a descriptor, its /proc name does the same.
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, proc.constData(), dir, name.constData(), AT_SYMLINK_FOLLOW) == 0;
}

bool FileSaver::commit()
{
    if (fd < 0) {
        if (error.isEmpty())
            error = QCoreApplication::translate("FileSaver", "The file is not open.");
        return false;
    }
    if (!flushPending())
        return false;
    // The sync comes before the naming: the other way round, a crash could leave the final name on
    // a file whose bytes never arrived.
    if (::fdatasync(fd) != 0)
        return fail(errno);
    struct stat old;
    // Asked before the naming, since afterwards the link is gone.
    linkReplaced = ::fstatat(dirFd, baseName.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(old.st_mode);
    // A new name is linked at once; an existing one is replaced by the rename of a second name,
    // which never follows a link at the final name.
    bool named = false;
    // A file that open() had to name skips this block and goes straight to the rename. Linking
    // never overwrites: an existing final name gives EEXIST, and only then is a second name made.
    if (temporaryName.isEmpty()) {
        named = linkInto(dirFd, baseName);
        if (!named && errno != EEXIST)
            return fail(errno);
        for (int i = 0; !named && i < kNameAttempts && temporaryName.isEmpty(); ++i) {
            const QByteArray name = randomName(baseName);
            if (linkInto(dirFd, name))
                temporaryName = name;
            else if (errno != EEXIST)
                return fail(errno);
        }
        if (!named && temporaryName.isEmpty())
            return fail(EEXIST);
    }
    if (!named) {
        if (::renameat(dirFd, temporaryName.constData(), dirFd, baseName.constData()) != 0)
            return fail(errno);
        temporaryName.clear();
    }
    const int closed = ::close(fd);
    // Kept before cancel(), whose own calls may change errno.
    const int closeError = errno;
    fd = -1;
    cancel();
    if (linkReplaced && linkHandler())
        linkHandler()(path);
    // The name is in place; a late close error still means the bytes may not be whole.
    if (closed != 0 && closeError != EINTR) {
        error = QString::fromLocal8Bit(std::strerror(closeError));
        return false;
    }
    return true;
}

void FileSaver::cancel()
{
    // The unlink needs the folder's descriptor, so it comes before that one is closed.
    if (!temporaryName.isEmpty() && dirFd >= 0)
        ::unlinkat(dirFd, temporaryName.constData(), 0);
    temporaryName.clear();
    pending.clear();
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (dirFd >= 0)
        ::close(dirFd);
    dirFd = -1;
}

bool FileSaver::save(const QString& path, const QByteArray& bytes, QString* error,
                     bool* replacedLink)
{
    FileSaver saver(path);
    // The chain stops at the first failure, whose reason is then still in the saver.
    const bool saved = saver.open() && saver.write(bytes) && saver.commit();
    if (!saved && error)
        *error = saver.errorString();
    if (replacedLink)
        *replacedLink = saved && saver.replacedLink();
    return saved;
}

QString FileSaver::replacedLinkNote(const QString& path)
{
    return QCoreApplication::translate(
               "FileSaver", "%1 was a symbolic link: the link itself was replaced by the new "
                            "file, and the file it pointed to was left untouched")
        .arg(path);
}

void FileSaver::setReplacedLinkHandler(std::function<void(const QString&)> handler)
{
    linkHandler() = std::move(handler);
}

QByteArray FileSaver::sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Even an empty file has a hash of 64 hex digits, so an empty result means only that reading
// failed.
QByteArray FileSaver::sha256Of(const QString& path)
{
    QFile file;
    QString error;
    if (!InputFile::open(path, &file, &error))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}
