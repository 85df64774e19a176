# quorix_add_shaders(TARGET target SHADERS file.vert file.frag ... [SPIRV_OPT_FLAGS flags...])
#
# Compiles GLSL shaders (stage from the file extension: .vert .frag .comp .geom ...) to SPIR-V
# with glslc and embeds each as a byte array compiled into `target`. A shader that declares
# specialisation constants (`constant_id`) is run through
# `spirv-opt --eliminate-local-single-store` so that the respecialiser sees foldable code.
# SPIRV_OPT_FLAGS adds spirv-opt passes for every shader of the call (for example --ssa-rewrite).
# For `raster.frag` the generated header "raster.frag.spirv.h" (on the target's include path)
# declares `extern const unsigned char raster_frag_spirv[]` and `raster_frag_spirv_size`.
#
# The same file, run with `cmake -P` and EMBED_INPUT/EMBED_OUTPUT/EMBED_NAME set, writes the C++
# source of one embedded blob.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED EMBED_INPUT)
  file(READ "${EMBED_INPUT}" hex HEX)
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

function(quorix_add_shaders)
  cmake_parse_arguments(S "" "TARGET" "SHADERS;SPIRV_OPT_FLAGS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/shaders)
  file(MAKE_DIRECTORY ${out_dir})
  foreach(shader IN LISTS S_SHADERS)
    get_filename_component(source ${shader} ABSOLUTE)
    get_filename_component(file_name ${source} NAME)
    string(MAKE_C_IDENTIFIER "${file_name}_spirv" identifier)
    set(spv ${out_dir}/${file_name}.spv)
    set(cpp ${out_dir}/${file_name}.spirv.cpp)
    set(header ${out_dir}/${file_name}.spirv.h)
    file(READ ${source} text)
    string(FIND "${text}" "constant_id" has_constants)
    set(passes ${S_SPIRV_OPT_FLAGS})
    if(has_constants GREATER -1)
      list(APPEND passes --eliminate-local-single-store)
    endif()
    if(passes)
      set(optimise COMMAND ${QUORIX_SPIRV_OPT} ${passes} ${spv} -o ${spv})
    else()
      set(optimise)
    endif()
    add_custom_command(
      OUTPUT ${spv}
      COMMAND ${QUORIX_GLSLC} --target-env=vulkan1.2 -O0 -o ${spv} ${source}
      ${optimise}
      DEPENDS ${source}
      COMMENT "Compiling shader ${file_name}"
      VERBATIM)
    add_custom_command(
      OUTPUT ${cpp}
      COMMAND ${CMAKE_COMMAND} -DEMBED_INPUT=${spv} -DEMBED_OUTPUT=${cpp} -DEMBED_NAME=${identifier}
              -P ${QUORIX_SHADERS_SCRIPT}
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
