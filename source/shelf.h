// The shelf: the help files (books) a help file includes, indexed into its one frame table.
#pragma once
#include <stdint.h>
#include "platform/near.h"
#include "source/hyperfile.h"

struct RawFile;

// The files one frame table holds at most: the file started and the books it names.
constexpr int16_t MaxBooks = 16;
// Room for a full file name: DOS gives at most 128 bytes for INT 21h AH=60h; the PC model,
// whose names are the host's paths, up to 256.
constexpr uint16_t PathRoom = 256;
// The line ".REMARK INCLUDE NAME [BOOK]": the file's name from this column on (white space
// skipped before it) up to the next white space, then the book's name, the rest of the line.
// A link that names the book (and no frame) opens its first frame: the book's name is a row of
// the frame table behind the frames (not counted in frameCount), its position the frame.
constexpr uint16_t IncludeNameColumn = 15;

struct Book {
    Near<HyperFile> file;  // indexed at start-up; its DOS handle open only while it is read
    Near<RawFile> raw;     // the file's byte stream: its handle and its place in the buffer
    Near<char> path;       // the full name it opens by (INT 21h AH=60h), on the heap
    Near<char> name;       // the book's name its INCLUDE line gave, or nullptr
};

// Built only for a file that includes others; a file alone has none. Book 0 is the file
// started: its handle stays open as the source file. The books share its read buffer, so one
// of them at a time is open, and only while a pop-up (or the start-up) reads it.
struct Shelf {
    int16_t count;  // books in use
    // The book whose bytes the shared buffer holds, -1 none; a book other than 0 has its
    // handle open while it is the active one.
    int16_t active;
    int16_t first[MaxBooks + 1];  // each book's first frame; first[count] is frameCount
    Book books[MaxBooks];
};

// The book a frame belongs to. A shelf's code (platform/startup_only.h): called only once
// SourceState::shelf is set.
int16_t bookOf(int16_t frame);
// The file a frame is read from: the source file, or the book's, opened (as the current
// process) when it is not the one open, the other book closed first; nullptr when it cannot be
// opened. Every read after it begins with a seek: the shared buffer holds nothing of it.
// SourceState.reading is the file it gave.
HyperFile* frameFile(int16_t frame);
// Closes the book that is open, if any: the end of every pop-up, and of each book's index.
void closeBook();

// The start-up's part: a shelf's start-up code, called only once the shelf's code is loaded
// (SourceState::shelfLoaded), but for the tools' includedBook and bookFile.
// Records the file an INCLUDE line names, relative to the folder of the book whose line it is
// (a name with a drive or from the root stands as it is): a new book at the end, unless the
// shelf holds that file already. startName is the name the file started was opened by; room
// is 2 * PathRoom bytes of scratch. Loaded, TooManyBooks, or OutOfMemory (the heap has no room
// for the shelf or the name).
enum class LoadResult : uint8_t;
LoadResult addInclude(const char* startName, int16_t book, const char* name, uint16_t nameLength, const char* bookName,
                      uint16_t bookNameLength, char* room);
// The book whose file an INCLUDE line of book names (as addInclude resolves it), -1 none;
// room as for addInclude. For the tools.
int16_t includedBook(int16_t book, const char* name, uint16_t nameLength, char* room);
// The books' names as rows behind the frames, once every book is indexed: Loaded, or
// TooManyFrames when the 1024 rows cannot hold them too.
LoadResult addBookNames();
// The file of a book (as frameFile opens it), for the tools: they read every line of it.
HyperFile* bookFile(int16_t book);
// The first frame named name, letters folded, in book first, else on the whole shelf; -1 none
// (an alias's frame, the book being the one whose ALIAS line names it).
int16_t findInBookFirst(const char* name, int16_t book);
// Opens book k for its index, on the shared buffer: its file, or nullptr.
HyperFile* openBook(int16_t k);
// After the books' index, loaded up to book last: the books not reached given no frames.
void endBooks(int16_t last);
