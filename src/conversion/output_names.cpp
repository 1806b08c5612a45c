#include "output_names.h"

#include "common/file_helpers.h"

namespace carrowind::conversion {

namespace {

bool isPlatformSeparator(QChar c) {
#ifdef _WIN32
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
}

// The folder part of a path as written, separator included ("" for a bare file name).
QString folderPrefix(const QString& path) {
    for (qsizetype i = path.size(); i > 0; --i)
        if (isPlatformSeparator(path[i - 1])) return path.left(i);
    return {};
}

}  // namespace

QString OutputNameFor(const QString& workbookPath) { return StripExtension(workbookPath) + QStringLiteral(".csv"); }

QString OutputPlaceFor(const QString& workbookPath, const QString& outputFolder) {
    if (outputFolder.isEmpty()) return workbookPath;
    const QString name = workbookPath.mid(folderPrefix(workbookPath).size());
    const bool endsInSeparator = isPlatformSeparator(outputFolder.back());
    return endsInSeparator ? outputFolder + name : outputFolder + QLatin1Char('/') + name;
}

QString OutputPathFor(const QString& outputName, const QString& sheetNameOrNumber) {
    return StripExtension(outputName) + QLatin1Char('-') + sheetNameOrNumber + QStringLiteral(".csv");
}

bool IsBesideWorkbook(const QString& path, const QString& workbookPath) {
    const QString folder = folderPrefix(workbookPath);
    if (!path.startsWith(folder)) return false;
    const QString name = path.mid(folder.size());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Backslash is refused everywhere so that outputs are portable between systems.
        if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\') return false;
    }
    return true;
}

}  // namespace carrowind::conversion
