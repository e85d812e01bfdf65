// Access to the running copy, host body: the copy the PC model has entered.
#pragma once

Program& modelActiveProgram();
inline Program& program() { return modelActiveProgram(); }
StubState& modelActiveStub();
inline StubState& stubState() { return modelActiveStub(); }
// Program begins with its PlatformState (checked in program.h).
inline PlatformState& platformState() { return reinterpret_cast<PlatformState&>(modelActiveProgram()); }
