/*
 * Operates FileTypeDialog through the controls a user sees. One test checks its first state and
 * its layout; the other plays a list of step words on the shown dialog by mouse and keyboard, then
 * compares the last result code and the state of the controls. The result is the count for a bank
 * or for program files, 0 for a single program and -1 when the dialog is cancelled. As two choices
 * return a count, isProgramFiles is what tells them apart.
 */
#include "filetypedialog.h"
#include "testmain.h"

#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <climits>

namespace {

// Searches at every depth, so controls inside the group box are found too. The text must match
// exactly, including the & of a shortcut, and the result is null if nothing does.
template <typename T> T* childWithText(QWidget* parent, const QString& text)
{
    for (T* child : parent->findChildren<T*>()) {
        if (child->text() == text)
            return child;
    }
    return nullptr;
}

// The dialog's controls, found the way a user sees them: by their texts.
struct Controls
{
    explicit Controls(FileTypeDialog* dialog)
        : program(
              childWithText<QRadioButton>(dialog, QStringLiteral("program preset file (.fxp)"))),
          bank(childWithText<QRadioButton>(dialog, QStringLiteral("bank preset file (.fxb)"))),
          files(
              childWithText<QRadioButton>(dialog, QStringLiteral("several program files (.fxp)"))),
          label(childWithText<QLabel>(dialog, QStringLiteral("Number of programs:"))),
          spin(dialog->findChild<QSpinBox*>()),
          next(childWithText<QPushButton>(dialog, QStringLiteral("&Next"))),
          cancel(childWithText<QPushButton>(dialog, QStringLiteral("&Cancel")))
    {
    }
    // A control whose text has changed is null here, so this must be checked before any of the
    // pointers is used.
    bool complete() const { return program && bank && files && label && spin && next && cancel; }

    // The dialog owns the widgets; the pointers are good only as long as it lives, which includes
    // being closed and opened again.
    QRadioButton* program;
    QRadioButton* bank;
    QRadioButton* files;
    QLabel* label;
    QSpinBox* spin;
    QPushButton* next;
    QPushButton* cancel;
};

} // namespace

class TestFileTypeDialog : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void choices_data();
    void choices();
};

void TestFileTypeDialog::construction()
{
    QWidget window;
    // Freed together with its parent window at the end of the test.
    auto* dialog = new FileTypeDialog(&window);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("File type"));
    Controls controls(dialog);
    QVERIFY(controls.complete());
    auto* group = dialog->findChild<QGroupBox*>();
    QVERIFY(group);
    QCOMPARE(group->title(), QStringLiteral("File Type"));
    QCOMPARE(controls.spin->minimum(), 10);
    QCOMPARE(controls.spin->maximum(), 100);
    QCOMPARE(controls.spin->singleStep(), 10);
    QCOMPARE(controls.spin->value(), 10);
    QVERIFY(controls.bank->isChecked());
    QVERIFY(!controls.program->isChecked());
    QVERIFY(!controls.files->isChecked());
    QVERIFY(!dialog->isProgramFiles());
    QVERIFY(controls.spin->isEnabled());
    QVERIFY(controls.label->isEnabled());

    dialog->show();
    // Positions are settled by the layout when the dialog is shown, so the geometry checks below
    // have to come after this.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Equal limits mean that the user cannot resize the dialog.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    // The buttons sit side by side under the group box.
    QVERIFY(controls.next->geometry().top() > group->geometry().bottom());
    QVERIFY(controls.next->geometry().right() < controls.cancel->geometry().left());
    // The program files share the count field, which sits under all three choices.
    QVERIFY(controls.files->geometry().top() > controls.bank->geometry().bottom());
    QVERIFY(controls.spin->geometry().top() > controls.files->geometry().bottom());
    dialog->done(-1);
}

