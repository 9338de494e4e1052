#pragma once

#include "bigendian.h"
#include "presetfile.h"
#include "recipe.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class AuditionWindow;
class QAction;
class FileTypeDialog;
class GenerationController;
class FxHeader;
struct FxHeaderStruct;
class KelVstHost;
class KelXml;
class ListCommands;
class ParamManager;
class ParamTableView;
class ParamValueDelegate;
class PluginImport;
class WorkerThread;
class QCloseEvent;
class QIODevice;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolBar;
class QAction;
class QMenu;
class RandomModeDelegate;
class TableEdits;

// The program's one window: parameter table, plug-in list dock, header summary, generate button.
class MainDialog : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainDialog(QWidget* parent = nullptr);
    ~MainDialog() override;

    bool LoadVst(QString path);
    // VST List → Open after its file dialog: replaces the list with the file's, no entry current.
    bool openListFile(const QString& fileName);
    // At start: offers the list a crash left unsaved; true when it was restored.
    bool offerRecovery();
    // Asks to save an unsaved list before another replaces it; true when it may be replaced.
    bool askToReplaceList();
    PresetWriteResult WriteProgram(QIODevice* file, int number);
    PresetWriteResult WriteBank(QIODevice* file, int count);
    PresetWriteResult WriteProgramChunk(QIODevice* file, int number);
    PresetWriteResult WriteBankChunk(QIODevice* file, int count);

signals:
    void validHeader(FxHeaderStruct* data);

private slots:
    void GeneratePreset();
    void ShowLabelHeader(FxHeaderStruct* header);
    void UpdateParamList();
    void OpenVstList();
    void SaveVstList();
    void NewVstList();
    void ShowCopyright();
    void ImportParamFromVstOrPreset();
    void LoadParamFromVst(QString fileName);
    void OpenPreset(QString fileName);
    void VaryPreset();
    void LearnFromPresets();
    void MatchSound();
    void SetValues();
    void VaryAroundPluginValue();
    void UpdateEditActions();
    void RememberEntry(FxHeaderStruct* header);
    void StoreTable();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void emitEmptyHeader();
    bool listHasUnsavedEntries() const;
    bool saveOrDiscardList(const QString& title, const QString& text);
    bool pluginMatchesHeader() const;
    // Same identifier, version and library file as the current header.
    bool loadedPluginIsHeader() const;
    // Asks for the header's plug-in library when another or none is loaded; title names the
    // command that needs it.
    bool loadHeaderPlugin(const QString& title);
    // The header's own plug-in loaded, from fx_path first, else as loadHeaderPlugin asks for it.
    bool headerPluginReady(const QString& title);
    // The programs the current plug-in keeps: from the loaded plug-in for a chunk header, else as
    // learned at its import; -1 when not known.
    int knownProgramCount() const;
    QString askSaveFileName(const QString& caption, const QString& filter, const QString& suffix,
                            bool confirmOverwrite);
    void cancelWork();
    // The settings of the row the user works on: the current row when selected, else the first.
    int workedRow() const;
    // The table a header without one of its own starts from.
    Recipe newTable(int count);
    // Shows on the progress bar how far a long walk through the parameters has come.
    std::function<void(int)> progressShown();

    QPushButton* generateButton;
    QToolBar* importToolBar;
    QToolBar* vstListToolBar;
    QLabel* headerLabel;
    QListView* vstListView;
    QProgressBar* progressBar;
    QPushButton* cancelButton;
    QPointer<AuditionWindow> auditionWindow;
    // The generation pipeline and the busy state while it runs.
    GenerationController* generation;
    QString lastPath;
    std::unique_ptr<FxHeader> fxHeader;
    KelXml* vstList;
    ListCommands* listCommands;
    std::unique_ptr<KelVstHost> vstHost;
    std::unique_ptr<PluginImport> pluginImport;
    FileTypeDialog* fileTypeDialog;
    ParamTableView* paramView;
    std::unique_ptr<ParamManager> paramManager;
    ParamValueDelegate* paramValueDelegate;
    RandomModeDelegate* randomModeDelegate;
    TableEdits* tableEdits;
    QMenu* editMenu;
    QToolBar* editToolBar;
    QAction* varyPresetAction;
    QAction* learnPresetsAction;
    QAction* matchSoundAction;
    // The worker that reads chunk presets while "Learn from presets…" runs.
    WorkerThread* learningWorker = nullptr;
    // The row operations, available only on a selection.
    QList<QAction*> rowActions;
    // The list entry whose table is shown, which every table edit is written back to; null when
    // the header shown is not in the list.
    FxHeaderStruct* currentEntry = nullptr;
    // Set while the table is rebuilt from a header, which is no edit.
    bool fillingTable = false;
};
