// tavik-view: the pop-up itself in a Linux terminal, on the PC model, drawn through ncurses.
#include <curses.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>
#include <string>
#include <vector>
#include "tools/lib/cli.h"
#include "tools/lib/input.h"
#include "tools/lib/picture.h"
#include "tools/lib/popuprun.h"

namespace {

// Keys the pop-up knows, as the BIOS buffer holds them: ASCII code and scan code; an
// extended key has ASCII 0 and readKey turns its scan code into a KeyCode with bit 7 set.
struct NamedKey {
    const char* name;
    BiosKey key;
};
const NamedKey NamedKeys[] = {
    {"tab", {0x09, 0x0F}},       {"btab", {0x00, 0x0F}},      {"enter", {0x0D, 0x1C}}, {"ctrl-enter", {0x0A, 0x1C}},
    {"esc", {0x1B, 0x01}},       {"f3", {0x00, 0x3D}},        {"f10", {0x00, 0x44}},   {"home", {0x00, 0x47}},
    {"up", {0x00, 0x48}},        {"pgup", {0x00, 0x49}},      {"left", {0x00, 0x4B}},  {"right", {0x00, 0x4D}},
    {"down", {0x00, 0x50}},      {"pgdn", {0x00, 0x51}},      {"end", {0x00, 0x4F}},   {"f2", {0x00, 0x3C}},
    {"f4", {0x00, 0x3E}},        {"space", {0x20, 0x39}},     {"bksp", {0x08, 0x0E}},  {"slash", {0x2F, 0x35}},
    {"ctrl-pgup", {0x00, 0x84}}, {"ctrl-pgdn", {0x00, 0x76}}, {"f1", {0x00, 0x3B}},    {"f5", {0x00, 0x3F}},
};

// Scan codes of the letter keys on the US layout, a to z.
const uint8_t LetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

bool keyByName(const std::string& name, BiosKey& key) {
    for (const NamedKey& k : NamedKeys)
        if (name == k.name) {
            key = k.key;
            return true;
        }
    if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) {
        char c = name[0];
        key = BiosKey{(uint8_t)c, LetterScans[(c | 0x20) - 'a']};
        return true;
    }
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {  // the index's type-ahead
        key = BiosKey{(uint8_t)name[0], (uint8_t)(name[0] == '0' ? 0x0B : 0x02 + name[0] - '1')};
        return true;
    }
    return false;
}

// --- The terminal ---------------------------------------------------------------------

volatile sig_atomic_t gHangup = 0;  // the signal that ended the viewer: a hang-up, kill, ...
bool gInterrupted = false;          // Ctrl-C
bool gCursesOn = false;

void restoreTerminal() {
    if (gCursesOn) {
        gCursesOn = false;
        endwin();
    }
}

void onHangup(int signal) { gHangup = signal; }

// Terminal colour of each of the eight VGA colours (the bright bit becomes A_BOLD).
const short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void startTerminal() {
    setlocale(LC_ALL, "");
    initscr();
    gCursesOn = true;
    atexit(restoreTerminal);
    raw();  // Ctrl-C arrives as a key and leaves the viewer through the normal way out
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    curs_set(0);
    timeout(100);  // wakes up to notice a hang-up
    if (has_colors()) {
        start_color();
        for (short bg = 0; bg < 8; ++bg)
            for (short fg = 0; fg < 8; ++fg) init_pair((short)(1 + bg * 8 + fg), CursesColour[fg], CursesColour[bg]);
    }
    struct sigaction sa = {};
    sa.sa_handler = onHangup;
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
}

// The terminal's rendition of a text attribute: bright foreground as bold, background from
// bits 4 to 6 (bit 7 blinks on the VGA and is left out); reverse video without colours.
void cursesAttribute(uint8_t a, attr_t& attrs, short& pair) {
    uint8_t fg = a & 0x07, bg = (a >> 4) & 0x07;
    attrs = (a & 0x08) ? A_BOLD : A_NORMAL;
    pair = 0;
    if (has_colors())
        pair = (short)(1 + bg * 8 + fg);
    else if (bg != 0)
        attrs |= A_REVERSE;
}

// The DOS screen is 80 by 25: a smaller terminal would cut it off.
bool terminalTooSmall() { return COLS < 80 || LINES < 25; }

