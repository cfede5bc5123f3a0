// A preloaded library that makes pseudo-terminals answer, to the program that loads it, as the
// Linux driver of a real serial adapter answers: the serial_struct of TIOCGSERIAL and what
// TIOCSSERIAL keeps, the rate the driver really sets for an asked one, modem lines and
// interrupt counters, the driver's transmit queue (TIOCOUTQ) at the line's rate, and a device
// that stops taking data. No machine here has serial hardware; docs/adapters.md says where each
// profile's behaviour comes from.
//
// KELDRIN_FAKE_ADAPTERS names a file with one line per adapter, read at every open:
//     <profile> <device path> <state file>
// The profile is one of 8250, ftdi_sio, cp210x, ch341, pl2303, cdc_acm. A descriptor opened on
// the device (compared after resolving links) is the adapter's. The state file holds what the
// driver keeps while the adapter stays plugged in, as "key=value" lines, written back on every
// change: flags, latency_timer (ftdi_sio), close_delay, closing_wait, dtr, rts; and what a test
// sets: stall=1 (the device takes no more data: CTS low, XOFF, a full buffer), and what the
// driver then holds back: held=<bytes>.
// A pulled adapter is the pseudo-terminal's far end closing: the kernel then hangs the line up
// exactly as the USB serial core does on a disconnect (reads end, writes and ioctls fail with
// EIO, poll reports a hang-up, the device node goes away).

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "support/adapter/DriverRates.h"

