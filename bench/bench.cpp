// Measures the program's hot paths against the cheapest work that could give the same result, and
// prints each as a ratio. Run from the build directory: bench/kelbench

#include "fxheader.h"
#include "kelvsthost.h"
#include "kelxml.h"
#include "maindialog.h"
#include "parammanager.h"
#include "presetfile.h"

#include <QAbstractEventDispatcher>
#include <QAbstractTableModel>
#include <QApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

int qInitResources_kel();

namespace {

constexpr int kRepeats = 15;

// Best of several runs, in milliseconds: the least disturbed run is the one that measures the code.
double bestOf(const std::function<void()>& setUp, const std::function<void()>& work)
{
    double best = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        setUp();
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

// Runs the event loop until nothing is left to do, so that relayout and repaint are measured.
void drainEvents()
{
    auto* dispatcher = QAbstractEventDispatcher::instance();
    for (int quiet = 0; quiet < 3;) {
        QCoreApplication::sendPostedEvents();
        quiet = dispatcher->processEvents(QEventLoop::AllEvents) ? 0 : quiet + 1;
    }
}

void report(const char* what, double measured, const char* floorName, double floor, double aim)
{
    std::printf("%-44s %9.2f ms   %-34s %9.2f ms   ratio %5.2f (aim %.1f)\n", what, measured,
                floorName, floor, measured / floor, aim);
    std::fflush(stdout);
}

void benchGeneration(const QString& dir)
{
    const int params = 10000;
    const int programs = 100;
    FxHeader header;
    FxHeaderStruct record{"Bench", "BnCh", 1, params, false, ""};
    header.receiveParameters(&record);
    ParamManager manager;
    manager.setParamNb(params);
    for (int i = 1; i <= params; ++i)
        manager.add(i, paramStruct{"p", Uniform, 0.0f, 1.0f, 0.5f, 0.01f, 0.0f});
    const QString target = dir + "/bank.fxb";

    qint64 bytes = 0;
    const double generate =
        bestOf([] {},
               [&] {
                   QSaveFile file(target);
                   file.open(QIODevice::WriteOnly);
                   writeBank(&file, header, manager.recipe(), manager.generator(), programs);
                   file.flush();
                   file.commit();
                   bytes = QFileInfo(target).size();
               });

    const QByteArray prepared(bytes, 'x');
    volatile int sink = 0;
    const double floor = bestOf([] {},
                                [&] {
                                    for (int i = 0; i < params * programs; ++i)
                                        sink = sink + std::rand();
                                    QFile file(dir + "/floor.bin");
                                    file.open(QIODevice::WriteOnly);
                                    file.write(prepared);
                                    file.close();
                                });
    report("generate bank 100 x 10,000 parameters", generate, "1e6 rand() + one write", floor, 1.5);
    // The program saves through a temporary file that is synced to disk before it replaces the
    // named file; the same durable save of the prepared bytes shows what that costs.
    const double durableFloor = bestOf([] {},
                                       [&] {
                                           for (int i = 0; i < params * programs; ++i)
                                               sink = sink + std::rand();
                                           QSaveFile file(dir + "/floor.bin");
                                           file.open(QIODevice::WriteOnly);
                                           file.write(prepared);
                                           file.flush();
                                           file.commit();
                                       });
    report("generate bank 100 x 10,000 parameters", generate, "1e6 rand() + one durable save",
           durableFloor, 1.5);
}

// The cheapest table of five columns that shows the same number of rows.
class FloorTextModel : public QAbstractTableModel
{
public:
    int rows = 0;
    int rowCount(const QModelIndex& = QModelIndex()) const override { return rows; }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 5; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        static const char* const texts[] = {"Cut 1", "uniform", "min: 0", "max: 1", "0.00 dB"};
        return QString::fromLatin1(texts[index.column()]);
    }
    void fill(int count)
    {
        beginResetModel();
        rows = count;
        endResetModel();
    }
};

// An import that asks the plug-in of every parameter's name, unit, shown value and value, then
// fills the table; against loading it, the same calls into a reused buffer, and one reset of a
// shown table of as many rows.
void benchImportTexts(const QString& what, const QString& plugin)
{
    if (!QFile::exists(plugin)) {
        std::printf("%s: %s is missing, skipped\n", qPrintable(what), qPrintable(plugin));
        return;
    }
    QTableView view;
    FloorTextModel model;
    view.setModel(&model);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.resize(500, 400);
    view.show();
    drainEvents();
    std::vector<char> buffer(kNameBufferSize);
    volatile float sink = 0.0f;
    const double floor = bestOf([&] { model.fill(0); },
                                [&] {
                                    KelVstHost host;
                                    host.Load(plugin);
                                    const int count = host.getNumberParams();
                                    for (int i = 0; i < count; ++i) {
                                        host.getParamName(i, buffer.data());
                                        host.getParamLabel(i, buffer.data());
                                        host.getParamDisplay(i, buffer.data());
                                        sink = sink + host.getParameter(i);
                                    }
                                    host.Close();
                                    model.fill(count);
                                    drainEvents();
                                });
    // After the floor's host is gone: a second host on the same library would unmap it under the
    // first when it closes.
    MainDialog window;
    window.show();
    drainEvents();
    const double import =
        bestOf([] {},
               [&] {
                   QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, plugin));
                   drainEvents();
               });

    report(qPrintable(what), import, "plug-in calls + one reset", floor, 1.5);
}

