/*
 * Serves modal dialogs from a 10 ms timer and a queue of prepared answers. poll() finds the active
 * modal widget, records what it shows, enters it in `answered` and posts answerNow(), which takes
 * the front answer and hands it to apply(). The entry counts as running from the posting until the
 * answer has returned, so later ticks leave that dialog alone while one nested inside it is still
 * served. Hiding a dialog drops its entry through the event filter. Problems collect in `failures`
 * and the dialog concerned is closed, so that a blocked exec() can return.
 */
#include "dialoghelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPushButton>

#include <algorithm>

namespace {

QString withoutMnemonic(QString text)
{
    // A doubled && stands for a real ampersand, so it is parked as \x01 while the mnemonic marks
    // are removed: "Save && &Quit" ends as "Save & Quit".
    text.replace(QLatin1String("&&"), QChar(u'\x01'));
    text.remove(QChar(u'&'));
    text.replace(QChar(u'\x01'), QChar(u'&'));
    return text;
}

QString buttonName(QMessageBox::StandardButton b)
{
    // valueToKey() returns null for a value without a name of its own; the message then shows the
    // number.
    const char* key = QMetaEnum::fromType<QMessageBox::StandardButtons>().valueToKey(b);
    return key ? QString::fromLatin1(key) : QString::number(int(b));
}

QString kindOfBox(const QMessageBox* box)
{
    switch (box->icon()) {
    case QMessageBox::Critical:
        return QStringLiteral("critical");
    case QMessageBox::Warning:
        return QStringLiteral("warning");
    case QMessageBox::Information:
        return QStringLiteral("information");
    case QMessageBox::Question:
        return QStringLiteral("question");
    case QMessageBox::NoIcon:
        break;
    }
    return QStringLiteral("message");
}

QString name(const QWidget* widget)
{
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle());
}

// sendEvent() delivers at once, so the dialog has already reacted when this returns and close()
// can test whether it is still visible.
void pressEscape(QWidget* widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

} // namespace

DialogAnswer DialogAnswer::button(QMessageBox::StandardButton b)
{
    DialogAnswer answer;
    answer.answerKind = Kind::Button;
    answer.standardButton = b;
    return answer;
}

DialogAnswer DialogAnswer::file(const QString& path)
{
    DialogAnswer answer;
    answer.answerKind = Kind::File;
    answer.value = path;
    return answer;
}

DialogAnswer DialogAnswer::text(const QString& text)
{
    DialogAnswer answer;
    answer.answerKind = Kind::Text;
    answer.value = text;
    return answer;
}

DialogAnswer DialogAnswer::cancel()
{
    // A default-constructed answer already has the kind Cancel.
    return DialogAnswer();
}

DialogAnswer DialogAnswer::custom(std::function<void(QDialog*)> act)
{
    DialogAnswer answer;
    answer.answerKind = Kind::Custom;
    answer.action = std::move(act);
    return answer;
}

QString DialogAnswer::describe() const
{
    switch (answerKind) {
    case Kind::Button:
        return QStringLiteral("button %1").arg(buttonName(standardButton));
    case Kind::File:
        return QStringLiteral("file \"%1\"").arg(value);
    case Kind::Text:
        return QStringLiteral("text \"%1\"").arg(value);
    case Kind::Cancel:
        return QStringLiteral("cancel");
    case Kind::Custom:
        return QStringLiteral("custom action");
    }
    return QString();
}

DialogHelper::DialogHelper(QList<DialogAnswer> queued) : answers(std::move(queued))
{
    // Short enough that a test full of dialogs stays quick; the timer also fires inside exec().
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, &DialogHelper::poll);
    timer.start();
}

DialogHelper::~DialogHelper()
{
    // A dialog destroyed earlier has left a null pointer in its entry; those still alive may
    // outlive this helper.
    for (const Answered& entry : std::as_const(answered))
        if (entry.widget)
            entry.widget->removeEventFilter(this);
}

void DialogHelper::push(const DialogAnswer& answer)
{
    answers.append(answer);
}

