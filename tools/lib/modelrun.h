// Runs tool code as a copy of the program inside a fresh PC model, as TAVIK.COM runs in DOS.
#pragma once
#include <functional>
#include <memory>
#include <string>

class PcModel;
struct ModelCopy;

// Tells the PC model what copies of the program read of each other (the resident signature,
// by which a start-up finds a copy already resident): a ToolMachine does it, and the tests
// once before they run.
void shareProgramData();

// A PC model with one loaded copy of the program whose start-up is the tool's own body.
class ToolMachine {
public:
    ToolMachine();
    ~ToolMachine();
    ToolMachine(const ToolMachine&) = delete;
    ToolMachine& operator=(const ToolMachine&) = delete;

    // Runs body as the copy's start-up, with its data segment and heap in force. All work on
    // the copy's files happens inside body: the end of the run closes them, as DOS does.
    // True when body returned; false when the program ended the run first (a DOS exit, as
    // "Too many frames" or "Out of memory" do), with that exit status in endStatus.
    bool run(const std::function<void()>& body);

    int endStatus = 0;
    // What the copy wrote to standard output and standard error.
    std::string out() const;
    std::string err() const;

    PcModel& model() { return *model_; }
    ModelCopy& copy() { return *copy_; }

private:
    std::unique_ptr<PcModel> model_;
    ModelCopy* copy_ = nullptr;
    std::unique_ptr<unsigned char[]> heap_;
};
