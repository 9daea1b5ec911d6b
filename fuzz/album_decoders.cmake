# The album library's own decoders (BMP, TIFF, PCX, TGA, Photo CD) on Linux:
# the decode tables of tests/album_decoders, the real TIFFs of common writers,
# and two libFuzzer targets. libtiff comes from cmake/codecs (imageloader.cmake
# adds it).
set(ALBUM_DECODER_SOURCES
  ${PELLMAR_TOP}/album/decoders/bmp.cpp
  ${PELLMAR_TOP}/album/decoders/tiff.cpp
  ${PELLMAR_TOP}/album/decoders/pcx.cpp
  ${PELLMAR_TOP}/album/decoders/tga.cpp
  ${PELLMAR_TOP}/album/decoders/pcd.cpp)

add_library(native_album_decoders STATIC ${ALBUM_DECODER_SOURCES})
target_include_directories(native_album_decoders PUBLIC ${PELLMAR_TOP}/album/decoders)
target_link_libraries(native_album_decoders PUBLIC native_picture pellmar_tiff)

add_executable(album_decoders_native_test ${PELLMAR_TOP}/tests/album_decoders/decoder_tests.cpp)
target_include_directories(album_decoders_native_test PRIVATE ${PELLMAR_TOP}/tests/album_decoders ${PELLMAR_TOP}/tests/support)
target_link_libraries(album_decoders_native_test PRIVATE native_album_decoders gtest_main)
add_test(NAME album_decoders_native_test COMMAND album_decoders_native_test)

add_executable(tiff_real_pictures_test ${PELLMAR_TOP}/tests/album_decoders/tiff_real_pictures_test.cpp)
target_link_libraries(tiff_real_pictures_test PRIVATE native_album_decoders gtest_main)
add_test(NAME tiff_real_pictures_test COMMAND tiff_real_pictures_test)

# Writes a seed corpus of generated pictures into the folder it is given.
add_executable(album_decoders_seed_writer ${CMAKE_CURRENT_LIST_DIR}/album_decoders/seed_writer.cpp)
target_include_directories(album_decoders_seed_writer PRIVATE ${PELLMAR_TOP}/tests/album_decoders ${PELLMAR_TOP}/tests/support)
target_link_libraries(album_decoders_seed_writer PRIVATE native_album_decoders gtest)

# Arbitrary bytes to one of the decoders, chosen by the first byte; see
# docs/fuzzing.md. The decoders are compiled into the target so that their
# branches guide the fuzzer.
pellmar_native_fuzzer(album_decoders_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/album_decoders/album_decoders_fuzzer.cpp ${ALBUM_DECODER_SOURCES}
          ${PICTURE_SOURCES}
  LIBS pellmar_tiff)
target_include_directories(album_decoders_fuzzer PRIVATE ${PELLMAR_TOP}/album/decoders ${PELLMAR_TOP}/lib
                                                         ${PELLMAR_WINDOWS_STANDIN_DIR})

# Arbitrary bytes as a TIFF file; libtiff is compiled into the target too
# (libjpeg-turbo under its JPEG codecs is linked).
get_target_property(_tiff_sources pellmar_tiff SOURCES)
get_target_property(_tiff_includes pellmar_tiff INCLUDE_DIRECTORIES)
pellmar_native_fuzzer(tiff_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/album_decoders/tiff_fuzzer.cpp ${PELLMAR_TOP}/album/decoders/tiff.cpp
          ${PICTURE_SOURCES} ${_tiff_sources} ${_zlib_sources}
  LIBS JPEG::JPEG)
target_include_directories(tiff_fuzzer PRIVATE ${PELLMAR_TOP}/album/decoders ${PELLMAR_TOP}/lib
                                               ${PELLMAR_WINDOWS_STANDIN_DIR} ${_tiff_includes} ${ZLIB_SOURCE_DIR})
