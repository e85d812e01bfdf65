// Access to the running copy, DOS body: the one Program in the data segment and the one StubState in the stub (defined in start.cpp).
#pragma once

extern Program gProgram;
inline Program& program() { return gProgram; }
extern StubState gStub;
inline StubState& stubState() { return gStub; }
// Program begins with its PlatformState (checked in program.h).
inline PlatformState& platformState() { return reinterpret_cast<PlatformState&>(gProgram); }
