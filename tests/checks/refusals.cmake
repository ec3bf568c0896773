# The layer and format checks on a small tree of their own: each refuses what
# it must and lets the rest through.
#   cmake -DTOOLS=... -DCLANG_FORMAT=... -DWORK=... -P refusals.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND git init -q WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "git init failed in ${WORK}")
endif()

# file, its one include, whether the layers allow it.
set(cases
  "video/plasma.h|\"player/rows.h\"|refused"
  "player/rows.cpp|<platform/host/sdl_audio.h>|refused"
  "player/timer.cpp|\"platform/ports.h\"|allowed"
  "intro/intro.cpp|\"video/frame.h\"|allowed"
  "engine/host.cpp|\"intro/intro.h\"|refused"
  "lib/module_player.cpp|\"engine/host.h\"|allowed"
  "apps/modplay/main.cpp|\"tests/support/corpus.h\"|refused"
  "apps/mireldan/main.cpp|\"platform/vga/vga.h\"|refused"
  "apps/mireldan-web/player.cpp|<platform/gf1/card.h>|refused"
  "apps/modplay/live_player.cpp|\"platform/pc/card_audio.h\"|refused"
  "apps/mireldan-capture/main.cpp|\"platform/capture/frame_recorder.h\"|allowed"
  "apps/modplay/terminal.cpp|\"engine/machine.h\"|allowed"
  "tests/pc/timer_test.cpp|\"apps/modplay/render.h\"|refused"
  "tests/pc/card_test.cpp|\"platform/host/sdl_audio.h\"|allowed"
  "platform/pc/card_audio.h|\"platform/capture/wav_file.h\"|refused"
  "platform/dos/show.cpp|\"player/front_end.h\"|allowed"
  "platform/dos/dos_files.cpp|\"player/loader.h\"|refused"
  "examples/play.c|\"player/rows.h\"|refused"
  "newfolder/tool.cpp|\"player/rows.h\"|refused")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 path)
  list(GET fields 1 include)
  file(WRITE ${WORK}/${path} "#include ${include}\n")
endforeach()
execute_process(COMMAND ${TOOLS}/check_layers.sh ${WORK} RESULT_VARIABLE status ERROR_VARIABLE report OUTPUT_QUIET)
if(status EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree that breaks its layers")
endif()
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 path)
  list(GET fields 2 expected)
  string(FIND "${report}" "${path}:" at)
  if(expected STREQUAL "refused" AND at EQUAL -1)
    message(FATAL_ERROR "the layer check let ${path} through:\n${report}")
  elseif(expected STREQUAL "allowed" AND NOT at EQUAL -1)
    message(FATAL_ERROR "the layer check refused ${path}:\n${report}")
  endif()
endforeach()

if(NOT CLANG_FORMAT)
  message(STATUS "no clang-format: the format check is not tried")
  return()
endif()
configure_file(${TOOLS}/../.clang-format ${WORK}/.clang-format COPYONLY)
file(REMOVE_RECURSE ${WORK}/video ${WORK}/player ${WORK}/intro ${WORK}/engine ${WORK}/lib ${WORK}/apps ${WORK}/tests
     ${WORK}/platform ${WORK}/examples ${WORK}/newfolder)
file(WRITE ${WORK}/good.cpp "int Answer() { return 42; }\n")
file(WRITE ${WORK}/bad.cpp "int  Answer( ){return 42;}\n")
execute_process(COMMAND ${TOOLS}/check_format.sh ${WORK} ${CLANG_FORMAT} RESULT_VARIABLE status ERROR_VARIABLE report
                OUTPUT_QUIET)
string(FIND "${report}" "bad.cpp" bad_at)
string(FIND "${report}" "good.cpp" good_at)
if(status EQUAL 0 OR bad_at EQUAL -1 OR NOT good_at EQUAL -1)
  message(FATAL_ERROR "the format check should name bad.cpp only (status ${status}):\n${report}")
endif()
