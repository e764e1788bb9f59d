# wf_generate_records(<target> OUT_DIR <dir> SCHEMAS <file>... [CATALOG <name>])
#
# Runs the record generator at build time over the given schema files and adds
# the generated classes to <target>, whose users then include
# "valueObjects/<Record>.h" from <dir>. The list of generated files is asked of
# the generator at configure time (which also rejects a bad schema early), and
# any change to a schema file or the generator reconfigures.
set(WF_RECORDGEN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/recordgen.py CACHE INTERNAL "")

function(wf_generate_records target)
  cmake_parse_arguments(G "" "OUT_DIR;CATALOG" "SCHEMAS" ${ARGN})
  set(args --out ${G_OUT_DIR})
  if(G_CATALOG)
    list(APPEND args --catalog ${G_CATALOG})
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${WF_RECORDGEN_SCRIPT} ${args} --list-outputs ${G_SCHEMAS}
    OUTPUT_VARIABLE outputs ERROR_VARIABLE errors RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The record schema is not valid:\n${errors}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${G_SCHEMAS} ${WF_RECORDGEN_SCRIPT})
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${WF_RECORDGEN_SCRIPT} ${args} ${G_SCHEMAS}
    DEPENDS ${G_SCHEMAS} ${WF_RECORDGEN_SCRIPT}
    COMMENT "Generating wire records for ${target}"
    VERBATIM)
  set_source_files_properties(${outputs} PROPERTIES GENERATED ON SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${outputs})
  # A generated record is a few dozen lines behind the same heavy headers, so
  # compiling each alone spends nearly all its time parsing them again: the
  # records are compiled in groups instead (the target's own sources stay alone).
  if(WF_UNITY_RECORDS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    set(index 0)
    foreach(file IN LISTS outputs)
      if(file MATCHES "\\.cpp$")
        math(EXPR group "${index} / ${WF_UNITY_RECORDS_BATCH}")
        set_source_files_properties(${file} PROPERTIES UNITY_GROUP "${target}_records_${group}")
        math(EXPR index "${index} + 1")
      endif()
    endforeach()
  endif()
  target_include_directories(${target} PUBLIC ${G_OUT_DIR})
endfunction()
