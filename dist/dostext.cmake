# Turns a text with LF line ends into a DOS text (CR LF), refusing lines wider than 79 columns.
# Usage: cmake -DIN=file -DOUT=file -P dostext.cmake
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPEAT "[^\n]" 80 too_wide)
string(REGEX MATCH "[^\n]*${too_wide}[^\n]*" wide_line "${text}")
if(wide_line)
  message(FATAL_ERROR "${IN}: a line wider than the 80-column DOS screen allows:\n${wide_line}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
