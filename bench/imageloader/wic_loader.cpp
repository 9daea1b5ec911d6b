#include "wic_loader.h"

#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <wincodec.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "win/ansi_text.h"
#include "win/scoped_handles.h"

namespace picture {
namespace {

using win::ComPtr;
using win::PropVariant;

bool ReadMetadataUInt(IWICMetadataQueryReader* reader, const wchar_t* query, uint32_t& out) {
  if (!reader) return false;
  PropVariant value;
  return SUCCEEDED(reader->GetMetadataByName(query, value.get())) && value.ToUInt(out);
}

// Where the first frame sits on the picture: a GIF frame is placed at its
// offset on the logical screen; every other format fills the whole picture.
struct Placement {
  uint32_t canvasWidth, canvasHeight;
  uint32_t left, top;
};

Placement PlaceFrame(IWICBitmapDecoder* decoder, IWICBitmapFrameDecode* frame, uint32_t frameWidth,
                     uint32_t frameHeight) {
  Placement placement{frameWidth, frameHeight, 0, 0};
  GUID container{};
  if (FAILED(decoder->GetContainerFormat(&container)) || container != GUID_ContainerFormatGif)
    return placement;
  ComPtr<IWICMetadataQueryReader> screen, image;
  decoder->GetMetadataQueryReader(screen.out());
  frame->GetMetadataQueryReader(image.out());
  uint32_t width = 0, height = 0, left = 0, top = 0;
  if (ReadMetadataUInt(screen.get(), L"/logscrdesc/Width", width) &&
      ReadMetadataUInt(screen.get(), L"/logscrdesc/Height", height) && width && height) {
    placement.canvasWidth = width;
    placement.canvasHeight = height;
    if (ReadMetadataUInt(image.get(), L"/imgdesc/Left", left)) placement.left = left;
    if (ReadMetadataUInt(image.get(), L"/imgdesc/Top", top)) placement.top = top;
  }
  return placement;
}

// Bytes of a frame in its own pixel format; all of them when unknown.
uint64_t FrameBytes(IWICImagingFactory* factory, const WICPixelFormatGUID& format, uint32_t width, uint32_t height) {
  ComPtr<IWICComponentInfo> info;
  ComPtr<IWICPixelFormatInfo> pixelInfo;
  UINT bits = 0;
  if (FAILED(factory->CreateComponentInfo(format, info.out())) ||
      FAILED(info->QueryInterface(IID_IWICPixelFormatInfo, reinterpret_cast<void**>(pixelInfo.out()))) ||
      FAILED(pixelInfo->GetBitsPerPixel(&bits)) || bits == 0)
    return UINT64_MAX;
  return (uint64_t{width} * bits + 7) / 8 * height;
}

bool Decode(const char* path, uint64_t maxBitmapBytes, Picture& picture) {
  const std::wstring widePath = win::WideFromAnsi(path);
  if (widePath.empty()) return false;

  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.out()))))
    return false;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromFilename(widePath.c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, decoder.out())))
    return false;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.out()))) return false;
  UINT frameWidth = 0, frameHeight = 0;
  if (FAILED(frame->GetSize(&frameWidth, &frameHeight)) || !SizeAllowed(frameWidth, frameHeight) ||
      BitmapBytes(frameWidth, frameHeight) > maxBitmapBytes)
    return false;

  const Placement placement = PlaceFrame(decoder.get(), frame.get(), frameWidth, frameHeight);
  if (!SizeAllowed(placement.canvasWidth, placement.canvasHeight) ||
      BitmapBytes(placement.canvasWidth, placement.canvasHeight) > maxBitmapBytes)
    return false;

  // The part of the frame that lies on the canvas.
  const uint32_t visibleWidth =
      placement.left < placement.canvasWidth ? std::min(frameWidth, placement.canvasWidth - placement.left) : 0;
  const uint32_t visibleHeight =
      placement.top < placement.canvasHeight ? std::min(frameHeight, placement.canvasHeight - placement.top) : 0;

  // A codec may hold the whole frame in its own pixel format while it
  // decodes (a TIFF of one strip): that is bounded as the bitmap is.
  WICPixelFormatGUID format{};
  if (FAILED(frame->GetPixelFormat(&format)) ||
      FrameBytes(factory.get(), format, frameWidth, frameHeight) > maxBitmapBytes)
    return false;

  // Frames already in the bitmap's own pixel format (no alpha) are copied
  // straight into its rows, a row at a time (the bitmap is bottom-up).
  if (format == GUID_WICPixelFormat24bppBGR) {
    Picture decoded;
    if (!Allocate(decoded, placement.canvasWidth, placement.canvasHeight)) return false;
    const UINT rowBytes = visibleWidth * 3;
    for (uint32_t y = 0; visibleWidth > 0 && y < visibleHeight; ++y) {
      const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(visibleWidth), 1};
      if (FAILED(frame->CopyPixels(&rect, rowBytes, rowBytes, decoded.row(placement.top + y) + size_t{placement.left} * 3)))
        return false;
    }
    picture = std::move(decoded);
    return true;
  }

  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return false;

  Picture decoded;
  if (!Allocate(decoded, placement.canvasWidth, placement.canvasHeight)) return false;

  // Converted a tile at a time (bands of rows, at most TileColumns wide), so
  // the 32-bit copy stays small whatever the picture's shape.
  constexpr uint32_t TileColumns = 1u << 16;
  const uint32_t tileWidth = std::max<uint32_t>(1, std::min(visibleWidth, TileColumns));
  const uint32_t bandRows = std::max<uint32_t>(1, std::min<uint32_t>(frameHeight, (1u << 22) / (tileWidth * 4)));
  std::vector<uint8_t> band;
  try {
    band.resize(size_t{tileWidth} * 4 * bandRows);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t y = 0; y < visibleHeight; y += bandRows) {
    const uint32_t rows = std::min(bandRows, visibleHeight - y);
    for (uint32_t x0 = 0; x0 < visibleWidth; x0 += tileWidth) {
      const uint32_t columns = std::min(tileWidth, visibleWidth - x0);
      const uint32_t stride = columns * 4;
      const WICRect rect{static_cast<INT>(x0), static_cast<INT>(y), static_cast<INT>(columns), static_cast<INT>(rows)};
      if (FAILED(converter->CopyPixels(&rect, stride, stride * rows, band.data()))) return false;
      for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* in = band.data() + size_t{r} * stride;
        uint8_t* out = decoded.row(placement.top + y + r) + (size_t{placement.left} + x0) * 3;
        for (uint32_t x = 0; x < columns; ++x, in += 4, out += 3) {
          const unsigned alpha = in[3];
          out[0] = static_cast<uint8_t>((in[0] * alpha + 127) / 255);
          out[1] = static_cast<uint8_t>((in[1] * alpha + 127) / 255);
          out[2] = static_cast<uint8_t>((in[2] * alpha + 127) / 255);
        }
      }
    }
  }
  picture = std::move(decoded);
  return true;
}

}  // namespace

bool LoadPictureWithWic(const char* path, Picture& picture) {
  picture = Picture{};
  if (!path || !*path) return false;
  // COM for the length of one call.
  win::ComScope com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  return Decode(path, MaxPictureBytes, picture);
}

}  // namespace picture
