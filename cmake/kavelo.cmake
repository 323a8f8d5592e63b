# Shared build rules: warnings, third-party libraries, and the helpers that
# every package uses to declare its library, its tests and its fuzz targets.

# Every preset compiles through ccache when the machine has it (Debian's
# ccache, installed by scripts/setup). Its cache lives outside the clone
# (~/.cache/ccache, or $CCACHE_DIR), so a fresh clone compiles only what
# changed. A preset or the command line may set its own launcher.
option(KAVELO_CCACHE "Compile through ccache when it is installed" ON)
if(KAVELO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(KAVELO_CCACHE_PROGRAMMA ccache)
  if(KAVELO_CCACHE_PROGRAMMA)
    set(CMAKE_C_COMPILER_LAUNCHER ${KAVELO_CCACHE_PROGRAMMA})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${KAVELO_CCACHE_PROGRAMMA})
  endif()
endif()

add_library(kavelo_waarschuwingen INTERFACE)
target_compile_options(kavelo_waarschuwingen INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # libstdc++ 12 only offers <expected> when the compiler claims C++20
  # concepts in full; clang 16 implements what that header uses.
  target_compile_options(kavelo_waarschuwingen INTERFACE
    -Wthread-safety -Wno-builtin-macro-redefined -Wno-macro-redefined -D__cpp_concepts=202002L)
endif()
if(KAVELO_WERROR)
  target_compile_options(kavelo_waarschuwingen INTERFACE -Werror)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
# Debian builds cpp-httplib as a library whose flags change its class layout:
# every user links it through this target.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# kavelo_pakket(naam SOURCES a.cpp ... LIBS dep ...)
# One package: a static library kavelo_<naam> with its folder as include root
# (so users write #include "naam/naam.h"), and the unit tests beside the code
# (every *_test.cpp in the folder) in one test program kavelo_<naam>_test.
function(kavelo_pakket naam)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;TEST_LIBS" ${ARGN})
  add_library(kavelo_${naam} STATIC ${P_SOURCES})
  add_library(kavelo::${naam} ALIAS kavelo_${naam})
  target_include_directories(kavelo_${naam} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kavelo_${naam} PUBLIC ${P_LIBS} PRIVATE kavelo_waarschuwingen)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests AND NOT KAVELO_FUZZ)
    add_executable(kavelo_${naam}_test ${tests})
    target_link_libraries(kavelo_${naam}_test PRIVATE kavelo_${naam} ${P_TEST_LIBS}
      GTest::gtest GTest::gmock GTest::gtest_main kavelo_waarschuwingen)
    target_compile_definitions(kavelo_${naam}_test PRIVATE
      KAVELO_BRON="${PROJECT_SOURCE_DIR}" KAVELO_BOUW="${PROJECT_BINARY_DIR}")
    # Labels go on the folder: the test discovery of this CMake version
    # cannot pass a list of labels per test.
    set_property(DIRECTORY APPEND PROPERTY LABELS unit ${naam})
    gtest_discover_tests(kavelo_${naam}_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
  endif()
endfunction()

# kavelo_moduul(naam SOURCES a.cpp ... LIBS dep ... KOP pakket/x.h FUNCTIE ns::Naam)
# A shared module (see kern/moduul.h): the MODULE library kavelo_<naam>_moduul
# and the target kavelo::<naam>_moduul, a static library whose one function
# FUNCTIE (declared in KOP) gives the module's bytes. The module keeps its
# own copies of the packages in LIBS (list each package it needs, also those
# they build on: they are compiled position-independent) and exports only
# what KERN_MODUUL_UIT marks.
function(kavelo_moduul naam)
  cmake_parse_arguments(P "" "KOP;FUNCTIE" "SOURCES;LIBS" ${ARGN})
  set(doel kavelo_${naam}_moduul)
  add_library(${doel} MODULE ${P_SOURCES})
  target_include_directories(${doel} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${doel} PRIVATE ${P_LIBS} kavelo_waarschuwingen)
  foreach(lib ${P_LIBS})
    if(TARGET ${lib})
      get_target_property(echt ${lib} ALIASED_TARGET)
      if(NOT echt)
        set(echt ${lib})
      endif()
      get_target_property(soort ${echt} TYPE)
      if(soort STREQUAL "STATIC_LIBRARY")
        set_property(TARGET ${echt} PROPERTY POSITION_INDEPENDENT_CODE ON)
      endif()
    endif()
  endforeach()
  # Every name stays inside but the exported two; a name missing from the
  # link is an error now rather than when the program loads it. Debug
  # information stays out of the bytes the program carries.
  set_target_properties(${doel} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${doel} PRIVATE -Wl,--exclude-libs,ALL -Wl,-z,defs -Wl,--strip-debug)
  # Built with a sanitizer (the presets set it for the compiler and the
  # programs' link), a module links its runtime too.
  string(REGEX MATCHALL "-fsanitize=[^ ]+" sanering "${CMAKE_CXX_FLAGS}")
  list(FILTER sanering EXCLUDE REGEX "fuzzer")
  target_link_options(${doel} PRIVATE ${sanering})

  string(REGEX MATCH "^(.*)::([^:]+)$" deel "${P_FUNCTIE}")
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${doel}.cpp)
  add_custom_command(
    OUTPUT ${cpp}
    COMMAND ${CMAKE_COMMAND} -DMODUUL=$<TARGET_FILE:${doel}> -DUIT=${cpp} -DKOP=${P_KOP}
      -DNAAMRUIMTE=${CMAKE_MATCH_1} -DFUNCTIE=${CMAKE_MATCH_2} -P ${PROJECT_SOURCE_DIR}/cmake/moduul.cmake
    DEPENDS ${doel} ${PROJECT_SOURCE_DIR}/cmake/moduul.cmake ${PROJECT_SOURCE_DIR}/cmake/inbouwen.cmake
    COMMENT "Het moduul ${naam} inbouwen"
    VERBATIM)
  add_library(${doel}_bytes STATIC ${cpp})
  add_library(kavelo::${naam}_moduul ALIAS ${doel}_bytes)
  target_include_directories(${doel}_bytes PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${doel}_bytes PRIVATE kavelo_waarschuwingen)
