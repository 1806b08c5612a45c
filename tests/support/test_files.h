#pragma once
// Fixture paths and whole-file reads and writes, for every test suite.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

namespace carrowind::testing {

// A committed fixture, named by its path below tests/fixtures ("xlsx/cell_types.xlsx").
inline QString fixturePath(const QString& relative) { return QStringLiteral(CARROWIND_FIXTURES "/") + relative; }
inline std::string fixtureFile(const QString& relative) { return fixturePath(relative).toStdString(); }

// The file's bytes, or "<missing>" when it cannot be read (so a comparison names the problem).
inline QByteArray readFileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeFileBytes(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(content);
}

}  // namespace carrowind::testing
