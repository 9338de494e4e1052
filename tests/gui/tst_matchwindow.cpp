// Import → "Match a sound…" through the real window and the real worker, on the fake synth: the
// target's file and the search's settings asked, the search seen while it runs (the window
// answers meanwhile), Stop keeping the best so far, the best kept as program files that hold the
// values found, and a target that cannot be read told with the file and the reason.

#include "dialoghelper.h"
#include "fixtures.h"
#include "maindialog.h"
#include "matchcurveview.h"
#include "matchwindow.h"
#include "presetcontent.h"
#include "soundmapview.h"
#include "testhelpers.h"
#include "testmain.h"
#include "wavwriter.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <cmath>

namespace {

QAction* importAction(MainDialog& window, const QString& text)
{
    return menuAction(window, QStringLiteral("&Import"), text);
}

// A decaying tone at the fake synth's level and pitch range, so that close programs exist.
QString writeTone(const QString& path, double hz)
{
    QList<float> samples(48000);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = float(0.1 * std::exp(-3.0 * double(i) / 48000.0) *
                           std::sin(2.0 * M_PI * hz * double(i) / 48000.0));
    QString error;
    return WavWriter::write(path, samples, 1, 48000, &error) ? path : QString();
}

// Answers the settings dialog: the budget, and whether to follow the target's pitch.
DialogAnswer settings(int budget, bool followPitch)
{
    return DialogAnswer::custom([budget, followPitch](QDialog* dialog) {
        dialog->findChild<QSpinBox*>(QStringLiteral("budget"))->setValue(budget);
        dialog->findChild<QCheckBox*>(QStringLiteral("followPitch"))->setChecked(followPitch);
        dialog->accept();
    });
}

} // namespace

class TestMatchWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString tone;

    // The main window with the fake synth's header current.
    bool importSynth(MainDialog& window)
    {
        DialogHelper helper({DialogAnswer::file(fakePath(QStringLiteral("synth")))});
        importAction(window, QStringLiteral("Import informations about &VST Plugin"))->trigger();
        return helper.failure().isEmpty() && helper.pending() == 0;
    }

    MatchWindow* startMatch(MainDialog& window, const QString& target, int budget, bool followPitch)
    {
        DialogHelper helper({DialogAnswer::file(target), settings(budget, followPitch)});
        importAction(window, QStringLiteral("Match a sound…"))->trigger();
        if (!helper.failure().isEmpty() || helper.pending() != 0)
            return nullptr;
        return window.findChild<MatchWindow*>();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        qputenv("KEL_WORKER", KEL_WORKER_PATH);
        tone = writeTone(dir.filePath(QStringLiteral("tone.wav")), 440.0);
        QVERIFY(!tone.isEmpty());
    }

    // The whole budget spent: the curve falls, the map holds every compared render and the
    // target, and the best programs are written as files holding their values.
    void searchesAndKeeps()
    {
        MainDialog window;
        QVERIFY(importSynth(window));
        MatchWindow* match = startMatch(window, tone, 150, true);
        QVERIFY(match);
        // Following the pitch: 440 Hz is MIDI note 69.
        QVERIFY(match->findChild<QLabel*>()->text().contains(QLatin1String("MIDI note 69")));
        QSignalSpy ended(match, &MatchWindow::ended);
        QVERIFY(match->isRunning());
        QVERIFY(ended.wait(120000));
        QCOMPARE(ended.constFirst().constFirst().value<MatchRun::Outcome>(),
                 MatchRun::Outcome::Done);
        QCOMPARE(match->renders(), 150);
        QVERIFY(match->status().startsWith(QLatin1String("Done: 150 renders")));
        const QList<MatchRun::Best> best = match->best();
        QVERIFY(best.size() >= 3);
        for (qsizetype k = 1; k < best.size(); ++k)
            QVERIFY(best.at(k - 1).distance <= best.at(k).distance);
        const auto* curve = match->findChild<MatchCurveView*>();
        QVERIFY(curve->pointCount() > 0);
        QCOMPARE(curve->lastPoint().x(), 150.0);
        QCOMPARE(curve->lastPoint().y(), best.constFirst().distance);
        const auto* map = match->findChild<SoundMapView*>();
        QVERIFY(map->hasTarget());
        QCOMPARE(map->dotCount(), match->mapRows());
        QVERIFY(map->dotCount() > 100);

        const QString kept = dir.filePath(QStringLiteral("matched.fxp"));
        DialogHelper helper({DialogAnswer::custom([](QDialog* dialog) {
                                 auto* input = qobject_cast<QInputDialog*>(dialog);
                                 input->setIntValue(3);
                                 input->accept();
                             }),
                             DialogAnswer::file(kept), DialogAnswer::button(QMessageBox::Ok)});
        match->keepBest();
        KEL_VERIFY_DIALOGS(helper);
        QCOMPARE(helper.records().at(0).kind, QStringLiteral("input"));
        QCOMPARE(helper.records().at(1).kind, QStringLiteral("file"));
        QVERIFY(helper.records().at(1).saveDialog);
        QCOMPARE(helper.records().at(2).kind, QStringLiteral("information"));
        QVERIFY2(helper.records().at(2).informativeText.contains(QLatin1String("loads as written")),
                 qPrintable(helper.records().at(2).informativeText));
        for (int k = 0; k < 3; ++k) {
            const QString path =
                dir.filePath(QStringLiteral("matched-%1.fxp").arg(k + 1, 3, 10, QLatin1Char('0')));
            const PresetContent content = PresetContent::parse(readBytes(path));
            QCOMPARE(content.status, PresetContent::Status::Ok);
            QCOMPARE(content.kind, PresetContent::Kind::Program);
            QCOMPARE(content.programs.constFirst().values, best.at(k).values);
        }
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("matched-004.fxp"))));
        match->close();
    }

    // Stop ends the search between generations, keeping the best so far; the window answers
    // while the search runs; closing it while it searches leaves the main window whole.
    void stopsAndCloses()
    {
        MainDialog window;
        QVERIFY(importSynth(window));
        MatchWindow* match = startMatch(window, tone, 100000, false);
        QVERIFY(match);
        QSignalSpy ended(match, &MatchWindow::ended);
        QTRY_VERIFY_WITH_TIMEOUT(match->renders() > 0, 60000);
        int ticks = 0;
        QTimer clock;
        connect(&clock, &QTimer::timeout, this, [&ticks] { ++ticks; });
        clock.start(10);
        QTest::qWait(300);
        // The window's events went on: the search is not run on its thread.
        QVERIFY(ticks >= 10);
        match->stop();
        QVERIFY(ended.wait(60000));
        QCOMPARE(ended.constFirst().constFirst().value<MatchRun::Outcome>(),
                 MatchRun::Outcome::Stopped);
        QVERIFY(match->renders() < 100000);
        QVERIFY(!match->best().isEmpty());
        QVERIFY(match->status().startsWith(QLatin1String("Stopped after")));
        match->close();
        QTRY_VERIFY(!window.findChild<MatchWindow*>());

        QPointer<MatchWindow> second = startMatch(window, tone, 100000, false);
        QVERIFY(second);
        QTRY_VERIFY_WITH_TIMEOUT(second->renders() > 0, 60000);
        second->close();
        QTRY_VERIFY(!second);
        QVERIFY(importAction(window, QStringLiteral("Match a sound…"))->isEnabled());
    }

    // A plug-in the worker cannot open ends the search with a box that says why; the window stays
    // with what it had.
    void searchFailureIsTold()
    {
        const QString gone = dir.filePath(QStringLiteral("gone.so"));
        QVERIFY(QFile::copy(fakePath(QStringLiteral("synth")), gone));
        MainDialog window;
        {
            DialogHelper helper({DialogAnswer::file(gone)});
            importAction(window, QStringLiteral("Import informations about &VST Plugin"))
                ->trigger();
            KEL_VERIFY_DIALOGS(helper);
        }
        QVERIFY(QFile::remove(gone));
        DialogHelper helper({DialogAnswer::file(tone), settings(100, false),
                             DialogAnswer::button(QMessageBox::Ok)});
        importAction(window, QStringLiteral("Match a sound…"))->trigger();
        auto* match = window.findChild<MatchWindow*>();
        QVERIFY(match);
        QSignalSpy ended(match, &MatchWindow::ended);
        QVERIFY(ended.wait(60000));
        QTRY_COMPARE(helper.pending(), 0);
        KEL_VERIFY_DIALOGS(helper);
        QCOMPARE(ended.constFirst().constFirst().value<MatchRun::Outcome>(),
                 MatchRun::Outcome::Failed);
        const DialogRecord& box = helper.records().at(2);
        QCOMPARE(box.kind, QStringLiteral("critical"));
        QVERIFY2(box.text.startsWith(QLatin1String("The search stopped: the library cannot be "
                                                   "loaded: ") +
                                     gone),
                 qPrintable(box.text));
        QVERIFY(match->status().startsWith(QLatin1String("The search stopped after 0 renders")));
        QVERIFY(match->best().isEmpty());
        match->close();
    }

    // A target that cannot be read is a box naming the file and why; no window opens.
    void unreadableTarget_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a sound") << QByteArray("plain text, not a sound\n") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
        QList<float> quiet(4800, 0.0f);
        QTest::newRow("silent") << WavWriter::bytes(quiet, 1, 48000) << QStringLiteral("silent");
    }
    void unreadableTarget()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString path = dir.filePath(QStringLiteral("bad.wav"));
        QVERIFY(writeBytes(path, bytes));
        MainDialog window;
        QVERIFY(importSynth(window));
        DialogHelper helper({DialogAnswer::file(path), DialogAnswer::button(QMessageBox::Ok)});
        importAction(window, QStringLiteral("Match a sound…"))->trigger();
        KEL_VERIFY_DIALOGS(helper);
        const DialogRecord& box = helper.records().at(1);
        verifyBox(box, QStringLiteral("critical"), QStringLiteral("Match a sound"),
                  QStringLiteral("The sound cannot be matched."));
        QVERIFY(box.informativeText.contains(path));
        QVERIFY(box.informativeText.contains(reason));
        QVERIFY(!window.findChild<MatchWindow*>());
    }
};

KEL_TEST_MAIN(TestMatchWindow)
#include "tst_matchwindow.moc"
