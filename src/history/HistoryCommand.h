#pragma once

// `keldrin --history [--since DATE] [--serial SN] [--format csv|json]`: the station's records
// on standard output, for scripts and CI.

#include <QStringList>
#include <cstdio>

namespace keldrin::history {

// The command line asks for the history (its first argument is --history).
bool IsHistoryCommand(const QStringList& arguments);

// Prints the records the options select to `out`; a problem goes to `err` in one line. The
// exit status: 0 printed (also none), 2 options that cannot work or a database that cannot
// be read.
int RunHistoryCommand(const QStringList& arguments, std::FILE* out, std::FILE* err);

}  // namespace keldrin::history
