// The tools' input and output files: what they refuse, the pipes they read once, safe writes.
#include "tools/lib/input.h"
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint8_t SqueezedMagic[2][2] = {{0x76, 0xFF}, {0x67, 0xFF}};

bool isSqueezed(const uint8_t* first, size_t n) {
    for (const auto& m : SqueezedMagic)
        if (n >= 2 && first[0] == m[0] && first[1] == m[1]) return true;
    return false;
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISCHR(mode)) return "it is a character device, not a regular file";
    if (S_ISBLK(mode)) return "it is a block device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

std::string tooLarge(const std::string& name, bool squeezed) {
    return "cannot read " + name + ": " +
           (squeezed ? "a squeezed file must be smaller than 1 MiB (1048576 bytes) for Tavik to index it"
                     : "a help file must be smaller than 2 GiB (2147483648 bytes) for Tavik to index it");
}

std::string readError(const std::string& name, int err) { return "cannot read " + name + ": " + strerror(err); }

// Checks what name is before anything is read from it. Regular files and pipes pass.
bool checkKind(const std::string& name, int fd, struct stat& st, std::string& error) {
    if (fstat(fd, &st) != 0) return error = readError(name, errno), false;
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        return error = "cannot read " + name + ": " + kindOf(st.st_mode), false;
    return true;
}

int openForReading(const std::string& name, std::string& error) {
    if (name == "-") return dup(STDIN_FILENO);
    // What the name is, before opening it: a device such as /dev/zero is never opened.
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
        error = readError(name, errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        error = "cannot read " + name + ": " + kindOf(st.st_mode);
        return -1;
    }
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) error = readError(name, errno);
    return fd;
}

}  // namespace

bool readInputBytes(const std::string& name, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    int fd = openForReading(name, error);
    if (fd < 0) return false;
    struct stat st;
    bool ok = checkKind(name, fd, st, error);
    if (ok && S_ISREG(st.st_mode) && (unsigned long long)st.st_size > MaxPlainBytes) {
        error = tooLarge(name, false);
        ok = false;
    }
    // Read in pieces up to one byte past the limit, so that a stream without end stops there.
    unsigned long long limit = MaxPlainBytes;
    uint8_t chunk[65536];
    while (ok) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = readError(name, errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() >= 2 && isSqueezed(bytes.data(), bytes.size())) limit = MaxSqueezedBytes;
        if (bytes.size() > limit) {
            error = tooLarge(name, limit == MaxSqueezedBytes);
            ok = false;
        }
    }
    ::close(fd);
    if (!ok) bytes.clear();
    return ok;
}

ToolInput::~ToolInput() {
    if (!spool_.empty()) ::unlink(spool_.c_str());
}

bool ToolInput::open(const std::string& name, std::string& error) {
    int fd = openForReading(name, error);
    if (fd < 0) return false;
    struct stat st;
    bool ok = checkKind(name, fd, st, error);
    if (ok && S_ISREG(st.st_mode)) {
        uint8_t first[2] = {0, 0};
        ssize_t n = pread(fd, first, 2, 0);
        if (n < 0) {
            error = readError(name, errno);
            ok = false;
        } else {
            bool squeezed = isSqueezed(first, (size_t)n);
            if ((unsigned long long)st.st_size > (squeezed ? MaxSqueezedBytes : MaxPlainBytes)) {
                error = tooLarge(name, squeezed);
                ok = false;
            }
        }
    }
    ::close(fd);
    if (!ok) return false;
    if (S_ISREG(st.st_mode) && name != "-") {
        path_ = name;
        return true;
    }
    // A pipe cannot be opened twice nor sought, and the file access does both: it is read once
    // here into a regular file, which the program then opens by name like any other.
    std::vector<uint8_t> bytes;
    return readInputBytes(name, bytes, error) && spool(name, bytes, error);
}

bool ToolInput::spool(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavik-input-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int out = mkstemp(buf.data());
    if (out < 0) return error = "cannot read " + name + ": no temporary file: " + strerror(errno), false;
    spool_ = buf.data();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot read " + name + ": writing its temporary copy: " + strerror(n < 0 ? errno : ENOSPC);
            ::close(out);
            return false;
        }
        done += (size_t)n;
    }
    if (::close(out) != 0) return error = "cannot read " + name + ": " + strerror(errno), false;
    path_ = spool_;
    return true;
}

bool writeFileSafely(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string pattern = folder + "/.tavik-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) return error = "cannot write " + path + ": " + strerror(errno), false;
    std::string temporary = buf.data();
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write " + path + ": " + strerror(n < 0 ? errno : ENOSPC);
            ok = false;
        } else {
            done += (size_t)n;
        }
    }
    // The mode a new file gets from the umask; mkstemp made it 0600.
    mode_t mask = umask(0);
    umask(mask);
    if (ok && fchmod(fd, 0666 & ~mask) != 0) ok = false, error = "cannot write " + path + ": " + strerror(errno);
    if (ok && fsync(fd) != 0) ok = false, error = "cannot write " + path + ": " + strerror(errno);
    if (::close(fd) != 0 && ok) ok = false, error = "cannot write " + path + ": " + strerror(errno);
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0)
        ok = false, error = "cannot write " + path + ": " + strerror(errno);
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
