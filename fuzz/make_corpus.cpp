// Writes the fuzzers' seed corpus with the program's own writers: preset files of the four kinds
// (the chunk kinds from the chunk fake plug-in, driven through the host), list files of none, one
// and several entries, the worker's frames of every request; and beside them the hostile inputs
// that once cost memory or time without end: a small bank claiming millions of programs, entries
// claiming tables of 65,536 rows, numbers no count can be, a frame header claiming 2 GB.
//   fuzz_make_corpus <corpus-dir>   (writes <corpus-dir>/preset, kellist and workerframe)

#include "bigendian.h"
#include "fxheader.h"
#include "kellistfile.h"
#include "kelrandom.h"
#include "kelvsthost.h"
#include "presetfile.h"
#include "recipe.h"
#include "workermessages.h"
#include "workerprotocol.h"

#include <QBuffer>
#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

bool save(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Constant rows, so that the corpus comes out the same on every run.
void fill(FxHeaderStruct& header, Recipe& recipe, const FxHeaderStruct& record)
{
    header = record;
    recipe.params.clear();
    for (int i = 0; i < record.nb_param; ++i) {
        const float v = float(i + 1) / float(record.nb_param + 1);
        recipe.params.append(paramStruct{QStringLiteral("p%1").arg(i), Constant, v, v, v, 0.0f, v});
    }
}

// The list reader's cost follows the bytes, so two thousand of these (92 KB) open within the
// fuzzer's limits; filling every claimed table took a second and 300 MB each.
constexpr int kHugeTableEntries = 2000;

using Writer = std::function<PresetWriteResult(QIODevice*)>;

bool savePreset(const QString& path, const Writer& write)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (write(&buffer) != PresetWriteResult::Ok) {
        std::fprintf(stderr, "the writer refused %s\n", qPrintable(path));
        return false;
    }
    return save(path, buffer.data());
}

QByteArray field(qint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    export_long(value, bytes.data());
    return bytes;
}

// A bank's header up to and with its future field: chunk magic, size, kind, version, id, id
// version, program count.
QByteArray bankHeader(const char* kind, qint32 programs)
{
    return QByteArray("CcnK") + field(0) + QByteArray(kind) + field(1) + QByteArray("Kel1") +
           field(1) + field(programs) + QByteArray(128, '\0');
}

bool makeHostilePresets(const QString& dir)
{
    // 165 bytes claiming 16.7 million programs: the chunk cannot hold them.
    bool ok = save(dir + "/hostile-bank-chunk-many-programs.fxb",
                   bankHeader("FBCh", 1 << 24) + field(5) + QByteArray("chunk"));
    // A regular bank whose count the bytes cannot hold.
    ok &= save(dir + "/hostile-bank-many-programs.fxb", bankHeader("FxBk", 1 << 24));
    // A program claiming more parameters than any plug-in has, with the values of a few.
    ok &= save(dir + "/hostile-program-many-parameters.fxp",
               QByteArray("CcnK") + field(0) + QByteArray("FxCk") + field(1) + QByteArray("Kel1") +
                   field(1) + field(0x7fffffff) + QByteArray(28, 'n') + QByteArray(16, '\x3f'));
    return ok;
}

bool makePresets(const QString& dir)
{
    FxHeaderStruct header;
    Recipe params;
    KelRandom random;
    bool ok = true;

    fill(header, params, {QStringLiteral("Synth"), QStringLiteral("Kel1"), 3, 4, false, {}});
    ok &= savePreset(dir + "/program.fxp",
                     [&](QIODevice* d) { return writeProgram(d, header, params, random, 7); });
    ok &= savePreset(dir + "/bank.fxb",
                     [&](QIODevice* d) { return writeBank(d, header, params, random, 3); });
    fill(header, params, {QStringLiteral("Empty"), QStringLiteral("Kel0"), 0, 0, false, {}});
    ok &= savePreset(dir + "/program-no-parameters.fxp",
                     [&](QIODevice* d) { return writeProgram(d, header, params, random, 0); });
    ok &= savePreset(dir + "/bank-no-programs.fxb",
                     [&](QIODevice* d) { return writeBank(d, header, params, random, 0); });

    KelVstHost host;
    const QString fake = QStringLiteral(KEL_FAKE_DIR "/fake_chunk.so");
    if (host.Load(fake) != KelVstHost::LoadOk) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(fake));
        return false;
    }
    char id[5];
    import_long_char(host.getFxId(), id);
    fill(header, params,
         {QStringLiteral("Chunk"), QString::fromLatin1(id), host.getFxVersion(),
          host.getNumberParams(), true, fake});
    ok &= savePreset(dir + "/program-chunk.fxp", [&](QIODevice* d) {
        return writeProgramChunk(d, header, params, random, host, 1);
    });
    ok &= savePreset(dir + "/bank-chunk.fxb", [&](QIODevice* d) {
        return writeBankChunk(d, header, params, random, host, 2);
    });
    host.Close();
    return ok && makeHostilePresets(dir);
}

