#include "memory_work_list.h"
#include "scripted_dialogs.h"

#include "../common/folder_tree.h"

#include "worklist/folder_intake.h"

#include <QTest>

#include <algorithm>

#include <unistd.h>

using namespace carrowind;
using namespace carrowind::worklist;
using carrowind::testing::FolderTree;

namespace {

// One click of the button against a scripted window.
struct Click {
    testing::MemoryWorkList list;
    testing::ScriptedDialogs dialogs;
    DialogErrorReporter errors{dialogs};
    QStringList stored;
    bool storeFails = false;
    QList<int> pointers;

    void run() {
        const auto store = [this](const QString& extension) {
            if (storeFails) throw Failure(75, QStringLiteral("Path/File access error"));
            stored << extension;
        };
        AddFolderFiles(list, {dialogs, errors, store, [this](int mode) { pointers << mode; }, {}});
    }
};

}  // namespace

class FolderIntakeTest : public QObject {
    Q_OBJECT

private slots:
    void addsMatchingFilesFolderByFolder_data() {
        QTest::addColumn<QString>("typed");    // "" cancels the input box
        QTest::addColumn<bool>("chooseTree");  // false cancels the folder dialog
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QList<int>>("pointers");
        QTest::newRow("input box cancelled: nothing at all") << "" << true << QStringList{} << QStringList{}
                                                             << QList<int>{};
        QTest::newRow("folder dialog cancelled: only the extension stored")
            << "xlsx" << false << QStringList{} << QStringList{"xlsx"} << QList<int>{};
        QTest::newRow("xlsx: chosen folder first, then level by level; ~ names and hidden folders skipped")
            << "xlsx" << true << QStringList{".f.xlsx", "a.xlsx", "B.XLSX", "Alt/d.xlsx", "Sub/b.xlsx", "Sub/Deep/c.xlsx"}
            << QStringList{"xlsx"} << QList<int>{11, 0};
        QTest::newRow("* gives every file, with or without extension")
            << "*" << true
            << QStringList{".f.xlsx", "a.xlsx", "B.XLSX", "n", "Alt/d.xlsx", "Sub/b.xlsx", "Sub/Deep/c.xlsx"}
            << QStringList{"*"} << QList<int>{11, 0};
        QTest::newRow("typed as it stands: a leading dot matches nothing")
            << ".xlsx" << true << QStringList{} << QStringList{".xlsx"} << QList<int>{11, 0};
    }
    void addsMatchingFilesFolderByFolder() {
        QFETCH(QString, typed);
        QFETCH(bool, chooseTree);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, stored);
        QFETCH(QList<int>, pointers);
        const FolderTree tree({"a.xlsx", "~$a.xlsx", "B.XLSX", "n", ".f.xlsx", "Sub/b.xlsx", "Sub/Deep/c.xlsx",
                               "Alt/d.xlsx", "Alt/~e.xlsx", ".hidden/e.xlsx", "Sub/up -> .."});
        Click click;
        click.list.entries = QStringList{"/earlier.xlsx"};
        click.dialogs.inputAnswers = {typed, QStringLiteral("csv")};
        // A chosen folder comes back without its trailing separator.
        click.dialogs.folderAnswers.push_back(chooseTree ? tree.path() + QLatin1Char('/') : QString());
        click.run();
        QCOMPARE(click.list.entries, QStringList{"/earlier.xlsx"} + tree.all(expected));
        QCOMPARE(click.stored, stored);
        QCOMPARE(click.pointers, pointers);
        QCOMPARE(click.dialogs.messageTexts(), QStringList{});
        click.run();  // the next click offers "xlsx" again, whatever was typed
        const testing::ShownDialog& input = click.dialogs.shown.at(0);
        QCOMPARE(input.text, QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                                            "files, doc for all doc files, etc.)"));
        QCOMPARE(input.title, QStringLiteral("Carrowind"));
        const auto inputs = std::count_if(click.dialogs.shown.begin(), click.dialogs.shown.end(), [](const auto& d) {
            return d.kind == QLatin1String("input") && d.filter == QLatin1String("xlsx");
        });
        QCOMPARE(inputs, 2);
        if (!typed.isEmpty()) QCOMPARE(click.dialogs.shown.at(1).text, QStringLiteral("Please select folder to add:"));
    }

    // A failing step shows one box with its number; the intake goes on with the next step.
    void failuresAreReportedAndPassed_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("step");
        QTest::newRow("extension cannot be stored: the scan still runs")
            << "store" << QStringList{"a.xlsx", "open/b.xlsx", "shut/c.xlsx"} << "Path/File access error" << 104;
        QTest::newRow("one file cannot be added: the rest are")
            << "add" << QStringList{"open/b.xlsx", "shut/c.xlsx"} << "Out of memory" << 128;
        QTest::newRow("a subfolder cannot be listed: the chosen folder's own files only")
            << "listing" << QStringList{"a.xlsx"} << "Path/File access error: %1 cannot be listed (Permission denied)"
            << 114;
    }
    void failuresAreReportedAndPassed() {
        QFETCH(QString, failure);
        QFETCH(QStringList, expected);
        QFETCH(QString, description);
        QFETCH(int, step);
        const FolderTree tree({"a.xlsx", "open/b.xlsx", "shut/c.xlsx"});
        Click click;
        click.dialogs.inputAnswers.push_back(QStringLiteral("xlsx"));
        click.dialogs.folderAnswers.push_back(tree.path());
        click.storeFails = failure == QLatin1String("store");
        if (failure == QLatin1String("add")) click.list.failingTexts = {tree.at("a.xlsx")};
        const auto reopen = tree.shut(failure == QLatin1String("listing") ? "shut" : "");
        if (failure == QLatin1String("listing") && ::access(QFile::encodeName(tree.at("shut")).constData(), R_OK) == 0)
            QSKIP("this user reads every folder");
        click.run();
        QCOMPARE(click.list.entries, tree.all(expected));
        QCOMPARE(click.dialogs.messageTexts(),
                 QStringList{applicationErrorText(description.replace("%1", tree.at("shut/")), location::kAddFolder, step)});
        QCOMPARE(click.pointers, (QList<int>{11, 0}));
    }
};

QTEST_GUILESS_MAIN(FolderIntakeTest)
#include "folder_intake_test.moc"
