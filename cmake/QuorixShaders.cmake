# quorix_add_shaders(TARGET target SHADERS file.vert file.frag ... [SPIRV_OPT_FLAGS flags...])
#
# Compiles GLSL shaders (stage from the file extension: .vert .frag .comp .geom ...) to SPIR-V
# with glslc and embeds each as a byte array compiled into `target`. A shader that declares
# specialisation constants (`constant_id`, in its own text or a file it includes) is run through
# spirv-opt so that the respecialiser sees one function of foldable code: early returns merged,
# every call inlined and the functions left uncalled dropped, local records split into scalars,
# single stores forwarded to their loads, the extracts of records built in place simplified and
# what nothing reads removed.
# Constants read through helper functions or returned records then reach their conditions
# directly. `#include`d files are tracked through glslc's dependency file.
# SPIRV_OPT_FLAGS adds spirv-opt passes for every shader of the call (for example --ssa-rewrite).
# BLOB_NAMES names each blob after the file's stem with the suffix `BlobSPIRV` (`FullScreenVS.vert`
# gives `FullScreenVSBlobSPIRV` and `FullScreenVSBlobSPIRV_size` in "FullScreenVS.vert.spirv.h")
# and renames the entry point by stage: "VSMain" (.vert), "PSMain" (.frag), "CSMain" (.comp).
# For `raster.frag` the generated header "raster.frag.spirv.h" (on the target's include path)
# declares `extern const unsigned char raster_frag_spirv[]` and `raster_frag_spirv_size`.
#
# The same file, run with `cmake -P` and EMBED_INPUT/EMBED_OUTPUT/EMBED_NAME set, writes the C++
# source of one embedded blob.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED EMBED_INPUT)
  file(READ "${EMBED_INPUT}" hex HEX)
  if(DEFINED EMBED_ENTRY AND NOT EMBED_ENTRY STREQUAL "")
    # GLSL's entry point is always "main"; its literal in OpEntryPoint, "main" and four zero
    # bytes, is two words, as is any six-letter name with its terminator, so it is replaced in
    # place and no word count changes.
    string(FIND "${hex}" "6d61696e00000000" at)
    math(EXPR misaligned "${at} % 8")
    if(at LESS 0 OR NOT misaligned EQUAL 0)
      message(FATAL_ERROR "${EMBED_INPUT}: no entry point named main to rename")
    endif()
    string(HEX "${EMBED_ENTRY}" entry_hex)
    string(LENGTH "${entry_hex}" entry_length)
    if(NOT entry_length EQUAL 12)
      message(FATAL_ERROR "entry point names must have six letters: ${EMBED_ENTRY}")
    endif()
    string(SUBSTRING "${hex}" 0 ${at} head)
    math(EXPR tail_at "${at} + 16")
    string(SUBSTRING "${hex}" ${tail_at} -1 tail)
    set(hex "${head}${entry_hex}0000${tail}")
  endif()
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
  file(WRITE "${EMBED_OUTPUT}"
    "// Generated from ${EMBED_INPUT}; do not edit.\n"
    "#include <cstddef>\n"
    "alignas(4) extern const unsigned char ${EMBED_NAME}[] = {\n    ${bytes}\n};\n"
    "extern const std::size_t ${EMBED_NAME}_size = ${byte_count};\n")
  return()
endif()

