/*
 * Checks DialogHelper, which answers modal dialogs from a queue while the calling code is blocked
 * inside them. Every test gives the helper its answers before the call that opens the dialog,
 * since nothing can be added from here until that call returns. Afterwards it compares what the
 * call returned with what the helper recorded about the dialog. The last test covers the opposite
 * case, where the answers do not suit the dialog and the helper has to report a failure instead of
 * leaving the run waiting.
 */
#include "dialoghelper.h"
#include "testmain.h"

#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTemporaryDir>

class TestDialogHelper : public QObject
{
    Q_OBJECT
private slots:
    void messageBox_data();
    void messageBox();
    void saveOntoExistingFile_data();
    void saveOntoExistingFile();
    void openExistingFile();
    void inputDialog();
    void sameDialogShownTwice();
    void failsInsteadOfHanging_data();
    void failsInsteadOfHanging();
};

using BoxFunction = QMessageBox::StandardButton (*)(QWidget*, const QString&, const QString&,
                                                    QMessageBox::StandardButtons,
                                                    QMessageBox::StandardButton);
// Lets a function pointer be a column of test data, so one test body serves all four static
// functions.
Q_DECLARE_METATYPE(BoxFunction)

void TestDialogHelper::messageBox_data()
{
    QTest::addColumn<BoxFunction>("show");
    QTest::addColumn<QString>("kind");
    // These functions are overloaded; the cast selects the overload that takes StandardButtons and
    // a default button.
    QTest::newRow("critical") << BoxFunction(&QMessageBox::critical) << "critical";
    QTest::newRow("warning") << BoxFunction(&QMessageBox::warning) << "warning";
    QTest::newRow("information") << BoxFunction(&QMessageBox::information) << "information";
    QTest::newRow("question") << BoxFunction(&QMessageBox::question) << "question";
}

void TestDialogHelper::messageBox()
{
    QFETCH(BoxFunction, show);
    QFETCH(QString, kind);

    // Discard is neither the default button, Save, nor the one Escape would press, Cancel. Getting
    // it back shows that the helper really pressed the button it was told to.
    DialogHelper helper({DialogAnswer::button(QMessageBox::Discard)});
    const auto pressed =
        show(nullptr, "Title", "Some text",
             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    QCOMPARE(pressed, QMessageBox::Discard);
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().size(), 1);
    const DialogRecord& record = helper.records().at(0);
    QCOMPARE(record.kind, kind);
    QCOMPARE(record.className, QStringLiteral("QMessageBox"));
    QCOMPARE(record.title, QStringLiteral("Title"));
    QCOMPARE(record.text, QStringLiteral("Some text"));
    QCOMPARE(record.buttons, (QStringList{"Save", "Discard", "Cancel"}));
    QCOMPARE(record.defaultButton, QStringLiteral("Save"));
}

void TestDialogHelper::saveOntoExistingFile_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("replace");
    // False means the user ends up with no file, for which getSaveFileName returns an empty
    // string.
    QTest::addColumn<bool>("chosen");
    QTest::newRow("replace it") << QMessageBox::Yes << true;
    // The save dialog stays open after "No"; the next answer is for it.
    QTest::newRow("keep it, then cancel") << QMessageBox::No << false;
}

// A single call to getSaveFileName opens two dialogs, the file dialog and, on top of it, the
// question whether to replace the file.
void TestDialogHelper::saveOntoExistingFile()
{
    QFETCH(QMessageBox::StandardButton, replace);
    QFETCH(bool, chosen);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("old.fxp");
    // The file only has to exist for the question to appear; its content plays no part.
    QFile existing(path);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    // Answers are used in the order the dialogs ask for them: first the path for the file dialog,
    // then the button for the question above it.
    DialogHelper helper({DialogAnswer::file(path), DialogAnswer::button(replace)});
    if (!chosen)
        helper.push(DialogAnswer::cancel());
    const QString name =
        QFileDialog::getSaveFileName(nullptr, "Save it", dir.path(), "Preset Program (*.fxp)");
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(name, chosen ? path : QString());

    // Records count openings, not answers. After "No" the file dialog takes a third answer, but it
    // was open all the time, so there are still two records.
    QCOMPARE(helper.records().size(), 2);
    const DialogRecord& file = helper.records().at(0);
    QCOMPARE(file.kind, QStringLiteral("file"));
    QCOMPARE(file.title, QStringLiteral("Save it"));
    QVERIFY(file.saveDialog);
    QCOMPARE(file.directory, QDir(dir.path()).absolutePath());
    QCOMPARE(file.nameFilters, QStringList{"Preset Program (*.fxp)"});
    const DialogRecord& ask = helper.records().at(1);
    QCOMPARE(ask.kind, QStringLiteral("warning"));
    // Only the file name is looked for, because the rest of the sentence is Qt's wording.
    QVERIFY2(ask.text.contains("old.fxp"), qPrintable(ask.text));
    QCOMPARE(ask.buttons.size(), 2);
}

