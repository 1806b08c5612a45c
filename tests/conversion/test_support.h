#pragma once
// Shared doubles for the conversion tests: a reporter that records the step of every report,
// and an automation probe that logs calls and fails the chosen ones.

#include "common/error_box.h"
#include "common/failure.h"
#include "conversion/spreadsheet_application.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <string>

namespace carrowind::testing {

class RecordingReporter : public ErrorReporter {
public:
    void showApplicationError(const QString& text) override { texts << text; }
    // The step numbers of the reports, in order.
    QList<int> steps() const {
        QList<int> result;
        static const QRegularExpression atLine(QStringLiteral("at line (\\d+)\r\r"));
        for (const QString& t : texts) result << atLine.match(t).captured(1).toInt();
        return result;
    }
    // The first line of each report: the failure description.
    QStringList descriptions() const {
        QStringList result;
        for (const QString& t : texts) result << t.section(QStringLiteral("\r\n"), 0, 0);
        return result;
    }
    QStringList texts;
};

class ScriptedProbe : public conversion::AutomationProbe {
public:
    // Fails the n-th call (1-based) of member; 0 fails every call.
    void failOn(const std::string& member, int nth = 0) { failures_[member] = nth; }
    void beforeCall(std::string_view member) override {
        const std::string name(member);
        log << QString::fromStdString(name);
        const int count = ++counts_[name];
        const auto it = failures_.find(name);
        if (it != failures_.end() && (it->second == 0 || it->second == count))
            throw Failure(kAutomationError, QStringLiteral("%1 failed").arg(QString::fromStdString(name)));
    }
    QStringList log;

private:
    std::map<std::string, int> failures_;
    std::map<std::string, int> counts_;
};

// The names of the CSV files in a folder, sorted.
inline QStringList csvFilesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace carrowind::testing
