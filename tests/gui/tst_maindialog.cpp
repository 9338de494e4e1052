/*
 * Checks the main window from the outside: the tests build a MainDialog, find its widgets by type,
 * title or position, and compare what they show with fixed texts, counts and layouts. Later tests
 * drive it by emitting its validHeader signal, double-clicking an entry in the plug-in list,
 * triggering the about action or closing the window. The effects are then read back from the
 * summary label, the generate button and the parameter table. Modal dialogs are answered by a
 * DialogHelper, which has to exist before the call that opens the dialog.
 */
#include "dialoghelper.h"
#include "fxheader.h"
#include "kelconfig.h"
#include "kelxml.h"
#include "maindialog.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills a
// table, and the slot with the matching name runs once per row of it, so the two names must stay
// in step. Every test builds its own window and carries no state over to the next.
class TestMainDialog : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void menus_data();
    void menus();
    void toolbars();
    void dock();
    void emptyHeaderSummary();
    void headerReceipt_data();
    void headerReceipt();
    void listEntryBecomesCurrent();
    void aboutBox();
    void closePrompt_data();
    void closePrompt();
};

namespace {

// Separators are not filtered out, so they take a place in the result and the expected lists need
// an entry for them. Mnemonic ampersands are kept as well.
QStringList texts(const QList<QAction*>& actions)
{
    QStringList result;
    for (const QAction* action : actions)
        result.append(action->text());
    return result;
}

} // namespace

void TestMainDialog::construction()
{
    MainDialog window;
    // The version is joined on by literal concatenation, so KEL_VERSION must be a string literal
    // and not a QString.
    QCOMPARE(window.windowTitle(), QStringLiteral("Olvanteramiskorpelun V" KEL_VERSION));
    QCOMPARE(window.size(), QSize(700, 500));
    QVERIFY(!window.windowIcon().isNull());

    QPushButton* button = generateButton(window);
    // On failure QVERIFY returns from the test function, which keeps the lines below from using a
    // null pointer.
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("&Generate a preset file !"));
    QCOMPARE(button->iconSize(), QSize(32, 32));
    QVERIFY(!button->icon().isNull());
    // No header has arrived yet, so there is nothing to generate from: the button starts disabled
    // and the table has no rows.
    QVERIFY(!button->isEnabled());

    auto* table = window.findChild<QTableView*>();
    QVERIFY(table && table->model());
    QCOMPARE(table->model()->rowCount(), 0);
}

void TestMainDialog::menus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("import") << "&Import"
                            << QStringList{"Import informations about &VST Plugin",
                                           "Vary a preset…", "Learn from presets…",
                                           "Match a sound…"};
    // The mode choice is one entry here, while the Edit toolbar lists uniform, normal and constant
    // in its place.
    QTest::newRow("edit") << "&Edit"
                          << QStringList{"&Undo",
                                         "&Redo",
                                         "",
                                         "Set the &mode",
                                         "Set the &values...",
                                         "Keep the plug-in's value",
                                         "Vary around the plug-in's value",
                                         "Reset"};
    QTest::newRow("list") << "&VST List" << QStringList{"&New VST List",
                                                        "&Open VST List...",
                                                        "&Save VST List...",
                                                        "Sa&ve",
                                                        "",
                                                        "&Quit"};
    QTest::newRow("about") << "&About" << QStringList{"&About Olvanteramiskorpelun", "About &Qt"};
}

void TestMainDialog::menus()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, actions);

    MainDialog window;
    // The inner parentheses keep the commas of the braced list from being read as extra macro
    // arguments.
    QCOMPARE(texts(window.menuBar()->actions()),
             (QStringList{"&Import", "&Edit", "&VST List", "&About"}));
    QMenu* found = menuTitled(window, menu);
    QVERIFY(found);
    QCOMPARE(texts(found->actions()), actions);
    for (const QAction* action : found->actions()) {
        // A separator normally carries no icon, so outside the About menu it would fail the icon
        // check below.
        if (action->isSeparator())
            continue;
        // A submenu's action belongs to its menu, which belongs to the window.
        QCOMPARE(action->menu() ? action->menu()->parent() : action->parent(), &window);
        // Only the two About entries go without an icon.
        QCOMPARE(action->icon().isNull(), menu == "&About");
    }
}

