# Renders the logo (SVG) into the desktop's default icon: 16 x 16 RGBA bytes written as a C++
# initializer list. Run as a script:
#   cmake -DRSVG=<rsvg-convert> -DCONVERT=<convert> -DSVG=<logo.svg> -DCSS=<logo-icon.css>
#         -DOUT=<default_icon_rgba.inc> -P RenderIcon.cmake
set(png ${OUT}.png)
set(raw ${OUT}.rgba)
execute_process(COMMAND ${RSVG} -s ${CSS} -w 16 -h 16 ${SVG} -o ${png} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "rsvg-convert failed on ${SVG}")
endif()
execute_process(COMMAND ${CONVERT} ${png} -depth 8 rgba:${raw} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "convert could not turn ${png} into RGBA bytes")
endif()
file(SIZE ${raw} size)
if(NOT size EQUAL 1024)
  message(FATAL_ERROR "the rendered icon has ${size} bytes, not 16 x 16 x 4")
endif()
file(READ ${raw} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp "// Generated from the logo by cmake/RenderIcon.cmake. Do not edit.\n${bytes}\n")
file(RENAME ${OUT}.tmp ${OUT})
file(REMOVE ${png} ${raw})
