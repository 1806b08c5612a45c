#pragma once
// Load Sample/Example Files: every file of the Samples folder beside the program, then the
// offer to open that folder in the desktop's file manager.

#include "work_list.h"

#include "common/dialogs.h"
#include "common/error_box.h"

#include <QString>

#include <functional>

namespace carrowind::worklist {

inline const QString kSamplesFolderName = QStringLiteral("Samples");
inline const QString kOpenSamplesQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so that you can view "
    "them before working with them)?");

// Shows a folder in the desktop's file manager, without waiting; whether it opened is not
// looked at.
using FolderOpener = std::function<void(const QString& folder)>;

// What the Load Sample/Example Files button does (steps 100 to 108). programFolder has no
// trailing separator (the root keeps its own).
void LoadSampleFiles(WorkList& list, const QString& programFolder, Dialogs& dialogs, ErrorReporter& errors,
                     const FolderOpener& openFolder);

}  // namespace carrowind::worklist
