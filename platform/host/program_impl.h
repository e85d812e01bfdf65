// Access to the running copy, host body: the copy the PC model has entered.
#pragma once

Program& modelActiveProgram();
inline Program& program() { return modelActiveProgram(); }