void benchListOpen(const QString& dir)
{
    QList<FxHeaderStruct*> records;
    for (int i = 0; i < 10000; ++i)
        records.append(new FxHeaderStruct{QString("Plug-in %1 & friends").arg(i), "AbCd", i, 100,
                                          i % 2 == 0, QString("/usr/lib/vst/p%1.so").arg(i)});
    const QByteArray text = serializeKelList(records);
    qDeleteAll(records);
    const QString path = dir + "/list.kel";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();

    KelXml list(nullptr);
    const QByteArray name = QFile::encodeName(path);
    const double open = bestOf([] {}, [&] { list.ReadFile(name.constData()); });
    const double floor = bestOf([] {},
                                [&] {
                                    QFile in(path);
                                    in.open(QIODevice::ReadOnly);
                                    QDomDocument document;
                                    document.setContent(in.readAll());
                                });
    report("open a list of 10,000 entries", open, "QDomDocument parse alone", floor, 1.3);
}

// Entries that carry their tables, with values whose texts are as long as a float's get.
void benchListTables(const QString& dir)
{
    std::mt19937 engine(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    QList<FxHeaderStruct*> records;
    for (int i = 0; i < 10000; ++i) {
        auto* r =
            new FxHeaderStruct{QString("Plug-in %1 & friends").arg(i), "AbCd", i, 1000, i % 2 == 0,
                               QString("/usr/lib/vst/p%1.so").arg(i)};
        if (i % 100 == 0) {
            r->nb_program = 1;
            for (int p = 0; p < 1000; ++p) {
                const float low = unit(engine) / 2;
                r->table.params.append(paramStruct{QString("Band %1 gain").arg(p), p % 3, low,
                                                   low + 0.5f, unit(engine), unit(engine) / 10,
                                                   unit(engine), "dB", "-6.02", unit(engine)});
            }
        }
        records.append(r);
    }
    const QByteArray text = serializeKelList(records);
    qDeleteAll(records);
    const QString path = dir + "/tables.kel";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();

    KelXml list(nullptr);
    const QByteArray name = QFile::encodeName(path);
    const double open = bestOf([] {}, [&] { list.ReadFile(name.constData()); });
    volatile int sink = 0;
    const double floor = bestOf([] {},
                                [&] {
                                    QFile in(path);
                                    in.open(QIODevice::ReadOnly);
                                    QXmlStreamReader reader(in.readAll());
                                    while (!reader.atEnd())
                                        sink = sink + reader.readNext();
                                });
    report("open a list, 100 of 10,000 with tables", open, "one QXmlStreamReader pass", floor, 1.3);
}

} // namespace

int main(int argc, char* argv[])
{
    qInitResources_kel();
    QApplication app(argc, argv);
    // The window keeps a copy of its unsaved list before each import: not in the user's folder.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    std::printf("best of %d runs each\n", kRepeats);
    benchGeneration(dir.path());
    qputenv("FAKE_PARAM_COUNT", "10000");
    qputenv("FAKE_CHUNK", "1");
    benchImportTexts(QStringLiteral("import with texts, fake of 10,000"),
                     QStringLiteral(KEL_FAKE_DIR "/fake_sized.so"));
    benchImportTexts(QStringLiteral("import with texts, LSP of 1,005"),
                     QStringLiteral("/usr/lib/vst/lsp-plugins/sc-mb-dyna-processor-lr.so"));
    benchListOpen(dir.path());
    benchListTables(dir.path());
    return 0;
}
