#include "folder_intake.h"

#include "add_files.h"

#include "common/step_guard.h"

#include <QStringList>

namespace carrowind::worklist {

namespace {

inline constexpr int kPointerArrow = 0;
inline constexpr int kPointerHourglass = 11;

bool isRoot(const QString& path) {
#ifdef _WIN32
    return path.size() == 3 && path.at(1) == QLatin1Char(':') && path.endsWith(QLatin1Char('\\'));
#else
    return path == QLatin1String("/");
#endif
}

}  // namespace

QString BrowseForFolder(Dialogs& dialogs, const QString& prompt) {
    QString folder = dialogs.browseForFolder(prompt);
    while (folder.endsWith(pathSeparator()) && folder.size() > 1 && !isRoot(folder)) folder.chop(1);
    return folder;
}

void AddFolderFiles(WorkList& list, const FolderIntakeServices& services) {
    StepGuard step(services.errors, location::kAddFolder);
    QString answer;
    bool cancelled = true;
    QString folder;
    QStringList folders;

    step(100, [&] { answer = services.dialogs.inputBox(kExtensionPrompt, kApplicationTitle, kDefaultExtension); });
    // A branch whose condition fails is entered, as if the condition had held.
    step(102, [&] { cancelled = answer.isEmpty(); });
    if (cancelled) return;
    step(104, [&] { services.storeExtension(answer); });
    step(106, [&] { folder = BrowseForFolder(services.dialogs, kFolderPrompt); });
    cancelled = true;
    step(108, [&] { cancelled = folder.isEmpty(); });
    if (cancelled) return;
    step(110, [&] { services.setPointer(kPointerHourglass); });
    step(112, [&] { folders = QStringList{folder + pathSeparator()}; });
    step(114, [&] { CollectFolders(folders, true, services.yield); });
    for (const QString& item : std::as_const(folders)) {  // 116
        // Per folder, so that a failed listing never re-adds the previous folder's names here.
        QString base;
        QStringList names;
        step(118, [&] { base = item.chopped(1); });
        step(120, [&] { names = ListFiles(base, QStringLiteral("*.") + answer); });
        for (const QString& name : std::as_const(names)) {  // 122
            bool skipped = true;
            step(124, [&] { skipped = name.startsWith(QLatin1Char('~')); });
            if (skipped) continue;
            QString path;
            step(126, [&] { path = base + pathSeparator() + name; });
            step(128, [&] { AddFileToList(list, RepairRootSeparator(path)); });
            // 130: next name, then next folder.
        }
    }
    step(132, [&] { services.setPointer(kPointerArrow); });
}

}  // namespace carrowind::worklist
