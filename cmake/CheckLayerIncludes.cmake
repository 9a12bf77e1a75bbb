# cmake -DFILES=a|b|... -DSTAMP=file -P CheckLayerIncludes.cmake
#
# Fails when a file names a header the compiler would find past the layer's view: by a
# path that climbs out of its folder ("../"), by an absolute path, or by a quoted name
# that a file beside the including one answers ("startup.h" in src/frame/). A quoted
# include is looked for beside the including file before the include roots, so such a
# name passes by the seams; a header is named from src/ ("platform/dos/volume.h").
# Touches STAMP when every file passes.
string(REPLACE "|" ";" files "${FILES}")
set(climbing "")
set(beside "")
foreach(f ${files})
  file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](/|[^\">]*\\.\\./)")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(APPEND climbing "\n  ${f}: ${line}")
  endforeach()
  get_filename_component(folder "${f}" DIRECTORY)
  file(STRINGS "${f}" quoted REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line ${quoted})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    if(NOT name MATCHES "^/" AND NOT name MATCHES "\\.\\./" AND EXISTS "${folder}/${name}")
      string(STRIP "${line}" line)
      string(APPEND beside "\n  ${f}: ${line}")
    endif()
  endforeach()
endforeach()
set(failed "")
if(climbing)
  string(APPEND failed "an include climbs out of its folder and past the layer's view:${climbing}\n")
endif()
if(beside)
  string(APPEND failed "an include names a header beside the including file, which the compiler finds there "
                       "past the layer's view:${beside}\n")
endif()
if(failed)
  message(FATAL_ERROR "${failed}Name the header from src/, as \"platform/dos/volume.h\".")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
