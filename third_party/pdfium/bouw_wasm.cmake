# Translates pdfium.wasm to C and compiles it into DOEL/libpdfium_wasm.a,
# unless that is already there. Run by the build (cmake -P); several build
# folders may run it at the same time: a file lock makes one of them do the
# work and the others wait for it and reuse it.
#
# -DWASM= -DDOEL= -DWASM2C= -DCC= -DAR= -DRT= -DVLAGGEN= -DSTEMPEL=
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${WASM}")
  message(FATAL_ERROR "PDFium: ${WASM} ontbreekt; run scripts/setup (npm ci in third_party/pdfium)")
endif()

file(MAKE_DIRECTORY "${DOEL}")
file(LOCK "${DOEL}.slot" GUARD PROCESS TIMEOUT 3600 RESULT_VARIABLE slot)
if(NOT slot STREQUAL "0")
  message(FATAL_ERROR "PDFium: the lock ${DOEL}.slot: ${slot}")
endif()

if(NOT EXISTS "${DOEL}/libpdfium_wasm.a")
  # Left-overs of a build that was killed: nobody else holds the lock.
  file(GLOB oud LIST_DIRECTORIES true "${DOEL}.bouw-*")
  if(oud)
    file(REMOVE_RECURSE ${oud})
  endif()
  string(RANDOM LENGTH 8 toeval)
  set(werk "${DOEL}.bouw-${toeval}")
  file(REMOVE_RECURSE "${werk}")
  file(MAKE_DIRECTORY "${werk}")

  # Measured when /usr/bin/time is there: wall time and peak memory of the
  # compile, kept beside the library.
  set(meet "")
  if(EXISTS /usr/bin/time)
    set(meet /usr/bin/time -v -o "${werk}/compileren.tijd")
  endif()

  message(STATUS "PDFium: wasm2c ${WASM}")
  execute_process(
    COMMAND "${WASM2C}" "${WASM}" -n pdfium -o "${werk}/pdfium_wasm.c"
    RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "PDFium: wasm2c failed: ${r}")
  endif()

  message(STATUS "PDFium: compiling the translation (${VLAGGEN}); this takes a few minutes, once")
  execute_process(
    COMMAND ${meet} "${CC}" ${VLAGGEN} -I "${werk}" -I "${RT}" -c "${werk}/pdfium_wasm.c" -o "${werk}/pdfium_wasm.o"
    RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "PDFium: compiling pdfium_wasm.c failed: ${r}")
  endif()
  execute_process(
    COMMAND "${CC}" ${VLAGGEN} -I "${werk}" -I "${RT}" -c "${RT}/wasm-rt-impl.c" -o "${werk}/wasm-rt-impl.o"
    RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "PDFium: compiling wasm-rt-impl.c failed: ${r}")
  endif()
  execute_process(
    COMMAND "${AR}" rcs "${werk}/libpdfium_wasm.a" "${werk}/pdfium_wasm.o" "${werk}/wasm-rt-impl.o"
    RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "PDFium: ar failed: ${r}")
  endif()

  if(EXISTS "${werk}/compileren.tijd")
    file(STRINGS "${werk}/compileren.tijd" regels REGEX "Elapsed|Maximum resident")
    foreach(regel ${regels})
      string(STRIP "${regel}" regel)
      message(STATUS "PDFium: ${regel}")
    endforeach()
    file(RENAME "${werk}/compileren.tijd" "${DOEL}/compileren.tijd")
  endif()
  # The header first, the library last: the library's presence says the
  # folder is complete.
  file(RENAME "${werk}/pdfium_wasm.h" "${DOEL}/pdfium_wasm.h")
  file(RENAME "${werk}/libpdfium_wasm.a" "${DOEL}/libpdfium_wasm.a")
  file(REMOVE_RECURSE "${werk}")
endif()

file(LOCK "${DOEL}.slot" RELEASE)
file(TOUCH "${STEMPEL}")
