/*
 * Shows a generation of rendered programs as a table and a sound map, plays them, and breeds the
 * next generation from marked rows. history owns the generations and their marks; showGeneration
 * copies the current one into report and refills every view from it. A row number is at once the
 * index into report.programs, the mark in history and the place on the map, so the table must not
 * be reordered. Breeding and keeping are callbacks set by setBreeding, and while one runs busy
 * turns the buttons off and keeps the window from closing.
 */
#include "auditionwindow.h"

#include "breeder.h"
#include "inputfile.h"
#include "kelvsthost.h"
#include "loudnessmatch.h"
#include "message.h"
#include "presetcontent.h"
#include "programplayer.h"
#include "savefiledialog.h"
#include "soundmapview.h"
#include "wavwriter.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// A level as a bar: tenths of a dB above the floor; the text says the number or why there is
// none.
QProgressBar* levelBar(double dbfs, bool known, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(
        0, int(std::lround((AuditionWindow::kCeilingDbfs - AuditionWindow::kFloorDbfs) * 10.0)));
    // Only the bar's length is clamped; the text keeps the true level. A level 12.3 dB above the
    // floor fills 123 steps.
    const double shown = std::clamp(dbfs, AuditionWindow::kFloorDbfs, AuditionWindow::kCeilingDbfs);
    bar->setValue(known ? int(std::lround((shown - AuditionWindow::kFloorDbfs) * 10.0)) : 0);
    bar->setFormat(known ? QStringLiteral("%1 dBFS").arg(dbfs, 0, 'f', 1) : QStringLiteral("-"));
    bar->setTextVisible(true);
    return bar;
}

QString verdictTip(Verdict::Kind kind)
{
    // These helpers are not members, so they borrow the window's tr to have their texts translated
    // in its context.
    const auto tr = [](const char* text) { return AuditionWindow::tr(text); };
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added later.
    switch (kind) {
    case Verdict::Kind::Ok:
        return tr("It sounds, and unlike every program before it.");
    case Verdict::Kind::Crashed:
        return tr("The plug-in crashed while rendering it.");
    case Verdict::Kind::Hung:
        return tr("Its render took far longer than the others and was stopped.");
    case Verdict::Kind::Broken:
        return tr("Its output holds values that are not numbers (NaN or infinite).");
    case Verdict::Kind::TooLoud:
        return tr("It peaks above %1 dBFS.").arg(Verdict::kTooLoudDbfs, 0, 'f', 0);
    case Verdict::Kind::Silent:
        return tr("It peaks below %1 dBFS, or its RMS is below %2 dBFS: nothing to hear.")
            .arg(Verdict::kSilentDbfs, 0, 'f', 0)
            .arg(Verdict::kSilentRmsDbfs, 0, 'f', 0);
    case Verdict::Kind::Duplicate:
        return tr("It sounds the same as an earlier program.");
    }
    return QString();
}

QString flagTip(const QString& flag)
{
    const auto tr = [](const char* text) { return AuditionWindow::tr(text); };
    if (flag == QLatin1String("clips"))
        return tr("clips: it peaks above %1 dBFS and would clip at the output.")
            .arg(Verdict::kClipDbfs, 0, 'f', 0);
    if (flag == QLatin1String("dc"))
        return tr("dc: an output's mean is above %1 dBFS, an offset that is no sound.")
            .arg(Verdict::kDcDbfs, 0, 'f', 0);
    if (flag == QLatin1String("quiet"))
        return tr("quiet: it peaks below %1 dBFS.").arg(Verdict::kQuietDbfs, 0, 'f', 0);
    if (flag == QLatin1String("noise-like"))
        return tr("noise-like: its spectrum is as flat as noise (flatness above %1).")
            .arg(Verdict::kNoiseLikeFlatness);
    if (flag == QLatin1String("short"))
        return tr("short: it sounds for less than %1 s.").arg(Verdict::kShortSeconds);
    // An unknown flag explains itself by its own name, so a new flag still gets a tip.
    return flag;
}

