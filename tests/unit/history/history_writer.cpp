// A station that only writes records: `history_writer <db> <records> <rows> [--wait]`. With
// --wait it starts writing when its standard input closes, so that several start at one moment.
// It prints the number of records written after each one.

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>

#include "HistoryKit.h"
#include "history/HistoryStore.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int records = std::atoi(argv[2]);
    const int rows = std::atoi(argv[3]);
    if (argc > 4) {
        char c;
        while (read(0, &c, 1) > 0) {
        }
    }
    auto store = keldrin::history::OpenSqliteStore(path);
    QString error;
    if (!store->open(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    for (int i = 0; i < records; ++i) {
        const auto record = keldrin::testkit::sampleRecord(QStringLiteral("SN%1").arg(i), rows);
        if (!store->write(record, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("%d\n", i + 1);
        std::fflush(stdout);
    }
    return 0;
}
