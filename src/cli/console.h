#pragma once

// Standard output carries only what was asked; messages and the progress bar go to standard
// error, the bar only when that is a terminal, and --quiet leaves only the errors.

#include <QElapsedTimer>
#include <QString>
#include <cstdint>

class Console
{
public:
    void setQuiet(bool on) { quiet = on; }
    bool isQuiet() const { return quiet; }

    static void out(const QByteArray& bytes);
    static void error(const QString& line);
    void note(const QString& line) const;

    // The bar with counts and the time left; at most a few redraws a second.
    void startProgress(std::uint64_t total);
    void progress(std::uint64_t done);
    void endProgress();

private:
    bool quiet = false;
    bool showing = false;
    std::uint64_t total = 0;
    QElapsedTimer clock;
    qint64 lastDraw = -1000;
};
