// kel's cost: 10,000 program files and 100 banks of 100 programs of a fake with 1,000 parameters,
// kel as a user runs it against the same draws and the same durable saves done directly (target
// at most 1.3x), and shards run with `parallel -j N` (N the cores, at most 8) into a tmpfs folder
// against one process (target a speed-up of at least 0.7 x N). Prints ratios and the options.
// Then kel breed and kel learn of 1,000 programs of Kars against generating and reading as many.
//
// bench_kel [FILES [BANKS [PROGRAMS]]] measures smaller batches.

#include "filesaver.h"
#include "programdraw.h"
#include "renderer.h"
#include "workerclient.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QString kKel = QStringLiteral(KEL_PATH);
const QString kPlugin = QStringLiteral(KEL_FAKE_DIR "/fake_sized.so");

// Runs a command line to its end; seconds, or a negative figure when it failed.
double timed(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // The child's error output passes straight through to this process's, so the reason for a
    // failed run shows above the figures.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    // The clock starts before the launch, so process start-up and exit count towards the time, as
    // they do for a user.
    clock.start();
    process.start(program, arguments);
    // The wait has no time limit, and it also returns false when the program could not be started.
    // The exit status is tested before the exit code because the code means nothing after a crash.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s: exit %d\n", qPrintable(program),
                     qPrintable(arguments.join(' ')), process.exitCode());
        return -1.0;
    }
    return clock.nsecsElapsed() / 1e9;
}

// The options go last, so the same base command serves the default run and the --no-verify run.
// The out argument is a folder for programs, but the full name of one .fxb file for a bank.
QStringList generate(const QString& kind, int count, int seed, const QString& out,
                     const QStringList& options)
{
    return QStringList{QStringLiteral("generate"),
                       QStringLiteral("--plugin"),
                       kPlugin,
                       QStringLiteral("--kind"),
                       kind,
                       QStringLiteral("--count"),
                       QString::number(count),
                       QStringLiteral("--seed"),
                       QString::number(seed),
                       QStringLiteral("--out"),
                       out,
                       QStringLiteral("--quiet")} +
           options;
}

// The header and recipe kel builds for the plug-in, from the worker's facts.
ProgramDraw directDraw(int seed)
{
    // The client lives only for this call. The facts are copied into the header first, so the
    // returned draw is used after the client is gone.
    WorkerClient client;
    const WorkerMessages::PluginInfo info = client.open(kPlugin).body;
    FxHeaderStruct header;
    header.name = info.name;
    header.fx_id = QString::fromLatin1(info.id);
    header.fx_version = qint32(info.version);
    header.nb_param = qint32(info.parameters);
    header.nb_program = qint32(info.programs);
    header.fx_path = kPlugin;
    // The recipe is sized from the same parameter count as the header, so the two agree on how
    // many values a program has.
    return ProgramDraw(header, Recipe::uniform(header.nb_param), std::uint64_t(seed));
}

double directFiles(int count, const QString& out)
{
    QElapsedTimer clock;
    clock.start();
    // Opening the plug-in falls inside the timed stretch, because kel has to do that too in each
    // of its runs.
    const ProgramDraw draw = directDraw(1);
    QDir().mkpath(out);
    QString error;
    for (int i = 1; i <= count; ++i) {
        // The first failed save ends the run with a negative figure, so the time of a partial
        // batch is not taken for that of a whole one.
        if (!FileSaver::save(QStringLiteral("%1/p%2.fxp").arg(out).arg(i), draw.programFile(i, 0),
                             &error))
            return -1.0;
    }
    return clock.nsecsElapsed() / 1e9;
}

double directBanks(int banks, int programs, const QString& out)
{
    QElapsedTimer clock;
    clock.start();
    QString error;
    for (int b = 1; b <= banks; ++b) {
        // The draw is made anew for each bank, although only the seed differs. kelBanks starts one
        // process per bank, so the direct side has to pay for opening the plug-in just as often.
        const ProgramDraw draw = directDraw(b);
        QByteArray bytes = draw.bankHead(programs);
        // Reserving the final size up front keeps the appends below from moving the buffer as it
        // grows. The programs must follow the head in order, from 1 to the count the head was made
        // for.
        bytes.reserve(draw.bankFileSize(programs));
        for (int i = 1; i <= programs; ++i)
            bytes.append(draw.programFile(i, 0));
        if (!FileSaver::save(QStringLiteral("%1/b%2.fxb").arg(out).arg(b), bytes, &error))
            return -1.0;
    }
    return clock.nsecsElapsed() / 1e9;
}

