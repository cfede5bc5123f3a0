#include "serial/platform/SysfsTty.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace keldrin::serial {

namespace {

std::string rootFrom(const char* variable, const char* fallback) {
    const char* v = ::getenv(variable);
    return v && *v ? std::string(v) : std::string(fallback);
}

// A sysfs attribute without its line end; empty when there is none.
std::string attribute(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    std::string text = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string resolved(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string SysfsRoot() {
    return rootFrom("KELDRIN_SYSFS_ROOT", "/sys");
}

std::string DevRoot() {
    return rootFrom("KELDRIN_DEV_ROOT", "/dev");
}

TtyFacts LookUpTty(dev_t rdev, const std::string& sysRoot) {
    TtyFacts f;
    const std::string node =
        sysRoot + "/dev/char/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
    const std::string real = resolved(node);
    if (real.empty()) return f;
    f.known = true;
    f.name = baseName(real);
    const std::string type = attribute(node + "/type");
    if (!type.empty()) {
        f.serialCore = true;
        f.uartType = std::atoi(type.c_str());
    }
    // The device behind the tty: a usb-serial port, a USB interface (cdc_acm), a platform or
    // PCI device (8250). Its driver link names the driver.
    const std::string device = resolved(node + "/device");
    if (device.empty()) return f;
    std::string driver = resolved(device + "/driver");
    f.driver = driver.empty() ? std::string() : baseName(driver);
    // The USB device is the nearest folder above that holds the USB descriptors.
    const std::string top = resolved(sysRoot);
    for (std::string dir = device; dir.size() > top.size(); dir = parentOf(dir)) {
        if (!exists(dir + "/idVendor")) continue;
        f.vendorId = attribute(dir + "/idVendor");
        f.productId = attribute(dir + "/idProduct");
        f.manufacturer = attribute(dir + "/manufacturer");
        f.product = attribute(dir + "/product");
        f.serialNumber = attribute(dir + "/serial");
        break;
    }
    return f;
}

TtyFacts LookUpTtyOfPath(const std::string& path, const std::string& sysRoot) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
    return LookUpTty(st.st_rdev, sysRoot);
}

std::string ByIdNameOf(const std::string& path) {
    const std::string target = resolved(path);
    if (target.empty()) return {};
    const std::string folder = DevRoot() + "/serial/by-id";
    DIR* d = ::opendir(folder.c_str());
    if (!d) return {};
    std::string found;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string link = folder + "/" + e->d_name;
        // The first name in order, so that the answer does not depend on the folder's order.
        if (resolved(link) == target && (found.empty() || link < found)) found = link;
    }
    ::closedir(d);
    return found;
}

std::string AdapterDescription(const TtyFacts& f) {
    std::string text = f.product;
    if (!f.manufacturer.empty())
        text += text.empty() ? f.manufacturer : " (" + f.manufacturer + ")";
    if (!f.serialNumber.empty()) text += (text.empty() ? "serial " : ", serial ") + f.serialNumber;
    return text;
}

}  // namespace keldrin::serial
