// The window's saves and a symbolic link planted at the chosen name: the link itself is replaced,
// as a rename replaces it, and the file it pointed to stays as it was.

#include "dialoghelper.h"
#include "fixtures.h"
#include "fxheader.h"
#include "kelxml.h"
#include "maindialog.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

// The lambda runs later, when the dialog opens, so it holds its own copy of count.
DialogAnswer bankOf(int count)
{
    return DialogAnswer::custom([count](QDialog* dialog) {
        auto* bank = childWithText<QRadioButton>(dialog, "bank preset file (.fxb)");
        auto* next = childWithText<QPushButton>(dialog, "&Next");
        auto* spin = dialog->findChild<QSpinBox*>();
        if (!bank || !next || !spin) {
            // QFAIL only returns from the lambda, so the dialog is closed first; left open it
            // would go on waiting for an answer.
            dialog->reject();
            QFAIL("not the file type dialog");
        }
        bank->click();
        spin->setValue(count);
        next->click();
    });
}

} // namespace

// Q_OBJECT in a .cpp file needs the .moc include at the end, which brings in the generated
// meta-object code.
class TestSaveLinks : public QObject
{
    Q_OBJECT

private slots:
    void presetReplacesLink();
    void listReplacesLink();
};

void TestSaveLinks::presetReplacesLink()
{
    QTemporaryDir dir;
    const QString mine = dir.filePath("mine.txt");
    QVERIFY(writeBytes(mine, "the test's own file"));
    const QString link = dir.filePath("bank.fxb");
    // QFile::link takes the target first: bank.fxb is created and points to mine.txt.
    QVERIFY(QFile::link(mine, link));

    MainDialog window;
    FxHeaderStruct record;
    record.name = "Emitted";
    record.fx_id = "EmTd";
    record.fx_version = 7;
    record.nb_param = 5;
    emit window.validHeader(&record);
    // The file dialog asks before replacing what exists at the name.
    DialogHelper helper({bankOf(10), DialogAnswer::file(link),
                         DialogAnswer::button(QMessageBox::Yes),
                         DialogAnswer::button(QMessageBox::Ok)});
    generateButton(window)->click();
    KEL_VERIFY_DIALOGS(helper);

    // A save that followed the link would put the right bytes at both names, so only the untouched
    // target and the vanished link prove the replacement.
    QCOMPARE(readBytes(mine), QByteArray("the test's own file"));
    QVERIFY(!QFileInfo(link).isSymLink());
    const QByteArray bytes = readBytes(link);
    QCOMPARE(bytes.mid(8, 4), QByteArray("FxBk"));
    // 156 bytes once, then for each program 56 bytes and four for each parameter: 156 + 10 * 76 =
    // 916.
    QCOMPARE(bytes.size(), 156 + 10 * (56 + 4 * 5));
}

void TestSaveLinks::listReplacesLink()
{
    QTemporaryDir dir;
    const QString mine = dir.filePath("mine.txt");
    QVERIFY(writeBytes(mine, "the test's own file"));
    const QString link = dir.filePath("list.kel");
    QVERIFY(QFile::link(mine, link));

    QWidget window;
    KelXml model(&window);
    FxHeaderStruct* record = new FxHeaderStruct;
    record->name = "Kept";
    record->fx_id = "KePt";
    record->nb_param = 1;
    model.addVst(record);
    // The same check for the list's own writer, called on the model directly with no file dialog
    // to answer.
    model.WriteFile(link);

    QCOMPARE(readBytes(mine), QByteArray("the test's own file"));
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(readBytes(link).contains("name=\"Kept\""));
    QVERIFY(model.dataSaved());
}

KEL_TEST_MAIN(TestSaveLinks)
#include "tst_savelinks.moc"
