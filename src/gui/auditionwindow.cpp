#include "auditionwindow.h"

#include "inputfile.h"
#include "kelvsthost.h"
#include "loudnessmatch.h"
#include "message.h"
#include "playback.h"
#include "presetcontent.h"
#include "wavwriter.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A level as a bar: tenths of a dB above the floor; the text says the number or why there is
// none.
QProgressBar* levelBar(double dbfs, bool known, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(
        0, int(std::lround((AuditionWindow::kCeilingDbfs - AuditionWindow::kFloorDbfs) * 10.0)));
    const double shown = std::clamp(dbfs, AuditionWindow::kFloorDbfs, AuditionWindow::kCeilingDbfs);
    bar->setValue(known ? int(std::lround((shown - AuditionWindow::kFloorDbfs) * 10.0)) : 0);
    bar->setFormat(known ? QStringLiteral("%1 dBFS").arg(dbfs, 0, 'f', 1) : QStringLiteral("-"));
    bar->setTextVisible(true);
    return bar;
}

QString verdictTip(Verdict::Kind kind)
{
    const auto tr = [](const char* text) { return AuditionWindow::tr(text); };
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
    return flag;
}

// Why a program was drawn anew: the verdict of each draw, the last one kept.
QString drawsTip(int draws, const QList<Verdict::Kind>& history)
{
    if (draws <= 1)
        return AuditionWindow::tr("Drawn once: the first draw was kept.");
    QStringList lines{AuditionWindow::tr("Drawn %1 times:").arg(draws)};
    for (qsizetype k = 0; k < history.size(); ++k)
        lines.append(AuditionWindow::tr("draw %1: %2%3")
                         .arg(k + 1)
                         .arg(Verdict::name(history.at(k)),
                              k + 1 == history.size() ? AuditionWindow::tr(" (kept)")
                                                      : AuditionWindow::tr(", drawn anew")));
    return lines.join(QLatin1Char('\n'));
}

bool hasLevels(const WorkerClient::Program& program)
{
    return program.verdict != Verdict::Kind::Crashed && program.verdict != Verdict::Kind::Hung;
}

// Planar to interleaved, which the sound device takes.
QByteArray interleaved(const QList<float>& planar, int channels)
{
    const qsizetype frames = channels > 0 ? planar.size() / channels : 0;
    QByteArray bytes(frames * channels * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto* out = reinterpret_cast<float*>(bytes.data());
    for (qsizetype f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            *out++ = planar.at(c * frames + f);
    return bytes;
}

} // namespace

AuditionWindow::AuditionWindow(const AuditionReport& heard, QWidget* parent)
    : QDialog(parent), report(heard)
{
    setWindowTitle(tr("Listened programs"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* fileLabel = new QLabel(QFileInfo(report.presetPath).fileName(), this);
    verificationLabel = new QLabel(report.summary(), this);
    verificationLabel->setWordWrap(true);

    table = new QTableWidget(int(report.programs.size()), ColumnCount, this);
    table->setHorizontalHeaderLabels({tr("File"), tr("Program"), tr("Draws"), tr("Verdict"),
                                      tr("Flags"), tr("Peak"), tr("RMS"), QString()});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    const QStringList names = storedNames();
    for (int row = 0; row < table->rowCount(); ++row) {
        // What the file holds is the name a host shows; the plug-in's own, for a bank chunk.
        if (!names.value(row).isEmpty())
            report.programs[row].name = names.at(row);
        fillRow(row);
    }
    table->resizeColumnsToContents();
    for (int column : {PeakColumn, RmsColumn})
        table->setColumnWidth(column, qMax(table->columnWidth(column), 140));

    keepButton = new QPushButton(tr("Keep the previews"), this);
    detailsButton = new QPushButton(tr("Details"), this);
    detailsButton->setCheckable(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(keepButton, QDialogButtonBox::ActionRole);
    buttons->addButton(detailsButton, QDialogButtonBox::ActionRole);

    detailsText = new QPlainTextEdit(this);
    detailsText->setReadOnly(true);
    detailsText->setPlainText(report.details.trimmed().isEmpty()
                                  ? tr("The render worker wrote nothing on its standard error.")
                                  : report.details.trimmed());
    detailsText->setMaximumHeight(120);
    detailsText->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileLabel);
    layout->addWidget(verificationLabel);
    layout->addWidget(table, 1);
    layout->addWidget(buttons);
    layout->addWidget(detailsText);

    connect(keepButton, &QPushButton::clicked, this, &AuditionWindow::keepPreviews);
    connect(detailsButton, &QPushButton::toggled, detailsText, &QWidget::setVisible);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    resize(760, 480);
}

AuditionWindow::~AuditionWindow()
{
    if (playback)
        playback->stop();
}

void AuditionWindow::fillRow(int row)
{
    const AuditionEntry& entry = report.programs.at(row);
    const WorkerClient::Program& render = entry.render;
    const auto item = [](const QString& text) {
        auto* cell = new QTableWidgetItem(text);
        return cell;
    };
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
    playButton->setEnabled(!render.signal.isEmpty());
    connect(playButton, &QPushButton::clicked, this, [this, row] { play(row); });
    table->setCellWidget(row, PlayColumn, playButton);
}

void AuditionWindow::play(int row)
{
    const WorkerClient::Program& render = report.programs.at(row).render;
    if (render.signal.isEmpty() || render.channels <= 0)
        return;
    if (!playback) {
        QString why;
        playback = Playback::create(&why);
        if (!playback) {
            Message::critical(this, tr("Playing a program"),
                              tr("The sound module could not be loaded."), why);
            return;
        }
    }
    // At one loudness, so that programs compare by ear.
    const Playback::Result result = playback->play(
        interleaved(LoudnessMatch::preview(render.signal, render.channels).signal, render.channels),
        render.channels, ProgramGate::kSampleRate);
    if (result == Playback::Result::NoDevice)
        Message::warning(this, tr("Playing a program"),
                         tr("No sound device: the program cannot be played."));
    else if (result == Playback::Result::UnsupportedFormat)
        Message::warning(this, tr("Playing a program"),
                         tr("The sound device does not play 32-bit float sound at %1 Hz.")
                             .arg(ProgramGate::kSampleRate));
}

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
        names.append(own.isEmpty() ? nameOf(preset, k) : nameOf(read(own), 0));
    }
    return names;
}

bool AuditionWindow::keepPreviews()
{
    QStringList written;
    for (qsizetype k = 0; k < report.programs.size() && k < report.previewPaths.size(); ++k) {
        const WorkerClient::Program& render = report.programs.at(k).render;
        if (render.signal.isEmpty())
            continue;
        const QString& path = report.previewPaths.at(k);
        QString reason;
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
