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
        QTest::newRow("~ and hidden files too, never a subfolder's; No opens nothing")
            << QStringList{"Samples/Sales.xlsx", "Samples/~$a.xlsx", "Samples/.b", "Samples/Sub/c.xlsx"} << kAnswerNo
            << QStringList{".b", "Sales.xlsx", "~$a.xlsx"};
        QTest::newRow("no sample folder: still asked, Yes hands the folder on")
            << QStringList{"other/a.xlsx"} << kAnswerYes << QStringList{};
    }
    void addsEverySampleThenOffersTheFolder() {
        QFETCH(QStringList, entries);
        QFETCH(int, answer);
        QFETCH(QStringList, expected);
        const FolderTree program(entries);
        testing::MemoryWorkList list;
        list.failingTexts = {program.at("Samples/.b")};
        testing::ScriptedDialogs dialogs;
        dialogs.answers.push_back(answer);
        DialogErrorReporter errors(dialogs);
        QStringList opened;
        LoadSampleFiles(list, program.path(), dialogs, errors, [&](const QString& folder) { opened << folder; });
        expected.removeAll(QStringLiteral(".b"));  // could not be added: one box, the rest still come
        QCOMPARE(list.entries, program.all(QStringList(expected).replaceInStrings(QRegularExpression("^"), "Samples/")));
        QStringList messages{kOpenSamplesQuestion};
        if (entries.contains(QStringLiteral("Samples/.b")))
            messages.prepend(applicationErrorText(QStringLiteral("Out of memory"), location::kLoadSamples, 104));
        QCOMPARE(dialogs.messageTexts(), messages);
        QCOMPARE(dialogs.shown.last().text,
                 QStringLiteral("Would you like this software to open the folder where these sample files are stored "
                                "(so that you can view them before working with them)?"));
        QCOMPARE(dialogs.shown.last().style, 4);
        QCOMPARE(opened, answer == kAnswerYes ? QStringList{program.at("Samples/")} : QStringList{});
    }
};

QTEST_GUILESS_MAIN(SampleFilesTest)
#include "sample_files_test.moc"
