#include "sample_files.h"

#include "add_files.h"

#include "common/folder_walk.h"
#include "common/step_guard.h"

#include <QStringList>

namespace carrowind::worklist {

void LoadSampleFiles(WorkList& list, const QString& programFolder, Dialogs& dialogs, ErrorReporter& errors,
                     const FolderOpener& openFolder) {
    StepGuard step(errors, location::kLoadSamples);
    const QString samples = programFolder + pathSeparator() + kSamplesFolderName + pathSeparator();
    QStringList names;
    int answer = 0;

    step(100, [&] { names = ListFiles(samples, QStringLiteral("*.*")); });
    for (const QString& name : std::as_const(names)) {  // 102
        step(104, [&] { AddFileToList(list, samples + name); });
    }
    step(106, [&] { answer = dialogs.messageBox(kOpenSamplesQuestion, kMsgYesNo, kApplicationTitle); });
    step(108, [&] {
        if (answer == kAnswerYes) openFolder(samples);
    });
}

}  // namespace carrowind::worklist
