// RegCall, host body: the host's own calling convention already passes arguments in registers.
#pragma once

#define RegCall