void TestFileTypeDialog::choices_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("chosen"); // the radio button checked at the end
    QTest::addColumn<int>("shown");

    // Steps are separated by exactly one space. A doubled or trailing space would give an empty
    // step, which choices reports as unknown.
    auto steps = [](const char* text) { return QString::fromLatin1(text).split(u' '); };
    // The result is what the dialog returned when it last closed; shown is what the spin box holds
    // at the end. The two differ whenever the choice is a single program or the dialog is
    // cancelled.
    QTest::newRow("first use, next") << steps("next") << 10 << "bank" << 10;
    // Three steps up take the count from 10 to 40. The program choice returns 0 all the same,
    // while the disabled field keeps its 40.
    QTest::newRow("program, whatever the count")
        << steps("up up up program next") << 0 << "program" << 40;
    QTest::newRow("cancel") << steps("cancel") << -1 << "bank" << 10;
    QTest::newRow("cancel after program") << steps("program cancel") << -1 << "program" << 10;
    QTest::newRow("cancel after program files") << steps("files cancel") << -1 << "files" << 10;
    QTest::newRow("escape") << steps("up escape") << -1 << "bank" << 20;
    QTest::newRow("close button") << steps("close") << -1 << "bank" << 10;
    QTest::newRow("not below 10") << steps("down down next") << 10 << "bank" << 10;
    // Nine steps lead from 10 to 100; the further ones must change nothing.
    QTest::newRow("not above 100")
        << steps("up up up up up up up up up up up up next") << 100 << "bank" << 100;
    // The arrows move by ten, but any whole number from 10 to 100 can be typed.
    QTest::newRow("typed 35") << steps("type3 add5 next") << 35 << "bank" << 35;
    QTest::newRow("bank again") << steps("program bank up next") << 20 << "bank" << 20;
    QTest::newRow("program files of 30") << steps("files up up next") << 30 << "files" << 30;
    QTest::newRow("program files, program, program files")
        << steps("files program files up next") << 20 << "files" << 20;
    // Ends with the dialog open again: the result is still the 0 from the first closing, and the
    // choice and the count of 50 must have survived.
    QTest::newRow("reopened after program and 50")
        << steps("up up up up program next reopen") << 0 << "program" << 50;
    QTest::newRow("reopened, next again")
        << steps("up up up up program next reopen next") << 0 << "program" << 50;
    QTest::newRow("reopened after a bank of 30")
        << steps("up up next reopen next") << 30 << "bank" << 30;
    QTest::newRow("reopened after program files of 20")
        << steps("files up next reopen next") << 20 << "files" << 20;

    // A count being typed is not a count yet: Next waits for it, and Enter does not put the
    // earlier count back and press Next with that.
    const char* afterHundred = "up up up up up up up up up next reopen ";
    // The 5 could still become 50, so it is neither a count nor an error. Enter must leave it
    // alone; falling back to the earlier 100 would return a count the user was just replacing.
    QTest::newRow("100 from before, typed 5, then 50")
        << steps((QByteArray(afterHundred) + "type5 blocked enter blocked add0 next").constData())
        << 50 << "bank" << 50;
    QTest::newRow("program files, typed 5, then 50")
        << steps("files type5 blocked enter blocked add0 next") << 50 << "files" << 50;
    // A single program needs no count, so choosing it frees Next although the field held only a 5.
    // The last complete count, 10, is shown again.
    QTest::newRow("typed 5, program goes on")
        << steps("type5 blocked program next") << 0 << "program" << 10;
    QTest::newRow("typed 5, back to bank shows the count kept")
        << steps("type5 program bank next") << 10 << "bank" << 10;
    // The second 0 would make 500, above the maximum of 100, so the field does not take it and
    // stays at 50.
    QTest::newRow("typed 500 stops at 50") << steps("type5 add0 add0 next") << 50 << "bank" << 50;
    QTest::newRow("typed 5, Enter in 50") << steps("type5 add0 enter") << 50 << "bank" << 50;
}

