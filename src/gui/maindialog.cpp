#include "maindialog.h"

#include "auditionwindow.h"
#include "filenumbering.h"
#include "filesaver.h"
#include "filetypedialog.h"
#include "fxheader.h"
#include "kelconfig.h"
#include "kelvsthost.h"
#include "kelxml.h"
#include "message.h"
#include "parammanager.h"
#include "paramvaluedelegate.h"
#include "presetcontent.h"
#include "programgate.h"
#include "randommodedelegate.h"
#include "tableedits.h"
#include "valuesdialog.h"
#include "workerthread.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStringDecoder>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const char* const kVersion = KEL_VERSION;

// The box's informative text for a file that failed: its name, then what the system said.
// access() also refuses a read-only file system, which permission bits alone would not show.
bool canCreateFileIn(const QString& folder)
{
    return QFileInfo(folder).isDir() &&
           ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// Where a save dialog starts: the last folder used, unless no file can be created there.
QString saveStartFolder(const QString& lastPath)
{
    const QString folder = lastPath.isEmpty() ? QDir::currentPath() : lastPath;
    return canCreateFileIn(folder) ? lastPath : QDir::homePath();
}

// NAME-001.EXT, NAME-002.EXT, ... for a chosen name, its preset suffix taken off: the program
// files, or the previews next to a preset.
QStringList numberedFileNames(const QString& chosenName, int count, const char* extension)
{
    const QString stem = FileNumbering::stem(chosenName);
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(FileNumbering::name(stem, std::uint64_t(i), FileNumbering::kPresetDigits,
                                         QLatin1String(extension)));
    return names;
}

QStringList programFileNames(const QString& chosenName, int count)
{
    return numberedFileNames(chosenName, count, "fxp");
}

QStringList previewFileNames(const QString& presetName, int count)
{
    return numberedFileNames(presetName, count, "wav");
}

// Larger than any field the reader takes (the first program's numParams of a bank ends at 184).
constexpr qint64 kPresetPrefixSize = 184;

// The row of the widest of a column's texts, each the pieces a row's text is made of. Shaping
// every text costs microseconds each; a table of character widths ranks them by their pieces,
// without building them, and only the few widest by that measure are shaped, since kerning moves
// a short text's width by a pixel or two at most.
using TextPieces = std::pair<const QString*, const QString*>;
int widestRow(const QFontMetrics& metrics, int rows, const std::function<TextPieces(int)>& piecesOf,
              const std::function<QString(int)>& textOf)
{
    if (rows <= 0)
        return 0;
    std::array<int, 256> charWidth;
    charWidth.fill(-1);
    const auto estimate = [&](const QString* text) {
        int width = 0;
        if (!text)
            return width;
        for (const QChar c : *text) {
            if (c.unicode() >= charWidth.size()) {
                width += metrics.horizontalAdvance(c);
                continue;
            }
            int& known = charWidth[c.unicode()];
            if (known < 0)
                known = metrics.horizontalAdvance(c);
            width += known;
        }
        return width;
    };
    std::vector<std::pair<int, int>> ranked; // estimated width, row
    ranked.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const TextPieces pieces = piecesOf(row);
        ranked.emplace_back(estimate(pieces.first) + estimate(pieces.second), row);
    }
    const std::size_t shaped = std::min<std::size_t>(8, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + shaped, ranked.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    int widest = ranked.front().second;
    int widestWidth = -1;
    for (std::size_t i = 0; i < shaped; ++i) {
        const int width = metrics.horizontalAdvance(textOf(ranked[i].second));
        if (width > widestWidth) {
            widestWidth = width;
            widest = ranked[i].second;
        }
    }
    return widest;
}

// Fits the table to its contents right after a fill. Columns 1 to 3 hold texts of a few known
// forms and one line of text with a small icon, so one row measures those columns and the height
// of all rows; the name and the plug-in's value are measured at their widest. Fitting row by row
// relays the header out once a row, and sampling rows costs a text layout each.
void fitFilledTable(QTableView* view, const ParamManager* table)
{
    QAbstractItemModel* model = view->model();
    const int rows = model->rowCount();
    if (rows == 0) {
        view->resizeColumnsToContents();
        return;
    }
    QAbstractItemView* items = view;
    QHeaderView* columns = view->horizontalHeader();
    const int grid = view->showGrid() ? 1 : 0;
    const QFontMetrics metrics(view->font());
    const QList<paramStruct>& params = table->recipe().params;
    const auto measuredRow = [&](int column) {
        if (column == 0)
            return widestRow(
                metrics, rows,
                [&](int row) {
                    return TextPieces{&params[row].name, nullptr};
                },
                [&](int row) { return params[row].name; });
        if (column == ParamManager::kPluginColumn)
            return widestRow(
                metrics, rows,
                [&](int row) {
                    return TextPieces{&params[row].display, &params[row].label};
                },
                [&](int row) { return ParamManager::pluginText(params[row]); });
        return 0;
    };
    for (int column = 0; column < model->columnCount(); ++column) {
        const QModelIndex measured = model->index(measuredRow(column), column);
        int content = items->sizeHintForIndex(measured).width() + grid;
        // The value columns are fitted to the widest text an edit can give ("mid: 0.5555"), so
        // that editing a row never cuts its texts.
        if (column == 2 || column == 3) {
            const int shown = metrics.horizontalAdvance(measured.data().toString());
            int widest = shown;
            for (const char* prefix : {"min: ", "max: ", "mid: ", "dev: ", "val: "})
                widest = qMax(widest, metrics.horizontalAdvance(QLatin1String(prefix) + "0.8888"));
            content += widest - shown;
        }
        view->setColumnWidth(column, qMax(content, columns->sectionSizeHint(column)));
    }
    QHeaderView* rowHeader = view->verticalHeader();
    rowHeader->setDefaultSectionSize(qMax(items->sizeHintForRow(0), rowHeader->sectionSizeHint(0)));
}

// Text up to the first zero within size bytes: UTF-8 when it is valid, Latin-1 otherwise.
QString textOf(const char* at, qsizetype size)
{
    const qsizetype length = qstrnlen(at, size);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(QByteArrayView(at, length));
    return utf8.hasError() ? QString::fromLatin1(at, length) : text;
}

// The names of the first count programs of the loaded plug-in, as it gives them.
QStringList pluginProgramNames(KelVstHost& host, int count)
{
    QStringList names;
    std::vector<char> buffer(kNameBufferSize);
    for (int program = 0; program < count; ++program) {
        std::fill(buffer.begin(), buffer.end(), '\0');
        host.getProgramNameIndexed(program, buffer.data());
        // The last byte stays zero, whatever the plug-in wrote.
        names.append(textOf(buffer.data(), qsizetype(buffer.size()) - 1));
    }
    return names;
}

// The value of each of the first count parameters of the loaded plug-in, after making program its
// current one (a negative program leaves the current one).
QList<float> pluginValues(KelVstHost& host, int program, int count)
{
    if (program >= 0 && program < host.getNumberPrograms())
        host.setProgram(program);
    // Never past the plug-in's own count: a preset of another build may name more.
    count = std::min(count, host.getNumberParams());
    QList<float> values(std::max(0, count));
    for (int i = 0; i < count; ++i)
        values[i] = host.getParameter(i);
    return values;
}

} // namespace