namespace {

using keldrin::fakeadapter::Driver;

// The kernel's termios2 (asm/termbits.h cannot be included beside termios.h).
struct KTermios2 {
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};
constexpr unsigned long kTcgets2 = 0x802C542A;
constexpr unsigned long kTcsets2 = 0x402C542B;
constexpr unsigned long kTcsetsw2 = 0x402C542C;
constexpr unsigned long kTcsetsf2 = 0x402C542D;
constexpr tcflag_t kBother = 0010000;
constexpr int kIbShift = 16;

// What the usb-serial core's generic write path queues before it holds a writer back.
constexpr long kDriverFifo = 4096;

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);
using TcsetattrFn = int (*)(int, int, const struct termios*);
using WriteFn = ssize_t (*)(int, const void*, size_t);

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Small file I/O with the system calls themselves, so nothing here runs through our own
// wrappers.
std::string slurp(const std::string& path) {
    const int fd = int(syscall(SYS_openat, AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd < 0) return {};
    std::string text;
    char buf[4096];
    for (;;) {
        const long n = syscall(SYS_read, fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    syscall(SYS_close, fd);
    return text;
}

void spill(const std::string& path, const std::string& text) {
    const std::string temp = path + ".new";
    const int fd = int(syscall(SYS_openat, AT_FDCWD, temp.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd < 0) return;
    (void)syscall(SYS_write, fd, text.data(), text.size());
    syscall(SYS_close, fd);
    syscall(SYS_renameat, AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str());
}

using State = std::map<std::string, long>;

State readState(const std::string& path, Driver driver) {
    State s{{"flags", 0}, {"close_delay", 50}, {"closing_wait", 3000},
            {"dtr", 0},   {"rts", 0},          {"stall", 0}};
    if (driver == Driver::FtdiSio) s["latency"] = 16;
    const std::string text = slurp(path);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq != std::string::npos) s[line.substr(0, eq)] = std::atol(line.c_str() + eq + 1);
    }
    return s;
}

void writeState(const std::string& path, State s) {
    // ftdi_sio's latency timer: 1 ms while low latency is asked for, else the one set through
    // sysfs (16 ms unless changed); its sysfs attribute shows the one in force.
    if (s.count("latency"))
        s["latency_timer"] = (s["flags"] & ASYNC_LOW_LATENCY) ? 1 : s["latency"];
    std::string text;
    for (const auto& [k, v] : s) text += k + "=" + std::to_string(v) + "\n";
    spill(path, text);
}

struct Adapter {
    Driver driver;
    std::string statePath;
    int line = 0;
    double txBusyUntil = 0;  // when the bytes given to the driver have left at the line's rate
    long held = 0;           // bytes a stalled device has not taken
    std::string heldBytes;
};

std::mutex lock;
std::map<int, Adapter> adapters;

std::string resolved(const char* path) {
    char buf[PATH_MAX];
    return realpath(path, buf) ? std::string(buf) : std::string();
}

// The adapter the configuration names for this path, if any.
bool lookUp(const char* path, Adapter* out) {
    const char* config = getenv("KELDRIN_FAKE_ADAPTERS");
    if (!config || !*config || !path) return false;
    const std::string target = resolved(path);
    if (target.empty()) return false;
    const std::string text = slurp(config);
    size_t at = 0;
    int index = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        char profile[64], device[PATH_MAX], state[PATH_MAX];
        if (std::sscanf(line.c_str(), "%63s %4095s %4095s", profile, device, state) != 3) continue;
        ++index;
        Driver driver;
        if (!keldrin::fakeadapter::DriverByName(profile, &driver)) continue;
        if (resolved(device) != target) continue;
        out->driver = driver;
        out->statePath = state;
        out->line = index - 1;
        return true;
    }
    return false;
}

// A descriptor just opened: the adapter's when its path names one (relative to a folder other
// than the current one, it is none of ours).
int adopted(int fd, int dir, const char* path) {
    Adapter a{};
    if (fd < 0 || (dir != AT_FDCWD && path[0] != '/') || !lookUp(path, &a)) return fd;
    std::lock_guard<std::mutex> g(lock);
    adapters[fd] = a;
    return fd;
}

// A hung-up line (the far end gone) answers every request with EIO.
bool hungUp(int fd) {
    pollfd p{fd, 0, 0};
    return syscall(SYS_poll, &p, 1, 0) == 1 && (p.revents & POLLHUP);
}

int fail(int e) {
    errno = e;
    return -1;
}

unsigned rateOf(const KTermios2& t) {
    return (t.c_cflag & CBAUD) == kBother ? t.c_ospeed : 0;
}

unsigned standardRate(speed_t code) {
    static const std::pair<speed_t, unsigned> table[] = {
        {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
        {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
        {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
        {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
        {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
        {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
        {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
        {B3500000, 3500000}, {B4000000, 4000000}};
    for (const auto& [c, r] : table)
        if (c == code) return r;
    return 0;
}

speed_t codeOf(unsigned rate, unsigned slack) {
    static const speed_t codes[] = {B50,      B75,      B110,     B134,     B150,     B200,
                                    B300,     B600,     B1200,    B1800,    B2400,    B4800,
                                    B9600,    B19200,   B38400,   B57600,   B115200,  B230400,
                                    B460800,  B500000,  B576000,  B921600,  B1000000, B1152000,
                                    B1500000, B2000000, B2500000, B3000000, B3500000, B4000000};
    for (speed_t c : codes) {
        const unsigned r = standardRate(c);
        if (r + slack >= rate && r <= rate + slack) return c;
    }
    return kBother;
}

// What the kernel writes back for a rate a driver set: a Bnnn code where one lies within 2 %
// of it and the request was a code (BOTHER requests get BOTHER back unless exact), and the
// rate itself in the speed fields.
void encodeRate(KTermios2& t, unsigned rate, bool askedWithCode) {
    const speed_t code = codeOf(rate, askedWithCode ? rate / 50 : 0);
    t.c_cflag &= ~(CBAUD | (CBAUD << kIbShift));
    t.c_cflag |= code;  // input speed follows the output speed (CIBAUD 0)
    t.c_ospeed = rate;
    t.c_ispeed = rate;
}

using RealIoctl = int (*)(int, unsigned long, void*);

int realIoctl(int fd, unsigned long request, void* arg) {
    static const auto fn = real<IoctlFn>("ioctl");
    return fn(fd, request, arg);
}

// The rate the line holds now (as the driver wrote it back last).
unsigned currentRate(int fd) {
    KTermios2 t{};
    if (realIoctl(fd, kTcgets2, &t) != 0) return 0;
    const unsigned r = rateOf(t);
    return r ? r : standardRate(t.c_cflag & CBAUD);
}

// The driver's set_termios: after the tty layer stored the request, the driver programs what
// it can and writes the rate it reports back.
void driverSetRate(int fd, Driver driver, unsigned asked, unsigned before, bool askedWithCode) {
    if (asked == 0) return;  // B0 hangs up the modem lines; the rate stays
    KTermios2 t{};
    if (realIoctl(fd, kTcgets2, &t) != 0) return;
    const unsigned reported = keldrin::fakeadapter::ReportedRate(driver, asked, before);
    encodeRate(t, reported, askedWithCode);
    realIoctl(fd, kTcsets2, &t);
}

bool adapterOf(int fd, Adapter* out) {
    std::lock_guard<std::mutex> g(lock);
    auto it = adapters.find(fd);
    if (it == adapters.end()) return false;
    if (out) *out = it->second;
    return true;
}

int serialGet(const Adapter& a, serial_struct* ss) {
    const State s = readState(a.statePath, a.driver);
    std::memset(ss, 0, sizeof *ss);
    ss->line = a.line;
    ss->close_delay = static_cast<unsigned short>(s.at("close_delay"));
    ss->closing_wait = static_cast<unsigned short>(s.at("closing_wait"));
    const auto facts = keldrin::fakeadapter::SerialFacts(a.driver);
    ss->type = facts.type;
    ss->baud_base = facts.baudBase;
    ss->xmit_fifo_size = facts.xmitFifo;
    if (facts.keepsFlags) ss->flags = static_cast<int>(s.at("flags"));
    return 0;
}

int serialSet(const Adapter& a, const serial_struct* ss) {
    State s = readState(a.statePath, a.driver);
    const bool admin = geteuid() == 0;
    const bool delaysChange =
        ss->close_delay != s.at("close_delay") || ss->closing_wait != s.at("closing_wait");
    const auto facts = keldrin::fakeadapter::SerialFacts(a.driver);
    if (!admin && delaysChange) return fail(EPERM);
    if (facts.keepsFlags) {
        const long old = s.at("flags");
        if (!admin && ((ss->flags ^ old) & ~ASYNC_USR_MASK)) return fail(EPERM);
        s["flags"] = admin ? ss->flags
                           : ((old & ~long(ASYNC_USR_MASK)) | (ss->flags & long(ASYNC_USR_MASK)));
    }
    if (admin) {
        s["close_delay"] = ss->close_delay;
        s["closing_wait"] = ss->closing_wait;
    }
    writeState(a.statePath, s);
    return 0;
}

int modemLines(const Adapter& a, unsigned long request, int* bits) {
    State s = readState(a.statePath, a.driver);
    if (request == TIOCMGET) {
        int v = a.driver == Driver::CdcAcm ? TIOCM_CTS : 0;  // cdc-acm always says CTS
        if (s["dtr"]) v |= TIOCM_DTR;
        if (s["rts"]) v |= TIOCM_RTS;
        if (s["cts"]) v |= TIOCM_CTS;
        if (s["dsr"]) v |= TIOCM_DSR;
        if (s["dcd"]) v |= TIOCM_CAR;
        if (s["ri"]) v |= TIOCM_RNG;
        *bits = v;
        return 0;
    }
    const bool set = request == TIOCMBIS || request == TIOCMSET;
    if (request == TIOCMSET) s["dtr"] = s["rts"] = 0;
    if (*bits & TIOCM_DTR) s["dtr"] = set ? 1 : 0;
    if (*bits & TIOCM_RTS) s["rts"] = set ? 1 : 0;
    writeState(a.statePath, s);
    return 0;
}

// Bytes the driver still holds: those a stalled device did not take, and those on their way
// out at the line's rate (ten bits a byte for 8N1, which is what the tests run).
long outQueue(int fd, const Adapter& a) {
    const unsigned rate = currentRate(fd);
    const double left = a.txBusyUntil - now();
    const long onTheWire = left > 0 && rate > 0 ? long(left * rate / 10.0 + 0.999) : 0;
    return a.held + onTheWire;
}

}  // namespace

extern "C" {

// The mode argument is there only with O_CREAT or O_TMPFILE; reading it regardless is what the
// C library's own wrappers do.
#define KELDRIN_MODE_ARG(flags)             \
    va_list ap;                             \
    va_start(ap, flags);                    \
    const mode_t mode = va_arg(ap, mode_t); \
    va_end(ap)

int open(const char* path, int flags, ...) {
    KELDRIN_MODE_ARG(flags);
    return adopted(real<OpenFn>("open")(path, flags, mode), AT_FDCWD, path);
}

int open64(const char* path, int flags, ...) {
    KELDRIN_MODE_ARG(flags);
    return adopted(real<OpenFn>("open64")(path, flags, mode), AT_FDCWD, path);
}

int openat(int dir, const char* path, int flags, ...) {
    KELDRIN_MODE_ARG(flags);
    return adopted(real<OpenAtFn>("openat")(dir, path, flags, mode), dir, path);
}

int openat64(int dir, const char* path, int flags, ...) {
    KELDRIN_MODE_ARG(flags);
    return adopted(real<OpenAtFn>("openat64")(dir, path, flags, mode), dir, path);
}

int close(int fd) {
    static const auto fn = real<CloseFn>("close");
    {
        std::lock_guard<std::mutex> g(lock);
        adapters.erase(fd);
    }
    return fn(fd);
}

ssize_t write(int fd, const void* data, size_t n) {
    static const auto fn = real<WriteFn>("write");
    Adapter a;
    if (!adapterOf(fd, &a)) return fn(fd, data, n);
    const State s = readState(a.statePath, a.driver);
    std::lock_guard<std::mutex> g(lock);
    Adapter& live = adapters[fd];
    if (s.at("stall")) {
        // The device takes nothing: the driver queues what it has room for, then holds the
        // writer back.
        const long room = kDriverFifo - live.held;
        if (room <= 0) return fail(EAGAIN);
        const size_t take = std::min<size_t>(n, size_t(room));
        live.heldBytes.append(static_cast<const char*>(data), take);
        live.held += long(take);
        State shown = s;  // what the driver holds, for a test to wait on
        shown["held"] = live.held;
        writeState(a.statePath, shown);
        return ssize_t(take);
    }
    if (!live.heldBytes.empty()) {  // the device takes data again
        const ssize_t w = fn(fd, live.heldBytes.data(), live.heldBytes.size());
        if (w < 0) return w;
        live.heldBytes.erase(0, size_t(w));
        live.held = long(live.heldBytes.size());
        if (live.held > 0) return fail(EAGAIN);
    }
    const ssize_t w = fn(fd, data, n);
    if (w > 0) {
        const unsigned rate = currentRate(fd);
        if (rate > 0) live.txBusyUntil = std::max(live.txBusyUntil, now()) + double(w) * 10 / rate;
    }
    return w;
}

int tcsetattr(int fd, int when, const struct termios* t) {
    static const auto fn = real<TcsetattrFn>("tcsetattr");
    Adapter a;
    if (!adapterOf(fd, &a)) return fn(fd, when, t);
    if (hungUp(fd)) return fail(EIO);
    const unsigned before = currentRate(fd);
    const int r = fn(fd, when, t);
    if (r == 0 || errno == EINVAL)
        driverSetRate(fd, a.driver, standardRate(t->c_cflag & CBAUD), before, true);
    return r;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    Adapter a;
    if (!adapterOf(fd, &a)) return realIoctl(fd, request, arg);
    if (hungUp(fd)) return fail(EIO);
    switch (request) {
        case TIOCGSERIAL:
            return serialGet(a, static_cast<serial_struct*>(arg));
        case TIOCSSERIAL:
            return serialSet(a, static_cast<const serial_struct*>(arg));
        case TIOCMGET:
        case TIOCMSET:
        case TIOCMBIS:
        case TIOCMBIC:
            return modemLines(a, request, static_cast<int*>(arg));
        case TIOCGICOUNT: {
            // ch341 and pl2303 keep no counters that user space can read.
            if (a.driver == Driver::Ch341 || a.driver == Driver::Pl2303) return fail(ENOTTY);
            auto* c = static_cast<serial_icounter_struct*>(arg);
            std::memset(c, 0, sizeof *c);
            return 0;
        }
        case TIOCOUTQ: {
            std::lock_guard<std::mutex> g(lock);
            *static_cast<int*>(arg) = int(outQueue(fd, adapters[fd]));
            return 0;
        }
        case TCFLSH: {
            const long which = reinterpret_cast<long>(arg);
            if (which == TCOFLUSH || which == TCIOFLUSH) {
                std::lock_guard<std::mutex> g(lock);
                Adapter& live = adapters[fd];
                live.heldBytes.clear();
                live.held = 0;
                live.txBusyUntil = 0;
            }
            return realIoctl(fd, request, arg);
        }
        case kTcsets2:
        case kTcsetsw2:
        case kTcsetsf2: {
            const unsigned before = currentRate(fd);
            auto* t = static_cast<KTermios2*>(arg);
            const bool withCode = (t->c_cflag & CBAUD) != kBother;
            const unsigned asked = withCode ? standardRate(t->c_cflag & CBAUD) : t->c_ospeed;
            const int r = realIoctl(fd, request, arg);
            if (r == 0) driverSetRate(fd, a.driver, asked, before, withCode);
            return r;
        }
        case TCSETS:
        case TCSETSW:
        case TCSETSF: {
            const unsigned before = currentRate(fd);
            const auto* t = static_cast<const struct termios*>(arg);
            const unsigned asked = standardRate(t->c_cflag & CBAUD);
            const int r = realIoctl(fd, request, arg);
            if (r == 0) driverSetRate(fd, a.driver, asked, before, true);
            return r;
        }
        default:
            return realIoctl(fd, request, arg);
    }
}

}  // extern "C"
