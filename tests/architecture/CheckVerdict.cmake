# What the check tests share: judge one case's run of a check against the fault it must report
# ("" when none), adding a line to `failures` in the caller's scope when they differ.
function(kestrova_judge_check name expected result out)
    if(expected STREQUAL "")
        if(NOT result EQUAL 0)
            set(failures ${failures} "${name}: refused: ${out}" PARENT_SCOPE)
        endif()
    elseif(result EQUAL 0)
        set(failures ${failures} "${name}: passed, expected \"${expected}\"" PARENT_SCOPE)
    else()
        string(FIND "${out}" "${expected}" at)
        if(at EQUAL -1)
            set(failures ${failures} "${name}: said \"${out}\", expected \"${expected}\"" PARENT_SCOPE)
        endif()
    endif()
endfunction()

# Ends the test with every difference found, one a line.
function(kestrova_report_failures)
    if(failures)
        list(JOIN failures "\n" text)
        message(FATAL_ERROR "${text}")
    endif()
endfunction()
