// The shelf: books named by INCLUDE lines, their frames in one table, one book's file open at a time.
#include "source/shelf.h"
#include <string.h>
#include "platform/dosapi.h"
#include "platform/heap.h"
#include "platform/startup_only.h"
#include "program.h"
#include "source/frameindex.h"
#include "source/hyperfile_impl.h"

ShelfStartupOnly static char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

ShelfOnly int16_t bookOf(int16_t frame) {
    Shelf* shelf = program().source.shelf;
    int16_t book = 0;
    if (shelf != nullptr)
        for (book = (int16_t)(shelf->count - 1); book > 0 && shelf->first[book] > frame;) --book;
    return book;
}

// Makes book the one whose bytes the shared buffer holds: the book open before closed, book
// opened when it is not the file started (none for -1). Its file, as frameFile gives it.
ShelfOnly static HyperFile* useBook(SourceState& s, int16_t book) {
    Shelf* shelf = s.shelf;
    if (shelf->active != book) {
        if (shelf->active > 0) (void)dosClose(shelf->books[shelf->active].raw->handle);
        shelf->active = -1;
        if (book < 0) return nullptr;
        RawFile* raw = shelf->books[book].raw;
        // Opened as the copy's own process: the pop-up runs as it, and the start-up is it.
        if (book != 0 && (raw->handle = dosOpenBook(shelf->books[book].path)) == NoHandle) return nullptr;
        // The shared buffer holds another file's bytes: none of them may be taken for this
        // one's, so the next seek reads from DOS (no offset lies in an empty buffer at -1).
        raw->fill = 0;
        raw->bufferStart = -1;
        shelf->active = book;
    }
    return s.reading = shelf->books[book].file;
}

// A file alone reaches no shelf's code (platform/startup_only.h): the resident copy has it only
// for a shelf.
HyperFile* frameFile(int16_t frame) {
    SourceState& s = program().source;
    return s.shelf == nullptr ? s.sourceFile : useBook(s, bookOf(frame));
}

void closeBook() {
    SourceState& s = program().source;
    if (s.shelf != nullptr) (void)useBook(s, -1);
}

HyperFile* bookFile(int16_t book) {
    SourceState& s = program().source;
    return s.shelf == nullptr ? s.sourceFile : useBook(s, book);
}

// The start-up.

// True when a and b are the same text, letters folded (a to z as A to Z, nothing else).
ShelfStartupOnly static bool sameFolded(const char* a, const char* b) {
    while (*a != '\0' && upper(*a) == upper(*b)) ++a, ++b;
    return *a == *b;
}

ShelfStartupOnly static RawFile& rawOf(HyperFile* f) { return f->kind == HyperSqueezed ? f->squeeze->file : f->plain; }

// n bytes of the heap for good, at an address of the given alignment.
ShelfStartupOnly static void* keepAligned(uint16_t n, uint16_t align) {
    uint8_t* raw = (uint8_t*)heapAllocForever((uint16_t)(n + align - 1));
    if (raw == nullptr) return nullptr;
    return (void*)(((uintptr_t)raw + align - 1) & ~(uintptr_t)(align - 1));
}

