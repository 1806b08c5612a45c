#include "options.h"

namespace carrowind::cli {

namespace {

constexpr int kMostJobs = 1024;

ParsedCommandLine usageError(const QString& complaint) {
    ParsedCommandLine parsed;
    parsed.action = ParsedCommandLine::Action::UsageError;
    parsed.complaint = complaint;
    return parsed;
}

std::optional<int> jobCount(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1 || n > kMostJobs) return std::nullopt;
    return n;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    ParsedCommandLine parsed;
    Options& o = parsed.options;
    bool optionsEnded = false;
    bool help = false;
    bool version = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument.size() == 1) {
            o.paths << argument;
            continue;
        }
        // "--name=value", "--name value", "-xvalue" and "-x value" for the options with a value.
        QString name = argument;
        std::optional<QString> attached;
        if (argument.startsWith(QLatin1String("--"))) {
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            if (equals > 0) {
                name = argument.left(equals);
                attached = argument.mid(equals + 1);
            }
        } else if (argument.size() > 2) {
            name = argument.left(2);
            attached = argument.mid(2);
        }
        const bool takesValue = name == QLatin1String("-j") || name == QLatin1String("--jobs") ||
                                name == QLatin1String("-o") || name == QLatin1String("--output-dir") ||
                                name == QLatin1String("--extension");
        if (attached && !takesValue) return usageError(QStringLiteral("unknown option '%1'").arg(argument));
        QString value;
        if (takesValue) {
            if (attached) {
                value = *attached;
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return usageError(QStringLiteral("option '%1' needs a value").arg(name));
            }
        }

        if (name == QLatin1String("--by-number")) {
            o.byNumber = true;
        } else if (name == QLatin1String("-j") || name == QLatin1String("--jobs")) {
            const auto n = jobCount(value);
            if (!n) return usageError(QStringLiteral("'%1' is not a number of jobs from 1 to %2").arg(value).arg(kMostJobs));
            o.jobs = *n;
        } else if (name == QLatin1String("-o") || name == QLatin1String("--output-dir")) {
            if (value.isEmpty()) return usageError(QStringLiteral("the output folder is empty"));
            o.outputDir = value;
        } else if (name == QLatin1String("--extension")) {
            // An empty extension would match nothing anywhere; the folder intake refuses it too.
            if (value.isEmpty()) return usageError(QStringLiteral("the extension is empty"));
            o.extension = value;
        } else if (name == QLatin1String("--box-text")) {
            o.boxText = true;
        } else if (name == QLatin1String("-q") || name == QLatin1String("--quiet")) {
            o.quiet = true;
        } else if (name == QLatin1String("--version")) {
            version = true;
        } else if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            help = true;
        } else if (name == QLatin1String("--")) {
            optionsEnded = true;
        } else {
            return usageError(QStringLiteral("unknown option '%1'").arg(argument));
        }
    }
    if (help) {
        parsed.action = ParsedCommandLine::Action::ShowHelp;
    } else if (version) {
        parsed.action = ParsedCommandLine::Action::ShowVersion;
    } else if (o.paths.isEmpty()) {
        return usageError(QStringLiteral("no workbook given"));
    }
    return parsed;
}

}  // namespace carrowind::cli
