/*
 * Sends results to standard output, and messages and a progress bar to standard error, unless
 * capture diverts them into byte arrays. The diversion and the first output failure are file-wide
 * state shared by all consoles, while quietness and the bar belong to one. The bar needs
 * startProgress first.
 */
#include "console.h"

#include "interruptflag.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kBarWidth = 30;
constexpr qint64 kRedrawMs = 200;

QByteArray* capturedOut = nullptr;
QByteArray* capturedErrors = nullptr;
QString outFailure;

void writeError(const QByteArray& bytes)
{
    if (capturedErrors) {
        capturedErrors->append(bytes);
        return;
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString clockText(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

bool Console::out(const QByteArray& bytes)
{
    if (capturedOut) {
        capturedOut->append(bytes);
        return true;
    }
    // Cleared so that an older error is not reported; a failure that sets no errno is shown as
    // EIO.
    errno = 0;
    const bool ok =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) &&
        std::fflush(stdout) == 0;
    // Only the first failure is kept, until capture clears it.
    if (!ok && outFailure.isEmpty())
        outFailure = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
    return ok;
}

QString Console::outputError()
{
    return outFailure;
}

// Null pointers switch back to the real streams. The arrays are not copied, so they must outlive
// the capture.
void Console::capture(QByteArray* output, QByteArray* errors)
{
    capturedOut = output;
    capturedErrors = errors;
    outFailure.clear();
}

void Console::error(const QString& line)
{
    if (InterruptFlag::stopping())
        return;
    writeError(QStringLiteral("kel: %1\n").arg(line).toLocal8Bit());
}

void Console::note(const QString& line) const
{
    if (!quiet)
        writeError(QStringLiteral("kel: %1\n").arg(line).toLocal8Bit());
}

void Console::startProgress(std::uint64_t count)
{
    showing = !quiet && isatty(STDERR_FILENO);
    total = count;
    clock.start();
    // One interval in the past, so that the first progress call draws at once.
    lastDraw = -kRedrawMs;
}

void Console::progress(std::uint64_t done)
{
    if (!showing || total == 0)
        return;
    const qint64 now = clock.elapsed();
    if (now - lastDraw < kRedrawMs && done < total)
        return;
    lastDraw = now;
    const int filled = int(kBarWidth * done / total);
    // Scales the time so far: 50 of 200 done in 10 s leaves 10 * 150 / 50 = 30 s, "0:00:30".
    const QString left =
        done == 0 ? QStringLiteral("?")
                  : clockText(qint64(double(now) / double(done) * double(total - done) / 1000.0));
    const QString bar = QStringLiteral("\r[%1%2] %3/%4  %5 left ")
                            .arg(QString(filled, QLatin1Char('#')))
                            .arg(QString(kBarWidth - filled, QLatin1Char(' ')))
                            .arg(done)
                            .arg(total)
                            .arg(left);
    writeError(bar.toLocal8Bit());
}

void Console::endProgress()
{
    if (showing)
        writeError("\n");
    // Makes a second call harmless.
    showing = false;
}
