# DOS build: TAVIK.COM, a flat .COM compiled from the common sources with g++ -m16, and the DOS
# programs of the tests, every one made by tavik_dos_program below. Each object is a custom
# command, since the host toolchain of the project cannot take -m16 flags per target.
find_program(TAVIK_DOS_LD NAMES ld REQUIRED)
find_program(TAVIK_DOS_OBJCOPY NAMES objcopy REQUIRED)
find_program(TAVIK_DOS_NM NAMES nm REQUIRED)
find_program(TAVIK_DOS_READELF NAMES readelf REQUIRED)
find_program(TAVIK_DOS_OBJDUMP NAMES objdump REQUIRED)

set(TAVIK_DOS_DIR ${CMAKE_SOURCE_DIR}/platform/dos)
set(TAVIK_DOS_OBJDIR ${CMAKE_BINARY_DIR}/dos)
set(TAVIK_COM ${CMAKE_BINARY_DIR}/TAVIK.COM)
set(TAVIK_DOS_ELF ${TAVIK_DOS_OBJDIR}/tavik.elf)
set(TAVIK_DOS_CXX_FLAGS
  -m16 -march=i386 -Os -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -fno-asynchronous-unwind-tables -nostdlib -fno-threadsafe-statics
  -fno-delete-null-pointer-checks --param=min-pagesize=0
  # Stack frames and calls of every function, beside each object (.su, .ci): checkstack.py.
  -fstack-usage -fcallgraph-info=su
  # 4-byte stack alignment: a 386 gains nothing from more, and it saves code and stack.
  -mpreferred-stack-boundary=2
  # Locals addressed from ESP, EBP one more register: about 8% less code. An inline asm "m"
  # operand may be ESP-relative: only scanFor's takes one (the bytes REPNE SCASB reads, through
  # DI, never the operand's address); the gateways save EBP themselves.
  -fomit-frame-pointer
  # Key tables as compare chains: a jump table of 4-byte entries costs more than it saves.
  -fno-jump-tables
  # Every function takes its first three arguments in EAX, EDX and ECX (the rest, and a
  # variadic function's, on the stack): the pushes and the clean-up of each call go, about 5%
  # less code and shallower stacks. The routines of platform/dos/*.S take and pass theirs so.
  -mregparm=3
  # Tuned for the Pentium's cost of instructions, which favours the shorter of two sequences
  # more often than the 386's tuning does; loop invariants left in their loops, no extra
  # prologues on early exits, branches kept as branches (a conditional move or set is longer),
  # live ranges shortened before register allocation, functions inlined whole or not at all:
  # all of it smaller code, which the resident image counts byte for byte.
  -mtune=pentium -fno-move-loop-invariants -fno-shrink-wrap -fno-if-conversion -fno-ssa-phiopt
  -fno-tree-tail-merge -flive-range-shrinkage -fno-partial-inlining
  # Arrays at the alignment their type needs: GCC would put every text of 32 bytes or more
  # on a 32-byte boundary, up to 31 bytes lost before each (the 386 has no vector loads).
  -malign-data=abi
  -ffunction-sections -fdata-sections
  -Wall -Wextra -Wno-missing-field-initializers
  -I${CMAKE_SOURCE_DIR} -I${TAVIK_DOS_DIR} -I${TAVIK_DOS_OBJDIR})

