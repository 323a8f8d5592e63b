# Turning files into C++ sources at build time (included by the cmake -P
# scripts that write the generated sources: iconen.cmake, web_bestanden.cmake,
# moduul.cmake).
#
# kavelo_inbouw(<file> <array name> <source var> <length var>) appends
#   // <file name>
#   constexpr char <array name>[] = {'\x..', ..., '\0'};
# to <source var> and sets <length var> to the number of bytes (without the
# closing '\0').
function(kavelo_inbouw pad rij bron_var lengte_var)
  file(READ "${pad}" hex HEX)
  get_filename_component(naam "${pad}" NAME)
  kavelo_inbouw_hex("${hex}" "${naam}" ${rij} ${bron_var} ${lengte_var})
  set(${bron_var} "${${bron_var}}" PARENT_SCOPE)
  set(${lengte_var} ${${lengte_var}} PARENT_SCOPE)
endfunction()

# kavelo_inbouw_hex(<bytes as lower-case hex> <name> <array name> <source var>
# <length var>): the same for bytes made by the script itself.
function(kavelo_inbouw_hex hex naam rij bron_var lengte_var)
  string(LENGTH "${hex}" lengte)
  math(EXPR lengte "${lengte} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
  # Lines of 32 bytes keep the source readable by tools.
  string(REGEX REPLACE "(('[^']+',){32})" "\\1\n" hex "${hex}")
  set(${bron_var} "${${bron_var}}// ${naam}\nconstexpr char ${rij}[] = {\n${hex}'\\0'};\n\n" PARENT_SCOPE)
  set(${lengte_var} ${lengte} PARENT_SCOPE)
endfunction()

# kavelo_schrijf_bron(<generated .cpp> <source>) writes the source, leaving
# the file alone when it is unchanged (so nothing recompiles).
function(kavelo_schrijf_bron uit bron)
  file(WRITE "${uit}.tmp" "${bron}")
  file(COPY_FILE "${uit}.tmp" "${uit}" ONLY_IF_DIFFERENT)
  file(REMOVE "${uit}.tmp")
endfunction()