bool saveList(const QString& path, QList<FxHeaderStruct> records)
{
    QList<FxHeaderStruct*> pointers;
    for (FxHeaderStruct& r : records)
        pointers.append(&r);
    return save(path, serializeKelList(pointers));
}

bool makeLists(const QString& dir)
{
    const FxHeaderStruct plain{QStringLiteral("3 Band EQ"),
                               QStringLiteral("Dbe3"),
                               1,
                               6,
                               false,
                               QStringLiteral("/usr/lib/vst/3BandEQ-vst.so")};
    const FxHeaderStruct chunk{
        QStringLiteral("Chunk & <Co> \"quoted\""),     QStringLiteral("Fk'C"), -2, 65536, true,
        QStringLiteral("/opt/vst/with space/chunk.so")};
    const FxHeaderStruct escapes{QStringLiteral("tab\there\nnew line\r\u00e9\u4e2d\U0001F3B9"),
                                 QStringLiteral("\u00ff\u00fe\u0001"),
                                 2147483647,
                                 0,
                                 false,
                                 QStringLiteral("C:\\Plug-ins\\x.dll")};
    // An entry read from a library: its program count and a table of every mode.
    FxHeaderStruct table = plain;
    table.nb_param = 3;
    table.nb_program = 1;
    table.table.params = {
        paramStruct{"Low", Normal, 0.0f, 1.0f, 0.25f, 0.1f, 0.0f, "dB", "-6.0", 0.125f},
        paramStruct{"Mid & \"more\"", Constant, 0.0f, 1.0f, 0.5f, 0.01f, 1e-05f,
                    QString::fromUtf8("\xC2\xB0"
                                      "C"),
                    "1.20", 1.0f},
        paramStruct{"High", Uniform, 0.2f, 0.8f, 0.5f, 0.01f, 0.0f, "", "", 1.0f / 3.0f}};
    bool ok = saveList(dir + "/empty.kel", {});
    ok &= saveList(dir + "/one.kel", {plain});
    ok &= saveList(dir + "/several.kel", {plain, chunk, escapes, plain});
    ok &= saveList(dir + "/tables.kel", {plain, table, escapes});
    // Entries claiming the largest table with one row each: the cost must follow the bytes. The
    // fuzzer repeats the entry itself, up to its input size.
    QByteArray huge = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kel_vst_list>\n";
    for (int i = 0; i < kHugeTableEntries; ++i)
        huge += "<vst nb_param=\"65536\"><param index=\"0\"/></vst>\n";
    ok &= save(dir + "/hostile-huge-tables.kel", huge + "</kel_vst_list>\n");
    return ok;
}

// A frame as it comes down the pipe; the fuzzer reads the first byte as where to split the stream.
bool saveFrames(const QString& path, const QList<QByteArray>& frames)
{
    QByteArray bytes(1, '\x80');
    for (const QByteArray& frame : frames)
        bytes += frame;
    return save(path, bytes);
}

QCborMap message(std::initializer_list<std::pair<const char*, QCborValue>> fields)
{
    QCborMap map;
    for (const auto& [name, value] : fields)
        map[QString::fromLatin1(name)] = value;
    return map;
}

