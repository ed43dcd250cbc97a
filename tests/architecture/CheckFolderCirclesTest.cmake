# Runs the circle check on small trees, one case each, and compares what it says with what it must.
#   cmake -DCHECK=<cmake/CheckFolderCircles.cmake> -DWORK_DIR=<scratch folder> -P CheckFolderCirclesTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/CheckVerdict.cmake)

# name | files, each "path:what it includes" separated by "," | the fault the check must report
# ("" when none). The check looks at the folder "a"; a name alone is a header of the same folder
# only when that header exists.
set(cases
    "chain|a/X.h:Y.h,a/Y.h:a/Z.h,a/Z.cpp:a/Z.h|"
    "a source and its own header|a/X.cpp:X.h,a/X.h:Y.h|"
    "through a header and a source|a/X.h:Y.h,a/Y.h:c/C.h,a/Y.cpp:a/X.h|a/X -> a/Y"
    "three files round|a/X.h:c/C.h,a/X.cpp:a/Y.h,a/Y.h:c/C.h,a/Y.cpp:Z.h,a/Z.h:X.h|a/Z -> a/X"
    "a namesake in another folder|a/X.h:b/Y.h,a/Y.h:a/X.h,b/Y.h:a/X.h|"
    "a folder inside|a/X.h:a/in/Y.h,a/in/Y.h:a/X.h|")

set(failures "")
foreach(case ${cases})
    string(REPLACE "|" ";" fields "${case}")
    list(LENGTH fields n)
    list(GET fields 0 name)
    list(GET fields 1 files)
    set(expected "")
    if(n GREATER 2)
        list(GET fields 2 expected)
    endif()

    set(tree ${WORK_DIR}/tree)
    file(REMOVE_RECURSE ${tree})
    string(REPLACE "," ";" files "${files}")
    foreach(entry ${files})
        string(REPLACE ":" ";" parts "${entry}")
        list(GET parts 0 path)
        list(GET parts 1 header)
        file(APPEND ${tree}/${path} "#pragma once\n\n#include <vector>\n#include \"${header}\" // why\n")
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DFOLDERS=a -P ${CHECK}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    kestrova_judge_check("${name}" "${expected}" "${result}" "${out}")
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})

kestrova_report_failures()