// Why a program was drawn anew: the verdict of each draw, the last one kept.
QString drawsTip(int draws, const QList<Verdict::Kind>& history)
{
    if (draws <= 1)
        return AuditionWindow::tr("Drawn once: the first draw was kept.");
    QStringList lines{AuditionWindow::tr("Drawn %1 times:").arg(draws)};
    // For three draws the first two lines end in \", drawn anew\" and the third in \" (kept)\":
    // the last entry of history is the draw that stayed.
    for (qsizetype k = 0; k < history.size(); ++k)
        lines.append(AuditionWindow::tr("draw %1: %2%3")
                         .arg(k + 1)
                         .arg(Verdict::name(history.at(k)),
                              k + 1 == history.size() ? AuditionWindow::tr(" (kept)")
                                                      : AuditionWindow::tr(", drawn anew")));
    return lines.join(QLatin1Char('\n'));
}

// A crashed or stopped render has no levels to show; fillRow then gives its bars a dash.
bool hasLevels(const WorkerClient::Program& program)
{
    return program.verdict != Verdict::Kind::Crashed && program.verdict != Verdict::Kind::Hung;
}

} // namespace

AuditionWindow::AuditionWindow(const AuditionReport& heard, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Listened programs"));
    setAttribute(Qt::WA_DeleteOnClose);

    fileLabel = new QLabel(this);
    generationLabel = new QLabel(this);
    verificationLabel = new QLabel(this);
    verificationLabel->setWordWrap(true);

    table = new QTableWidget(0, ColumnCount, this);
    // The labels must follow the order of the column constants. The empty one heads the column of
    // Play buttons.
    table->setHorizontalHeaderLabels({tr("Parent"), tr("File"), tr("Program"), tr("Draws"),
                                      tr("Verdict"), tr("Flags"), tr("Peak"), tr("RMS"), QString(),
                                      tr("Loudness (LUFS)"), tr("Centroid (Hz)"), tr("Pitch (Hz)"),
                                      tr("Flatness"), tr("Attack (s)"), tr("Length (s)")});
    // Must come after the labels are set, because it reads the header items for the names of its
    // menu entries.
    addFeatureColumns();
    table->horizontalHeaderItem(ParentColumn)
        ->setToolTip(tr("Mark the programs to breed the next generation from (Space marks the "
                        "selected rows)."));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    // The window sees the table's keys first, so that eventFilter can use Space for marking.
    table->installEventFilter(this);

    backButton = new QPushButton(tr("Back"), this);
    forwardButton = new QPushButton(tr("Forward"), this);
    breedButton = new QPushButton(tr("Breed"), this);
    breedButton->setToolTip(tr("The next generation, of as many programs, from the marked ones"));
    stopButton = new QPushButton(tr("Stop"), this);
    // Hidden explicitly, which updateButtons reads as the sign that no breed is running.
    stopButton->hide();
    const auto spin = [this](double value, double step, const QString& tip) {
        auto* box = new QDoubleSpinBox(this);
        box->setRange(0.0, 1.0);
        box->setDecimals(2);
        box->setSingleStep(step);
        box->setValue(value);
        box->setToolTip(tip);
        return box;
    };
    rateSpin = spin(Breeder::kDefaultRate, 0.05,
                    tr("The chance that a child's parameter moves away from its parent's value"));
    amountSpin = spin(Breeder::kDefaultAmount, 0.01,
                      tr("How far a parameter moves: the deviation "
                         "of its bell-shaped step"));
    keepProgramsButton = new QPushButton(tr("Keep…"), this);
    keepProgramsButton->setToolTip(
        tr("Write the marked programs, or the whole generation, as program files or a bank"));
    // Shown only when the window can breed (setBreeding).
    breedBar = new QWidget(this);
    auto* breedRow = new QHBoxLayout(breedBar);
    breedRow->setContentsMargins(0, 0, 0, 0);
    breedRow->addWidget(generationLabel);
    breedRow->addStretch(1);
    breedRow->addWidget(backButton);
    breedRow->addWidget(forwardButton);
    breedRow->addSpacing(12);
    breedRow->addWidget(new QLabel(tr("Rate:"), this));
    breedRow->addWidget(rateSpin);
    breedRow->addWidget(new QLabel(tr("Amount:"), this));
    breedRow->addWidget(amountSpin);
    breedRow->addWidget(breedButton);
    breedRow->addWidget(stopButton);
    breedRow->addSpacing(12);
    breedRow->addWidget(keepProgramsButton);

    player = std::make_unique<ProgramPlayer>(this);
    map = new SoundMapView(this);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(table);
    split->addWidget(map);
    split->setChildrenCollapsible(false);
    // Width gained by enlarging the window goes to the map alone.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    auto* mapButton = new QPushButton(tr("Save the map as an image…"), this);

    keepButton = new QPushButton(tr("Keep the previews"), this);
    detailsButton = new QPushButton(tr("Details"), this);
    detailsButton->setCheckable(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(keepButton, QDialogButtonBox::ActionRole);
    buttons->addButton(detailsButton, QDialogButtonBox::ActionRole);
    buttons->addButton(mapButton, QDialogButtonBox::ActionRole);

    detailsText = new QPlainTextEdit(this);
    detailsText->setReadOnly(true);
    detailsText->setMaximumHeight(120);
    detailsText->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileLabel);
    layout->addWidget(verificationLabel);
    layout->addWidget(breedBar);
    layout->addWidget(split, 1);
    layout->addWidget(buttons);
    layout->addWidget(detailsText);

    connect(keepButton, &QPushButton::clicked, this, &AuditionWindow::keepPreviews);
    connect(mapButton, &QPushButton::clicked, this, &AuditionWindow::saveMapImage);
    // Choosing a point selects its row; the change of current row then comes back through the next
    // connections and highlights the point, so both views agree whichever was clicked.
    connect(map, &SoundMapView::rowChosen, table, &QTableWidget::selectRow);
    connect(map, &SoundMapView::playRequested, this, &AuditionWindow::play);
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, map,
            [this](const QModelIndex& index) { map->highlight(index.row()); });
    connect(detailsButton, &QPushButton::toggled, detailsText, &QWidget::setVisible);
    // Goes through close(), and so through closeEvent, which refuses while busy.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(backButton, &QPushButton::clicked, this, &AuditionWindow::goBack);
    connect(forwardButton, &QPushButton::clicked, this, &AuditionWindow::goForward);
    connect(breedButton, &QPushButton::clicked, this, &AuditionWindow::breed);
    // A click can arrive only if breeding.breed lets events through while it runs. The button
    // turns itself off after one request, and breed() enables it again for the next run.
    connect(stopButton, &QPushButton::clicked, this, [this] {
        if (busy && breeding.stop)
            breeding.stop();
        stopButton->setEnabled(false);
    });
    connect(keepProgramsButton, &QPushButton::clicked, this, &AuditionWindow::keepPrograms);
    // Catches check boxes changed by the user. Changes made by the code itself are kept out with
    // signal blockers.
    connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == ParentColumn)
            setMarked(item->row(), item->checkState() == Qt::Checked);
    });

    // Comes after all widgets and connections exist, since showGeneration fills every one of them.
    history.add(heard);
    showGeneration();
    // The table as wide as its shown columns (a wide one scrolls), the map the rest; the Parent
    // column counted, which shows once the window can breed.
    int tableWidth = table->verticalScrollBar()->sizeHint().width() + 2 * table->frameWidth();
    for (int column = 0; column < table->columnCount(); ++column)
        tableWidth += column == ParentColumn
                          ? table->horizontalHeader()->fontMetrics().horizontalAdvance(
                                table->horizontalHeaderItem(column)->text()) +
                                24
                          : (table->isColumnHidden(column) ? 0 : table->columnWidth(column));
    tableWidth = std::min(tableWidth, 860);
    // Never wider than the screen it opens on: the map then takes what the table leaves.
    int windowWidth = std::max(1000, tableWidth + 460);
    if (const QScreen* shownOn = screen())
        windowWidth = std::min(windowWidth, shownOn->availableGeometry().width());
    // Leaves the map at least 300 pixels. On a screen 1024 wide, a table wanting 860 gives a
    // window of 1024, a table of 724 and a map of 300.
    tableWidth = std::min(tableWidth, windowWidth - 300);
    resize(windowWidth, 560);
    // Uses width(), so it has to follow resize().
    split->setSizes({tableWidth, width() - tableWidth});
}

