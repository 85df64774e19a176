# Building MIPS mod fixtures with the Debian cross compiler, for tests of the translator and
# the mod loader. Include this file from any CMakeLists that needs fixtures:
#   include(${CMAKE_SOURCE_DIR}/N64Mivora/cmake/ModFixtures.cmake)
#
# n64mivora_add_mod_fixture(NAME <target> SOURCES <c/S files> OUTPUT_DIR <dir>
#                           [CFLAGS ...] [LDFLAGS ...] [PACK_ARGS ...])
# compiles the sources for the console CPU, links them at 0x81000000 with relocations kept
# and runs mod_pack; the outputs are <dir>/mod_binary.bin, <dir>/mod_syms.bin, the linked
# <dir>/mod.elf and its disassembly <dir>/mod.dis (code and data), and the disassembly of the
# code of each object, <dir>/<source stem>.dis. The custom target <NAME> builds them.
set(N64MIVORA_MIPS_CC mips-linux-gnu-gcc)
set(N64MIVORA_MIPS_LD mips-linux-gnu-ld)
set(N64MIVORA_MIPS_OBJDUMP mips-linux-gnu-objdump)
set(N64MIVORA_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../tools/mod.ld)
# The console ABI and gcc's defaults as a mod author builds with them: gcc's divide-by-zero
# checks (teq) stay in, and each function gets a section of its own. A fixture may add an
# optimisation level in its CFLAGS (the last -O wins).
set(N64MIVORA_MIPS_CFLAGS -march=vr4300 -mabi=32 -mno-abicalls -fno-pic -G0 -O2 -ffreestanding
    -fno-builtin -nostdinc -ffunction-sections -fno-stack-protector -fno-asynchronous-unwind-tables)

function(n64mivora_add_mod_fixture)
  cmake_parse_arguments(F "" "NAME;OUTPUT_DIR" "SOURCES;CFLAGS;LDFLAGS;PACK_ARGS" ${ARGN})
  file(MAKE_DIRECTORY ${F_OUTPUT_DIR})
  set(objects)
  foreach(source IN LISTS F_SOURCES)
    get_filename_component(stem ${source} NAME_WE)
    get_filename_component(abs ${source} ABSOLUTE)
    set(obj ${F_OUTPUT_DIR}/${stem}.o)
    add_custom_command(OUTPUT ${obj} ${F_OUTPUT_DIR}/${stem}.dis
      COMMAND ${N64MIVORA_MIPS_CC} ${N64MIVORA_MIPS_CFLAGS} ${F_CFLAGS} -c ${abs} -o ${obj}
      COMMAND ${N64MIVORA_MIPS_OBJDUMP} -d -z ${obj} > ${F_OUTPUT_DIR}/${stem}.dis
      DEPENDS ${abs} IMPLICIT_DEPENDS C ${abs}
      COMMENT "MIPS fixture ${stem}" VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(elf ${F_OUTPUT_DIR}/mod.elf)
  add_custom_command(OUTPUT ${elf} ${F_OUTPUT_DIR}/mod.dis
    COMMAND ${N64MIVORA_MIPS_LD} -nostdlib --emit-relocs -e 0 --unresolved-symbols=ignore-all --noinhibit-exec
            -T ${N64MIVORA_LINKER_SCRIPT} ${F_LDFLAGS} -o ${elf} ${objects}
    COMMAND ${N64MIVORA_MIPS_OBJDUMP} -d -z ${elf} > ${F_OUTPUT_DIR}/mod.dis
    DEPENDS ${objects} ${N64MIVORA_LINKER_SCRIPT}
    COMMENT "Linking MIPS fixture ${F_NAME}" VERBATIM)
  add_custom_command(OUTPUT ${F_OUTPUT_DIR}/mod_binary.bin ${F_OUTPUT_DIR}/mod_syms.bin
    COMMAND n64mivora_mod_pack ${elf} ${F_OUTPUT_DIR}/mod_binary.bin ${F_OUTPUT_DIR}/mod_syms.bin ${F_PACK_ARGS}
    DEPENDS ${elf} n64mivora_mod_pack
    COMMENT "Packing MIPS fixture ${F_NAME}" VERBATIM)
  add_custom_target(${F_NAME} DEPENDS ${F_OUTPUT_DIR}/mod_binary.bin ${F_OUTPUT_DIR}/mod_syms.bin)
endfunction()
