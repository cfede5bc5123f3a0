// The rules behind the exit status of a run: which summary passes, how the device's checksum
// report is read and compared, and where the expected checksum comes from.

#include <gtest/gtest.h>

#include "runner/ChecksumReport.h"
#include "runner/ProductionFlow.h"
#include "runner/Runner.h"

using namespace keldrin;

TEST(Verdict, ASummaryPassesOnlyWithOkOrSentAndChecksumsThatAgree) {
    struct Case {
        QByteArray summary, expected, reported;
        bool passed;
    };
    const Case cases[] = {
        {"\r\nOK\r\nCalculated CHECKSUM:7B5F", "7B5F", "7B5F", true},
        {"\r\nSent\r\nDevice Reported=>: ", "", "", true},
        // Only one of the two known: judged without a comparison.
        {"\r\nOK\r\nDevice Reported=>: ", "7B5F", "", true},
        {"\r\nOK\r\nCalculated CHECKSUM:7B5F", "", "7B5F", true},
        // Both known: they must hold the same value.
        {"\r\nOK\r\nCalculated CHECKSUM:7B5F", "7B5E", "7B5F", false},
        {"\r\nOK\r\nCalculated CHECKSUM:7b5f", "7B5F", "7b5f", true},
        {"\r\nOK\r\nCalculated CHECKSUM:000A", "0A", "000A", true},
        {"\r\nSent\r\nDevice Reported=>: ", "7B5E", "7B5F", false},
        // Every other second line fails, an empty one and "Doing..." among them.
        {"\r\nDoing...\r\nDevice Reported=>: ", "", "", false},
        {"\r\n\r\nDevice Reported=>: ", "", "", false},
        {"\r\nRxNAck\r\nDevice Reported=>: ", "", "", false},
        {"\r\nCan't open device COM3\r\nDevice Reported=>: ", "", "", false},
        {"\r\nDevice Reported=>: ", "", "", false},  // two lines: no verdict at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunPassed(c.summary, c.expected, c.reported), c.passed)
            << c.summary.constData() << " / " << c.expected.constData() << " / "
            << c.reported.constData();
}

TEST(Verdict, TheReportedValueIsTheDigitsAfterTheWord) {
    const struct {
        const char* report;
        const char* digits;
    } cases[] = {
        {"CHECKSUM:7B5F\r\n", "7B5F"},
        {"CHECKSUM: 7B5F\r\n", "7B5F"},
        {"checksum = 7b5f", "7b5f"},
        {"noise\r\nCHECKSUM:\t00A\r\n", "00A"},
        {"CHECKSUM:", ""},
        {"CHECKSUM: zz", ""},
        {"no report", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportedChecksumDigits(c.report), QByteArray(c.digits)) << c.report;
}

TEST(Verdict, TheExpectedChecksumComesFromTheTrimmedCheckFileText) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Checksum is: 7B5F", "7B5F"},
        {"\r\n\r\n   Checksum is: 7B5F\r\n\r\n", "7B5F"},
        {"\t Checksum is: 7B5F trailing", "7B5F"},
        {"Checksum is: 7B", "7B"},
        {"short", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Runner::checksumFromFileText(c.text), QByteArray(c.expected)) << c.text;
}
