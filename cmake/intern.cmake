# Checks the rule for internal headers: a header in src/<pakket>/intern/ is
# included only by that package's own files (its sources, tests and fuzz
# targets, and its benchmarks in bench/<pakket>/), never by another package
# or by a public header of its own package.
#
#   cmake -DBRON=<source folder> -P cmake/intern.cmake
if(NOT BRON)
  message(FATAL_ERROR "intern: BRON is not set")
endif()
file(GLOB_RECURSE bestanden RELATIVE ${BRON}
  ${BRON}/src/*.h ${BRON}/src/*.cpp ${BRON}/app/*.h ${BRON}/app/*.cpp ${BRON}/tools/*.h ${BRON}/tools/*.cpp
  ${BRON}/bench/*.h ${BRON}/bench/*.cpp ${BRON}/tests/*.h ${BRON}/tests/*.cpp ${BRON}/third_party/pdfium/*.h
  ${BRON}/third_party/pdfium/*.cpp)
set(fouten "")
foreach(bestand ${bestanden})
  if(bestand MATCHES "^third_party/pdfium/node_modules/")
    continue()
  endif()
  file(STRINGS ${BRON}/${bestand} regels REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z0-9_]+/intern/")
  foreach(regel ${regels})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z0-9_]+)/intern/.*" "\\1" pakket "${regel}")
    set(eigen FALSE)
    if(bestand MATCHES "^(src|bench)/${pakket}/")
      set(eigen TRUE)
    endif()
    # A public header (outside intern/) must not show the insides.
    if(bestand MATCHES "^src/${pakket}/[^/]+\\.h$")
      set(eigen FALSE)
    endif()
    if(NOT eigen)
      string(APPEND fouten "\n  ${bestand}: ${regel}")
    endif()
  endforeach()
endforeach()
if(fouten)
  message(FATAL_ERROR "intern: headers of another package's intern/ folder, or shown by a public header:${fouten}")
endif()