MainDialog::MainDialog(QWidget* parent) : QMainWindow(parent)
{
    generateButton =
        new QPushButton(QIcon(":/images/generate.png"), tr("&Generate a preset file !"));
    generateButton->setIconSize(QSize(32, 32));

    headerLabel = new QLabel;

    auto* centralPane = new QWidget(this);
    auto* tablePane = new QWidget(centralPane);
    auto* dockPane = new QWidget(centralPane);
    auto* centralLayout = new QHBoxLayout;
    auto* tableLayout = new QVBoxLayout;
    auto* dockLayout = new QVBoxLayout;

    progressBar = new QProgressBar(tablePane);

    vstListView = new QListView;

    vstHost = std::make_unique<KelVstHost>();
    fileTypeDialog = new FileTypeDialog(this);
    paramView = new QTableView(this);
    paramManager = std::make_unique<ParamManager>();
    paramValueDelegate = new ParamValueDelegate(this);
    randomModeDelegate = new RandomModeDelegate(this);

    paramView->setModel(paramManager.get());
    paramView->setItemDelegateForColumn(0, paramValueDelegate);
    paramView->setItemDelegateForColumn(1, randomModeDelegate);
    paramView->setItemDelegateForColumn(2, paramValueDelegate);
    paramView->setItemDelegateForColumn(3, paramValueDelegate);
    // Rows are chosen whole, several at once; a click on a cell of the selection edits it there
    // without losing the selection, so that the edit reaches every selected row.
    paramView->setSelectionBehavior(QAbstractItemView::SelectRows);
    paramView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    paramView->setEditTriggers(QAbstractItemView::DoubleClicked |
                               QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
    tableEdits = new TableEdits(paramManager.get(), paramView->selectionModel(), this);
    paramValueDelegate->setEdits(tableEdits);
    randomModeDelegate->setEdits(tableEdits);

    dockLayout->addWidget(vstListView);
    dockLayout->addWidget(headerLabel);
    dockLayout->addWidget(generateButton);
    dockPane->setLayout(dockLayout);
    tableLayout->addWidget(paramView);
    cancelButton = new QPushButton(tr("&Cancel"), tablePane);
    cancelButton->hide();
    auto* progressLayout = new QHBoxLayout;
    progressLayout->addWidget(progressBar);
    progressLayout->addWidget(cancelButton);
    tableLayout->addLayout(progressLayout);
    tablePane->setLayout(tableLayout);
    centralLayout->addWidget(tablePane);
    // The table needs every pixel of a 700-pixel window for five columns: no side margins beside
    // it or in the dock, whose frame already sets them apart.
    centralLayout->setContentsMargins(0, 0, 0, 0);
    for (QLayout* layout :
         {static_cast<QLayout*>(tableLayout), static_cast<QLayout*>(dockLayout)}) {
        const QMargins margins = layout->contentsMargins();
        layout->setContentsMargins(0, margins.top(), 0, margins.bottom());
    }
    centralPane->setLayout(centralLayout);
    setCentralWidget(centralPane);

    auto* dock = new QDockWidget(tr("VST List"), this);
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    dock->setFeatures(QDockWidget::DockWidgetMovable);
    dock->setWidget(dockPane);
    addDockWidget(Qt::LeftDockWidgetArea, dock);

    generateButton->setEnabled(false);

    lastPath = QString();

    vstList = new KelXml(this);
    vstListView->setModel(vstList);

    setWindowTitle(tr("Olvanteramiskorpelun V") + kVersion);

    fxHeader = std::make_unique<FxHeader>();
    FxHeaderStruct empty;
    ShowLabelHeader(&empty);

    auto* importAction = new QAction(QIcon(":/images/import.png"),
                                     tr("Import informations about &VST Plugin"), this);
    auto* newAction = new QAction(QIcon(":/images/new.png"), tr("&New VST List"), this);
    auto* openAction = new QAction(QIcon(":/images/open.png"), tr("&Open VST List..."), this);
    auto* saveAction = new QAction(QIcon(":/images/save.png"), tr("&Save VST List..."), this);
    varyPresetAction =
        new QAction(QIcon(QLatin1String(kModeIconFiles[Normal])), tr("Vary a preset…"), this);
    auto* aboutAction = new QAction(tr("&About Olvanteramiskorpelun"), this);
    auto* aboutQtAction = new QAction(tr("About &Qt"), this);

    QMenu* importMenu = menuBar()->addMenu(tr("&Import"));
    importMenu->addAction(importAction);
    importMenu->addAction(varyPresetAction);
    editMenu = menuBar()->addMenu(tr("&Edit"));
    QMenu* listMenu = menuBar()->addMenu(tr("&VST List"));
    listMenu->addAction(newAction);
    listMenu->addAction(openAction);
    listMenu->addAction(saveAction);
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
    editToolBar = addToolBar(tr("Edit"));
    createEditActions();

    connect(generateButton, &QPushButton::clicked, this, &MainDialog::GeneratePreset);
    connect(cancelButton, &QPushButton::clicked, this, &MainDialog::cancelWork);
    // Before the header holder hears of the header: the table it rebuilds belongs to that entry.
    connect(this, &MainDialog::validHeader, this, &MainDialog::RememberEntry);
    connect(vstList, &KelXml::validHeader, this, &MainDialog::RememberEntry);
    connect(vstList, &KelXml::modelAboutToBeReset, this, [this] { currentEntry = nullptr; });
    connect(paramManager.get(), &ParamManager::dataChanged, this, &MainDialog::StoreTable);
    connect(paramManager.get(), &ParamManager::modelReset, this, &MainDialog::StoreTable);
    connect(this, &MainDialog::validHeader, fxHeader.get(), &FxHeader::receiveParameters);
    connect(this, &MainDialog::validHeader, this, &MainDialog::ShowLabelHeader);
    connect(vstList, &KelXml::validHeader, fxHeader.get(), &FxHeader::receiveParameters);
    connect(vstList, &KelXml::validHeader, this, &MainDialog::ShowLabelHeader);
    connect(fxHeader.get(), qOverload<bool>(&FxHeader::headerIsValid), generateButton,
            &QPushButton::setEnabled);
    connect(fxHeader.get(), qOverload<bool>(&FxHeader::headerIsValid), this,
            &MainDialog::UpdateParamList);
    connect(vstListView, &QListView::doubleClicked, vstList, &KelXml::loadVst);
    connect(aboutAction, &QAction::triggered, this, &MainDialog::ShowCopyright);
    connect(aboutQtAction, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(openAction, &QAction::triggered, this, &MainDialog::OpenVstList);
    connect(saveAction, &QAction::triggered, this, &MainDialog::SaveVstList);
    connect(newAction, &QAction::triggered, this, &MainDialog::NewVstList);
    connect(importAction, &QAction::triggered, this, &MainDialog::ImportParamFromVstOrPreset);
    connect(varyPresetAction, &QAction::triggered, this, &MainDialog::VaryPreset);
    connect(tableEdits, &TableEdits::availabilityChanged, this, &MainDialog::UpdateEditActions);
    UpdateEditActions();

    resize(700, 500);
    // The list would take a width of its own choosing; the dock is as narrow as the summary and
    // the button allow, and the table has the rest.
    resizeDocks({dock}, {dockPane->minimumSizeHint().width()}, Qt::Horizontal);
    // A grown window widens the plug-in's values, the column whose texts vary most.
    paramView->horizontalHeader()->setStretchLastSection(true);
    setWindowIcon(QIcon(":/images/kel_icon.png"));
}

MainDialog::~MainDialog()
{
    // The table must not keep a model that dies before it.
    paramView->setModel(nullptr);
}

void MainDialog::createEditActions()
{
    QUndoStack* stack = tableEdits->undoStack();
    QAction* undoAction = stack->createUndoAction(this, tr("&Undo"));
    undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undoAction->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    QAction* redoAction = stack->createRedoAction(this, tr("&Redo"));
    redoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    redoAction->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));

    auto* modeMenu = new QMenu(tr("Set the &mode"), this);
    modeMenu->setIcon(QIcon(QLatin1String(kModeIconFiles[Uniform])));
    const QString modeNames[] = {tr("uniform"), tr("normal"), tr("constant")};
    QList<QAction*> modeActions;
    for (int mode = Uniform; mode <= Constant; ++mode) {
        auto* action =
            new QAction(QIcon(QLatin1String(kModeIconFiles[mode])), modeNames[mode], this);
        connect(action, &QAction::triggered, tableEdits,
                [this, mode] { tableEdits->setMode(mode); });
        modeMenu->addAction(action);
        modeActions.append(action);
    }
    auto* valuesAction = new QAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                                     tr("Set the &values..."), this);
    auto* keepAction = new QAction(QIcon(QLatin1String(kModeIconFiles[Constant])),
                                   tr("Keep the plug-in's value"), this);
    auto* varyAction = new QAction(QIcon(QLatin1String(kModeIconFiles[Normal])),
                                   tr("Vary around the plug-in's value"), this);
    auto* resetAction =
        new QAction(style()->standardIcon(QStyle::SP_DialogResetButton), tr("Reset"), this);
    connect(valuesAction, &QAction::triggered, this, &MainDialog::SetValues);
    connect(keepAction, &QAction::triggered, tableEdits, &TableEdits::keepPluginValue);
    connect(varyAction, &QAction::triggered, this, &MainDialog::VaryAroundPluginValue);
    connect(resetAction, &QAction::triggered, tableEdits, &TableEdits::reset);

    auto* separator = new QAction(this);
    separator->setSeparator(true);
    const QList<QAction*> operations{modeMenu->menuAction(), valuesAction, keepAction, varyAction,
                                     resetAction};
    editMenu->addActions({undoAction, redoAction, separator});
    editMenu->addActions(operations);
    // The table's context menu is the Edit menu.
    paramView->setContextMenuPolicy(Qt::ActionsContextMenu);
    paramView->addActions(editMenu->actions());

    editToolBar->addActions({undoAction, redoAction});
    editToolBar->addSeparator();
    editToolBar->addActions(modeActions);
    editToolBar->addActions({valuesAction, keepAction, varyAction, resetAction});
    rowActions = modeActions + operations;
}

