#include "worklist/work_list_view.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace carrowind::worklist;

namespace {

QStringList texts(const WorkListView& list) {
    QStringList result;
    for (int i = 1; i <= list.count(); ++i) result << list.entryText(i);
    return result;
}

// The middle of the entry at position, or a point below the last entry for 0.
QPoint pointOf(const WorkListView& list, int position) {
    if (position == 0) {
        const QRect last = list.visualItemRect(list.topLevelItem(list.count() - 1));
        return QPoint(last.center().x(), last.bottom() + 20);
    }
    return list.visualItemRect(list.topLevelItem(position - 1)).center();
}

// A mouse event at a point of the list, with the pointer at screen row screenY.
void send(WorkListView& list, QEvent::Type type, QPoint at, int screenY = 330, bool pressed = true) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = pressed && type != QEvent::MouseButtonRelease ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, QPointF(at), QPointF(list.viewport()->mapToGlobal(at).x(), screenY), button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &event);
}

struct ShownList {
    WorkListView list;
    explicit ShownList(const QStringList& entries, QSize size = QSize(400, 300)) {
        list.resize(size);
        list.addColumn(kListColumnHeader, 300);
        for (const QString& e : entries) list.append(e);
        list.show();
        if (!QTest::qWaitForWindowExposed(&list)) qFatal("list not exposed");
    }
};

}  // namespace

