#include "auditionwindow.h"
#include "dialoghelper.h"
#include "maindialog.h"
#include "parammanager.h"
#include "soundmapview.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QMediaDevices>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

constexpr int kSynthParams = 8;

// The file type dialog answered: a bank of count programs, listened to.
DialogAnswer listenedBank(int count)
{
    return DialogAnswer::custom([=](QDialog* dialog) {
        auto* bank = childWithText<QRadioButton>(dialog, "bank preset file (.fxb)");
        auto* check = childWithText<QCheckBox>(dialog, "Listen and reject bad programs");
        auto* next = childWithText<QPushButton>(dialog, "&Next");
        auto* spin = dialog->findChild<QSpinBox*>();
        if (!bank || !check || !next || !spin) {
            dialog->reject();
            QFAIL("not the file type dialog");
        }
        check->setChecked(true);
        bank->click();
        spin->setValue(count);
        next->click();
    });
}

// The fake synth with its level and pitch drawn, the rest fixed: programs that differ.
void varyingSynth(MainDialog& window)
{
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, fakePath("synth")));
    QAbstractItemModel* model = window.findChild<QTableView*>()->model();
    // The window seeds its draws from the time of day: the map's spread must not depend on it.
    qobject_cast<ParamManager*>(model)->generator().initSeed(1234);
    for (int row = 0; row < kSynthParams; ++row) {
        const bool drawn = row == 0 || row == 5;
        QVERIFY(model->setData(model->index(row, 1), drawn ? 0 : 2));
        if (drawn) {
            QVERIFY(model->setData(model->index(row, 3), row == 0 ? 0.8 : 1.0));
            QVERIFY(model->setData(model->index(row, 2), row == 0 ? 0.3 : 0.0));
        } else {
            QVERIFY(model->setData(model->index(row, 2), 0.0));
        }
    }
}

bool noSoundDevice()
{
    return QMediaDevices::audioOutputs().isEmpty();
}

SoundFeatures featuresOf(double lufs, double centroid, double f0)
{
    SoundFeatures f;
    f.loudnessLufs = lufs;
    f.truePeakDbtp = lufs + 10.0;
    f.centroidHz = centroid;
    f.spreadHz = centroid / 2.0;
    f.flatness = 0.1;
    f.rolloffHz = centroid * 2.0;
    f.f0Hz = f0;
    f.f0Confidence = 0.9;
    f.attackSeconds = 0.01;
    f.lengthSeconds = 1.0;
    f.soundingSeconds = 1.0;
    return f;
}

} // namespace

class TestSoundMap : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("KEL_WORKER", KEL_WORKER_PATH); }
    void mapFollowsTheTable();
    void programsWithoutFeaturesLeftOut();
    void mapFollowsTheGeneration();
    void nearestInDirection_data();
    void nearestInDirection();
};

