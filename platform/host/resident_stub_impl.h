// Resident stub marks, host body: the PC model keeps no image of the copy, so the marks change nothing.
#pragma once

#define ResidentStub
#define ResidentStubData
#define ResidentStubConst
