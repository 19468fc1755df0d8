# Writes the licence in LICENSE as a Debian copyright file in the
# machine-readable format: its copyright line becomes the Copyright field,
# with the years of the first and the latest release in the changelog before
# the holder, and the text after it the licence paragraph (Expat is Debian's
# name for the MIT licence).
#   cmake -DLICENSE=LICENSE -DCHANGELOG=doc/changelog -DOUTPUT=copyright
#         -P cmake/DebianCopyright.cmake
file(READ "${LICENSE}" text)
if(NOT text MATCHES "\nCopyright ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "${LICENSE} has no copyright line followed by the licence")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" body)

# The trailer line of each release: " -- NAME <ADDRESS>  Day, DD Mon YYYY ...".
file(STRINGS "${CHANGELOG}" trailers REGEX "^ -- .*  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9] ")
list(TRANSFORM trailers REPLACE "^.*  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] ([0-9][0-9][0-9][0-9]) .*$" "\\1")
if(NOT trailers)
  message(FATAL_ERROR "${CHANGELOG} names no release")
endif()
list(GET trailers 0 latest)
list(GET trailers -1 first)
set(years ${first})
if(NOT latest STREQUAL first)
  set(years "${first}-${latest}")
endif()

# Every line of the licence indented by one blank, an empty line as " .".
string(REPLACE "\n\n" "\n.\n" body "${body}")
string(REPLACE "\n" "\n " body "${body}")
file(WRITE "${OUTPUT}"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: QUESTIONEER\n"
  "\n"
  "Files: *\n"
  "Copyright: ${years} ${holder}\n"
  "License: Expat\n"
  " ${body}\n")
