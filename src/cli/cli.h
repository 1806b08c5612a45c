#pragma once
// The command-line converter: the PATH arguments (workbooks, and folders walked for them) as the
// work list, converted several at a time; the CSV files written listed on standard output,
// failure reports, progress and a summary on standard error.

#include <QStringList>

#include <cstdio>

namespace carrowind::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Runs the tool on arguments (without the program name). Returns the exit status. The progress
// line is shown when `err` is a terminal.
int run(const QStringList& arguments, std::FILE* out, std::FILE* err);
// The same with the terminal question answered by the caller.
int run(const QStringList& arguments, std::FILE* out, std::FILE* err, bool errIsTerminal);

}  // namespace carrowind::cli
