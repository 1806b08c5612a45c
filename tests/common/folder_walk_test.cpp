#include "folder_tree.h"

#include "common/failure.h"
#include "common/folder_walk.h"

#include <QScopeGuard>
#include <QTest>

#include <unistd.h>

using namespace carrowind;
using carrowind::testing::FolderTree;

namespace {

QStringList inTree(const FolderTree& tree, const QStringList& relative) {
    QStringList paths;
    for (const QString& r : relative) paths << tree.at(r);
    return paths;
}

}  // namespace

class FolderWalkTest : public QObject {
    Q_OBJECT

private slots:
    void collectFolders_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("start");  // relative to the tree; "" is its top
        QTest::addColumn<bool>("allLevels");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no subfolders: list unchanged") << QStringList{"a.xlsx"} << QStringList{""} << true
                                                       << QStringList{""};
        QTest::newRow("empty list: nothing") << QStringList{"A/"} << QStringList{} << true << QStringList{};
        QTest::newRow("breadth-first, level by level")
            << QStringList{"B/B1/", "A/A1/x.xlsx"} << QStringList{""} << true
            << QStringList{"", "A/", "B/", "A/A1/", "B/B1/"};
        QTest::newRow("first level only") << QStringList{"A/A1/", "B/"} << QStringList{""} << false
                                          << QStringList{"", "A/", "B/"};
        QTest::newRow("name order ignores case, ties by exact text")
            << QStringList{"b/", "C/", "a/", "A/"} << QStringList{""} << true
            << QStringList{"", "A/", "a/", "b/", "C/"};
        QTest::newRow("hidden folder and all below it skipped")
            << QStringList{".hidden/inner/", "shown/.deeper/"} << QStringList{""} << true << QStringList{"", "shown/"};
        QTest::newRow("a file beside the folders is no folder")
            << QStringList{"file", "sub/file2"} << QStringList{""} << true << QStringList{"", "sub/"};
        QTest::newRow("a name with ? skipped with all below it")
            << QStringList{"wh?t/deep/", "ok/"} << QStringList{""} << true << QStringList{"", "ok/"};
        QTest::newRow("a link loop is not followed")
            << QStringList{"sub/", "sub/up -> ..", "sub/self -> ."} << QStringList{""} << true
            << QStringList{"", "sub/"};
        QTest::newRow("a link to a folder is not followed")
            << QStringList{"real/inner/", "link -> real"} << QStringList{""} << true
            << QStringList{"", "real/", "real/inner/"};
        QTest::newRow("a folder already in the list is walked again")
            << QStringList{"A/B/"} << QStringList{"", "A/"} << true << QStringList{"", "A/", "A/", "A/B/", "A/B/"};
        QTest::newRow("a missing folder holds nothing") << QStringList{} << QStringList{"gone/"} << true
                                                        << QStringList{"gone/"};
    }
    void collectFolders() {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, start);
        QFETCH(bool, allLevels);
        QFETCH(QStringList, expected);
        const FolderTree tree(entries);
        QStringList folders = inTree(tree, start);
        CollectFolders(folders, allLevels);
        QCOMPARE(folders, inTree(tree, expected));
    }

    // The caller's list only grows in the closing appends, each one after a yield, so a
    // handler run during a yield sees it unchanged until the whole tree is walked; a walk
    // started by that handler runs on its own list.
    void yieldsAndAppendsLast() {
        const FolderTree tree({"A/", "B/"});
        QStringList folders{tree.at("")};
        QList<qsizetype> sizesSeen;
        QStringList nested;
        CollectFolders(folders, true, [&] {
            sizesSeen << folders.size();
            if (sizesSeen.size() == 1) {
                nested = {tree.at("A/")};
                CollectFolders(nested, true, [] {});
            }
        });
        QCOMPARE(folders, inTree(tree, {"", "A/", "B/"}));
        QCOMPARE(nested, inTree(tree, {"A/"}));
        // Top: listed, two entries; next level: two listings; then two appends.
        QCOMPARE(sizesSeen, (QList<qsizetype>{1, 1, 1, 1, 1, 1, 2}));
    }

    void aFolderThatCannotBeListedFailsTheWholeWalk() {
        const FolderTree tree({"open/", "shut/inner/"});
        QFile::setPermissions(tree.at("shut"), QFileDevice::Permissions{});
        const auto reopen = qScopeGuard([&] {
            QFile::setPermissions(tree.at("shut"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        if (::access(QFile::encodeName(tree.at("shut")).constData(), R_OK) == 0)
            QSKIP("this user reads every folder");
        QStringList folders{tree.at("")};
        try {
            CollectFolders(folders, true);
            QFAIL("no failure raised");
        } catch (const Failure& failure) {
            QCOMPARE(failure.code(), 75);
            QVERIFY(failure.description().startsWith(QStringLiteral("Path/File access error: ") + tree.at("shut/")));
        }
        QCOMPARE(folders, QStringList{tree.at("")});
        QVERIFY_THROWS_EXCEPTION(Failure, ListFiles(tree.at("shut"), QStringLiteral("*.*")));
    }

    void listFiles_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("*.* also matches names without a dot")
            << QStringList{"a.xlsx", "README", "b.txt", "sub/c.xlsx"} << "*.*"
            << QStringList{"a.xlsx", "b.txt", "README"};
        QTest::newRow("extension in any case, never a folder")
            << QStringList{"a.xlsx", "A.XLSX", "c.xls", "d.xlsx/", "e.xlsx.bak"} << "*.xlsx"
            << QStringList{"A.XLSX", "a.xlsx"};
        QTest::newRow("hidden and ~ files included")
            << QStringList{"~$a.xlsx", "a.xlsx", ".hidden.xlsx"} << "*.xlsx"
            << QStringList{".hidden.xlsx", "a.xlsx", "~$a.xlsx"};
        QTest::newRow("? is exactly one character")
            << QStringList{"a1.csv", "a12.csv", "a.csv"} << "a?.csv" << QStringList{"a1.csv"};
        QTest::newRow("Name.* also matches the bare name")
            << QStringList{"Book", "Book.xlsx", "Booker"} << "book.*" << QStringList{"Book", "Book.xlsx"};
        QTest::newRow("a * backs off to match later") << QStringList{"xaxxb", "xab", "xba"} << "*a*b"
                                                       << QStringList{"xab", "xaxxb"};
        QTest::newRow("a link to a file is a file, to a folder or nowhere is not")
            << QStringList{"real.txt", "sub/", "f -> real.txt", "d -> sub", "dangling -> nothing"} << "*"
            << QStringList{"f", "real.txt"};
        QTest::newRow("nothing matching") << QStringList{"a.xlsx"} << "*. xlsx" << QStringList{};
        QTest::newRow("empty folder") << QStringList{} << "*.*" << QStringList{};
    }
    void listFiles() {
        QFETCH(QStringList, entries);
        QFETCH(QString, pattern);
        QFETCH(QStringList, expected);
        const FolderTree tree(entries);
        QCOMPARE(ListFiles(tree.path(), pattern), expected);
        QCOMPARE(ListFiles(tree.path() + QLatin1Char('/'), pattern), expected);
    }

    void listFilesOfAMissingFolderIsEmpty() {
        const FolderTree tree({});
        QCOMPARE(ListFiles(tree.at("gone"), QStringLiteral("*.*")), QStringList{});
    }
};

QTEST_GUILESS_MAIN(FolderWalkTest)
#include "folder_walk_test.moc"
