// The help file a tool was given: checked, read once, and handed to the program's file access.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

// The largest files TAVIK.COM can index. A plain file's positions are byte offsets in a
// signed 32-bit FramePos; a squeezed file's positions keep the offset in 20 bits.
constexpr unsigned long long MaxPlainBytes = 0x7FFFFFFFull;
constexpr unsigned long long MaxSqueezedBytes = 0xFFFFFull;
// The most a pipe or standard input may bring (64 MiB): a stream has no size to check before
// it is read, and one that never ends must be stopped long before the 2 GiB a file may have.
constexpr unsigned long long MaxStreamBytes = 64ull << 20;

// Reads all of name (a regular file, a pipe, or "-" for standard input) into bytes, never more
// than TAVIK.COM could index nor, from a stream, more than MaxStreamBytes. False with a message
// such as "cannot read NAME: ..." in error: a directory, a device (/dev/zero is never read), a
// read error, a file too large.
bool readInputBytes(const std::string& name, std::vector<uint8_t>& bytes, std::string& error);

// A help file to open by name, as the program's file access opens it (INT 21h AH=3Dh in the
// PC model, which reopens and seeks it). A regular file is used where it lies, unread (through
// a short link when its path is longer than DOS takes); a pipe or standard input is copied
// once, a piece at a time, into a temporary regular file. Link and copy live as long as this.
class ToolInput {
public:
    ToolInput() = default;
    ~ToolInput();
    ToolInput(const ToolInput&) = delete;
    ToolInput& operator=(const ToolInput&) = delete;

    // False with a message in error when the file is refused (see readInputBytes).
    bool open(const std::string& name, std::string& error);
    // The same for bytes already read (name is for the messages).
    bool spool(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error);
    const std::string& path() const { return path_; }  // the file for hyperOpen

private:
    std::string path_;
    std::string spool_;  // the temporary copy or link, removed at the end
    bool copyStream(const std::string& name, int fd, bool stream, std::string& error);
};

// The DOS device a file name stands for (NUL, CON, AUX, PRN, COM1 to COM4, LPT1 to LPT3, in
// any letter case and under any extension, as DOS takes them), or "" for a file name.
std::string dosDeviceName(const std::string& path);
// For an output named like a DOS device, which TAVIK.COM could never open: the message that
// refuses it ("OUT: DOS takes the name NUL ..."); "" for any other name.
std::string dosDeviceRefusal(const std::string& out);

// Why TAVIK.COM's file access refuses a file (a DOS device name, a file the host cannot open,
// the first word ABh FFh, a squeezed file whose header is cut short or damaged): "" when none
// of these is the cause.
std::string helpFileRefusal(const std::string& path);

// Writes bytes to path under a temporary name in the same folder and renames it over path
// only when all of it is written: a full disk or a failed write leaves path as it was. A
// symbolic link is written through (the file it names is replaced, the link stays); a pipe or
// a character device (/dev/stdout) is written to as it is. A directory, a block device, a
// socket and a link to nothing are refused.
bool writeFileSafely(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// True when a and b name the same existing file (the same inode), or the same path.
bool sameFile(const std::string& a, const std::string& b);