find_program(QUORIX_GLSLC glslc REQUIRED)
find_program(QUORIX_SPIRV_OPT spirv-opt REQUIRED)
set(QUORIX_SHADERS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
# Exhaustive inlining comes before the single-store pass, or the stores inside helpers are never
# forwarded; merge-return first, because a function with an early return cannot be inlined.
set(QUORIX_SHADER_FOLDING_PASSES
  --merge-return --inline-entry-points-exhaustive --eliminate-dead-functions --scalar-replacement=0
  --eliminate-local-single-store --simplify-instructions --eliminate-dead-code-aggressive)

# Whether `file` or a file it includes (by `#include "name"`, searched beside the including file)
# declares a specialisation constant. Only decides which passes run; rebuilds follow the depfile.
function(_quorix_shader_has_constants file result)
  set(pending ${file})
  set(seen)
  set(found FALSE)
  while(pending AND NOT found)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT EXISTS ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    file(READ ${current} text)
    string(FIND "${text}" "constant_id" at)
    if(at GREATER -1)
      set(found TRUE)
    endif()
    get_filename_component(dir ${current} DIRECTORY)
    string(REGEX MATCHALL "#[ \t]*include[ \t]*\"[^\"]+\"" includes "${text}")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE ".*\"([^\"]+)\"" "\\1" name "${include}")
      list(APPEND pending ${dir}/${name})
    endforeach()
  endwhile()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

function(quorix_add_shaders)
  cmake_parse_arguments(S "BLOB_NAMES" "TARGET" "SHADERS;SPIRV_OPT_FLAGS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/shaders)
  file(MAKE_DIRECTORY ${out_dir})
  foreach(shader IN LISTS S_SHADERS)
    get_filename_component(source ${shader} ABSOLUTE)
    get_filename_component(file_name ${source} NAME)
    string(MAKE_C_IDENTIFIER "${file_name}_spirv" identifier)
    set(entry "")
    if(S_BLOB_NAMES)
      get_filename_component(stem ${source} NAME_WE)
      string(MAKE_C_IDENTIFIER "${stem}BlobSPIRV" identifier)
      get_filename_component(extension ${source} LAST_EXT)
      if(extension STREQUAL ".vert")
        set(entry VSMain)
      elseif(extension STREQUAL ".frag")
        set(entry PSMain)
      elseif(extension STREQUAL ".comp")
        set(entry CSMain)
      endif()
    endif()
    set(spv ${out_dir}/${file_name}.spv)
    set(cpp ${out_dir}/${file_name}.spirv.cpp)
    set(header ${out_dir}/${file_name}.spirv.h)
    _quorix_shader_has_constants(${source} has_constants)
    set(passes)
    if(has_constants)
      list(APPEND passes ${QUORIX_SHADER_FOLDING_PASSES})
    endif()
    list(APPEND passes ${S_SPIRV_OPT_FLAGS})
    if(passes)
      set(optimise COMMAND ${QUORIX_SPIRV_OPT} ${passes} ${spv} -o ${spv})
    else()
      set(optimise)
    endif()
    add_custom_command(
      OUTPUT ${spv}
      COMMAND ${QUORIX_GLSLC} --target-env=vulkan1.2 -O0 -MD -MF ${spv}.d -o ${spv} ${source}
      ${optimise}
      DEPENDS ${source}
      DEPFILE ${spv}.d
      COMMENT "Compiling shader ${file_name}"
      VERBATIM)
    add_custom_command(
      OUTPUT ${cpp}
      COMMAND ${CMAKE_COMMAND} -DEMBED_INPUT=${spv} -DEMBED_OUTPUT=${cpp} -DEMBED_NAME=${identifier}
              -DEMBED_ENTRY=${entry} -P ${QUORIX_SHADERS_SCRIPT}
      DEPENDS ${spv} ${QUORIX_SHADERS_SCRIPT}
      COMMENT "Embedding shader ${file_name}"
      VERBATIM)
    file(WRITE ${header}.tmp
      "// Generated; do not edit.\n#pragma once\n#include <cstddef>\n"
      "extern const unsigned char ${identifier}[];\nextern const std::size_t ${identifier}_size;\n")
    file(COPY_FILE ${header}.tmp ${header} ONLY_IF_DIFFERENT)
    target_sources(${S_TARGET} PRIVATE ${cpp})
  endforeach()
  target_include_directories(${S_TARGET} PUBLIC ${out_dir})
endfunction()