class DragReorderTest : public QObject {
    Q_OBJECT

private slots:
    void carriesThePressedEntry_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("pressed");      // position pressed, 0 below the entries
        QTest::addColumn<QList<int>>("moves");  // positions passed over, 0 below the entries
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("selected");
        const QStringList abcde{"A", "B", "C", "D", "E"};
        QTest::newRow("smooth drag down") << abcde << 2 << QList<int>{2, 3, 4, 5} << QStringList{"A", "C", "D", "E", "B"}
                                          << 5;
        QTest::newRow("a jump swaps only the two") << abcde << 2 << QList<int>{5} << QStringList{"A", "E", "C", "D", "B"}
                                                   << 5;
        QTest::newRow("smooth drag up") << abcde << 4 << QList<int>{3, 2, 1} << QStringList{"D", "A", "B", "C", "E"}
                                        << 1;
        QTest::newRow("over an entry of the same path: nothing")
            << QStringList{"A", "B", "A"} << 1 << QList<int>{3} << QStringList{"A", "B", "A"} << 1;
        QTest::newRow("below the entries nothing, back on an entry the swaps go on")
            << abcde << 2 << QList<int>{0, 4} << QStringList{"A", "D", "C", "B", "E"} << 4;
        QTest::newRow("released away from the entries, the carried one stays selected")
            << abcde << 1 << QList<int>{2, 0} << QStringList{"B", "A", "C", "D", "E"} << 2;
    }
    void carriesThePressedEntry() {
        QFETCH(QStringList, entries);
        QFETCH(int, pressed);
        QFETCH(QList<int>, moves);
        QFETCH(QStringList, expected);
        QFETCH(int, selected);
        ShownList shown(entries);
        WorkListView& list = shown.list;
        send(list, QEvent::MouseButtonPress, pointOf(list, pressed));
        for (int position : moves) send(list, QEvent::MouseMove, pointOf(list, position));
        send(list, QEvent::MouseButtonRelease, pointOf(list, moves.last()));
        QCOMPARE(texts(list), expected);
        QCOMPARE(list.selectedPosition(), selected);
        QCOMPARE(list.DragButtonDown, false);
    }

    void movesWithoutAPressChangeNothing() {
        ShownList shown({"A", "B", "C"});
        WorkListView& list = shown.list;
        send(list, QEvent::MouseButtonPress, pointOf(list, 1));
        send(list, QEvent::MouseButtonRelease, pointOf(list, 1));
        for (int position : {2, 3}) send(list, QEvent::MouseMove, pointOf(list, position), 330, false);
        QCOMPARE(texts(list), (QStringList{"A", "B", "C"}));
    }

    void aRemovedCarriedEntryIsNoLongerCarried() {
        ShownList shown({"A", "B", "C", "D"});
        WorkListView& list = shown.list;
        send(list, QEvent::MouseButtonPress, pointOf(list, 2));
        send(list, QEvent::MouseButtonRelease, pointOf(list, 2));
        list.removeAt(2);
        // A press beside the entries is no item click, so the removed entry would still be the carried one.
        send(list, QEvent::MouseButtonPress, pointOf(list, 0));
        for (int position : {1, 2, 3}) send(list, QEvent::MouseMove, pointOf(list, position));
        send(list, QEvent::MouseButtonRelease, pointOf(list, 3));
        QCOMPARE(texts(list), (QStringList{"A", "C", "D"}));
    }

    void dragPointer_data() {
        QTest::addColumn<QString>("picture");  // "shipped", "garbage" or "" for none
        QTest::newRow("the drawn drag.ico") << "shipped";
        QTest::newRow("no picture: the arrow, and reordering still works") << "";
        QTest::newRow("a file that is no picture") << "garbage";
    }
    void dragPointer() {
        QFETCH(QString, picture);
        QTemporaryDir program;
        const QString file = program.filePath(QStringLiteral("drag.ico"));
        if (picture == QLatin1String("shipped"))
            QVERIFY(QFile::copy(QStringLiteral(CARROWIND_APP_RESOURCES "/drag.ico"), file));
        if (picture == QLatin1String("garbage")) {
            QFile garbage(file);
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write("not an icon");
        }
        ShownList shown({"A", "B"});
        WorkListView& list = shown.list;
        list.setDragPointerFile(file);
        send(list, QEvent::MouseButtonPress, pointOf(list, 1));
        QCOMPARE(list.listPointer(), kListPointerCustom);
        QCOMPARE(list.hasDragPicture(), picture == QLatin1String("shipped"));
        QCOMPARE(list.viewport()->cursor().shape(),
                 picture == QLatin1String("shipped") ? Qt::BitmapCursor : Qt::ArrowCursor);
        send(list, QEvent::MouseMove, pointOf(list, 2));
        send(list, QEvent::MouseButtonRelease, pointOf(list, 2));
        QCOMPARE(texts(list), (QStringList{"B", "A"}));
        QCOMPARE(list.listPointer(), kListPointerArrow);
        QCOMPARE(list.viewport()->cursor().shape(), Qt::ArrowCursor);
    }

    void autoScrollPosition_data() {
        QTest::addColumn<int>("screenY");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("expected");
        QTest::newRow("above the band: the one before") << 300 << 4 << 5 << 3;
        QTest::newRow("last row above the band") << 304 << 4 << 5 << 3;
        QTest::newRow("band's first row: none") << 305 << 4 << 5 << 0;
        QTest::newRow("inside the band: none") << 330 << 4 << 5 << 0;
        QTest::newRow("band's last row: none") << 364 << 4 << 5 << 0;
        QTest::newRow("below the band: the one after") << 365 << 4 << 5 << 5;
        QTest::newRow("below the band at the last entry: none") << 365 << 5 << 5 << 0;
        QTest::newRow("above the band at the first entry: none") << 300 << 1 << 5 << 0;
    }
    void autoScrollPosition() {
        QFETCH(int, screenY);
        QFETCH(int, position);
        QFETCH(int, count);
        QFETCH(int, expected);
        QCOMPARE(AutoScrollPosition(screenY, position, count), expected);
    }

    // Dragging onto the lowest visible entry with the pointer low on the screen brings the
    // next entry into view; inside the band the list stays put.
    void dragScrollsTheList_data() {
        QTest::addColumn<int>("screenY");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("pointer below the band") << 400 << true;
        QTest::newRow("pointer inside the band") << 330 << false;
    }
    void dragScrollsTheList() {
        QFETCH(int, screenY);
        QFETCH(bool, scrolls);
        QStringList entries;
        for (int i = 1; i <= 30; ++i) entries << QStringLiteral("/data/Book%1.xlsx").arg(i);
        ShownList shown(entries, QSize(400, 120));
        WorkListView& list = shown.list;
        int lowest = 1;
        while (lowest < list.count() && list.viewport()->rect().contains(pointOf(list, lowest + 1))) ++lowest;
        const int before = list.verticalScrollBar()->value();
        send(list, QEvent::MouseButtonPress, pointOf(list, lowest - 1), screenY);
        send(list, QEvent::MouseMove, pointOf(list, lowest), screenY);
        send(list, QEvent::MouseButtonRelease, pointOf(list, lowest), screenY);
        QCOMPARE(list.verticalScrollBar()->value() > before, scrolls);
    }
};

QTEST_MAIN(DragReorderTest)
#include "drag_reorder_test.moc"
