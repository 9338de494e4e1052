// Every VST 2 plug-in library installed where Linux hosts look, imported through the window and
// written out as a program and a bank that the reader takes back. A chunk plug-in's program chunk
// is also loaded into a new instance by a host of this test's own, and the constants set in the
// table must come back. Each plug-in's own output goes to a file of its own, not into the log.

#include "dialoghelper.h"
#include "fxheader.h"
#include "kelvsthost.h"
#include "kelxml.h"
#include "maindialog.h"
#include "parammanager.h"
#include "presetfile.h"
#include "testhelpers.h"
#include "testmain.h"
#include "vst2abi.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <cmath>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

class TestRealPlugins : public QObject
{
    Q_OBJECT
private slots:
    void importAndWrite_data();
    void importAndWrite();
    void lspTellsOfEveryParameter();

private:
    void checkProgramChunkReadBack(MainDialog& window, const QString& path);
    void verifyChunkReadsBack(const QString& path, const QByteArray& bytes, const QList<int>& kept);
};

namespace {

// The constant every parameter is set to in the table; it must come back from the chunk.
constexpr float kConstant = 0.25f;
constexpr float kTolerance = 1e-3f;

// Where Linux hosts look for VST 2 libraries: each folder of VST_PATH when it is set.
QStringList pluginFolders()
{
    const QString variable = qEnvironmentVariable("VST_PATH");
    if (!variable.isEmpty())
        return variable.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString home = QDir::homePath();
    return {home + "/.vst",         home + "/.lxvst", QStringLiteral("/usr/local/lib/vst"),
            "/usr/local/lib/lxvst", "/usr/lib/vst",   "/usr/lib/lxvst"};
}

// Every library under those folders, following links to folders, each file once.
QStringList pluginLibraries()
{
    QStringList libraries;
    QSet<QString> seen;
    for (const QString& folder : pluginFolders()) {
        QDirIterator it(folder, {QStringLiteral("*.so")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString canonical = QFileInfo(path).canonicalFilePath();
            if (!canonical.isEmpty() && !seen.contains(canonical)) {
                seen.insert(canonical);
                libraries.append(canonical);
            }
        }
    }
    libraries.sort();
    return libraries;
}

// Sends the plug-in's standard output and error to a file of its own while it lives; the test's
// log goes elsewhere (see main).
class PluginOutput
{
public:
    explicit PluginOutput(const QString& path)
    {
        QDir().mkpath(QStringLiteral(KEL_PLUGIN_LOG_DIR));
        QString name = QFileInfo(path).completeBaseName();
        const QString file = QStringLiteral(KEL_PLUGIN_LOG_DIR "/%1.log").arg(name);
        const int fd = ::open(QFile::encodeName(file).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut = ::dup(1);
        savedErr = ::dup(2);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~PluginOutput()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        if (savedOut >= 0) {
            ::dup2(savedOut, 1);
            ::close(savedOut);
        }
        if (savedErr >= 0) {
            ::dup2(savedErr, 2);
            ::close(savedErr);
        }
    }
    PluginOutput(const PluginOutput&) = delete;
    PluginOutput& operator=(const PluginOutput&) = delete;

private:
    int savedOut = -1;
    int savedErr = -1;
};

intptr_t readerCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetBlockSize:
        return 512;
    default:
        return 0;
    }
}

// A host of the test's own, apart from the one under test: one new, opened and resumed instance.
class ReaderHost
{
public:
    explicit ReaderHost(const QString& path)
    {
        int flags = RTLD_NOW | RTLD_LOCAL;
#ifdef KEL_KEEP_PLUGINS_MAPPED
        flags |= RTLD_NODELETE; // leak reports name the plug-in's module
#endif
        handle = dlopen(QFile::encodeName(path).constData(), flags);
        if (!handle)
            return;
        void* symbol = dlsym(handle, "VSTPluginMain");
        if (!symbol)
            symbol = dlsym(handle, "main");
        if (!symbol)
            return;
        AEffect* instance = reinterpret_cast<PluginEntryProc>(symbol)(readerCallback);
        if (!instance || instance->magic != kEffectMagic)
            return;
        effect = instance;
        dispatch(effOpen, 0, 0, nullptr, 0.0f);
        dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(effSetBlockSize, 0, 512, nullptr, 0.0f);
        dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    ~ReaderHost()
    {
        if (effect) {
            dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
            dispatch(effClose, 0, 0, nullptr, 0.0f);
        }
        if (handle)
            dlclose(handle);
    }
    ReaderHost(const ReaderHost&) = delete;
    ReaderHost& operator=(const ReaderHost&) = delete;

    bool isReady() const
    {
        return effect != nullptr;
    }
    int count() const
    {
        return effect->numParams;
    }
    void set(int index, float value)
    {
        effect->setParameter(effect, index, value);
    }
    float get(int index)
    {
        return effect->getParameter(effect, index);
    }
    QByteArray programChunk()
    {
        void* data = nullptr;
        const intptr_t size = dispatch(effGetChunk, 1, 0, &data, 0.0f);
        return size > 0 && data ? QByteArray(static_cast<const char*>(data), qsizetype(size))
                                : QByteArray();
    }
    void setProgramChunk(QByteArray& bytes)
    {
        dispatch(effSetChunk, 1, intptr_t(bytes.size()), bytes.data(), 0.0f);
    }

private:
    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    void* handle = nullptr;
    AEffect* effect = nullptr;
};

// The file sizes of the preset layout: a program's 56 bytes of fields and name, 4 bytes a value;
// a bank's 156 bytes of header before its programs.
qint64 programSize(int count)
{
    return 56 + 4 * qint64(count);
}

qint64 bankSize(int programs, int count)
{
    return 156 + programs * programSize(count);
}

QString idText(int id)
{
    char text[5];
    import_long_char(id, text);
    return QString::fromLatin1(text);
}

} // namespace

void TestRealPlugins::importAndWrite_data()
{
    QTest::addColumn<QString>("path");

    const QStringList libraries = pluginLibraries();
    if (libraries.isEmpty())
        QSKIP("No plug-in library where hosts look (VST_PATH, ~/.vst, /usr/lib/vst, …): install "
              "dpf-plugins-vst and zam-plugins (tools/deps.sh) to run this test");
    for (const QString& library : libraries)
        QTest::newRow(qPrintable(library)) << library;
}

void TestRealPlugins::importAndWrite()
{
    QFETCH(QString, path);
    const PluginOutput output(path);

    // What the instance itself reports, from a host of the test's own.
    int id = 0;
    int version = 0;
    int count = 0;
    bool chunk = false;
    {
        KelVstHost probe;
        const int answer = probe.Load(path);
        if (answer == KelVstHost::LoadNoEntryPoint) {
            probe.Close();
            QSKIP("not a VST 2 plug-in: no entry point");
        }
        QCOMPARE(answer, int(KelVstHost::LoadOk));
        id = probe.getFxId();
        version = probe.getFxVersion();
        count = probe.getNumberParams();
        chunk = probe.useChunk();
        probe.Close();
    }
    QVERIFY2(isParamCountAcceptable(count), qPrintable(QString::number(count)));

    MainDialog window;
    auto* list = qobject_cast<KelXml*>(window.findChild<QListView*>()->model());
    QVERIFY(list);
    {
        // A sound plug-in imports without a single message.
        DialogHelper helper;
        QVERIFY(QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, path)));
        KEL_VERIFY_DIALOGS(helper);
        QCOMPARE(helper.records().size(), 0);
    }

    QCOMPARE(list->headers().size(), 1);
    const FxHeaderStruct* header = list->headers().at(0);
    QVERIFY(!header->name.isEmpty());
    QVERIFY2(header->name.size() <= kEffectNameLength, qPrintable(header->name));
    QCOMPARE(header->fx_id.size(), 4);
    QCOMPARE(header->fx_id, idText(id));
    QCOMPARE(header->fx_version, version);
    QCOMPARE(header->nb_param, count);
    QCOMPARE(header->chunk, chunk);
    QCOMPARE(header->fx_path, path);
    QCOMPARE(window.findChild<QTableView*>()->model()->rowCount(), count);

    if (count == 0)
        return;

    QBuffer program;
    QVERIFY(program.open(QIODevice::WriteOnly));
    QCOMPARE(window.WriteProgram(&program, 0), PresetWriteResult::Ok);
    QCOMPARE(program.data().size(), programSize(count));
    const PresetInfo read = parsePreset(program.data());
    QCOMPARE(read.status, PresetInfo::Status::Ok);
    QCOMPARE(read.fxId, header->fx_id);
    QCOMPARE(read.fxVersion, version);
    QCOMPARE(read.numParams, count);

    QBuffer bank;
    QVERIFY(bank.open(QIODevice::WriteOnly));
    QCOMPARE(window.WriteBank(&bank, 10), PresetWriteResult::Ok);
    QCOMPARE(bank.data().size(), bankSize(10, count));
    const PresetInfo first = parsePreset(bank.data());
    QCOMPARE(first.status, PresetInfo::Status::Ok);
    QCOMPARE(first.fxId, header->fx_id);
    QCOMPARE(first.fxVersion, version);
    QCOMPARE(first.numParams, count);

    if (chunk)
        checkProgramChunkReadBack(window, path);
}

