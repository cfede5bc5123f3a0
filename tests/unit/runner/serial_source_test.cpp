#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "runner/SerialSource.h"
#include "support/TestKit.h"

using namespace keldrin;

TEST(SerialSource, TheNumberIsThePatternsFirstGroupInTheAnswer) {
    struct Case {
        QByteArray answer;
        QString pattern;
        QString serial;
    };
    const Case cases[] = {
        {"KELDRIN-SIM 1.0\r\nOK\r\n", "SIM ([0-9.]+)", "1.0"},
        {"boot\r\nSN=00A1B2C3D4E5\r\nOK", "SN=([0-9A-F]{12})", "00A1B2C3D4E5"},
        {"SN=00A1B2C3D4E5", "SN=[0-9A-F]+", "SN=00A1B2C3D4E5"},  // no group: the whole match
        {"SN=xyz", "SN=([0-9A-F]{12})", ""},                     // no match
        {"SN=1", "SN=(", ""},                                    // not a valid expression
        {"SN=1", "", ""},
        {QByteArray("SN=\xC4\xD6", 5), "SN=(..)", QString::fromLatin1("\xC4\xD6")},  // bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(SerialFromAnswer(c.answer, c.pattern), c.serial) << c.pattern.toStdString();
}

TEST(SerialSource, TheSectionIsOptional) {
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.cmd");
    ASSERT_TRUE(testkit::writeFile(plain, "[2]\r\nName=who\r\nType=Command\r\n"));
    const SerialRule none = ReadSerialRule(plain);
    EXPECT_FALSE(none.required);
    EXPECT_TRUE(none.row.isEmpty());
    EXPECT_TRUE(none.pattern.isEmpty());
    const QString withRule = dir.filePath("rule.cmd");
    ASSERT_TRUE(testkit::writeFile(withRule,
                                   "[2]\r\nName=who\r\n[Serial_Number]\r\nRequired=1\r\n"
                                   "Row= who \r\nPattern=SN=([0-9A-F]{12})\r\n"));
    const SerialRule rule = ReadSerialRule(withRule);
    EXPECT_TRUE(rule.required);
    EXPECT_EQ(rule.row, "who");
    EXPECT_EQ(rule.pattern, "SN=([0-9A-F]{12})");
}
