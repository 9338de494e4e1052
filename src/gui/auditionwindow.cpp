#include "auditionwindow.h"

#include "loudnessmatch.h"
#include "message.h"
#include "wavwriter.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMediaDevices>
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

AuditionWindow::AuditionWindow(const AuditionReport& report, QWidget* parent)
    : QDialog(parent), report(report)
{
    setWindowTitle(tr("Listened programs"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* fileLabel = new QLabel(QFileInfo(report.presetPath).fileName(), this);
    verificationLabel = new QLabel(report.summary(), this);
    verificationLabel->setWordWrap(true);

    table = new QTableWidget(int(report.programs.size()), ColumnCount, this);
    table->setHorizontalHeaderLabels(
        {tr("Program"), tr("Draws"), tr("Verdict"), tr("Flags"), tr("Peak"), tr("RMS"), QString()});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    for (int row = 0; row < table->rowCount(); ++row)
        fillRow(row);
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
    if (sink)
        sink->stop();
}

void AuditionWindow::fillRow(int row)
{
    const AuditionEntry& entry = report.programs.at(row);
    const WorkerClient::Program& render = entry.render;
    const auto item = [](const QString& text) {
        auto* cell = new QTableWidgetItem(text);
        return cell;
    };
    table->setItem(row, NameColumn, item(entry.name));
    table->setItem(row, DrawsColumn, item(QString::number(entry.draws)));
    table->setItem(row, VerdictColumn, item(Verdict::name(render.verdict)));
    table->setItem(row, FlagsColumn, item(render.flags.join(QStringLiteral(", "))));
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
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        Message::warning(this, tr("Playing a program"),
                         tr("No sound device: the program cannot be played."));
        return;
    }
    QAudioFormat format;
    format.setSampleRate(ProgramGate::kSampleRate);
    format.setChannelCount(render.channels);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) {
        Message::warning(this, tr("Playing a program"),
                         tr("The sound device does not play 32-bit float sound at %1 Hz.")
                             .arg(ProgramGate::kSampleRate));
        return;
    }
    if (sink)
        sink->stop();
    playingDevice.close();
    // At one loudness, so that programs compare by ear.
    playing =
        interleaved(LoudnessMatch::preview(render.signal, render.channels).signal, render.channels);
    playingDevice.setBuffer(&playing);
    playingDevice.open(QIODevice::ReadOnly);
    sink = std::make_unique<QAudioSink>(device, format);
    sink->start(&playingDevice);
}

bool AuditionWindow::keepPreviews()
{
    int written = 0;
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
        ++written;
    }
    Message::information(this, tr("Saving the previews"),
                         tr("%1 previews were written next to the preset:\n%2\nto\n%3")
                             .arg(written)
                             .arg(report.previewPaths.value(0),
                                  report.previewPaths.value(report.previewPaths.size() - 1)));
    return true;
}
