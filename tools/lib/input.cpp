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

// The most name may bring: a squeezed file less than a plain one, and a stream less than a file.
unsigned long long limitFor(bool squeezed, bool stream) {
    if (squeezed) return MaxSqueezedBytes;
    return stream ? MaxStreamBytes : MaxPlainBytes;
}

std::string tooMuch(const std::string& name, bool squeezed, bool stream) {
    if (stream && !squeezed)
        return "cannot read " + name +
               ": a pipe or standard input may bring at most 64 MiB (67108864 bytes): give a larger help file by its "
               "name";
    return tooLarge(name, squeezed);
}

// Reads fd a piece at a time, each piece handed to take, up to one byte past the limit, so that
// a stream without end stops there. False with the message in error.
template <class Take>
bool readPieces(const std::string& name, int fd, bool stream, std::string& error, Take take) {
    uint8_t chunk[65536];
    unsigned long long total = 0;
    bool squeezed = false;
    uint8_t first[2];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return error = readError(name, errno), false;
        }
        if (n == 0) return true;
        for (ssize_t k = 0; k < n && total + k < 2; ++k) first[total + k] = chunk[k];
        total += (unsigned long long)n;
        if (total >= 2) squeezed = isSqueezed(first, 2);
        if (total > limitFor(squeezed, stream)) return error = tooMuch(name, squeezed, stream), false;
        if (!take(chunk, (size_t)n)) return false;
    }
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
    ok = ok && readPieces(name, fd, !S_ISREG(st.st_mode), error, [&](const uint8_t* p, size_t n) {
             bytes.insert(bytes.end(), p, p + n);
             return true;
         });
    ::close(fd);
    if (!ok) bytes.clear();
    return ok;
}

ToolInput::~ToolInput() {
    if (!spool_.empty()) ::unlink(spool_.c_str());
}

// DOS takes a path of up to 127 characters and reads '\\' as the folder separator.
static bool dosCanName(const std::string& path) { return path.size() <= 127 && path.find('\\') == std::string::npos; }

// A temporary name in TMPDIR (or /tmp): mkstemp's file, open, its name in made.
static int temporaryFile(std::string& made) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavik-input-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd >= 0) made = buf.data();
    return fd;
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
    if (ok && (!S_ISREG(st.st_mode) || name == "-")) {
        // A pipe cannot be opened twice nor sought, and the file access does both: it is copied
        // once here into a regular file, which the program then opens by name like any other.
        ok = copyStream(name, fd, !S_ISREG(st.st_mode), error);
        ::close(fd);
        return ok;
    }
    ::close(fd);
    if (!ok) return false;
    if (dosCanName(name)) {
        path_ = name;
        return true;
    }
    // A name DOS cannot take: the program opens a short link to the file instead.
    std::string link;
    int made = temporaryFile(link);
    if (made < 0) return error = "cannot read " + name + ": no temporary name: " + strerror(errno), false;
    ::close(made);
    ::unlink(link.c_str());
    char* real = realpath(name.c_str(), nullptr);
    bool linked = real != nullptr && ::symlink(real, link.c_str()) == 0;
    int why = errno;
    free(real);
    if (!linked) return error = "cannot read " + name + ": no short link to it: " + strerror(why), false;
    spool_ = path_ = link;
    return true;
}

bool ToolInput::copyStream(const std::string& name, int fd, bool stream, std::string& error) {
    int out = temporaryFile(spool_);
    if (out < 0) return error = "cannot read " + name + ": no temporary file: " + strerror(errno), false;
    bool ok = readPieces(name, fd, stream, error, [&](const uint8_t* p, size_t n) {
        for (size_t done = 0; done < n;) {
            ssize_t w = ::write(out, p + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = "cannot read " + name + ": writing its temporary copy: " + strerror(w < 0 ? errno : ENOSPC);
                return false;
            }
            done += (size_t)w;
        }
        return true;
    });
    if (::close(out) != 0 && ok) ok = false, error = "cannot read " + name + ": " + strerror(errno);
    if (ok) path_ = spool_;
    return ok;
}

