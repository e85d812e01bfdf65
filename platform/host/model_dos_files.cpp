// The PC model's DOS, files: the system file table, job file tables, names and the handle calls.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include "platform/host/model_dos.h"

namespace modeldos {

uint8_t* ModelDos::handleTable(uint16_t psp, uint16_t& size) {
    size = m.word(farAt(psp, PspHandleCount));
    return &m.at(farAt(m.word(farAt(psp, PspHandlePointer + 2)), m.word(farAt(psp, PspHandlePointer))));
}

OpenFile* ModelDos::fileOf(uint16_t handle) {
    uint16_t size;
    uint8_t* table = handleTable(m.currentPsp(), size);
    if (handle >= size) return nullptr;
    uint8_t entry = table[handle];
    if (entry >= files.size() || files[entry].users == 0) return nullptr;
    return &files[entry];
}

int ModelDos::freeEntry() const {
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].users == 0) return (int)i;
    return -1;
}

void ModelDos::dropEntry(uint8_t entry) {
    if (entry >= files.size() || files[entry].users == 0) return;
    OpenFile& f = files[entry];
    if (--f.users != 0) return;
    if (f.fd >= 0) ::close(f.fd);
    if (f.writes) {
        int fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ssize_t n = ::write(fd, f.written.data(), f.written.size());
            (void)n;
            ::close(fd);
        }
    }
    f = OpenFile{};
}

void ModelDos::closeAll(uint16_t psp) {
    uint16_t size;
    uint8_t* table = handleTable(psp, size);
    for (uint16_t h = 0; h < size; ++h) {
        dropEntry(table[h]);
        table[h] = JobFileUnused;
    }
}

void ModelDos::setFiles(unsigned count) {
    if (count < 3 || count > 255) throw std::invalid_argument("PC model: FILES must be 3 to 255");
    for (size_t i = count; i < files.size(); ++i)
        if (files[i].users != 0) throw std::logic_error("PC model: FILES below an entry in use");
    files.resize(count);
}

int ModelDos::openEntry(const std::string& name, bool writes, uint16_t& error) {
    int entry = freeEntry();
    if (entry < 0) {
        error = ErrTooManyOpenFiles;
        return -1;
    }
    std::string path = hostPath(name);
    OpenFile f;
    f.name = name;
    f.users = 1;
    if (deviceName(path, f.device)) {
        files[entry] = f;
        return entry;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = ErrAccessDenied;
        return -1;
    }
    // A file created for writing is in the directory at once, with the size 0.
    int fd = writes ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            error = ErrAccessDenied;
            return -1;
        }
        size_t slash = path.rfind('/');
        std::string dir = slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
        bool dirMissing = !dir.empty() && ::stat(dir.c_str(), &st) != 0;
        error = dirMissing ? ErrPathNotFound : ErrFileNotFound;
        return -1;
    }
    f.device = Device::File;
    if (writes) {
        ::close(fd);
        f.writes = true;
        f.path = path;
    } else {
        f.fd = fd;
    }
    files[entry] = std::move(f);
    return entry;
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
        device = base == "CON" ? Device::Con : Device::Null;
        return true;
    }
    return false;
}

void ModelDos::open(Regs& r) {
    if ((r.al & 0x07) != 0) return fail(r, ErrInvalidAccess);  // only read access is modelled
    std::string name = text(r.ds, r.dx, '\0', 128);
    if (name.empty()) return fail(r, ErrFileNotFound);
    uint16_t size;
    uint8_t* table = handleTable(m.currentPsp(), size);
    uint16_t handle = 0;
    while (handle < size && table[handle] != JobFileUnused) ++handle;
    if (handle == size) return fail(r, ErrTooManyOpenFiles);
    uint16_t error = 0;
    int entry = openEntry(name, false, error);
    if (entry < 0) return fail(r, error);
    table[handle] = (uint8_t)entry;
    r.ax = handle;
    succeed(r);
}

