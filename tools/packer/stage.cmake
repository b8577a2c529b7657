cmake_minimum_required(VERSION 3.25)
# Lays out the served web folder: cmake -P stage.cmake with
#   SOURCE_DIR     the project's web folder
#   FONT_DIR       the installed font package (node_modules/@fontsource-variable/geist)
#   STAGE_DIR      the folder to (re)create
#   RELEASE_ORIGIN the service origin the start page falls back to
#   FILES          the web folder's files to serve (names, ';'-separated)
# Line ends are fixed here, whatever the checkout did: .js and .css files get
# CR LF, .html and .txt files LF. shell.js gets RELEASE_ORIGIN filled in.
foreach(var SOURCE_DIR FONT_DIR STAGE_DIR RELEASE_ORIGIN FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "stage.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE_DIR}")
file(MAKE_DIRECTORY "${STAGE_DIR}")

function(stage_text source target ending)
  file(READ "${source}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  if(target STREQUAL "shell.js")
    string(REPLACE "@RELEASE_ORIGIN@" "${RELEASE_ORIGIN}" text "${text}")
  endif()
  if(ending STREQUAL "CRLF")
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  file(WRITE "${STAGE_DIR}/${target}" "${text}")
endfunction()

foreach(name IN LISTS FILES)
  if(name MATCHES "\\.(js|css)$")
    stage_text("${SOURCE_DIR}/${name}" "${name}" CRLF)
  elseif(name MATCHES "\\.(html|txt)$")
    stage_text("${SOURCE_DIR}/${name}" "${name}" LF)
  else()
    file(COPY_FILE "${SOURCE_DIR}/${name}" "${STAGE_DIR}/${name}" ONLY_IF_DIFFERENT)
  endif()
endforeach()

file(COPY_FILE "${FONT_DIR}/files/geist-latin-wght-normal.woff2" "${STAGE_DIR}/geist-latin.woff2")
file(COPY_FILE "${FONT_DIR}/files/geist-cyrillic-wght-normal.woff2" "${STAGE_DIR}/geist-cyrillic.woff2")
file(COPY_FILE "${FONT_DIR}/LICENSE" "${STAGE_DIR}/OFL-Geist.txt")
