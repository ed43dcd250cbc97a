# Writes FOLDER/index.html: every picture <name>-light.png beside its <name>-dark.png.
#   cmake -DFOLDER=<build/ui-demo> -P WriteIndex.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT FOLDER)
    message(FATAL_ERROR "WriteIndex: FOLDER is required")
endif()
file(GLOB pictures RELATIVE ${FOLDER} ${FOLDER}/*-light.png)
if(NOT pictures)
    message(FATAL_ERROR "WriteIndex: no pictures in ${FOLDER}")
endif()
list(SORT pictures)

set(rows "")
set(missing "")
foreach(light ${pictures})
    string(REGEX REPLACE "-light\\.png$" "" name "${light}")
    if(NOT EXISTS ${FOLDER}/${name}-dark.png)
        list(APPEND missing ${name})
    endif()
    string(APPEND rows "<h2 id=\"${name}\">${name}</h2>\n<div class=\"pair\">"
        "<a class=\"light\" href=\"${name}-light.png\"><img src=\"${name}-light.png\" alt=\"${name}, light\"></a>"
        "<a class=\"dark\" href=\"${name}-dark.png\"><img src=\"${name}-dark.png\" alt=\"${name}, dark\"></a>"
        "</div>\n")
endforeach()
if(missing)
    message(FATAL_ERROR "WriteIndex: no dark picture beside ${missing}")
endif()

list(LENGTH pictures count)
file(WRITE ${FOLDER}/index.html "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>Kestrova: screenshots</title>
<style>
body { font-family: sans-serif; margin: 24px; background: #f4f4f6; color: #1d1d1f; }
h2 { font-size: 15px; font-weight: 600; margin: 28px 0 8px; }
.pair { display: flex; gap: 16px; align-items: flex-start; }
.pair a { flex: 1 1 0; min-width: 0; padding: 12px; border-radius: 8px; }
.pair .light { background: #ffffff; }
.pair .dark { background: #1c1c1e; }
.pair img { display: block; max-width: 100%; height: auto; }
</style>
</head>
<body>
<h1>Kestrova: ${count} screens, light and dark</h1>
<p>Drawn at twice their size, as on a high-density screen, by <code>make screenshots</code>.</p>
${rows}</body>
</html>
")
message(STATUS "Screenshots: ${FOLDER}/index.html (${count} pictures in each scheme)")
