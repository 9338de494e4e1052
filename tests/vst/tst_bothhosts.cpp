// The window's host and the worker's render host meet a plug-in the same way: the same answers
// from the one callback, and the same texts from the one decoder.

#include "hostcallback.h"
#include "kelvsthost.h"
#include "plugintext.h"
#include "renderhost.h"
#include "vst2abi.h"

#include <QCborArray>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TestBothHosts : public QObject
{
    Q_OBJECT

private slots:
    void decoder_data();
    void decoder();
    void vendorAndProduct();
    void realPluginTextsAgree();
    void specialFilesAreNotLoaded();
};

void TestBothHosts::decoder_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QByteArray("Gain") << "Gain";
    QTest::newRow("UTF-8 degree") << QByteArray("\xc2\xb0"
                                                "C")
                                  << QString::fromUtf8("°C");
    QTest::newRow("Latin-1 degree") << QByteArray("\xb0"
                                                  "C")
                                    << QString::fromUtf8("°C");
    QTest::newRow("cut UTF-8 sequence") << QByteArray("a\xc2") << QString::fromLatin1("a\xc2");
    QTest::newRow("stops at the zero") << QByteArray("ab\0cd", 5) << "ab";
}

void TestBothHosts::decoder()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(pluginText(bytes.constData(), int(bytes.size())), text);
    // Never past the size given, with or without a zero.
    QCOMPARE(pluginText(bytes.constData(), 0), QString());
    QCOMPARE(pluginText(nullptr, 8), QString());
}

void TestBothHosts::vendorAndProduct()
{
    QCOMPARE(RenderHost::kSampleRate, HostCallback::kSampleRate);
    QCOMPARE(HostCallback::answer(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f),
             intptr_t(48000));
    char vendor[kVendorTextLength];
    std::memset(vendor, 'x', sizeof vendor);
    QCOMPARE(HostCallback::answer(nullptr, audioMasterGetVendorString, 0, 0, vendor, 0.0f), 1);
    QCOMPARE(QByteArray(vendor), QByteArray(HostCallback::kVendor));
    QCOMPARE(HostCallback::answer(nullptr, audioMasterGetProductString, 0, 0, nullptr, 0.0f), 0);
    QVERIFY(HostCallback::answer(nullptr, audioMasterGetVendorVersion, 0, 0, nullptr, 0.0f) > 0);
    // The transport that the render host moves and every plug-in reads.
    HostCallback::setSamplePosition(0.0);
    HostCallback::advance(HostCallback::kBlockSize);
    const auto* time = reinterpret_cast<const VstTimeInfo*>(
        HostCallback::answer(nullptr, audioMasterGetTime, 0, 0, nullptr, 0.0f));
    QCOMPARE(time->samplePos, double(HostCallback::kBlockSize));
    QCOMPARE(time->sampleRate, double(HostCallback::kSampleRate));
}

namespace {

// What work() returns, computed in a child process: plug-in code runs there, as the worker runs
// it, and what a plug-in leaves behind after closing stays there. Empty when the child failed.
QByteArray inChild(const std::function<QByteArray()>& work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        ::close(channel[0]);
        const QByteArray bytes = work();
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(channel[1], bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::_exit(done == bytes.size() ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return bytes;
}

// Each parameter's name and unit, as a CBOR array of [name, label] pairs.
QByteArray texts(const QList<std::pair<QString, QString>>& params)
{
    QCborArray list;
    for (const auto& [name, label] : params)
        list.append(QCborArray{name, label});
    return QCborValue(list).toCbor();
}

} // namespace

void TestBothHosts::realPluginTextsAgree()
{
    // LSP writes its units as UTF-8 ("°C"); the window once showed it so and kel as "Â°C".
    const QString path = QStringLiteral("/usr/lib/vst/lsp-plugins/comp-delay-mono.so");
    if (!QFileInfo::exists(path))
        QSKIP("lsp-plugins-vst is not installed");
    const QByteArray window = inChild([&] {
        KelVstHost host;
        QString error;
        if (!host.open(path, &error))
            return QByteArray();
        QList<std::pair<QString, QString>> params;
        for (const paramStruct& p : host.readParameters().params)
            params.append({p.name, p.label});
        return texts(params);
    });
    const QByteArray worker = inChild([&] {
        RenderHost host;
        QString error;
        if (!host.open(path, &error))
            return QByteArray();
        QList<std::pair<QString, QString>> params;
        for (const ParamDescription& p : host.info().params)
            params.append({p.name, p.label});
        return texts(params);
    });
    QVERIFY(!window.isEmpty());
    QCOMPARE(worker, window);
    const QCborArray params = QCborValue::fromCbor(window).toArray();
    QVERIFY(!params.isEmpty());
    bool degrees = false;
    for (const QCborValue& p : params)
        degrees = degrees || p.toArray().at(1).toString() == QString::fromUtf8("°C");
    QVERIFY(degrees);
}

void TestBothHosts::specialFilesAreNotLoaded()
{
    // Loading a FIFO would wait for a writer forever, in the window and in the worker alike.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("plugin.so");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QString error;
    KelVstHost window;
    QVERIFY(!window.open(fifo, &error));
    QCOMPARE(error, QStringLiteral("not a regular file (it is a FIFO)"));
    RenderHost worker;
    QVERIFY(!worker.open(fifo, &error));
    QVERIFY(error.endsWith(QStringLiteral("not a regular file (it is a FIFO)")));
}

QTEST_GUILESS_MAIN(TestBothHosts)
#include "tst_bothhosts.moc"
