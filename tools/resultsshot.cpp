// Generates program files of a plug-in through the real window with listening on, shows the
// results window with its sound map, rings one program, points at another, and saves a picture
// of the screen, so that anyone can see the map a user sees. Run through
// tools/screenshot-results.sh. The window's dialogs are answered by the tests' dialog helper.

#include "auditionwindow.h"
#include "dialoghelper.h"
#include "maindialog.h"
#include "soundmapview.h"

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// The resource compiler generates this function for a resource collection named kel. It has to be
// declared at global scope, since inside the namespace below it would name a different function.
int qInitResources_kel();

namespace {

// Searches all descendants, not just direct children, and returns the first exact match or
// nullptr. A mnemonic counts as part of the text, so a button shown as Next has to be asked for as
// "&Next".
template <typename T> T* withText(QWidget* parent, const QString& text)
{
    for (T* child : parent->findChildren<T*>())
        if (child->text() == text)
            return child;
    return nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: kel_resultsshot PLUGIN OUTPUT.png COUNT\n");
        return 2;
    }
    qInitResources_kel();
    QApplication app(argc, argv);
    // Qt's own file dialogs are widgets inside this process, which code can fill in; a native one
    // would be out of reach.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    const QString plugin = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    // Text that is not a number converts to 0 and so becomes 2, the fewest that allow one program
    // to be ringed and a different one pointed at.
    const int count = std::max(2, QString::fromLocal8Bit(argv[3]).toInt());
    // Declared before the window, so the directory and the files in it are deleted only after the
    // window is gone.
    QTemporaryDir dir;
    MainDialog window;
    window.show();
    QMetaObject::invokeMethod(&window, "LoadParamFromVst", Q_ARG(QString, plugin));
    // The answers must be ready before the click below, because a modal dialog holds up click()
    // until it is closed.
    DialogHelper helper({DialogAnswer::custom([count](QDialog* dialog) {
                             auto* files = withText<QRadioButton>(
                                 dialog, QStringLiteral("several program files (.fxp)"));
                             auto* check = withText<QCheckBox>(
                                 dialog, QStringLiteral("Listen and reject bad programs"));
                             auto* next = withText<QPushButton>(dialog, QStringLiteral("&Next"));
                             auto* spin = dialog->findChild<QSpinBox*>();
                             if (!files || !check || !next || !spin) {
                                 dialog->reject();
                                 return;
                             }
                             check->setChecked(true);
                             files->click();
                             spin->setValue(count);
                             next->click();
                         }),
                         DialogAnswer::file(dir.filePath(QStringLiteral("p.fxp"))),
                         DialogAnswer::button(QMessageBox::Ok)});
    window.findChild<QDockWidget*>()->widget()->findChild<QPushButton*>()->click();
    auto* results = window.findChild<AuditionWindow*>();
    if (!results) {
        std::fprintf(stderr, "no results window: %s\n", qPrintable(helper.failure()));
        return 1;
    }
    results->move(0, 0);
    results->show();
    results->activateWindow();
    if (!QTest::qWaitForWindowExposed(results)) {
        std::fprintf(stderr, "the results window was never shown\n");
        return 1;
    }
    auto* map = results->findChild<SoundMapView*>();
    results->findChild<QTableWidget*>()->selectRow(0);
    map->setFocus();
    QTest::keyClick(map, Qt::Key_Right);
    // Takes the last row that has a dot and isn't highlighted. With a count of 5, no dot for row 4
    // and row 3 highlighted, the mouse goes to row 2.
    for (int row = count - 1; row >= 0; --row) {
        if (map->hasDot(row) && row != map->highlighted()) {
            QTest::mouseMove(map->viewport(), map->dotCentre(row));
            break;
        }
    }
    // Keeps the event loop running, so that pending paints and hover effects reach the screen
    // before it is grabbed.
    QTest::qWait(1500);
    const bool saved = results->screen()->grabWindow(0).save(output);
    std::printf("%s %s: %d dots, %d left out\n", saved ? "saved" : "could not save",
                qPrintable(output), map->dotCount(), map->leftOut());
    return saved ? 0 : 1;
}