// A real generation's results (a bank of the fake synth's 16 programs): one dot per program with
// features; a click on a dot selects its row and plays it; a row selected in the table is the dot
// marked; arrows and Space work on the map; the map saved as a PNG is the map's picture.
void TestSoundMap::mapFollowsTheTable()
{
    QTemporaryDir dir;
    MainDialog window;
    varyingSynth(window);
    QList<DialogAnswer> answers{listenedBank(16), DialogAnswer::file(dir.filePath("map.fxb")),
                                DialogAnswer::button(QMessageBox::Ok)};
    // Each play without a sound device says so in a box.
    for (int i = 0; noSoundDevice() && i < 3; ++i)
        answers.append(DialogAnswer::button(QMessageBox::Ok));
    answers.append(DialogAnswer::file(dir.filePath("the map")));
    DialogHelper helper(answers);
    generateButton(window)->click();
    auto* results = window.findChild<AuditionWindow*>();
    QVERIFY(results);
    results->show();
    QVERIFY(QTest::qWaitForWindowExposed(results));
    auto* table = results->findChild<QTableWidget*>();
    auto* map = results->findChild<SoundMapView*>();
    QVERIFY(table && map);
    QCOMPARE(table->rowCount(), 16);

    int withoutFeatures = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString verdict = table->item(row, AuditionWindow::VerdictColumn)->text();
        const bool none = verdict == "broken" || verdict == "crashed" || verdict == "hung";
        withoutFeatures += none ? 1 : 0;
        QCOMPARE(map->hasDot(row), !none);
    }
    QCOMPARE(map->dotCount(), 16 - withoutFeatures);
    QCOMPARE(map->leftOut(), withoutFeatures);
    QVERIFY(map->dotCount() >= 2);

    // The dots lie inside the map, not all on one spot. A click aims at a dot no other touches.
    QSet<QPair<int, int>> spots;
    QList<int> alone;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!map->hasDot(row))
            continue;
        const QPoint at = map->dotCentre(row);
        QVERIFY(map->viewport()->rect().contains(at));
        spots.insert({at.x(), at.y()});
        bool touched = false;
        for (int other = 0; other < table->rowCount(); ++other)
            touched = touched || (other != row && map->hasDot(other) &&
                                  (map->dotCentre(other) - at).manhattanLength() < 40);
        if (!touched)
            alone.append(row);
    }
    QVERIFY(alone.size() >= 2);
    const int first = alone.at(0), second = alone.at(1);
    QVERIFY(spots.size() > 1);
    QVERIFY(map->dotText(first).contains("LUFS"));

    // The table's selection marks the dot.
    table->selectRow(second);
    QCOMPARE(map->highlighted(), second);

    // A click on a dot: its row selected, and played.
    QSignalSpy plays(map, &SoundMapView::playRequested);
    QTest::mouseClick(map->viewport(), Qt::LeftButton, {}, map->dotCentre(first));
    QCOMPARE(table->currentRow(), first);
    QCOMPARE(map->highlighted(), first);
    QCOMPARE(plays.size(), 1);
    QCOMPARE(plays.at(0).at(0).toInt(), first);

    // Keyboard: an arrow moves to another dot and the table follows; Space plays it.
    results->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(results));
    QVERIFY(map->hasFocus());
    int moved = -1;
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down}) {
        QTest::keyClick(map, key);
        if (map->highlighted() != first) {
            moved = map->highlighted();
            break;
        }
    }
    QVERIFY(moved >= 0 && map->hasDot(moved));
    QCOMPARE(table->currentRow(), moved);
    QTest::keyClick(map, Qt::Key_Space);
    QCOMPARE(plays.size(), 2);
    QCOMPARE(plays.at(1).at(0).toInt(), moved);
    // Enter plays too, and is the map's: the window's default button does not close it.
    QTest::keyClick(map, Qt::Key_Return);
    QCOMPARE(plays.size(), 3);
    QVERIFY(results->isVisible());

    // The picture, under the name typed with the suffix added.
    auto* save = childWithText<QPushButton>(results, "Save the map as an image…");
    QVERIFY(save);
    save->click();
    KEL_VERIFY_DIALOGS(helper);
    const QImage saved(dir.filePath("the map.png"));
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.size(), map->viewport()->size());
    const QImage shown = map->image().convertToFormat(saved.format());
    QCOMPARE(saved, shown);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter(".png").size(), 1);
}

// Crashed, hung and broken programs stay in the table but have no place on the map, which says
// how many; a save into a folder that does not exist fails with the reason.
void TestSoundMap::programsWithoutFeaturesLeftOut()
{
    AuditionReport report;
    report.listened = true;
    const QList<Verdict::Kind> kinds = {
        Verdict::Kind::Ok, Verdict::Kind::Crashed, Verdict::Kind::Duplicate, Verdict::Kind::Broken,
        Verdict::Kind::Ok, Verdict::Kind::Hung,    Verdict::Kind::Duplicate};
    for (int k = 0; k < kinds.size(); ++k) {
        AuditionEntry entry;
        entry.name = QStringLiteral("P%1").arg(k);
        entry.render.verdict = kinds[k];
        entry.render.hasFeatures = k % 2 == 0;
        if (entry.render.hasFeatures)
            entry.render.features = featuresOf(-30.0 + k * 4, 500.0 + k * 300, 110.0 * (k + 1));
        // The last sounds as the first does: one spot for both.
        if (k == 6)
            entry.render.features = report.programs.first().render.features;
        report.programs.append(entry);
    }
    AuditionWindow results(report);
    results.show();
    QVERIFY(QTest::qWaitForWindowExposed(&results));
    auto* table = results.findChild<QTableWidget*>();
    auto* map = results.findChild<SoundMapView*>();
    QVERIFY(table && map);
    QCOMPARE(table->rowCount(), 7);
    QCOMPARE(map->dotCount(), 4);
    QCOMPARE(map->leftOut(), 3);
    QVERIFY(!map->hasDot(1) && !map->hasDot(3) && !map->hasDot(5));
    QVERIFY(map->dotText(4).startsWith("P4 (ok)"));
    // Hovering names the program under the pointer, and the one sharing its spot.
    QCOMPARE(map->dotCentre(6), map->dotCentre(0));
    const QString shared = map->hoverText(map->dotCentre(6));
    QVERIFY2(shared.startsWith("P0 (ok)") && shared.endsWith("\n1 more program on the same spot"),
             qPrintable(shared));
    const QString tip = map->hoverText(map->dotCentre(4));
    QVERIFY2(
        tip.startsWith("P4 (ok)\nLoudness: -14.0 LUFS\nCentroid: 1700 Hz\nFundamental: 550 Hz"),
        qPrintable(tip));
    QVERIFY(map->hoverText(QPoint(1, map->viewport()->height() / 2)).isEmpty());
    // A row without a dot marks none.
    table->selectRow(1);
    QCOMPARE(map->highlighted(), -1);
    table->selectRow(2);
    QCOMPARE(map->highlighted(), 2);

    QTemporaryDir dir;
    QString why;
    QVERIFY(!map->saveImage(dir.filePath("missing/map.png"), &why));
    QVERIFY(!why.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath("missing/map.png")));
}