// Until this is called with a breed callback, the breeding bar and the Parent column stay hidden
// and Space does nothing special.
void AuditionWindow::setBreeding(const Breeding& owner)
{
    breeding = owner;
    updateButtons();
}

void AuditionWindow::showGeneration()
{
    const GenerationHistory::Generation& shown = history.current();
    // A copy: the names replaced below change report, not the generation kept in history.
    report = shown.report;
    // A bred generation is not written yet: it says where it came from instead of a file.
    QList<int> parents;
    // Collects each parent once. Children of rows {0, 3} and {3, 5} give \"1, 4, 6\", counted from
    // 1 as the user reads them.
    for (const AuditionEntry& entry : std::as_const(report.programs))
        for (int k : entry.parents)
            if (!parents.contains(k))
                parents.append(k);
    std::sort(parents.begin(), parents.end());
    QStringList from;
    for (int k : std::as_const(parents))
        from.append(QString::number(k + 1));
    fileLabel->setText(report.presetPath.isEmpty() && !from.isEmpty()
                           ? tr("Bred from programs %1 of generation %2")
                                 .arg(from.join(QLatin1String(", ")))
                                 .arg(shown.number - 1)
                           : QFileInfo(report.presetPath).fileName());
    table->setColumnHidden(FileColumn, report.presetPath.isEmpty());
    generationLabel->setText(tr("Generation %1").arg(shown.number));
    verificationLabel->setText(report.summary());
    detailsText->setPlainText(report.details.trimmed().isEmpty()
                                  ? tr("The render worker wrote nothing on its standard error.")
                                  : report.details.trimmed());
    // Held to the end of the method: filling the check boxes would otherwise emit itemChanged and
    // run setMarked for each row.
    const QSignalBlocker quiet(table);
    table->clearContents();
    table->setRowCount(int(report.programs.size()));
    const QStringList names = storedNames();
    for (int row = 0; row < table->rowCount(); ++row) {
        // What the file holds is the name a host shows; the plug-in's own, for a bank chunk.
        if (!names.value(row).isEmpty())
            report.programs[row].name = names.at(row);
        fillRow(row);
    }
    // Only now are the cells filled, so their contents can set the widths. The bars then get at
    // least 140 pixels to stay readable.
    table->resizeColumnsToContents();
    for (int column : {PeakColumn, RmsColumn})
        table->setColumnWidth(column, qMax(table->columnWidth(column), 140));
    // Built in row order, because the map and the table address programs by the same index.
    QList<SoundMapView::Program> onMap;
    for (const AuditionEntry& entry : std::as_const(report.programs))
        onMap.append(
            {entry.name, entry.render.verdict, entry.render.hasFeatures, entry.render.features});
    map->setPrograms(onMap);
    map->highlight(table->currentRow());
    updateButtons();
    emit generationShown();
}

