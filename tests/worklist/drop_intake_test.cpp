#include "memory_work_list.h"

#include "../common/folder_tree.h"

#include "worklist/drop_intake.h"
#include "worklist/work_list_view.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

#include <memory>
#include <unistd.h>

using namespace carrowind;
using namespace carrowind::worklist;
using carrowind::testing::FolderTree;

namespace {

QStringList texts(const WorkListView& list) {
    QStringList result;
    for (int i = 1; i <= list.count(); ++i) result << list.entryText(i);
    return result;
}

std::unique_ptr<QMimeData> filesPayload(const QStringList& paths) {
    auto payload = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    payload->setUrls(urls);
    return payload;
}

// Drags the payload over the list and drops it, as the platform delivers a drop from a file
// manager that proposes to move. Returns whether the list accepted it while dragged over.
bool dragAndDrop(WorkListView& list, const QMimeData& payload, Qt::DropAction* reported = nullptr) {
    const QPoint inside(10, 10);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(inside, offered, &payload, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(list.viewport(), &enter);
    QDragMoveEvent move(inside, offered, &payload, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &move);
    QDropEvent drop(QPointF(inside), offered, &payload, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(list.viewport(), &drop);
    if (reported != nullptr) *reported = drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    QCoreApplication::processEvents();  // the drop is taken in once the platform is done with it
    return enter.isAccepted() && move.isAccepted();
}

}  // namespace

class DropIntakeTest : public QObject {
    Q_OBJECT

private slots:
    void takesDroppedFilesAndFolders_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("dropped");  // relative to the tree
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("files unchanged, in payload order, any type")
            << QStringList{"Book1.xlsx", "notes.txt", "data.csv"} << QStringList{"notes.txt", "Book1.xlsx", "data.csv"}
            << QStringList{"notes.txt", "Book1.xlsx", "data.csv"};
        QTest::newRow("a ~ file dropped itself is added") << QStringList{"~$Book1.xlsx"} << QStringList{"~$Book1.xlsx"}
                                                          << QStringList{"~$Book1.xlsx"};
        QTest::newRow("a folder: its tree level by level, ~ names skipped")
            << QStringList{"In/a.xlsx", "In/~$a.xlsx", "In/Sub/b.xls", "In/Sub/Deep/c", "In/Alt/d.txt"}
            << QStringList{"In"} << QStringList{"In/a.xlsx", "In/Alt/d.txt", "In/Sub/b.xls", "In/Sub/Deep/c"};
        QTest::newRow("folders and files interleaved in payload order")
            << QStringList{"A/1.xlsx", "B/2.xlsx", "f.txt"} << QStringList{"B", "f.txt", "A"}
            << QStringList{"B/2.xlsx", "f.txt", "A/1.xlsx"};
        QTest::newRow("a folder tree without files adds nothing") << QStringList{"E/Sub/"} << QStringList{"E"}
                                                                  << QStringList{};
        QTest::newRow("a dropped hidden folder is expanded, its hidden subfolders are not")
            << QStringList{".hid/a.xlsx", ".hid/.inner/b.xlsx"} << QStringList{".hid"} << QStringList{".hid/a.xlsx"};
        QTest::newRow("a folder sent with a trailing separator") << QStringList{"In/a.xlsx"} << QStringList{"In/"}
                                                                 << QStringList{"In/a.xlsx"};
        QTest::newRow("a link loop inside a dropped folder ends")
            << QStringList{"L/a.xlsx", "L/up -> .."} << QStringList{"L"} << QStringList{"L/a.xlsx"};
        QTest::newRow("the same file twice: two entries") << QStringList{"a.xlsx"} << QStringList{"a.xlsx", "a.xlsx"}
                                                          << QStringList{"a.xlsx", "a.xlsx"};
    }
    void takesDroppedFilesAndFolders() {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, expected);
        const FolderTree tree(entries);
        QStringList paths;
        for (const QString& d : dropped) paths << tree.at(d);
        WorkListView list;
        list.append(QStringLiteral("/earlier.xlsx"));
        const auto payload = filesPayload(paths);
        Qt::DropAction reported = Qt::IgnoreAction;
        QCOMPARE(dragAndDrop(list, *payload, &reported), true);
        QCOMPARE(reported, Qt::CopyAction);  // never a move of the user's files
        QStringList wanted{"/earlier.xlsx"};
        for (const QString& e : expected) wanted << tree.at(e);
        QCOMPARE(texts(list), wanted);
    }

    void refusesAnythingButLocalFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text only") << "text";
        QTest::newRow("a web address") << "remote";
        QTest::newRow("a local file together with a web address") << "mixed";
    }
    void refusesAnythingButLocalFiles() {
        QFETCH(QString, kind);
        const FolderTree tree({"a.xlsx"});
        QMimeData payload;
        if (kind == QLatin1String("text")) payload.setText(tree.at("a.xlsx"));
        if (kind == QLatin1String("remote")) payload.setUrls({QUrl(QStringLiteral("https://example.org/a.xlsx"))});
        if (kind == QLatin1String("mixed"))
            payload.setUrls({QUrl::fromLocalFile(tree.at("a.xlsx")), QUrl(QStringLiteral("https://example.org/b"))});
        WorkListView list;
        QCOMPARE(dragAndDrop(list, payload), false);
        QCOMPARE(list.count(), 0);
    }

    // No box of its own: a walk that fails ends the drop, and what was added stays.
    void aFailureEndsTheDropQuietly() {
        const FolderTree tree({"f.txt", "In/a.xlsx", "In/shut/b.xlsx", "g.txt"});
        testing::MemoryWorkList list;
        list.failingTexts = {tree.at("g.txt")};
        TakeDrop(list, {tree.at("f.txt"), tree.at("g.txt"), tree.at("In/a.xlsx")}, {});
        QCOMPARE(list.entries, QStringList{tree.at("f.txt")});

        QFile::setPermissions(tree.at("In/shut"), QFileDevice::Permissions{});
        const auto reopen = qScopeGuard([&] {
            QFile::setPermissions(tree.at("In/shut"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        if (::access(QFile::encodeName(tree.at("In/shut")).constData(), R_OK) == 0)
            QSKIP("this user reads every folder");
        list.entries.clear();
        list.failingTexts.clear();
        TakeDrop(list, {tree.at("f.txt"), tree.at("In"), tree.at("g.txt")}, {});
        QCOMPARE(list.entries, QStringList{tree.at("f.txt")});
    }
};

QTEST_MAIN(DropIntakeTest)
#include "drop_intake_test.moc"
