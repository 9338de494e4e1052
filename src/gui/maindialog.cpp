/*
 * Builds the main window and routes work between the plug-in list, the parameter table and the
 * helpers that import, generate, learn and match. An entry arrives by validHeader, from this
 * window when it is new or from the list when it is chosen. RememberEntry notes whose table is
 * shown, FxHeader receives the record, and its headerIsValid signal runs UpdateParamList, which
 * fills the table. Edits go back through StoreTable into the entry and mark the list as changed.
 * currentEntry is borrowed from the list, and the order of the connections carries this sequence.
 */
#include "maindialog.h"

#include "aboutbox.h"
#include "auditionwindow.h"
#include "busyscope.h"
#include "filetypedialog.h"
#include "fxheader.h"
#include "generationcontroller.h"
#include "kelconfig.h"
#include "kelvsthost.h"
#include "kelxml.h"
#include "listcommands.h"
#include "matchwindow.h"
#include "message.h"
#include "parammanager.h"
#include "paramtableview.h"
#include "paramvaluedelegate.h"
#include "pluginimport.h"
#include "presetlearning.h"
#include "randommodedelegate.h"
#include "savefiledialog.h"
#include "tableactions.h"
#include "tableedits.h"
#include "valuesdialog.h"
#include "windowlayout.h"
#include "workerthread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

const char* const kVersion = KEL_VERSION;

} // namespace

