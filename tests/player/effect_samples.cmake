# The effect-sample operations: their card traffic in virtual time, and
# beside music playing in real time, fired from a thread of their own.
mireldan_test(effect_samples_test effect_samples_test.cpp)
target_link_libraries(effect_samples_test PRIVATE engine player platform_bus platform_capture platform_gf1 platform_pc
                                                  platform_host_audio test_support)

# The real-time case for the full 10 s of 1000 plays a second.
add_test(NAME effect_samples_real_time_10s
         COMMAND effect_samples_test --gtest_filter=EffectSamplesRealTimeTest.*)
set_tests_properties(effect_samples_real_time_10s PROPERTIES ENVIRONMENT MIRELDAN_EFFECT_SECONDS=10 LABELS slow
                                                             TIMEOUT 120)

# The same tests, and the audio pulled on a thread of its own as a device
# pulls it, with the player, the card, the timer path and the audio thread
# built under ThreadSanitizer; a race fails the test it happens in.
option(MIRELDAN_TSAN "Also build the effect-sample tests with ThreadSanitizer" OFF)
if(MIRELDAN_TSAN)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(EFFECT_TSAN REQUIRED IMPORTED_TARGET sdl2)
  mireldan_sources_of(tsan_sources engine player platform_bus platform_vga platform_gf1 platform_gf1_resampler platform_pc
                      platform_time platform_host_audio platform_math test_support)
  add_executable(effect_samples_tsan_test effect_samples_test.cpp ${PROJECT_SOURCE_DIR}/tests/pc/audio_pull_test.cpp
                                          ${tsan_sources})
  mireldan_target(effect_samples_tsan_test)
  set(tsan -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(effect_samples_tsan_test PRIVATE ${tsan})
  target_link_options(effect_samples_tsan_test PRIVATE ${tsan})
  target_link_libraries(effect_samples_tsan_test PRIVATE GTest::gtest_main PkgConfig::EFFECT_TSAN)
  gtest_discover_tests(effect_samples_tsan_test TEST_PREFIX "tsan." DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS tsan ENVIRONMENT TSAN_OPTIONS=halt_on_error=1)
  add_test(NAME tsan.effect_samples_real_time_10s
           COMMAND effect_samples_tsan_test --gtest_filter=EffectSamplesRealTimeTest.*)
  set_tests_properties(tsan.effect_samples_real_time_10s
                       PROPERTIES ENVIRONMENT "MIRELDAN_EFFECT_SECONDS=10;TSAN_OPTIONS=halt_on_error=1"
                                  LABELS "tsan;slow" TIMEOUT 300)
endif()
