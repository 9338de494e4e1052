#include "interruptflag.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t received = 0;
std::atomic<int> deferrals{0};
int wakeFds[2] = {-1, -1};

// Only what is safe in a handler: the flag and one byte to the watcher. No SA_RESTART, so that
// the blocked call of the thread that takes the signal returns.
void onSignal(int signal)
{
    const int saved = errno;
    received = signal;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(wakeFds[1], &byte, 1);
    errno = saved;
}

// The watcher does what a handler may not: it finds the children and stops them, then ends the
// process unless the command asked to finish first.
void watch()
{
    int count = 0;
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(wakeFds[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return;
        ++count;
        InterruptFlag::stopChildren();
        if (deferrals.load() == 0 || count > 1)
            ::_exit(128 + int(static_cast<unsigned char>(byte)));
    }
}

} // namespace

void InterruptFlag::install()
{
    if (wakeFds[0] >= 0 || ::pipe2(wakeFds, O_CLOEXEC) != 0)
        return;
    // The watcher never takes the signals itself: they reach the thread that may be blocked.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stopping, &before);
    std::thread(watch).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int InterruptFlag::raised()
{
    return received;
}

bool InterruptFlag::stopping()
{
    return received != 0 && deferrals.load() == 0;
}

int InterruptFlag::exitCode()
{
    return 128 + int(received);
}

InterruptFlag::Deferral::Deferral()
{
    ++deferrals;
}

InterruptFlag::Deferral::~Deferral()
{
    --deferrals;
}

void InterruptFlag::stopChildren()
{
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets, so read after the
        // last ')'.
        const QByteArray line = stat.read(4096);
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest.at(1) == self)
            ::kill(pid, SIGTERM);
    }
}