MainDialog::MainDialog(QWidget* parent) : QMainWindow(parent)
{
    generateButton =
        new QPushButton(QIcon(":/images/generate.png"), tr("&Generate a preset file !"));
    generateButton->setIconSize(QSize(32, 32));

    headerLabel = new QLabel;
    // A long plug-in name wraps, or is cut, within the dock: it never widens the dock over the
    // table's columns. The whole summary is the label's tooltip.
    headerLabel->setWordWrap(true);
    headerLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    progressBar = new QProgressBar;

    vstListView = new QListView;

    vstHost = std::make_unique<KelVstHost>();
    paramView = new ParamTableView(this);
    paramManager = std::make_unique<ParamManager>();
    paramValueDelegate = new ParamValueDelegate(this);
    randomModeDelegate = new RandomModeDelegate(this);

    paramView->setModel(paramManager.get());
    paramView->setItemDelegateForColumn(0, paramValueDelegate);
    paramView->setItemDelegateForColumn(1, randomModeDelegate);
    paramView->setItemDelegateForColumn(2, paramValueDelegate);
    paramView->setItemDelegateForColumn(3, paramValueDelegate);
    // The selection model comes from setModel and is replaced by another setModel call, so
    // TableEdits can be made only after the model is in place.
    tableEdits = new TableEdits(paramManager.get(), paramView->selectionModel(), this);
    paramValueDelegate->setEdits(tableEdits);
    randomModeDelegate->setEdits(tableEdits);

    cancelButton = new QPushButton(tr("&Cancel"));
    cancelButton->hide();
    QDockWidget* dock = WindowLayout::arrange(
        this, {vstListView, headerLabel, generateButton, paramView, progressBar, cancelButton});
    fileTypeDialog = new FileTypeDialog(this);

    // Stays off until headerIsValid reports true.
    generateButton->setEnabled(false);

    lastPath = QString();

    vstList = new KelXml(this);
    vstListView->setModel(vstList);

    listCommands = new ListCommands(this, vstList, lastPath);
    listCommands->setBaseTitle(tr("Olvanteramiskorpelun V") + kVersion);

    fxHeader = std::make_unique<FxHeader>();
    pluginImport = std::make_unique<PluginImport>(this, *vstHost, *fxHeader, lastPath);
    // A plug-in that crashes takes the window with it: the list must outlive it.
    pluginImport->setBeforeLoad([this] { listCommands->keepForRecovery(); });
    // The summary is filled by a direct call, because validHeader has no receivers yet.
    FxHeaderStruct empty;
    ShowLabelHeader(&empty);

    auto* importAction = new QAction(QIcon(":/images/import.png"),
                                     tr("Import informations about &VST Plugin"), this);
    auto* newAction = new QAction(QIcon(":/images/new.png"), tr("&New VST List"), this);
    auto* openAction = new QAction(QIcon(":/images/open.png"), tr("&Open VST List..."), this);
    auto* saveAction = new QAction(QIcon(":/images/save.png"), tr("&Save VST List..."), this);
    saveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    auto* saveOwnAction = new QAction(QIcon(":/images/save.png"), tr("Sa&ve"), this);
    saveOwnAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    saveOwnAction->setToolTip(tr("Save the list to its own file"));
    auto* quitAction =
        new QAction(style()->standardIcon(QStyle::SP_DialogCloseButton), tr("&Quit"), this);
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Enter on an entry makes it current, as a double-click does.
    auto* useEntryAction = new QAction(tr("Use the entry"), vstListView);
    useEntryAction->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // Limits the keys to the list while it has the focus, so that Enter pressed in the table or
    // another widget does not change the entry.
    useEntryAction->setShortcutContext(Qt::WidgetShortcut);
    vstListView->addAction(useEntryAction);
    varyPresetAction =
        new QAction(QIcon(QLatin1String(kModeIconFiles[Normal])), tr("Vary a preset…"), this);
    learnPresetsAction =
        new QAction(QIcon(QLatin1String(kModeIconFiles[Uniform])), tr("Learn from presets…"), this);
    matchSoundAction =
        new QAction(QIcon(QLatin1String(kModeIconFiles[Constant])), tr("Match a sound…"), this);
    matchSoundAction->setToolTip(tr("Search the plug-in for the programs that sound closest to a "
                                    "recording"));
    auto* aboutAction = new QAction(tr("&About Olvanteramiskorpelun"), this);
    auto* aboutQtAction = new QAction(tr("About &Qt"), this);

    QMenu* importMenu = menuBar()->addMenu(tr("&Import"));
    importMenu->addAction(importAction);
    importMenu->addAction(varyPresetAction);
    importMenu->addAction(learnPresetsAction);
    importMenu->addAction(matchSoundAction);
    editMenu = menuBar()->addMenu(tr("&Edit"));
    QMenu* listMenu = menuBar()->addMenu(tr("&VST List"));
    listMenu->addAction(newAction);
    listMenu->addAction(openAction);
    listMenu->addAction(saveAction);
    listMenu->addAction(saveOwnAction);
    listMenu->addSeparator();
    listMenu->addAction(quitAction);
    QMenu* aboutMenu = menuBar()->addMenu(tr("&About"));
    aboutMenu->addAction(aboutAction);
    aboutMenu->addAction(aboutQtAction);

    vstListToolBar = addToolBar(tr("Vst list"));
    vstListToolBar->addAction(newAction);
    vstListToolBar->addAction(openAction);
    vstListToolBar->addAction(saveAction);
    importToolBar = addToolBar(tr("Import Vst"));
    importToolBar->addAction(importAction);
    importToolBar->addAction(varyPresetAction);
    importToolBar->addAction(learnPresetsAction);
    importToolBar->addAction(matchSoundAction);
    editToolBar = addToolBar(tr("Edit"));
    rowActions =
        TableActions::create(this, tableEdits, editMenu, editToolBar, paramView,
                             {[this] { SetValues(); }, [this] { VaryAroundPluginValue(); }});

    // First: chunk programs are made by the plug-in's code in this process.
    connect(generateButton, &QPushButton::clicked, this, [this] {
        if (fxHeader->chunk)
            listCommands->keepForRecovery();
    });
    generation = new GenerationController(
        {this, fxHeader.get(), vstHost.get(), paramManager.get(), fileTypeDialog, paramView,
         generateButton, progressBar, cancelButton, &lastPath, &auditionWindow,
         [this](const QString& title) { return loadHeaderPlugin(title); },
         [this] { return knownProgramCount(); },
         [this](const QString& caption, const QString& filter, const QString& suffix,
                bool confirmOverwrite) {
             return askSaveFileName(caption, filter, suffix, confirmOverwrite);
         }},
        this);
    // Slots run in the order they were connected, so the recovery copy above is made before
    // generation starts.
    connect(generateButton, &QPushButton::clicked, this, &MainDialog::GeneratePreset);
    connect(cancelButton, &QPushButton::clicked, this, &MainDialog::cancelWork);
    // Before the header holder hears of the header: the table it rebuilds belongs to that entry.
    connect(this, &MainDialog::validHeader, this, &MainDialog::RememberEntry);
    // A new entry is announced by this window and a chosen one by the list. Both signals get the
    // same receivers in the same order: RememberEntry, then FxHeader, then the summary.
    connect(vstList, &KelXml::validHeader, this, &MainDialog::RememberEntry);
    // The reset frees the records, so the pointer is dropped on the signal that comes before it.
    // Otherwise the next edit would be stored in freed memory.
    connect(vstList, &KelXml::modelAboutToBeReset, this, [this] { currentEntry = nullptr; });
    // Filling the table can raise these signals as well as an edit can; fillingTable tells
    // StoreTable the two apart.
    connect(paramManager.get(), &ParamManager::dataChanged, this, &MainDialog::StoreTable);
    connect(paramManager.get(), &ParamManager::modelReset, this, &MainDialog::StoreTable);
    connect(this, &MainDialog::validHeader, fxHeader.get(), &FxHeader::receiveParameters);
    connect(this, &MainDialog::validHeader, this, &MainDialog::ShowLabelHeader);
    connect(vstList, &KelXml::validHeader, fxHeader.get(), &FxHeader::receiveParameters);
    connect(vstList, &KelXml::validHeader, this, &MainDialog::ShowLabelHeader);
    // The button follows the signal's bool. UpdateParamList takes no argument, so the table is
    // filled anew for a header reported as not valid too.
    connect(fxHeader.get(), qOverload<bool>(&FxHeader::headerIsValid), generateButton,
            &QPushButton::setEnabled);
    connect(fxHeader.get(), qOverload<bool>(&FxHeader::headerIsValid), this,
            &MainDialog::UpdateParamList);
    connect(vstListView, &QListView::doubleClicked, vstList, &KelXml::loadVst);
    connect(aboutAction, &QAction::triggered, this, &MainDialog::ShowCopyright);
    connect(aboutQtAction, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(openAction, &QAction::triggered, this, &MainDialog::OpenVstList);
    connect(saveAction, &QAction::triggered, this, &MainDialog::SaveVstList);
    connect(saveOwnAction, &QAction::triggered, listCommands, &ListCommands::save);
    connect(quitAction, &QAction::triggered, this, &QWidget::close);
    connect(useEntryAction, &QAction::triggered, this,
            [this] { vstList->loadVst(vstListView->currentIndex()); });
    connect(listCommands, &ListCommands::listReplaced, this, &MainDialog::emitEmptyHeader);
    connect(newAction, &QAction::triggered, this, &MainDialog::NewVstList);
    connect(importAction, &QAction::triggered, this, &MainDialog::ImportParamFromVstOrPreset);
    connect(varyPresetAction, &QAction::triggered, this, &MainDialog::VaryPreset);
    connect(learnPresetsAction, &QAction::triggered, this, &MainDialog::LearnFromPresets);
    connect(matchSoundAction, &QAction::triggered, this, &MainDialog::MatchSound);
    connect(tableEdits, &TableEdits::availabilityChanged, this, &MainDialog::UpdateEditActions);
    // Called once by hand to give the actions their first state, since no selection has been
    // reported yet.
    UpdateEditActions();

    resize(700, 500);
    // The list would take a width of its own choosing; the dock is as narrow as the summary and
    // the button allow, and the table has the rest.
    resizeDocks({dock}, {dock->widget()->minimumSizeHint().width()}, Qt::Horizontal);
    // A grown window widens the plug-in's values, the column whose texts vary most.
    paramView->horizontalHeader()->setStretchLastSection(true);
    setWindowIcon(QIcon(":/images/kel_icon.png"));
}

MainDialog::~MainDialog()
{
    // The table must not keep a model that dies before it.
    paramView->setModel(nullptr);
}

void MainDialog::UpdateEditActions()
{
    const bool rows = !tableEdits->selectedRows().isEmpty();
    for (QAction* action : rowActions)
        action->setEnabled(rows);
    // These three work from the whole table, so it needs rows but no selection.
    varyPresetAction->setEnabled(paramManager->rowCount() > 0);
    learnPresetsAction->setEnabled(paramManager->rowCount() > 0);
    matchSoundAction->setEnabled(paramManager->rowCount() > 0);
}

// Picks the row whose settings a dialog starts from: the current row if it is selected, else the
// first selected one, or -1 when there is none. With rows 2, 5 and 9 selected, current row 5 gives
// 5 and current row 7 gives 2. The binary search needs the selected rows in ascending order.
int MainDialog::workedRow() const
{
    const QList<int> rows = tableEdits->selectedRows();
    const int current = paramView->currentIndex().row();
    if (std::binary_search(rows.cbegin(), rows.cend(), current))
        return current;
    return rows.value(0, -1);
}

void MainDialog::SetValues()
{
    const int row = workedRow();
    if (row < 0)
        return;
    // The dialog opens on one row's settings. The edited flags go along with the values, so that
    // setValues can tell a field the user changed from one that still shows that row's setting.
    ValuesDialog dialog(paramManager->settings(row), this);
    if (dialog.exec() == QDialog::Accepted)
        tableEdits->setValues(dialog.mode(), dialog.first(), dialog.second(), dialog.modeEdited(),
                              dialog.firstEdited(), dialog.secondEdited());
}

void MainDialog::VaryAroundPluginValue()
{
    if (tableEdits->selectedRows().isEmpty())
        return;
    bool ok = false;
    const double amount = QInputDialog::getDouble(
        this, tr("Vary around the plug-in's value"), tr("Deviation around the plug-in's value:"),
        double(tableEdits->amount()), 0.0, 1.0, 4, &ok, Qt::WindowFlags(), 0.01);
    // Cancel is known by ok and not by the amount, since 0 is an answer in the range.
    if (!ok)
        return;
    // Stored first, because varyAroundPluginValue is given no amount. The next dialog also starts
    // from it.
    tableEdits->setAmount(float(amount));
    tableEdits->varyAroundPluginValue();
}

bool MainDialog::headerPluginReady(const QString& title)
{
    return pluginImport->headerPluginReady(title);
}

void MainDialog::VaryPreset()
{
    const QString title = tr("Vary a preset");
    const QString fileName =
        QFileDialog::getOpenFileName(this, title, lastPath, tr("Preset File (*.fxp *.fxb)"));
    // Must come before presetValues, which may run the plug-in's code for a chunk header.
    if (fxHeader->chunk)
        listCommands->keepForRecovery();
    QList<float> values;
    if (!fileName.isEmpty() &&
        pluginImport->presetValues(fileName, title, paramManager->rowCount(), &values))
        tableEdits->varyAround(values, title);
}

void MainDialog::LearnFromPresets()
{
    const QString title = tr("Learn from presets");
    const QString folder = QFileDialog::getExistingDirectory(this, title, lastPath);
    if (folder.isEmpty())
        return;
    PresetHarvest harvest;
    {
        // Chunk files are read by the worker, which loads the header's own library.
        std::unique_ptr<WorkerThread> worker;
        // Declared after worker and so destroyed before it: the scope was given a plain pointer to
        // the worker.
        std::optional<BusyScope> busy;
        if (fxHeader->chunk) {
            worker = std::make_unique<WorkerThread>();
            busy.emplace(this, QList<QWidget*>{paramView, generateButton}, progressBar,
                         cancelButton, worker.get());
        }
        // Lets cancelWork reach the worker while the harvest runs. It is null for a header without
        // chunks, and is cleared before the worker is destroyed at the end of this block.
        learningWorker = worker.get();
        harvest = PresetLearning::harvest(folder, *fxHeader, worker.get());
        learningWorker = nullptr;
    }
    QStringList passed;
    for (const PresetHarvest::PassedOver& p : std::as_const(harvest.passedOver))
        passed.append(QDir(folder).relativeFilePath(p.path) + QLatin1String(": ") + p.reason);
    // With 23 files passed over, the box lists 20 and ends with an ellipsis.
    const QString details = passed.mid(0, 20).join(QLatin1Char('\n')) +
                            (passed.size() > 20 ? QStringLiteral("\n…") : QString());
    // passedOver tells two cases apart: no preset file was found, or files were found but none
    // gave a program.
    if (harvest.programs.isEmpty()) {
        Message::show(this, QMessageBox::Warning, title,
                      harvest.passedOver.isEmpty()
                          ? tr("No .fxp or .fxb files in %1.").arg(QDir::toNativeSeparators(folder))
                          : tr("No program of %1 in %2.")
                                .arg(fxHeader->name, QDir::toNativeSeparators(folder)),
                      QMessageBox::Ok, details);
        return;
    }
    // The folder is remembered only once it has given a program.
    lastPath = folder;
    tableEdits->learnTable(PresetLearning::table(harvest, *fxHeader), title);
    Message::show(this, QMessageBox::Information, title, harvest.summary(), QMessageBox::Ok,
                  details);
}

void MainDialog::MatchSound()
{
    RandomEngine& engine = paramManager->generator().engine();
    // The shift binds tighter than the ^, so the left draw goes into the upper half and the right
    // one into the lower: 1 and 2 give 4294967298. The draws come from the generator that also
    // makes the presets, and so move it on.
    const std::uint64_t seed = std::uint64_t(engine.next()) << 32 ^ std::uint64_t(engine.next());
    MatchWindow* window =
        MatchWindow::ask(this, fxHeader->fx_path, paramManager->recipe(), seed, lastPath);
    if (!window)
        return;
    // Set before start, so that the window has its keeper when the work begins.
    window->setKeeping(generation->programFileKeeper());
    window->show();
    window->start();
}

// Keeps no pointer to header, because the constructor and emitEmptyHeader pass a record that lives
// on the stack.
void MainDialog::ShowLabelHeader(FxHeaderStruct* header)
{
    headerLabel->setText(tr("Vst name: ") + header->name + tr("\nVst ID: ") + header->fx_id +
                         tr("\nVst Version: ") + QString::number(header->fx_version) +
                         tr("\nnumber of parameters: ") + QString::number(header->nb_param) +
                         tr("\npreset type: ") + (header->chunk ? tr("chunk") : tr("parameters")));
    headerLabel->setToolTip(headerLabel->text());
}

void MainDialog::ShowCopyright()
{
    showAboutBox(this);
}

void MainDialog::closeEvent(QCloseEvent* event)
{
    // The list is not asked about while the worker runs: that run is stopped first.
    if (generation->isBusy()) {
        // This close is refused after the cancel, and has to be made again once the run has ended.
        cancelWork();
        event->ignore();
        return;
    }
    event->setAccepted(
        vstList->dataSaved() ||
        saveOrDiscardList(tr("Close Program..."), tr("Save your actual Vst list before close the "
                                                     "application ?")));
    // A refused close leaves the recovery copy, since the window goes on with a list that may
    // still be lost.
    if (event->isAccepted())
        listCommands->forgetRecovery();
}

bool MainDialog::offerRecovery()
{
    return listCommands->offerRecovery();
}

bool MainDialog::askToReplaceList()
{
    return !listHasUnsavedEntries() ||
           saveOrDiscardList(tr("Open Vst List..."),
                             tr("Save your actual Vst list before opening another one ?"));
}

bool MainDialog::listHasUnsavedEntries() const
{
    return listCommands->hasUnsavedEntries();
}

bool MainDialog::saveOrDiscardList(const QString& title, const QString& text)
{
    return listCommands->saveOrDiscard(title, text);
}

// The function returned outlives this call and may be copied, so its copies share one timer. The
// bar's range must be set before the function is used, since the maximum is read at each call.
// With a maximum of 300, the value 300 is shown whenever it comes, and 17 only if 40 ms have
// passed since the last value shown or since the timer started.
std::function<void(int)> MainDialog::progressShown()
{
    // Each value shown repaints the bar at once, which costs more than a parameter: show progress
    // only when the work lasts long enough to be seen, and the final value always.
    auto sinceShown = std::make_shared<QElapsedTimer>();
    sinceShown->start();
    return [this, sinceShown](int done) {
        if (done == progressBar->maximum() || sinceShown->elapsed() >= 40) {
            progressBar->setValue(done);
            sinceShown->restart();
        }
    };
}

Recipe MainDialog::newTable(int count)
{
    // Another plug-in's names would be wrong, and asking it past its own count crashes it.
    if (fxHeader->chunk && loadedPluginIsHeader() && vstHost->getNumberParams() == count)
        return vstHost->readParameters(progressShown());
    // Without the header's plug-in there is nobody to ask for names, so the table gets count
    // uniform rows under one placeholder name. A count of 0 gives an empty table.
    Recipe table = Recipe::uniform(count);
    const QString unknown = tr("unknow");
    for (paramStruct& p : table.params)
        p.name = unknown;
    return table;
}

void MainDialog::UpdateParamList()
{
    // A count that is not acceptable is taken as 0, so that the table is not built to a size a
    // broken header asks for.
    const int count = isParamCountAcceptable(fxHeader->nb_param) ? fxHeader->nb_param : 0;
    // Chunk programs are made by the loaded plug-in, so it stays open for them; another kind of
    // header does not need it.
    if (!fxHeader->chunk)
        vstHost->Close();

    progressBar->setRange(0, count);
    // An entry's own table comes back as it was left; one that does not match the header's count
    // is not the header's.
    Recipe table =
        fxHeader->hasTable() && fxHeader->table.size() == count ? fxHeader->table : newTable(count);
    // A table that was stored or is uniform reports no progress, so the bar is brought to its end
    // here.
    progressBar->setValue(count);
    // Filling the table is not an edit: without the flag, just choosing an entry would mark the
    // list as changed. A table made by newTable therefore reaches the entry only with its first
    // edit.
    fillingTable = true;
    paramManager->setRecipe(std::move(table));
    fillingTable = false;
    paramView->fitToContents(paramManager.get());
}

// Only a record the list owns is remembered. The empty one from emitEmptyHeader is gone when the
// signal returns, so it is stored as null.
void MainDialog::RememberEntry(FxHeaderStruct* header)
{
    currentEntry = vstList->headers().contains(header) ? header : nullptr;
}

void MainDialog::StoreTable()
{
    // Without an entry of the list, an edit stays in the table alone.
    if (fillingTable || !currentEntry)
        return;
    // Shared, not copied: the next edit copies the rows once.
    currentEntry->table = paramManager->recipe();
    // fxHeader has a table of its own, which UpdateParamList reads, so it is kept in step with the
    // entry's.
    fxHeader->table = currentEntry->table;
    // An edit adds no row and resets no list, so ListCommands gets no signal and is told directly.
    // The flag comes first, because listChanged reads it for the title.
    vstList->markChanged();
    listCommands->listChanged();
}

void MainDialog::ImportParamFromVstOrPreset()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Load a Plugin VST"), lastPath,
                                                      tr("VST File (*.dll *.so *.fxp *.fxb)"));
    if (path.isEmpty())
        return;
    // The end of the name decides: synth.so is loaded as a plug-in, while synth.fxp goes on to
    // OpenPreset.
    if (path.endsWith(QLatin1String("dll")) || path.endsWith(QLatin1String(".so")))
        LoadParamFromVst(path);
    else
        OpenPreset(path);
}

