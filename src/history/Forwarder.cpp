#include "history/Forwarder.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdio>

#include "history/RunHistory.h"

namespace keldrin::history {

namespace {
// A down server costs a run at most this many seconds (libpq counts at least 2).
constexpr int kConnectTimeoutSeconds = 3;
}  // namespace

ForwardOutcome ForwardRecords(HistoryStore& local, HistoryStore& server) {
    ForwardOutcome outcome;
    HistoryFilter waiting;
    waiting.unforwardedOnly = true;
    QList<RunRecord> records = local.runs(waiting, &outcome.problem);
    if (!outcome.problem.isEmpty()) return outcome;
    std::reverse(records.begin(), records.end());  // oldest first
    outcome.pending = int(records.size());
    if (records.isEmpty()) return outcome;
    if (!server.open(&outcome.problem)) return outcome;
    for (const RunRecord& r : records) {
        if (!server.write(r, &outcome.problem)) return outcome;
        // Should this mark be lost, the record goes once more and the server keeps one copy.
        if (!local.markForwarded({r.uuid}, &outcome.problem)) return outcome;
        ++outcome.sent;
        --outcome.pending;
    }
    return outcome;
}

ForwardOutcome ForwardToServer(const QString& serverConnection) {
    ForwardOutcome outcome;
    if (serverConnection.isEmpty()) return outcome;
    if (!QFileInfo::exists(LocalHistoryPath())) return outcome;
    auto server = OpenServerStore(serverConnection, kConnectTimeoutSeconds, &outcome.problem);
    if (!server) return outcome;
    auto local = OpenSqliteStore(LocalHistoryPath());
    return ForwardRecords(*local, *server);
}

int RunHistorySync(std::FILE* out, std::FILE* err) {
    const HistorySettings settings = ReadHistorySettings();
    if (settings.server.isEmpty()) {
        std::fprintf(err, "keldrin: %s names no server\n", qPrintable(HistorySettingsPath()));
        return 2;
    }
    const ForwardOutcome o = ForwardToServer(settings.server);
    if (!o.problem.isEmpty()) {
        std::fprintf(err, "keldrin: %d records sent, %d still wait for the server: %s\n", o.sent,
                     o.pending, qPrintable(o.problem));
        return 2;
    }
    std::fprintf(out, "%d records sent, none waits\n", o.sent);
    return 0;
}

}  // namespace keldrin::history
