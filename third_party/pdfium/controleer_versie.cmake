# Fails when node_modules holds another @hyzyla/pdfium than the lock pins:
# the cache key is made from the lock, so a stale node_modules (npm ci is
# only run when the folder is missing) would be compiled under the wrong
# name. Run by the build before bouw_wasm.cmake.
#
# -DLOCK=package-lock.json -DPAKKET=node_modules/@hyzyla/pdfium/package.json
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${PAKKET}")
  message(FATAL_ERROR "PDFium: ${PAKKET} ontbreekt; run scripts/setup (npm ci in third_party/pdfium)")
endif()
file(READ "${LOCK}" lock)
file(READ "${PAKKET}" pakket)
string(JSON gepind GET "${lock}" packages node_modules/@hyzyla/pdfium version)
string(JSON aanwezig GET "${pakket}" version)
if(NOT gepind STREQUAL aanwezig)
  get_filename_component(map "${LOCK}" DIRECTORY)
  message(FATAL_ERROR "PDFium: node_modules has @hyzyla/pdfium ${aanwezig}, the lock pins ${gepind}; "
    "run: rm -rf ${map}/node_modules && scripts/setup")
endif()
