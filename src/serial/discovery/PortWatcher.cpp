#include "serial/discovery/PortWatcher.h"

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/Guard.h"
#include "serial/platform/SysfsTty.h"

namespace keldrin::serial {

namespace {

// Which names in /dev are serial devices: the kinds a serial driver makes, and the folder
// udev keeps its links in.
bool serialName(const char* name) {
    const QString n = QString::fromLocal8Bit(name);
    return n.startsWith(QLatin1String("tty")) || n.startsWith(QLatin1String("rfcomm")) ||
           n == QLatin1String("serial");
}

constexpr std::uint32_t kNodeEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;

}  // namespace

PortWatcher::PortWatcher(QObject* parent, const QString& devRoot)
    : QObject(parent), root_(devRoot.isEmpty() ? QString::fromStdString(DevRoot()) : devRoot) {
    settle_.setSingleShot(true);
    settle_.setInterval(100);
    connectGuarded(&settle_, &QTimer::timeout, this, "PortWatcher.Settled",
                   [this] { emit devicesChanged(); });
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;  // no inotify: the lists follow the system when they are rebuilt
    if (inotify_add_watch(fd_, root_.toLocal8Bit().constData(), kNodeEvents) < 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    watchByIdFolders();
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connectGuarded(notifier_, &QSocketNotifier::activated, this, "PortWatcher.Events",
                   [this] { readEvents(); });
}

PortWatcher::~PortWatcher() {
    if (fd_ >= 0) ::close(fd_);
}

void PortWatcher::watchByIdFolders() {
    // Added as the folders appear; a watch on a folder that goes away ends by itself.
    if (serialWatch_ < 0)
        serialWatch_ = inotify_add_watch(fd_, (root_ + "/serial").toLocal8Bit().constData(),
                                         IN_CREATE | IN_DELETE | IN_DELETE_SELF);
    if (byIdWatch_ < 0)
        byIdWatch_ = inotify_add_watch(fd_, (root_ + "/serial/by-id").toLocal8Bit().constData(),
                                       kNodeEvents | IN_DELETE_SELF);
}

void PortWatcher::readEvents() {
    alignas(inotify_event) char buf[8192];
    bool changed = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & (IN_IGNORED | IN_DELETE_SELF)) {
                if (e->wd == serialWatch_) serialWatch_ = -1;
                if (e->wd == byIdWatch_) byIdWatch_ = -1;
                changed = true;
                continue;
            }
            // In /dev itself only serial nodes count (a terminal window's pts, a disk do not).
            if (e->wd != serialWatch_ && e->wd != byIdWatch_ && !(e->len && serialName(e->name)))
                continue;
            changed = true;
        }
    }
    if (!changed) return;
    watchByIdFolders();
    settle_.start();
}

}  // namespace keldrin::serial