void TestRealPlugins::checkProgramChunkReadBack(MainDialog& window, const QString& path)
{
    // Which parameters keep what is set, learned on a fresh instance: steps and switches do not,
    // nor do parameters the plug-in leaves out of its own saved state (learned by a chunk passed
    // between two fresh instances of this test's host).
    QList<int> kept;
    {
        ReaderHost fresh(path);
        QVERIFY(fresh.isReady());
        QList<int> roundTrip;
        for (int i = 0; i < fresh.count(); ++i) {
            fresh.set(i, kConstant);
            if (std::fabs(fresh.get(i) - kConstant) <= kTolerance)
                roundTrip.append(i);
        }
        QByteArray own = fresh.programChunk();
        ReaderHost other(path);
        QVERIFY(other.isReady());
        other.setProgramChunk(own);
        for (int i : std::as_const(roundTrip)) {
            if (std::fabs(other.get(i) - kConstant) <= kTolerance)
                kept.append(i);
        }
    }

    auto* params = qobject_cast<ParamManager*>(window.findChild<QTableView*>()->model());
    QVERIFY(params);
    for (int row = 0; row < params->rowCount(); ++row)
        params->add(row + 1, paramStruct{QString(), Constant, 0.0f, 1.0f, 0.5f, 0.01f, kConstant});

    QBuffer file;
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(window.WriteProgramChunk(&file, 0), PresetWriteResult::Ok);
    verifyChunkReadsBack(path, file.data(), kept);

    // Several program files, written through the window as a user asks for them: the first and
    // the last read back as the single program does.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DialogHelper helper({DialogAnswer::custom([](QDialog* dialog) {
                             auto* files = childWithText<QRadioButton>(
                                 dialog, "several program files (.fxp)");
                             auto* next = childWithText<QPushButton>(dialog, "&Next");
                             auto* spin = dialog->findChild<QSpinBox*>();
                             if (!files || !next || !spin) {
                                 dialog->reject();
                                 return;
                             }
                             files->click();
                             spin->setValue(10);
                             next->click();
                         }),
                         DialogAnswer::file(dir.filePath(QStringLiteral("set.fxp"))),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().last().kind, QStringLiteral("information"));
    for (const char* name : {"set-001.fxp", "set-010.fxp"}) {
        const QByteArray bytes = readBytes(dir.filePath(QLatin1String(name)));
        QVERIFY2(!bytes.isEmpty(), name);
        verifyChunkReadsBack(path, bytes, kept);
    }
}

