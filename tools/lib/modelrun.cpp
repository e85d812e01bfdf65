// The tools' PC model runner: one copy of the program, a heap as large as DOS can give it.
#include "tools/lib/modelrun.h"
#include "platform/heap.h"
#include "platform/host/pcmodel.h"
#include "resident/resident.h"
#include "program.h"

// The heap of a real copy ends below its pop-up stack in one 64 KB segment; the tools give
// it nearly all of that, so a file too big for the resident memory still indexes and the
// figures can be reported instead of "Out of memory".
static constexpr unsigned ToolHeapBytes = 65000;

void shareProgramData() { PcModel::shareData(residentSignature, sizeof residentSignature); }

ToolMachine::ToolMachine() : model_(std::make_unique<PcModel>()), heap_(new unsigned char[ToolHeapBytes]()) {
    shareProgramData();
    copy_ = &model_->load("");
}

ToolMachine::~ToolMachine() = default;

bool ToolMachine::run(const std::function<void()>& body) {
    bool finished = false;
    model_->entryPoint = [&] {
        heapInit(heap_.get(), heap_.get() + ToolHeapBytes);
        body();
        finished = true;
    };
    endStatus = model_->run(*copy_);
    model_->entryPoint = nullptr;
    return finished;
}

std::string ToolMachine::out() const { return copy_->out; }
std::string ToolMachine::err() const { return copy_->err; }
