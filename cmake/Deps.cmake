# Imported targets for the third-party libraries that scripts/setup.sh builds.
set(_jpeg "${PELLMAR_DEPS_DIR}/libjpeg-turbo-${PELLMAR_ARCH}")
if(NOT EXISTS "${_jpeg}/lib/libjpeg.a")
  message(FATAL_ERROR "libjpeg-turbo for ${PELLMAR_ARCH} not found in ${_jpeg}: run scripts/setup.sh")
endif()
add_library(jpeg_static STATIC IMPORTED GLOBAL)
set_target_properties(jpeg_static PROPERTIES
  IMPORTED_LOCATION "${_jpeg}/lib/libjpeg.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_jpeg}/include")

set(_gtest "${PELLMAR_DEPS_DIR}/googletest-${PELLMAR_ARCH}")
if(EXISTS "${_gtest}/lib/libgtest.a")
  foreach(lib gtest gtest_main gmock)
    add_library(${lib} STATIC IMPORTED GLOBAL)
    set_target_properties(${lib} PROPERTIES
      IMPORTED_LOCATION "${_gtest}/lib/lib${lib}.a"
      INTERFACE_INCLUDE_DIRECTORIES "${_gtest}/include")
  endforeach()
  set_property(TARGET gtest_main gmock APPEND PROPERTY INTERFACE_LINK_LIBRARIES gtest)
endif()

# The PNG, GIF, TIFF and WebP codecs: zlib, libspng over it, giflib's decoder,
# libtiff over zlib and libjpeg-turbo, libwebp's decoder and demuxer.
set(_codecs "${PELLMAR_DEPS_DIR}/codecs-${PELLMAR_ARCH}")
if(NOT EXISTS "${_codecs}/lib/libspng.a")
  message(FATAL_ERROR "PNG and GIF codecs for ${PELLMAR_ARCH} not found in ${_codecs}: run scripts/setup.sh")
endif()
if(NOT EXISTS "${_codecs}/lib/libwebp.a")
  message(FATAL_ERROR "WebP decoder for ${PELLMAR_ARCH} not found in ${_codecs}: run scripts/setup.sh")
endif()
foreach(lib z spng gif tiff webp)
  add_library(${lib}_static STATIC IMPORTED GLOBAL)
  set_target_properties(${lib}_static PROPERTIES
    IMPORTED_LOCATION "${_codecs}/lib/lib${lib}.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_codecs}/include")
endforeach()
set_target_properties(spng_static PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS SPNG_STATIC
  INTERFACE_LINK_LIBRARIES z_static)
set_target_properties(tiff_static PROPERTIES INTERFACE_LINK_LIBRARIES "z_static;jpeg_static")

# The HEIF decoder, one DLL (libheif with libde265 and dav1d linked in) that
# the album library loads by full path at run time: only its headers are
# used at build time, and the DLL is copied beside the programs.
set(PELLMAR_HEIF_DIR "${PELLMAR_DEPS_DIR}/heif-${PELLMAR_ARCH}")
if(NOT EXISTS "${PELLMAR_HEIF_DIR}/bin/libheif.dll")
  message(FATAL_ERROR "HEIF decoder for ${PELLMAR_ARCH} not found in ${PELLMAR_HEIF_DIR}: run scripts/setup.sh")
endif()
add_library(heif_headers INTERFACE IMPORTED GLOBAL)
set_target_properties(heif_headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${PELLMAR_HEIF_DIR}/include")
