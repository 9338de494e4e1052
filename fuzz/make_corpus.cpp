// Writes the fuzzers' seed corpus with the program's own writers: preset files of the four kinds
// (the chunk kinds from the chunk fake plug-in, driven through the host) and list files of none,
// one and several entries.
//   fuzz_make_corpus <corpus-dir>   (writes <corpus-dir>/preset and <corpus-dir>/kellist)

#include "bigendian.h"
#include "fxheader.h"
#include "kellistfile.h"
#include "kelrandom.h"
#include "kelvsthost.h"
#include "presetfile.h"
#include "recipe.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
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
    return ok;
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
    if (!QDir().mkpath(presets) || !QDir().mkpath(lists)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(root));
        return 1;
    }
    const bool presetsMade = makePresets(presets);
    const bool listsMade = makeLists(lists);
    return presetsMade && listsMade ? 0 : 1;
}
