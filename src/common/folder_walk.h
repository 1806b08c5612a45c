#pragma once
// The folder walk and the file listing shared by the window's folder intake, its drop intake,
// the sample files and the command-line tool. Qt Core only. Neither function reports anything:
// a folder that exists but cannot be listed raises Failure 75, which the caller reports.
//
// Names come in name order (letter case ignored, ties by exact text), so the same tree always
// gives the same list whatever order the file system hands its entries out in.

#include <QString>
#include <QStringList>

#include <functional>

namespace carrowind {

// Yields to the event loop; the window passes QCoreApplication::processEvents, the CLI nothing.
using YieldToEvents = std::function<void()>;

// Appends to `folders` (each item ends in the separator) every subfolder, breadth-first,
// level by level; hidden folders never entered, symlinks to folders not followed, name order.
// Appends only at the very end: a failure (thrown) leaves `folders` untouched.
void CollectFolders(QStringList& folders, bool allLevels, const YieldToEvents& yield = {});

// Names (no folder part) of the plain files in `folder` that match `pattern` ("*", "?",
// case-insensitive, a trailing ".*" also matches names without a dot), name order.
QStringList ListFiles(const QString& folder, const QString& pattern);

// The wildcard match ListFiles applies to each name.
bool MatchesPattern(const QString& name, const QString& pattern);

// Name order: letter case ignored, ties broken by the exact text.
bool NameOrderLess(const QString& a, const QString& b);

// The separator that ends every folder of a folder list.
QString FolderSeparator();

}  // namespace carrowind
