#pragma once
// Builds a folder tree in a temporary folder from short descriptions: "sub/" a folder,
// "sub/a.xlsx" a file, "up -> .." a symbolic link. Shared by the walk's and the intakes' tests.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace carrowind::testing {

class FolderTree {
public:
    explicit FolderTree(const QStringList& entries) {
        const QDir root(dir_.path());
        for (const QString& entry : entries) {
            const qsizetype arrow = entry.indexOf(QStringLiteral(" -> "));
            if (arrow >= 0) {
                const QString link = root.filePath(entry.left(arrow));
                root.mkpath(QFileInfo(link).path());
                QFile::link(entry.mid(arrow + 4), link);
            } else if (entry.endsWith(QLatin1Char('/'))) {
                root.mkpath(entry);
            } else {
                root.mkpath(QFileInfo(root.filePath(entry)).path());
                QFile file(root.filePath(entry));
                if (file.open(QIODevice::WriteOnly)) file.write("x");
            }
        }
    }
    // The tree's top folder, without a trailing separator.
    QString path() const { return dir_.path(); }
    // A path inside the tree: the top folder, a separator, and relative.
    QString at(const QString& relative) const { return dir_.path() + QLatin1Char('/') + relative; }

private:
    QTemporaryDir dir_;
};

}  // namespace carrowind::testing
