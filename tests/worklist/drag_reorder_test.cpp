#include "worklist/work_list_view.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace carrowind::worklist;

namespace {

class ShownList : public WorkListView {
public:
    explicit ShownList(int count, int height = 300) {
        resize(400, height);
        for (int i = 0; i < count; ++i) append(QString(QChar(u'A' + i)));
        show();
        if (!QTest::qWaitForWindowExposed(this)) qFatal("list not exposed");
    }
    QString texts() const {
        QString result;
        for (int i = 1; i <= count(); ++i) result += entryText(i);
        return result;
    }
    // The middle of the entry at position; 0 is a point below the last entry.
    QPoint pointOf(int position) const {
        const QRect row = visualItemRect(topLevelItem(position == 0 ? count() - 1 : position - 1));
        return position == 0 ? QPoint(row.center().x(), row.bottom() + 20) : row.center();
    }
    // A mouse event at an entry, with the pointer at screen row screenY.
    void send(QEvent::Type type, int position, int screenY = 330) {
        const QPoint at = pointOf(position);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), QPointF(viewport()->mapToGlobal(at).x(), screenY), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &event);
    }
    void drag(int from, const QList<int>& over) {
        send(QEvent::MouseButtonPress, from);
        for (int position : over) send(QEvent::MouseMove, position);
        send(QEvent::MouseButtonRelease, over.last());
    }
};

}  // namespace

class DragReorderTest : public QObject {
    Q_OBJECT

private slots:
    void carriesThePressedEntry_data() {
        QTest::addColumn<int>("pressed");
        QTest::addColumn<QList<int>>("moves");  // positions passed over, 0 below the entries
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("selected");
        QTest::newRow("smooth drag down") << 2 << QList<int>{2, 3, 4, 5} << "ACDEB" << 5;
        QTest::newRow("a jump swaps only the two") << 2 << QList<int>{5} << "AECDB" << 5;
        QTest::newRow("smooth drag up") << 4 << QList<int>{3, 2, 1} << "DABCE" << 1;
        QTest::newRow("below the entries nothing; back on an entry the swaps go on, released away stays selected")
            << 2 << QList<int>{0, 4, 0} << "ADCBE" << 4;
    }
    void carriesThePressedEntry() {
        QFETCH(int, pressed);
        QFETCH(QList<int>, moves);
        QFETCH(QString, expected);
        QFETCH(int, selected);
        ShownList list(5);
        list.drag(pressed, moves);
        QCOMPARE(list.texts(), expected);
        QCOMPARE(list.selectedPosition(), selected);
    }

    void onlyAPressCarries() {
        ShownList list(4);
        list.topLevelItem(2)->setText(0, QStringLiteral("A"));  // A B A D
        list.drag(1, {2, 3});  // on to the other A: equal paths do not swap
        QCOMPARE(list.texts(), QStringLiteral("BAAD"));
        list.drag(4, {3});
        QCOMPARE(list.texts(), QStringLiteral("BADA"));
        for (int position : {1, 2}) list.send(QEvent::MouseMove, position);  // no button held
        QCOMPARE(list.texts(), QStringLiteral("BADA"));
        list.removeAt(3);                        // the carried entry
        list.send(QEvent::MouseButtonPress, 0);  // beside the entries: no item click
        for (int position : {3, 2, 1}) list.send(QEvent::MouseMove, position);
        QCOMPARE(list.texts(), QStringLiteral("BAA"));
    }

    void dragPointer_data() {
        QTest::addColumn<QByteArray>("picture");  // null: no file beside the program
        QFile shipped(QStringLiteral(CARROWIND_APP_RESOURCES "/drag.ico"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QTest::newRow("the drawn drag.ico") << shipped.readAll();
        QTest::newRow("no picture: the arrow, and reordering still works") << QByteArray();
        QTest::newRow("a file that is no picture") << QByteArray("not an icon");
    }
    void dragPointer() {
        QFETCH(QByteArray, picture);
        QTemporaryDir program;
        QFile file(program.filePath(QStringLiteral("drag.ico")));
        if (!picture.isNull()) QVERIFY(file.open(QIODevice::WriteOnly) && file.write(picture) == picture.size());
        file.close();
        const bool drawn = picture.size() > 100;
        ShownList list(2);
        list.setDragPointerFile(file.fileName());
        list.send(QEvent::MouseButtonPress, 1);
        QCOMPARE(list.listPointer(), kListPointerCustom);
        QCOMPARE(list.viewport()->cursor().shape(), drawn ? Qt::BitmapCursor : Qt::ArrowCursor);
        list.send(QEvent::MouseMove, 2);
        list.send(QEvent::MouseButtonRelease, 2);
        QCOMPARE(list.texts(), QStringLiteral("BA"));
        QCOMPARE(list.listPointer(), kListPointerArrow);
        QCOMPARE(list.viewport()->cursor().shape(), Qt::ArrowCursor);
    }

    // After a swap onto the lowest visible entry, a pointer below the band of screen rows
    // brings the next entry into view; inside the band the list stays put.
    void autoScroll_data() {
        QTest::addColumn<int>("screenY");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("row 304, above the band: the entry above is already in view") << 304 << false;
        QTest::newRow("row 364, the band's last") << 364 << false;
        QTest::newRow("row 365, below the band") << 365 << true;
    }
    void autoScroll() {
        QFETCH(int, screenY);
        QFETCH(bool, scrolls);
        ShownList list(20, 120);
        int lowest = 1;
        while (list.viewport()->rect().contains(list.pointOf(lowest + 1))) ++lowest;
        list.send(QEvent::MouseButtonPress, lowest - 1, screenY);
        list.send(QEvent::MouseMove, lowest, screenY);
        QCOMPARE(list.verticalScrollBar()->value() > 0, scrolls);
        QCOMPARE(AutoScrollPosition(screenY, 4, 5), screenY < 305 ? 3 : screenY > 364 ? 5 : 0);
        QCOMPARE(AutoScrollPosition(screenY, screenY < 305 ? 1 : 5, 5), 0);  // no neighbour there
    }
};

QTEST_MAIN(DragReorderTest)
#include "drag_reorder_test.moc"