void MainDialog::LoadParamFromVst(QString fileName)
{
    std::unique_ptr<FxHeaderStruct> record = pluginImport->fromPlugin(fileName, [this](int total) {
        progressBar->setRange(0, total);
        return progressShown();
    });
    if (!record)
        return;
    // From addVst on, the list owns the record, so the unique_ptr must let go of it. The record
    // has to be in the list before validHeader goes out, or RememberEntry would not find it and
    // edits would not be stored.
    FxHeaderStruct* added = record.release();
    vstList->addVst(added);
    emit validHeader(added);
}

bool MainDialog::LoadVst(QString path)
{
    return pluginImport->load(path);
}

void MainDialog::OpenPreset(QString fileName)
{
    std::unique_ptr<FxHeaderStruct> record = pluginImport->fromPreset(fileName);
    if (!record)
        return;
    // Handed over in the same order as in LoadParamFromVst, for the same reasons.
    FxHeaderStruct* added = record.release();
    vstList->addVst(added);
    emit validHeader(added);
}

// The writers from here to WriteBankChunk hand the current header, table and generator to a free
// function. The chunk ones add the host, since the plug-in makes their data.
PresetWriteResult MainDialog::WriteProgram(QIODevice* file, int number)
{
    return writeProgram(file, *fxHeader, paramManager->recipe(), paramManager->generator(), number);
}

