/*
 * Gathers the programs of a folder's preset files and learns a parameter table from them. harvest
 * finds the files and gives PresetHarvest::read a callback for the chunk files; the whole reading
 * is one worker job, so that one client, with the plug-in opened at most once, serves them all.
 * table then feeds each program to a TableLearner.
 */
#include "presetlearning.h"

#include "inputfile.h"
#include "workerclient.h"
#include "workerthread.h"

PresetHarvest PresetLearning::harvest(const QString& folder, const FxHeaderStruct& header,
                                      WorkerThread* worker)
{
    const QStringList files = PresetHarvest::presetFiles({folder});
    if (!worker)
        return PresetHarvest::read(files, header);
    PresetHarvest result;
    // result is filled by reference and read right after, so this relies on run returning only
    // once the job is done.
    worker->run([&](WorkerClient& client) {
        // The plug-in is opened at the first chunk file: folders of regular files need none.
        bool opened = false;
        QString openError;
        // A false answer puts the reason in why and leaves programs untouched. A negative
        // nb_program lifts the limit on banks; with 64, a bank of 128 is refused.
        const auto readChunk = [&](const QString& path, const PresetContent& content,
                                   QList<QList<float>>* programs, QString* why) {
            // The plug-in selects a bank's programs among its own: one past them is not read.
            if (content.isBank() && header.nb_program >= 0 &&
                content.numPrograms > header.nb_program) {
                *why = tr("a bank of %1 programs; the plug-in keeps %2")
                           .arg(content.numPrograms)
                           .arg(header.nb_program);
                return false;
            }
            if (worker->isCancelled()) {
                *why = tr("not read: cancelled");
                return false;
            }
            // A failed opening is remembered through its error text and not tried again, so the
            // chunk files that follow are refused with the same reason.
            if (!opened && openError.isEmpty()) {
                const auto answer = client.open(header.fx_path);
                opened = answer.ok;
                openError = answer.error;
            }
            if (!opened) {
                *why = tr("the plug-in could not be loaded: %1").arg(openError);
                return false;
            }
            QByteArray bytes;
            QString error;
            if (!InputFile::read(path, InputFile::kMaxPresetBytes, &bytes, &error)) {
                *why = tr("cannot be read: %1").arg(error);
                return false;
            }
            const auto read = client.readValues(bytes);
            if (!read.ok) {
                *why = tr("the plug-in could not load it: %1").arg(read.error);
                return false;
            }
            *programs = read.body;
            return true;
        };
        result = PresetHarvest::read(files, header, readChunk);
    });
    return result;
}

Recipe PresetLearning::table(const PresetHarvest& harvest, const FxHeaderStruct& header)
{
    TableLearner learner(header.nb_param);
    for (const QList<float>& program : harvest.programs)
        learner.addProgram(program);
    return learner.learn();
}
