// The one file saver: whole files or the old file, permissions kept, links replaced and never
// written through, nothing left behind.

#include "filesaver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open that fails gives a marker text instead of empty bytes, so a comparison can tell a
// missing file from an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Hidden and system entries are listed too: a leftover temporary with a dot name, or a link whose
// target is gone, must show up in the comparison.
QStringList allNames(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

} // namespace

class TestFileSaver : public QObject
{
    Q_OBJECT

private slots:
    void savesNewAndReplacesOld();
    void replacesLinkNotItsTarget_data();
    void replacesLinkNotItsTarget();
    void failureLeavesOldFileAndNoTemporary();
    void streamsAndCancels();
};

void TestFileSaver::savesNewAndReplacesOld()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.fxp");
    QString error;
    // Starts as true, so the check below proves that save() writes false when no link was in the
    // way.
    bool link = true;
    QVERIFY(FileSaver::save(path, "first", &error, &link));
    QVERIFY(!link);
    QCOMPARE(contents(path), QByteArray("first"));

    // The mode is narrowed between the two saves, so the second save has a mode to keep that a
    // newly created file would not usually get.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
    QVERIFY2(FileSaver::save(path, "second", &error), qPrintable(error));
    QCOMPARE(contents(path), QByteArray("second"));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // The mask cuts off the file type bits that st_mode also carries and leaves the permission
    // bits.
    QCOMPARE(int(st.st_mode & 07777), 0600);
    QCOMPARE(allNames(dir.path()), QStringList{"p.fxp"});
}

void TestFileSaver::replacesLinkNotItsTarget_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("link to a file of ours") << false;
    QTest::newRow("link to nothing") << true;
}

void TestFileSaver::replacesLinkNotItsTarget()
{
    QFETCH(bool, dangling);
    QTemporaryDir dir;
    const QString target = dir.filePath("mine.txt");
    // The dangling row skips this save, so the link made below points at a name that does not
    // exist.
    if (!dangling)
        QVERIFY(FileSaver::save(target, "my own words", nullptr));
    const QString link = dir.filePath("out.fxp");
    QVERIFY(QFile::link(target, link));

    QString error;
    bool replaced = false;
    QVERIFY2(FileSaver::save(link, "preset", &error, &replaced), qPrintable(error));
    QVERIFY(replaced);
    // isSymLink() looks at the name itself, not at what it points to, so this shows that the link
    // gave way to a file.
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(contents(link), QByteArray("preset"));
    // Writing through a dangling link would have created the target, and through the other one
    // would have changed its words.
    if (dangling)
        QVERIFY(!QFileInfo::exists(target));
    else
        QCOMPARE(contents(target), QByteArray("my own words"));
    QVERIFY(FileSaver::replacedLinkNote(link).contains(link));
}

void TestFileSaver::failureLeavesOldFileAndNoTemporary()
{
    QTemporaryDir dir;
    QString error;
    // The parent folder does not exist, and save() must fail rather than create it.
    QVERIFY(!FileSaver::save(dir.filePath("missing/p.fxp"), "x", &error));
    QVERIFY(error.contains("No such file"));

    const QString sub = dir.filePath("folder");
    QVERIFY(QDir().mkdir(sub));
    // A directory at the name is not replaced.
    QVERIFY(!FileSaver::save(sub, "x", &error));
    QVERIFY(QFileInfo(sub).isDir());

    // Root is not held back by permission bits, so the read-only folder below would not make the
    // save fail.
    if (::geteuid() != 0) {
        const QString path = dir.filePath("keep.fxp");
        QVERIFY(FileSaver::save(path, "old", &error));
        // Without write permission on the folder no entry can be added or renamed in it, though
        // keep.fxp itself stays writable.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0500) == 0);
        QVERIFY(!FileSaver::save(path, "new", &error));
        // Write permission comes back before the remaining checks, so that QTemporaryDir can still
        // delete the folder if one of them fails.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0700) == 0);
        QVERIFY(error.contains("Permission denied"));
        QCOMPARE(contents(path), QByteArray("old"));
    }
    // keep.fxp exists only when the branch above ran, so the expected listing depends on the user
    // as well.
    const QStringList left =
        ::geteuid() != 0 ? QStringList{"folder", "keep.fxp"} : QStringList{"folder"};
    QCOMPARE(allNames(dir.path()), left);
    QVERIFY(!FileSaver::save("/dev/full-folder-that-is-not/x", "x", &error));
}

void TestFileSaver::streamsAndCancels()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("manifest.json");
    {
        FileSaver saver(path);
        QVERIFY(saver.open());
        QVERIFY(saver.write("{"));
        QVERIFY(saver.write("}"));
        // Nothing has a name until the commit.
        QCOMPARE(allNames(dir.path()), QStringList());
        QVERIFY(saver.commit());
    }
    QCOMPARE(contents(path), QByteArray("{}"));
    {
        FileSaver saver(path);
        QVERIFY(saver.open());
        QVERIFY(saver.write("half"));
        saver.cancel();
        // Once cancelled, the saver takes no more bytes, and the "{}" of the first block stays in
        // place.
        QVERIFY(!saver.write("more"));
    }
    {
        // Neither commit() nor cancel() is called here: the destructor alone has to drop what was
        // written.
        FileSaver saver(path);
        QVERIFY(saver.open());
        QVERIFY(saver.write("dropped with its owner"));
    }
    QCOMPARE(contents(path), QByteArray("{}"));
    QCOMPARE(allNames(dir.path()), QStringList{"manifest.json"});
}

QTEST_GUILESS_MAIN(TestFileSaver)
#include "tst_filesaver.moc"
