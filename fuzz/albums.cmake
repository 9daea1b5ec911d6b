# pmalbum.dll's album parser and picture order on Linux: native tests and the
# libFuzzer target (see docs/fuzzing.md).
set(ALBUM_TEXT_SOURCES
  ${PELLMAR_TOP}/album/albums/album_text.cpp
  ${PELLMAR_TOP}/album/albums/picture_sequence.cpp
  ${PELLMAR_TOP}/album/albums/saved_round.cpp
  ${PELLMAR_TOP}/lib/text/utf8.cpp
  ${PELLMAR_TOP}/lib/text/path.cpp)

add_library(native_albums STATIC ${ALBUM_TEXT_SOURCES})
target_include_directories(native_albums PUBLIC ${PELLMAR_TOP}/album/albums ${PELLMAR_TOP}/lib ${PELLMAR_TOP}/include)

add_executable(album_text_test ${PELLMAR_TOP}/tests/albums/album_text_test.cpp ${PELLMAR_TOP}/tests/albums/saved_round_test.cpp)
target_link_libraries(album_text_test PRIVATE native_albums gtest_main)
add_test(NAME album_text_test COMMAND album_text_test)

pellmar_native_fuzzer(album_text_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/albums/album_text_fuzzer.cpp ${ALBUM_TEXT_SOURCES}
  LIBS)
target_include_directories(album_text_fuzzer PRIVATE ${PELLMAR_TOP}/album/albums ${PELLMAR_TOP}/lib ${PELLMAR_TOP}/include)
