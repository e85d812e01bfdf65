# DOS build: TAVIK.COM, a flat .COM compiled from the common sources with g++ -m16.
# Each object is a custom command, since the host toolchain of the project cannot take
# -m16 flags per target. A source that does not build for DOS fails the build; with
# -DTAVIK_DOS_STRICT=OFF it is only a warning and TAVIK.COM is left out, so that work on the
# host side can go on meanwhile.
option(TAVIK_DOS_BUILD "Build TAVIK.COM with g++ -m16" ON)
option(TAVIK_DOS_STRICT "Fail the build when TAVIK.COM cannot be made" ON)

if(TAVIK_DOS_BUILD)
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
    # Locals addressed from ESP, EBP one more register: about 8% less code. No inline asm
    # takes an "m" operand (it could be ESP-relative); the gateways save EBP themselves.
    -fomit-frame-pointer
    # Key tables as compare chains: a jump table of 4-byte entries costs more than it saves.
    -fno-jump-tables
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

  # crt0.S first: its entry must be the first byte of the image.
  set(TAVIK_DOS_OBJECTS ${TAVIK_DOS_OBJDIR}/crt0.o)
  foreach(src ${TAVIK_DOS_PLATFORM_SOURCES} ${TAVIK_COMMON_SOURCES})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(REGEX REPLACE "[/.]" "_" stem ${rel})
    if(rel STREQUAL "platform/dos/crt0.S")
      set(obj ${TAVIK_DOS_OBJDIR}/crt0.o)
    else()
      set(obj ${TAVIK_DOS_OBJDIR}/${stem}.o)
      list(APPEND TAVIK_DOS_OBJECTS ${obj})
    endif()
    set(dep ${obj}.d)
    set(generated)
    if(rel MATCHES "\\.S$")
      set(generated ${TAVIK_ASM_OFFSETS})
    endif()
    add_custom_command(
      OUTPUT ${obj}
      COMMAND sh ${TAVIK_DOS_DIR}/compile.sh ${TAVIK_DOS_STRICT} ${obj} ${dep} ${src} --
              ${CMAKE_CXX_COMPILER} ${TAVIK_DOS_CXX_FLAGS} -MD -MF ${dep} -c ${src} -o ${obj}
      DEPENDS ${src} ${TAVIK_DOS_DIR}/compile.sh ${generated}
      DEPFILE ${dep}
      WORKING_DIRECTORY ${TAVIK_DOS_OBJDIR}
      COMMENT "DOS: ${rel}"
      VERBATIM)
  endforeach()

  add_custom_command(
    OUTPUT ${TAVIK_COM}
    COMMAND sh ${TAVIK_DOS_DIR}/link.sh ${TAVIK_DOS_STRICT} ${TAVIK_DOS_LD} ${TAVIK_DOS_OBJCOPY}
            ${TAVIK_DOS_NM} ${TAVIK_DOS_READELF} ${TAVIK_DOS_DIR}/tavik.ld ${TAVIK_DOS_ELF} ${TAVIK_COM}
            ${TAVIK_DOS_OBJDIR}/tavik.map -- ${TAVIK_DOS_OBJECTS}
    DEPENDS ${TAVIK_DOS_OBJECTS} ${TAVIK_DOS_DIR}/tavik.ld ${TAVIK_DOS_DIR}/link.sh ${TAVIK_DOS_DIR}/startup_refs.py
    COMMENT "DOS: linking TAVIK.COM"
    VERBATIM)
  # The pop-up stack's figure against the deepest pop-up run and what nests on it.
  set(TAVIK_DOS_STACK_REPORT ${TAVIK_DOS_OBJDIR}/popup-stack.json)
  add_custom_command(
    OUTPUT ${TAVIK_DOS_STACK_REPORT}
    COMMAND ${Python3_EXECUTABLE} ${TAVIK_DOS_DIR}/checkstack.py ${TAVIK_DOS_NM} ${TAVIK_DOS_OBJDUMP} ${TAVIK_DOS_ELF}
            popupOnOwnStack,closeOnOwnStack ${TAVIK_DOS_OBJDIR}/platform_dos_isr_S.o ${TAVIK_DOS_STACK_REPORT}
            -- ${TAVIK_DOS_OBJECTS}
    DEPENDS ${TAVIK_COM} ${TAVIK_DOS_DIR}/checkstack.py ${TAVIK_DOS_DIR}/asmstack.py
    COMMENT "DOS: checking the pop-up stack"
    VERBATIM)
  add_custom_target(tavik_com ALL DEPENDS ${TAVIK_COM} ${TAVIK_DOS_STACK_REPORT})
endif()
