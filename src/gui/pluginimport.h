#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class FxHeader;
struct FxHeaderStruct;
class KelVstHost;
class QWidget;

// Builds a header from a plug-in library or a preset file, and loads the plug-in a header needs,
// asking the user for it when it is not at hand. Every failure has shown its box when a call
// answers false or null.
class PluginImport
{
    Q_DECLARE_TR_FUNCTIONS(PluginImport)
public:
    // Tells of a long walk through total parameters: the callback hears each one done.
    using Progress = std::function<std::function<void(int)>(int total)>;

    PluginImport(QWidget* window, KelVstHost& host, const FxHeader& header, QString& lastPath);

    // Called before any library is loaded: its code may take the process down.
    void setBeforeLoad(std::function<void()> call) { beforeLoad = std::move(call); }
    // Loads the library at path into the host, in place of any other.
    bool load(const QString& path);
    // The loaded plug-in has the header's identifier.
    bool matchesHeader() const;
    // Same identifier, version and library file as the header.
    bool loadedIsHeader() const;
    // Asks for the header's plug-in library unless one with its identifier is loaded; title names
    // the command that needs it.
    bool askForHeaderPlugin(const QString& title);
    // The header's own plug-in loaded, from its library path first, else as asked for.
    bool headerPluginReady(const QString& title);

    // The header of the plug-in at fileName, its table read from it.
    std::unique_ptr<FxHeaderStruct> fromPlugin(const QString& fileName, const Progress& progress);
    // The header a preset file names; its name is asked of the user.
    std::unique_ptr<FxHeaderStruct> fromPreset(const QString& fileName);
    // The values of one program of a preset of the header's plug-in, the program chosen by the user
    // from a bank; false when there is none to vary around.
    bool presetValues(const QString& fileName, const QString& title, int rows,
                      QList<float>* values);

private:
    QWidget* window;
    KelVstHost& host;
    const FxHeader& header;
    QString& lastPath;
    std::function<void()> beforeLoad;
};