void drawScreen(const ScreenCellsCopy& screen) {
    if (terminalTooSmall()) {
        erase();
        char text[160];
        snprintf(text, sizeof text,
                 "tavik-view needs a terminal of 80x25, and this one is %dx%d: make it larger (Esc leaves)", COLS,
                 LINES);
        mvaddstr(0, 0, text);
        refresh();
        return;
    }
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            wchar_t text[2] = {(wchar_t)Cp437Unicode[screen.character(column, row)], 0};
            if (text[0] == 0) text[0] = L' ';
            cchar_t cell;
            attr_t attrs;
            short pair;
            cursesAttribute(screen.attribute(column, row), attrs, pair);
            setcchar(&cell, text, attrs, pair, nullptr);
            mvadd_wch(row - 1, column - 1, &cell);
        }
    refresh();
}

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// The next key from the terminal as the BIOS would give it; false to leave (Ctrl-C, a
// hang-up, a terminal that has gone away).
bool terminalKey(const ScreenCellsCopy& screen, BiosKey& key) {
    drawScreen(screen);
    int quickErrors = 0;
    for (;;) {
        if (gHangup) return false;
        double asked = now();
        int c = getch();
        if (c == ERR) {
            // A read that fails at once, again and again, is a terminal that has gone away.
            quickErrors = now() - asked < 0.05 ? quickErrors + 1 : 0;
            if (quickErrors > 20) return false;
            continue;
        }
        quickErrors = 0;
        if (c == KEY_RESIZE) {  // drawn again at its new size, or the message while too small
            drawScreen(screen);
            continue;
        }
        // While the screen does not show, only the keys that leave act.
        if (terminalTooSmall() && c != 3 && c != 27 && c != KEY_F(10)) continue;
        std::string name;
        switch (c) {
        case 3: gInterrupted = true; return false;  // Ctrl-C
        case '\t': name = "tab"; break;
        case KEY_BTAB: name = "btab"; break;
        case '\r':
        case KEY_ENTER: name = "enter"; break;
        case '\n': name = "ctrl-enter"; break;
        case 27: name = "esc"; break;
        case KEY_F(3): name = "f3"; break;
        case KEY_F(10): name = "f10"; break;
        case KEY_HOME: name = "home"; break;
        case KEY_UP: name = "up"; break;
        case KEY_DOWN: name = "down"; break;
        case KEY_LEFT: name = "left"; break;
        case KEY_RIGHT: name = "right"; break;
        case KEY_PPAGE: name = "pgup"; break;
        case KEY_NPAGE: name = "pgdn"; break;
        case KEY_END: name = "end"; break;
        case KEY_F(1): name = "f1"; break;
        case KEY_F(2): name = "f2"; break;
        case KEY_F(4): name = "f4"; break;
        case KEY_F(5): name = "f5"; break;
        case ' ': name = "space"; break;
        case '/': name = "slash"; break;
        case KEY_BACKSPACE:
        case 127:
        case 8: name = "bksp"; break;
        default:
            if (c > 0 && c < 128) {
                name = std::string(1, (char)c);
            } else if (const char* k = keyname(c)) {
                // Ctrl-PgUp and Ctrl-PgDn, as terminfo's extended keys name them.
                if (strcmp(k, "kPRV5") == 0) name = "ctrl-pgup";
                if (strcmp(k, "kNXT5") == 0) name = "ctrl-pgdn";
            }
        }
        if (!name.empty() && keyByName(name, key)) return true;
        if (c >= 0x20 && c < 0x7F) {  // another character key: the pop-up ignores it, as in DOS
            key = BiosKey{(uint8_t)c, 0};
            return true;
        }
    }
}

// --- Scripted runs without a terminal -----------------------------------------------------

void printScreen(const ScreenCellsCopy& screen) {
    for (int row = 1; row <= 25; ++row) {
        std::string line;
        for (int column = 1; column <= 80; ++column) {
            wchar_t w = Cp437Unicode[screen.character(column, row)];
            if (w == 0) w = L' ';
            char utf8[8];
            mbstate_t state = {};
            size_t n = wcrtomb(utf8, w, &state);
            line.append(utf8, n == (size_t)-1 ? 0 : n);
        }
        printf("%s\n", line.c_str());
    }
    for (int row = 1; row <= 25; ++row) {
        std::string marks;
        for (int column = 1; column <= 80; ++column) {
            uint8_t a = screen.attribute(column, row);
            marks += a == 0x07 ? '.' : a == 0x0F ? '#' : a == 0x70 ? '=' : a == 0x1E || a == 0x09 ? '*' : '?';
        }
        printf("%s\n", marks.c_str());
    }
}