// A copy of n characters of text, and a NUL, on the heap for good; nullptr when none is left.
ShelfStartupOnly static char* keepText(const char* text, uint16_t n) {
    char* copy = (char*)heapAllocForever((uint16_t)(n + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

// The full name of a file (INT 21h AH=60h: drive, folders from the root, in DOS's spelling)
// into full; a DOS that cannot give it leaves the name as it is.
[[gnu::always_inline]] static inline void fullName(const char* name, char* full) {
    if (!dosTrueName(name, full)) strcpy(full, name);
}

// Where the last part of a full name begins: behind its last '\', '/' or ':'.
ShelfStartupOnly static uint16_t folderLength(const char* path) {
    uint16_t n = 0;
    for (uint16_t i = 0; path[i] != '\0'; ++i)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') n = (uint16_t)(i + 1);
    return n;
}

// A name with a drive, or from the root, is no name in a folder.
ShelfStartupOnly static bool standsAlone(const char* name, uint16_t n) {
    return (n >= 2 && name[1] == ':') || name[0] == '\\' || name[0] == '/';
}

// The full name of the file an INCLUDE line of book names into room + PathRoom (room holds the
// name composed: the book's folder and the name, or the name alone with a drive or from the root).
// Inlined: only the shelf's start-up code calls it, and the start-up's deepest path runs through it.
[[gnu::always_inline]] static inline char* composeFullName(const Shelf* shelf, int16_t book, const char* name,
                                                           uint16_t nameLength, char* room) {
    const char* folder = shelf->books[book].path;
    uint16_t prefix = standsAlone(name, nameLength) ? 0 : folderLength(folder);
    // No DOS name is that long: it stands as named, cut, and will not open.
    if (prefix + nameLength >= PathRoom) prefix = 0;
    if (nameLength >= PathRoom) nameLength = PathRoom - 1;
    memcpy(room, folder, prefix);
    memcpy(room + prefix, name, nameLength);
    room[prefix + nameLength] = '\0';
    fullName(room, room + PathRoom);
    return room + PathRoom;
}

ShelfStartupOnly static int16_t bookNamed(const Shelf* shelf, const char* full) {
    for (int16_t k = 0; k < shelf->count; ++k)
        if (sameFolded(shelf->books[k].path, full)) return k;
    return -1;
}

ShelfStartupOnly LoadResult addInclude(const char* startName, int16_t book, const char* name, uint16_t nameLength,
                                       const char* bookName, uint16_t bookNameLength, char* room) {
    SourceState& s = program().source;
    if (nameLength == 0) return LoadResult::Loaded;  // nothing named
    if (s.shelf == nullptr) {
        Shelf* shelf = (Shelf*)keepAligned(sizeof(Shelf), alignof(Shelf));
        if (shelf == nullptr) return LoadResult::OutOfMemory;
        memset((void*)shelf, 0, sizeof(Shelf));  // every count 0, every pointer null
        fullName(startName, room);
        if ((shelf->books[0].path = keepText(room, (uint16_t)strlen(room))) == nullptr) return LoadResult::OutOfMemory;
        shelf->books[0].file = s.sourceFile;
        shelf->books[0].raw = &rawOf(s.sourceFile);
        shelf->count = 1;
        s.shelf = shelf;
    }
    Shelf* shelf = s.shelf;
    const char* full = composeFullName(shelf, book, name, nameLength, room);
    if (bookNamed(shelf, full) >= 0) return LoadResult::Loaded;  // each file once
    if (shelf->count >= MaxBooks) return LoadResult::TooManyBooks;
    Book& added = shelf->books[shelf->count];
    if ((added.path = keepText(full, (uint16_t)strlen(full))) == nullptr) return LoadResult::OutOfMemory;
    if (bookNameLength != 0 && (added.name = keepText(bookName, bookNameLength)) == nullptr)
        return LoadResult::OutOfMemory;
    ++shelf->count;
    return LoadResult::Loaded;
}

int16_t includedBook(int16_t book, const char* name, uint16_t nameLength, char* room) {
    const Shelf* shelf = program().source.shelf;
    if (shelf == nullptr || nameLength == 0) return -1;
    return bookNamed(shelf, composeFullName(shelf, book, name, nameLength, room));
}

ShelfStartupOnly int16_t findInBookFirst(const char* name, int16_t book) {
    SourceState& s = program().source;
    int16_t first = s.shelf == nullptr ? 0 : s.shelf->first[book];
    int16_t end = s.shelf == nullptr ? s.frameCount : s.shelf->first[book + 1];
    for (int16_t pass = 0; pass < 2; ++pass, first = 0, end = s.frameCount)
        for (int16_t i = first; i < end; ++i)
            if (sameFolded(s.frames[i].name, name)) return i;
    return -1;
}

ShelfStartupOnly LoadResult addBookNames() {
    SourceState& s = program().source;
    Shelf* shelf = s.shelf;
    int16_t row = s.frameCount;
    for (int16_t k = 0; shelf != nullptr && k < shelf->count; ++k) {
        if (shelf->books[k].name == nullptr) continue;
        if (row >= MaxFrames) return LoadResult::TooManyFrames;
        FrameEntry& entry = s.frames[row++];
        entry.name = shelf->books[k].name;
        memcpy(entry.place, &shelf->first[k], 2);  // the frame it opens (linkedFrame)
    }
    return LoadResult::Loaded;
}

ShelfStartupOnly HyperFile* openBook(int16_t k) {
    SourceState& s = program().source;
    Shelf* shelf = s.shelf;
    shelf->first[k] = s.frameCount;
    Book& b = shelf->books[k];
    b.file = hyperOpenShared(b.path, rawOf(s.sourceFile).buffer);
    if (b.file == nullptr) return nullptr;
    b.raw = &rawOf(b.file);
    shelf->active = k;
    return b.file;
}

ShelfStartupOnly void endBooks(int16_t last) {
    SourceState& s = program().source;
    Shelf* shelf = s.shelf;
    if (shelf == nullptr) return;
    for (int16_t k = (int16_t)(last + 1); k <= shelf->count; ++k) shelf->first[k] = s.frameCount;
    // The file started stands at its first line; the shared buffer is read again for it.
    (void)useBook(s, 0);
}
