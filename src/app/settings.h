#pragma once
// The per-user settings store: texts addressed by section and key under the application
// "Brindlecote". Booleans are stored as "True" / "False".

#include <QString>

namespace carrowind::app {

inline const QString kSettingsApplication = QStringLiteral("Brindlecote");
inline const QString kSettingsSection = QStringLiteral("Carrowind");
// The extension last typed for a folder scan; written, never read back.
inline const QString kExtensionKey = QStringLiteral("Extension");
// The folder the file and folder dialogs last ended in; they open there next time.
inline const QString kLastFolderKey = QStringLiteral("LastFolder");

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or defaultText when the key is missing.
    virtual QString GetSetting(const QString& section, const QString& key, const QString& defaultText) = 0;
    // Writes and commits the text; raises Failure when the store cannot be written.
    virtual void SaveSetting(const QString& section, const QString& key, const QString& text) = 0;
};

// QSettings in the native format, user scope, organisation "Brindlecote" (no application
// part), one group per section: ~/.config/Brindlecote.conf on Linux.
class QSettingsStore : public SettingsStore {
public:
    QString GetSetting(const QString& section, const QString& key, const QString& defaultText) override;
    void SaveSetting(const QString& section, const QString& key, const QString& text) override;
};

// "True" / "False".
QString BooleanText(bool value);

// A stored text as a Boolean: "True" or "False" in any letter case, or a number (zero is
// false, anything else true). Raises Failure 13 "Type mismatch" for any other text.
bool BooleanFromText(const QString& text);

}  // namespace carrowind::app