endfunction()

# kavelo_fuzz(naam bron.cpp LIBS ...): a libFuzzer target, only in the fuzz build.
function(kavelo_fuzz naam bron)
  cmake_parse_arguments(P "" "" "LIBS" ${ARGN})
  if(KAVELO_FUZZ)
    add_executable(fuzz_${naam} ${bron})
    target_link_libraries(fuzz_${naam} PRIVATE ${P_LIBS} kavelo_waarschuwingen)
    target_compile_options(fuzz_${naam} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${naam} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

# The window (GTK 3 with WebKitGTK) and the tray icon (Ayatana AppIndicator).
# KAVELO_VENSTER off, or a library missing, builds the packages' other
# platform files instead: the page then opens in the user's browser and the
# background process runs without an icon.
set(KAVELO_MET_WEBKIT OFF)
set(KAVELO_MET_INDICATOR OFF)
if(KAVELO_VENSTER)
  pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKITGTK IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(APPINDICATOR IMPORTED_TARGET ayatana-appindicator3-0.1)
  if(GTK3_FOUND AND WEBKITGTK_FOUND)
    set(KAVELO_MET_WEBKIT ON)
  endif()
  if(GTK3_FOUND AND APPINDICATOR_FOUND)
    set(KAVELO_MET_INDICATOR ON)
  endif()
endif()
message(STATUS "kavelo: venster met WebKitGTK ${KAVELO_MET_WEBKIT}, menubalk met AppIndicator ${KAVELO_MET_INDICATOR}")
