#pragma once

// The window's generation: the file type and name asked, the programs drawn, listened to and
// judged through a GenerationRun on the window's worker thread, the files written to memory, read
// back and saved, and what was heard shown. The window hands in the parts it owns.

#include "generationrun.h"
#include "programgate.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class AuditionWindow;
class BusyScope;
class FileTypeDialog;
class FxHeader;
struct FxHeaderStruct;
class KelVstHost;
class ParamManager;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QTableView;
class WorkerThread;

class GenerationController : public QObject
{
    Q_OBJECT
public:
    // The window's own parts and the questions only it asks.
    struct Members
    {
        QMainWindow* window = nullptr;
        FxHeader* header = nullptr;
        KelVstHost* host = nullptr;
        ParamManager* params = nullptr;
        FileTypeDialog* fileTypeDialog = nullptr;
        QTableView* paramView = nullptr;
        QPushButton* generateButton = nullptr;
        QProgressBar* progressBar = nullptr;
        QPushButton* cancelButton = nullptr;
        QString* lastPath = nullptr;
        QPointer<AuditionWindow>* auditionWindow = nullptr;
        // Asks for the header's plug-in when another or none is loaded; title names the command.
        std::function<bool(const QString& title)> loadHeaderPlugin;
        std::function<int()> knownProgramCount;
        std::function<QString(const QString& caption, const QString& filter, const QString& suffix,
                              bool confirmOverwrite)>
            askSaveFileName;
    };

    GenerationController(const Members& windowMembers, QObject* parent = nullptr);
    ~GenerationController() override;

    // The generate button: asks what to write, then writes it.
    void generate();
    bool isBusy() const { return activeWorker != nullptr; }

    // The results window's breed: count children of the parents (the values of programs marked),
    // listened to and judged as every generation, each redraw a new breed of that child. False,
    // after a box when there is something to tell, when none was made.
    bool breed(QList<QList<float>> parents, int count, double rate, double amount,
               AuditionReport* children);
    // The results window's Keep: the programs, listened to already, written as program files or
    // a bank as the file type dialog asks, read back and saved as generated files are.
    void keep(const QList<AuditionEntry>& programs);
    // The same as program files without the file type's question: one program to the file
    // chosen, more to NAME-001.fxp, NAME-002.fxp, ... (a sound search's best).
    void keepProgramFiles(const QList<AuditionEntry>& programs);
    // keepProgramFiles for programs of the header's plug-in as it is now: refused, after a box,
    // once another plug-in is loaded.
    std::function<void(const QList<AuditionEntry>&)> programFileKeeper();
    void cancel();

private:
    struct Generation;
    class Steps;

    // Gives a program the values of its draw; the table's own draw when none is given.
    using ValueSource = std::function<QList<float>(const RunProgram&)>;

    // drawn: programs listened to already, written as they are.
    void generateFile(const QString& fileName, bool bank, int number, Generation* drawn = nullptr);
    // Program i goes to NAME-00i.fxp. drawn: the programs of a bank that did not load back as
    // written, listened to already.
    void generateProgramFiles(const QString& chosenName, int count, Generation* drawn = nullptr);
    void prepare(Generation& generation, int count, bool bank, const ValueSource& source = {});
    // True when the header is still of the plug-in `made` was; else a box says so.
    bool stillCurrent(const FxHeaderStruct& made, const QString& title) const;
    // A generation of programs listened to already, to be written as they were heard.
    void keptGeneration(const QList<AuditionEntry>& programs, bool bank, Generation* kept);
    bool listen(Generation& generation);
    // False when the user cancelled; each file's verificationRan, verified and reason are set.
    bool verify(Generation& generation, QList<RunFile>& files);
    void showStepError(const Generation& generation);
    QMessageBox::StandardButton askAboutUnverified(const QString& found, bool bank);
    // The success box, or the plain word when every program sounds the same.
    void tellSaved(const Generation& generation, const QString& text);
    void showResults(const Generation& generation);

    Members parts;
    // The worker of the generation that runs, while it runs.
    WorkerThread* activeWorker = nullptr;
};
