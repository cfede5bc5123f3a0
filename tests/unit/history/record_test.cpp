// The record's machine-readable forms: JSON (--report, --history), JUnit XML (--junit), CSV.

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QXmlStreamReader>

#include "HistoryKit.h"
#include "history/RunRecord.h"

using namespace keldrin;
using namespace keldrin::history;

TEST(RunRecordForms, JsonGivesBackEveryField) {
    RunRecord r = testkit::sampleRecord(QStringLiteral("SN \"1\"\n\\x"));
    r.retest = true;
    r.byIdPath = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
    r.usbSerial = QStringLiteral("A1");
    RunRecord back;
    ASSERT_TRUE(RecordFromJson(RecordJson(r), back));
    EXPECT_EQ(back.uuid, r.uuid);
    EXPECT_EQ(back.started, r.started);
    EXPECT_EQ(back.started.offsetFromUtc(), r.started.offsetFromUtc());
    EXPECT_EQ(back.ended, r.ended);
    EXPECT_EQ(back.serial, r.serial);
    EXPECT_TRUE(back.retest);
    EXPECT_EQ(back.project, r.project);
    EXPECT_EQ(back.byIdPath, r.byIdPath);
    EXPECT_EQ(back.usbSerial, r.usbSerial);
    ASSERT_EQ(back.rows.size(), r.rows.size());
    EXPECT_TRUE(back.rows.at(1).resent);
    EXPECT_EQ(back.rows.at(2).name, r.rows.at(2).name);
    ASSERT_EQ(back.files.size(), 1);
    EXPECT_EQ(back.files.at(0).path, r.files.at(0).path);
    EXPECT_EQ(back.summary, r.summary);
    EXPECT_EQ(back.verdict, r.verdict);
    EXPECT_FALSE(RecordFromJson("[1,2]", back));
    EXPECT_FALSE(RecordFromJson("{", back));
}

TEST(RunRecordForms, TimesCarryTheLocalOffset) {
    const QDateTime t(QDate(2026, 5, 4), QTime(10, 11, 12, 345), Qt::OffsetFromUTC, 2 * 3600);
    EXPECT_EQ(TimeText(t), "2026-05-04T10:11:12.345+02:00");
    const QDateTime west(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, -(5 * 3600 + 1800));
    EXPECT_EQ(TimeText(west), "2026-01-02T03:04:05.000-05:30");
    EXPECT_EQ(TimeFromText(TimeText(west)), west);
}

// A CI server reads the counts and the failures; a failure must carry the row's Status.
TEST(RunRecordForms, JUnitHasOneCasePerRowAndFailsTheFailingOnes) {
    struct Case {
        const char* name;
        QList<QString> statuses;
        const char* verdict;
        int tests, failures, errors, skipped;
    };
    const QList<Case> cases{
        {"all pass", {"OK", "Sent", "OK"}, VerdictPassed, 3, 0, 0, 0},
        {"row fails", {"OK", "RxNAck", ""}, VerdictFailed, 3, 1, 0, 1},
        {"checksums differ", {"OK", "OK", "OK"}, VerdictFailed, 4, 1, 0, 0},
        {"stopped", {"OK", "Doing...", ""}, VerdictStopped, 3, 1, 0, 1},
        {"could not start", {"", "", ""}, VerdictNotStarted, 4, 0, 1, 3},
    };
    for (const Case& c : cases) {
        RunRecord r = testkit::sampleRecord(QStringLiteral("SN<&>"), 3, c.verdict);
        for (int i = 0; i < 3; ++i) r.rows[i].status = c.statuses.at(i);
        r.reportedChecksum = QStringLiteral("0000");
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(RecordJUnit(r))) << c.name;
        const QDomElement suite = doc.documentElement().firstChildElement("testsuite");
        EXPECT_EQ(suite.attribute("tests").toInt(), c.tests) << c.name;
        EXPECT_EQ(suite.attribute("failures").toInt(), c.failures) << c.name;
        EXPECT_EQ(suite.attribute("errors").toInt(), c.errors) << c.name;
        EXPECT_EQ(suite.attribute("skipped").toInt(), c.skipped) << c.name;
        EXPECT_EQ(doc.elementsByTagName("testcase").size(), c.tests) << c.name;
        EXPECT_EQ(doc.elementsByTagName("failure").size(), c.failures) << c.name;
        if (QString(c.name) == "row fails") {
            const QDomElement failure = doc.elementsByTagName("failure").at(0).toElement();
            EXPECT_EQ(failure.attribute("type"), "RxNAck");
            EXPECT_EQ(failure.attribute("message"), "the device answered the refusal text");
            EXPECT_EQ(failure.parentNode().toElement().attribute("name"), "2 row 2");
        }
    }
}

TEST(RunRecordForms, CsvQuotesWhatWouldSplitAField) {
    RunRecord r = testkit::sampleRecord(QStringLiteral("a,\"b\"\nc"));
    const QByteArray csv = RecordsCsv({r});
    const QList<QByteArray> lines = csv.split('\n');
    EXPECT_TRUE(lines.at(0).startsWith("uuid,started,"));
    EXPECT_TRUE(csv.contains(",\"a,\"\"b\"\"\nc\",")) << csv.constData();
    EXPECT_TRUE(csv.contains(",\"/line/it's \"\"board\"\";\n--.cmd\",")) << csv.constData();
}
