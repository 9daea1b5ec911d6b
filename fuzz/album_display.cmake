# The album display's EXIF orientation reader on Linux: one libFuzzer target.
pellmar_native_fuzzer(exif_orientation_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/album_display/exif_orientation_fuzzer.cpp
          ${PELLMAR_TOP}/album/display/exif_orientation.cpp ${PELLMAR_TOP}/lib/text/utf8.cpp)
target_include_directories(exif_orientation_fuzzer PRIVATE ${PELLMAR_TOP}/album/display ${PELLMAR_TOP}/lib)
