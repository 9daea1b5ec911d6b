# The album maker's JPEG DC scanner on Linux, over Debian's libjpeg: the
# differential test against the library's own coefficients and 1/8 decode,
# and a libFuzzer target (docs/fuzzing.md).
find_package(JPEG REQUIRED)
set(DC_SCANNER_SOURCES ${PELLMAR_TOP}/albummaker/thumbnails/jpeg_dc_image.cpp ${PICTURE_SOURCES})

add_executable(jpeg_dc_image_native_test
  ${PELLMAR_TOP}/tests/albummaker/jpeg_dc_image_test.cpp
  ${PELLMAR_TOP}/tests/support/jpeg_fixtures.cpp
  ${DC_SCANNER_SOURCES})
target_include_directories(jpeg_dc_image_native_test PRIVATE
  ${PELLMAR_TOP}/albummaker ${PELLMAR_TOP}/lib ${PELLMAR_TOP}/tests/support ${PELLMAR_WINDOWS_STANDIN_DIR})
target_link_libraries(jpeg_dc_image_native_test PRIVATE JPEG::JPEG gtest_main)
add_test(NAME jpeg_dc_image_native_test COMMAND jpeg_dc_image_native_test)

pellmar_native_fuzzer(jpeg_dc_scan_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/albummaker/jpeg_dc_scan_fuzzer.cpp ${DC_SCANNER_SOURCES}
  LIBS JPEG::JPEG)
target_include_directories(jpeg_dc_scan_fuzzer PRIVATE
  ${PELLMAR_TOP}/albummaker ${PELLMAR_TOP}/lib ${PELLMAR_TOP}/tests/support ${PELLMAR_WINDOWS_STANDIN_DIR})

# Writes its seeds: small pictures of every layout, in the fuzzer's input form.
add_executable(jpeg_dc_scan_seeds ${CMAKE_CURRENT_LIST_DIR}/albummaker/jpeg_dc_scan_seeds.cpp
  ${PELLMAR_TOP}/tests/support/jpeg_fixtures.cpp)
target_include_directories(jpeg_dc_scan_seeds PRIVATE ${PELLMAR_TOP}/tests/support)
target_link_libraries(jpeg_dc_scan_seeds PRIVATE JPEG::JPEG)
