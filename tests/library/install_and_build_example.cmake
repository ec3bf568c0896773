# cmake -DBUILD_DIR=... -DWORK_DIR=... -DEXAMPLES_DIR=... -DCXX=... -DCC=... -DCTRL_C_TEST=... -P this
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${status}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(installed include/mireldan/player.h include/mireldan/player_c.h include/mireldan/version.h
                  lib/cmake/mireldan/mireldanConfig.cmake
                  lib/pkgconfig/mireldan.pc bin/mireldan bin/mireldan-capture bin/modplay share/mireldan/kel-chip.mod
                  share/doc/mireldan/LICENSE)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "${installed} was not installed")
  endif()
endforeach()
set(module ${prefix}/share/mireldan/kel-chip.mod)

# One version in the header's macros, the CMake package and pkg-config.
file(STRINGS ${prefix}/include/mireldan/version.h macros REGEX "#define MIRELDAN_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE "[^;]*_MAJOR ([0-9]+);[^;]*_MINOR ([0-9]+);[^;]*_PATCH ([0-9]+)" "\\1.\\2.\\3" header_version
       "${macros}")
include(${prefix}/lib/cmake/mireldan/mireldanConfigVersion.cmake)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --modversion mireldan)
string(STRIP "${output}" pkg_config_version)
if(NOT header_version STREQUAL PACKAGE_VERSION OR NOT header_version STREQUAL pkg_config_version)
  message(FATAL_ERROR "versions differ: header ${header_version}, CMake package ${PACKAGE_VERSION}, "
                      "pkg-config ${pkg_config_version}")
endif()

# With find_package, C++ and C.
run(${CMAKE_COMMAND} -S ${EXAMPLES_DIR} -B ${WORK_DIR}/examples -G Ninja -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/examples)
run(${WORK_DIR}/examples/effects_over_music --help)
if(NOT output MATCHES "Usage: effects_over_music MODULE")
  message(FATAL_ERROR "the example's help reads:\n${output}")
endif()

# With pkg-config alone, C++ and C.
run(pkg-config --cflags --libs mireldan)
separate_arguments(flags UNIX_COMMAND "${output}")
set(by_pkg_config ${WORK_DIR}/pkg-config)
file(MAKE_DIRECTORY ${by_pkg_config})
run(${CXX} -std=c++17 ${EXAMPLES_DIR}/effects_over_music.cpp ${flags} -Wl,-rpath,${prefix}/lib
    -o ${by_pkg_config}/effects_over_music)
run(${CC} -std=c99 ${EXAMPLES_DIR}/render_to_wav.c ${flags} -Wl,-rpath,${prefix}/lib -o ${by_pkg_config}/render_to_wav)

# The C example's render is the installed modplay's, byte for byte: the same
# player, the same pass, the same file.
run(${prefix}/bin/modplay --render ${WORK_DIR}/modplay.wav --replay tracker --stereo 70 --rate 44100 ${module})
foreach(build ${WORK_DIR}/examples ${by_pkg_config})
  run(${build}/render_to_wav ${module} ${build}/song.wav)
  run(${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/modplay.wav ${build}/song.wav)
endforeach()

# Ctrl-C ends the C++ example, the terminal as it was.
run(${CTRL_C_TEST} ${by_pkg_config}/effects_over_music ${module} ${WORK_DIR}/terminal)
