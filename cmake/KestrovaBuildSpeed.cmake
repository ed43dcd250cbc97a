# What keeps a full build short on a small machine (CI may have two cores).
#
# Precompiled headers (off unless asked for): the Qt, standard and test headers that most files
# include are parsed once per build instead of once per file. One small library owns each
# precompiled header and the targets whose compile flags match reuse it: the layer libraries and
# programs reuse the application's, the test programs the tests' (the same headers with GoogleTest
# and QtTest). With GCC and debug information the header is 190 MB, and mapping it into every
# compiler process cost more CPU time than the parsing it saved for all but the largest files, so
# the default build does without.
#
# Unity builds: each layer library and each test program compiles its files in batches, each batch
# one translation unit, so the headers and the templates they instantiate are compiled once per
# batch (the Qt headers are most of every file's compile). Helpers in a file's anonymous namespace
# must therefore have names that no other file of its folder uses. Turn it off
# (-DKESTROVA_UNITY_BUILD=OFF) for quick rebuilds of one file while working on it.
option(KESTROVA_PRECOMPILED_HEADERS "Parse the common Qt and standard headers once per build" OFF)
option(KESTROVA_UNITY_BUILD "Compile each library's and test program's files in batches" ON)
set(KESTROVA_UNITY_BATCH_SIZE 8 CACHE STRING "Files per translation unit of a unity build")

set(KESTROVA_PCH_HEADERS
    <QApplication> <QByteArray> <QColor> <QCoreApplication> <QDateTime> <QDir> <QEvent> <QFile>
    <QFileInfo> <QHBoxLayout> <QHash> <QIcon> <QImage> <QList> <QObject> <QPainter> <QPainterPath>
    <QPointer> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QUuid> <QVBoxLayout> <QVariant>
    <QWidget>
    <algorithm> <atomic> <chrono> <cmath> <functional> <memory> <mutex> <optional> <utility> <vector>)
set(KESTROVA_TEST_PCH_HEADERS ${KESTROVA_PCH_HEADERS}
    <QBuffer> <QSignalSpy> <QTemporaryDir> <QTest> <gtest/gtest.h> <gmock/gmock.h>)

# kestrova_add_pch(<name> HEADERS <header>... LIBRARIES <library>...): the library that owns one
# precompiled header, compiled with the usage requirements of the given libraries.
function(kestrova_add_pch name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "HEADERS;LIBRARIES")
    if(NOT KESTROVA_PRECOMPILED_HEADERS)
        return()
    endif()
    set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles nothing: its library owns a precompiled header.\n")
    add_library(${name} STATIC ${source})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
    target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# kestrova_use_pch(<target> <owner>): the target reuses the owner's precompiled header.
function(kestrova_use_pch target owner)
    if(KESTROVA_PRECOMPILED_HEADERS)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    endif()
endfunction()

# kestrova_unity_build(<target>): the target's files compile in batches.
function(kestrova_unity_build target)
    if(KESTROVA_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTROVA_UNITY_BATCH_SIZE})
    endif()
endfunction()