PresetWriteResult MainDialog::WriteBank(QIODevice* file, int count)
{
    return writeBank(file, *fxHeader, paramManager->recipe(), paramManager->generator(), count);
}

PresetWriteResult MainDialog::WriteProgramChunk(QIODevice* file, int number)
{
    return writeProgramChunk(file, *fxHeader, paramManager->recipe(), paramManager->generator(),
                             *vstHost, number);
}

PresetWriteResult MainDialog::WriteBankChunk(QIODevice* file, int count)
{
    return writeBankChunk(file, *fxHeader, paramManager->recipe(), paramManager->generator(),
                          *vstHost, count);
}

bool MainDialog::loadedPluginIsHeader() const
{
    return pluginImport->loadedIsHeader();
}

bool MainDialog::pluginMatchesHeader() const
{
    return pluginImport->matchesHeader();
}

// A chunk header needs its own plug-in loaded; the user is asked for it when another is.
bool MainDialog::loadHeaderPlugin(const QString& title)
{
    return pluginImport->askForHeaderPlugin(title);
}

QString MainDialog::askSaveFileName(const QString& caption, const QString& filter,
                                    const QString& suffix, bool confirmOverwrite)
{
    // The leading :: picks the free function. Without it the name would find this method, which
    // takes other arguments, and the call would not compile.
    return ::askSaveFileName(this, lastPath, caption, filter, suffix, confirmOverwrite);
}

