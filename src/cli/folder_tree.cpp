#include "inputs.h"

#include "common/folder_walk.h"

namespace carrowind::cli {

QStringList FilesInTree(const QString& root, const QString& pattern) {
    QStringList folders{root};
    // Nothing to yield to: the tool has no event loop.
    CollectFolders(folders, true);
    QStringList files;
    for (const QString& folder : std::as_const(folders)) {
        const QString relativeFolder = folder.mid(root.size());
        for (const QString& name : ListFiles(folder, pattern)) files << relativeFolder + name;
    }
    return files;
}

}  // namespace carrowind::cli
