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

// Writes width x height pixels of 24-bit BGR (top row first, rows of width *
// 3 bytes) into a file of the given container (GUID_ContainerFormatTiff,
// ...). False when the component refuses any step or the pixels are short.
inline bool WriteWithWic(const GUID& container, const std::wstring& path, uint32_t width, uint32_t height,
                         const std::vector<uint8_t>& bgr) {
  if (bgr.size() < size_t{width} * height * 3) return false;
  win::ComPtr<IWICImagingFactory> factory;
  win::ComPtr<IWICStream> stream;
  win::ComPtr<IWICBitmapEncoder> encoder;
  win::ComPtr<IWICBitmapFrameEncode> frame;
  win::ComPtr<IPropertyBag2> options;
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(factory.out()))) &&
         SUCCEEDED(factory->CreateStream(stream.out())) &&
         SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
         SUCCEEDED(factory->CreateEncoder(container, nullptr, encoder.out())) &&
         SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) &&
         SUCCEEDED(encoder->CreateNewFrame(frame.out(), options.out())) &&
         SUCCEEDED(frame->Initialize(options.get())) && SUCCEEDED(frame->SetSize(width, height)) &&
         SUCCEEDED(frame->SetPixelFormat(&format)) && format == GUID_WICPixelFormat24bppBGR &&
         SUCCEEDED(frame->WritePixels(height, width * 3, UINT(size_t{width} * height * 3),
                                      const_cast<BYTE*>(bgr.data()))) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}