void TestFileTypeDialog::choices()
{
    QFETCH(QStringList, steps);
    QFETCH(int, result);
    QFETCH(QString, chosen);
    QFETCH(int, shown);

    QWidget window;
    FileTypeDialog dialog(&window);
    Controls controls(&dialog);
    QVERIFY(controls.complete());
    // Uses open rather than exec because open returns at once, which lets the steps below act on
    // the dialog.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The line edit inside the spin box holds the text as typed. An unfinished 5 can be seen only
    // there, not in the spin box's value.
    auto* edit = controls.spin->findChild<QLineEdit*>();
    QVERIFY(edit);

    // No choice returns this number, so a row whose steps never close the dialog cannot pass by
    // accident.
    int lastResult = INT_MIN;
    for (const QString& step : steps) {
        // Words that can close the dialog. Enter is treated apart below, because it closes the
        // dialog only when the count is complete.
        const bool ends = step == u"next" || step == u"cancel" || step == u"escape" ||
                          step == u"close" || step == u"enter";
        if (step == u"next") {
            QTest::mouseClick(controls.next, Qt::LeftButton);
        } else if (step == u"cancel") {
            QTest::mouseClick(controls.cancel, Qt::LeftButton);
        } else if (step == u"escape") {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else if (step == u"close") {
            QVERIFY(dialog.close());
        } else if (step == u"enter") {
            QTest::keyClick(controls.spin, Qt::Key_Return);
        } else if (step == u"blocked") {
            // Next is refused however it is reached, and the typed text stays as it is.
            const QString typed = edit->text();
            // The click on the disabled button must do nothing, and trying it must not correct or
            // clear the text either.
            QVERIFY(!controls.next->isEnabled());
            QTest::mouseClick(controls.next, Qt::LeftButton);
            QVERIFY(dialog.isVisible());
            QCOMPARE(edit->text(), typed);
        } else if (step == u"program") {
            controls.program->click();
        } else if (step == u"bank") {
            controls.bank->click();
        } else if (step == u"files") {
            controls.files->click();
        } else if (step == u"up") {
            QTest::keyClick(controls.spin, Qt::Key_Up);
        } else if (step == u"down") {
            QTest::keyClick(controls.spin, Qt::Key_Down);
        } else if (step.startsWith(u"type")) {
            // Selects the old number so that typing replaces it.
            controls.spin->selectAll();
            QTest::keyClicks(edit, step.mid(4));
        } else if (step.startsWith(u"add")) {
            // Drops any selection and puts the cursor at the end, so the digits are appended: 5
            // followed by add0 gives 50.
            edit->end(false);
            QTest::keyClicks(edit, step.mid(3));
        } else if (step == u"reopen") {
            // The same dialog object is shown again, so whatever it remembers comes from its own
            // state.
            QVERIFY(!dialog.isVisible());
            dialog.open();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
        if (ends && step != u"enter") {
            QVERIFY2(!dialog.isVisible(), qPrintable(step));
            // Read right after closing and kept, since a later reopen must not affect the value
            // compared at the end.
            lastResult = dialog.result();
        } else if (step == u"enter" && !dialog.isVisible()) {
            lastResult = dialog.result();
        }
    }

    QCOMPARE(lastResult, result);
    // Rows that end in a reopen leave the dialog open. It is closed after the result was compared,
    // so the -1 does not count.
    if (dialog.isVisible())
        dialog.done(-1);
    const bool programChosen = chosen == u"program";
    QCOMPARE(controls.program->isChecked(), programChosen);
    QCOMPARE(controls.bank->isChecked(), chosen == u"bank");
    QCOMPARE(controls.files->isChecked(), chosen == u"files");
    QCOMPARE(dialog.isProgramFiles(), chosen == u"files");
    QCOMPARE(controls.spin->value(), shown);
    // Only the single program turns the count field and its label off; program files need the
    // count as much as a bank does.
    QCOMPARE(controls.spin->isEnabled(), !programChosen);
    QCOMPARE(controls.label->isEnabled(), !programChosen);
}

KEL_TEST_MAIN(TestFileTypeDialog)
#include "tst_filetypedialog.moc"