void ModelDos::trueName(Regs& r) {
    std::string name = text(r.ds, r.si, '\0', 256);
    if (name.empty()) return fail(r, ErrPathNotFound);
    std::filesystem::path path = std::filesystem::absolute(hostPath(name)).lexically_normal();
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(path, error);
    std::string full = "C:" + (error ? path : real).string();
    for (char& c : full)
        if (c == '/') c = '\\';
    if (full.size() > 255) return fail(r, ErrPathNotFound);
    uint8_t* out = static_cast<uint8_t*>(modelDataPointer(r.es, r.di, (uint32_t)full.size() + 1));
    if (out == nullptr) return fail(r, ErrAccessDenied);
    memcpy(out, full.c_str(), full.size() + 1);
    succeed(r);
}

void ModelDos::close(Regs& r) {
    if (!fileOf(r.bx)) return fail(r, ErrInvalidHandle);
    uint16_t size;
    uint8_t* table = handleTable(m.currentPsp(), size);
    dropEntry(table[r.bx]);
    table[r.bx] = JobFileUnused;
    succeed(r);
}

void ModelDos::read(Regs& r) {
    OpenFile* f = fileOf(r.bx);
    if (!f) return fail(r, ErrInvalidHandle);
    uint8_t* buf = static_cast<uint8_t*>(modelDataPointer(r.ds, r.dx, r.cx));
    if (!buf && r.cx) return fail(r, ErrAccessDenied);
    if (f->device == Device::Con) return readConsole(r, buf);
    if (f->device == Device::Null) {  // the other devices give end of file
        r.ax = 0;
        return succeed(r);
    }
    if (f->writes) return fail(r, ErrAccessDenied);  // created for writing only
    ssize_t n = r.cx ? ::read(f->fd, buf, r.cx) : 0;
    if (n < 0) return fail(r, ErrAccessDenied);
    r.ax = (uint16_t)n;
    succeed(r);
}

void ModelDos::write(Regs& r) {
    OpenFile* f = fileOf(r.bx);
    if (!f) return fail(r, ErrInvalidHandle);
    if (f->device == Device::File && !f->writes) return fail(r, ErrAccessDenied);  // opened read-only
    const uint8_t* buf = static_cast<const uint8_t*>(modelDataPointer(r.ds, r.dx, r.cx));
    if (!buf && r.cx) return fail(r, ErrAccessDenied);
    if (f->device == Device::File)
        f->written.append(reinterpret_cast<const char*>(buf), r.cx);
    else if (f->device == Device::Con)
        output(buf, r.cx, r.bx == 2);
    r.ax = r.cx;
    succeed(r);
}

void ModelDos::ioctl(Regs& r) {
    if (r.al != 0x00) return fail(r, ErrInvalidFunction);
    OpenFile* f = fileOf(r.bx);
    if (!f) return fail(r, ErrInvalidHandle);
    switch (f->device) {
    case Device::Con: r.dx = 0x80D3; break;
    case Device::Null: r.dx = 0x8084; break;
    case Device::File: r.dx = 0x0002; break;
    }
    succeed(r);
}

void ModelDos::seek(Regs& r) {
    OpenFile* f = fileOf(r.bx);
    if (!f) return fail(r, ErrInvalidHandle);
    if (r.al > 2) return fail(r, ErrInvalidFunction);
    if (f->device != Device::File || f->writes) {  // a file being written stays at its end
        uint32_t at = f->writes ? (uint32_t)f->written.size() : 0;
        r.ax = (uint16_t)at;
        r.dx = (uint16_t)(at >> 16);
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

using namespace modeldos;

void PcModel::setDosFiles(unsigned count) { dosOf(*this).setFiles(count); }

std::vector<PcModel::DosFile> PcModel::dosFiles() {
    std::vector<DosFile> table;
    for (const OpenFile& f : dosOf(*this).files) table.push_back(DosFile{f.users ? f.name : "", f.users});
    return table;
}

std::vector<uint8_t> PcModel::jobFileTable(uint16_t psp) {
    uint16_t size;
    const uint8_t* handles = dosOf(*this).handleTable(psp, size);
    return std::vector<uint8_t>(handles, handles + size);
}
