# KoDll.dll's PSD reader: native tests and the libFuzzer target.
add_library(native_psd_reader STATIC ${PELLMAR_TOP}/imageloader/psd/psd_reader.cpp)
target_include_directories(native_psd_reader PUBLIC ${PELLMAR_TOP}/imageloader/psd)
target_link_libraries(native_psd_reader PUBLIC native_picture)

add_executable(psd_reader_test ${PELLMAR_TOP}/tests/imageloader/psd_reader_test.cpp)
target_include_directories(psd_reader_test PRIVATE ${PELLMAR_TOP}/tests/support ${PELLMAR_TOP}/tests)
target_link_libraries(psd_reader_test PRIVATE native_psd_reader gtest_main)
add_test(NAME psd_reader_test COMMAND psd_reader_test)

# Writes the seed documents into the folder it is given.
add_executable(psd_seed_writer ${CMAKE_CURRENT_SOURCE_DIR}/imageloader/psd_seed_writer.cpp)
target_include_directories(psd_seed_writer PRIVATE ${PELLMAR_TOP}/tests/support)

# The reader is compiled into the fuzzer itself, so it gets the coverage
# instrumentation that guides the fuzzer.
pellmar_native_fuzzer(psd_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/imageloader/psd_fuzzer.cpp
                      ${PELLMAR_TOP}/imageloader/psd/psd_reader.cpp ${PICTURE_SOURCES})
target_include_directories(psd_fuzzer PRIVATE ${PELLMAR_TOP}/imageloader/psd ${PELLMAR_TOP}/lib
                                              ${PELLMAR_WINDOWS_STANDIN_DIR})

# The PNG and GIF codecs (zlib, libspng, giflib), compiled here from the
# Debian sources that scripts/setup.sh unpacked, with the sanitizers.
set(PELLMAR_DEPS_DIR "${PELLMAR_TOP}/build/deps" CACHE PATH "Third-party sources and libraries from scripts/setup.sh")
if(NOT EXISTS "${PELLMAR_DEPS_DIR}/src/codec-sources.txt")
  message(FATAL_ERROR "PNG and GIF codec sources not found: run scripts/setup.sh")
endif()
file(STRINGS "${PELLMAR_DEPS_DIR}/src/codec-sources.txt" _codec_dirs)
foreach(_line IN LISTS _codec_dirs)
  if(_line MATCHES "^([A-Z0-9_]+)=(.*)$")
    set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()
add_subdirectory(${PELLMAR_TOP}/cmake/codecs ${CMAKE_BINARY_DIR}/codecs)

add_library(native_png_gif_readers STATIC ${PELLMAR_TOP}/imageloader/png/png_reader.cpp
            ${PELLMAR_TOP}/imageloader/gif/gif_reader.cpp ${PELLMAR_TOP}/imageloader/gif/gif_lzw.cpp)
target_include_directories(native_png_gif_readers PUBLIC ${PELLMAR_TOP}/imageloader ${PELLMAR_TOP}/imageloader/png ${PELLMAR_TOP}/imageloader/gif)
target_link_libraries(native_png_gif_readers PUBLIC native_picture PRIVATE pellmar_spng pellmar_gif)

add_executable(png_gif_reader_test ${PELLMAR_TOP}/tests/imageloader/png_gif_reader_test.cpp)
target_include_directories(png_gif_reader_test PRIVATE ${PELLMAR_TOP}/tests/support)
target_link_libraries(png_gif_reader_test PRIVATE native_png_gif_readers pellmar_gif pellmar_zlib gtest_main)
add_test(NAME png_gif_reader_test COMMAND png_gif_reader_test)

add_executable(png_gif_seed_writer ${CMAKE_CURRENT_SOURCE_DIR}/imageloader/png_gif_seed_writer.cpp)
target_include_directories(png_gif_seed_writer PRIVATE ${PELLMAR_TOP}/tests/support)

# The fuzzers compile the readers and the codecs into themselves, so all of it
# gets the coverage instrumentation that guides them. Pictures there may use
# at most a few MiB (PELLMAR_MAX_PICTURE_BYTES), so inputs stay fast while
# the same bound paths run.
get_target_property(_zlib_sources pellmar_zlib SOURCES)
get_target_property(_spng_sources pellmar_spng SOURCES)
get_target_property(_gif_sources pellmar_gif SOURCES)
pellmar_native_fuzzer(png_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/imageloader/png_fuzzer.cpp
                      ${PELLMAR_TOP}/imageloader/png/png_reader.cpp ${PICTURE_SOURCES}
                      ${_spng_sources} ${_zlib_sources})
pellmar_native_fuzzer(gif_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/imageloader/gif_fuzzer.cpp
                      ${PELLMAR_TOP}/imageloader/gif/gif_reader.cpp ${PELLMAR_TOP}/imageloader/gif/gif_lzw.cpp ${PICTURE_SOURCES}
                      ${_gif_sources})
foreach(_fuzzer png_fuzzer gif_fuzzer)
  target_include_directories(${_fuzzer} PRIVATE ${PELLMAR_TOP}/imageloader ${PELLMAR_TOP}/imageloader/png ${PELLMAR_TOP}/imageloader/gif ${PELLMAR_TOP}/lib ${PELLMAR_WINDOWS_STANDIN_DIR}
                             ${PELLMAR_TOP}/tests/support
                             ${ZLIB_SOURCE_DIR} ${SPNG_SOURCE_DIR}/spng ${GIFLIB_SOURCE_DIR})
  target_compile_definitions(${_fuzzer} PRIVATE SPNG_STATIC)
endforeach()

# KoDll.dll's FlashPix reader: the compound document, property set and tiles,
# JPEG tiles through Debian's libjpeg. Seeds are the fixtures that the wine64
# test fpx_test writes through the platform's structured storage (see
# docs/fuzzing.md).
find_package(JPEG REQUIRED)
pellmar_native_fuzzer(fpx_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/imageloader/fpx_fuzzer.cpp
                      ${PELLMAR_TOP}/imageloader/fpx/fpx_reader.cpp ${PELLMAR_TOP}/imageloader/fpx/compound_document.cpp
                      ${PELLMAR_TOP}/imageloader/fpx/jpeg_tile.cpp ${PICTURE_SOURCES}
                      LIBS JPEG::JPEG)
target_include_directories(fpx_fuzzer PRIVATE ${PELLMAR_TOP}/imageloader/fpx ${PELLMAR_TOP}/lib
                                              ${PELLMAR_WINDOWS_STANDIN_DIR})

# The reader under the sanitizers, on compound documents built by the test.
add_library(native_fpx_reader STATIC ${PELLMAR_TOP}/imageloader/fpx/fpx_reader.cpp
            ${PELLMAR_TOP}/imageloader/fpx/compound_document.cpp ${PELLMAR_TOP}/imageloader/fpx/jpeg_tile.cpp)
target_include_directories(native_fpx_reader PUBLIC ${PELLMAR_TOP}/imageloader/fpx)
target_link_libraries(native_fpx_reader PUBLIC native_picture JPEG::JPEG)
add_executable(fpx_reader_test ${PELLMAR_TOP}/tests/fpx/fpx_reader_test.cpp)
target_link_libraries(fpx_reader_test PRIVATE native_fpx_reader native_jpeg_fixtures gtest_main)
add_test(NAME fpx_reader_test COMMAND fpx_reader_test)