bool ToolInput::spool(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error) {
    int out = temporaryFile(spool_);
    if (out < 0) return error = "cannot read " + name + ": no temporary file: " + strerror(errno), false;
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

namespace {

// Writes all of bytes to fd; false with errno set (ENOSPC for a write of nothing).
bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

// A pipe or a character device takes the bytes as they come: nothing can be renamed over it.
bool writeThrough(const std::string& path, const std::string& target, const std::vector<uint8_t>& bytes,
                  std::string& error) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return error = "cannot write " + path + ": " + strerror(errno), false;
    bool ok = writeAll(fd, bytes);
    if (!ok) error = "cannot write " + path + ": " + strerror(errno);
    if (::close(fd) != 0 && ok) ok = false, error = "cannot write " + path + ": " + strerror(errno);
    return ok;
}

// The regular file path (or a new one) replaced by a complete copy, or left as it was.
bool replaceFile(const std::string& shown, const std::string& path, const std::vector<uint8_t>& bytes,
                 std::string& error) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string pattern = folder + "/.tavik-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) return error = "cannot write " + shown + ": " + strerror(errno), false;
    std::string temporary = buf.data();
    bool ok = writeAll(fd, bytes);
    if (!ok) error = "cannot write " + shown + ": " + strerror(errno);
    // The mode a new file gets from the umask; mkstemp made it 0600.
    mode_t mask = umask(0);
    umask(mask);
    if (ok && fchmod(fd, 0666 & ~mask) != 0) ok = false, error = "cannot write " + shown + ": " + strerror(errno);
    if (ok && fsync(fd) != 0) ok = false, error = "cannot write " + shown + ": " + strerror(errno);
    if (::close(fd) != 0 && ok) ok = false, error = "cannot write " + shown + ": " + strerror(errno);
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0)
        ok = false, error = "cannot write " + shown + ": " + strerror(errno);
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

bool writeFileSafely(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return error = "cannot write " + path + ": " + strerror(errno), false;
        return replaceFile(path, path, bytes, error);  // a new file
    }
    std::string target = path;
    if (S_ISLNK(st.st_mode)) {
        // Written through: what the link names takes the text, and the link stays a link.
        if (::stat(path.c_str(), &st) != 0)
            return error = "cannot write " + path + ": it is a symbolic link to nothing (" + strerror(errno) + ")",
                   false;
        char* real = S_ISREG(st.st_mode) ? realpath(path.c_str(), nullptr) : nullptr;
        if (S_ISREG(st.st_mode) && real == nullptr)
            return error = "cannot write " + path + ": " + strerror(errno), false;
        if (real != nullptr) target = real;
        free(real);
    }
    if (S_ISREG(st.st_mode)) return replaceFile(path, target, bytes, error);
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return writeThrough(path, target, bytes, error);
    return error = "cannot write " + path + ": " + kindOf(st.st_mode), false;
}

std::string dosDeviceName(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    base = base.substr(0, base.find('.'));
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    static const char* const Devices[] = {"NUL",  "CON",  "AUX",  "PRN",  "COM1", "COM2",
                                          "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
    for (const char* d : Devices)
        if (base == d) return base;
    return "";
}

std::string dosDeviceRefusal(const std::string& out) {
    std::string device = dosDeviceName(out);
    if (device.empty()) return "";
    return out + ": DOS takes the name " + device +
           ", under any extension, for a device, so TAVIK.COM could never open the file; give another name with -o";
}

std::string helpFileRefusal(const std::string& path) {
    std::string device = dosDeviceName(path);
    if (!device.empty())
        return "DOS takes the name " + device + ", under any extension and in any folder, for its device " + device +
               ", and TAVIK.COM reads no device: rename the file";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return strerror(errno);
    // The squeezed header as far as the decoding tree's size: magic, checksum, the stored name
    // and its NUL (as long as it may be: a squeezed file is less than 1 MiB), the count.
    std::vector<uint8_t> head(MaxSqueezedBytes + 1);
    ssize_t n = pread(fd, head.data(), head.size(), 0);
    ::close(fd);
    if (n >= 2 && head[0] == 0xAB && head[1] == 0xFF)
        return "its first two bytes, ABh FFh, mark a file that TAVIK.COM refuses to read";
    if (n < 2 || !isSqueezed(head.data(), 2)) return "";
    ssize_t at = 4;
    while (at < n && head[at] != 0) ++at;
    if (at + 2 >= n) return "its squeezed header is cut short or its stored name does not end";
    int count = (int16_t)(head[at + 1] | head[at + 2] << 8);
    if (count < 0 || count > 256)
        return "its squeezed header is damaged: it gives " + std::to_string(count) +
               " decoding nodes, and a squeezed file has 0 to 256";
    return "";
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