// A bred generation, then Back: the map shows the programs of the generation the table shows.
void TestSoundMap::mapFollowsTheGeneration()
{
    QTemporaryDir dir;
    MainDialog window;
    varyingSynth(window);
    DialogHelper helper(
        {DialogAnswer::custom([](QDialog* dialog) {
             auto* files = childWithText<QRadioButton>(dialog, "several program files (.fxp)");
             auto* check = childWithText<QCheckBox>(dialog, "Listen and reject bad programs");
             auto* next = childWithText<QPushButton>(dialog, "&Next");
             auto* spin = dialog->findChild<QSpinBox*>();
             if (!files || !check || !next || !spin) {
                 dialog->reject();
                 return;
             }
             check->setChecked(true);
             files->click();
             spin->setValue(12);
             next->click();
         }),
         DialogAnswer::file(dir.filePath("g.fxp")), DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);
    auto* results = window.findChild<AuditionWindow*>();
    QVERIFY(results);
    auto* map = results->findChild<SoundMapView*>();
    const auto shownOnMap = [&] {
        const AuditionReport& report = results->generations().current().report;
        for (int row = 0; row < report.programs.size(); ++row) {
            const SoundFeatures& f = report.programs.at(row).render.features;
            if (map->hasDot(row) != report.programs.at(row).render.hasFeatures)
                return false;
            if (map->hasDot(row) &&
                !map->dotText(row).contains(
                    QStringLiteral("Centroid: %1 Hz").arg(f.centroidHz, 0, 'f', 0)))
                return false;
        }
        return map->dotCount() + map->leftOut() == report.programs.size();
    };
    QVERIFY(shownOnMap());
    const QString before = map->dotText(0);
    results->setMarked(0, true);
    results->setMarked(3, true);
    childWithText<QPushButton>(results, "Breed")->click();
    QCOMPARE(results->generations().current().number, 2);
    QVERIFY(shownOnMap());
    childWithText<QPushButton>(results, "Back")->click();
    QCOMPARE(results->generations().current().number, 1);
    QVERIFY(shownOnMap());
    QCOMPARE(map->dotText(0), before);
}

void TestSoundMap::nearestInDirection_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    // 0 in the middle; 1 right and near; 2 right and far; 3 up and a little right; 4 left and
    // far off the axis (outside 45 degrees of left).
    QTest::newRow("right: the nearest ahead") << 0 << int(Qt::Key_Right) << 1;
    QTest::newRow("up: ahead, not aside") << 0 << int(Qt::Key_Up) << 3;
    QTest::newRow("left: none within the cone") << 0 << int(Qt::Key_Left) << -1;
    QTest::newRow("down from the top") << 3 << int(Qt::Key_Down) << 0;
    QTest::newRow("left from the far right") << 2 << int(Qt::Key_Left) << 1;
    QTest::newRow("no selection: the one nearest the middle") << -1 << int(Qt::Key_Right) << 1;
    QTest::newRow("not an arrow") << 0 << int(Qt::Key_A) << -1;
}

void TestSoundMap::nearestInDirection()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, expected);
    const QList<QPointF> points = {{100, 100}, {130, 105}, {200, 100}, {110, 40}, {60, 160}};
    QCOMPARE(SoundMapView::nearestInDirection(points, from, key), expected);
}

KEL_TEST_MAIN(TestSoundMap)
#include "tst_soundmap.moc"