bool DialogHelper::eventFilter(QObject* watched, QEvent* event)
{
    // A dialog that is hidden has finished; shown again later (exec() once more) it is a new one.
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        // The filter goes together with the entry; poll() installs it again if the same dialog is
        // shown later.
        watched->removeEventFilter(this);
        forget(static_cast<QWidget*>(watched));
    }
    return QObject::eventFilter(watched, event);
}

// The pointer leads into the list, so it holds only until `answered` next gains or loses an entry.
DialogHelper::Answered* DialogHelper::findAnswered(const QWidget* widget)
{
    for (Answered& entry : answered)
        if (entry.widget == widget)
            return &entry;
    return nullptr;
}

// Also sweeps out entries whose dialog has been destroyed. With a null widget that sweep is all it
// does.
void DialogHelper::forget(const QWidget* widget)
{
    answered.erase(std::remove_if(answered.begin(), answered.end(),
                                  [widget](const Answered& entry) {
                                      return !entry.widget || entry.widget == widget;
                                  }),
                   answered.end());
}

void DialogHelper::fail(const QString& message)
{
    failures.append(message);
}

void DialogHelper::poll()
{
    // With nested dialogs this is the innermost one, so a "replace?" box is served before the file
    // dialog that opened it.
    QWidget* top = QApplication::activeModalWidget();
    if (!top || !top->isVisible())
        return;

    if (Answered* entry = findAnswered(top)) {
        // An answer is posted or still at work: neither a second answer nor the stuck check may
        // interfere.
        if (entry->running)
            return;
        // Still open after its answer (for instance a save dialog after "No" to replacing the
        // file): the next queued answer is for it, as a user would go on in the same dialog.
        if (!answers.isEmpty()) {
            // Set before posting, so that a tick arriving ahead of answerNow() does not post a
            // second call for the same dialog.
            entry->running = true;
            QTimer::singleShot(0, this,
                               [this, widget = QPointer<QWidget>(top)] { answerNow(widget); });
            return;
        }
        // Reached only with an empty queue. The time counts from the end of the last answer, not
        // from the opening.
        if (entry->since.elapsed() > kStuckMs) {
            fail(QStringLiteral("%1 stayed open after its answer").arg(name(top)));
            // This erases the entry, so `entry` must not be used from here on.
            forget(top);
            top->removeEventFilter(this);
            close(top);
        }
        return;
    }

    // Taken before an answer can change the texts. Further answers to the dialog while it stays
    // open find its entry above and add no record.
    recordList.append(describe(top));
    Answered entry;
    entry.widget = top;
    entry.since.start();
    entry.running = true;
    answered.append(entry);
    // Installed before the dialog can be closed, so that the hide event reaches eventFilter() and
    // the entry goes away, even when no answer was left.
    top->installEventFilter(this);

    if (answers.isEmpty()) {
        fail(QStringLiteral("%1 opened with no answer left").arg(name(top)));
        close(top);
        return;
    }
    // Answer from a posted call, not from the timer's own slot: a dialog opened by the answer
    // (accept() asking "replace?") runs a nested loop, and a timer does not fire again while its
    // own slot is still running.
    QTimer::singleShot(0, this, [this, widget = QPointer<QWidget>(top)] { answerNow(widget); });
}

void DialogHelper::answerNow(QPointer<QWidget> widget)
{
    // The dialog may have closed or been destroyed since the call was posted. The answer then
    // stays queued for the next dialog.
    if (!widget || !widget->isVisible()) {
        forget(widget);
        return;
    }
    // Removed from the queue before it is applied, because dialogs opened by this answer take the
    // following ones while apply() is still running.
    const DialogAnswer answer = answers.takeFirst();
    const QString why = apply(answer, widget);
    if (!why.isEmpty()) {
        fail(why);
        if (widget && widget->isVisible())
            close(widget);
    }
    // The list may have changed while the answer ran nested dialogs: look the entry up again.
    if (Answered* entry = widget ? findAnswered(widget) : nullptr) {
        // A dialog that closed has lost its entry by now, so this one is still open: poll() may
        // give it another answer, and the stuck time starts over.
        entry->running = false;
        entry->since.restart();
    }
}