double kelBanks(int banks, int programs, const QString& out, const QStringList& options)
{
    QElapsedTimer clock;
    clock.start();
    // The bank's number serves as its seed and in its file name, as in directBanks, so both sides
    // draw from the same seeds.
    for (int b = 1; b <= banks; ++b) {
        if (timed(kKel, generate(QStringLiteral("bank"), programs, b,
                                 QStringLiteral("%1/b%2.fxb").arg(out).arg(b), options)) < 0)
            return -1.0;
    }
    return clock.nsecsElapsed() / 1e9;
}

double shards(int files, int n, const QString& out, const QStringList& options)
{
    // With this halt setting, parallel kills the remaining jobs as soon as one fails and exits
    // with an error, which timed turns into a negative figure.
    QStringList arguments{QStringLiteral("-j"), QString::number(n), QStringLiteral("--halt"),
                          QStringLiteral("now,fail=1"), kKel};
    arguments += generate(QStringLiteral("programs"), files, 1, out, options);
    // Only %1 is filled in here; parallel itself replaces the braces with each value after the
    // three colons. With n = 4 the jobs get --shard 0/4, 1/4, 2/4 and 3/4, while count, seed and
    // folder are the same for all of them.
    arguments += {QStringLiteral("--shard"), QStringLiteral("{}/%1").arg(n), QStringLiteral(":::")};
    for (int k = 0; k < n; ++k)
        arguments += QString::number(k);
    return timed(QStringLiteral("parallel"), arguments);
}

} // namespace

