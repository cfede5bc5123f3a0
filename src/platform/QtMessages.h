#pragma once

// Standard error carries only what a user can act on. Qt says things of its own there (no
// XDG_RUNTIME_DIR, a platform plugin that cannot do something); those are dropped, while
// messages from our code and every critical or fatal message pass.

#include <QString>
#include <QtGlobal>

namespace keldrin::platform {

// True for a message of Qt's own that means nothing to a user.
bool IsQtNoise(QtMsgType type, const char* category, const QString& message);

// Puts the filter in front of Qt's message output, for the whole process.
void InstallQtMessageFilter();

// While set, a fatal message of Qt's (a platform that cannot start: no display, a plugin that
// does not load) calls `onFailure` with what went wrong in one line instead of Qt's own
// advice; `onFailure` does not return. Qt's remark that names the cause is dropped as noise
// otherwise, so the first such remark is the line given when there is one.
void SetStartFailureHandler(void (*onFailure)(const QString& reason));

}  // namespace keldrin::platform