// The one place that derives the buttons' state from busy, history, report and the callbacks; call
// it after changing any of these.
void AuditionWindow::updateButtons()
{
    const bool owned = bool(breeding.breed);
    breedBar->setVisible(owned);
    // Breed and Stop take turns. isVisibleTo asks whether Stop itself was hidden, regardless of
    // whether the bar or the window is on screen yet.
    breedButton->setVisible(!stopButton->isVisibleTo(breedBar));
    table->setColumnHidden(ParentColumn, !owned);
    backButton->setEnabled(!busy && history.canGoBack());
    forwardButton->setEnabled(!busy && history.canGoForward());
    // Nothing marked: nothing to breed from, which is no error.
    breedButton->setEnabled(!busy && !history.marked().isEmpty());
    keepProgramsButton->setEnabled(!busy && bool(breeding.keep));
    keepButton->setEnabled(!busy && !report.previewPaths.isEmpty());
}

// Reached from a clicked check box and from the Space key alike, so it updates both history and
// the cell.
void AuditionWindow::setMarked(int row, bool marked)
{
    history.setMarked(row, marked);
    if (QTableWidgetItem* item = table->item(row, ParentColumn)) {
        // Without the blocker, setting the state would emit itemChanged and call this method
        // again.
        const QSignalBlocker quiet(table);
        item->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
    }
    updateButtons();
}