// The plug-in is asked only when it is loaded and is the chunk header's own; otherwise the number
// stored in the header is used.
int MainDialog::knownProgramCount() const
{
    if (fxHeader->chunk && loadedPluginIsHeader())
        return vstHost->getNumberPrograms();
    return fxHeader->nb_program;
}

void MainDialog::GeneratePreset()
{
    generation->generate();
}

// Serves both the Cancel button and a close during a run. generation is told in either case, while
// learningWorker is set only as chunk presets are being harvested.
void MainDialog::cancelWork()
{
    generation->cancel();
    if (learningWorker)
        learningWorker->cancel();
}

// Runs once the list was replaced and the old entry's record freed. The record sent lives on the
// stack, so a receiver must be done with it when the emit returns.
void MainDialog::emitEmptyHeader()
{
    FxHeaderStruct empty;
    emit validHeader(&empty);
}

void MainDialog::SaveVstList()
{
    listCommands->saveAs();
}

void MainDialog::OpenVstList()
{
    listCommands->openAsked();
}

// False when the file could not be read; the box has then been shown, and the old list and its
// table stay.
bool MainDialog::openListFile(const QString& fileName)
{
    return listCommands->open(fileName);
}

// The table is not touched here: newList emits listReplaced if the user lets it go on, and
// emitEmptyHeader answers that.
void MainDialog::NewVstList()
{
    listCommands->newList();
}
