// Help-file lint --words: for each frame, the words of its name and the frame each opens under the cursor.
#include "platform/screen.h"
#include "program.h"
#include "source/shelf.h"
#include "tools/lib/lint.h"
#include "tools/lib/lint_impl.h"
#include "tools/lib/modelrun.h"
#include "viewer/viewer.h"

using namespace lintcheck;

namespace {

// What the word under the cursor takes as one token: letters, digits and the other
// characters of DOS names.
const char TokenCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-$~!#%&@";

// How pickFrame found its frame, as --words says it; empty for a frame's whole name.
std::string pickStepText(uint8_t step) {
    std::string text;
    switch (step & ~PickAlias) {
    case PickToken: text = "the whole token"; break;
    case PickLastPart: text = "the path's last part"; break;
    case PickStem: text = "the path's last part without its extension"; break;
    case PickContained: text = "a name that holds it"; break;
    case PickFirst: text = "no name holds it: the first frame"; break;
    default: break;
    }
    if (step & PickAlias) text += text.empty() ? "an alias" : ", an alias";
    return text;
}

}  // namespace

std::string frameWords(const std::string& path, const std::string& fileName, bool& opened) {
    std::string out;
    opened = false;
    ToolMachine machine;
    machine.run([&] {
        Program& p = program();
        if (loadHelpFile(path.c_str()) != LoadResult::Loaded) return;
        LintResult shelf;
        Linter lines(shelf);
        lines.path = path;
        lines.includeLines.assign((size_t)(p.source.shelf == nullptr ? 1 : p.source.shelf->count), 0);
        lines.readShelf(p.source.shelf == nullptr ? 1 : p.source.shelf->count);
        opened = true;
        screenInit();
        const SourceState& s = p.source;
        for (int16_t i = 0; i < s.frameCount; ++i) {
            std::string name = s.frames[i].name.get();
            std::string said;
            // What text opens, typed at the prompt with the cursor at column: the frame, and
            // the step that chose it unless the exact rule did.
            auto opens = [&](const std::string& text, int16_t column) {
                clearScreen();
                placeCursor(1, 1);
                writeText(text.c_str());
                int16_t frame = pickFrame(column, 1);
                std::string step = pickStepText(p.viewer.pickStep);
                said += (said.empty() ? "" : "; ") + quoted(text) + " opens " +
                        (frame == i ? "it" + (step.empty() ? "" : " (" + step + ")")
                                    : quoted(s.frames[frame].name.get()) + " (" +
                                          (lines.frameBooks[frame] == lines.frameBooks[i]
                                               ? std::string()
                                               : bookDisplayName(fileName, shelf, lines.frameBooks[frame]) + " ") +
                                          "line " + std::to_string(lines.frameLine(frame)) +
                                          (step.empty() ? "" : ", " + step) + ")");
            };
            // The words of the name, as the pop-up takes a word: letters and digits, each with
            // the cursor on its first letter, as a user leaves it on a word of a text.
            size_t words = 0;
            for (size_t at = 0; at < name.size();) {
                size_t end = at;
                while (end < name.size() && (isLetterChar((uint8_t)name[end]) || isDigitChar((uint8_t)name[end])))
                    ++end;
                if (end == at) {
                    ++at;
                    continue;
                }
                opens(name.substr(at, end - at), 0);
                ++words;
                at = end;
            }
            // The whole name as a user types it, the cursor behind it, when it is one token
            // of more than a word (AUTOEXEC.BAT, 2nd-try).
            bool token = !name.empty() && name.size() < ScreenColumns &&
                         name.find_first_not_of(TokenCharacters) == std::string::npos;
            if (token && (words != 1 || name.find_first_of("._-$~!#%&@") != std::string::npos))
                opens(name, (int16_t)name.size());
            // Its aliases, in file order, each typed with the cursor behind it.
            for (const AliasLine& a : lines.aliasLines)
                if (!a.word.empty() && !a.name.empty() && a.word.size() < ScreenColumns &&
                    findInBookFirst(a.name.c_str(), a.book) == i)
                    opens(a.word, (int16_t)a.word.size());
            if (said.empty()) said = "no word of its name can stand under the cursor";
            out += bookDisplayName(fileName, shelf, lines.frameBooks[i]) + ":" + std::to_string(lines.frameLine(i)) +
                   ": frame " + quoted(name) + ": " + said + "\n";
        }
        closeBook();
        (void)hyperClose(p.source.sourceFile);
    });
    return out;
}
