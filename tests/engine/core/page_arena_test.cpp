// The arena under the row pipeline's ring and the ods journal: what it hands out is aligned, apart
// and its own, it says when it is full, and a buffer that outgrows it moves to the heap intact.

#include "engine/core/page_arena.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace carrowind::engine;

class PageArenaTest : public QObject {
    Q_OBJECT

private slots:
    void takesUntilFull_data() {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<std::vector<int>>("takes");
        QTest::addColumn<int>("granted");  // how many of the takes the arena has room for
        QTest::newRow("a huge page's worth, in pieces") << (2 << 20) << std::vector<int>(16, 128 << 10) << 16;
        QTest::newRow("odd sizes, rounded up for alignment") << 100 << std::vector<int>{1, 17, 33, 40} << 3;
        QTest::newRow("one take larger than the arena") << 4096 << std::vector<int>{8192, 4096} << 1;
        QTest::newRow("more than a huge page") << (3 << 20) << std::vector<int>{2 << 20, 1 << 20, 1} << 2;
    }
    void takesUntilFull() {
        QFETCH(int, capacity);
        QFETCH(std::vector<int>, takes);
        QFETCH(int, granted);
        PageArena arena(static_cast<std::size_t>(capacity));
        std::vector<std::pair<char*, int>> given;
        for (int bytes : takes) {
            auto* p = static_cast<char*>(arena.take(static_cast<std::size_t>(bytes)));
            if (!p) continue;
            QCOMPARE(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), std::uintptr_t{0});
            QVERIFY(arena.owns(p) && arena.owns(p + bytes - 1));
            // Written whole, so that an overlap with an earlier piece would show below.
            std::fill(p, p + bytes, static_cast<char>(given.size()));
            given.emplace_back(p, bytes);
        }
        QCOMPARE(static_cast<int>(given.size()), granted);
        for (std::size_t i = 0; i < given.size(); ++i)
            QCOMPARE(std::count(given[i].first, given[i].first + given[i].second, static_cast<char>(i)),
                     static_cast<std::ptrdiff_t>(given[i].second));
        int elsewhere = 0;
        QVERIFY(!arena.owns(&elsewhere));
    }

    // A vector reserved in the arena and then grown past it keeps its elements in the heap.
    void outgrownBufferMovesToTheHeap() {
        PageArena arena(64 * sizeof(std::string));
        std::vector<std::string, ArenaAllocator<std::string>> texts{ArenaAllocator<std::string>(&arena)};
        texts.reserve(64);
        QVERIFY(arena.owns(texts.data()));
        for (int i = 0; i < 1000; ++i) texts.push_back("text number " + std::to_string(i) + " of a long list");
        QVERIFY(!arena.owns(texts.data()));
        for (int i = 0; i < 1000; ++i) QCOMPARE(texts[i], "text number " + std::to_string(i) + " of a long list");
    }
};

QTEST_APPLESS_MAIN(PageArenaTest)
#include "page_arena_test.moc"