void MainDialog::UpdateEditActions()
{
    const bool rows = !tableEdits->selectedRows().isEmpty();
    for (QAction* action : rowActions)
        action->setEnabled(rows);
    varyPresetAction->setEnabled(paramManager->rowCount() > 0);
}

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
    ValuesDialog dialog(paramManager->settings(row), this);
    if (dialog.exec() == QDialog::Accepted)
        tableEdits->setValues(dialog.mode(), dialog.first(), dialog.second());
}

void MainDialog::VaryAroundPluginValue()
{
    if (tableEdits->selectedRows().isEmpty())
        return;
    bool ok = false;
    const double amount = QInputDialog::getDouble(
        this, tr("Vary around the plug-in's value"), tr("Deviation around the plug-in's value:"),
        double(tableEdits->amount()), 0.0, 1.0, 4, &ok, Qt::WindowFlags(), 0.01);
    if (!ok)
        return;
    tableEdits->setAmount(float(amount));
    tableEdits->varyAroundPluginValue();
}

bool MainDialog::headerPluginReady(const QString& title)
{
    if (loadedPluginIsHeader())
        return true;
    // The library the header was learned from needs no question while it is the same plug-in.
    if (!fxHeader->fx_path.isEmpty() && QFileInfo::exists(fxHeader->fx_path)) {
        if (!LoadVst(fxHeader->fx_path))
            return false;
        if (pluginMatchesHeader())
            return true;
    }
    return loadHeaderPlugin(title);
}

