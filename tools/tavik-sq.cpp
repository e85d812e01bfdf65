// tavik-sq: squeezes a help file for Tavik, or unsqueezes one back (author tool, host only).
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <string>
#include <vector>
#include "tools/lib/cli.h"
#include "tools/lib/input.h"
#include "tools/lib/lint.h"
#include "tools/squeezer.h"

static const char Usage[] =
    "usage: tavik-sq [-p] [-o OUT] FILE      squeeze FILE\n"
    "       tavik-sq -u [-f] [-o OUT] FILE   unsqueeze FILE\n"
    "  -o OUT  output file. Squeezing: by default FILE with Q as the middle letter of\n"
    "          its extension (TAVIK.HLP gives TAVIK.HQP). Unsqueezing: by default the\n"
    "          name stored in the file, in FILE's folder, which must not exist yet\n"
    "  -f      unsqueezing without -o: write over a file of the stored name\n"
    "  -p      pad the squeezed file with 1Ah up to a multiple of 128 bytes, as the\n"
    "          tools of 128-byte-record systems did (some unsqueezers want it)\n"
    "Exit status 1 when FILE cannot be read or unsqueezed or OUT cannot be written\n"
    "(OUT is never FILE itself), 2 for a wrong command line.\n"
    "  --help     show this text\n"
    "  --version  show the version and the licence\n";

static void usage() { fputs(Usage, stderr); }

static std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// NAME.EXT gives NAME.EQT; NAME.E gives NAME.EQ; NAME gives NAME.QQQ.
static std::string squeezedName(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".QQQ";
    std::string ext = path.substr(dot + 1);
    if (ext.empty()) return path + "QQQ";
    if (ext.size() == 1)
        ext += 'Q';
    else
        ext[1] = 'Q';
    return path.substr(0, dot + 1) + ext;
}

// The squeezed file's decoder state takes resident memory that the plain file did not need:
// a file that just fitted may no longer fit. The figures are lint's, that is TAVIK.COM's.
static void warnOfMemory(const std::string& in, const std::vector<uint8_t>& plainBytes, const std::string& out,
                         const std::vector<uint8_t>& outBytes) {
    ToolInput plain, squeezed;
    std::string error;
    if (!plain.spool(in, plainBytes, error)) return;
    // A pipe or a device written to cannot be read back: the bytes written are checked instead.
    struct stat st;
    bool regular = stat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!(regular ? squeezed.open(out, error) : squeezed.spool(out, outBytes, error))) return;
    LintResult before = lintHelpFile(plain.path());
    LintResult after = lintHelpFile(squeezed.path());
    if (!before.opened || !after.opened || before.bytesNeeded > before.bytesKept ||
        after.bytesNeeded <= after.bytesKept)
        return;
    unsigned long size = (after.bytesNeeded + 15) / 16 * 16;
    fprintf(stderr,
            "tavik-sq: warning: %s needs %lu bytes of resident memory, more than the %lu it keeps"
            " (%s fitted, needing %lu)%s",
            out.c_str(), after.bytesNeeded, after.bytesKept, in.c_str(), before.bytesNeeded, size <= 65520 ? "" : "\n");
    if (size <= 65520) fprintf(stderr, ": put '.REMARK MEMORY %lu' into %s\n", size, in.c_str());
}

int main(int argc, char** argv) {
    if (answerStandardOption(argc, argv, "tavik-sq", Usage)) return 0;
    bool unsqueezing = false, pad = false, force = false;
    std::string out, in;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-u") == 0)
            unsqueezing = true;
        else if (strcmp(argv[i], "-p") == 0)
            pad = true;
        else if (strcmp(argv[i], "-f") == 0)
            force = true;
        else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            out = argv[++i];
        else if (argv[i][0] == '-' || !in.empty())
            return usage(), 2;
        else
            in = argv[i];
    }
    if (in.empty()) return usage(), 2;
    if (in == "-" && out.empty()) {
        fputs("tavik-sq: reading standard input, the output needs a name: give -o\n", stderr);
        return 2;
    }

    std::vector<uint8_t> bytes;
    std::string error;
    if (!readInputBytes(in, bytes, error)) {
        fprintf(stderr, "tavik-sq: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> result;
    if (unsqueezing) {
        std::string name, why;
        if (!squeezer::unsqueeze(bytes, result, name, why)) {
            fprintf(stderr, "tavik-sq: %s: %s\n", in.c_str(), why.c_str());
            return 1;
        }
        if (out.empty()) {
            name = baseName(name);  // never write outside the folder
            if (name.empty() || name == "." || name == "..") {
                fprintf(stderr, "tavik-sq: %s stores no usable name; give -o\n", in.c_str());
                return 1;
            }
            out = folderOf(in) + name;
            // The name comes from the file, not from the user: what it names is kept unless -f.
            struct stat st;
            if (!force && lstat(out.c_str(), &st) == 0) {
                fprintf(stderr, "tavik-sq: %s stores the name %s, which exists: give -f to write over it, or -o\n",
                        in.c_str(), out.c_str());
                return 1;
            }
        }
    } else {
        result = squeezer::squeeze(bytes, baseName(in));
        if (pad)
            while (result.size() % 128 != 0) result.push_back(0x1A);
        if (out.empty()) out = squeezedName(in);
        if (result.size() >= 0x100000)
            fprintf(stderr, "tavik-sq: warning: %s is 1 MiB or more; Tavik cannot open it\n", out.c_str());
    }
    std::string refused = dosDeviceRefusal(out);
    if (!refused.empty()) {
        fprintf(stderr, "tavik-sq: %s\n", refused.c_str());
        return 1;
    }
    if (sameFile(in, out)) {
        fprintf(stderr, "tavik-sq: %s would be written over its own input; give another name with -o\n", out.c_str());
        return 1;
    }
    if (!writeFileSafely(out, result, error)) {
        fprintf(stderr, "tavik-sq: %s\n", error.c_str());
        return 1;
    }
    if (!unsqueezing) warnOfMemory(in, bytes, out, result);
    printf("%s: %zu bytes -> %s: %zu bytes\n", in.c_str(), bytes.size(), out.c_str(), result.size());
    return 0;
}