void AuditionWindow::toggleSelectedMarks()
{
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows.append(index.row());
    // With nothing selected, the row under the cursor stands in.
    if (rows.isEmpty() && table->currentRow() >= 0)
        rows.append(table->currentRow());
    // A mixed selection is marked as a whole: with rows 1 and 2 marked and 4 not, the first Space
    // marks all three and the second clears them.
    const bool all =
        std::all_of(rows.cbegin(), rows.cend(), [this](int row) { return history.isMarked(row); });
    for (int row : std::as_const(rows))
        setMarked(row, !all);
}

bool AuditionWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && breeding.breed) {
        toggleSelectedMarks();
        // Returning true keeps the key from the table. Without a breed callback Space goes on to
        // the table as usual.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// A breed runs inside this window's slot: the window stays until it ends.
void AuditionWindow::closeEvent(QCloseEvent* event)
{
    if (busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Makes a generation as large as the shown one from the marked programs. It returns false, with
// the current generation still shown, when there is nothing to breed from, when a run is under way
// or when the callback fails.
bool AuditionWindow::breed()
{
    const QList<QList<float>> parents = history.markedValues();
    if (!breeding.breed || parents.isEmpty() || busy)
        return false;
    // Raised before the callback, so that events handled during it can neither start a second run
    // nor close the window.
    busy = true;
    updateButtons();
    generationLabel->setText(tr("Breeding generation %1…").arg(history.current().number + 1));
    stopButton->setEnabled(bool(breeding.stop));
    stopButton->show();
    breedButton->hide();
    AuditionReport children;
    const bool made = breeding.breed(parents, int(report.programs.size()), rateSpin->value(),
                                     amountSpin->value(), &children);
    busy = false;
    // Hidden before updateButtons runs on either path below, which is what brings the Breed button
    // back.
    stopButton->hide();
    if (!made) {
        // Puts back the label that announced the new generation.
        generationLabel->setText(tr("Generation %1").arg(history.current().number));
        updateButtons();
        return false;
    }
    // The breeder names parents by their place among the marked: the window by their rows.
    const QList<int> rows = history.marked();
    for (AuditionEntry& child : children.programs)
        for (int& parent : child.parents)
            parent = rows.value(parent, -1);
    history.add(children);
    showGeneration();
    // Breed was the focus and is off now: the table takes it, for Space on the children.
    table->setFocus();
    return true;
}

// Hands the marked programs to the owner, or the whole generation if none is marked. busy is held
// during the call, so breeding, stepping through history and closing wait for it.
void AuditionWindow::keepPrograms()
{
    if (!breeding.keep || busy)
        return;
    QList<AuditionEntry> programs;
    const QList<int> marked = history.marked();
    for (int k : marked)
        programs.append(report.programs.at(k));
    if (marked.isEmpty())
        programs = report.programs;
    busy = true;
    updateButtons();
    breeding.keep(programs);
    busy = false;
    updateButtons();
}

void AuditionWindow::goBack()
{
    // The button is enabled only when history can go back, so no check is made here; goForward
    // works the same way.
    history.back();
    showGeneration();
}

void AuditionWindow::goForward()
{
    history.forward();
    showGeneration();
}

// Defined here, where programplayer.h is included: a unique_ptr needs the complete type to destroy
// its player.
AuditionWindow::~AuditionWindow() = default;

// Builds all cells of one row from its report entry. showGeneration calls it with the table's
// signals blocked, after the stored names are in place.
void AuditionWindow::fillRow(int row)
{
    const AuditionEntry& entry = report.programs.at(row);
    const WorkerClient::Program& render = entry.render;
    const auto item = [](const QString& text) {
        auto* cell = new QTableWidgetItem(text);
        return cell;
    };
    auto* parent = new QTableWidgetItem;
    // Leaves out the editable flag: the cell can be checked but not typed into.
    parent->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    parent->setCheckState(history.isMarked(row) ? Qt::Checked : Qt::Unchecked);
    if (!entry.parents.isEmpty()) {
        QStringList from;
        for (int k : entry.parents)
            from.append(QString::number(k + 1));
        parent->setToolTip(tr("Bred from programs %1 of the generation before")
                               .arg(from.join(QLatin1String(" and "))));
    }
    table->setItem(row, ParentColumn, parent);
    // Program files each carry their own path; the programs of a bank share the report's.
    const QString file = entry.file.isEmpty() ? report.presetPath : entry.file;
    QTableWidgetItem* fileItem = item(QFileInfo(file).fileName());
    fileItem->setToolTip(file);
    table->setItem(row, FileColumn, fileItem);
    table->setItem(row, NameColumn, item(entry.name));
    QTableWidgetItem* draws = item(QString::number(entry.draws));
    draws->setToolTip(drawsTip(entry.draws, entry.history));
    table->setItem(row, DrawsColumn, draws);
    QTableWidgetItem* verdict = item(Verdict::name(render.verdict));
    verdict->setToolTip(verdictTip(render.verdict));
    table->setItem(row, VerdictColumn, verdict);
    QTableWidgetItem* flags = item(render.flags.join(QStringLiteral(", ")));
    QStringList flagTips;
    for (const QString& flag : render.flags)
        flagTips.append(flagTip(flag));
    flags->setToolTip(flagTips.join(QLatin1Char('\n')));
    table->setItem(row, FlagsColumn, flags);
    const bool known = hasLevels(render);
    table->setCellWidget(row, PeakColumn, levelBar(render.peakDbfs, known, table));
    table->setCellWidget(row, RmsColumn, levelBar(render.rmsDbfs, known, table));
    auto* playButton = new QPushButton(tr("Play"), table);
    // Without a rendered signal there is nothing to play.
    playButton->setEnabled(!render.signal.isEmpty());
    // Captures the row by value. It stays right because every new generation fills its rows afresh
    // with new buttons.
    connect(playButton, &QPushButton::clicked, this, [this, row] { play(row); });
    table->setCellWidget(row, PlayColumn, playButton);
    fillFeatures(row);
}

// Loudness, centroid and pitch are shown at first; every feature column can be shown or hidden
// from the header's context menu.
void AuditionWindow::addFeatureColumns()
{
    QHeaderView* header = table->horizontalHeader();
    header->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Relies on the feature columns being the last ones, without a gap, from LoudnessColumn up to
    // ColumnCount.
    for (int column = LoudnessColumn; column < ColumnCount; ++column) {
        auto* action = new QAction(table->horizontalHeaderItem(column)->text(), header);
        action->setCheckable(true);
        const bool shown = column <= PitchColumn;
        // Set before the connection is made, so the column is hidden directly on the next line and
        // the action only handles later changes. No other method touches these columns, so the
        // user's choice lasts across generations.
        action->setChecked(shown);
        table->setColumnHidden(column, !shown);
        connect(action, &QAction::toggled, this,
                [this, column](bool on) { table->setColumnHidden(column, !on); });
        header->addAction(action);
    }
}

void AuditionWindow::fillFeatures(int row)
{
    const WorkerClient::Program& render = report.programs.at(row).render;
    const SoundFeatures& features = render.features;
    // A render without features (broken, crashed, hung) or without a loudness (silence) shows a
    // dash rather than a number it does not have.
    const auto number = [&](bool known, double value, int decimals) {
        auto* cell = new QTableWidgetItem(known && std::isfinite(value)
                                              ? QString::number(value, 'f', decimals)
                                              : QStringLiteral("–"));
        cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return cell;
    };
    const bool known = render.hasFeatures;
    table->setItem(row, LoudnessColumn, number(known, features.loudnessLufs, 1));
    table->setItem(row, CentroidColumn, number(known, features.centroidHz, 0));
    // A pitch of 0 or below means none was found, so it gets the dash even when the other features
    // are known.
    table->setItem(row, PitchColumn, number(known && features.f0Hz > 0.0, features.f0Hz, 1));
    table->setItem(row, FlatnessColumn, number(known, features.flatness, 3));
    table->setItem(row, AttackColumn, number(known, features.attackSeconds, 3));
    table->setItem(row, LengthColumn, number(known, features.lengthSeconds, 2));
}

void AuditionWindow::play(int row)
{
    const WorkerClient::Program& render = report.programs.at(row).render;
    player->play(render.signal, render.channels);
}

// Reads the program names back from the preset files, one name for each row. A file that cannot be
// read yields no programs and hence blank names, which showGeneration ignores.
QStringList AuditionWindow::storedNames() const
{
    const auto read = [](const QString& path) {
        QByteArray bytes;
        QString reason;
        if (!InputFile::read(path, InputFile::kMaxPresetBytes, &bytes, &reason))
            return PresetContent();
        return PresetContent::parse(bytes);
    };
    const auto nameOf = [](const PresetContent& content, qsizetype index) {
        // The file may hold fewer programs than the report lists; the rows beyond it get a blank
        // name.
        if (index >= content.programs.size())
            return QString();
        const QByteArray& name = content.programs.at(index).name;
        return pluginText(name.constData(), int(name.size()));
    };
    // A bank or a single program: every row from the report's file; program files: each its own.
    const PresetContent preset = read(report.presetPath);
    QStringList names;
    for (qsizetype k = 0; k < report.programs.size(); ++k) {
        const QString& own = report.programs.at(k).file;
        // A program with its own file is the first and only one looked up there; otherwise row k
        // is program k of the shared bank.
        names.append(own.isEmpty() ? nameOf(preset, k) : nameOf(read(own), 0));
    }
    return names;
}

// Writes a WAV file for each program that has a signal and returns true when none failed. The
// first failure shows a message and ends the loop, and files written before it stay on disk.
bool AuditionWindow::keepPreviews()
{
    QStringList written;
    // previewPaths runs parallel to programs; the double bound guards against the lists differing
    // in length.
    for (qsizetype k = 0; k < report.programs.size() && k < report.previewPaths.size(); ++k) {
        const WorkerClient::Program& render = report.programs.at(k).render;
        if (render.signal.isEmpty())
            continue;
        const QString& path = report.previewPaths.at(k);
        QString reason;
        // The file gets the loudness-matched signal, not the raw render, along with the comment
        // the match supplies.
        const LoudnessMatch::Preview preview =
            LoudnessMatch::preview(render.signal, render.channels);
        if (!WavWriter::write(path, preview.signal, render.channels, ProgramGate::kSampleRate,
                              &reason, preview.comment())) {
            Message::critical(this, tr("Saving the previews"), tr("Could not write the file"),
                              Message::fileReason(path, reason));
            return false;
        }
        written.append(path);
    }
    // The names are those actually written: programs without a render have no preview.
    if (written.size() == 1)
        Message::information(
            this, tr("Saving the previews"),
            tr("1 preview was written next to the preset:\n%1").arg(written.first()));
    else
        Message::information(this, tr("Saving the previews"),
                             tr("%1 previews were written next to the preset:\n%2\nto\n%3")
                                 .arg(written.size())
                                 .arg(written.value(0), written.value(written.size() - 1)));
    return true;
}

// Returns false both when the user cancels and when writing fails; only a failure shows a message.
bool AuditionWindow::saveMapImage()
{
    const QFileInfo preset(report.presetPath);
    // Suggests a name beside the preset, dropping only the last extension: \"pad.v2.fxb\" gives
    // \"pad.v2-map.png\".
    const QString path = askSaveFileName(
        this, preset.dir().filePath(preset.completeBaseName() + QStringLiteral("-map.png")),
        tr("Save the map as an image"), tr("PNG image (*.png)"), QStringLiteral("png"), true);
    if (path.isEmpty())
        return false;
    QString reason;
    if (!map->saveImage(path, &reason)) {
        Message::critical(this, tr("Saving the map"), tr("Could not write the file"),
                          Message::fileReason(path, reason));
        return false;
    }
    return true;
}
