#include "folder_walk.h"

#include "failure.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace carrowind {

namespace {

inline constexpr int kPathFileAccessError = 75;

std::filesystem::path nativePath(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString nameOf(const std::filesystem::directory_entry& entry) {
#ifdef _WIN32
    return QString::fromStdWString(entry.path().filename().native());
#else
    return QFile::decodeName(QByteArray::fromStdString(entry.path().filename().native()));
#endif
}

Failure cannotList(const QString& folder, const std::error_code& error) {
    return Failure(kPathFileAccessError, QStringLiteral("Path/File access error: %1 cannot be listed (%2)")
                                             .arg(folder, QString::fromLocal8Bit(error.message())));
}

// Every entry name of the folder, "." and ".." aside, in name order. A folder that is not
// there holds nothing; one that is there but refuses the listing is a failure, so that a walk
// never quietly passes over part of a tree.
QStringList entryNames(const QString& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entry(nativePath(folder), error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return {};
        throw cannotList(folder, error);
    }
    QStringList names;
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) names << nameOf(*entry);
    if (error) throw cannotList(folder, error);
    std::sort(names.begin(), names.end(), NameOrderLess);
    return names;
}

// A name that the listing could not give in full (a "?" on Windows' narrow listings, the
// replacement character for bytes that are no text here) names nothing that opens.
bool isGarbledName(const QString& name) {
    return name.contains(QLatin1Char('?')) || name.contains(QChar(QChar::ReplacementCharacter));
}

// Links are never followed, so that a link back up the tree cannot make the walk endless.
bool isFolderToEnter(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymbolicLink()) return false;
#ifdef _WIN32
    if (info.isJunction() || info.isShortcut()) return false;
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.utf16()));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return false;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
    return info.isDir() && !info.isHidden();
#endif
}

void yieldTo(const YieldToEvents& yield) {
    if (yield) yield();
}

}  // namespace

QString FolderSeparator() {
#ifdef _WIN32
    return QStringLiteral("\\");
#else
    return QStringLiteral("/");
#endif
}

bool NameOrderLess(const QString& a, const QString& b) {
    const int folded = a.compare(b, Qt::CaseInsensitive);
    if (folded != 0) return folded < 0;
    return a < b;
}

bool MatchesPattern(const QString& name, const QString& pattern) {
    const QString text = name.toCaseFolded();
    const QString wild = pattern.toCaseFolded();
    // Greedy match that, on a mismatch, lets the latest "*" swallow one more character.
    qsizetype t = 0;
    qsizetype p = 0;
    qsizetype starAt = -1;
    qsizetype resumeAt = 0;
    while (t < text.size()) {
        if (p < wild.size() && wild.at(p) == QLatin1Char('*')) {
            starAt = p++;
            resumeAt = t;
        } else if (p < wild.size() && (wild.at(p) == QLatin1Char('?') || wild.at(p) == text.at(t))) {
            ++p;
            ++t;
        } else if (starAt >= 0) {
            p = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < wild.size() && wild.at(p) == QLatin1Char('*')) ++p;
    if (p == wild.size()) return true;
    // "Book.*" stands for "Book" with any extension or none.
    if (pattern.endsWith(QStringLiteral(".*")) && !name.contains(QLatin1Char('.')))
        return MatchesPattern(name, pattern.chopped(2));
    return false;
}

void CollectFolders(QStringList& folders, bool allLevels, const YieldToEvents& yield) {
    QStringList found;
    // What a handler run during a yield does to the caller's list does not change this walk.
    const QStringList level = folders;
    for (const QString& folder : level) {
        const QStringList names = entryNames(folder);
        yieldTo(yield);
        for (const QString& name : names) {
            yieldTo(yield);
            if (isGarbledName(name)) continue;
            const QString path = folder + name;
            if (isFolderToEnter(path)) found << path + FolderSeparator();
        }
    }
    // One nested call per level: the next level lands behind this one, breadth-first.
    if (!found.isEmpty() && allLevels) CollectFolders(found, true, yield);
    for (const QString& subfolder : std::as_const(found)) {
        yieldTo(yield);
        folders << subfolder;
    }
}

QStringList ListFiles(const QString& folder, const QString& pattern) {
    QString prefix = folder;
    if (!prefix.endsWith(FolderSeparator())) prefix += FolderSeparator();
    QStringList files;
    for (const QString& name : entryNames(prefix)) {
        if (!MatchesPattern(name, pattern)) continue;
        // Plain files only: a link to a file is a file, a link to a folder or nowhere is not.
        if (QFileInfo(prefix + name).isFile()) files << name;
    }
    return files;
}

}  // namespace carrowind