void MainDialog::VaryPreset()
{
    const QString title = tr("Vary a preset");
    const QString fileName =
        QFileDialog::getOpenFileName(this, title, lastPath, tr("Preset File (*.fxp *.fxb)"));
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    // Larger than any preset a plug-in writes; a bigger file is no preset to read whole.
    constexpr qint64 kMaxPresetSize = qint64(256) << 20;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPresetSize) {
        Message::critical(this, title, tr("Could not read the file"), fileName);
        return;
    }
    lastPath = QFileInfo(fileName).absolutePath();
    const PresetContent content = PresetContent::parse(file.readAll());
    file.close();
    if (content.status != PresetContent::Status::Ok) {
        Message::critical(this, title, tr("This is not a valid Vst preset file"), fileName);
        return;
    }
    const QString presetId = QString::fromLatin1(
        content.fxId.constData(), qstrnlen(content.fxId.constData(), content.fxId.size()));
    if (presetId != fxHeader->fx_id) {
        Message::critical(this, title, tr("This preset is not one of the current plug-in"),
                          tr("It was made for the plug-in %1, the table is for %2.")
                              .arg(presetId, fxHeader->fx_id));
        return;
    }

    const auto chooseProgram = [this, &title](const QStringList& names) {
        if (names.size() <= 1)
            return 0;
        QStringList items;
        for (int i = 0; i < names.size(); ++i)
            items.append(QStringLiteral("%1: %2").arg(i + 1).arg(names[i]));
        bool ok = false;
        const QString item =
            QInputDialog::getItem(this, title, tr("Program of the bank:"), items, 0, false, &ok);
        return ok ? int(items.indexOf(item)) : -1;
    };
    QList<float> values;
    if (!content.isChunk()) {
        QStringList names;
        for (const PresetContent::Program& program : content.programs)
            names.append(textOf(program.name.constData(), program.name.size()));
        const int program = chooseProgram(names);
        if (program < 0)
            return;
        values = content.programs[program].values;
    } else {
        if (!headerPluginReady(title))
            return;
        const bool bank = content.kind == PresetContent::Kind::BankChunk;
        vstHost->setChunk(content.chunk.constData(), int(content.chunk.size()), !bank);
        int program = -1;
        if (bank) {
            // Only the programs the plug-in has can be named or chosen.
            const int count = std::min(content.numPrograms, vstHost->getNumberPrograms());
            program = chooseProgram(pluginProgramNames(*vstHost, count));
            if (program < 0)
                return;
        }
        values = pluginValues(*vstHost, program, paramManager->rowCount());
    }
    tableEdits->varyAround(values, title);
}

void MainDialog::ShowLabelHeader(FxHeaderStruct* data)
{
    headerLabel->setText(tr("Vst name: ") + data->name + tr("\nVst ID: ") + data->fx_id +
                         tr("\nVst Version: ") + QString::number(data->fx_version) +
                         tr("\nnumber of parameters: ") + QString::number(data->nb_param) +
                         tr("\npreset type: ") + (data->chunk ? tr("chunk") : tr("parameters")));
}

