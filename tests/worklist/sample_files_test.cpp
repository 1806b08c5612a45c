#include "memory_work_list.h"
#include "scripted_dialogs.h"

#include "../common/folder_tree.h"

#include "worklist/sample_files.h"

#include <QTest>

using namespace carrowind;
using namespace carrowind::worklist;
using carrowind::testing::FolderTree;

class SampleFilesTest : public QObject {
    Q_OBJECT

private slots:
    void addsEverySampleThenOffersTheFolder_data() {
        QTest::addColumn<QStringList>("entries");  // the program folder's tree
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("expected");  // below Samples/
        QTest::newRow("three workbooks, No: nothing opened")
            << QStringList{"Samples/Sales.xlsx", "Samples/Contacts.xlsx", "Samples/Inventory.xlsx"} << kAnswerNo
            << QStringList{"Contacts.xlsx", "Inventory.xlsx", "Sales.xlsx"};
        QTest::newRow("~ and hidden files too, never a subfolder's; Yes opens the folder")
            << QStringList{"Samples/~$a.xlsx", "Samples/.b", "Samples/notes", "Samples/Sub/c.xlsx"} << kAnswerYes
            << QStringList{".b", "notes", "~$a.xlsx"};
        QTest::newRow("no sample folder: still asked, Yes hands the folder on")
            << QStringList{"other/a.xlsx"} << kAnswerYes << QStringList{};
    }
    void addsEverySampleThenOffersTheFolder() {
        QFETCH(QStringList, entries);
        QFETCH(int, answer);
        QFETCH(QStringList, expected);
        const FolderTree program(entries);
        testing::MemoryWorkList list;
        testing::ScriptedDialogs dialogs;
        dialogs.answers.push_back(answer);
        DialogErrorReporter errors(dialogs);
        QStringList opened;
        for (int click = 1; click <= 2; ++click) {
            list.entries.clear();
            LoadSampleFiles(list, program.path(), dialogs, errors,
                            [&](const QString& folder) { opened << folder; });
            QStringList paths;
            for (const QString& name : expected) paths << program.at(QStringLiteral("Samples/") + name);
            QCOMPARE(list.entries, paths);
        }
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(dialogs.shown.first().text,
                 QStringLiteral("Would you like this software to open the folder where these sample files are stored "
                                "(so that you can view them before working with them)?"));
        QCOMPARE(dialogs.shown.first().style, 4);
        QCOMPARE(dialogs.shown.first().title, QStringLiteral("Carrowind"));
        // The second click is answered No (unscripted).
        QCOMPARE(opened, answer == kAnswerYes ? QStringList{program.at("Samples/")} : QStringList{});
    }

    void failuresAreReportedAndPassed() {
        const FolderTree program({"Samples/a.xlsx", "Samples/b.xlsx"});
        testing::MemoryWorkList list;
        list.failingTexts = {program.at("Samples/a.xlsx")};
        testing::ScriptedDialogs dialogs;
        DialogErrorReporter errors(dialogs);
        LoadSampleFiles(list, program.path(), dialogs, errors, [](const QString&) {});
        QCOMPARE(list.entries, QStringList{program.at("Samples/b.xlsx")});
        QCOMPARE(dialogs.messageTexts(),
                 (QStringList{applicationErrorText(QStringLiteral("Out of memory"), location::kLoadSamples, 104),
                              kOpenSamplesQuestion}));
    }
};

QTEST_GUILESS_MAIN(SampleFilesTest)
#include "sample_files_test.moc"
