# The page build: Debian's em++ on the system's own sources and the devices a
# page needs, as single-threaded WebAssembly with its vector extension.
find_program(MIRELDAN_EMXX em++ REQUIRED)
set(MIRELDAN_WEB_FLAGS -std=c++20 -O2 -msimd128 -fno-exceptions -fno-rtti ${MIRELDAN_WARNINGS}
    -I${PROJECT_SOURCE_DIR} -I${PROJECT_BINARY_DIR})
# em++'s JS optimizer finds its modules there.
set(MIRELDAN_EMXX ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${MIRELDAN_EMXX})

# An object file per source, in this directory's objects/, rebuilt when the
# source or a header it includes changes.
function(mireldan_web_objects out)
  set(objects "")
  foreach(source IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER ${source} name)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/objects/${name}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${MIRELDAN_EMXX} ${MIRELDAN_WEB_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "em++ ${source}")
    list(APPEND objects ${object})
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

# The sources of the devices and stand-ins that the page and the tests under
# node share with the host build.
set(MIRELDAN_WEB_DEVICES
  platform/real_math.cpp platform/bus/port_bus.cpp platform/vga/vga.cpp
  platform/gf1/card.cpp platform/gf1/voice.cpp platform/gf1/volume.cpp platform/gf1/mixer.cpp
  platform/gf1/resampler.cpp platform/gf1/resampler_filter.cpp platform/gf1/resampler_kernel.cpp
  platform/pc/interval_timer.cpp platform/pc/interrupt_controller.cpp platform/pc/interrupt_system.cpp
  platform/pc/timer_driver.cpp platform/pc/card_audio.cpp platform/time/virtual_clock.cpp
  platform/capture/text_screen.cpp platform/capture/text_raster.cpp platform/capture/frame_recorder.cpp
  platform/capture/audio_track.cpp platform/pc/live_output.cpp platform/pc/guarded_device.cpp
  platform/time/audio_clock.cpp platform/time/steady_clock.cpp platform/web/no_audio_device.cpp
  engine/tick_watch.cpp engine/machine.cpp engine/stereo_mix.cpp)
list(TRANSFORM MIRELDAN_WEB_DEVICES PREPEND ${PROJECT_SOURCE_DIR}/)
list(APPEND MIRELDAN_WEB_DEVICES ${MIRELDAN_CONSOLE_FONT_SOURCE})
