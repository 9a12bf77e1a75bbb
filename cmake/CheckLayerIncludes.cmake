# cmake -DFILES=a|b|... -DSTAMP=file -P CheckLayerIncludes.cmake
#
# Fails when a file names a header by a path that climbs out of its folder ("../") or by
# an absolute path. The compiler looks for such a header beside the including file, not
# in the layer's view, so it would pass by the seams; a header is named from src/
# ("platform/dos/volume.h"). Touches STAMP when every file passes.
string(REPLACE "|" ";" files "${FILES}")
set(failed "")
foreach(f ${files})
  file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](/|[^\">]*\\.\\./)")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(APPEND failed "\n  ${f}: ${line}")
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "an include climbs out of its folder and past the layer's view (name the header "
                      "from src/, as \"platform/dos/volume.h\"):${failed}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