file(GLOB TAVIK_DOS_PLATFORM_SOURCES CONFIGURE_DEPENDS
  ${TAVIK_DOS_DIR}/*.cpp ${TAVIK_DOS_DIR}/*.S)
list(REMOVE_ITEM TAVIK_DOS_PLATFORM_SOURCES ${TAVIK_DOS_DIR}/asm_offsets.cpp)
file(MAKE_DIRECTORY ${TAVIK_DOS_OBJDIR})

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The .S files address the C++ layouts (IsrState, LineTake, TableRun, TableCursor) and use
# its constants through offsets taken from the C++ itself: asm_offsets.cpp compiled to
# assembly with the DOS flags, its "->NAME value" marks made into the #defines of
# asm_offsets.h by asm_offsets.py.
set(TAVIK_ASM_OFFSETS ${TAVIK_DOS_OBJDIR}/asm_offsets.h)
add_custom_command(
  OUTPUT ${TAVIK_ASM_OFFSETS}
  COMMAND ${CMAKE_CXX_COMPILER} ${TAVIK_DOS_CXX_FLAGS} -MD -MT ${TAVIK_ASM_OFFSETS} -MF ${TAVIK_ASM_OFFSETS}.d
          -S ${TAVIK_DOS_DIR}/asm_offsets.cpp -o ${TAVIK_ASM_OFFSETS}.s
  COMMAND ${Python3_EXECUTABLE} ${TAVIK_DOS_DIR}/asm_offsets.py ${TAVIK_ASM_OFFSETS}.s ${TAVIK_ASM_OFFSETS}
  DEPENDS ${TAVIK_DOS_DIR}/asm_offsets.cpp ${TAVIK_DOS_DIR}/asm_offsets.py
  DEPFILE ${TAVIK_ASM_OFFSETS}.d
  WORKING_DIRECTORY ${TAVIK_DOS_OBJDIR}
  COMMENT "DOS: offsets and constants for the assembly"
  VERBATIM)

find_program(TAVIK_DOS_NASM NAMES nasm REQUIRED)

# The object a source of the tree or of a test compiles to: in dos/ for the tree's, beside the
# test's build files for a test's own, named after its path.
function(tavik_dos_object_of source out_var)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
  string(REGEX REPLACE "[/.]" "_" stem ${rel})
  if(rel MATCHES "^tests/")
    set(${out_var} ${CMAKE_CURRENT_BINARY_DIR}/${stem}.o PARENT_SCOPE)
  else()
    set(${out_var} ${TAVIK_DOS_OBJDIR}/${stem}.o PARENT_SCOPE)
  endif()
endfunction()

# tavik_dos_compile(SOURCE OBJECT_VAR): the build step that compiles SOURCE (.cpp or .S) with
# the DOS flags; its object in OBJECT_VAR.
function(tavik_dos_compile src out_var)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
  tavik_dos_object_of(${src} obj)
  set(generated)
  if(rel MATCHES "^platform/dos/.*\\.S$")
    set(generated ${TAVIK_ASM_OFFSETS})
  endif()
  add_custom_command(
    OUTPUT ${obj}
    COMMAND ${CMAKE_CXX_COMPILER} ${TAVIK_DOS_CXX_FLAGS} -MD -MF ${obj}.d -c ${src} -o ${obj}
    DEPENDS ${src} ${generated}
    DEPFILE ${obj}.d
    WORKING_DIRECTORY ${TAVIK_DOS_OBJDIR}
    COMMENT "DOS: ${rel}"
    VERBATIM)
  set(${out_var} ${obj} PARENT_SCOPE)
endfunction()

# tavik_dos_program(TARGET COM_FILE [SOURCES file...] [OBJECTS object...] [INCLUDES file...]
#                   [FLAT] [ELF file] [ALSO file...])
# Makes the DOS program COM_FILE as the target TARGET (built by default):
# - from SOURCES (.cpp and .S, compiled with the DOS flags) and OBJECTS of TAVIK.COM's own
#   build, linked with tavik.ld by link.sh, which checks the symbols and the start-up-only
#   and stub references and makes the flat image (the ELF and its .map beside COM_FILE, or at
#   ELF); the target waits for tavik_com when it takes its objects;
# - with FLAT, from one .S whose code starts at 0100h, without the link script;
# - from one .asm, by nasm, which also reads INCLUDES.
# ALSO names further outputs the target makes.
function(tavik_dos_program target com)
  cmake_parse_arguments(P "FLAT" "ELF" "SOURCES;OBJECTS;INCLUDES;ALSO" ${ARGN})
  get_filename_component(com_dir ${com} DIRECTORY)
  get_filename_component(com_name ${com} NAME)
  get_filename_component(com_stem ${com} NAME_WE)
  if(P_SOURCES MATCHES "\\.asm$")
    get_filename_component(include_dir ${P_SOURCES} DIRECTORY)
    add_custom_command(
      OUTPUT ${com}
      COMMAND ${TAVIK_DOS_NASM} -f bin -I ${include_dir}/ -o ${com} ${P_SOURCES}
      DEPENDS ${P_SOURCES} ${P_INCLUDES}
      COMMENT "DOS: ${com_name}"
      VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${com} ${P_ALSO})
    return()
  endif()
  set(objects ${P_OBJECTS})
  foreach(src ${P_SOURCES})
    tavik_dos_compile(${src} obj)
    list(APPEND objects ${obj})
  endforeach()
  if(P_FLAT)
    add_custom_command(
      OUTPUT ${com}
      COMMAND ${TAVIK_DOS_LD} -m elf_i386 -Ttext=0x100 -e _start --oformat binary -o ${com} ${objects}
      DEPENDS ${objects}
      COMMENT "DOS: linking ${com_name}"
      VERBATIM)
  else()
    if(P_ELF)
      set(elf ${P_ELF})
    else()
      string(TOLOWER ${com_stem} elf_stem)
      set(elf ${com_dir}/${elf_stem}.elf)
    endif()
    get_filename_component(elf_dir ${elf} DIRECTORY)
    get_filename_component(elf_stem ${elf} NAME_WE)
    add_custom_command(
      OUTPUT ${com}
      COMMAND sh ${TAVIK_DOS_DIR}/link.sh ${TAVIK_DOS_LD} ${TAVIK_DOS_OBJCOPY} ${TAVIK_DOS_NM} ${TAVIK_DOS_READELF}
              ${TAVIK_DOS_DIR}/tavik.ld ${elf} ${com} ${elf_dir}/${elf_stem}.map -- ${objects}
      DEPENDS ${objects} ${TAVIK_DOS_DIR}/tavik.ld ${TAVIK_DOS_DIR}/link.sh ${TAVIK_DOS_DIR}/startup_refs.py
              ${TAVIK_DOS_DIR}/stub_refs.py
      BYPRODUCTS ${elf}
      COMMENT "DOS: linking ${com_name}"
      VERBATIM)
  endif()
  add_custom_target(${target} ALL DEPENDS ${com} ${P_ALSO})
  # TAVIK.COM's objects are its target's build steps: let it make them first, or two targets
  # would both run them at once in a parallel build.
  if(P_OBJECTS)
    add_dependencies(${target} tavik_com)
  endif()
endfunction()

# TAVIK.COM: crt0.S first, since its entry must be the first byte of the image.
set(TAVIK_DOS_SOURCES ${TAVIK_DOS_DIR}/crt0.S ${TAVIK_DOS_PLATFORM_SOURCES} ${TAVIK_COMMON_SOURCES})
list(REMOVE_DUPLICATES TAVIK_DOS_SOURCES)
set(TAVIK_DOS_OBJECTS)
foreach(src ${TAVIK_DOS_SOURCES})
  tavik_dos_object_of(${src} obj)
  list(APPEND TAVIK_DOS_OBJECTS ${obj})
endforeach()
# The pop-up stack's figure against the deepest pop-up run and what nests on it.
set(TAVIK_DOS_STACK_REPORT ${TAVIK_DOS_OBJDIR}/popup-stack.json)
add_custom_command(
  OUTPUT ${TAVIK_DOS_STACK_REPORT}
  COMMAND ${Python3_EXECUTABLE} ${TAVIK_DOS_DIR}/checkstack.py ${TAVIK_DOS_NM} ${TAVIK_DOS_OBJDUMP} ${TAVIK_DOS_ELF}
          popupOnOwnStack,removalOnOwnStack ${TAVIK_DOS_OBJDIR}/platform_dos_isr_S.o ${TAVIK_DOS_STACK_REPORT}
          -- ${TAVIK_DOS_OBJECTS}
  DEPENDS ${TAVIK_COM} ${TAVIK_DOS_DIR}/checkstack.py ${TAVIK_DOS_DIR}/asmstack.py
  COMMENT "DOS: checking the pop-up stack"
  VERBATIM)
tavik_dos_program(tavik_com ${TAVIK_COM} SOURCES ${TAVIK_DOS_SOURCES} ELF ${TAVIK_DOS_ELF}
                  ALSO ${TAVIK_DOS_STACK_REPORT})