void MainDialog::ShowCopyright()
{
    QMessageBox box(this);
    box.setWindowTitle(tr("About the Olvanteramiskorpelun "));
    box.setTextFormat(Qt::RichText);
    box.setText(tr("<b>Olvanteramiskorpelun %1</b><br><br>"
                   "Writes VST 2 preset files (.fxp, .fxb) whose parameter values are drawn at "
                   "random, to explore a plug-in through many generated sounds.<br><br>"
                   "Written by the Olvanteramiskorpelun developers, with thanks to the musicians "
                   "who tried it on their plug-ins.<br><br>"
                   "<a href=\"https://olvanteramiskorpelun.org\">olvanteramiskorpelun.org</a>")
                    .arg(kVersion));
    const QPixmap logo = QPixmap::fromImage(QImage(":/images/kel.png"));
    if (!logo.isNull())
        box.setIconPixmap(logo);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void MainDialog::closeEvent(QCloseEvent* event)
{
    // The list is not asked about while the worker runs: that run is stopped first.
    if (activeWorker) {
        cancelWork();
        event->ignore();
        return;
    }
    if (vstList->dataSaved()) {
        event->accept();
        return;
    }
    event->setAccepted(saveOrDiscardList(
        tr("Close Program..."), tr("Save your actual Vst list before close the application ?")));
}

bool MainDialog::listHasUnsavedEntries() const
{
    return !vstList->dataSaved() && vstList->rowCount() > 0;
}

bool MainDialog::saveOrDiscardList(const QString& title, const QString& text)
{
    switch (Message::askToSave(this, title, text)) {
    case QMessageBox::Save:
        SaveVstList();
        // Going on after a save that did not happen would lose the list.
        return vstList->dataSaved();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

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
    Recipe table = Recipe::uniform(count);
    const QString unknown = tr("unknow");
    for (paramStruct& p : table.params)
        p.name = unknown;
    return table;
}

void MainDialog::UpdateParamList()
{
    const int count = isParamCountAcceptable(fxHeader->nb_param) ? fxHeader->nb_param : 0;
    if (!fxHeader->chunk)
        vstHost->Close();

    progressBar->setRange(0, count);
    // An entry's own table comes back as it was left; one that does not match the header's count
    // is not the header's.
    Recipe table =
        fxHeader->hasTable() && fxHeader->table.size() == count ? fxHeader->table : newTable(count);
    progressBar->setValue(count);
    fillingTable = true;
    paramManager->setRecipe(std::move(table));
    fillingTable = false;
    fitFilledTable(paramView, paramManager.get());
}

void MainDialog::RememberEntry(FxHeaderStruct* data)
{
    currentEntry = vstList->headers().contains(data) ? data : nullptr;
}

void MainDialog::StoreTable()
{
    if (fillingTable || !currentEntry)
        return;
    // Shared, not copied: the next edit copies the rows once.
    currentEntry->table = paramManager->recipe();
    fxHeader->table = currentEntry->table;
    vstList->markChanged();
}

void MainDialog::ImportParamFromVstOrPreset()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Load a Plugin VST"), lastPath,
                                                      tr("VST File (*.dll *.so *.fxp *.fxb)"));
    if (path.isEmpty())
        return;
    if (path.endsWith(QLatin1String("dll")) || path.endsWith(QLatin1String(".so")))
        LoadParamFromVst(path);
    else
        OpenPreset(path);
}

void MainDialog::LoadParamFromVst(QString fileName)
{
    if (!LoadVst(fileName))
        return;
    if (!isParamCountAcceptable(vstHost->getNumberParams())) {
        vstHost->Close();
        Message::critical(this, tr("Loading plugin VST"),
                          tr("Error: ") + tr("it's not a valid VST plugin"), fileName);
        return;
    }
    auto* record = new FxHeaderStruct;
    // Every plug-in keeps its path: its table, and later its sound, need the library again.
    record->fx_path = fileName;
    record->nb_program = vstHost->getNumberPrograms();
    record->nb_param = vstHost->getNumberParams();
    progressBar->setRange(0, record->nb_param);
    record->table = vstHost->readParameters(progressShown());
    char id[5];
    import_long_char(vstHost->getFxId(), id);
    record->fx_id = QString::fromLatin1(id);
    record->fx_version = vstHost->getFxVersion();
    const std::unique_ptr<char[]> name = vstHost->getName();
    if (name)
        record->name = QString::fromLatin1(name.get());
    record->chunk = vstHost->useChunk();
    vstList->addVst(record);
    emit validHeader(record);
}

bool MainDialog::LoadVst(QString path)
{
    if (path.isEmpty())
        return false;
    lastPath = QFileInfo(path).absolutePath();
    vstHost->Close();
    const int answer = vstHost->Load(path);
    if (answer == KelVstHost::LoadOk)
        return true;
    const QString why = Message::fileReason(path, vstHost->errorString());
    vstHost->Close();
    QString reason;
    switch (answer) {
    case KelVstHost::LoadNoEntryPoint:
        reason = tr("VST Plugin main entry not found");
        break;
    case KelVstHost::LoadNoInstance:
        reason = tr("failed to create effect instance");
        break;
    case KelVstHost::LoadBadMagic:
        reason = tr("it's not a valid VST plugin");
        break;
    default:
        reason = tr("failed to load VST Plugin library") + "\n" + path;
        break;
    }
    Message::critical(this, tr("Loading plugin VST"), tr("Error: ") + reason, why);
    return false;
}

void MainDialog::OpenPreset(QString fileName)
{
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Message::critical(this, tr("Opening Preset File"), tr("Could not read the file"),
                          Message::fileReason(fileName, file.errorString()));
        return;
    }
    lastPath = QFileInfo(fileName).absolutePath();
    const QByteArray prefix = file.read(kPresetPrefixSize);
    // A failed read is not an empty file: say so instead of calling it no preset.
    if (file.error() != QFileDevice::NoError) {
        Message::critical(this, tr("Opening Preset File"), tr("Could not read the file"),
                          Message::fileReason(fileName, file.errorString()));
        return;
    }
    file.close();
    const PresetInfo info = parsePreset(prefix);
    switch (info.status) {
    case PresetInfo::Status::Ok:
        break;
    case PresetInfo::Status::NotPreset:
        Message::critical(this, tr("Opening Preset File"),
                          tr("This is not a valid Vst preset file"));
        return;
    case PresetInfo::Status::OpaqueChunk:
        Message::critical(
            this, tr("Loading Preset File"),
            tr("Opaque Chunk method : please import informations from the VST file (.dll)"));
        return;
    case PresetInfo::Status::Invalid:
        Message::critical(this, tr("Loading Preset File"),
                          tr("This is not a valid Vst preset file"));
        return;
    }

    bool ok = false;
    const QString name =
        QInputDialog::getText(this, tr("Name of the Vst"), tr("Please enter the name of your Vst:"),
                              QLineEdit::Normal, tr("My Vst"), &ok);
    auto* record = new FxHeaderStruct;
    record->name = (ok && !name.isEmpty()) ? name : QStringLiteral("Invalid name");
    record->fx_id = info.fxId;
    record->fx_version = info.fxVersion;
    record->nb_param = info.numParams;
    vstList->addVst(record);
    emit validHeader(record);
}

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
    if (!vstHost->isVstLoaded() || !pluginMatchesHeader() ||
        vstHost->getFxVersion() != fxHeader->fx_version)
        return false;
    const QString loaded = vstHost->libraryPath();
    if (loaded == fxHeader->fx_path)
        return true;
    // The same file reached by another path (a link, a relative name) is the same plug-in.
    const QString canonical = QFileInfo(loaded).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(fxHeader->fx_path).canonicalFilePath();
}

