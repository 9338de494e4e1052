/*
 * Tests the file type dialog through its widgets. construction() checks layout, ranges and
 * starting state; choices() plays each row's steps on a new dialog, then compares the result code
 * and the state left in the widgets. The rows expect the number of programs for a bank, 0 for a
 * program preset and -1 for each way of cancelling. Both tests get the widgets from Parts and
 * check complete() before using them.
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

// The match is exact, so a button's text needs its mnemonic mark, as in "&Next". The first match
// wins, and null means there is none.
template <typename T> T* childWithText(QWidget* parent, const QString& text)
{
    for (T* child : parent->findChildren<T*>()) {
        if (child->text() == text)
            return child;
    }
    return nullptr;
}

// The dialog's parts, found the way a user sees them: by their texts.
struct Parts
{
    explicit Parts(FileTypeDialog* dialog)
        : program(
              childWithText<QRadioButton>(dialog, QStringLiteral("program preset file (.fxp)"))),
          bank(childWithText<QRadioButton>(dialog, QStringLiteral("bank preset file (.fxb)"))),
          label(childWithText<QLabel>(dialog, QStringLiteral("Number of programs:"))),
          spin(dialog->findChild<QSpinBox*>()),
          next(childWithText<QPushButton>(dialog, QStringLiteral("&Next"))),
          cancel(childWithText<QPushButton>(dialog, QStringLiteral("&Cancel")))
    {
    }
    // A lookup that found nothing left a null pointer, which the tests would otherwise
    // dereference.
    bool complete() const { return program && bank && label && spin && next && cancel; }

    QRadioButton* program;
    QRadioButton* bank;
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
    // Owned by the window, which deletes it at the end of the test.
    auto* dialog = new FileTypeDialog(&window);
    QCOMPARE(dialog->parent(), &window);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("File type"));
    Parts parts(dialog);
    QVERIFY(parts.complete());
    auto* group = dialog->findChild<QGroupBox*>();
    QVERIFY(group);
    QCOMPARE(group->title(), QStringLiteral("File Type"));
    // The radio buttons share the group box, so they exclude each other.
    for (QWidget* w :
         std::initializer_list<QWidget*>{parts.program, parts.bank, parts.label, parts.spin})
        QCOMPARE(w->parentWidget(), group);
    QCOMPARE(parts.spin->minimum(), 10);
    QCOMPARE(parts.spin->maximum(), 100);
    QCOMPARE(parts.spin->singleStep(), 10);
    QCOMPARE(parts.spin->value(), 10);
    QVERIFY(parts.bank->isChecked());
    QVERIFY(!parts.program->isChecked());
    QVERIFY(parts.spin->isEnabled());
    QVERIFY(parts.label->isEnabled());

    QCOMPARE(dialog->layout()->sizeConstraint(), QLayout::SetFixedSize);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The layout's SetFixedSize constraint takes effect once the layout is activated, so the sizes
    // are compared after showing.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    // The buttons sit side by side under the group box.
    QVERIFY(parts.next->geometry().top() > group->geometry().bottom());
    QVERIFY(parts.next->geometry().right() < parts.cancel->geometry().left());
    dialog->done(-1);
}

void TestFileTypeDialog::choices_data()
{
    // Steps are single words separated by spaces. The result is the one from the last closing
    // step; the other two columns describe the widgets at the end.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("programChosen");
    QTest::addColumn<int>("shown");

    auto steps = [](const char* text) { return QString::fromLatin1(text).split(u' '); };
    QTest::newRow("first use, next") << steps("next") << 10 << false << 10;
    // Three steps take the count from 10 to 40. It stays on display, though the result is 0 for a
    // program.
    QTest::newRow("program, whatever the count")
        << steps("up up up program next") << 0 << true << 40;
    QTest::newRow("cancel") << steps("cancel") << -1 << false << 10;
    QTest::newRow("cancel after program") << steps("program cancel") << -1 << true << 10;
    QTest::newRow("escape") << steps("up escape") << -1 << false << 20;
    QTest::newRow("close button") << steps("close") << -1 << false << 10;
    QTest::newRow("not below 10") << steps("down down next") << 10 << false << 10;
    // Nine steps reach 100; the ones after that must change nothing.
    QTest::newRow("not above 100")
        << steps("up up up up up up up up up up up up next") << 100 << false << 100;
    // 35 is no multiple of the step of 10, so this shows that a typed count is not rounded.
    QTest::newRow("typed 35") << steps("type35 next") << 35 << false << 35;
    QTest::newRow("bank again") << steps("program bank up next") << 20 << false << 20;
    // The row ends with the dialog open: 0 is the result of the earlier Next, and 50 must still be
    // shown.
    QTest::newRow("reopened after program and 50")
        << steps("up up up up program next reopen") << 0 << true << 50;
    QTest::newRow("reopened, next again")
        << steps("up up up up program next reopen next") << 0 << true << 50;
    QTest::newRow("reopened after a bank of 30")
        << steps("up up next reopen next") << 30 << false << 30;
}

void TestFileTypeDialog::choices()
{
    QFETCH(QStringList, steps);
    QFETCH(int, result);
    QFETCH(bool, programChosen);
    QFETCH(int, shown);

    // Declared before the dialog so that it is destroyed after it; the other way round, the window
    // would delete a child that lives on the stack.
    QWidget window;
    FileTypeDialog dialog(&window);
    Parts parts(&dialog);
    QVERIFY(parts.complete());
    // open() returns at once, unlike exec(), so the steps below can run.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // No row expects this value, so a row without a closing step fails.
    int lastResult = INT_MIN;
    for (const QString& step : steps) {
        const bool ends =
            step == u"next" || step == u"cancel" || step == u"escape" || step == u"close";
        if (step == u"next") {
            QTest::mouseClick(parts.next, Qt::LeftButton);
        } else if (step == u"cancel") {
            QTest::mouseClick(parts.cancel, Qt::LeftButton);
        } else if (step == u"escape") {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else if (step == u"close") {
            QVERIFY(dialog.close());
        } else if (step == u"program") {
            parts.program->click();
        } else if (step == u"bank") {
            parts.bank->click();
        } else if (step == u"up") {
            QTest::keyClick(parts.spin, Qt::Key_Up);
        } else if (step == u"down") {
            QTest::keyClick(parts.spin, Qt::Key_Down);
        } else if (step == u"type35") {
            // Typing replaces the selected number instead of adding digits to it.
            parts.spin->selectAll();
            QTest::keyClicks(parts.spin->findChild<QLineEdit*>(), QStringLiteral("35"));
        } else if (step == u"reopen") {
            QVERIFY(!dialog.isVisible());
            dialog.open();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
        if (ends) {
            QVERIFY2(!dialog.isVisible(), qPrintable(step));
            // Read right after closing, because opening the dialog again resets the result.
            lastResult = dialog.result();
        }
    }

    QCOMPARE(lastResult, result);
    // Rows that end in a reopen arrive here with the dialog visible. The result was compared
    // above, so done() cannot disturb it.
    if (dialog.isVisible())
        dialog.done(-1);
    QCOMPARE(parts.program->isChecked(), programChosen);
    QCOMPARE(parts.bank->isChecked(), !programChosen);
    QCOMPARE(parts.spin->value(), shown);
    // The count matters for a bank alone, so its box and label are disabled while a program is
    // chosen.
    QCOMPARE(parts.spin->isEnabled(), !programChosen);
    QCOMPARE(parts.label->isEnabled(), !programChosen);
}

KEL_TEST_MAIN(TestFileTypeDialog)
#include "tst_filetypedialog.moc"
