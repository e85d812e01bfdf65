// The PC model's DOS, files: the system file table, job file tables, names and the handle calls.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <string>
#include "platform/host/model_dos.h"

namespace modeldos {

OpenFile* ModelDos::fileOf(uint16_t handle) {
    if (handle >= HandleCount) return nullptr;
    uint8_t entry = handleTable(m.currentPsp())[handle];
    if (entry >= SystemFiles || files[entry].users == 0) return nullptr;
    return &files[entry];
}

void ModelDos::dropEntry(uint8_t entry) {
    if (entry >= SystemFiles || files[entry].users == 0) return;
    OpenFile& f = files[entry];
    if (--f.users == 0 && f.device == Device::File) {
        ::close(f.fd);
        f = OpenFile{};
    }
}

void ModelDos::closeAll(uint16_t psp) {
    uint8_t* table = handleTable(psp);
    for (uint8_t h = 0; h < HandleCount; ++h) {
        dropEntry(table[h]);
        table[h] = NoEntry;
    }
}

std::string ModelDos::hostPath(const std::string& dosName) {
    std::string path = dosName;
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
    std::string resolved = path.empty() || path[0] != '/' ? "" : "/";
    size_t at = resolved.size();
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(at, slash - at);
        at = slash + 1;
        if (part.empty()) continue;
        std::string dir = resolved.empty() ? "." : resolved;
        std::string exact = resolved + part;
        struct stat st;
        if (part != "." && part != ".." && ::stat(exact.c_str(), &st) != 0) {
            if (DIR* d = ::opendir(dir.c_str())) {
                while (dirent* e = ::readdir(d)) {
                    if (::strcasecmp(e->d_name, part.c_str()) == 0) {
                        exact = resolved + e->d_name;
                        break;
                    }
                }
                ::closedir(d);
            }
        }
        resolved = exact + (slash < path.size() ? "/" : "");
    }
    return resolved;
}

bool ModelDos::deviceName(const std::string& path, Device& device) {
    size_t slash = path.rfind('/');
    std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    base = base.substr(0, base.find('.'));
    for (char& c : base) c = (char)toupper((unsigned char)c);
    static const char* const names[] = {"NUL",  "CON",  "AUX",  "PRN",  "COM1", "COM2",
                                        "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
    for (const char* n : names) {
        if (base != n) continue;
        struct stat st;
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        device = base == "CON" ? Device::Input : Device::Null;
        return true;
    }
    return false;
}

void ModelDos::open(Regs& r) {
    if ((r.al & 0x07) != 0) return fail(r, ErrInvalidAccess);  // only read access is modelled
    std::string name = text(r.ds, r.dx, '\0', 128);
    if (name.empty()) return fail(r, ErrFileNotFound);
    uint8_t* table = handleTable(m.currentPsp());
    uint8_t handle = 0;
    while (handle < HandleCount && table[handle] != NoEntry) ++handle;
    unsigned entry = 0;
    while (entry < SystemFiles && files[entry].users != 0) ++entry;
    if (handle == HandleCount || entry == SystemFiles) return fail(r, ErrTooManyOpenFiles);
    std::string path = hostPath(name);
    Device device;
    if (deviceName(path, device)) {
        files[entry] = OpenFile{device, -1, 1};
        table[handle] = (uint8_t)entry;
        r.ax = handle;
        return succeed(r);
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(r, ErrAccessDenied);
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) return fail(r, ErrAccessDenied);
        size_t slash = path.rfind('/');
        std::string dir = slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
        bool dirMissing = !dir.empty() && ::stat(dir.c_str(), &st) != 0;
        return fail(r, dirMissing ? ErrPathNotFound : ErrFileNotFound);
    }
    files[entry] = OpenFile{Device::File, fd, 1};
    table[handle] = (uint8_t)entry;
    r.ax = handle;
    succeed(r);
}

void ModelDos::close(Regs& r) {
    if (!fileOf(r.bx)) return fail(r, ErrInvalidHandle);
    uint8_t* table = handleTable(m.currentPsp());
    dropEntry(table[r.bx]);
    table[r.bx] = NoEntry;
    succeed(r);
}

void ModelDos::read(Regs& r) {
    OpenFile* f = fileOf(r.bx);
    if (!f) return fail(r, ErrInvalidHandle);
    uint8_t* buf = static_cast<uint8_t*>(modelDataPointer(r.ds, r.dx, r.cx));
    if (!buf && r.cx) return fail(r, ErrAccessDenied);
    if (f->device == Device::Input) return readConsole(r, buf);
    if (f->device != Device::File) {  // the other devices give end of file
        r.ax = 0;
        return succeed(r);
    }
    ssize_t n = r.cx ? ::read(f->fd, buf, r.cx) : 0;
    if (n < 0) return fail(r, ErrAccessDenied);
    r.ax = (uint16_t)n;
    succeed(r);
}

void ModelDos::write(Regs& r) {
    OpenFile* f = fileOf(r.bx);
    if (!f) return fail(r, ErrInvalidHandle);
    if (f->device == Device::File) return fail(r, ErrAccessDenied);  // opened read-only
    const uint8_t* buf = static_cast<const uint8_t*>(modelDataPointer(r.ds, r.dx, r.cx));
    if (!buf && r.cx) return fail(r, ErrAccessDenied);
    output(f->device, buf, r.cx);
    r.ax = r.cx;
    succeed(r);
}

void ModelDos::ioctl(Regs& r) {
    if (r.al != 0x00) return fail(r, ErrInvalidFunction);
    OpenFile* f = fileOf(r.bx);
    if (!f) return fail(r, ErrInvalidHandle);
    switch (f->device) {
    case Device::Input:
    case Device::Output:
    case Device::Error: r.dx = 0x80D3; break;
    case Device::Null: r.dx = 0x8084; break;
    case Device::File: r.dx = 0x0002; break;
    }
    succeed(r);
}

void ModelDos::seek(Regs& r) {
    OpenFile* f = fileOf(r.bx);
    if (!f) return fail(r, ErrInvalidHandle);
    if (r.al > 2) return fail(r, ErrInvalidFunction);
    if (f->device != Device::File) {
        r.ax = r.dx = 0;
        return succeed(r);
    }
    int32_t offset = (int32_t)(((uint32_t)r.cx << 16) | r.dx);
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t at = ::lseek(f->fd, offset, whence[r.al]);
    if (at < 0) return fail(r, ErrSeek);  // a place before the start of the file
    r.ax = (uint16_t)at;
    r.dx = (uint16_t)((uint32_t)at >> 16);
    succeed(r);
}

}  // namespace modeldos
