// Far-memory access, host body: reads and writes the PC model's memory.
#pragma once
