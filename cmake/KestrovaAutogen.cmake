# Sources are globbed. When a glob finds a new file, CMake regenerates the build, but the Qt
# code generator of a target (moc) does not notice a new header and would not run for it, leaving
# its class without meta-object code. When a target's source list changes, its generator's stamp
# is removed here, so the next build runs the generator again.
function(kestrova_autogen_tracks_sources target)
    get_target_property(sources ${target} SOURCES)
    list(SORT sources)
    string(REPLACE ";" "\n" content "${sources}")
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
    set(previous "")
    if(EXISTS "${list_file}")
        file(READ "${list_file}" previous)
    endif()
    if(NOT previous STREQUAL "${content}")
        file(WRITE "${list_file}" "${content}")
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
    endif()
endfunction()
