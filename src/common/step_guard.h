#pragma once
// Carry-on failure handling for reporting procedures. Each numbered step runs through the
// guard; a failure is shown in the application error box with that step's number and the
// procedure then goes on with its next statement, its local state as the failed step left it.
//
//     StepGuard step(reporter, location::kSaveCsv);
//     step(104, [&] { application = OpenWorkbook(path); });

#include "error_box.h"

#include <QString>

#include <exception>
#include <utility>

namespace carrowind {

// The text that names a failure: a Failure's own description, an exception's what(), or a
// fixed text for anything else.
QString describeFailure(std::exception_ptr failure);

class StepGuard {
public:
    StepGuard(ErrorReporter& reporter, QString location) : reporter_(reporter), location_(std::move(location)) {}

    // Runs one step. Returns true when it completed, false when it failed and was reported.
    template <class Action>
    bool operator()(int step, Action&& action) {
        try {
            std::forward<Action>(action)();
            return true;
        } catch (...) {
            ++failures_;
            reporter_.reportFailure(FailureReport{describeFailure(std::current_exception()), location_, step, sheet_});
            return false;
        }
    }

    int failures() const { return failures_; }

    // The worksheet that the following steps work on, named in reports that show it; empty
    // for steps that belong to no worksheet.
    void setSheet(QString sheet) { sheet_ = std::move(sheet); }

private:
    ErrorReporter& reporter_;
    QString location_;
    QString sheet_;
    int failures_ = 0;
};

}  // namespace carrowind
