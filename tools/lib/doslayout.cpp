// Compiled with the DOS flags only, never linked: each array's size (nm -S) is a DOS layout figure.
// The heap blocks a file takes hold pointers, 4 bytes under -m16 and 8 on the host, so the
// tools need TAVIK.COM's own sizes to give its heap figure.
#include "source/frameindex.h"
#include "source/hyperfile_impl.h"
#include "viewer/viewer.h"

char dosHyperFileSize[sizeof(HyperFile)];
char dosHyperFileAlign[alignof(HyperFile)];
char dosSqueezeStateSize[sizeof(SqueezeState)];
char dosSqueezeStateAlign[alignof(SqueezeState)];
char dosShelfSize[sizeof(Shelf)];
char dosShelfAlign[alignof(Shelf)];
char dosLinkIndexSize[sizeof(LinkIndex)];