// Breeding and learning against the generation they build on, on a real plug-in: kel breed of
// count children of Kars against kel generate of as many with --gate; kel learn of count program
// files against reading them with kel info (one process per file, as a script would).
void exploreLines(const QString& home, int count)
{
    const QString kars = QStringLiteral("/usr/lib/vst/Kars-vst.so");
    if (!QFileInfo::exists(kars)) {
        std::printf("breed and learn: Kars not installed, skipped\n");
        return;
    }
    const QString parents = home + QStringLiteral("/kars-parents");
    // Breeding and generating share these options, so the two times differ by the work and not by
    // the count, the seed or the gate.
    const QStringList common{QStringLiteral("--plugin"), kars,
                             QStringLiteral("--count"),  QString::number(count),
                             QStringLiteral("--seed"),   QStringLiteral("5"),
                             QStringLiteral("--gate"),   QStringLiteral("--quiet")};
    // This run has to come first: it gives the time to compare with and also writes the files that
    // breed, learn and info read below.
    const double generated =
        timed(kKel, QStringList{QStringLiteral("generate"), QStringLiteral("--kind"),
                                QStringLiteral("programs"), QStringLiteral("--out"), parents} +
                        common);
    // The first three files by number are the parents, which is why main asks for a count of at
    // least 3.
    const QStringList parentFiles{parents + QStringLiteral("/Kars-0000001.fxp"),
                                  parents + QStringLiteral("/Kars-0000002.fxp"),
                                  parents + QStringLiteral("/Kars-0000003.fxp")};
    const double bred = timed(
        kKel, QStringList{QStringLiteral("breed")} + parentFiles +
                  QStringList{QStringLiteral("--out"), home + QStringLiteral("/kars-children")} +
                  common);
    std::printf("kel breed of %d children of Kars: %.3f s vs kel generate --gate %.3f s: %.2fx "
                "(target <= 1.1)\n",
                count, bred, generated, bred / generated);
    const double learned =
        timed(kKel, {QStringLiteral("learn"), parents, QStringLiteral("--plugin"), kars,
                     QStringLiteral("--quiet")});
    QElapsedTimer clock;
    clock.start();
    // Learning takes the whole folder in one process, while this loop starts a process for each
    // program file. The name filter keeps other files in the folder out of the comparison.
    for (const QString& name : QDir(parents).entryList({QStringLiteral("*.fxp")}, QDir::Files)) {
        if (timed(kKel, {QStringLiteral("info"), QDir(parents).filePath(name)}) < 0)
            return;
    }
    const double read = clock.nsecsElapsed() / 1e9;
    std::printf("kel learn of %d program files: %.3f s vs kel info of each %.3f s: %.2fx "
                "(target <= 1.1)\n",
                count, learned, read, learned / read);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and the lower bound turns that into 1, so the
    // loops and the ratios have something to measure.
    const int files = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int banks = argc > 2 ? std::max(1, atoi(argv[2])) : 100;
    constexpr int kBankPrograms = 100;
    // Child processes inherit the environment as it is when they start, so both variables must be
    // set before the first worker or kel run.
    qputenv("FAKE_PARAM_COUNT", "1000");
    qputenv("FAKE_PROGRAM_COUNT", QByteArray::number(kBankPrograms));
    const int n = Renderer::defaultParallel();

    QTemporaryDir disk;
    // A second folder in shared memory keeps disk speed out of the shard figures. Both folders are
    // removed with their contents when main ends.
    QTemporaryDir shm(QStringLiteral("/dev/shm/kel-bench-XXXXXX"));
    if (!disk.isValid() || !shm.isValid()) {
        std::fprintf(stderr, "no folder to write in\n");
        return 1;
    }
    const QString home = disk.path();
    std::printf("kel, fake_sized with 1000 parameters; files under %s, shards under %s\n",
                qPrintable(home), qPrintable(shm.path()));

    // The direct figures are taken once, and both rounds of the loop below are divided by them.
    const double direct = directFiles(files, home + QStringLiteral("/direct"));
    const double directB = directBanks(banks, kBankPrograms, home);
    for (const QStringList& options : {QStringList(), QStringList{QStringLiteral("--no-verify")}}) {
        const QString label = options.isEmpty() ? QStringLiteral("kel as run by default (verified)")
                                                : QStringLiteral("kel --no-verify");
        // The tag gives each round its own outputs, such as files-v and files-n, so the second
        // round does not write over the files of the first.
        const QString tag = options.isEmpty() ? QStringLiteral("v") : QStringLiteral("n");
        const double kelFiles = timed(
            kKel, generate(QStringLiteral("programs"), files, 1, home + "/files-" + tag, options));
        // kelBanks hands over full file names inside this folder, so the folder is made beforehand
        // and outside the timing.
        QDir(home).mkpath(QStringLiteral("banks-") + tag);
        const double kelB = kelBanks(banks, kBankPrograms, home + "/banks-" + tag, options);
        std::printf("%s\n", qPrintable(label));
        std::printf("  %d program files: %.3f s vs direct %.3f s: %.2fx (target <= 1.3)\n", files,
                    kelFiles, direct, kelFiles / direct);
        std::printf("  %d banks of %d: %.3f s vs direct %.3f s: %.2fx (target <= 1.3)\n", banks,
                    kBankPrograms, kelB, directB, kelB / directB);

        // The single process is timed again on tmpfs, because kelFiles was measured in the other
        // folder and would mix storage speed into the speed-up.
        const double one = timed(kKel, generate(QStringLiteral("programs"), files, 1,
                                                shm.path() + "/one-" + tag, options));
        const double split = shards(files, n, shm.path() + "/shards-" + tag, options);
        // For example, 40 s alone against 6.25 s with n = 8 is a speed-up of 6.40, printed as 0.80
        // x 8 and so above the target of 0.7.
        std::printf("  shards on tmpfs: one process %.3f s, parallel -j %d %.3f s: speed-up %.2f "
                    "= %.2f x %d (target >= 0.7)\n",
                    one, n, split, one / split, one / split / n, n);
    }
    exploreLines(home, argc > 3 ? std::max(3, atoi(argv[3])) : 1000);
    return 0;
}
