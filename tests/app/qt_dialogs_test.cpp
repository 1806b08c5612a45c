#include "test_environment.h"

#include "app/qt_dialogs.h"

#include "common/failure.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace carrowind;
using namespace carrowind::app;

namespace {

// Runs inspect on the message box once it is up, then presses the button.
void whenBoxShows(const std::function<void(QMessageBox&)>& inspect, QMessageBox::StandardButton press) {
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) qFatal("no message box shown");
        inspect(*box);
        if (press == QMessageBox::NoButton) {
            box->reject();
        } else {
            box->button(press)->click();
        }
    });
}

}  // namespace

class QtDialogsTest : public QObject {
    Q_OBJECT

private slots:
#ifndef _WIN32
    void severalFilesInTheRoot() {
        const QString nul(QChar(u'\0'));
        QCOMPARE(ComposeOpenFileResult({"/a.xlsx", "/b.xlsx"}), "/" + nul + "a.xlsx" + nul + "b.xlsx");
    }
#endif

    void messageBoxStyles_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("press");  // QMessageBox::StandardButton; NoButton: closed with Escape
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::newRow("OK only, no title: the application's")
            << 0 << "" << int(QMessageBox::Ok) << kAnswerOk << int(QMessageBox::NoIcon) << int(QMessageBox::Ok);
        QTest::newRow("error box: exclamation, OK") << 48 << "Application Error" << int(QMessageBox::Ok) << kAnswerOk
                                                    << int(QMessageBox::Warning) << int(QMessageBox::Ok);
        QTest::newRow("yes/no answered yes") << 4 << "" << int(QMessageBox::Yes) << kAnswerYes
                                             << int(QMessageBox::NoIcon) << int(QMessageBox::Yes | QMessageBox::No);
        QTest::newRow("yes/no closed: no") << 4 << "" << int(QMessageBox::NoButton) << kAnswerNo
                                           << int(QMessageBox::NoIcon) << int(QMessageBox::Yes | QMessageBox::No);
    }
    void messageBoxStyles() {
        QFETCH(int, style);
        QFETCH(QString, title);
        QFETCH(int, press);
        QFETCH(int, answer);
        QFETCH(int, icon);
        QFETCH(int, buttons);
        QString shownTitle;
        QString shownText;
        bool plainText = false;
        int shownIcon = -1;
        int shownButtons = -1;
        int shownDefault = -1;  // the first button
        whenBoxShows(
            [&](QMessageBox& box) {
                shownTitle = box.windowTitle();
                shownText = box.text();
                plainText = box.textFormat() == Qt::PlainText;
                shownIcon = box.icon();
                shownButtons = int(box.standardButtons());
                shownDefault = box.defaultButton() ? int(box.standardButton(box.defaultButton())) : 0;
            },
            QMessageBox::StandardButton(press));
        QtDialogs dialogs;
        // CR CR is an empty line, CR LF one break; the text is never read as markup.
        QCOMPARE(dialogs.messageBox(QStringLiteral("Done.\r\rsaved\r\n<b>here</b>"), style, title), answer);
        QCOMPARE(shownTitle, title.isEmpty() ? QStringLiteral("Carrowind") : title);
        QCOMPARE(shownText, QStringLiteral("Done.\n\nsaved\n<b>here</b>"));
        QCOMPARE(plainText, true);
        QCOMPARE(shownIcon, icon);
        QCOMPARE(shownButtons, buttons);
        QCOMPARE(shownDefault, buttons == int(QMessageBox::Ok) ? int(QMessageBox::Ok) : int(QMessageBox::Yes));
    }

    // The Qt file dialog's choice comes back in the composed form the Add Files steps split.
    void openFileDialog_data() {
        QTest::addColumn<QString>("select");  // as typed in the name box; empty: cancel
        QTest::addColumn<int>("maxFileSize");
        QTest::addColumn<QString>("expected");  // relative to the folder; "|" stands for NUL
        QTest::addColumn<bool>("fails");
        QTest::newRow("one file") << "a.xlsx" << 30000 << "{folder}/a.xlsx" << false;
        QTest::newRow("two files") << "\"a.xlsx\" \"b.xls\"" << 30000 << "{folder}|a.xlsx|b.xls" << false;
        QTest::newRow("cancelled") << "" << 30000 << "" << false;
        QTest::newRow("longer than the buffer") << "\"a.xlsx\" \"b.xls\"" << 8 << "" << true;
    }
    void openFileDialog() {
        QFETCH(QString, select);
        QFETCH(int, maxFileSize);
        QFETCH(QString, expected);
        QFETCH(bool, fails);
        QTemporaryDir folder;
        for (const char* name : {"a.xlsx", "b.xls"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QString shownTitle;
        QStringList shownFilters;
        int shownMode = -1;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) qFatal("no file dialog shown");
            shownTitle = dialog->windowTitle();
            shownFilters = dialog->nameFilters();
            shownMode = dialog->fileMode();
            dialog->setDirectory(folder.path());
            if (select.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(select);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        CommonDialog common;
        common.flags = 2621953;
        common.dialogTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
        common.filter = QStringLiteral("Excel Files (*.xl*)|*.xl*|");
        common.maxFileSize = maxFileSize;
        bool failed = false;
        try {
            QtDialogs().showOpen(common);
        } catch (const Failure& failure) {
            failed = failure.code() == kBufferTooSmall;
        }
        QCOMPARE(failed, fails);
        QString composed = expected;
        composed.replace(QStringLiteral("{folder}"), QDir::toNativeSeparators(folder.path()));
        composed.replace(QLatin1Char('|'), QChar(u'\0'));
        QCOMPARE(common.fileName, composed);
        QCOMPARE(shownTitle, common.dialogTitle);
        QCOMPARE(shownFilters, QStringList{"Excel Files (*.xl*)"});
        QCOMPARE(shownMode, int(QFileDialog::ExistingFiles));
    }

    // Both dialogs open where either last ended; without a remembered folder (or once it is
    // gone) in the home folder.
    void dialogsOpenWhereTheUserLastWas_data() {
        QTest::addColumn<QString>("remembered");  // relative to a scratch folder; "" for nothing stored
        QTest::addColumn<bool>("opensThere");
        QTest::newRow("the folder last used") << "." << true;
        QTest::newRow("nothing remembered: home") << "" << false;
        QTest::newRow("the remembered folder is gone: home") << "gone" << false;
    }
    void dialogsOpenWhereTheUserLastWas() {
        QFETCH(QString, remembered);
        QFETCH(bool, opensThere);
        QTemporaryDir data;
        QVERIFY(QDir(data.path()).mkdir(QStringLiteral("Picked")));
        testing::MemorySettings settings;
        if (!remembered.isEmpty())
            settings.values[QStringLiteral("Carrowind/LastFolder")] = QDir::cleanPath(data.filePath(remembered));
        QtDialogs dialogs;
        dialogs.rememberFoldersIn(settings);
        QStringList openedIn;
        const QString picked = data.filePath(QStringLiteral("Picked"));
        // Picks the folder in the folder dialog; cancels the file dialog.
        const auto answerWhenShown = [&](bool pick) {
            QTimer::singleShot(0, [&, pick] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr) qFatal("no dialog shown");
                openedIn << dialog->directory().absolutePath();
                if (!pick) return dialog->reject();
                dialog->setDirectory(picked);
                QMetaObject::invokeMethod(dialog, "accept");
            });
        };
        answerWhenShown(true);
        QCOMPARE(dialogs.browseForFolder(QStringLiteral("Please select folder to add:")), picked);
        answerWhenShown(false);
        CommonDialog common;
        dialogs.showOpen(common);
        QCOMPARE(openedIn, (QStringList{opensThere ? data.path() : QDir::homePath(), picked}));
        QCOMPARE(settings.stored(QStringLiteral("LastFolder")), picked);
    }
};

QTEST_MAIN(QtDialogsTest)
#include "qt_dialogs_test.moc"
