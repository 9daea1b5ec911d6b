# The album display's EXIF orientation reader on Linux: one libFuzzer target.
pellmar_native_fuzzer(exif_orientation_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/album_display/exif_orientation_fuzzer.cpp
          ${PELLMAR_TOP}/album/display/exif_orientation.cpp ${PELLMAR_TOP}/lib/text/utf8.cpp)
target_include_directories(exif_orientation_fuzzer PRIVATE ${PELLMAR_TOP}/album/display ${PELLMAR_TOP}/lib)

# Which part of the window each monitor shows, and which monitor takes the next picture.
add_executable(screens_test ${PELLMAR_TOP}/tests/album_display/screens_test.cpp
  ${PELLMAR_TOP}/album/display/screen_layout.cpp ${PELLMAR_TOP}/album/display/screen_turns.cpp)
target_include_directories(screens_test PRIVATE ${PELLMAR_TOP}/album/display)
target_link_libraries(screens_test PRIVATE gtest_main)
add_test(NAME screens_test COMMAND screens_test)
