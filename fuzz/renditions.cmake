# pmalbum.dll's WebP decoder for renditions, over libwebp compiled here from
# the Debian source that scripts/setup.sh unpacked (imageloader.cmake reads
# the source folders and adds the codecs' targets).
get_target_property(_webp_sources pellmar_webp SOURCES)
get_target_property(_webp_includes pellmar_webp INCLUDE_DIRECTORIES)
pellmar_native_fuzzer(webp_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/renditions/webp_fuzzer.cpp
                      ${PELLMAR_TOP}/album/renditions/webp_decoder.cpp ${PICTURE_SOURCES} ${_webp_sources})
target_include_directories(webp_fuzzer PRIVATE ${PELLMAR_TOP}/album ${PELLMAR_TOP}/lib ${PELLMAR_WINDOWS_STANDIN_DIR}
                           ${WEBP_SOURCE_DIR}/src ${WEBP_SOURCE_DIR})

# The HEIF decoder: libheif with libde265 (its SSE paths too, as in the
# Windows DLL) and dav1d, compiled here from the Debian sources that
# scripts/setup.sh unpacked (the same sources scripts/build-heif.sh builds
# libheif.dll from; libde265's patches there touch only its Windows locks).
if(NOT EXISTS "${HEIF_SOURCE_DIR}/libheif/heif.h" OR NOT EXISTS "${DE265_SOURCE_DIR}/libde265/de265.h")
  message(FATAL_ERROR "libheif or libde265 sources not found: run scripts/setup.sh")
endif()
set(_de265 ${DE265_SOURCE_DIR}/libde265)
set(_de265_sources)
foreach(f alloc_pool bitstream cabac configparam contextmodel de265 deblock decctx dpb fallback-dct fallback-motion
          fallback image-io image intrapred md5 motion nal-parser nal pps quality refpic sao scan sei slice sps
          threads transform util visualize vps vui)
  list(APPEND _de265_sources ${_de265}/${f}.cc)
endforeach()
set(_de265_sse ${_de265}/x86/sse.cc ${_de265}/x86/sse-motion.cc ${_de265}/x86/sse-dct.cc)
# libde265 is not free of undefined arithmetic on damaged streams (shifts by
# more than the type's width and signed overflow in its entropy decoding), and
# libheif copies zero bytes from a null pointer: results that are wrong but do
# no harm to memory. The third-party sources are therefore built with the
# address sanitizer only, so that the fuzzer goes on past them to the memory
# faults, leaks, hangs and allocations it is there to find; the album
# library's own decoder keeps both sanitizers.
set(_heif_options -w -fno-sanitize=undefined)
set_source_files_properties(${_de265_sse} PROPERTIES COMPILE_OPTIONS "-msse4.1;${_heif_options}")
set_source_files_properties(${_de265_sources} PROPERTIES COMPILE_OPTIONS "${_heif_options}")

# libheif from a copy with the project's patches, as scripts/build-heif.sh builds it.
set(_heif_copy ${CMAKE_BINARY_DIR}/heif-native/src)
file(GLOB _heif_patches ${PELLMAR_TOP}/scripts/patches/libheif-*.patch)
set(_heif_recipe "${HEIF_SOURCE_DIR}")
foreach(_patch IN LISTS _heif_patches)
  file(SHA256 ${_patch} _hash)
  string(APPEND _heif_recipe " ${_hash}")
endforeach()
if(EXISTS ${_heif_copy}/.recipe)
  file(READ ${_heif_copy}/.recipe _heif_made)
