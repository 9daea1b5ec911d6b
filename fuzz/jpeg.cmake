# JPEG picture loader on Linux: the same loader source over Debian's libjpeg
# (libjpeg62-turbo-dev) and a small <windows.h> stand-in, with the global-memory
# calls counted as in the wine64 test build (the counting header is forced in
# here; the loader itself knows nothing of it).
find_package(JPEG REQUIRED)
set_source_files_properties(${PELLMAR_TOP}/src/decode/jpeg_loader.cpp PROPERTIES
  COMPILE_OPTIONS "-include;counted_global_memory.h")

add_library(native_jpeg_loader STATIC
  ${PELLMAR_TOP}/src/decode/jpeg_loader.cpp
  ${PELLMAR_TOP}/tests/native/windows_standin.cpp
  ${PELLMAR_TOP}/tests/decode/counted_global_memory.cpp)
target_include_directories(native_jpeg_loader BEFORE PUBLIC
  ${PELLMAR_TOP}/tests/native
  ${PELLMAR_TOP}/src/decode
  ${PELLMAR_TOP}/tests/decode
  ${PELLMAR_TOP}/lib)
target_link_libraries(native_jpeg_loader PUBLIC JPEG::JPEG native_picture)

add_library(native_jpeg_fixtures STATIC ${PELLMAR_TOP}/tests/support/jpeg_fixtures.cpp)
target_include_directories(native_jpeg_fixtures PUBLIC ${PELLMAR_TOP}/tests/support)
target_link_libraries(native_jpeg_fixtures PUBLIC JPEG::JPEG)

# The decode tables of tests/decode, under ASan and UBSan.
add_executable(jpeg_loader_native_test ${PELLMAR_TOP}/tests/decode/jpeg_loader_test.cpp)
target_link_libraries(jpeg_loader_native_test PRIVATE native_jpeg_loader native_jpeg_fixtures gtest_main)
add_test(NAME jpeg_loader_native_test COMMAND jpeg_loader_native_test)

# Arbitrary bytes as a JPEG file; see docs/fuzzing.md. The loader is compiled
# into the target itself so that its branches guide the fuzzer too.
pellmar_native_fuzzer(jpeg_loader_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpeg/jpeg_loader_fuzzer.cpp
          ${PELLMAR_TOP}/src/decode/jpeg_loader.cpp
          ${PELLMAR_TOP}/tests/native/windows_standin.cpp
          ${PELLMAR_TOP}/tests/decode/counted_global_memory.cpp
          ${PELLMAR_TOP}/lib/picture/refusal.cpp
  LIBS JPEG::JPEG)
target_include_directories(jpeg_loader_fuzzer BEFORE PRIVATE
  ${PELLMAR_TOP}/tests/native
  ${PELLMAR_TOP}/src/decode
  ${PELLMAR_TOP}/tests/decode
  ${PELLMAR_TOP}/lib)

# Writes the small seed corpus kept in fuzz/jpeg/corpus.
add_executable(jpeg_seed_corpus ${CMAKE_CURRENT_LIST_DIR}/jpeg/seed_corpus.cpp)
target_link_libraries(jpeg_seed_corpus PRIVATE native_jpeg_fixtures)
