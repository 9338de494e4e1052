#pragma once

// The one way this program saves a file: the bytes go into an unnamed file in the target's folder
// (O_TMPFILE; a named temporary where the filesystem refuses it), reach the disk (fdatasync), and
// only then take the final name. On any failure the old file stays whole and no temporary file is
// left. A final name that is a symbolic link is replaced itself, as a rename replaces it: the
// link's target is never written through; replacedLink() tells the caller so.

#include <QByteArray>
#include <QString>
#include <functional>

class FileSaver
{
public:
    explicit FileSaver(const QString& path);
    ~FileSaver();
    FileSaver(const FileSaver&) = delete;
    FileSaver& operator=(const FileSaver&) = delete;

    // Makes the file that the bytes go into; false with errorString() when the folder refuses.
    bool open();
    // Every byte or false.
    bool write(const QByteArray& bytes);
    // The bytes reach the disk, then the file takes its name. False leaves the old file whole.
    bool commit();
    // Nothing is saved and no temporary file stays.
    void cancel();

    QString fileName() const { return path; }
    QString errorString() const { return error; }
    // After commit(): the final name was a symbolic link, which the file has now replaced.
    bool replacedLink() const { return linkReplaced; }

    // One whole file at once; replacedLink, when given, hears whether a link was replaced.
    static bool save(const QString& path, const QByteArray& bytes, QString* error,
                     bool* replacedLink = nullptr);
    // What a command says when a save replaced a symbolic link rather than writing through it.
    static QString replacedLinkNote(const QString& path);
    // Heard by every save of this process that replaced a link: a front end says so once, for
    // its presets, lists, manifests and previews alike.
    static void setReplacedLinkHandler(std::function<void(const QString& path)> handler);

    static QByteArray sha256(const QByteArray& bytes);
    // The SHA-256 of a file read in pieces, or empty when it cannot be read.
    static QByteArray sha256Of(const QString& path);

private:
    bool fail(int code);
    bool flushPending();
    bool linkInto(int dir, const QByteArray& name);

    QString path;
    QString error;
    int fd = -1;
    int dirFd = -1;
    QByteArray baseName;
    // Empty while the file is unnamed (O_TMPFILE); the named temporary's name otherwise.
    QByteArray temporaryName;
    bool linkReplaced = false;
    // Small writes gather here, so that a file written line by line costs few system calls.
    QByteArray pending;
};
