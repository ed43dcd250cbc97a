# Runs the layer check on small trees, one case each, and compares what it says with what it must.
#   cmake -DCHECK=<cmake/CheckLayers.cmake> -DWORK_DIR=<scratch folder> -P CheckLayersTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/CheckVerdict.cmake)

set(table ${WORK_DIR}/LayerTable.cmake)
file(MAKE_DIRECTORY ${WORK_DIR})
# base/part sits below base's other files' users: a folder inside a layer is a layer of its own.
file(WRITE ${table} [=[
set(KESTROVA_LAYERS base/part base low high side)
set("KESTROVA_USES_base/part" "")
set("KESTROVA_USES_base" "base/part")
set("KESTROVA_USES_low" "base")
set("KESTROVA_USES_high" "low")
set("KESTROVA_USES_side" "base")
]=])

# name | file | what it includes | the fault the check must report ("" when none)
set(cases
    "down|high/A.cpp|base/part/P.h|"
    "own folder|low/A.h|A2.h|"
    "not ours|low/A.cpp|support/Fake.h|"
    "up|low/A.h|high/H.h|low may not use high"
    "sideways|side/A.cpp|low/L.h|side may not use low"
    "inner part up|base/part/P.h|base/B.h|base/part may not use base"
    "relative|low/A.cpp|../high/H.h|by a relative path"
    "outside every layer|stray/A.cpp|base/B.h|belongs to no layer")

set(failures "")
foreach(case ${cases})
    string(REPLACE "|" ";" fields "${case}")
    list(LENGTH fields n)
    list(GET fields 0 name)
    list(GET fields 1 path)
    list(GET fields 2 header)
    set(expected "")
    if(n GREATER 3)
        list(GET fields 3 expected)
    endif()

    set(tree ${WORK_DIR}/tree)
    file(REMOVE_RECURSE ${tree})
    file(WRITE ${tree}/${path} "#pragma once\n\n#include <vector>\n#include \"${header}\" // why\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DLAYER_TABLE=${table} -P ${CHECK}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    kestrova_judge_check("${name}" "${expected}" "${result}" "${out}")
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})

kestrova_report_failures()
