// The journal the OpenDocument reader replays sheets from: what goes in comes back, byte for
// byte, in memory, across the spill to its temporary file, and with records of every size.

#include "engine/ods/ods_journal.h"

#include <QtTest>

#include <string>
#include <vector>

using namespace carrowind::engine::ods;

namespace {
// Record i's bytes, which tell records apart; the journal gets them as a string (length first).
std::string payload(std::size_t i, int size) {
    std::string bytes;
    for (int k = 0; k < size; ++k) bytes += static_cast<char>('a' + (i + static_cast<std::size_t>(k)) % 26);
    return bytes;
}
}  // namespace

class TestOdsJournal : public QObject {
    Q_OBJECT
private slots:
    void replaysWhatWasPut_data() {
        QTest::addColumn<int>("spillAt");
        QTest::addColumn<std::vector<int>>("sizes");
        QTest::newRow("small records, kept in memory") << (4 << 20) << std::vector<int>(200, 37);
        QTest::newRow("small records, kept in memory past its first 64 KiB") << (4 << 20) << std::vector<int>(5000, 37);
        QTest::newRow("small records, spilled early") << 4096 << std::vector<int>(100000, 37);
        QTest::newRow("records past a MiB before and after the spill")
            << 65536 << std::vector<int>{3, 60000, 3 << 20, 5, 70000, 2 << 20, 1, 0, 1500000, 9};
    }
    void replaysWhatWasPut() {
        QFETCH(int, spillAt);
        QFETCH(std::vector<int>, sizes);
        Journal journal(static_cast<std::size_t>(spillAt));
        std::vector<std::uint64_t> starts;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            starts.push_back(journal.size());
            std::string record;
            appendString(record, payload(i, sizes[i]));
            journal.putBytes(record);
        }
        journal.seal();
        // The whole journal twice (the second reader takes over the first one's buffer), then
        // one record read on its own, as a sheet's range is.
        std::string text;
        for (int pass = 0; pass < 2; ++pass) {
            Journal::Reader all(journal, 0, journal.size());
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                all.string(text);
                QCOMPARE(text, payload(i, sizes[i]));
            }
            QVERIFY(all.atEnd());
        }
        const std::size_t last = sizes.size() - 1;
        Journal::Reader one(journal, starts[last], journal.size());
        one.string(text);
        QCOMPARE(text, payload(last, sizes[last]));
        QVERIFY(one.atEnd());
    }
};

QTEST_APPLESS_MAIN(TestOdsJournal)
#include "ods_journal_test.moc"
