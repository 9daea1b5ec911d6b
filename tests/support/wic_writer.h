// Pictures written by the platform's imaging component (WIC), for the tests
// and benchmarks that read a format through it (TIFF and others). Header
// only; link windowscodecs, ole32 and win_support. COM must be initialised on
// the calling thread.
#pragma once
#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <string>
#include <vector>

#include "win/scoped_handles.h"

namespace wic_writer_detail {

// One frame of `format` pixels (rows of `stride` bytes, top row first), with
// `palette` when the format is indexed.
inline bool Write(const GUID& container, const std::wstring& path, uint32_t width, uint32_t height,
                  const WICPixelFormatGUID& wanted, uint32_t stride, const std::vector<uint8_t>& pixels,
                  const std::vector<WICColor>* palette) {
  if (pixels.size() < size_t{stride} * height) return false;
  win::ComPtr<IWICImagingFactory> factory;
  win::ComPtr<IWICStream> stream;
  win::ComPtr<IWICBitmapEncoder> encoder;
  win::ComPtr<IWICBitmapFrameEncode> frame;
  win::ComPtr<IPropertyBag2> options;
  win::ComPtr<IWICPalette> colours;
  WICPixelFormatGUID format = wanted;
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(factory.out()))) &&
         SUCCEEDED(factory->CreateStream(stream.out())) &&
         SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
         SUCCEEDED(factory->CreateEncoder(container, nullptr, encoder.out())) &&
         SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) &&
         SUCCEEDED(encoder->CreateNewFrame(frame.out(), options.out())) &&
         SUCCEEDED(frame->Initialize(options.get())) && SUCCEEDED(frame->SetSize(width, height)) &&
         SUCCEEDED(frame->SetPixelFormat(&format)) && format == wanted &&
         (!palette || (SUCCEEDED(factory->CreatePalette(colours.out())) &&
                       SUCCEEDED(colours->InitializeCustom(const_cast<WICColor*>(palette->data()),
                                                           UINT(palette->size()))) &&
                       SUCCEEDED(frame->SetPalette(colours.get())))) &&
         SUCCEEDED(frame->WritePixels(height, stride, UINT(size_t{stride} * height),
                                      const_cast<BYTE*>(pixels.data()))) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace wic_writer_detail

// Writes width x height pixels of 24-bit BGR (top row first, rows of width *
// 3 bytes) into a file of the given container (GUID_ContainerFormatTiff,
// ...). False when the component refuses any step or the pixels are short.
inline bool WriteWithWic(const GUID& container, const std::wstring& path, uint32_t width, uint32_t height,
                         const std::vector<uint8_t>& bgr) {
  return wic_writer_detail::Write(container, path, width, height, GUID_WICPixelFormat24bppBGR, width * 3, bgr,
                                  nullptr);
}

// The same for 8-bit colour indices (one byte a pixel) into `palette`
// (0xAARRGGBB colours), for containers that store indexed pictures (GIF).
inline bool WriteIndexedWithWic(const GUID& container, const std::wstring& path, uint32_t width, uint32_t height,
                                const std::vector<uint8_t>& indices, const std::vector<WICColor>& palette) {
  return wic_writer_detail::Write(container, path, width, height, GUID_WICPixelFormat8bppIndexed, width, indices,
                                  &palette);
}
