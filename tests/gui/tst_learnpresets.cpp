// Import → "Learn from presets…" through the real window: a folder of programs generated with two
// rows held constant gives those rows as constant and the others spread around the values used,
// as one step that Undo takes back; chunk banks are read through the plug-in by the worker; the
// fakes and Kars.

#include "dialoghelper.h"
#include "fixtures.h"
#include "maindialog.h"
#include "parammanager.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QUndoStack>

namespace {

// Drives one MainDialog as a user would. The table model, undo stack and menu actions are looked
// up in the live window at each call, so nothing here goes stale when the window changes them.
struct Window
{
    MainDialog window;

    // The first table view must hold the ParamManager itself. With a proxy model in between, the
    // cast would give null and rows() would dereference it.
    ParamManager* model() const
    {
        return qobject_cast<ParamManager*>(window.findChild<QTableView*>()->model());
    }
    QUndoStack* history() const { return window.findChild<QUndoStack*>(); }
    QAction* importAction(const QString& text)
    {
        return menuAction(window, QStringLiteral("&Import"), text);
    }
    // The answer is queued before trigger(), because the action does not return until its file
    // dialog has been dealt with. A pending answer afterwards means that the dialog never opened.
    bool import(const QString& path)
    {
        DialogHelper helper({DialogAnswer::file(path)});
        importAction("Import informations about &VST Plugin")->trigger();
        return helper.failure().isEmpty() && helper.pending() == 0;
    }
    // Copies the settings of each row into a list of its own, so a snapshot taken before learning
    // can still be compared after the table has changed.
    QList<RowSettings> rows() const
    {
        QList<RowSettings> settings;
        for (int row = 0; row < model()->rowCount(); ++row)
            settings.append(model()->settings(row));
        return settings;
    }
};

// Runs the command-line program and waits up to 120 seconds. A program that does not start, hangs
// or crashes gives -1, so comparing the result with 0 catches these as well as an ordinary error
// exit.
int kel(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(KEL_BINARY), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// A list entry of rows normal around 0.5, the held rows constant: the first at 0.25, the other
// at 0.75.
QByteArray listFor(const QString& library, const QString& id, bool chunk, int params,
                   const QList<int>& held)
{
    // The three-string arg() fills %1 to %3 in one pass. The arg(params) after it takes the lowest
    // marker left, which is %4, although that one stands before %2 and %3 in the text.
    QByteArray xml = QStringLiteral("<?xml version=\"1.0\"?>\n<kel_vst_list><vst name=\"E\" "
                                    "fx_id=\"%1\" fx_version=\"1\" nb_param=\"%4\" chunk=\"%2\" "
                                    "fx_path=\"%3\">")
                         .arg(id, chunk ? "true" : "false", library)
                         .arg(params)
                         .toUtf8();
    // With 8 parameters and held rows {2, 5}, row 2 is constant at 0.25 and row 5 constant at
    // 0.75. The other six are normal and carry 0.75 only as their stored value.
    for (int i = 0; i < params; ++i)
        xml += QStringLiteral("<param index=\"%1\" mode=\"%2\" min=\"0\" max=\"1\" mid=\"0.5\" "
                              "dev=\"0.1\" val=\"%3\"/>")
                   .arg(i)
                   .arg(held.contains(i) ? "constant" : "normal")
                   .arg(i == held.value(0) ? 0.25 : 0.75)
                   .toUtf8();
    return xml + "</vst></kel_vst_list>\n";
}

} // namespace

class TestLearnPresets : public QObject
{
    Q_OBJECT
private slots:
    // The order inside held matters: its first row is expected at 0.25 and the second at 0.75. In
    // the Kars row only parameter 1 is left to vary.
    void learnsTheHeldRowsAsOneStep_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("chunk");
        QTest::addColumn<int>("params");
        QTest::addColumn<QList<int>>("held");
        QTest::newRow("program files")
            << fakePath("synth") << "FkSy" << false << 8 << QList<int>{2, 5};
        QTest::newRow("chunk banks, through the worker")
            << fakePath("chunk_bank") << "FkCb" << true << 8 << QList<int>{2, 5};
        QTest::newRow("Kars") << QStringLiteral("/usr/lib/vst/Kars-vst.so") << "DKrs" << false << 3
                              << QList<int>{0, 2};
    }
    void learnsTheHeldRowsAsOneStep()
    {
        QFETCH(QString, library);
        QFETCH(QString, id);
        QFETCH(bool, chunk);
        QFETCH(int, params);
        QFETCH(QList<int>, held);
        if (!QFileInfo::exists(library))
            QSKIP("the plug-in is not installed");
        // Set before the window and the kel processes exist; child processes inherit the
        // environment.
        qputenv("KEL_WORKER", KEL_WORKER_PATH);
        QTemporaryDir dir;
        const QString list = dir.filePath("l.kel");
        QVERIFY(writeBytes(list, listFor(library, id, chunk, params, held)));
        const QString presets = dir.filePath("presets");
        // A fixed seed makes the generated values, and so the learned ones, the same on each run.
        const QStringList base{"generate", "--list", list, "--entry", "E", "--seed", "11"};
        if (chunk) {
            // A bank is written to a named file inside the folder, so the folder is made first.
            // The programs branch passes the folder itself as the output.
            QVERIFY(QDir().mkpath(presets));
            // Three banks of 10 make the same 30 programs as the other branch. Each bank has its
            // own seed, so they do not repeat one another.
            for (int b = 0; b < 3; ++b)
                QCOMPARE(kel({"generate", "--list", list, "--entry", "E", "--seed",
                              QString::number(b), "--kind", "bank", "--count", "10", "--out",
                              presets + QStringLiteral("/b%1.fxb").arg(b)}),
                         0);
        } else {
            QCOMPARE(
                kel(base + QStringList{"--kind", "programs", "--count", "30", "--out", presets}),
                0);
        }
        // The suffix gets this file picked up with the presets and its content gets it rejected,
        // which accounts for the one file passed over in the report.
        QVERIFY(writeBytes(presets + "/notes.fxp", "not a preset"));

        Window w;
        QVERIFY(w.import(library));
        // Taken after the import, so that undoing the learning must lead back to the imported
        // rows. The step count likewise includes whatever the import pushed.
        const QList<RowSettings> before = w.rows();
        QCOMPARE(before.size(), params);
        const int steps = w.history()->count();

        DialogHelper helper({DialogAnswer::file(presets), DialogAnswer::button(QMessageBox::Ok)});
        w.importAction("Learn from presets…")->trigger();
        KEL_VERIFY_DIALOGS(helper);
        QCOMPARE(helper.records().size(), 2);
        QCOMPARE(helper.records().at(0).kind, QStringLiteral("file"));
        // 30 programs come from 3 files as banks, or from 30 files of one program each.
        verifyBox(helper.records().at(1), "information", "Learn from presets",
                  QStringLiteral("Learned from 30 programs in %1 files; 1 file passed over")
                      .arg(chunk ? 3 : 30));
        QVERIFY(helper.records().at(1).informativeText.contains("notes.fxp: not a preset file"));

        const QList<RowSettings> learned = w.rows();
        for (int row = 0; row < params; ++row) {
            const RowSettings& s = learned.at(row);
            if (held.contains(row)) {
                QCOMPARE(s.mode, qint32(Constant));
                QCOMPARE(s.val, row == held.value(0) ? 0.25f : 0.75f);
                continue;
            }
            // The values are random draws around 0.5, so either spread mode is accepted. The range
            // must straddle 0.5 and the middle may be off by less than 0.1.
            QVERIFY2(s.mode == Normal || s.mode == Uniform, qPrintable(QString::number(row)));
            QVERIFY(s.min < 0.5f && s.max > 0.5f);
            QVERIFY(qAbs(s.mid - 0.5f) < 0.1f);
        }
        // One step, which Undo takes back whole.
        QCOMPARE(w.history()->count(), steps + 1);
        QCOMPARE(w.history()->undoText(), QStringLiteral("Learn from presets"));
        w.history()->undo();
        QCOMPARE(w.rows(), before);
    }

    void aFolderWithoutPresetsLeavesTheTable()
    {
        QTemporaryDir dir;
        // A folder that is not empty but holds neither suffix, so the warning comes from the lack
        // of matching files.
        QVERIFY(writeBytes(dir.filePath("readme.txt"), "no presets"));
        Window w;
        QVERIFY(w.import(fakePath("synth")));
        const QList<RowSettings> before = w.rows();
        const int steps = w.history()->count();
        DialogHelper helper(
            {DialogAnswer::file(dir.path()), DialogAnswer::button(QMessageBox::Ok)});
        w.importAction("Learn from presets…")->trigger();
        KEL_VERIFY_DIALOGS(helper);
        QCOMPARE(helper.records().size(), 2);
        verifyBox(helper.records().at(1), "warning", "Learn from presets",
                  QStringLiteral("No .fxp or .fxb files in %1.").arg(dir.path()));
        QCOMPARE(w.rows(), before);
        // Not even an empty step may be pushed, or Undo would seem to do nothing.
        QCOMPARE(w.history()->count(), steps);
    }
};

// A Q_OBJECT class defined in a source file needs its generated moc code included in that same
// file.
KEL_TEST_MAIN(TestLearnPresets)
#include "tst_learnpresets.moc"
