# pmalbum.dll's WebP decoder for renditions, over libwebp compiled here from
# the Debian source that scripts/setup.sh unpacked (imageloader.cmake reads
# the source folders and adds the codecs' targets).
get_target_property(_webp_sources pellmar_webp SOURCES)
get_target_property(_webp_includes pellmar_webp INCLUDE_DIRECTORIES)
pellmar_native_fuzzer(webp_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/renditions/webp_fuzzer.cpp
                      ${PELLMAR_TOP}/album/renditions/webp_decoder.cpp ${PICTURE_SOURCES} ${_webp_sources})
target_include_directories(webp_fuzzer PRIVATE ${PELLMAR_TOP}/album ${PELLMAR_TOP}/lib ${PELLMAR_WINDOWS_STANDIN_DIR}
                           ${WEBP_SOURCE_DIR}/src ${WEBP_SOURCE_DIR})
