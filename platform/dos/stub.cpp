// The DOS body of the resident stub's C++ side: its one state, and where its entries lie (the mapped part and the start-up ask).
#include "platform/isr.h"
#include "platform/resident_stub.h"
#include "program.h"

// Constant-initialised, so it lies in the stub with its defaults and needs no constructor run.
ResidentStubData constinit StubState gStub;

// The offsets in isr.S's table (the same in the stub and in the mapped part's copy of it).
extern "C" uint16_t handlerOffset(Handler h);

// The EMS hook lies 10h paragraphs above the stub's segment, behind the driver's name (isr.S).
FarPtr handlerIn(Segment stub, Handler h) {
    if (h == EmsEntry) return farAt((Segment)(stub + 0x10), 0x0012);  // where tavik.ld puts it
    return farAt(stub, handlerOffset(h));
}