void TestMainDialog::toolbars()
{
    MainDialog window;
    // The window has to be shown and laid out before the toolbar positions compared at the end
    // mean anything.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QList<QToolBar*> bars = window.findChildren<QToolBar*>();
    QCOMPARE(bars.size(), 3);
    const auto titled = [&bars](const QString& title) {
        for (QToolBar* bar : bars)
            if (bar->windowTitle() == title)
                return bar;
        // The cast gives both return statements the type QToolBar*. A bare nullptr would have
        // another type, and the lambda's return type could not be deduced.
        return static_cast<QToolBar*>(nullptr);
    };
    QToolBar* list = titled("Vst list");
    QToolBar* import = titled("Import Vst");
    QToolBar* edit = titled("Edit");
    QVERIFY(list && import && edit);
    QCOMPARE(texts(list->actions()),
             (QStringList{"&New VST List", "&Open VST List...", "&Save VST List..."}));
    QCOMPARE(texts(import->actions()),
             (QStringList{"Import informations about &VST Plugin", "Vary a preset…",
                          "Learn from presets…", "Match a sound…"}));
    QCOMPARE(
        texts(edit->actions()),
        (QStringList{"&Undo", "&Redo", "", "uniform", "normal", "constant", "Set the &values...",
                     "Keep the plug-in's value", "Vary around the plug-in's value", "Reset"}));
    for (const QAction* action : edit->actions())
        QVERIFY(action->isSeparator() || !action->icon().isNull());

    // The same actions as the menus, not copies of them.
    QCOMPARE(list->actions(), menuTitled(window, "&VST List")->actions().mid(0, 3));
    // The lists hold pointers, so separate actions with equal texts would fail. Import mirrors its
    // whole menu, while the list toolbar takes the first three of six entries and leaves out
    // Sa&ve, the separator and &Quit.
    QCOMPARE(import->actions(), menuTitled(window, "&Import")->actions());

    QCOMPARE(window.toolBarArea(list), Qt::TopToolBarArea);
    QCOMPARE(window.toolBarArea(import), Qt::TopToolBarArea);
    QCOMPARE(window.toolBarArea(edit), Qt::TopToolBarArea);
    QVERIFY(list->geometry().left() < import->geometry().left());
    QVERIFY(import->geometry().left() < edit->geometry().left());
}