DialogRecord DialogHelper::describe(QWidget* widget)
{
    DialogRecord record;
    record.kind = QStringLiteral("dialog");
    record.className = QString::fromLatin1(widget->metaObject()->className());
    record.title = widget->windowTitle();

    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        record.kind = kindOfBox(box);
        record.text = box->text();
        record.informativeText = box->informativeText();
        QList<QAbstractButton*> buttons = box->buttons();
        // The order the user sees, which is not the order of buttons().
        std::stable_sort(buttons.begin(), buttons.end(),
                         [box](const QAbstractButton* a, const QAbstractButton* b) {
                             // mapTo() measures each button in the message box's coordinates,
                             // whichever inner widget holds it.
                             return a->mapTo(box, QPoint(0, 0)).x() <
                                    b->mapTo(box, QPoint(0, 0)).x();
                         });
        for (const QAbstractButton* button : std::as_const(buttons))
            record.buttons.append(withoutMnemonic(button->text()));
        if (const QPushButton* def = box->defaultButton())
            record.defaultButton = withoutMnemonic(def->text());
    } else if (auto* files = qobject_cast<QFileDialog*>(widget)) {
        record.kind = QStringLiteral("file");
        record.directory = files->directory().absolutePath();
        record.nameFilters = files->nameFilters();
        record.saveDialog = files->acceptMode() == QFileDialog::AcceptSave;
    } else if (auto* input = qobject_cast<QInputDialog*>(widget)) {
        record.kind = QStringLiteral("input");
        record.text = input->labelText();
        record.initialText = input->textValue();
    }
    return record;
}

// click() and accept() return only after the dialog has reacted, including any nested dialog they
// open, so this call can last as long as several answers.
QString DialogHelper::apply(const DialogAnswer& answer, QWidget* widget)
{
    const auto misfit = [&answer, widget] {
        return QStringLiteral("answer %1 does not fit %2").arg(answer.describe(), name(widget));
    };

    switch (answer.kind()) {
    case DialogAnswer::Kind::Button: {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box)
            return misfit();
        QAbstractButton* button = box->button(answer.standardButton);
        if (!button)
            return QStringLiteral("%1 has no button %2")
                .arg(name(widget), buttonName(answer.standardButton));
        button->click();
        return QString();
    }
    case DialogAnswer::Kind::File: {
        auto* files = qobject_cast<QFileDialog*>(widget);
        if (!files)
            return misfit();
        // Typed as a user would: selectFile() misses a file the dialog has not listed yet.
        if (auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(answer.value);
        else
            files->selectFile(answer.value);
        // accept() is protected in QFileDialog; through QDialog it still runs the file dialog's.
        static_cast<QDialog*>(files)->accept();
        return QString();
    }
    case DialogAnswer::Kind::Text: {
        auto* input = qobject_cast<QInputDialog*>(widget);
        // An input dialog asking for a number is a misfit too, since the answer carries text.
        if (!input || input->inputMode() != QInputDialog::TextInput)
            return misfit();
        input->setTextValue(answer.value);
        input->accept();
        return QString();
    }
    case DialogAnswer::Kind::Cancel:
        close(widget);
        return QString();
    case DialogAnswer::Kind::Custom: {
        auto* dialog = qobject_cast<QDialog*>(widget);
        // A custom answer built with an empty function is reported here instead of being called.
        if (!dialog || !answer.action)
            return misfit();
        answer.action(dialog);
        return QString();
    }
    }
    // Each case above returns, so only a value outside the enum gets here.
    return misfit();
}

// Goes from the gentlest way to the bluntest: Escape, reject(), close(), and at last hide() for a
// window that refuses its close event. The guard is tested between the steps because closing may
// destroy the dialog.
void DialogHelper::close(QWidget* widget)
{
    const QPointer<QWidget> guard(widget);
    // Escape first, so that a message box answers with its own escape button as for a user.
    pressEscape(widget);
    if (!guard || !guard->isVisible())
        return;
    // A message box without an escape button ignores the key, but reject() still ends it.
    if (auto* dialog = qobject_cast<QDialog*>(widget))
        dialog->reject();
    if (guard && guard->isVisible())
        guard->close();
    if (guard && guard->isVisible())
        guard->hide();
}
