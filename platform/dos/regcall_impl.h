// RegCall, DOS body: arguments in registers save the pushes and the stack clean-up of each call.
#pragma once

#define RegCall [[gnu::regparm(3)]]
