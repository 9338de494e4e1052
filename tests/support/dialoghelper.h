#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <functional>

class QDialog;
class QWidget;

// What one modal dialog showed when it opened.
struct DialogRecord
{
    // "critical", "warning", "information", "question" (message boxes by icon), "message" (a
    // message box without a standard icon, such as one with its own pixmap), "file" (QFileDialog),
    // "input" (QInputDialog), "dialog" (any other modal window).
    QString kind;
    QString className;
    QString title;
    QString text;            // message box text; input dialog label; file dialog: empty
    QString informativeText; // message box informative text (the reason under the text)
    QStringList buttons;     // message box buttons' texts, left to right, with & removed
    QString defaultButton;   // text of the message box's defaultButton(), empty when none
    QString directory;       // file dialog: the directory it opened in
    QStringList nameFilters; // file dialog filters
    bool saveDialog = false; // file dialog opened in save mode
    QString initialText;     // input dialog: its pre-filled text
};

// One queued reply to the next modal dialog that opens.
class DialogAnswer
{
public:
    enum class Kind
    {
        Button,
        File,
        Text,
        Cancel,
        Custom
    };

    static DialogAnswer button(QMessageBox::StandardButton b); // press that message box button
    static DialogAnswer file(const QString& path); // file dialog: type the path and accept
    static DialogAnswer text(const QString& text); // input dialog: set the text and press OK
    static DialogAnswer cancel();                  // reject whatever dialog it is, as Escape does
    static DialogAnswer custom(std::function<void(QDialog*)> act); // anything else

    Kind kind() const { return answerKind; }
    QString describe() const;

private:
    friend class DialogHelper;
    Kind answerKind = Kind::Cancel;
    QMessageBox::StandardButton standardButton = QMessageBox::NoButton;
    QString value;
    std::function<void(QDialog*)> action;
};

// Answers each modal dialog as it opens, from a queue, including one that opens inside another
// (a file dialog's own "replace?" box). It watches QApplication::activeModalWidget() from a short
// timer, which keeps running inside the dialogs' nested event loops. A dialog that opens with no
// answer left, gets an answer that does not fit it, or stays open a few seconds after its answer is
// recorded as a failure and closed, so that the test fails instead of hanging.
// A dialog still open after its answer (a save dialog after "No" to replacing) takes the next
// queued answer, without a second record.
class DialogHelper : public QObject
{
    Q_OBJECT
public:
    explicit DialogHelper(QList<DialogAnswer> answers = {});
    ~DialogHelper() override;

    void push(const DialogAnswer& answer);
    const QList<DialogRecord>& records() const { return recordList; }
    QString failure() const { return failures.join(QLatin1String("; ")); }
    int pending() const { return int(answers.size()); }

    // How long an answered dialog may stay open before it counts as stuck.
    static constexpr int kStuckMs = 3000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Answered
    {
        QPointer<QWidget> widget;
        QElapsedTimer since;
        bool running = false;
    };

    void poll();
    void answerNow(QPointer<QWidget> widget);
    Answered* findAnswered(const QWidget* widget);
    void forget(const QWidget* widget);
    void fail(const QString& message);
    static DialogRecord describe(QWidget* widget);
    // Applies the answer; an empty result means it fitted the dialog, otherwise why not.
    static QString apply(const DialogAnswer& answer, QWidget* widget);
    static void close(QWidget* widget);

    QList<DialogAnswer> answers;
    QList<DialogRecord> recordList;
    QStringList failures;
    QList<Answered> answered;
    QTimer timer;
};

// After the code under test returned: fails the test when a dialog went wrong or answers are left.
#define KEL_VERIFY_DIALOGS(helper)                                                                 \
    do {                                                                                           \
        if (!(helper).failure().isEmpty())                                                         \
            QFAIL(qPrintable(QStringLiteral("dialogs: ") + (helper).failure()));                   \
        if ((helper).pending() != 0)                                                               \
            QFAIL(qPrintable(                                                                      \
                QStringLiteral("dialogs: %1 answer(s) never used").arg((helper).pending())));      \
    } while (false)

// A message box as every error and result box of the program is: one OK button and no default.
inline void verifyBox(const DialogRecord& record, const QString& kind, const QString& title,
                      const QString& text)
{
    QCOMPARE(record.kind, kind);
    QCOMPARE(record.title, title);
    QCOMPARE(record.text, text);
    QCOMPARE(record.buttons, QStringList{"OK"});
    QCOMPARE(record.defaultButton, QString());
}
