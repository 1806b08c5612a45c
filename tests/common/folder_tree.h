#pragma once
// Builds a folder tree in a temporary folder from short descriptions: "sub/" a folder,
// "sub/a.xlsx" a file, "up -> .." a symbolic link. Shared by the walk's and the intakes' tests.

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace carrowind::testing {

class FolderTree {
public:
    explicit FolderTree(const QStringList& entries) {
        const QDir root(dir_.path());
        for (const QString& entry : entries) {
            const qsizetype arrow = entry.indexOf(QStringLiteral(" -> "));
            const QString path = root.filePath(arrow >= 0 ? entry.left(arrow) : entry);
            root.mkpath(entry.endsWith(QLatin1Char('/')) ? path : QFileInfo(path).path());
            if (arrow >= 0) {
                QFile::link(entry.mid(arrow + 4), path);
            } else if (!entry.endsWith(QLatin1Char('/'))) {
                QFile file(path);
                if (file.open(QIODevice::WriteOnly)) file.write("x");
            }
        }
    }
    // The tree's top folder, without a trailing separator.
    QString path() const { return dir_.path(); }
    // A path inside the tree: the top folder, a separator, and relative.
    QString at(const QString& relative) const { return dir_.path() + QLatin1Char('/') + relative; }
    QStringList all(const QStringList& relative) const {
        QStringList paths;
        for (const QString& r : relative) paths << at(r);
        return paths;
    }
    // Takes every permission off a folder (none for "") until the returned guard goes.
    [[nodiscard]] auto shut(const QString& relative) const {
        if (!relative.isEmpty()) QFile::setPermissions(at(relative), QFileDevice::Permissions{});
        return qScopeGuard(std::function<void()>([path = relative.isEmpty() ? QString() : at(relative)] {
            if (path.isEmpty()) return;
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }));
    }

private:
    QTemporaryDir dir_;
};

}  // namespace carrowind::testing
