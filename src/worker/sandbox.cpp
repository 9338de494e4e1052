#include "sandbox.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Descriptors are lifted above this before they take their final numbers, so that no move
// overwrites one still to be moved.
constexpr int kLiftedFd = 64;

bool writeMap(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

int lift(int fd)
{
    return fd < 0 ? -1 : fcntl(fd, F_DUPFD, kLiftedFd);
}

} // namespace

QString Sandbox::isolateNetwork()
{
    if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0)
        return QString();
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        // Keep the same identity inside, so files stay readable as before.
        writeMap(QStringLiteral("/proc/self/setgroups"), "deny");
        writeMap(QStringLiteral("/proc/self/uid_map"),
                 QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1");
        writeMap(QStringLiteral("/proc/self/gid_map"),
                 QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1");
        return QString();
    }
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool Sandbox::confine(int input, const QList<int>& keep)
{
    const int in = input >= 0 ? lift(input) : ::open("/dev/null", O_RDONLY);
    QList<int> lifted;
    for (int fd : keep)
        lifted.append(lift(fd));
    if (in < 0 || lifted.contains(-1) || dup2(in, STDIN_FILENO) < 0)
        return false;
    for (int i = 0; i < lifted.size(); ++i) {
        if (dup2(lifted[i], kFirstKept + i) < 0)
            return false;
    }
    return close_range(unsigned(kFirstKept + lifted.size()), ~0U, 0) == 0;
}

void Sandbox::childSetup()
{
    // Nothing outlives the worker: its slots and their children go with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A crashing plug-in is an expected outcome here, not worth a core file.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}