endif()
if(NOT "${_heif_made}" STREQUAL "${_heif_recipe}")  # copied again only when the sources or patches change
  file(REMOVE_RECURSE ${_heif_copy})
  file(COPY ${HEIF_SOURCE_DIR}/libheif DESTINATION ${_heif_copy})
  foreach(_patch IN LISTS _heif_patches)
    execute_process(COMMAND patch -d ${_heif_copy} -p1 --quiet --forward -i ${_patch} RESULT_VARIABLE _patched)
    if(NOT _patched EQUAL 0)
      message(FATAL_ERROR "${_patch} does not apply to ${HEIF_SOURCE_DIR}")
    endif()
  endforeach()
  file(WRITE ${_heif_copy}/.recipe "${_heif_recipe}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_heif_patches})
set(_heif ${_heif_copy}/libheif)
file(STRINGS ${HEIF_SOURCE_DIR}/CMakeLists.txt _heif_project REGEX "^project\\(libheif .*VERSION")
string(REGEX MATCH "([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ "${_heif_project}")
set(PROJECT_VERSION_MAJOR ${CMAKE_MATCH_1})
set(PROJECT_VERSION_MINOR ${CMAKE_MATCH_2})
set(PROJECT_VERSION_PATCH ${CMAKE_MATCH_3})
set(PLUGIN_DIRECTORY "")
configure_file(${_heif}/heif_version.h.in ${CMAKE_BINARY_DIR}/heif-native/libheif/heif_version.h)
set(_heif_sources)
foreach(f bitstream box error heif heif_context heif_file heif_image heif_hevc heif_avif heif_colorconversion
          heif_plugin_registry heif_plugin nclx heif_init metadata_compression common_utils
          plugins/heif_decoder_libde265 plugins/heif_decoder_dav1d)
  list(APPEND _heif_sources ${_heif}/${f}.cc)
endforeach()
set_source_files_properties(${_heif_sources} PROPERTIES COMPILE_OPTIONS "${_heif_options}")

# dav1d (AV1, for AVIF) in plain C (the Windows DLL runs its assembly), each
# of its per-depth sources compiled for 8 and for 16 bits, with the
# configuration meson would write for this machine without assembly.
set(_dav1d ${DAV1D_SOURCE_DIR})
file(STRINGS ${_dav1d}/meson.build _dav1d_soname REGEX "^dav1d_soname_version")
string(REGEX MATCH "([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ "${_dav1d_soname}")
set(_dav1d_generated ${CMAKE_BINARY_DIR}/dav1d-native)
file(WRITE ${_dav1d_generated}/config.h "#pragma once
#define ARCH_AARCH64 0
#define ARCH_ARM 0
#define ARCH_PPC64LE 0
#define ARCH_X86 0
#define ARCH_X86_32 0
#define ARCH_X86_64 0
#define CONFIG_8BPC 1
#define CONFIG_16BPC 1
#define CONFIG_LOG 0
#define ENDIANNESS_BIG 0
#define HAVE_ASM 0
#define HAVE_CLOCK_GETTIME 1
#define HAVE_POSIX_MEMALIGN 1
#define HAVE_UNISTD_H 1
")
file(WRITE ${_dav1d_generated}/vcs_version.h "#define DAV1D_VERSION \"native\"\n")
file(WRITE ${_dav1d_generated}/dav1d/version.h "#ifndef DAV1D_VERSION_H
#define DAV1D_VERSION_H
#define DAV1D_API_VERSION_MAJOR ${CMAKE_MATCH_1}
#define DAV1D_API_VERSION_MINOR ${CMAKE_MATCH_2}
#define DAV1D_API_VERSION_PATCH ${CMAKE_MATCH_3}
#endif
")
set(_dav1d_sources)
foreach(f cdf cpu data decode dequant_tables getbits intra_edge itx_1d lf_mask log mem msac obu picture qm ref
          refmvs scan tables warpmv wedge lib thread_task)
  list(APPEND _dav1d_sources ${_dav1d}/src/${f}.c)
endforeach()
set(_dav1d_tmpl)
foreach(f cdef_apply cdef fg_apply filmgrain ipred_prepare ipred itx lf_apply loopfilter looprestoration lr_apply
          mc recon)
  list(APPEND _dav1d_tmpl ${_dav1d}/src/${f}_tmpl.c)
endforeach()
set(_dav1d_includes ${_dav1d_generated} ${_dav1d_generated}/dav1d ${_dav1d} ${_dav1d}/include ${_dav1d}/include/dav1d)
set(_dav1d_objects)
foreach(depth 8 16)
  add_library(native_dav1d_${depth} OBJECT ${_dav1d_tmpl})
  target_compile_definitions(native_dav1d_${depth} PRIVATE BITDEPTH=${depth} _GNU_SOURCE)
  target_include_directories(native_dav1d_${depth} PRIVATE ${_dav1d_includes})
  target_compile_options(native_dav1d_${depth} PRIVATE -std=c99 ${_heif_options} -fsanitize=fuzzer-no-link)
  list(APPEND _dav1d_objects $<TARGET_OBJECTS:native_dav1d_${depth}>)
endforeach()
set_source_files_properties(${_dav1d_sources} PROPERTIES COMPILE_OPTIONS "${_heif_options};-std=c99"
                            COMPILE_DEFINITIONS _GNU_SOURCE INCLUDE_DIRECTORIES "${_dav1d_includes}")

# pmalbum.dll's HEIF decoder over the linked library. libheif and libde265
# are compiled into the fuzzer, so their coverage guides it too.
pellmar_native_fuzzer(heif_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/renditions/heif_fuzzer.cpp
                      ${CMAKE_CURRENT_SOURCE_DIR}/renditions/heif_library_linked.cpp
                      ${PELLMAR_TOP}/album/renditions/heif_decoder.cpp ${PICTURE_SOURCES}
                      ${_heif_sources} ${_de265_sources} ${_de265_sse} ${_dav1d_sources} ${_dav1d_objects})
target_include_directories(heif_fuzzer PRIVATE ${PELLMAR_TOP}/album ${PELLMAR_TOP}/lib ${PELLMAR_WINDOWS_STANDIN_DIR}
                           ${_heif} ${_de265} ${_heif_copy} ${DE265_SOURCE_DIR} ${CMAKE_BINARY_DIR}/heif-native
                           ${CMAKE_BINARY_DIR}/heif-native/libheif ${_dav1d}/include ${_dav1d_generated}
                           ${_dav1d_generated}/dav1d)
target_compile_definitions(heif_fuzzer PRIVATE LIBHEIF_STATIC_BUILD LIBDE265_STATIC_BUILD HAVE_LIBDE265=1 HAVE_DAV1D=1
                           ENABLE_MULTITHREADING_SUPPORT=1 ENABLE_PARALLEL_TILE_DECODING=1 HAVE_SSE4_1
                           HAVE_MALLOC_H HAVE_POSIX_MEMALIGN)
target_link_libraries(heif_fuzzer PRIVATE pthread)
