#pragma once
// The dialogs as Qt shows them.

#include "settings.h"

#include "common/dialogs.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace carrowind::app {

// Each CR, LF or CR LF of a composed text as one line break.
QString DisplayText(const QString& text);

// Qt name filters from "Description|pattern|..." (patterns separated by ";").
QStringList NameFilters(const QString& filter);

// The open-file dialog's result text from the chosen paths: "" for none, the one path, or
// the folder of the first followed by each name (relative to that folder), NUL-separated.
QString ComposeOpenFileResult(const QStringList& paths);

class QtDialogs : public Dialogs {
public:
    // Dialogs are modal to parent (the main window once it exists).
    void setParent(QWidget* parent) { parent_ = parent; }
    // The file and folder dialogs open in the folder either of them last ended in, kept in
    // the settings store; without it (or once that folder is gone) in the home folder.
    void rememberFoldersIn(SettingsStore& settings) { settings_ = &settings; }
    QString startFolder() const;

    int messageBox(const QString& text, int style, const QString& title = QString()) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    void showOpen(CommonDialog& dialog) override;
    QString browseForFolder(const QString& prompt) override;

private:
    void rememberFolder(const QString& folder);

    QPointer<QWidget> parent_;
    SettingsStore* settings_ = nullptr;
};

}  // namespace carrowind::app
