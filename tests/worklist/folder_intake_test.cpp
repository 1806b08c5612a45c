#include "memory_work_list.h"
#include "scripted_dialogs.h"

#include "../common/folder_tree.h"

#include "worklist/folder_intake.h"

#include <QScopeGuard>
#include <QTest>

#include <unistd.h>

using namespace carrowind;
using namespace carrowind::worklist;
using carrowind::testing::FolderTree;

namespace {

QString addFolderError(const QString& description, int step) {
    return applicationErrorText(description, location::kAddFolder, step);
}

// One click of the button against a scripted window.
struct Click {
    testing::MemoryWorkList list;
    testing::ScriptedDialogs dialogs;
    DialogErrorReporter errors{dialogs};
    QStringList stored;
    bool storeFails = false;
    QList<int> pointers;

    void run() {
        const FolderIntakeServices services{
            .dialogs = dialogs,
            .errors = errors,
            .storeExtension =
                [this](const QString& extension) {
                    if (storeFails) throw Failure(75, QStringLiteral("Path/File access error"));
                    stored << extension;
                },
            .setPointer = [this](int mode) { pointers << mode; },
            .yield = {},
        };
        AddFolderFiles(list, services);
    }
};

QStringList inTree(const FolderTree& tree, const QStringList& relative) {
    QStringList paths;
    for (const QString& r : relative) paths << tree.at(r);
    return paths;
}

}  // namespace