const char Usage[] =
    "usage: tavik-view FILE [WORD]\n"
    "       tavik-view --keys KEY,KEY,... FILE [WORD]\n"
    "Runs the pop-up on the help file FILE in this terminal, as Alt-/ opens it over a DOS\n"
    "prompt with WORD under the cursor. Keys: Tab, Shift-Tab, arrows, PgUp/PgDn, Home, Enter,\n"
    "F3, letters, Space/Backspace and Ctrl-PgDn/Ctrl-PgUp (pages of a long frame), F2 (the\n"
    "index: End, digits too), F4 or / (search), F5 (marks lines to paste: Enter takes them\n"
    "and leaves, as it types them into a DOS program), F1 (keys); Esc or F10 leaves (Ctrl-C\n"
    "too). The terminal must have 80x25 cells: a smaller one is told so until it grows.\n"
    "--keys plays the keys (tab btab enter ctrl-enter esc f1 f3 f5 f10 home up down left right\n"
    "pgup pgdn end f2 f4 space bksp slash ctrl-pgup ctrl-pgdn, or a letter or digit) without\n"
    "a terminal and prints the screen after the last one:\n"
    "25 rows of text, then 25 rows of attribute marks ('.' 07h, '#' 0Fh, '=' 70h, '*' 1Eh or\n"
    "09h, a search match).\n"
    "Exit status 0 after Esc or F10, 130 after Ctrl-C, 128 plus the signal after a hang-up\n"
    "or a kill, 1 when FILE cannot be read, 2 for a wrong command line.\n"
    "  --help     show this text\n"
    "  --version  show the version and the licence\n";

int usage() {
    fputs(Usage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (answerStandardOption(argc, argv, "tavik-view", Usage)) return 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    bool scripted = false;
    std::vector<BiosKey> script;
    if (!args.empty() && args[0] == "--keys") {
        if (args.size() < 2) return usage();
        scripted = true;
        std::string list = args[1] + ",";
        for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
            std::string name = list.substr(at, comma - at);
            if (name.empty()) continue;
            BiosKey key;
            if (!keyByName(name, key)) {
                fprintf(stderr, "tavik-view: unknown key %s\n", name.c_str());
                return 2;
            }
            script.push_back(key);
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args.size() > 2 || (args[0][0] == '-' && args[0] != "-")) return usage();
    std::string shown = args[0], word = args.size() > 1 ? args[1] : "", error;
    ToolInput input;
    if (!input.open(shown, error)) {
        fprintf(stderr, "tavik-view: %s\n", error.c_str());
        return 1;
    }
    const std::string& file = input.path();

    PopupRunResult result;
    if (scripted) {
        setlocale(LC_ALL, "C.UTF-8");
        size_t next = 0;
        ScreenCellsCopy last;
        bool seen = false;
        result = runPopupOnFile(file, word, [&](const ScreenCellsCopy& screen, BiosKey& key) {
            // The screen at the first wait after the last key; the Esc keys that then end the
            // run (from the index or the search prompt, Esc goes back first) change it no more.
            if (!seen || next <= script.size()) last = screen;
            seen = true;
            if (next >= script.size()) {
                next = script.size() + 1;
                return false;
            }
            key = script[next++];
            return true;
        });
        if (seen) printScreen(last);
    } else {
        startTerminal();
        try {
            result = runPopupOnFile(file, word, terminalKey);
        } catch (const std::exception& e) {
            restoreTerminal();
            fprintf(stderr, "tavik-view: %s\n", e.what());
            return 1;
        }
        restoreTerminal();
    }
    if (!result.opened) {
        std::string why = helpFileRefusal(file);
        fprintf(stderr, "tavik-view: cannot open %s as a help file: %s\n", shown.c_str(),
                why.empty() ? "TAVIK.COM's file access cannot open it" : why.c_str());
        return 1;
    }
    if (!result.indexed || result.frameCount == 0) {
        fprintf(stderr, "tavik-view: %s",
                result.messages.empty() ? "no frames in the file\n" : result.messages.c_str());
        return 1;
    }
    if (gHangup) return 128 + gHangup;  // as a shell reports a run ended by that signal
    if (gInterrupted) return 130;       // 128 + SIGINT, as for Ctrl-C anywhere
    return 0;
}