void TestRealPlugins::verifyChunkReadsBack(const QString& path, const QByteArray& bytes,
                                           const QList<int>& kept)
{
    // The program chunk layout: 56 bytes of fields and name, the chunk's size, then its bytes.
    QVERIFY(bytes.size() >= 60);
    QCOMPARE(bytes.mid(8, 4), QByteArray("FPCh"));
    const qint64 size = bigEndian32(bytes, 56);
    QCOMPARE(qint64(bytes.size()), 60 + size);
    QByteArray chunk = bytes.mid(60);

    ReaderHost reader(path);
    QVERIFY(reader.isReady());
    reader.setProgramChunk(chunk);
    QStringList wrong;
    for (int i : std::as_const(kept)) {
        const float value = reader.get(i);
        if (std::fabs(value - kConstant) > kTolerance)
            wrong.append(QStringLiteral("%1: %2").arg(i).arg(value));
    }
    QVERIFY2(wrong.isEmpty(),
             qPrintable(QStringLiteral("%1 of %2 parameters came back otherwise: %3")
                            .arg(wrong.size())
                            .arg(kept.size())
                            .arg(wrong.mid(0, 8).join(", "))));
}

// As KEL_TEST_MAIN, but the test's log goes to a copy of the standard output made before any
// plug-in runs, so that plug-ins' output can be sent to files of their own.
// LSP's multiband dynamics processor: 1,005 parameters with units, some of them UTF-8.
void TestRealPlugins::lspTellsOfEveryParameter()
{
    const QString path = QStringLiteral("/usr/lib/vst/lsp-plugins/sc-mb-dyna-processor-lr.so");
    if (!QFile::exists(path))
        QSKIP("lsp-plugins-vst is not installed");
    const PluginOutput output(path);
    MainDialog window;
    QVERIFY(QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, path)));
    auto* model = qobject_cast<ParamManager*>(window.findChild<QTableView*>()->model());
    QCOMPARE(model->rowCount(), 1005);
    QSet<QString> units;
    int shown = 0;
    for (const paramStruct& p : model->recipe().params) {
        QVERIFY(!p.name.isEmpty());
        QVERIFY(p.now >= 0.0f && p.now <= 1.0f);
        units.insert(p.label);
        shown += p.display.isEmpty() ? 0 : 1;
    }
    QVERIFY(units.contains(QStringLiteral("dB")));
    QVERIFY(units.contains(QStringLiteral("Hz")));
    QCOMPARE(shown, 1005);
    for (int row = 0; row < model->rowCount(); ++row) {
        const paramStruct& p = model->recipe().params[row];
        if (p.label == QLatin1String("dB")) {
            QCOMPARE(model->index(row, ParamManager::kPluginColumn).data().toString(),
                     p.display.trimmed() + QLatin1String(" dB"));
            break;
        }
    }
}

int main(int argc, char** argv)
{
    Q_INIT_RESOURCE(kel);
    QApplication app(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    TestRealPlugins tc;
    QTEST_SET_MAIN_SOURCE_PATH
    QStringList arguments = QCoreApplication::arguments();
    const int logFd = ::dup(1);
    if (logFd >= 0 && !arguments.contains(QStringLiteral("-o")))
        arguments << QStringLiteral("-o") << QStringLiteral("/proc/self/fd/%1,txt").arg(logFd);
    return QTest::qExec(&tc, arguments);
}
#include "tst_realplugins.moc"
