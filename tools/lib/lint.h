// Help-file lint: what the pop-up would get wrong in a help file, found before it ships.
#pragma once
#include <string>
#include <vector>

enum class LintSeverity { Error, Warning, Note };

struct LintFinding {
    int line;  // 1-based line of the file
    LintSeverity severity;
    std::string message;
    int book = 0;  // the file it is in: 0 the one linted, else a book of its shelf
};

// A book of a shelf, as an INCLUDE line named it first: the book whose line that is, and the
// name as written there.
struct LintBook {
    int namedBy;
    std::string asNamed;
};

struct LintResult {
    bool opened = false;                // the file opens as the program opens it
    std::string refusal;                // when it does not: why
    std::vector<LintFinding> findings;  // in line order, the file linted first, then each book
    std::vector<LintBook> books;        // the shelf's books, from book 1 (books[0] stands for book 1)
    // Resident memory: what the file needs and what its MEMORY directive (or the default) keeps.
    unsigned long bytesNeeded = 0;
    unsigned long bytesKept = 0;
};

// Reads the file through the program's own file access and frame index, in a PC model.
LintResult lintHelpFile(const std::string& path);

// "error", "warning" or "note", as the findings' lines name them.
const char* severityName(LintSeverity severity);

// "FILE:LINE: error: message", one line each, as compilers write them. A finding in a book of
// a shelf names the book as its INCLUDE line does, from the folder of the file that names it.
std::string formatFindings(const std::string& fileName, const LintResult& result);
// The name a book of the shelf goes by in the findings: fileName for book 0.
std::string bookDisplayName(const std::string& fileName, const LintResult& result, int book);

// 1 when an error or a warning was found (or the file does not open), 0 otherwise: notes
// (frames no link reaches, the automatic links, the memory figures) leave a file clean.
int lintExitStatus(const LintResult& result);

// For each frame, the words of its name as a word under the cursor and the frame each opens
// when the pop-up comes up on it (the viewer's own choice), one line each:
// "FILE:LINE: frame 'NAME': 'WORD' opens it" or "... 'WORD' opens 'OTHER' (line N)".
// opened is false when the file does not load.
std::string frameWords(const std::string& path, const std::string& fileName, bool& opened);
