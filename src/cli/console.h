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

    // False, and remembered, when standard output cannot take the bytes (a full disk, a closed
    // pipe): a command's result that nobody received is not a success.
    static bool out(const QByteArray& bytes);
    static void error(const QString& line);
    // The reason standard output failed, or empty.
    static QString outputError();
    // In-process callers (the tests) take the output and the errors instead of the streams.
    static void capture(QByteArray* output, QByteArray* errors);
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
