# Turns files into a generated C++ source: one std::string_view per file, looked up by base name
# through <NAMESPACE>::Find, which HEADER declares.
function(kestrova_embed target)
  cmake_parse_arguments(E "" "OUTPUT;NAMESPACE;HEADER" "FILES" ${ARGN})
  add_custom_command(
    OUTPUT ${E_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${E_OUTPUT} "-DFILES=${E_FILES}" -DNAMESPACE=${E_NAMESPACE}
            -DHEADER=${E_HEADER} -P ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    DEPENDS ${E_FILES} ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    COMMENT "Embedding ${target}"
    VERBATIM)
endfunction()