void TestDialogHelper::openExistingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("plugin.so");
    // The open dialog accepts only files that exist, so the file must be there before the helper
    // enters its path.
    QFile existing(path);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    // Started elsewhere, as the window does with an empty start directory.
    DialogHelper helper({DialogAnswer::file(path)});
    const QString name = QFileDialog::getOpenFileName(nullptr, "Load", QDir::tempPath(),
                                                      "VST File (*.dll *.so *.fxp *.fxb)");
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(name, path);
    QCOMPARE(helper.records().size(), 1);
    QVERIFY(!helper.records().at(0).saveDialog);
    // The directory recorded is the one the dialog started in, not the one holding the chosen
    // file, so the record describes the dialog before it was answered.
    QCOMPARE(helper.records().at(0).directory, QDir(QDir::tempPath()).absolutePath());
}

void TestDialogHelper::inputDialog()
{
    DialogHelper helper({DialogAnswer::text("Typed")});
    // Starts as false so that true can only have come from getText.
    bool ok = false;
    const QString text =
        QInputDialog::getText(nullptr, "Name", "Enter it:", QLineEdit::Normal, "Before", &ok);
    KEL_VERIFY_DIALOGS(helper);
    QVERIFY(ok);
    QCOMPARE(text, QStringLiteral("Typed"));
    QCOMPARE(helper.records().size(), 1);
    QCOMPARE(helper.records().at(0).kind, QStringLiteral("input"));
    QCOMPARE(helper.records().at(0).text, QStringLiteral("Enter it:"));
    // The text in the field before the answer replaced it, although the call itself returned
    // "Typed".
    QCOMPARE(helper.records().at(0).initialText, QStringLiteral("Before"));
}

void TestDialogHelper::sameDialogShownTwice()
{
    // A dialog kept by its owner and run again (the file type dialog) is a new opening each time.
    QDialog dialog;
    dialog.setWindowTitle("Kept");
    DialogHelper helper(
        {DialogAnswer::cancel(), DialogAnswer::custom([](QDialog* shown) { shown->accept(); })});
    // Both runs use the same object at the same address. A helper that remembered dialogs by
    // pointer would take the second run for one already answered and leave it open.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(helper.records().size(), 2);
    QCOMPARE(helper.records().at(1).kind, QStringLiteral("dialog"));
    QCOMPARE(helper.records().at(1).title, QStringLiteral("Kept"));
}

// The reasons are fragments of the helper's failure message. Each row makes it give up in a
// different way on the same message box.
void TestDialogHelper::failsInsteadOfHanging_data()
{
    QTest::addColumn<QList<DialogAnswer>>("answers");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no answer left") << QList<DialogAnswer>{} << "no answer left";
    QTest::newRow("answer does not fit")
        << QList<DialogAnswer>{DialogAnswer::text("x")} << "does not fit";
    // The box is opened without naming any buttons, so it has only OK and a request for Save
    // cannot be met.
    QTest::newRow("button the box lacks")
        << QList<DialogAnswer>{DialogAnswer::button(QMessageBox::Save)} << "has no button";
    // The function is run but does nothing to the dialog, so the box would wait for ever if the
    // helper did not step in.
    QTest::newRow("stays open after its answer")
        << QList<DialogAnswer>{DialogAnswer::custom([](QDialog*) {})} << "stayed open";
}

// Reaching the line after the box is itself part of the test, since it shows that the helper
// closed it. The failure text is read directly here because a failure is the expected outcome.
void TestDialogHelper::failsInsteadOfHanging()
{
    QFETCH(QList<DialogAnswer>, answers);
    QFETCH(QString, reason);

    DialogHelper helper(answers);
    QMessageBox::information(nullptr, "Unexpected", "Nobody expects this box");
    QVERIFY2(helper.failure().contains(reason), qPrintable(helper.failure()));
    QVERIFY2(helper.failure().contains("Unexpected"), qPrintable(helper.failure()));
    QCOMPARE(helper.records().size(), 1);
    // An answer that did not fit counts as used; it is not kept for a later dialog.
    QCOMPARE(helper.pending(), 0);
}

KEL_TEST_MAIN(TestDialogHelper)
#include "tst_dialoghelper.moc"