class FolderIntakeTest : public QObject {
    Q_OBJECT

private slots:
    void addsMatchingFilesFolderByFolder_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("typed");     // "" cancels the input box
        QTest::addColumn<bool>("chooseTree");   // false cancels the folder dialog
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QList<int>>("pointers");
        const QStringList tree{"a.xlsx", "~$a.xlsx", "B.XLSX", "n.txt", ".f.xlsx", "Sub/b.xlsx", "Sub/Deep/c.xlsx",
                               "Alt/d.xlsx", "Alt/~e.xlsx", ".hidden/e.xlsx", "Sub/up -> .."};
        QTest::newRow("input box cancelled: nothing at all")
            << tree << "" << true << QStringList{} << QStringList{} << QList<int>{};
        QTest::newRow("folder dialog cancelled: only the extension stored")
            << tree << "xlsx" << false << QStringList{} << QStringList{"xlsx"} << QList<int>{};
        QTest::newRow("xlsx: chosen folder first, then level by level; ~ and hidden folders skipped")
            << tree << "xlsx" << true
            << QStringList{".f.xlsx", "a.xlsx", "B.XLSX", "Alt/d.xlsx", "Sub/b.xlsx", "Sub/Deep/c.xlsx"}
            << QStringList{"xlsx"} << QList<int>{11, 0};
        QTest::newRow("* gives every file, with or without extension")
            << QStringList{"README", "a.txt", "~tmp", "Sub/x"} << "*" << true << QStringList{"a.txt", "README", "Sub/x"}
            << QStringList{"*"} << QList<int>{11, 0};
        QTest::newRow("txt in any letter case") << QStringList{"a.txt", "b.TXT", "c.xlsx", "d.txt.bak"} << "txt" << true
                                                << QStringList{"a.txt", "b.TXT"} << QStringList{"txt"}
                                                << QList<int>{11, 0};
        QTest::newRow("typed as it stands: a leading dot matches nothing")
            << QStringList{"a.xlsx"} << ".xlsx" << true << QStringList{} << QStringList{".xlsx"} << QList<int>{11, 0};
    }
    void addsMatchingFilesFolderByFolder() {
        QFETCH(QStringList, entries);
        QFETCH(QString, typed);
        QFETCH(bool, chooseTree);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, stored);
        QFETCH(QList<int>, pointers);
        const FolderTree tree(entries);
        Click click;
        click.list.entries = QStringList{"/earlier.xlsx"};
        click.dialogs.inputAnswers.push_back(typed);
        click.dialogs.folderAnswers.push_back(chooseTree ? tree.path() : QString());
        click.run();
        QCOMPARE(click.list.entries, QStringList{"/earlier.xlsx"} + inTree(tree, expected));
        QCOMPARE(click.stored, stored);
        QCOMPARE(click.pointers, pointers);
        QCOMPARE(click.dialogs.messageTexts(), QStringList{});
    }

    void asksInTheSystemsOwnWords() {
        Click click;
        click.dialogs.inputAnswers = {QStringLiteral("txt"), QStringLiteral("csv")};
        click.run();
        click.run();
        QCOMPARE(click.dialogs.shown.size(), 4);
        for (int i : {0, 2}) {
            const testing::ShownDialog& input = click.dialogs.shown.at(i);
            QCOMPARE(input.kind, QStringLiteral("input"));
            QCOMPARE(input.text, QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                                                "files, doc for all doc files, etc.)"));
            QCOMPARE(input.title, QStringLiteral("Carrowind"));
            QCOMPARE(input.filter, QStringLiteral("xlsx"));  // the default, whatever was typed before
            QCOMPARE(click.dialogs.shown.at(i + 1).text, QStringLiteral("Please select folder to add:"));
        }
    }

    // A failing step shows one box with its number; the intake goes on with the next step.
    void failuresAreReportedAndPassed_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("step");
        QTest::newRow("extension cannot be stored: the scan still runs")
            << "store" << QStringList{"a.xlsx", "open/b.xlsx", "shut/c.xlsx"} << 104;
        QTest::newRow("one file cannot be added: the rest are")
            << "add" << QStringList{"open/b.xlsx", "shut/c.xlsx"} << 128;
        QTest::newRow("a subfolder cannot be listed: the chosen folder's own files only")
            << "listing" << QStringList{"a.xlsx"} << 114;
    }
    void failuresAreReportedAndPassed() {
        QFETCH(QString, failure);
        QFETCH(QStringList, expected);
        QFETCH(int, step);
        const FolderTree tree({"a.xlsx", "open/b.xlsx", "shut/c.xlsx"});
        Click click;
        click.dialogs.inputAnswers.push_back(QStringLiteral("xlsx"));
        click.dialogs.folderAnswers.push_back(tree.path());
        QString description = QStringLiteral("Out of memory");
        if (failure == QLatin1String("store")) {
            click.storeFails = true;
            description = QStringLiteral("Path/File access error");
        }
        if (failure == QLatin1String("add")) click.list.failingTexts = {tree.at("a.xlsx")};
        const auto reopen = qScopeGuard([&] {
            QFile::setPermissions(tree.at("shut"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        if (failure == QLatin1String("listing")) {
            QFile::setPermissions(tree.at("shut"), QFileDevice::Permissions{});
            if (::access(QFile::encodeName(tree.at("shut")).constData(), R_OK) == 0)
                QSKIP("this user reads every folder");
            description = QStringLiteral("Path/File access error: %1 cannot be listed (Permission denied)")
                              .arg(tree.at("shut/"));
        }
        click.run();
        QCOMPARE(click.list.entries, inTree(tree, expected));
        QCOMPARE(click.dialogs.messageTexts(), QStringList{addFolderError(description, step)});
        QCOMPARE(click.pointers, (QList<int>{11, 0}));
    }

    void browseForFolder_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cancelled") << "" << "";
        QTest::newRow("a folder: no trailing separator") << "/data/In/" << "/data/In";
        QTest::newRow("a folder as it comes") << "/data/In" << "/data/In";
        QTest::newRow("the root keeps its separator") << "/" << "/";
    }
    void browseForFolder() {
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        testing::ScriptedDialogs dialogs;
        dialogs.folderAnswers.push_back(chosen);
        QCOMPARE(BrowseForFolder(dialogs, QStringLiteral("Pick")), expected);
        QCOMPARE(dialogs.shown.first().text, QStringLiteral("Pick"));
    }
};

QTEST_GUILESS_MAIN(FolderIntakeTest)
#include "folder_intake_test.moc"
