// DOS services the program uses, each one INT 21h function reached through the gateway.
#pragma once
#include <stdint.h>
#include "far.h"

// File handles as DOS gives them; -1 stands for "no handle".
typedef int16_t DosHandle;
enum : DosHandle { NoHandle = -1, StdOut = 1, StdErr = 2 };

DosHandle dosOpenRead(const char* name);  // AH=3Dh AL=0
// The same open for the resident copy: the pop-up opens a shelf's books (a shelf's code).
DosHandle dosOpenBook(const char* name);
// AH=60h: the full name of a file (drive, folders from the root) into full, which has room
// for 256 bytes; false when DOS cannot give it (a folder that is not there, DOS 2).
bool dosTrueName(const char* name, char* full);
bool dosIsDevice(DosHandle h);                               // AX=4400h: DX bit 7
int16_t dosClose(DosHandle h);                               // AH=3Eh: 0 or -1
int16_t dosRead(DosHandle h, void* buf, uint16_t n);         // AH=3Fh: bytes read or -1
int16_t dosWrite(DosHandle h, const void* buf, uint16_t n);  // AH=40h: bytes written or -1
// AH=42h AL=0 (from the start) or AL=1 (from here); the new offset or -1.
int32_t dosSeek(DosHandle h, int32_t offset, uint8_t whence);
[[noreturn]] void dosExit(uint8_t status);  // AH=4Ch

FarPtr dosGetVector(uint8_t vector);                // AH=35h
void dosSetVector(uint8_t vector, FarPtr handler);  // AH=25h
FarPtr dosInDosAddress();                           // AH=34h
FarPtr dosGetDta();                                 // AH=2Fh
void dosSetDta(FarPtr dta);                         // AH=1Ah
Segment dosGetPsp();                                // AH=51h
void dosSetPsp(Segment psp);                        // AH=50h
FarPtr dosListOfLists();                            // AH=52h: ES:BX
uint8_t dosGetBreak();                              // AX=3300h: DL
void dosSetBreak(uint8_t on);                       // AX=3301h
void dosFreeBlock(Segment segment);                 // AH=49h
// AH=25h: points INT 23h at a bare IRET of the start-up's own, so that Ctrl-C and Ctrl-Break
// no longer end the run. DOS puts back the INT 23h saved in the PSP (PSP:0Eh) when the program
// ends, by AH=4Ch and by AX=3100h alike, so nothing needs to undo it.
void dosIgnoreBreak();
// AX=3100h: keep paragraphs counted from the PSP and end with status 0. Returns only if DOS refuses.
void dosKeepResident(uint16_t paragraphs);

// Writes a NUL-terminated text to a handle.
void dosWriteText(DosHandle h, const char* text);