// Every message of the worker's schema, each a seed of its own, encoded as the programs encode it.
bool makeFrames(const QString& dir)
{
    using namespace WorkerMessages;
    using P = WorkerProtocol;
    QByteArray preset;
    {
        FxHeaderStruct header{QStringLiteral("Synth"), QStringLiteral("Kel1"), 3, 3, false, {}};
        Recipe params;
        fill(header, params, header);
        KelRandom random;
        QBuffer buffer(&preset);
        buffer.open(QIODevice::WriteOnly);
        writeProgram(&buffer, header, params, random, 1);
    }
    const ValueLists programs{{0.0f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.25f}};
    QList<std::pair<QString, QCborMap>> messages;
    const auto add = [&](const char* name, const QCborMap& map) {
        messages.append({QString::fromLatin1(name), map});
    };

    Request request;
    request.op = Op::Hello;
    request.version = P::kVersion;
    add("hello", request.encode());
    request = Request();
    request.op = Op::Open;
    request.path = QStringLiteral("/usr/lib/vst/a.so");
    add("open", request.encode());
    request = Request();
    request.op = Op::Info;
    add("info", request.encode());
    request.op = Op::Probe;
    add("probe", request.encode());
    request.op = Op::Quit;
    add("quit", request.encode());
    request = Request();
    request.op = Op::Render;
    request.fromPreset = true;
    request.preset = preset;
    request.audio = true;
    request.parallel = 4;
    request.hasOnly = true;
    request.only = {0, 2};
    add("render-preset", request.encode());
    request = Request();
    request.op = Op::Render;
    request.programs = programs;
    request.newRun = true;
    add("render-values", request.encode());
    request = Request();
    request.op = Op::Verify;
    request.files = {VerifyFile{preset, {}}};
    add("verify", request.encode());
    request.many = true;
    request.files.append(VerifyFile{QByteArray("chunk"), programs});
    add("verify-many", request.encode());
    request = Request();
    request.op = Op::Chunk;
    request.programs = programs;
    request.bank = true;
    request.number = 7;
    add("chunk", request.encode());

    HelloReply hello;
    hello.version = P::kVersion;
    hello.isolated = true;
    hello.parallel = 8;
    add("reply-hello", hello.encode());
    InfoReply info;
    info.info.name = QStringLiteral("Synth");
    info.info.id = "Kel1";
    info.info.parameters = 2;
    info.info.params = {
        ParamInfo{QStringLiteral("Cutoff"), QStringLiteral("Hz"), QStringLiteral("440"), 0.5},
        ParamInfo{QStringLiteral("Mix"), {}, {}, 1.0}};
    add("reply-info", info.encode());
    ProgramReport report;
    report.index = 1;
    report.verdict = Verdict::Kind::Ok;
    report.flags = {QStringLiteral("clips")};
    report.peakDbfs = -1.5;
    report.rmsDbfs = -18.0;
    report.frames = 4;
    report.channels = 2;
    report.seconds = 0.25;
    report.signal = {0.0f, 0.5f, -0.5f, 0.25f, 0.0f, 0.5f, -0.5f, 0.25f};
    Progress progress;
    progress.index = 1;
    progress.done = 2;
    progress.program = report;
    add("reply-progress", progress.encode());
    RenderReply render;
    render.count = 2;
    render.programs = {report, report};
    render.programs[0].index = 0;
    add("reply-render", render.encode());
    ProbeReply probe;
    probe.roundTrip = {true, false, true};
    add("reply-probe", probe.encode());
    VerifyReply verify;
    verify.programs = {ProgramCheck{0, true, 0.25, 2}};
    verify.unchecked = 1;
    verify.reason = QStringLiteral("does not load back as written");
    add("reply-verify", verify.encode());
    VerifyManyReply many;
    many.results = {FileCheck{true, {}, verify}, FileCheck{false, QStringLiteral("crashed"), {}}};
    add("reply-verify-many", many.encode());
    ChunkReply chunk;
    chunk.chunk = "chunk";
    add("reply-chunk", chunk.encode());
    add("reply-failure", failure(QStringLiteral("bad request")));

    Job job;
    job.kind = JobKind::Render;
    job.values = programs.at(0);
    job.program = 0;
    job.path = QStringLiteral("/usr/lib/vst/a.so");
    SlotOrder order;
    order.index = 3;
    order.job = job;
    order.record = 1;
    order.limit = 10.0;
    add("slot-order", order.encode());
    job.kind = JobKind::Chunk;
    job.programs = programs;
    job.bank = true;
    add("job-chunk", job.encode());
    JobResult result;
    result.seconds = 0.5;
    result.hasSeconds = true;
    result.stats = RenderStats{0.5, 0.1, 0.01, false, 0x123456789abcdefULL};
    result.frames = 4;
    result.channels = 2;
    result.values = programs;
    SlotAnswer answer;
    answer.index = 3;
    answer.outcome = 1;
    answer.result = result;
    add("slot-answer", answer.encode());

    bool ok = true;
    for (const auto& [name, map] : messages)
        ok &= saveFrames(dir + "/" + name + ".bin", {P::encode(map)});
    // Two frames in one stream, as a reply follows its progress.
    ok &=
        saveFrames(dir + "/stream.bin", {P::encode(progress.encode()), P::encode(render.encode())});
    // Numbers that no count, index or value can be, where counts, indexes and values go.
    const double nan = std::nan(""), inf = HUGE_VAL, big = 1.8e19;
    ok &= saveFrames(
        dir + "/hostile-numbers.bin",
        {P::encode(message({{"op", "render"},
                            {"preset", preset},
                            {"parallel", nan},
                            {"only", QCborArray{nan, inf, -inf, big}}})),
         P::encode(
             message({{"op", "verify"},
                      {"preset", preset},
                      {"expected",
                       QCborArray{message({{"index", big}, {"values", QCborArray{nan, inf}}})}}})),
         P::encode(message({{"version", inf}, {"done", big}, {"seconds", -inf}}))});
    // A header claiming 2 GB, and one claiming the largest payload taken, each with a few bytes.
    QByteArray header = P::encode(QCborMap()).left(P::kHeaderSize);
    export_long(qint32(0x80000000u), header.data() + 8);
    ok &= saveFrames(dir + "/hostile-2gb-header.bin", {header + QByteArray(16, '\xa0')});
    export_long(qint32(P::kMaxPayload), header.data() + 8);
    ok &= saveFrames(dir + "/hostile-largest-header.bin", {header + QByteArray(16, '\xa0')});
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-dir>\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString presets = root + "/preset";
    const QString lists = root + "/kellist";
    const QString frames = root + "/workerframe";
    if (!QDir().mkpath(presets) || !QDir().mkpath(lists) || !QDir().mkpath(frames)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(root));
        return 1;
    }
    const bool presetsMade = makePresets(presets);
    const bool listsMade = makeLists(lists);
    const bool framesMade = makeFrames(frames);
    return presetsMade && listsMade && framesMade ? 0 : 1;
}
