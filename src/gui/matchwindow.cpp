/*
 * Leads the user from a sound file to programs that resemble it. ask() reads and measures the
 * target, asks for the settings and builds the window; start() then hands the setup to the run.
 * Each progress report replaces bestPrograms and adds to mapped, from which the labels, curve, map
 * and buttons are refreshed, and showEnd() closes the search with a last refresh. Playing and
 * keeping draw on bestPrograms, the only place here that holds the sounds of rendered programs.
 * The search runs elsewhere, so these methods return without waiting for it.
 */
#include "matchwindow.h"

#include "matchcurveview.h"
#include "matchsetupdialog.h"
#include "message.h"
#include "programplayer.h"
#include "soundanalyser.h"
#include "soundmapview.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <cmath>

namespace {

// How often the map takes the renders that came since: it places them all anew each time.
constexpr int kMapIntervalMs = 500;

QString distanceText(double distance)
{
    return QLocale().toString(distance, 'f', 2);
}

} // namespace

MatchWindow::MatchWindow(const TargetSound& target, const std::optional<SoundFeatures>& features,
                         MatchRun::Setup runSetup, QWidget* parent)
    : QDialog(parent), targetSound(target), setup(std::move(runSetup)), run(new MatchRun(this))
{
    setWindowTitle(tr("Match a sound"));
    // Closing the window deletes it, so a caller that holds a pointer to it must expect it to go.
    setAttribute(Qt::WA_DeleteOnClose);
    // Filled in here because ask() leaves the setup's target empty; the search compares against
    // these samples.
    setup.target = targetSound.samples;
    player = std::make_unique<ProgramPlayer>(this);

    const QString name = QFileInfo(targetSound.path).fileName();
    QString about = tr("Target: %1, %2 s; played as MIDI note %3; %4 renders.")
                        .arg(name, QLocale().toString(targetSound.fileSeconds, 'f', 2))
                        .arg(setup.note)
                        .arg(QLocale().toString(setup.settings.budget));
    // The notice goes on a line of its own, and only when reading the target left one.
    if (!targetSound.notice.isEmpty())
        about += QLatin1Char('\n') + targetSound.notice;
    targetLabel = new QLabel(about, this);
    targetLabel->setWordWrap(true);
    bestLabel = new QLabel(tr("No program compared yet."), this);
    statusLabel = new QLabel(this);
    statusLabel->setWordWrap(true);
    progressBar = new QProgressBar(this);
    progressBar->setRange(0, setup.settings.budget);
    progressBar->setValue(0);

    playTargetButton = new QPushButton(tr("Play the target"), this);
    playBestButton = new QPushButton(tr("Play the best"), this);
    playTargetButton->setToolTip(tr("Both play at one loudness, so that they compare by ear"));
    playBestButton->setToolTip(playTargetButton->toolTip());
    stopButton = new QPushButton(tr("Stop"), this);
    stopButton->setToolTip(tr("End the search after the programs being rendered; the best so far "
                              "is kept"));
    keepButton = new QPushButton(tr("Keep the best…"), this);
    keepButton->setToolTip(tr("Write the best programs as program files"));
    auto* closeButton = new QPushButton(tr("Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(playTargetButton);
    buttons->addWidget(playBestButton);
    buttons->addStretch(1);
    buttons->addWidget(stopButton);
    buttons->addWidget(keepButton);
    buttons->addWidget(closeButton);

    curve = new MatchCurveView(this);
    curve->setBudget(setup.settings.budget);
    map = new SoundMapView(this);
    // Without features the target has no place on the map, and the search can still run.
    if (features)
        map->setTarget(name, *features);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(curve);
    split->addWidget(map);
    split->setChildrenCollapsible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(targetLabel);
    layout->addWidget(bestLabel);
    layout->addWidget(progressBar);
    layout->addWidget(split, 1);
    layout->addWidget(statusLabel);
    layout->addLayout(buttons);

    // One timeout per start: showProgress() starts the timer again when new renders arrive, so an
    // idle search causes no redrawing.
    mapTimer.setSingleShot(true);
    mapTimer.setInterval(kMapIntervalMs);
    connect(&mapTimer, &QTimer::timeout, this, &MatchWindow::updateMap);
    connect(run, &MatchRun::progressed, this, &MatchWindow::showProgress);
    connect(run, &MatchRun::ended, this, &MatchWindow::showEnd);
    connect(playTargetButton, &QPushButton::clicked, this, &MatchWindow::playTarget);
    connect(playBestButton, &QPushButton::clicked, this, &MatchWindow::playBest);
    connect(stopButton, &QPushButton::clicked, this, &MatchWindow::stop);
    connect(keepButton, &QPushButton::clicked, this, &MatchWindow::keepBest);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    // A row of the map is an index into mapped, because updateMap() passes on every element in
    // order. Rows stay right while mapped grows, since renders are only appended. A row out of
    // range gives a default element with render 0, which matches no program.
    connect(map, &SoundMapView::playRequested, this,
            [this](int row) { playRender(mapped.value(row).render); });
    updateButtons();
    resize(900, 560);
}

MatchWindow::~MatchWindow() = default;

// Returns null when there is no plug-in path, when the user cancels either dialog, or when the
// sound cannot be read. Otherwise the window is new, neither shown nor started: the caller does
// both, and calls setKeeping() if programs are to be kept. The checks run from cheap to costly, so
// a missing library is reported before a file is asked for.
MatchWindow* MatchWindow::ask(QWidget* parent, const QString& pluginPath, const Recipe& recipe,
                              std::uint64_t seed, const QString& folder)
{
    const QString title = tr("Match a sound");
    if (pluginPath.isEmpty()) {
        Message::warning(parent, title,
                         tr("The header has no plug-in library to search its programs with."));
        return nullptr;
    }
    const QString path = QFileDialog::getOpenFileName(
        parent, title, folder,
        tr("Sound files (*.wav *.flac *.ogg *.oga *.aif *.aiff *.aifc);;All files (*)"));
    if (path.isEmpty())
        return nullptr;
    const TargetSound target = TargetSound::read(path);
    if (!target.isValid()) {
        Message::critical(parent, title, tr("The sound cannot be matched."), target.error);
        return nullptr;
    }
    SoundAnalyser analyser;
    // The analyser takes an array of channel pointers; for a mono sound the address of this one
    // pointer serves as that array.
    const float* channel = target.samples.data();
    const std::optional<SoundFeatures> features =
        analyser.analyse(&channel, 1, qsizetype(target.samples.size()));
    // A frequency of 0 counts as no pitch, as do missing features. The -1 that follows from it
    // turns off the dialog's option to follow the pitch.
    const bool pitched = features && features->f0Hz > 0.0;
    const int pitch = pitched ? MatchSearch::noteFor(features->f0Hz) : -1;
    QString about =
        tr("%1: %2 s")
            .arg(QFileInfo(path).fileName(), QLocale().toString(target.fileSeconds, 'f', 2));
    if (pitched)
        about += tr(", pitch %1 Hz (MIDI note %2)")
                     .arg(QLocale().toString(features->f0Hz, 'f', 1))
                     .arg(pitch);
    if (!target.notice.isEmpty())
        about += QLatin1Char('\n') + target.notice;
    MatchSetupDialog dialog(about, pitch, parent);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    MatchRun::Setup setup;
    setup.pluginPath = pluginPath;
    setup.recipe = recipe;
    setup.settings.budget = dialog.budget();
    setup.settings.keep = MatchRun::kKeptPrograms;
    setup.settings.seed = seed;
    setup.note = dialog.note();
    return new MatchWindow(target, features, setup, parent);
}

// The keep button stays disabled until a function is set here, even when there are programs to
// keep, hence the update.
void MatchWindow::setKeeping(const std::function<void(const QList<AuditionEntry>&)>& keep)
{
    keeping = keep;
    updateButtons();
}

void MatchWindow::start()
{
    // showEnd() sets finished, so a window runs one search: starting again would mix render
    // numbers that begin at 1 anew with those already in mapped.
    if (run->isRunning() || finished)
        return;
    statusLabel->setText(tr("Searching…"));
    run->start(setup);
    updateButtons();
}

void MatchWindow::stop()
{
    if (!run->isRunning())
        return;
    // This only asks for the end. The run still counts as running until its queued end reaches
    // showEnd(), and a generation under way may still report its progress first.
    run->stop();
    statusLabel->setText(tr("Stopping after the programs being rendered…"));
    stopButton->setEnabled(false);
}

bool MatchWindow::isRunning() const
{
    return run->isRunning();
}

QString MatchWindow::status() const
{
    return statusLabel->text();
}

void MatchWindow::showProgress(const MatchRun::Progress& progress)
{
    spent = progress.renders;
    // The progress bar ignores a value above its maximum, so the count is capped: 1010 renders on
    // a budget of 1000 show as full.
    progressBar->setValue(std::min(progress.renders, progressBar->maximum()));
    // The report carries only the distances of its own generation, which is what append() expects;
    // passing the whole curve would draw the earlier points again.
    curve->append(progress.curve);
    // Replaced, not added to: each report brings the full list, closest first, with its sounds.
    bestPrograms = progress.best;
    // A render without features cannot be placed on the map. It still counts in the renders spent.
    for (const MatchRun::Rendered& shown : progress.latest)
        if (shown.report.hasFeatures)
            mapped.append(shown);
    if (!bestPrograms.isEmpty()) {
        const MatchRun::Best& top = bestPrograms.constFirst();
        bestLabel->setText(tr("Best: distance %1, found by render %2 of %3.")
                               .arg(distanceText(top.distance), QLocale().toString(top.render),
                                    QLocale().toString(progress.renders)));
    } else {
        bestLabel->setText(tr("No program compared yet: %1 renders spent.")
                               .arg(QLocale().toString(progress.renders)));
    }
    // Starting an active timer would set it back to the full interval, so generations that arrive
    // faster than that would keep putting off the map.
    if (!mapTimer.isActive())
        mapTimer.start();
    updateButtons();
}

void MatchWindow::showEnd(MatchRun::Outcome outcome, const QString& reason)
{
    finished = true;
    // The map is drawn at once instead of waiting for the timer, so that it includes the last
    // generation.
    mapTimer.stop();
    updateMap();
    const QString best =
        bestPrograms.isEmpty()
            ? tr("no program rendered a sound that can be compared")
            : tr("the best distance is %1").arg(distanceText(bestPrograms.constFirst().distance));
    switch (outcome) {
    case MatchRun::Outcome::Done:
        statusLabel->setText(tr("Done: %1 renders; %2.").arg(QLocale().toString(spent), best));
        break;
    case MatchRun::Outcome::Stopped:
        statusLabel->setText(
            tr("Stopped after %1 renders; %2.").arg(QLocale().toString(spent), best));
        break;
    case MatchRun::Outcome::Failed:
        statusLabel->setText(
            tr("The search stopped after %1 renders: %2.").arg(QLocale().toString(spent), reason));
        break;
    }
    updateButtons();
    // Listeners hear of the end before the failure message is put up.
    emit ended(outcome);
    if (outcome == MatchRun::Outcome::Failed)
        Message::critical(this, tr("Match a sound"), tr("The search stopped: %1.").arg(reason),
                          bestPrograms.isEmpty()
                              ? QString()
                              : tr("The best programs found so far can still be kept."));
}

void MatchWindow::updateMap()
{
    QList<SoundMapView::Program> programs;
    programs.reserve(mapped.size());
    int bestRow = -1;
    // Render numbers start at 1, so 0 matches no element and bestRow stays -1. It also stays -1
    // when the best render is not in mapped.
    const int bestRender = bestPrograms.isEmpty() ? 0 : bestPrograms.constFirst().render;
    for (const MatchRun::Rendered& shown : std::as_const(mapped)) {
        // The size before the append is the row this program is about to take: the third one gets
        // row 2.
        if (shown.render == bestRender)
            bestRow = int(programs.size());
        // An infinite distance, from a render that could not be compared, is shown as "none".
        programs.append(
            {tr("Render %1, distance %2")
                 .arg(shown.render)
                 .arg(std::isfinite(shown.distance) ? distanceText(shown.distance) : tr("none")),
             shown.report.verdict, true, shown.report.features});
    }
    map->setPrograms(programs);
    map->highlight(bestRow);
}

// Derives the buttons from the run, bestPrograms and keeping, so it has to be called after a
// change to one of them.
void MatchWindow::updateButtons()
{
    const bool running = run->isRunning();
    stopButton->setEnabled(running);
    playBestButton->setEnabled(!bestPrograms.isEmpty());
    keepButton->setEnabled(!bestPrograms.isEmpty() && keeping != nullptr);
}

void MatchWindow::playTarget()
{
    // The target is mono, hence the single channel; the samples are copied because the player is
    // given a QList.
    player->play(QList<float>(targetSound.samples.cbegin(), targetSound.samples.cend()), 1);
}

void MatchWindow::playBest()
{
    if (!bestPrograms.isEmpty())
        playRender(bestPrograms.constFirst().render);
}

// Looks the render up among the current best, since mapped holds its renders without their signal.
// A point on the map can therefore lose its sound during the search, once closer programs push it
// out of the list; the status line then says so.
void MatchWindow::playRender(int render)
{
    for (const MatchRun::Best& program : std::as_const(bestPrograms))
        if (program.render == render) {
            player->play(program.sound.signal, program.sound.channels);
            return;
        }
    statusLabel->setText(
        tr("Only the %1 best programs keep their sound to play.").arg(MatchRun::kKeptPrograms));
}

// Takes the programs from the front, so the closest come first. A count above the number available
// gives them all, and 0 gives none.
QList<AuditionEntry> MatchWindow::bestEntries(int count) const
{
    QList<AuditionEntry> entries;
    for (const MatchRun::Best& program : bestPrograms) {
        if (entries.size() >= count)
            break;
        AuditionEntry entry;
        entry.values = program.values;
        entry.render = program.sound;
        entry.judged = true;
        // The history starts with one verdict, that of the render the search made.
        entry.history = {program.sound.verdict};
        entries.append(entry);
    }
    return entries;
}

void MatchWindow::keepBest()
{
    if (bestPrograms.isEmpty() || !keeping)
        return;
    bool ok = false;
    const int available = int(bestPrograms.size());
    // Suggests 5, or fewer when there are fewer: with 3 programs the default is 3 and the range 1
    // to 3. The dialog runs its own event loop, so a search still going may replace bestPrograms
    // meanwhile; the entries are taken afterwards, from the list as it is then.
    const int count = QInputDialog::getInt(this, tr("Keep the best"),
                                           tr("How many of the %1 best programs?").arg(available),
                                           std::min(5, available), 1, available, 1, &ok);
    if (!ok)
        return;
    keeping(bestEntries(count));
}

void MatchWindow::closeEvent(QCloseEvent* event)
{
    // The worker thread waits for the programs being rendered; then the window goes.
    run->stop();
    player->stop();
    // Once the close goes through, the window is deleted and its child run with it, whose
    // destructor deletes the worker.
    QDialog::closeEvent(event);
}
