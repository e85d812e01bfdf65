// Processor and port primitives, host body: the PC model's ports and interrupt flag.
#pragma once
