#pragma once

// Sends the station's records that the line's server does not have yet. The server keeps each
// record once by its UUID, so a record sent again after a lost confirmation does no harm.

#include <QString>

#include "history/HistoryStore.h"

namespace keldrin::history {

struct ForwardOutcome {
    int sent = 0;     // records the server confirmed in this call
    int pending = 0;  // records still waiting for it
    QString problem;  // why some could not be sent; empty when all went
};

// Sends from `local` to `server`, oldest first, and marks each as forwarded once the server
// has it.
ForwardOutcome ForwardRecords(HistoryStore& local, HistoryStore& server);

// The same with the station's database and the server its settings name; a station without a
// server has nothing to forward.
ForwardOutcome ForwardToServer(const QString& serverConnection);

// `keldrin --history-sync`: forwards now and says in one line what happened. Exit status 0
// when nothing waits any more, 2 when the server could not take everything.
int RunHistorySync(std::FILE* out, std::FILE* err);

}  // namespace keldrin::history
