// Resident stub marks, DOS body: sections that tavik.ld puts right after the PSP.
#pragma once

#define ResidentStub [[gnu::section(".stub.text")]]
#define ResidentStubData [[gnu::section(".stub.data")]]
#define ResidentStubConst [[gnu::section(".stub.rodata")]]
