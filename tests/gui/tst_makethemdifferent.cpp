// "Make them different" in the window: the real file type dialog, answered by the dialog
// helper, reaches the generation run; the success box tells how many candidates were drawn,
// rejected and passed over.

#include "auditionwindow.h"
#include "dialoghelper.h"
#include "maindialog.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>

namespace {

constexpr int kSynthParams = 8;

struct Seen
{
    bool offByDefault = false;
    bool needsListening = false;
};

// A bank of `count`, listening on, "Make them different" as asked; seen tells how the box
// started and that it cannot be on without listening.
DialogAnswer fileType(int count, bool different, Seen* seen)
{
    return DialogAnswer::custom([=](QDialog* dialog) {
        auto* bank = childWithText<QRadioButton>(dialog, "bank preset file (.fxb)");
        auto* listen = childWithText<QCheckBox>(dialog, "Listen and reject bad programs");
        auto* diverse = childWithText<QCheckBox>(dialog, "Make them different");
        auto* next = childWithText<QPushButton>(dialog, "&Next");
        auto* spin = dialog->findChild<QSpinBox*>();
        if (!bank || !listen || !diverse || !next || !spin) {
            dialog->reject();
            QFAIL("not the file type dialog");
        }
        seen->offByDefault = diverse->isEnabled() && !diverse->isChecked();
        listen->setChecked(false);
        seen->needsListening = !diverse->isEnabled();
        listen->setChecked(true);
        diverse->setChecked(different);
        bank->click();
        spin->setValue(count);
        next->click();
    });
}

void setRow(MainDialog& window, int row, int mode, double first, double second = 0.0)
{
    QAbstractItemModel* model = window.findChild<QTableView*>()->model();
    QVERIFY(model->setData(model->index(row, 1), mode));
    if (mode == 0) {
        QVERIFY(model->setData(model->index(row, 3), second));
        QVERIFY(model->setData(model->index(row, 2), first));
        QVERIFY(model->setData(model->index(row, 3), second));
    } else {
        QVERIFY(model->setData(model->index(row, 2), first));
    }
}

} // namespace

class TestMakeThemDifferent : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("KEL_WORKER", KEL_WORKER_PATH); }
    void cleanup()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<AuditionWindow*>(widget))
                widget->close();
    }
    void checkBoxReachesTheRun_data();
    void checkBoxReachesTheRun();
};

void TestMakeThemDifferent::checkBoxReachesTheRun_data()
{
    QTest::addColumn<bool>("different");
    QTest::newRow("plain") << false;
    QTest::newRow("different") << true;
}

// The fake synth with level and pitch drawn; a level below 0.1 is silent, so some candidates
// are rejected.
void TestMakeThemDifferent::checkBoxReachesTheRun()
{
    QFETCH(bool, different);
    QTemporaryDir dir;
    MainDialog window;
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, fakePath("synth")));
    for (int row = 0; row < kSynthParams; ++row)
        setRow(window, row, 2, 0.0);
    setRow(window, 0, 0, 0.0, 0.9);
    setRow(window, 5, 0, 0.0, 1.0);

    const QString target = dir.filePath("different.fxb");
    Seen seen;
    DialogHelper helper({fileType(10, different, &seen), DialogAnswer::file(target),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);
    QVERIFY(seen.offByDefault);
    QVERIFY(seen.needsListening);
    const QString text = helper.records().last().informativeText;
    static const QRegularExpression told(QStringLiteral(
        "(\\d+) candidates were drawn to keep the 10 most different: (\\d+) rejected, (\\d+) "
        "passed over\\."));
    const QRegularExpressionMatch match = told.match(text);
    QCOMPARE(match.hasMatch(), different);
    if (different) {
        QCOMPARE(match.captured(1).toInt(), 40);
        QCOMPARE(match.captured(2).toInt() + match.captured(3).toInt(), 30);
    }
    QVERIFY(QFile::exists(target));
}

KEL_TEST_MAIN(TestMakeThemDifferent)
#include "tst_makethemdifferent.moc"
