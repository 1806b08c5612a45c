#include "folder_tree.h"

#include "common/failure.h"
#include "common/folder_walk.h"

#include <QScopeGuard>
#include <QTest>

#include <unistd.h>

using namespace carrowind;
using carrowind::testing::FolderTree;

class FolderWalkTest : public QObject {
    Q_OBJECT

private slots:
    void collectFolders_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("start");  // relative to the tree; "" is its top
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("breadth-first, level by level") << QStringList{"B/B1/", "A/A1/x.xlsx", "file"} << QStringList{""}
                                                       << QStringList{"", "A/", "B/", "A/A1/", "B/B1/"};
        QTest::newRow("name order ignores case, ties by exact text")
            << QStringList{"b/", "C/", "a/", "A/"} << QStringList{""} << QStringList{"", "A/", "a/", "b/", "C/"};
        QTest::newRow("hidden folders, names with ?, and links are not entered")
            << QStringList{".hidden/inner/", "wh?t/deep/", "sub/up -> ..", "link -> sub"} << QStringList{""}
            << QStringList{"", "sub/"};
        QTest::newRow("folders already in the list are walked again")
            << QStringList{"A/B/"} << QStringList{"", "A/"} << QStringList{"", "A/", "A/", "A/B/", "A/B/"};
    }
    void collectFolders() {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, start);
        QFETCH(QStringList, expected);
        const FolderTree tree(entries);
        QStringList folders = tree.all(start);
        CollectFolders(folders, true);
        QCOMPARE(folders, tree.all(expected));
    }

    // The caller's list grows only in the closing appends, so a handler run during a yield
    // sees it unchanged until the whole tree is walked.
    void yieldsAndAppendsLast() {
        const FolderTree tree({"A/", "B/"});
        QStringList folders{tree.at("")};
        QList<qsizetype> sizesSeen;
        CollectFolders(folders, true, [&] { sizesSeen << folders.size(); });
        QCOMPARE(folders, tree.all({"", "A/", "B/"}));
        // Top: listed, two entries; next level: two listings; then two appends.
        QCOMPARE(sizesSeen, (QList<qsizetype>{1, 1, 1, 1, 1, 1, 2}));
    }

    void aFolderThatCannotBeListedFailsTheWalk() {
        const FolderTree tree({"open/", "shut/inner/"});
        const auto reopen = tree.shut("shut");
        if (::access(QFile::encodeName(tree.at("shut")).constData(), R_OK) == 0) QSKIP("this user reads every folder");
        QStringList folders{tree.at("")};
        try {
            CollectFolders(folders, true);
            QFAIL("no failure raised");
        } catch (const Failure& failure) {
            QCOMPARE(failure.code(), 75);
            QCOMPARE(failure.description(),
                     "Path/File access error: " + tree.at("shut/") + " cannot be listed (Permission denied)");
        }
        QCOMPARE(folders, QStringList{tree.at("")});
    }

    void listFiles_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("*.* also matches names without a dot; hidden and ~ files too")
            << QStringList{"a.xlsx", "README", "~$b.txt", ".c", "sub/d.xlsx"} << "*.*"
            << QStringList{".c", "a.xlsx", "README", "~$b.txt"};
        QTest::newRow("extension in any case, never a folder")
            << QStringList{"a.xlsx", "A.XLSX", "c.xls", "d.xlsx/", "e.xlsx.bak"} << "*.xlsx"
            << QStringList{"A.XLSX", "a.xlsx"};
        QTest::newRow("? is one character, * backs off")
            << QStringList{"a1.csv", "a12.csv", "a.csv", "xa1.csv"} << "*a?.csv" << QStringList{"a1.csv", "xa1.csv"};
        QTest::newRow("a link to a file is a file, to a folder or nowhere is not")
            << QStringList{"real.txt", "sub/", "f -> real.txt", "d -> sub", "dangling -> nothing"} << "*"
            << QStringList{"f", "real.txt"};
    }
    void listFiles() {
        QFETCH(QStringList, entries);
        QFETCH(QString, pattern);
        QFETCH(QStringList, expected);
        const FolderTree tree(entries);
        QCOMPARE(ListFiles(tree.path(), pattern), expected);
        QCOMPARE(ListFiles(tree.path() + QLatin1Char('/'), pattern), expected);
        QCOMPARE(ListFiles(tree.at("missing"), pattern), QStringList{});
    }
};

QTEST_GUILESS_MAIN(FolderWalkTest)
#include "folder_walk_test.moc"