void TestMainDialog::dock()
{
    MainDialog window;
    const QList<QDockWidget*> docks = window.findChildren<QDockWidget*>();
    QCOMPARE(docks.size(), 1);
    QDockWidget* dock = docks.first();
    QCOMPARE(dock->windowTitle(), QStringLiteral("VST List"));
    QCOMPARE(window.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    QCOMPARE(dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    // An exact match: the dock may be moved, but it can be neither closed nor floated.
    QCOMPARE(dock->features(), QDockWidget::DockWidgetMovable);

    // Top to bottom: the plug-in list, the summary, the generate button.
    QLayout* layout = dock->widget()->layout();
    QVERIFY(layout);
    QCOMPARE(layout->count(), 3);
    QVERIFY(qobject_cast<QListView*>(layout->itemAt(0)->widget()));
    QVERIFY(qobject_cast<QLabel*>(layout->itemAt(1)->widget()));
    QVERIFY(qobject_cast<QPushButton*>(layout->itemAt(2)->widget()));
}

void TestMainDialog::emptyHeaderSummary()
{
    MainDialog window;
    // The text is spelled out here instead of being built with summaryText, so this test also pins
    // the wording and line breaks of the summary.
    QCOMPARE(summaryLabel(window)->text(),
             QStringLiteral("Vst name: \nVst ID: \nVst Version: 0\nnumber of parameters: 0\n"
                            "preset type: parameters"));
}

void TestMainDialog::headerReceipt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("chunk");
    QTest::addColumn<bool>("valid");
    QTest::newRow("parameters") << "Synth"
                                << "ABCD" << 1200 << 4 << false << true;
    // A negative version does not make a header invalid; it is shown as it is.
    QTest::newRow("chunk") << "Chunky"
                           << "CHNK" << -3 << 2 << true << true;
    QTest::newRow("no parameters") << "Synth"
                                   << "ABCD" << 1 << 0 << false << false;
    // Still invalid, and still rebuilds the table for its count.
    QTest::newRow("no name") << ""
                             << "ABCD" << 1 << 5 << false << false;
    // Counts no plug-in can have build no rows at all (a negative one would crash the table, a
    // huge one exhaust memory).
    QTest::newRow("negative count") << "Synth"
                                    << "ABCD" << 1 << -1 << false << false;
    // The count still fits a 32-bit int, whose maximum is 2147483647, so it arrives as a large
    // positive number and not as a wrapped negative one.
    QTest::newRow("count above the bound") << "Synth"
                                           << "ABCD" << 1 << 2000000000 << true << false;
}

void TestMainDialog::headerReceipt()
{
    QFETCH(QString, name);
    QFETCH(QString, id);
    QFETCH(int, version);
    QFETCH(int, count);
    QFETCH(bool, chunk);
    QFETCH(bool, valid);

    MainDialog window;
    QPushButton* button = generateButton(window);
    auto* table = window.findChild<QTableView*>();

    // A valid header first, so that an invalid one has something to take back.
    FxHeaderStruct before;
    before.name = "Before";
    before.fx_id = "BFOR";
    before.nb_param = 3;
    // The checks that follow directly rely on the receivers having run by the time emit returns.
    emit window.validHeader(&before);
    QVERIFY(button->isEnabled());
    QCOMPARE(table->model()->rowCount(), 3);

    FxHeaderStruct record;
    record.name = name;
    record.fx_id = id;
    record.fx_version = version;
    record.nb_param = count;
    record.chunk = chunk;
    emit window.validHeader(&record);

    // The summary follows the record even when it is invalid, so a count of -1 is expected in the
    // text as well.
    QCOMPARE(summaryLabel(window)->text(), summaryText(name, id, version, count, chunk));
    QCOMPARE(button->isEnabled(), valid);
    // Row count and button state are judged separately. "no name" expects a disabled button but 5
    // rows, while "negative count" expects a disabled button and 0 rows, which also proves that
    // the 3 rows of the first header are gone.
    QCOMPARE(table->model()->rowCount(), isParamCountAcceptable(count) ? count : 0);
}

void TestMainDialog::listEntryBecomesCurrent()
{
    MainDialog window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* view = window.findChild<QListView*>();
    // The entry is added to the model the view already shows, so the click goes through the
    // window's own wiring.
    auto* list = qobject_cast<KelXml*>(view->model());
    QVERIFY(list);

    auto* record = new FxHeaderStruct;
    record->name = "Listed";
    record->fx_id = "LIST";
    record->fx_version = 9;
    record->nb_param = 6;
    list->addVst(record);
    // Row 0 is the new entry as long as the list starts out empty.
    const QModelIndex entry = list->index(0, 0);
    // visualRect answers in viewport coordinates, which is why the mouse events go to the viewport
    // and not to the view itself.
    const QPoint centre = view->visualRect(entry).center();
    // A double click is a press and release followed by a second press.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);

    QCOMPARE(summaryLabel(window)->text(), summaryText("Listed", "LIST", 9, 6, false));
    QVERIFY(generateButton(window)->isEnabled());
    QCOMPARE(window.findChild<QTableView*>()->model()->rowCount(), 6);
}

void TestMainDialog::aboutBox()
{
    MainDialog window;
    bool hasPixmap = false;
    // The answer runs while the box is open. The pixmap is read before the click, since the click
    // closes the box and lets trigger() return.
    DialogHelper helper({DialogAnswer::custom([&hasPixmap](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY(box);
        hasPixmap = !box->iconPixmap().isNull();
        box->button(QMessageBox::Ok)->click();
    })});
    // value(0) gives a null pointer for an empty list, where at(0) would assert, so a missing
    // entry is reported by the check below.
    QAction* about = menuTitled(window, "&About")->actions().value(0);
    QVERIFY(about);
    about->trigger();
    KEL_VERIFY_DIALOGS(helper);

    QCOMPARE(helper.records().size(), 1);
    const DialogRecord& record = helper.records().at(0);
    QCOMPARE(record.className, QStringLiteral("QMessageBox"));
    // The space at the end of the title is part of the expected text.
    QCOMPARE(record.title, QStringLiteral("About the Olvanteramiskorpelun "));
    QCOMPARE(record.buttons, QStringList{"OK"});
    // The text is looked up for the version and not compared whole; on failure the full text is
    // printed.
    QVERIFY2(record.text.contains(KEL_VERSION), qPrintable(record.text));
    QVERIFY(hasPixmap);
}

void TestMainDialog::closePrompt_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("cancel") << QMessageBox::Cancel << false;
    QTest::newRow("discard") << QMessageBox::Discard << true;
}

void TestMainDialog::closePrompt()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, closes);

    MainDialog window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A new plug-in list counts as not saved, so closing right after start asks.
    DialogHelper helper({DialogAnswer::button(answer)});
    // close() returns whether the window accepted the close event. With Cancel it returns false
    // and the window stays visible; with Discard it returns true and the window is hidden. Without
    // the earlier show() the visibility check could not tell the two apart.
    QCOMPARE(window.close(), closes);
    KEL_VERIFY_DIALOGS(helper);
    QCOMPARE(window.isVisible(), !closes);

    QCOMPARE(helper.records().size(), 1);
    const DialogRecord& record = helper.records().at(0);
    QCOMPARE(record.kind, QStringLiteral("question"));
    QCOMPARE(record.title, QStringLiteral("Close Program..."));
    QCOMPARE(record.text,
             QStringLiteral("Save your actual Vst list before close the application ?"));
    QCOMPARE(record.buttons, (QStringList{"Save", "Discard", "Cancel"}));
    QCOMPARE(record.defaultButton, QString());
}

// The class is declared in a source file and uses Q_OBJECT, so its generated meta-object code has
// to be included after the declaration.
KEL_TEST_MAIN(TestMainDialog)
#include "tst_maindialog.moc"