bool MainDialog::pluginMatchesHeader() const
{
    const int id = vstHost->getFxId();
    if (id == 0)
        return false;
    char text[5];
    import_long_char(id, text);
    return std::strcmp(text, fxHeader->fx_id.toLatin1().constData()) == 0;
}

// A chunk header needs its own plug-in loaded; the user is asked for it when another is.
bool MainDialog::loadHeaderPlugin(const QString& title)
{
    if (pluginMatchesHeader())
        return true;
    Message::warning(this, title,
                     tr("Please load the VST file (.dll) corresponding to the specified choice"));
    const QString pluginPath = QFileDialog::getOpenFileName(
        this, tr("Load a Plugin VST"), fxHeader->fx_path, tr("VST Plugin (*.dll *.so)"));
    if (!LoadVst(pluginPath))
        return false;
    if (!pluginMatchesHeader()) {
        Message::critical(this, title,
                          tr("the VST file (.dll) don't have the same ID has the "
                             "specified choice\nPlease try again."));
        return false;
    }
    return true;
}

// A dialog object rather than the static function, for the suffix a typed name lacks.
QString MainDialog::askSaveFileName(const QString& caption, const QString& filter,
                                    const QString& suffix, bool confirmOverwrite)
{
    QFileDialog dialog(this, caption, saveStartFolder(lastPath), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

int MainDialog::knownProgramCount() const
{
    if (fxHeader->chunk && loadedPluginIsHeader())
        return vstHost->getNumberPrograms();
    return fxHeader->nb_program;
}

void MainDialog::GeneratePreset()
{
    fileTypeDialog->preferProgramFilesFor(knownProgramCount());
    fileTypeDialog->setListeningPossible(!fxHeader->fx_path.isEmpty());
    const int choice = fileTypeDialog->exec();
    if (choice < 0)
        return;
    const bool programFiles = choice != 0 && fileTypeDialog->isProgramFiles();
    const bool bank = choice != 0 && !programFiles;
    const int number = bank ? choice : 1;

    // The program files' own question covers replacing them; the chosen name is not written.
    const QString fileName =
        bank ? askSaveFileName(tr("Generate Preset Bank"), tr("Preset Bank (*.fxb)"),
                               QStringLiteral("fxb"), true)
             : askSaveFileName(tr("Generate Preset Program"), tr("Preset Program (*.fxp)"),
                               QStringLiteral("fxp"), !programFiles);
    if (fileName.isEmpty())
        return;
    if (programFiles) {
        GenerateProgramFiles(fileName, choice);
        return;
    }

    // The named file changes only once everything is written; any stop before leaves it whole.
    FileSaver file(fileName);
    if (!file.open()) {
        Message::critical(this, tr("Saving Preset File"), tr("Could not create the file"),
                          Message::fileReason(fileName, file.errorString()));
        return;
    }
    lastPath = QFileInfo(fileName).absolutePath();

    if (fxHeader->chunk && !loadHeaderPlugin(tr("Generating Preset File")))
        return;

    // A bank holds only the programs the plug-in has: fewer than asked is not the bank asked
    // for, so separate program files are offered instead. Without a known count (a header from
    // a preset file) the bank is written as asked.
    const int programs = knownProgramCount();
    if (bank && programs >= 0 && programs < number) {
        const auto answer = Message::question(
            this, tr("Generating Preset File"),
            tr("The plug-in has %1 programs: a bank of %2 cannot hold them.\nWrite %2 separate "
               "program files instead?")
                .arg(programs)
                .arg(number),
            QMessageBox::Yes | QMessageBox::Cancel);
        file.cancel();
        if (answer == QMessageBox::Yes)
            GenerateProgramFiles(fileName, number);
        return;
    }

    Generation generation;
    generation.report.presetPath = fileName;
    prepareGeneration(generation, bank ? number : 1, bank);
    if (!listenTo(generation)) {
        file.cancel();
        return;
    }

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PresetWriteResult result;
    const QList<float> first = generation.programs.value(0);
    if (!fxHeader->chunk)
        result = bank ? writeBankValues(&buffer, *fxHeader, generation.programs)
                      : writeProgramValues(&buffer, *fxHeader, first, number);
    else
        result = bank ? writeBankChunkValues(&buffer, *fxHeader, generation.programs, *vstHost)
                      : writeProgramChunkValues(&buffer, *fxHeader, first, *vstHost, number);
    if (result == PresetWriteResult::InvalidChunk) {
        file.cancel();
        Message::critical(this, tr("Generating Preset File"),
                          tr("The VST plugin did not return a valid preset chunk"), fileName);
        return;
    }

    if (result == PresetWriteResult::Ok && !verifyFile(generation, buffer.data())) {
        switch (askAboutUnverified(generation.report.verification, bank)) {
        case QMessageBox::Yes:
            file.cancel();
            GenerateProgramFiles(fileName, int(generation.programs.size()), &generation);
            return;
        case QMessageBox::Save:
            generation.report.keptUnverified = true;
            break;
        default:
            file.cancel();
            return;
        }
    }

    // commit() alone was seen to miss a failed last flush: check the flush first.
    if (result == PresetWriteResult::Ok && !(file.write(buffer.data()) && file.commit()))
        result = PresetWriteResult::WriteFailed;
    if (result != PresetWriteResult::Ok) {
        const QString why = Message::fileReason(fileName, file.errorString());
        file.cancel();
        Message::critical(this, tr("Saving Preset File"), tr("Could not write the file"), why);
        return;
    }
    generation.report.previewPaths = previewFileNames(fileName, int(generation.programs.size()));
    Message::show(this, QMessageBox::Information, tr("Saving Preset File"),
                  tr("The preset file:\n") + fileName + tr("\nhas been created. Enjoy !"),
                  QMessageBox::Ok, generation.report.summary());
    showResults(generation);
}

// Program i goes to NAME-00i.fxp, each file saved whole or not at all. Every file is drawn,
// listened to and read back before the first one is written. A failure stops there: the files
// already written stay, and the box names the one that failed. drawn: the programs of a bank
// that did not load back as written, listened to already.
void MainDialog::GenerateProgramFiles(const QString& chosenName, int count, Generation* drawn)
{
    const QStringList names = programFileNames(chosenName, count);
    const auto existing = std::count_if(
        names.cbegin(), names.cend(), [](const QString& name) { return QFileInfo::exists(name); });
    if (existing > 0) {
        const auto answer = Message::question(
            this, tr("Generating Preset File"),
            tr("%1 of the %2 program files already exist.\nReplace them?").arg(existing).arg(count),
            QMessageBox::Yes | QMessageBox::Cancel, names.first() + tr("\nto\n") + names.last());
        if (answer != QMessageBox::Yes)
            return;
    }
    if (fxHeader->chunk && !loadHeaderPlugin(tr("Generating Preset File")))
        return;

    Generation own;
    Generation& generation = drawn ? *drawn : own;
    generation.report.presetPath = names.first();
    if (!drawn) {
        prepareGeneration(generation, count, false);
        if (!listenTo(generation))
            return;
    }
    for (int i = 0; i < count; ++i)
        generation.report.programs[i].name = QFileInfo(names.at(i)).fileName();

    QList<QByteArray> files;
    bool allVerified = true;
    QString notVerified;
    for (int i = 1; i <= count; ++i) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const QList<float>& values = generation.programs.at(i - 1);
        const PresetWriteResult result =
            fxHeader->chunk ? writeProgramChunkValues(&buffer, *fxHeader, values, *vstHost, i)
                            : writeProgramValues(&buffer, *fxHeader, values, i);
        if (result == PresetWriteResult::InvalidChunk) {
            Message::critical(this, tr("Generating Preset File"),
                              tr("The VST plugin did not return a valid preset chunk"),
                              names.at(i - 1));
            return;
        }
        if (result == PresetWriteResult::Ok && allVerified && generation.gate) {
            if (!verifyFile(generation, buffer.data(), {values})) {
                allVerified = false;
                notVerified = QFileInfo(names.at(i - 1)).fileName() + QLatin1String(": ") +
                              generation.report.verification;
            }
        }
        files.append(buffer.data());
    }
    if (!allVerified) {
        generation.report.verification = notVerified;
        if (askAboutUnverified(notVerified, false) != QMessageBox::Save)
            return;
        generation.report.keptUnverified = true;
    }

    for (int i = 1; i <= count; ++i) {
        const QString& name = names.at(i - 1);
        FileSaver file(name);
        if (!file.open()) {
            Message::critical(this, tr("Saving Preset File"), tr("Could not create the file"),
                              Message::fileReason(name, file.errorString()));
            return;
        }
        lastPath = QFileInfo(name).absolutePath();
        const QByteArray& bytes = files.at(i - 1);
        if (bytes.isEmpty() || !(file.write(bytes) && file.commit())) {
            const QString why = Message::fileReason(name, file.errorString());
            file.cancel();
            Message::critical(this, tr("Saving Preset File"), tr("Could not write the file"), why);
            return;
        }
    }
    generation.report.previewPaths = previewFileNames(chosenName, count);
    Message::show(this, QMessageBox::Information, tr("Saving Preset File"),
                  tr("The preset files:\n") + names.first() + tr("\nto\n") + names.last() +
                      tr("\nhave been created. Enjoy !"),
                  QMessageBox::Ok, generation.report.summary());
    showResults(generation);
}

MainDialog::Generation::Generation() = default;
MainDialog::Generation::~Generation() = default;

// Draws the programs and sets up the worker that listens to them and reads their files back.
// Without the plug-in's library neither can happen, and the report says why.
void MainDialog::prepareGeneration(Generation& generation, int count, bool bank)
{
    AuditionReport& report = generation.report;
    report.programs.resize(count);
    generation.numbers.clear();
    for (int k = 0; k < count; ++k) {
        // A bank's programs are numbered from 0 in their names, a program file's from 1.
        const int number = bank ? k : k + 1;
        generation.numbers.append(number);
        generation.programs.append(
            drawProgram(*fxHeader, paramManager->recipe(), paramManager->generator()));
        report.programs[k].name = QStringLiteral("KEL %1").arg(number);
    }
    if (fxHeader->fx_path.isEmpty()) {
        report.notListened = tr("the header has no plug-in library to render them with");
        report.verification = tr("the header has no plug-in library to load it into");
        return;
    }
    generation.worker = std::make_unique<WorkerThread>();
    generation.gate = std::make_unique<ProgramGate>(
        *fxHeader, paramManager->recipe(), paramManager->generator(),
        fxHeader->chunk ? vstHost.get() : nullptr, *generation.worker);
    generation.listens = fileTypeDialog->listens();
    if (!generation.listens)
        report.notListened = tr("listening was turned off");
}

// False when the user cancelled; a worker that fails leaves the programs as drawn.
bool MainDialog::listenTo(Generation& generation)
{
    if (!generation.gate || !generation.listens)
        return true;
    QString reason;
    beginWork(generation.worker.get());
    const ProgramGate::Outcome outcome = generation.gate->listen(
        generation.programs, generation.numbers, generation.report, &reason);
    endWork();
    generation.report.details = generation.gate->details();
    if (outcome == ProgramGate::Outcome::Cancelled)
        return false;
    if (outcome == ProgramGate::Outcome::Failed) {
        generation.report.listened = false;
        generation.report.notListened = reason;
    }
    return true;
}

// False only for a file found not to load back as written; report.verification says what was
// found, or why nothing could be.
bool MainDialog::verifyFile(Generation& generation, const QByteArray& bytes,
                            const QList<QList<float>>& expected)
{
    if (!generation.gate)
        return true;
    bool verified = false;
    QString reason;
    beginWork(generation.worker.get());
    const ProgramGate::Outcome outcome = generation.gate->verify(
        bytes, expected.isEmpty() ? generation.programs : expected, &verified, &reason);
    endWork();
    generation.report.details = generation.gate->details();
    generation.report.verified = verified;
    generation.report.verification = reason;
    generation.report.verificationRan = outcome == ProgramGate::Outcome::Done;
    // A worker that cannot read the file back is no finding about the file: it is written, and
    // the box says it was not verified.
    return verified || !generation.report.verificationRan;
}

QMessageBox::StandardButton MainDialog::askAboutUnverified(const QString& found, bool bank)
{
    QMessageBox box(
        QMessageBox::Warning, tr("Generating Preset File"),
        bank ? tr("The bank does not load back as written: %1.\nWrite its programs "
                  "as separate program files instead, or keep the bank anyway?")
                   .arg(found)
             : tr("The file does not load back as written: %1.\nKeep it anyway?").arg(found),
        (bank ? QMessageBox::Yes : QMessageBox::NoButton) | QMessageBox::Save | QMessageBox::Cancel,
        this);
    if (bank)
        box.button(QMessageBox::Yes)->setText(tr("Program files"));
    box.button(QMessageBox::Save)->setText(bank ? tr("Keep the bank") : tr("Keep it"));
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MainDialog::showResults(const Generation& generation)
{
    if (!generation.report.listened)
        return;
    if (auditionWindow)
        auditionWindow->close();
    auditionWindow = new AuditionWindow(generation.report, this);
    auditionWindow->show();
}

// While the worker runs only Cancel answers; the rest of the window waits, drawn and alive.
void MainDialog::beginWork(WorkerThread* worker)
{
    activeWorker = worker;
    // Actions too, whose shortcuts would reach past a disabled menu; each gets its own state back.
    disabledActions.clear();
    for (QAction* action : findChildren<QAction*>()) {
        if (action->isEnabled()) {
            action->setEnabled(false);
            disabledActions.append(action);
        }
    }
    menuBar()->setEnabled(false);
    for (QWidget* part : findChildren<QToolBar*>())
        part->setEnabled(false);
    for (QWidget* part : findChildren<QDockWidget*>())
        part->setEnabled(false);
    paramView->setEnabled(false);
    generateButton->setEnabled(false);
    progressBar->setRange(0, 0);
    connect(worker, &WorkerThread::progressed, progressBar, [this](int done, int total) {
        progressBar->setRange(0, total);
        progressBar->setValue(done);
    });
    cancelButton->setEnabled(true);
    cancelButton->show();
}

void MainDialog::endWork()
{
    if (activeWorker)
        disconnect(activeWorker, &WorkerThread::progressed, progressBar, nullptr);
    activeWorker = nullptr;
    cancelButton->hide();
    for (const QPointer<QAction>& action : std::as_const(disabledActions))
        if (action)
            action->setEnabled(true);
    disabledActions.clear();
    menuBar()->setEnabled(true);
    for (QWidget* part : findChildren<QToolBar*>())
        part->setEnabled(true);
    for (QWidget* part : findChildren<QDockWidget*>())
        part->setEnabled(true);
    paramView->setEnabled(true);
    generateButton->setEnabled(true);
    progressBar->setRange(0, 1);
    progressBar->setValue(1);
}

void MainDialog::cancelWork()
{
    if (!activeWorker)
        return;
    activeWorker->cancel();
    cancelButton->setEnabled(false);
}

void MainDialog::emitEmptyHeader()
{
    FxHeaderStruct empty;
    emit validHeader(&empty);
}

void MainDialog::SaveVstList()
{
    const QString fileName = askSaveFileName(
        tr("Save Vst List"), tr("Olvanteramiskorpelun file (*.kel)"), QStringLiteral("kel"), true);
    if (fileName.isEmpty())
        return;
    vstList->WriteFile(fileName);
}

void MainDialog::OpenVstList()
{
    if (listHasUnsavedEntries() &&
        !saveOrDiscardList(tr("Open Vst List..."),
                           tr("Save your actual Vst list before opening another one ?")))
        return;
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Open Vst List"), lastPath,
                                                          tr("Olvanteramiskorpelun file (*.kel)"));
    if (fileName.isEmpty())
        return;
    openListFile(fileName);
}

bool MainDialog::openListFile(const QString& fileName)
{
    // A list that could not be read leaves the current header and its table as they were.
    if (!vstList->ReadFile(fileName))
        return false;
    emitEmptyHeader();
    return true;
}

void MainDialog::NewVstList()
{
    if (listHasUnsavedEntries() &&
        !saveOrDiscardList(tr("New Vst List..."),
                           tr("Save your actual Vst list before create a new one ?")))
        return;
    vstList->clearVst();
    emitEmptyHeader();
}
